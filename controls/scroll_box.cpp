// Scroll box: the viewport widget with its overlay bars, and the box's layout, scrolling and hand-over.
#include "controls/scroll_box.h"

#include "controls/gui_helpers.h"
#include "foundation/debug_log.h"
#include "foundation/language.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

// Drag scrolling is shared by all boxes: at most one drag at a time.
bool g_dragActive = false;
// The last drag point in absolute coordinates, meaningful while g_dragActive is set. Nested boxes
// share it, so an enclosing box can carry on from the point the inner one left.
QPointF g_dragLast;

// Width or height withheld from the content when a bar is needed; it is larger than the drawn
// thickness, so the overlay does not cover the content's edge.
constexpr qreal kScrollbarAllowance = 8;
constexpr int kBarThickness = 6;
constexpr int kWheelStep = 60; // 3 lines of 20 per wheel notch (120)

KQScrollboxHooks makeDefaultHooks()
{
    KQScrollboxHooks hooks;
    hooks.vkbShown = [] { return false; };
    hooks.vkbHeight = [] { return qreal(0); };
    return hooks;
}

// An empty hook counts as "not shown", and vkbHeight treats one as 0, so a hook may be cleared
// without breaking the layout.
bool vkbShown()
{
    const auto &h = KQScrollbox_Hooks().vkbShown;
    return h && h();
}

qreal vkbHeight()
{
    const auto &h = KQScrollbox_Hooks().vkbHeight;
    return h ? h() : 0;
}

} // namespace

// The record is created on the first call, so it does not depend on the order in which globals are
// set up. The reference is writable, and replacing its members takes effect on the next query.
KQScrollboxHooks &KQScrollbox_Hooks()
{
    static KQScrollboxHooks hooks = makeDefaultHooks();
    return hooks;
}

void KQScrollbox_ResetHooks()
{
    KQScrollbox_Hooks() = makeDefaultHooks();
}

// ---- Overlay bar -------------------------------------------------------------------------------------

// A thin bar over the content's edge; its thumb can be dragged.
class _CKQScrollBar : public QWidget
{
public:
    // The view is the bar's parent and owns it, which keeps m_view valid for the bar's lifetime.
    // The bar starts hidden; updateBars decides when it shows.
    _CKQScrollBar(_CKQScrollBox_Presented *view, Qt::Orientation o)
        : QWidget(view)
        , m_view(view)
        , m_o(o)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    // Thumb position and length along the bar.
    QRectF thumb() const
    {
        const qreal len = m_o == Qt::Vertical ? height() : width();
        // Extent and visible size are logical units while the bar is measured in widget pixels;
        // only their ratio enters. A bar 200 long with 200 of 1000 visible gets a thumb of 40.
        const QSizeF viewSize = m_view->LogicalSize();
        const QMarginsF p = m_view->Padding();
        const qreal extent = m_o == Qt::Vertical ? p.top() + m_view->ContentSize().height() + p.bottom()
                                                 : p.left() + m_view->ContentSize().width() + p.right();
        const qreal visible = m_o == Qt::Vertical ? viewSize.height() : viewSize.width();
        if (extent <= 0 || len <= 0)
            return {};
        // At least 20 long, but never longer than a bar that is itself shorter than that.
        const qreal tl = qMin(len, qMax<qreal>(20, len * visible / extent));
        const qreal max = m_o == Qt::Vertical ? m_view->MaxViewport().y() : m_view->MaxViewport().x();
        const qreal pos
            = m_o == Qt::Vertical ? m_view->ViewportPosition().y() : m_view->ViewportPosition().x();
        // The share of the scroll range already passed is applied to the free travel: at 400 of
        // 800 a thumb of 40 on a bar of 200 starts at 160 / 2 = 80. At the end the thumb just
        // touches the bar's end.
        const qreal t = max > 0 ? (len - tl) * pos / max : 0;
        return m_o == Qt::Vertical ? QRectF(1, t, width() - 2, tl) : QRectF(t, 1, tl, height() - 2);
    }

    // The thumb lies inside the bar along its axis.
    bool thumbFits() const
    {
        // The small tolerance absorbs floating-point error. The empty rectangle of a bar without
        // extent passes as well.
        const qreal len = m_o == Qt::Vertical ? height() : width();
        const QRectF t = thumb();
        const qreal start = m_o == Qt::Vertical ? t.top() : t.left();
        const qreal size = m_o == Qt::Vertical ? t.height() : t.width();
        return start >= -0.001 && size >= 0 && start + size <= len + 0.001;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        const QRectF t = thumb();
        const qreal r = (m_o == Qt::Vertical ? t.width() : t.height()) / 2;
        p.drawRoundedRect(t, r, r);
    }
    // A press beside the thumb first brings the thumb's centre under the pointer, as far as the
    // range allows; a drag then continues from there. Accepting the event keeps it from also
    // reaching the parent as a content drag.
    void mousePressEvent(QMouseEvent *e) override
    {
        m_grab = m_o == Qt::Vertical ? e->position().y() : e->position().x();
        const QRectF t = thumb();
        const qreal start = m_o == Qt::Vertical ? t.top() : t.left();
        const qreal end = m_o == Qt::Vertical ? t.bottom() : t.right();
        if (m_grab < start || m_grab > end)
            moveThumbBy(m_grab - (start + end) / 2);
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        const qreal now = m_o == Qt::Vertical ? e->position().y() : e->position().x();
        // Moves by the distance since the last event, not since the press, so m_grab has to be
        // renewed each time.
        moveThumbBy(now - m_grab);
        m_grab = now;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }

private:
    // The inverse of thumb(): a pointer distance on the bar becomes a viewport distance. With a
    // range of 800 and a free travel of 160, 16 pixels scroll by 80.
    void moveThumbBy(qreal d)
    {
        const qreal len = m_o == Qt::Vertical ? height() : width();
        const QRectF t = thumb();
        const qreal tl = m_o == Qt::Vertical ? t.height() : t.width();
        const QPointF max = m_view->MaxViewport();
        // A thumb that fills the bar has no free travel, and the division below would be by zero.
        if (len - tl <= 0)
            return;
        QPointF v = m_view->ViewportPosition();
        if (m_o == Qt::Vertical)
            v.setY(v.y() + d * max.y() / (len - tl));
        else
            v.setX(v.x() + d * max.x() / (len - tl));
        m_view->SetViewportPosition(v);
    }

    _CKQScrollBox_Presented *m_view;
    Qt::Orientation m_o;
    qreal m_grab = 0;
};

// ---- Viewport widget ---------------------------------------------------------------------------------

_CKQScrollBox_Presented::_CKQScrollBox_Presented(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QString());
    m_vbar = new _CKQScrollBar(this, Qt::Vertical);
    m_hbar = new _CKQScrollBar(this, Qt::Horizontal);
    // One single-shot timer serves both bars; each start from updateBars begins the pause anew, so
    // continued scrolling keeps them on screen.
    m_hideBars = new QTimer(this);
    m_hideBars->setSingleShot(true);
    m_hideBars->setInterval(1500);
    connect(m_hideBars, &QTimer::timeout, this, [this] {
        // Auto-hide, unless the pointer rests on a bar.
        if (!m_vbar->underMouse())
            m_vbar->hide();
        if (!m_hbar->underMouse())
            m_hbar->hide();
    });
}

void _CKQScrollBox_Presented::SetContent(QWidget *content)
{
    m_content = content;
    if (content) {
        // Setting a new parent hides a widget in Qt, so it has to be shown again. The bars are
        // raised afterwards because the newcomer would lie on top of them.
        content->setParent(this);
        content->show();
        placeContent();
        m_vbar->raise();
        m_hbar->raise();
    }
}

// The scale comes from the enclosing control; under any other parent the view works in plain
// pixels.
qreal _CKQScrollBox_Presented::ViewScale() const
{
    const auto *box = qobject_cast<const CKQCtrl_Base *>(parentWidget());
    return box ? box->KQ_PaintScale() : 1;
}

QSizeF _CKQScrollBox_Presented::LogicalSize() const
{
    return QSizeF(size()) / ViewScale();
}

// The largest useful scroll position per axis: padding plus content minus the visible part, and 0
// when everything fits. 10 + 980 + 10 in a view of 200 gives 800.
QPointF _CKQScrollBox_Presented::MaxViewport() const
{
    const QSizeF view = LogicalSize();
    const qreal ew = m_padding.left() + m_contentSize.width() + m_padding.right();
    const qreal eh = m_padding.top() + m_contentSize.height() + m_padding.bottom();
    return QPointF(qMax<qreal>(0, ew - view.width()), qMax<qreal>(0, eh - view.height()));
}

// The one place where the viewport changes, so limits, content position, bars and notification
// stay in step. Passing the current position again is the way to bring it back inside limits that
// have shrunk. NaN is taken as 0.
void _CKQScrollBox_Presented::SetViewportPosition(const QPointF &p)
{
    const QPointF max = MaxViewport();
    QPointF v(qBound<qreal>(0, std::isnan(p.x()) ? 0 : p.x(), max.x()),
              qBound<qreal>(0, std::isnan(p.y()) ? 0 : p.y(), max.y()));
    // An unchanged position ends here without a notification, and without refreshing the bars;
    // callers that changed sizes therefore call updateBars themselves.
    if (v == m_viewport)
        return;
    const QPointF old = m_viewport;
    // Stored and applied before the callback runs, so a handler that asks for the position or
    // scrolls again works on the new state.
    m_viewport = v;
    placeContent();
    updateBars(true);
    if (OnViewportPositionChanged)
        OnViewportPositionChanged(old, v);
}

void _CKQScrollBox_Presented::SetContentSize(const QSizeF &s)
{
    if (s == m_contentSize)
        return;
    // The size has to be stored first, because the call below takes its limits from MaxViewport.
    m_contentSize = s;
    // A smaller content may leave the viewport beyond its new end.
    SetViewportPosition(m_viewport);
    updateBars(false);
}

void _CKQScrollBox_Presented::SetContentPosition(const QPointF &p)
{
    if (p == m_contentPos)
        return;
    m_contentPos = p;
    placeContent();
}

void _CKQScrollBox_Presented::SetPadding(const QMarginsF &p)
{
    if (p == m_padding)
        return;
    m_padding = p;
    SetViewportPosition(m_viewport);
}

void _CKQScrollBox_Presented::SetShowScrollbars(bool v)
{
    if (m_showScrollbars == v)
        return;
    m_showScrollbars = v;
    updateBars(false);
}

bool _CKQScrollBox_Presented::VertBarVisible() const
{
    // isHidden reports the bar's own state, so the answer is right even while the box itself is
    // not on screen.
    return !m_vbar->isHidden();
}

bool _CKQScrollBox_Presented::HorzBarVisible() const
{
    return !m_hbar->isHidden();
}

void _CKQScrollBox_Presented::StopScrollAnimation()
{
    // Scrolling here takes effect at once, so there is no motion to end; the call merely brings
    // the position back inside the limits.
    SetViewportPosition(m_viewport);
}

void _CKQScrollBox_Presented::placeContent()
{
    if (!m_content)
        return;
    // Scrolling moves the content the opposite way. With the content at 10 and the viewport at 80
    // it stands at -70, and at a scale of 1.5 at -105.
    const QPoint target = ((m_contentPos - m_viewport) * ViewScale()).toPoint();
    if (m_content->pos() != target)
        m_content->move(target);
}

bool _CKQScrollBox_Presented::ThumbsInsideBars() const
{
    return m_vbar->thumbFits() && m_hbar->thumbFits();
}

// Places both bars and decides whether they show. The flag scrolled marks a real movement, which
// also brings a visible bar back to the front; without it only a hidden bar is shown.
void _CKQScrollBox_Presented::updateBars(bool scrolled)
{
    const QPointF max = MaxViewport();
    const bool v = m_showScrollbars && max.y() > 0;
    const bool h = m_showScrollbars && max.x() > 0;
    // Each bar gives up its end when the other is needed, so they do not overlap in the corner.
    // The lower limit of 0 covers views smaller than the margins.
    m_vbar->setGeometry(width() - kBarThickness - 1, 1, kBarThickness,
                        qMax(0, height() - 2 - (h ? kBarThickness : 0)));
    m_hbar->setGeometry(1, height() - kBarThickness - 1, qMax(0, width() - 2 - (v ? kBarThickness : 0)),
                        kBarThickness);
    if (!v)
        m_vbar->hide();
    if (!h)
        m_hbar->hide();
    // Bars appear when scrolling or when the content first overflows, then hide again after a pause.
    if (v && (scrolled || m_vbar->isHidden())) {
        m_vbar->show();
        m_vbar->raise();
    }
    if (h && (scrolled || m_hbar->isHidden())) {
        m_hbar->show();
        m_hbar->raise();
    }
    m_vbar->update();
    m_hbar->update();
    if (v || h)
        m_hideBars->start();
}

void _CKQScrollBox_Presented::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new size changes the scroll range, so the position is limited again. updateBars must
    // follow by itself, since an unchanged position returns before the bars are moved to the new
    // edges.
    SetViewportPosition(m_viewport);
    updateBars(false);
}

void _CKQScrollBox_Presented::wheelEvent(QWheelEvent *event)
{
    // The box decides about the wheel (hand-over, zoom); it calls PresentationWheel.
    event->ignore();
}

void _CKQScrollBox_Presented::PresentationWheel(Qt::KeyboardModifiers mods, int delta)
{
    // A positive delta scrolls towards the start: one notch of 120 gives -60. Shift sends the step
    // to the horizontal axis.
    const qreal step = -qreal(delta) / 120.0 * kWheelStep;
    QPointF v = m_viewport;
    if (mods.testFlag(Qt::ShiftModifier))
        v.setX(v.x() + step);
    else
        v.setY(v.y() + step);
    SetViewportPosition(v);
}

void _CKQScrollBox_Presented::PresentationPan(const QPointF &location, bool begin)
{
    // The first event only records its location, because there is nothing to compare with yet.
    // Later ones move the content with the finger: 30 upwards adds 30 to the viewport.
    if (!begin)
        SetViewportPosition(m_viewport + (m_panLast - location));
    m_panLast = location;
}

// ---- Frame record ------------------------------------------------------------------------------------

void _CKQScrollbox_Frame_Props::RandAbstand_Set(int v)
{
    // The box itself keeps the unset distance; the inner view gets the padding.
    const int d = v < 0 ? 0 : v;
    // The comparison uses the effective distance, so going from 0 to the unset value -1 does not
    // count as a change.
    Changed_Set(Changed_Get() || m_viewAbstand != d);
    m_viewAbstand = d;
    FRandAbstand = -1;
    if (AbstandSB)
        AbstandSB->SetPadding(QMarginsF(d, d, d, d));
}

// ---- Scroll box --------------------------------------------------------------------------------------

CKQScrollbox::CKQScrollbox(QWidget *AOwner)
    : CKQScrollbox(AOwner, nullptr)
{}

// Builds the parts in a required order: the inner view first, because adding the content puts it
// into that view, then the overlay button and zoom control, which stay on the box itself.
CKQScrollbox::CKQScrollbox(QWidget *AOwner, CKQCtrl_Base *content)
    : CKQContent(AOwner, new _CKQScrollbox_Frame_Props(nullptr))
{
    FKQBase.ResizeNotSetUpdating = true;
    FVKBContentAdd = false;
    FVKBToContentAdded = false;
    FShowTopBT = false;

    FScrollbox = new _CKQScrollBox_Presented(this);
    if (!objectName().isEmpty())
        FScrollbox->setObjectName(objectName() + QStringLiteral("_scBox"));
    KQ_AddChild(FScrollbox);
    FScrollbox->OnViewportPositionChanged = [this](QPointF o, QPointF n) { ViewportPositionChanged(o, n); };
    // From here on changes of the distance reach the view through the frame record; the value it
    // already holds has to be applied once by hand.
    ScrollFrame()->AbstandSB = FScrollbox;
    FScrollbox->SetPadding(KX_Bounds_Set(ScrollFrame()->ViewAbstand()));

    // The call happens during construction, so a subclass's own KQ_CreateContent is not reached
    // here; such a class passes its content in instead.
    FScrollContent = content ? content : KQ_CreateContent();
    if (!objectName().isEmpty())
        FScrollContent->setObjectName(objectName() + QStringLiteral("_scContent"));
    KQ_AddChild(FScrollContent);
    FScrollContent->move(0, 0);

    // Zoom starts switched off. MinScale is just a first value, as KQ_DoResize computes it from
    // the content's width.
    FZoom.Enabled = false;
    FZoom.LastDistance = 0;
    FZoom.Scale = 1.0;
    FZoom.MinScale = 0.5;
    FZoom.MaxScale = 2.0;
    FZoom.ResetToMinScale = false;

    KQ_SetStyleName(QStringLiteral("Scrollbox"));

    // The top button starts hidden: the first viewport notification would hide it at the top anyway.
    FBTScrollUp = new CKQButton(this);
    FBTScrollUp->hide();
    KQ_AddChild(FBTScrollUp);
    FBTScrollUp->KQ_BildAligned()->setBild(QStringLiteral("IW_KQ_NAVI_TOP_64"));
    FBTScrollUp->KQ_Text()->setText(KQSprache_GetText(QStringLiteral("SCROLLUP")));
    FBTScrollUp->SetOnButtonClick([this](CKQButton *) { ScrollToTop(); });
    FBTScrollUp->SetIgnoreMinHoehe(true);
    FBTScrollUp->KQ_SetStyleName(QStringLiteral("NaviTop_Button"));
    if (!objectName().isEmpty())
        FBTScrollUp->setObjectName(objectName() + QStringLiteral("_BtTop"));

    FZoomStrg = new CKQZoomStrg(this);
    KQ_AddChild(FZoomStrg);
    FZoomStrg->SetZoomLevelChangeProc([this](qreal lvl) { SetZoomFaktor(lvl); });

    FNeedScrollbarHorz = false;
    FNeedScrollbarVert = false;
    placeView();
    // Keeps the names of view and content in step with a later rename; an emptied name leaves the
    // old ones in place.
    connect(this, &QObject::objectNameChanged, this, [this] {
        if (objectName().isEmpty())
            return;
        FScrollbox->setObjectName(objectName() + QStringLiteral("_scBox"));
        FScrollContent->setObjectName(objectName() + QStringLiteral("_scContent"));
    });
}

CKQScrollbox::~CKQScrollbox()
{
    // The view is a child widget and is deleted after this destructor, when the members used by
    // the callback are gone, so the callback is cut off first.
    if (FScrollbox)
        FScrollbox->OnViewportPositionChanged = nullptr;
    // The drag state is shared, so destroying a box ends a running drag, whichever box it began
    // in.
    if (g_dragActive)
        g_dragActive = false;
}

CKQCtrl_Base *CKQScrollbox::KQ_CreateContent()
{
    return new CKQCtrl_Base(this);
}

bool CKQScrollbox::DragActive()
{
    return g_dragActive;
}

// Sorts children by where they belong: the content goes into the view, the box's own parts stay on
// the box, and other widgets become children of the content so that they scroll. Objects that are
// not widgets are ignored, and so are foreign widgets while there is no content yet.
void CKQScrollbox::KQ_AddChild(QObject *child)
{
    auto *w = qobject_cast<QWidget *>(child);
    if (!w)
        return;
    if (FScrollContent && w == FScrollContent) {
        FScrollbox->SetContent(w);
        CKQCtrl_Base::KQ_AddChild(w);
        return;
    }
    // Compared by pointer, so these members must be assigned before the part is added, or it would
    // land in the scrolled content.
    if (w == FScrollbox || w == FBTScrollUp || (FZoomStrg && w == FZoomStrg)) {
        CKQCtrl_Base::KQ_AddChild(w);
        return;
    }
    if (FScrollContent)
        FScrollContent->KQ_AddChild(w);
}

void CKQScrollbox::placeView()
{
    const QRect r = QRectF(rect()).marginsRemoved(KQ_Padding()).toRect();
    if (FScrollbox->geometry() != r)
        FScrollbox->setGeometry(r);
}

void CKQScrollbox::resizeEvent(QResizeEvent *event)
{
    CKQContent::resizeEvent(event);
    placeView();
}

void CKQScrollbox::KQ_Frame_ApplyChanges()
{
    CKQContent::KQ_Frame_ApplyChanges();
    // Padding set on the box itself is taken back, because the distance belongs to the inner view
    // and would otherwise count twice. The view then has to be placed again and a new layout
    // requested.
    if (!KQ_Padding().isNull()) {
        KQ_SetPadding(QMarginsF());
        placeView();
        KQ_SetNeedResize();
    }
}

// ---- Scrolling ---------------------------------------------------------------------------------------

void CKQScrollbox::ScrollToPoint(qreal x, qreal y)
{
    if (std::isnan(x) || x < 0)
        x = 0;
    if (std::isnan(y) || y < 0)
        y = 0;
    FScrollbox->SetViewportPosition(QPointF(x, y));
}

void CKQScrollbox::ScrollToX(qreal x)
{
    ScrollToPoint(x, FScrollbox->ViewportPosition().y());
}

void CKQScrollbox::ScrollToY(qreal y)
{
    ScrollToPoint(FScrollbox->ViewportPosition().x(), y);
}

void CKQScrollbox::ScrollToStart()
{
    FScrollbox->StopScrollAnimation();
    ScrollToPoint(0, 0);
}

void CKQScrollbox::ScrollToTop()
{
    FScrollbox->StopScrollAnimation();
    ScrollToY(0);
}

// Reports the edges the viewport touches, read by the drag and wheel handlers to decide on handing
// over. When the content fits, opposite edges are reported together.
SKQScrollBounds CKQScrollbox::GetScrollBounds()
{
    SKQScrollBounds b;
    const QPointF v = FScrollbox->ViewportPosition();
    const QSizeF c = FScrollbox->ContentSize();
    const QMarginsF p = FScrollbox->Padding();
    if (v.y() <= 0)
        b += tkqsb_top;
    if (v.x() <= 0)
        b += tkqsb_left;
    // Rounding the two sides in opposite directions lets a fraction of a pixel count as the end:
    // 800 + 200 against 1000.6 is already the bottom.
    if (std::ceil(v.y() + FScrollbox->height()) >= std::trunc(c.height() + p.bottom()))
        b += tkqsb_bottom;
    if (std::ceil(v.x() + FScrollbox->width()) >= std::trunc(c.width() + p.right()))
        b += tkqsb_right;
    return b;
}

// ---- Layout ------------------------------------------------------------------------------------------

void CKQScrollbox::KQ_CalcContentAvDim()
{
    if (FKQBase.ResizeBreite == 0)
        FKQBase.ResizeBreite = width();
    if (FKQBase.ResizeHoehe == 0)
        FKQBase.ResizeHoehe = height();
    const QMarginsF own = KQ_Padding();
    const QMarginsF view = FScrollbox->Padding();
    // Twice the left padding is used instead of left plus right, because MeasureContent adds the
    // bar allowance to the right side and it would be subtracted twice. A width of 400 with
    // padding 10 gives 380, or 372 beside a bar.
    FContentAvDim_ohne_SB.setX(FKQBase.ResizeBreite - 2 * own.left() - 2 * view.left());
    FContentAvDim_ohne_SB.setY(FKQBase.ResizeHoehe - 2 * own.top() - 2 * view.top());
    FContentAvDim_mit_SB = FContentAvDim_ohne_SB - QPointF(kScrollbarAllowance, kScrollbarAllowance);
}

// A fixed content width wins over the room available. The call also refreshes both available
// sizes, which RefreshContentSize compares with after measuring.
qreal CKQScrollbox::GetContentWidth()
{
    KQ_CalcContentAvDim();
    if (FScrollContentBreite != 0)
        return FScrollContentBreite;
    return FNeedScrollbarVert ? FContentAvDim_mit_SB.x() : FContentAvDim_ohne_SB.x();
}

// Lays the content out for the current bar flags and returns its scaled size. It must run again
// after each change of a flag, since a vertical bar narrows the content and may make it taller.
void CKQScrollbox::MeasureContent(qreal &w, qreal &h)
{
    QMarginsF p = FScrollbox->Padding();
    // Starts from the left padding, not the old right one, so repeated calls do not add the
    // allowance again: 10 becomes 18 beside a vertical bar and goes back to 10 without it.
    p.setRight(p.left() + (FNeedScrollbarVert ? FContentAvDim_ohne_SB.x() - FContentAvDim_mit_SB.x() : 0));
    p.setBottom(p.top() + (FNeedScrollbarHorz ? FContentAvDim_ohne_SB.y() - FContentAvDim_mit_SB.y() : 0));
    FScrollbox->SetPadding(p);
    // The content is laid out unzoomed; what counts is its size at the content's scale.
    FZoomLayer.Restore(FScrollContent);
    FScrollContent->KQ_Resize(std::trunc(GetContentWidth()), -1);
    w = std::trunc(FScrollContent->width() * FContentScale);
    h = FScrollContent->height() * FContentScale;
}

// Finds out which bars are needed, then hands size, position and bar state to the view. Each flag
// can switch on once and off once, so content that fits only without a bar cannot make this run
// on; at most five measurements take place.
void CKQScrollbox::RefreshContentSize()
{
    if (FNeverScrollbars) {
        FNeedScrollbarHorz = false;
        FNeedScrollbarVert = false;
    }
    qreal w = 0;
    qreal h = 0;
    // Measures with the flags of the previous layout. The tests below need this call first,
    // because it also renews the available sizes.
    MeasureContent(w, h);
    if (!FNeverScrollbars && h > FContentAvDim_ohne_SB.y() && !FNeedScrollbarVert) {
        FNeedScrollbarVert = true;
        MeasureContent(w, h);
    }
    // Catches a bar left over from an earlier layout as well as one that is no longer needed after
    // the second measurement.
    if (h <= FContentAvDim_ohne_SB.y() && FNeedScrollbarVert) {
        FNeedScrollbarVert = false;
        MeasureContent(w, h);
    }
    if (!FNeverScrollbars && w > FContentAvDim_ohne_SB.x() && !FNeedScrollbarHorz) {
        FNeedScrollbarHorz = true;
        MeasureContent(w, h);
    }
    if (w <= FContentAvDim_ohne_SB.x() && FNeedScrollbarHorz) {
        FNeedScrollbarHorz = false;
        MeasureContent(w, h);
    }
    // Measuring took the zoom off the content, so it is put back once the flags are settled.
    if (FContentScale != 1)
        FZoomLayer.Apply(FScrollContent, FContentScale);
    FScrollbox->SetShowScrollbars(FNeedScrollbarHorz || FNeedScrollbarVert);
    FScrollbox->SetContentSize(QSizeF(w, h));
    const QMarginsF p = FScrollbox->Padding();
    FScrollbox->SetContentPosition(QPointF(p.left(), p.top()));
    // SetContentSize has just replaced any height added for the on-screen keyboard, so
    // VKB_AdjustContent must be free to add it again.
    FVKBToContentAdded = false;
}

// Lays out at scale 1, then brings the zoom and the keyboard height back on top. The result is the
// full content height with padding, not the visible height.
qreal CKQScrollbox::KQ_DoResize()
{
    // Every layout starts unzoomed.
    setContentScale(1);
    placeView();
    RefreshContentSize();
    BtTop_Align(FKQBase.ResizeBreite);
    const qreal cw = FScrollbox->ContentSize().width();
    // The smallest scale is the one at which the whole width fits: 400 for a content of 800 gives
    // 0.5. It does not rise above 1, so narrow content is not enlarged.
    if (cw > 0)
        FZoom.MinScale = qMin<qreal>(1.0, FKQBase.ResizeBreite / cw);
    const QMarginsF p = FScrollbox->Padding();
    const qreal result = FScrollbox->ContentSize().height() + p.top() + p.bottom();
    if (FZoomStrg)
        FZoomStrg->move(qRound(FKQBase.ResizeBreite - 205), 5);
    // The flag makes sure the gesture is requested once, although this runs with each layout.
    if (FZoom.Enabled && !FPinchGrabbed) {
        grabGesture(Qt::PinchGesture);
        FPinchGrabbed = true;
    }
    // -1 asks for the reset scale: 1, or MinScale when ResetToMinScale is set. FZoom.Scale still
    // holds the value from before this layout, so a zoomed box is noticed and treated again.
    SetZoomFaktor(-1);
    // The indicator shows while zooming is on, also before the first zoom step.
    if (FZoomStrg)
        FZoomStrg->ZoomUpdate(FZoom);
    // Has to follow RefreshContentSize, which discards the extra height.
    VKB_AdjustContent();
    return result;
}

// Lengthens the content by the keyboard's height while the keyboard shows, so its last part can be
// scrolled clear of it. FVKBToContentAdded prevents adding the height twice.
void CKQScrollbox::VKB_AdjustContent()
{
    if (!FVKBContentAdd)
        return;
    const bool shown = vkbShown();
    if (!shown && FVKBToContentAdded) {
        // During a running layout nothing is measured a second time; clearing the flag is enough
        // there.
        if (!FKQBase.State.contains(tkqbs_Resizing))
            RefreshContentSize();
        FVKBToContentAdded = false;
    } else if (shown && !FVKBToContentAdded) {
        const QSizeF s = FScrollbox->ContentSize();
        FScrollbox->SetContentSize(QSizeF(s.width(), s.height() + vkbHeight()));
        FVKBToContentAdded = true;
    }
}

// ---- Zoom ------------------------------------------------------------------------------------------

void CKQScrollbox::setContentScale(qreal scale)
{
    // Sets the scale without measuring again, which suits the start of a layout; SetZoomFaktor is
    // the way that also renews size and position.
    FContentScale = scale;
    FZoomLayer.Apply(FScrollContent, scale);
}

void CKQScrollbox::zoomDebug(const QString &head)
{
    const QPointF vp = FScrollbox->ViewportPosition();
    const QSizeF ss = FScrollbox->ContentSize();
    const auto n = [](qreal v) { return QString::number(std::nearbyint(v), 'f', 0); };
    KQDebug_Write(QStringLiteral("ZOOM"), QStringLiteral("KQ_Fenster.SetZoomFaktor"),
                  head + QStringLiteral(" CSize(") + n(FScrollContent->width()) + QLatin1Char('x')
                      + n(FScrollContent->height()) + QStringLiteral(") SSize(") + n(ss.width())
                      + QLatin1Char('x') + n(ss.height()) + QStringLiteral(") SVP(") + n(vp.x())
                      + QLatin1Char('x') + n(vp.y()) + QLatin1Char(')'),
                  false);
}

// Limits the requested scale, lays the content out again and shifts the viewport with its growth.
// A request equal to the current scale does nothing, and a box with zoom switched off can only go
// back to 1.
void CKQScrollbox::SetZoomFaktor(qreal faktor)
{
    qreal v = KQZoom_Round(faktor);
    if (v == FZoom.Scale)
        return;
    if (!FZoom.Enabled && FContentScale == 1)
        return;
    if (!FZoom.Enabled)
        v = 1.0;
    // With ResetToMinScale set, -1 passes through and the next test raises it to MinScale.
    if (!FZoom.ResetToMinScale && v == -1)
        v = 1.0;
    if (v < FZoom.MinScale)
        v = FZoom.MinScale;
    if (v > FZoom.MaxScale)
        v = FZoom.MaxScale;

    const QSize orig = FZoomLayer.LogicalContentSize(FScrollContent);
    const auto hundredths = [](qreal x) { return QString::number(KQZoom_Round(x)); };
    KQDebug_Write(QStringLiteral("ZOOM"), QStringLiteral("KQ_Fenster.SetZoomFaktor"),
                  QStringLiteral("--- Zoom Level(") + hundredths(FZoom.Scale) + QStringLiteral("->")
                      + hundredths(v) + QStringLiteral(") CSize_Orig(") + QString::number(orig.width())
                      + QLatin1Char('x') + QString::number(orig.height()) + QStringLiteral(") ---"),
                  false);
    FZoom.Scale = v;
    if (FZoomStrg)
        FZoomStrg->ZoomUpdate(FZoom);
    zoomDebug(QStringLiteral("PRE"));

    // The old size must be read before RefreshContentSize replaces it, as the difference drives
    // the scrolling at the end.
    const QSizeF before = FScrollbox->ContentSize();
    if (FContentScale != v) {
        // Set before the refresh, because MeasureContent multiplies by it and the refresh applies
        // it to the content.
        FContentScale = v;
        RefreshContentSize();
    }
    const QSizeF after = FScrollbox->ContentSize();
    const qreal dW = after.width() - before.width();
    const qreal dH = after.height() - before.height();

    // A content narrower than the view sits in the middle of the free width, a wider one at the padding.
    const QMarginsF p = FScrollbox->Padding();
    qreal x = FScrollbox->width() - p.left() - p.right() - FScrollContent->width();
    if (x > 0)
        x = x / 2;
    if (x < p.left())
        x = p.left();
    FScrollbox->SetContentPosition(QPointF(x, FScrollbox->ContentPosition().y()));

    const QPointF vp = FScrollbox->ViewportPosition();
    // Half of the growth goes to each side: content widening from 800 to 1000 moves the viewport
    // by 100. Results outside the range are limited by the view.
    FScrollbox->SetViewportPosition(QPointF(vp.x() + dW / 2, vp.y() + dH / 2));
    zoomDebug(QStringLiteral("NOW"));
    KQDebug_Write(QStringLiteral("ZOOM"), QStringLiteral("KQ_Fenster.SetZoomFaktor"), QStringLiteral(" "),
                  false);
}

SKQZoomBounds CKQScrollbox::GetZoomBounds()
{
    SKQZoomBounds b;
    if (FZoom.MinScale >= FZoom.Scale)
        b += tkqzb_min;
    if (FZoom.Scale >= FZoom.MaxScale)
        b += tkqzb_max;
    return b;
}

// ---- Scroll-to-top button ----------------------------------------------------------------------------

void CKQScrollbox::BtTop_Align(qreal w)
{
    // A hidden button is not placed, so whoever shows it must call this afterwards, as
    // ViewportPositionChanged does.
    if (!KX_Ctrl_IsAlive(FBTScrollUp) || !FBTScrollUp->KQ_Sichtbar())
        return;
    // The button is at most 300 wide and narrower in a small box. At a width of 800 with 300
    // available it stands at 400 - 150 - 8 + 5 = 247.
    const qreal bw = qMin<qreal>(300, KX_Ctrl_InnerWidth(this, w) - 10 - 8);
    FBTScrollUp->KQ_Resize(bw, -1);
    FBTScrollUp->move(qRound(w / 2 - bw / 2 - 8 + 5), 5);
    FBTScrollUp->raise();
}

// Called by the view after each real movement. It shows the top button once the box has scrolled
// more than the button's height plus 100 and hides it below that; exactly at the limit nothing
// changes. FShowTopBT governs showing only, so a visible button is still hidden after the flag is
// cleared.
void CKQScrollbox::ViewportPositionChanged(QPointF oldPos, QPointF newPos)
{
    if (FBTScrollUp) {
        const qreal limit = FBTScrollUp->height() + 100;
        if (FBTScrollUp->KQ_Sichtbar() && newPos.y() < limit)
            FBTScrollUp->KQ_SetSichtbar(false);
        if (FShowTopBT && !FBTScrollUp->KQ_Sichtbar() && newPos.y() > limit) {
            FBTScrollUp->KQ_SetSichtbar(true);
            BtTop_Align(width());
        }
        if (FBTScrollUp->KQ_Sichtbar())
            FBTScrollUp->raise();
    }
    const QPointF by = newPos - oldPos;
    if (FOnAfterScroll && !by.isNull())
        FOnAfterScroll(this, newPos, by);
}

// ---- Input -------------------------------------------------------------------------------------------

void CKQScrollbox::KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                  qreal X, qreal Y)
{
    Q_UNUSED(Shift);
    if (Button != Qt::LeftButton)
        return;
    g_dragActive = true;
    // Kept in absolute coordinates because the sender moves with the content; its local
    // coordinates would shift with each scroll step.
    g_dragLast = KX_Obj_LocalToAbs(Sender, QPointF(X, Y));
    setCursor(Qt::PointingHandCursor);
}

void CKQScrollbox::KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                                qreal Y)
{
    g_dragActive = false;
    unsetCursor();
    CKQContent::KQ_OnMouseUp(Sender, Button, Shift, X, Y);
}

void CKQScrollbox::KQ_OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, qreal X, qreal Y)
{
    if (!g_dragActive)
        return;
    const QPointF P = KX_Obj_LocalToAbs(Sender, QPointF(X, Y));
    const QPointF D = g_dragLast - P;
    if (!D.isNull()) {
        // Read before scrolling, so the step that reaches the edge still belongs to this box and
        // the next one is handed over.
        const SKQScrollBounds B = GetScrollBounds();
        const bool vertAtBound
            = (D.y() < 0 && B.contains(tkqsb_top)) || (D.y() > 0 && B.contains(tkqsb_bottom));
        const bool horzAtBound
            = (D.x() < 0 && B.contains(tkqsb_left)) || (D.x() > 0 && B.contains(tkqsb_right));
        // Scroll handlers and enclosing controls run foreign code that may delete this box; the
        // pointer shows that before members are touched again.
        QPointer<CKQScrollbox> self(this);
        ScrollToPoint(FScrollbox->ViewportPosition().x() + D.x(), FScrollbox->ViewportPosition().y() + D.y());
        // Converted back after scrolling, since the sender may now stand elsewhere and its old
        // local coordinates would name another point.
        const QPointF local = KX_Obj_AbsToLocal(Sender, P);
        if (vertAtBound || horzAtBound) {
            // The enclosing box sees only the movement of the axes this box could not take.
            if (!vertAtBound)
                g_dragLast.setY(P.y());
            if (!horzAtBound)
                g_dragLast.setX(P.x());
            CKQContent::KQ_OnMouseMove(Sender, Shift, local.x(), local.y());
            if (!self)
                return;
        }
    }
    g_dragLast = P;
}

void CKQScrollbox::KQ_OnMouseEnter(QObject *Sender)
{
    Q_UNUSED(Sender); // a scroll box never takes the hovered state
}

void CKQScrollbox::KQ_OnMouseLeave(QObject *Sender)
{
    Q_UNUSED(Sender);
}

void CKQScrollbox::KQ_OnMouseWheel(QObject *Sender, Qt::KeyboardModifiers Shift, int WheelDelta,
                                   bool &Handled)
{
    // Set while the view is scrolling on this box's behalf, so a wheel event coming back from
    // there does not scroll again.
    if (FEventToPresentation)
        return;
    // The edge is judged before scrolling. A notch that arrives at the top is still handled; the
    // following one finds the box at its bound and is left to others.
    const SKQScrollBounds b = GetScrollBounds();
    const bool shift = Shift.testFlag(Qt::ShiftModifier);
    const bool atBound = WheelDelta > 0 ? (shift ? b.contains(tkqsb_left) : b.contains(tkqsb_top))
                                        : (shift ? b.contains(tkqsb_right) : b.contains(tkqsb_bottom));
    QPointer<CKQScrollbox> self(this);
    CKQContent::KQ_OnMouseWheel(Sender, Shift, WheelDelta, Handled);
    if (!self)
        return;
    if (!Shift.testFlag(Qt::ControlModifier)) {
        FEventToPresentation = true;
        FScrollbox->PresentationWheel(Shift, WheelDelta);
        FEventToPresentation = false;
    } else {
        // With Ctrl each event changes the scale by 0.05 whatever the size of the delta;
        // SetZoomFaktor applies the limits.
        SetZoomFaktor(WheelDelta < 0 ? FZoom.Scale - 0.05 : FZoom.Scale + 0.05);
    }
    // At the bound the wheel stays unhandled, so a hand-over from a control inside reaches the next box.
    Handled = Shift.testFlag(Qt::ControlModifier) || !atBound;
}

void CKQScrollbox::KQ_OnGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled)
{
    if (FEventToPresentation)
        return;
    if (EventInfo.GestureID == TKQGestureKind::Zoom && FZoom.Enabled) {
        // Each middle event scales by the ratio to the previous distance. A gesture that began at
        // distance 0 leaves the scale alone until it has a distance to compare with.
        const bool edge = EventInfo.Flags.contains(tkqgf_Begin) || EventInfo.Flags.contains(tkqgf_End);
        const qreal last = FZoom.LastDistance;
        // Stored for edge events too: the begin supplies the first distance to compare with. Going
        // from 100 to 110 at scale 1 gives 1.1.
        FZoom.LastDistance = EventInfo.Distance;
        if (!edge && last != 0)
            SetZoomFaktor(FZoom.Scale * EventInfo.Distance / last);
        Handled = true;
        return;
    }
    QPointer<CKQScrollbox> self(this);
    CKQContent::KQ_OnGesture(Sender, EventInfo, Handled);
    if (!self)
        return;
    if (EventInfo.GestureID == TKQGestureKind::Pan) {
        FEventToPresentation = true;
        // Handed-over gestures arrive in this box's coordinates already.
        FScrollbox->PresentationPan(EventInfo.Location, EventInfo.Flags.contains(tkqgf_Begin));
        FEventToPresentation = false;
    }
    Handled = true;
}

// ---- Child into view ---------------------------------------------------------------------------------

void CKQScrollbox::KQ_CheckIfChildIsInView(QWidget *child)
{
    if (!KX_Ctrl_IsAlive(this) || !KX_Ctrl_IsAlive(child) || child == FBTScrollUp
        || (FZoomStrg && child == FZoomStrg))
        return;
    if (FScrollbox->isAncestorOf(child)) {
        qreal VH = FScrollbox->height();
        // The keyboard covers the lower part of the view, so a child behind it counts as out of
        // sight.
        if (vkbShown())
            VH -= vkbHeight();
        const qreal VW = FScrollbox->width();
        const QPointF TL = QPointF(child->mapTo(FScrollbox, QPoint(0, 0)));
        const QPointF BR = TL + QPointF(child->width(), child->height());
        const bool aboveTop = TL.y() < 0;
        const bool leftOf = TL.x() < 0;
        const QPointF vp = FScrollbox->ViewportPosition();
        // A position in the view plus the viewport gives the scroll position that brings the child
        // to the top or left edge; an axis that needs nothing keeps its value.
        QPointF target((leftOf || BR.x() >= VW) ? TL.x() + vp.x() : vp.x(),
                       (aboveTop || BR.y() >= VH) ? TL.y() + vp.y() : vp.y());
        if (target != vp) {
            const qreal CW = child->width();
            const qreal CH = child->height();
            // A child below the view goes to the lower edge with 25 to spare. In a view of 200, a
            // child 30 high at scroll position 350 gives 350 - 170 + 25 = 205 and so ends at 175.
            // One larger than the view is aligned at its start.
            if (!aboveTop && CH < VH)
                target.setY(target.y() - (VH - CH) + 25);
            if (!leftOf && CW < VW)
                target.setX(target.x() - (VW - CW) + 25);
            ScrollToPoint(target.x(), target.y());
        }
    }
    // Runs whether or not this box scrolled, after its own scrolling, so the base works with the
    // child's new position.
    CKQContent::KQ_CheckIfChildIsInView(child);
}
