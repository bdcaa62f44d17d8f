// Zoom: the scaled geometry of a control tree, the zoom indicator and the zoom key rule.
#include "controls/zoom.h"

#include "controls/text_ctrl.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>

#include <cmath>

namespace {

// A widget class of the toolkit or one of its plain containers: the first Qt class it derives from is
// QWidget itself. Anything else (a line edit, a list view, a slider) is an embedded Qt widget that lays
// out its own inner parts: the zoom places it and scales its font, but leaves its inside alone.
bool isOwnContainer(const QWidget *w)
{
    static QHash<const QMetaObject *, bool> cache;
    const QMetaObject *mo = w->metaObject();
    auto it = cache.constFind(mo);
    if (it != cache.constEnd())
        return *it;
    bool own = false;
    for (const QMetaObject *m = mo; m; m = m->superClass()) {
        const char *n = m->className();
        if (n[0] == 'Q' && n[1] >= 'A' && n[1] <= 'Z') {
            own = m == &QWidget::staticMetaObject;
            break;
        }
    }
    cache.insert(mo, own);
    return own;
}

// While the zoom places a tree, the toolkit's containers must not place their children from their
// resize handlers (they would do it at the scaled size): their resize events are held back. Embedded Qt
// widgets still get theirs, so their inner parts follow.
class ResizeHold : public QObject
{
public:
    ResizeHold() { qApp->installEventFilter(this); }
    ~ResizeHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Resize || !watched->isWidgetType())
            return false;
        return isOwnContainer(static_cast<QWidget *>(watched));
    }
};

int roundHalfEven(qreal v)
{
    return int(std::nearbyint(v));
}

QFont scaledFont(QFont f, qreal s)
{
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * s);
    else if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, roundHalfEven(f.pixelSize() * s)));
    return f;
}

} // namespace

qreal KQZoom_Round(qreal faktor)
{
    return std::nearbyint(faktor * 100) / 100;
}

// ---- Layer -----------------------------------------------------------------------------------------------

QSize KQZoomLayer::LogicalContentSize(const CKQCtrl_Base *content) const
{
    if (m_scale != 1 && content && content->size() == m_contentApplied)
        return m_contentLogical;
    return content ? content->size() : QSize();
}

void KQZoomLayer::Apply(CKQCtrl_Base *content, qreal scale)
{
    if (!content || scale <= 0)
        return;
    if (scale == m_scale && scale == 1)
        return;
    ResizeHold hold;
    const bool updates = content->updatesEnabled();
    content->setUpdatesEnabled(false);
    restoreAll(content);
    if (scale != 1) {
        m_scale = scale;
        m_contentLogical = content->size();
        m_contentApplied = QSize(roundHalfEven(m_contentLogical.width() * scale),
                                 roundHalfEven(m_contentLogical.height() * scale));
        content->KQ_SetPaintScale(scale);
        if (content->size() != m_contentApplied)
            content->resize(m_contentApplied);
        scaleTree(content, QPoint(0, 0), QPoint(0, 0), scale);
    }
    content->setUpdatesEnabled(updates);
}

void KQZoomLayer::restoreAll(CKQCtrl_Base *content)
{
    if (m_scale == 1)
        return;
    content->KQ_SetPaintScale(1);
    if (content->size() == m_contentApplied)
        content->resize(m_contentLogical);
    for (Entry &e : m_entries) {
        QWidget *w = e.w.data();
        if (!w)
            continue;
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(w))
            ctrl->KQ_SetPaintScale(1);
        // A widget placed anew since the zoom (a layout of its own) keeps its new place.
        if (w->geometry() == e.applied)
            w->setGeometry(e.logical);
        if (e.scaledFont && w->font() == e.appliedFont) {
            if (e.ownFont)
                w->setFont(e.logicalFont);
            else
                w->setFont(QFont());
        }
    }
    m_entries.clear();
    m_scale = 1;
}

void KQZoomLayer::scaleTree(QWidget *parent, QPoint logicalOrigin, QPoint realOrigin, qreal scale)
{
    // Edges are rounded in the content's coordinates, so neighbours stay flush at every scale.
    const auto children = parent->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        auto *w = static_cast<QWidget *>(child);
        if (w->isWindow())
            continue;
        Entry e;
        e.w = w;
        e.logical = w->geometry();
        const QPoint abs = logicalOrigin + e.logical.topLeft();
        const int x0 = roundHalfEven(abs.x() * scale);
        const int y0 = roundHalfEven(abs.y() * scale);
        const int x1 = roundHalfEven((abs.x() + e.logical.width()) * scale);
        const int y1 = roundHalfEven((abs.y() + e.logical.height()) * scale);
        e.applied = QRect(x0 - realOrigin.x(), y0 - realOrigin.y(), x1 - x0, y1 - y0);
        const bool own = isOwnContainer(w);
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(w))
            ctrl->KQ_SetPaintScale(scale);
        if (!own) {
            e.scaledFont = true;
            e.ownFont = w->testAttribute(Qt::WA_SetFont);
            e.logicalFont = w->font();
            e.appliedFont = scaledFont(e.logicalFont, scale);
            w->setFont(e.appliedFont);
            e.appliedFont = w->font();
        }
        if (w->geometry() != e.applied)
            w->setGeometry(e.applied);
        m_entries.push_back(e);
        if (own)
            scaleTree(w, abs, QPoint(x0, y0), scale);
    }
}

// ---- Indicator -------------------------------------------------------------------------------------------

namespace {
// The indicator's line is laid out by the indicator alone. A layout request of its own would lay out
// the whole box at the text's next paint, and every layout of the box throws the zoom back to its start
// value: each new "Zoom: N%" would undo the zoom it reports.
class ZoomLine : public CKQText
{
public:
    using CKQText::CKQText;
    void KQ_SetNeedResize() override {}
};
} // namespace

CKQZoomStrg::CKQZoomStrg(QWidget *AOwner)
    : CKQCtrl_Base(AOwner)
{
    FZoomText = new ZoomLine(this);
    KQ_AddChild(FZoomText);
    FZoomText->KQ_SetAlign(TKQAlign::Top);
    KQ_SetSichtbar(false);
    KQ_SetStyleName(QStringLiteral("NaviTop"));
    FZoomText->KQ_SetStyleName(QStringLiteral("NaviTop_Titel"));
    FZoomText->KQ_Text()->setGroesse(QStringLiteral("0.95"));
    FZoomText->KQ_Frame()->Hide();

    // The slider counts hundredths; it snaps to steps of 0.05.
    FZoomTracker = new QSlider(Qt::Horizontal, this);
    FZoomTracker->setFocusPolicy(Qt::NoFocus);
    FZoomTracker->setSingleStep(5);
    FZoomTracker->setPageStep(5);
    FZoomTracker->setRange(50, 200);
    FZoomTracker->setValue(100);
    FZoomTracker->setVisible(true);
    connect(FZoomTracker, &QSlider::valueChanged, this, [this](int v) { ZoomTracker_Change(v); });
    KQ_Resize(200, -1);
}

qreal CKQZoomStrg::KQ_DoResize()
{
    const qreal w = FKQBase.ResizeBreite;
    qreal h = FZoomText->KQ_Resize(w, -1);
    if (FZoomTracker) {
        const int sh = FZoomTracker->sizeHint().height();
        h += 10 + sh;
        FZoomTracker->setGeometry(0, roundHalfEven(h - sh), roundHalfEven(w), sh);
    }
    return h;
}

qreal CKQZoomStrg::SliderValue() const
{
    return FZoomTracker ? FZoomTracker->value() / 100.0 : 0;
}

void CKQZoomStrg::ZoomTracker_Change(int value)
{
    // Snapping to the 0.05 steps: a value in between moves the slider, whose next change calls on.
    const int snapped
        = qBound(FZoomTracker->minimum(), roundHalfEven(value / 5.0) * 5, FZoomTracker->maximum());
    if (snapped != value) {
        FZoomTracker->setValue(snapped);
        return;
    }
    if (FZoomLevelChangeProc)
        FZoomLevelChangeProc(value / 100.0);
}

void CKQZoomStrg::ZoomUpdate(const RKQCtrl_Zoom &zoom)
{
    if (!zoom.Enabled || (zoom.Scale == 1.0 && !FZoomTracker)) {
        KQ_SetSichtbar(false);
        return;
    }
    KQ_SetSichtbar(true);
    raise();
    if (FZoomTracker) {
        // The slider's own change event must reach no one while it follows the zoom.
        PKQZoomStrg_OnZoomChange proc = std::move(FZoomLevelChangeProc);
        FZoomLevelChangeProc = nullptr;
        FZoomTracker->setRange(roundHalfEven(zoom.MinScale * 100), roundHalfEven(zoom.MaxScale * 100));
        FZoomTracker->setValue(roundHalfEven(std::abs(zoom.Scale) * 100));
        FZoomLevelChangeProc = std::move(proc);
    }
    FZoomText->KQ_Text()->setText(QStringLiteral("Zoom: ") + QString::number(roundHalfEven(zoom.Scale * 100))
                                  + QStringLiteral("%"));
    KQ_ApplyChanges();
    KQ_Resize(FKQBase.ResizeBreite > 0 ? FKQBase.ResizeBreite : 200, -1);
}

// ---- Keys ------------------------------------------------------------------------------------------------

bool KQZoom_FocusTakesText(const QWidget *w)
{
    if (!w)
        return false;
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QAbstractSpinBox *>(w))
        return !e->isReadOnly();
    // Other editors (the web editor's view) announce text input through the input method.
    return w->testAttribute(Qt::WA_InputMethodEnabled);
}

qreal KQZoom_KeyStep(int key, QChar keyChar, Qt::KeyboardModifiers mods, bool focusTakesText)
{
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (!ctrl && !shift)
        return 0;
    if (key == 0) {
        if (keyChar == QLatin1Char('0'))
            key = Qt::Key_0;
        else if (keyChar == QLatin1Char('+'))
            key = Qt::Key_Plus;
        else if (keyChar == QLatin1Char('-'))
            key = Qt::Key_Minus;
        else
            return 0;
    }
    const bool character = key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_0;
    if (character && !ctrl && focusTakesText)
        return 0;
    if (key == Qt::Key_Up || key == Qt::Key_Plus)
        return -98;
    if (key == Qt::Key_Down || key == Qt::Key_Minus)
        return -99;
    if (key == Qt::Key_0)
        return 1.0;
    return 0;
}
