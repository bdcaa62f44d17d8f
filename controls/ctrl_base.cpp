// Control base: construction, the apply pass, the layout pass and the Qt event wiring. Input hand-over,
// focus, hover and right click are in ctrl_base_input.cpp.
#include "controls/ctrl_base.h"

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <limits>
#include <typeindex>
#include <unordered_map>

namespace {

QString defaultClipboardWrite(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QStringLiteral("ClipBoard wird nicht unterstützt");
    clipboard->setText(QString(text).replace(QChar(0x80), QChar(0x20AC)));
    return QStringLiteral("OK");
}

void defaultInfoMessage(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

KQCtrlBaseHooks makeDefaultHooks()
{
    KQCtrlBaseHooks hooks;
    // The one delayed focus request of the program and the Tab of the GUI helpers: no other routine
    // may request the focus, or a box could not end the request before it takes the focus.
    hooks.focusTask = KX_Ctrl_Focus_Task;
    hooks.focusNext = KX_Ctrl_FocusNext;
    hooks.tooltipSet = [](QWidget *, const QString &, const QString &) {};
    hooks.usableClientHeight = [] { return qreal(0); };
    hooks.clipboardWrite = defaultClipboardWrite;
    hooks.infoMessage = defaultInfoMessage;
    return hooks;
}

int roundHalfEven(qreal v)
{
    return int(std::nearbyint(v));
}

bool heightFollowsContainer(TKQAlign a)
{
    switch (a) {
    case TKQAlign::Left:
    case TKQAlign::Right:
    case TKQAlign::MostLeft:
    case TKQAlign::MostRight:
    case TKQAlign::Client:
    case TKQAlign::Contents:
        return true;
    default:
        return false;
    }
}

// The layout interface of a widget; the toolkit's controls are found without a cross cast.
IKQCtrl_Base *baseOf(QWidget *w)
{
    if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(w))
        return ctrl;
    return dynamic_cast<IKQCtrl_Base *>(w);
}

// The capabilities of a control depend on its class alone: each interface sits at a fixed offset from
// the control. The offsets are found once per class (typeid gives the class whose part is running, also
// inside a constructor, as dynamic_cast does), instead of six casts in every apply pass.
struct Capabilities
{
    static constexpr std::ptrdiff_t kNone = std::numeric_limits<std::ptrdiff_t>::min();
    std::ptrdiff_t frame = kNone, data = kNone, value = kNone, text = kNone, bild = kNone,
                   bildAligned = kNone;
};

template <typename I> std::ptrdiff_t capabilityOffset(CKQCtrl_Base *c)
{
    I *p = dynamic_cast<I *>(c);
    return p ? reinterpret_cast<char *>(p) - reinterpret_cast<char *>(c) : Capabilities::kNone;
}

const Capabilities &capabilitiesOf(CKQCtrl_Base *c)
{
    static std::unordered_map<std::type_index, Capabilities> known;
    const std::type_index type(typeid(*c));
    auto it = known.find(type);
    if (it == known.end()) {
        Capabilities caps;
        caps.frame = capabilityOffset<IKQCtrl_Frame>(c);
        caps.data = capabilityOffset<IKQCtrl_Data>(c);
        caps.value = capabilityOffset<IKQCtrl_Value>(c);
        caps.text = capabilityOffset<IKQCtrl_Text>(c);
        caps.bild = capabilityOffset<IKQCtrl_Bild>(c);
        caps.bildAligned = capabilityOffset<IKQCtrl_BildAligned>(c);
        it = known.emplace(type, caps).first;
    }
    return it->second;
}

template <typename I> I *capability(CKQCtrl_Base *c, std::ptrdiff_t offset)
{
    return offset == Capabilities::kNone ? nullptr
                                         : reinterpret_cast<I *>(reinterpret_cast<char *>(c) + offset);
}

// Every descendant control gets its apply pass; a plain widget is searched for controls below it.
void applyDescendants(QWidget *w)
{
    const auto children = w->children();
    for (QObject *child : children) {
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(child)) {
            if (!ctrl->KQ_IsDestroying())
                ctrl->KQ_ApplyChanges();
        } else if (auto *widget = qobject_cast<QWidget *>(child)) {
            applyDescendants(widget);
        }
    }
}

// Qt finds a widget's accessibility interface by its class names, from the most derived class up to
// QWidget, and asks every factory at each step; it does so for every widget that is shown, also with no
// accessibility client. A control's classes are all this toolkit's below QWidget, for which Qt gives the
// plain widget interface: it is given here at the first step. A control being destroyed is left to Qt.
QAccessibleInterface *controlAccessibility(const QString &className, QObject *object)
{
    Q_UNUSED(className);
    auto *ctrl = qobject_cast<CKQCtrl_Base *>(object);
    if (!ctrl || ctrl->KQ_IsDestroying())
        return nullptr;
    return new QAccessibleWidget(ctrl);
}

} // namespace

bool KQCtrl_HiddenInShownWindow(const QWidget *ctrl)
{
    return ctrl && !ctrl->isVisible() && ctrl->window()->isVisible();
}

KQCtrlBaseHooks &KQCtrl_BaseHooks()
{
    static KQCtrlBaseHooks hooks = makeDefaultHooks();
    return hooks;
}

void KQCtrl_ResetBaseHooks()
{
    KQCtrl_BaseHooks() = makeDefaultHooks();
}

// ---- Construction ---------------------------------------------------------------------------------------

CKQCtrl_Base::CKQCtrl_Base(QWidget *AOwner, CKQCtrl_Frame_Props *frame)
    : QWidget(AOwner)
{
    static const bool accessibilityFactory = (QAccessible::installFactory(controlAccessibility), true);
    Q_UNUSED(accessibilityFactory);
    if (frame) {
        FKQFrame.reset(frame);
        FKQFrame->setBaseCtrl(this);
    } else {
        FKQFrame = std::make_unique<CKQCtrl_Frame_Props>(this);
    }
    FKQTooltip = std::make_unique<CKQCtrl_Tooltip_Props>();
    if (objectName().isEmpty() && AOwner && !AOwner->objectName().isEmpty())
        setObjectName(AOwner->objectName() + QStringLiteral("_child"));

    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
    // Pan and long tap are grabbed on the control's window once it is shown there (ctrl_base_input.cpp).

    // The delayed layout and the delayed exit check get their timers when first needed: most controls
    // of a large window never use the exit check, and a timer per control costs a QObject each.

    FKQBase.StyleName = QStringLiteral("Basis");
    FKQBase.ResizeNotSetUpdating = false;
    FKQBase.State += tkqbs_NeedApplyChanges;
    FKQBase.State += tkqbs_needResize;
    FKQBase.SendRKlickToServer = false;
    FKQFocus.DoingInternFocus = false;
    FKQFocus.NeedExitDelay = false;
    FKQFocus.FocusNextDisabled = false;
}

CKQCtrl_Base::~CKQCtrl_Base()
{
    m_destroying = true;
    if (m_resizeDelay)
        m_resizeDelay->stop();
    if (m_exitDelay)
        m_exitDelay->stop();
    // Children are destroyed by QWidget; the records go after them (members), so a child that still
    // reaches this control in its own destructor finds it marked as destroying.
}

CKQContent::CKQContent(QWidget *AOwner, CKQCtrl_Frame_Props *frame)
    : CKQCtrl_Base(AOwner, frame)
{
    FKQFrame->Hide();
}

bool CKQCtrl_Base::KQ_IsAlive(const QObject *obj)
{
    if (!obj)
        return false;
    if (const auto *ctrl = qobject_cast<const CKQCtrl_Base *>(obj))
        return !ctrl->m_destroying;
    return true;
}

CKQCtrl_Base *CKQCtrl_Base::KQ_EnclosingCtrl() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(w))
            return ctrl->m_destroying ? nullptr : ctrl;
    return nullptr;
}

CKQCtrl_Base *CKQCtrl_Base::KQ_CtrlOfObject(QObject *obj)
{
    auto *w = qobject_cast<QWidget *>(obj);
    for (; w; w = w->parentWidget()) {
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(w))
            return ctrl->m_destroying ? nullptr : ctrl;
    }
    return nullptr;
}

// ---- Properties -----------------------------------------------------------------------------------------

void CKQCtrl_Base::KQ_SetSichtbar(bool v)
{
    if (isHidden() == v)
        setVisible(v);
}

void CKQCtrl_Base::KQ_SetAlign(TKQAlign align)
{
    if (align == m_align)
        return;
    FKQBase.ResizeLastCalcBreite = 0;
    KQ_SetNeedResize();
    m_align = align;
    if (auto *parent = qobject_cast<CKQCtrl_Base *>(parentWidget()))
        parent->KQ_Realign();
}

void CKQCtrl_Base::KQ_SetPadding(const QMarginsF &padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    KQ_Realign();
    update();
}

void CKQCtrl_Base::KQ_SetMargins(const QMarginsF &margins)
{
    if (margins == m_margins)
        return;
    m_margins = margins;
    if (auto *parent = qobject_cast<CKQCtrl_Base *>(parentWidget()))
        parent->KQ_Realign();
}

void CKQCtrl_Base::KQ_SetCorners(qreal xRadius, qreal yRadius, SKQCorners corners)
{
    m_look.xRadius = xRadius;
    m_look.yRadius = yRadius;
    m_look.corners = corners;
    update();
}

// ---- Zoom -----------------------------------------------------------------------------------------------

void CKQCtrl_Base::KQ_SetPaintScale(qreal scale)
{
    if (scale <= 0 || scale == m_paintScale)
        return;
    m_paintScale = scale;
    update();
}

QRectF CKQCtrl_Base::KQ_LogicalRect() const
{
    return QRectF(0, 0, width() / m_paintScale, height() / m_paintScale);
}

void CKQCtrl_Base::KQ_ScalePainter(QPainter &painter) const
{
    if (m_paintScale != 1)
        painter.scale(m_paintScale, m_paintScale);
}

void CKQCtrl_Base::KQ_SetFrame(const CKQCtrl_Frame_Props *frame)
{
    FKQFrame->Assign(frame);
}

void CKQCtrl_Base::KQ_SetStyleName(const QString &style)
{
    FKQBase.StyleName = style;
    FKQFrame->setChanged(true);
}

// ---- Apply pass -----------------------------------------------------------------------------------------

void CKQCtrl_Base::KQ_SetNeedApplyChanges()
{
    FKQBase.State += tkqbs_NeedApplyChanges;
    update();
}

void CKQCtrl_Base::KQ_ApplyChanges()
{
    FKQBase.State += tkqbs_ApplyChanges;
    FKQBase.State -= tkqbs_NeedApplyChanges;
    KX_ComputeStyleState(FKQBase);

    const Capabilities &caps = capabilitiesOf(this);
    if (auto *frame = capability<IKQCtrl_Frame>(this, caps.frame)) {
        CKQCtrl_Frame_Props *rec = frame->KQ_Frame();
        rec->setCurrentStyle(FKQBase.StyleZusatz);
        if (rec->Changed())
            frame->KQ_Frame_ApplyChanges();
        rec->setChanged(false);
    }
    if (auto *data = capability<IKQCtrl_Data>(this, caps.data))
        data->KQ_Data_ApplyChanges();
    if (auto *value = capability<IKQCtrl_Value>(this, caps.value))
        value->KQ_ValueApplyChanges();
    if (auto *text = capability<IKQCtrl_Text>(this, caps.text)) {
        if (CKQCtrl_Text_Props *rec = text->KQ_Text()) {
            rec->setCurrentStyle(FKQBase.StyleZusatz);
            if (rec->Changed())
                text->KQ_Text_ApplyChanges();
            rec->setChanged(false);
        }
    }
    if (auto *bild = capability<IKQCtrl_Bild>(this, caps.bild)) {
        if (CKQCtrl_Bild_Props *rec = bild->KQ_Bild()) {
            if (rec->Changed())
                bild->KQ_Bild_ApplyChanges();
            rec->setChanged(false);
        }
    }
    if (auto *bild = capability<IKQCtrl_BildAligned>(this, caps.bildAligned)) {
        if (CKQCtrl_BildAligned_Props *rec = bild->KQ_BildAligned()) {
            if (rec->Changed())
                bild->KQ_Bild_ApplyChanges();
            rec->setChanged(false);
        }
    }

    // A record changed again by the pass itself gets exactly one repetition; a change during the
    // repetition waits for the next paint.
    if (FKQBase.State.contains(tkqbs_NeedApplyChanges) && !FKQBase.State.contains(tkqbs_ApplyChangesAgain)) {
        FKQBase.State += tkqbs_ApplyChangesAgain;
        KQ_ApplyChanges();
        FKQBase.State -= tkqbs_ApplyChangesAgain;
    }
    if (!FKQBase.State.contains(tkqbs_ApplyChangesAgain)) {
        applyDescendants(this);
        FKQBase.State -= tkqbs_ApplyChanges;
    }
}

void CKQCtrl_Base::KQ_Frame_ApplyChanges()
{
    RKQFrameLook look = m_look;
    const qreal p = KQFrame_Compute(*FKQFrame, FKQBase, look);
    const bool opacityChanged = look.opacity != m_look.opacity;
    m_look = look;
    if (opacityChanged)
        applyOpacity();
    const QMarginsF padding(p, p, p, p);
    if (m_padding != padding) {
        m_padding = padding;
        KQ_Realign();
        KQ_SetNeedResize();
    }
    update();
}

void CKQCtrl_Base::applyOpacity()
{
    // Graphics effects must not change inside a paint: the opacity effect is set from the event loop.
    QPointer<CKQCtrl_Base> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!KQ_IsAlive(self))
            return;
        const qreal opacity = self->m_look.opacity;
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(self->graphicsEffect());
        if (opacity >= 1) {
            if (effect)
                self->setGraphicsEffect(nullptr);
            return;
        }
        if (!effect) {
            effect = new QGraphicsOpacityEffect(self);
            self->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    });
}

int CKQCtrl_Base::KQ_Frame_Rand()
{
    if (FKQFrame->Changed())
        KQ_Frame_ApplyChanges();
    return roundHalfEven(m_padding.top() + m_padding.bottom());
}

// ---- Layout pass ----------------------------------------------------------------------------------------

void CKQCtrl_Base::KQ_SetNeedResize()
{
    FKQBase.State += tkqbs_needResize;
    update();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *base = baseOf(w)) {
            base->KQ_SetNeedResize();
            break;
        }
    }
}

void CKQCtrl_Base::KQ_AddChild(QObject *child)
{
    auto *c = qobject_cast<QWidget *>(child);
    if (!c || !KQ_IsAlive(c))
        return;
    FChildWillBeAdded = true;
    if (!c->parentWidget()) {
        const bool explicitlyHidden = c->isHidden() && c->testAttribute(Qt::WA_WState_ExplicitShowHide);
        c->setParent(this);
        if (!explicitlyHidden)
            c->setVisible(true);
    }
    FChildWillBeAdded = false;
    if (!qobject_cast<CKQCtrl_Base *>(c)) {
        // A plain widget (an inner editor, a label) reports its input to this control.
        // Its gestures come through the window's gesture router (ctrl_base_input.cpp) with the widget as
        // the sender, and a pinch reaches the zoomable scroll box that grabbed it; a grab on every inner
        // widget would make Qt's gesture manager keep gesture objects and run its recognizers for each of
        // them on every event they get.
        c->installEventFilter(this);
        c->setAttribute(Qt::WA_Hover, false);
        c->setProperty(KQCtrl_GestureSenderProperty, true);
    }
    KQ_SetNeedResize();
}

qreal CKQCtrl_Base::KQ_Resize(qreal breite, qreal hoehe)
{
    if (m_destroying)
        return 0;
    FKQBase.State += tkqbs_Resizing;
    if (breite != -1)
        FKQBase.ResizeBreite = breite;
    if (hoehe != -1)
        FKQBase.ResizeHoehe = hoehe;

    KQ_ApplyChanges();
    KQ_PreResize();

    if (FKQBase.ResizeBreite == 0)
        FKQBase.ResizeBreite = width();
    if (FKQBase.ResizeHoehe == 0) {
        const auto &usable = KQCtrl_BaseHooks().usableClientHeight;
        FKQBase.ResizeHoehe = 0.3 * (usable ? usable() : 0);
    }
    if (FKQBase.ResizeHoehe == 0)
        FKQBase.ResizeHoehe = height();

    const int requestedWidth = roundHalfEven(FKQBase.ResizeBreite);
    if (FKQBase.ResizeLastCalcBreite != FKQBase.ResizeBreite) {
        if (width() != requestedWidth)
            resize(requestedWidth, height());
        FKQBase.State += tkqbs_needResize;
    }
    if (width() == 0) {
        resize(requestedWidth, height());
        FKQBase.State += tkqbs_needResize;
    }

    if (FKQBase.State.contains(tkqbs_needResize)) {
        const qreal h = KQ_DoResize();
        FKQBase.ResizeLastCalcBreite = FKQBase.ResizeBreite;
        if (h != -1)
            FKQBase.ResizeLastCalcHoehe = h;
        const int newHeight = roundHalfEven(FKQBase.ResizeLastCalcHoehe);
        if (height() != newHeight && !heightFollowsContainer(m_align)) {
            resize(width(), newHeight);
            if (m_align != TKQAlign::None)
                if (auto *parent = qobject_cast<CKQCtrl_Base *>(parentWidget()))
                    parent->KQ_Realign();
        }
        KQ_Realign();
        update();
    }

    const qreal result = FKQBase.ResizeLastCalcHoehe;
    FKQBase.ResizeBreite = 0;
    FKQBase.ResizeHoehe = 0;
    FKQBase.State -= tkqbs_Resizing;
    FKQBase.State -= tkqbs_needResize;
    KQ_AfterResize();
    return result;
}

qreal CKQCtrl_Base::KQ_DoResize()
{
    KQ_ApplyChanges();
    const qreal w = qMax<qreal>(1, FKQBase.ResizeBreite - m_padding.left() - m_padding.right());
    const auto children = this->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isHidden())
            continue;
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(widget))
            ctrl->KQ_Resize(w, -1);
        else if (auto *base = dynamic_cast<IKQCtrl_Base *>(widget))
            base->KQ_Resize(w, -1);
    }
    KQ_Realign();

    // Extents are measured from the content origin, so the padding is counted once.
    qreal bottom = 0;
    qreal right = 0;
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isHidden())
            continue;
        const QRect g = widget->geometry();
        bottom = qMax(bottom, g.y() + g.height() - m_padding.top());
        right = qMax(right, g.x() + g.width() - m_padding.left());
    }
    if (bottom <= 0)
        bottom = 10;
    if (right > 0) {
        const int newWidth = roundHalfEven(right + m_padding.left() + m_padding.right());
        if (newWidth != width())
            resize(newWidth, height());
    }
    return bottom + m_padding.top() + m_padding.bottom();
}

void CKQCtrl_Base::KQ_PreResize()
{}

void CKQCtrl_Base::KQ_AfterResize()
{}

void CKQCtrl_Base::KQ_ResizeNow(bool delayed)
{
    if (!KQ_IsAlive(this))
        return;
    if (!FKQBase.State.contains(tkqbs_needResize))
        KQ_SetNeedResize();
    if (!delayed) {
        IKQCtrl_Base *outermost = this;
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *base = baseOf(w))
                outermost = base;
        outermost->KQ_Resize(-1, -1);
        if (KQ_IsAlive(this) && KQ_Focussed_Child())
            KQ_CheckIfChildIsInView(this);
        return;
    }
    // One pending delayed layout per control.
    if (m_resizeDelay && m_resizeDelay->isActive())
        return;
    resizeDelayTimer()->start();
}

QTimer *CKQCtrl_Base::resizeDelayTimer()
{
    if (m_resizeDelay)
        return m_resizeDelay;
    m_resizeDelay = new QTimer(this);
    m_resizeDelay->setSingleShot(true);
    m_resizeDelay->setInterval(20);
    connect(m_resizeDelay, &QTimer::timeout, this, [this] {
        try {
            if (KQ_IsAlive(this) && FKQBase.State.contains(tkqbs_needResize))
                KQ_ResizeNow(false);
        } catch (...) {
            KQLogException(QString(), QStringLiteral("KQ_Resize_Delayed|DoResize"), std::current_exception(),
                           true);
        }
    });
    return m_resizeDelay;
}

QTimer *CKQCtrl_Base::exitDelayTimer()
{
    if (m_exitDelay)
        return m_exitDelay;
    m_exitDelay = new QTimer(this);
    m_exitDelay->setSingleShot(true);
    m_exitDelay->setInterval(50);
    connect(m_exitDelay, &QTimer::timeout, this, [this] { exitDelayed(); });
    return m_exitDelay;
}

void CKQCtrl_Base::KQ_Realign()
{
    // A zoomed control keeps the placement the zoom gave its children until the next layout pass.
    if (m_paintScale != 1)
        return;
    QRectF free = QRectF(rect()).marginsRemoved(m_padding);
    QList<CKQCtrl_Base *> aligned;
    const auto children = this->children();
    for (QObject *child : children)
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(child))
            if (ctrl->m_align != TKQAlign::None && !ctrl->isHidden() && !ctrl->m_destroying)
                aligned << ctrl;
    if (aligned.isEmpty())
        return;

    auto place = [](CKQCtrl_Base *c, const QRectF &r) {
        const QRect g(roundHalfEven(r.x()), roundHalfEven(r.y()), qMax(0, roundHalfEven(r.width())),
                      qMax(0, roundHalfEven(r.height())));
        if (c->geometry() != g)
            c->setGeometry(g);
    };
    auto dock = [&](CKQCtrl_Base *c, TKQAlign a) {
        const QMarginsF m = c->m_margins;
        switch (a) {
        case TKQAlign::Top:
        case TKQAlign::MostTop:
            place(c, QRectF(free.left() + m.left(), free.top() + m.top(), free.width() - m.left() - m.right(),
                            c->height()));
            free.setTop(free.top() + c->height() + m.top() + m.bottom());
            break;
        case TKQAlign::Bottom:
        case TKQAlign::MostBottom:
            place(c, QRectF(free.left() + m.left(), free.bottom() - m.bottom() - c->height(),
                            free.width() - m.left() - m.right(), c->height()));
            free.setBottom(free.bottom() - c->height() - m.top() - m.bottom());
            break;
        case TKQAlign::Left:
        case TKQAlign::MostLeft:
            place(c, QRectF(free.left() + m.left(), free.top() + m.top(), c->width(),
                            free.height() - m.top() - m.bottom()));
            free.setLeft(free.left() + c->width() + m.left() + m.right());
            break;
        case TKQAlign::Right:
        case TKQAlign::MostRight:
            place(c, QRectF(free.right() - m.right() - c->width(), free.top() + m.top(), c->width(),
                            free.height() - m.top() - m.bottom()));
            free.setRight(free.right() - c->width() - m.left() - m.right());
            break;
        case TKQAlign::Client:
            place(c, free.marginsRemoved(m));
            break;
        case TKQAlign::Contents:
            place(c, QRectF(rect()).marginsRemoved(m));
            break;
        case TKQAlign::None:
            break;
        }
    };
    for (auto *c : aligned)
        if (c->m_align == TKQAlign::MostTop || c->m_align == TKQAlign::MostBottom
            || c->m_align == TKQAlign::MostLeft || c->m_align == TKQAlign::MostRight)
            dock(c, c->m_align);
    for (auto *c : aligned)
        if (c->m_align == TKQAlign::Top || c->m_align == TKQAlign::Bottom || c->m_align == TKQAlign::Left
            || c->m_align == TKQAlign::Right)
            dock(c, c->m_align);
    for (auto *c : aligned)
        if (c->m_align == TKQAlign::Client || c->m_align == TKQAlign::Contents)
            dock(c, c->m_align);
}

// ---- Paint ----------------------------------------------------------------------------------------------

void CKQCtrl_Base::KQ_OnPaint(QObject *Sender, QPainter *Canvas, const QRectF &Rect)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Canvas);
    Q_UNUSED(Rect);
    if (!isVisible() || FKQBase.State.contains(tkqbs_ApplyChanges))
        return;
    if (FKQBase.State.contains(tkqbs_NeedApplyChanges))
        KQ_ApplyChanges();
    if (FKQBase.State.contains(tkqbs_needResize))
        KQ_ResizeNow(true);
}

void CKQCtrl_Base::paintEvent(QPaintEvent *event)
{
    try {
        QPainter painter(this);
        KQ_OnPaint(this, &painter, QRectF(event->rect()));
        KQ_ScalePainter(painter);
        KQFrame_Paint(painter, KQ_LogicalRect(), m_look);
    } catch (...) {
        KQLogException(QString(),
                       QString::fromLatin1(metaObject()->className()) + QStringLiteral(".KQ_OnPaint"),
                       std::current_exception(), true);
    }
}

void CKQCtrl_Base::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    try {
        KQ_Realign();
    } catch (...) {
        KQLogException(QString(), QString::fromLatin1(metaObject()->className()) + QStringLiteral(".Realign"),
                       std::current_exception(), true);
    }
}
