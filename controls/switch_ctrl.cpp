// The switch control: creation, value, layout, change and key reports, focus glow.
#include "controls/switch_ctrl.h"

#include "controls/event_sink.h"
#include "controls/gui_helpers.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/number_utils.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

// The separator follows the value as well as the name: "sw" and "1" give "sw", U+0002, "1",
// U+0002. Change reports and the Return key report share this form.
QString KQ_SwitchEventText(const QString &name, const QString &value)
{
    return name + QChar(0x02) + value + QChar(0x02);
}

// ---- Platform switch
// ------------------------------------------------------------------------------------------

_CKQSwitchButton::_CKQSwitchButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // The KQ_Switch constructor derives the size of switchlayout from this button, so it needs its
    // size from the start.
    resize(sizeHint());
}

// Draws the track with fully rounded ends and the knob 2 pixels from its edge. At 50 x 24 the
// track is 48 x 22 with radius 11, the knob is 18 wide, and its left edge is at 3 when off and at
// 49 - 18 - 2 = 29 when on.
void _CKQSwitchButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(31, 187, 166) : QColor(190, 190, 190));
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - d - 2 : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// ---- KQ_Switch
// -----------------------------------------------------------------------------------------------------

KQ_Switch::KQ_Switch(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQCtrl_Base(nullptr)
{
    KQ_TRACE("KQ_Switch.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    // Checked before the window is used for the object name, the child registration and the tab
    // order.
    if (!window)
        throw EKQCtrl_Description(QStringLiteral("Kein Fenster für das Objekt angegeben"));
    Fenster = window;
    setObjectName(KQ_ObjektName(window, desc));
    const QString initial = desc.Field(8);

    // The caption is named after the switch with "_txt".
    QStringList fields = desc.Fields();
    // Works on a copy, so desc keeps its name. The list must have at least three fields; all
    // others pass to the caption unchanged.
    fields[2] = fields[2] + QStringLiteral("_txt");
    const CKQCtrl_Description captionDesc(fields);

    window->KQ_AddChild(this);
    // Neither this widget nor switchlayout takes the focus. Only switch_ does, which is why the
    // event filter sits there.
    setFocusPolicy(Qt::NoFocus);

    kqtxt = new KQ_Text(window, captionDesc);
    // The caption, switchlayout and switch_ all carry this pointer to the control they belong to.
    kqtxt->setProperty("tagObject", QVariant::fromValue<QObject *>(this));
    kqtxt->setParent(this);
    // setParent hides a widget, so the caption has to be shown again after moving from the window
    // into the switch.
    kqtxt->show();
    static_cast<IKQCtrl_Text *>(kqtxt)->KQ_Text()->setVertAusrichtung(QStringLiteral("M"));

    switchlayout = new QWidget(this);
    switchlayout->setProperty("tagObject", QVariant::fromValue<QObject *>(this));
    switchlayout->setObjectName(objectName() + QStringLiteral("_swlayout"));
    switchlayout->setFocusPolicy(Qt::NoFocus);

    switch_ = new _CKQSwitchButton(switchlayout);
    switch_->setProperty("tagObject", QVariant::fromValue<QObject *>(this));
    switchlayout->resize(switch_->width() + 10, switch_->height());
    switch_->setFocusPolicy(Qt::StrongFocus);
    switch_->setProperty("TabOrder", window->NextTabOrder());
    switch_->setObjectName(objectName() + QStringLiteral("_switch"));
    // Serves toggles made by the button itself, such as a mouse click; SetValue and SW_OnKeyUp
    // block this signal. Exceptions are caught here because they must not pass through Qt's signal
    // delivery.
    connect(switch_, &QAbstractButton::toggled, this, [this] {
        try {
            CheckClickAndExit(switch_);
        } catch (...) {
            KQLogException(QString(), QStringLiteral("KQ_Switch.CheckClickAndExit"), std::current_exception(),
                           true);
        }
    });
    switch_->installEventFilter(this);

    GlowEffect = new QGraphicsDropShadowEffect(this);
    QColor glow = QColor::fromRgb(KQUtils_StrToColor(QStringLiteral("31 187 166")));
    glow.setAlphaF(0.8);
    GlowEffect->setColor(glow);
    GlowEffect->setOffset(0, 0);
    GlowEffect->setBlurRadius(0.4 * 30);
    // The glow stays off until SW_OnEnter turns it on with the focus. setGraphicsEffect then hands
    // the effect over to switch_.
    GlowEffect->setEnabled(false);
    switch_->setGraphicsEffect(GlowEffect);

    // Comes last because SetValue needs switch_. It blocks the signal and sets last_value, so the
    // initial value is not reported as a change.
    SetValue(initial);
}

KQ_Switch::~KQ_Switch()
{
    KQ_TRACE("KQ_Switch.Destroy");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    // switch_ is deleted as a child only in the base destructor, when this class's part is already
    // gone, so its events must stop coming here first.
    if (switch_)
        switch_->removeEventFilter(this);
}

// "J", "j" and "1" switch on; everything else, an empty text included, switches off.
void KQ_Switch::SetValue(const QString &value)
{
    KQ_TRACE("KQ_Switch.SetValue");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    QString v = value.compare(QLatin1String("J"), Qt::CaseInsensitive) == 0 ? QStringLiteral("1") : value;
    if (v != QLatin1String("1"))
        v = QStringLiteral("0");
    // Kept equal to the button's state, so that a later focus loss does not report a value set by
    // the program as a change by the user.
    last_value = v;
    const QSignalBlocker block(switch_);
    switch_->setChecked(v == QLatin1String("1"));
    switch_->update();
}

// Measures the height for the available width without resizing the switch itself. With width 300
// and a layout of 60, the layout grows to 70 and the caption is measured at 230; a text height of
// 20 with margins 2 and 2 gives 28, unless the button is taller.
qreal KQ_Switch::CheckResize()
{
    KQ_TRACE("KQ_Switch.CheckResize");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    qreal w = switchlayout->width();
    KQDebug_Write(QStringLiteral("RESIZE"), QStringLiteral("KQ_Switch.CheckResize"),
                  QStringLiteral("SW_W: ") + QString::number(w), false);
    if (w < 70)
        w = 70;
    switchlayout->resize(int(w), switchlayout->height());
    // A positive ResizeBreite takes precedence over the current width.
    const qreal width = FKQBase.ResizeBreite > 0 ? FKQBase.ResizeBreite : this->width();
    qreal h = 0;
    const QString caption = static_cast<IKQCtrl_Text *>(kqtxt)->KQ_Text()->Text();
    if (caption.isEmpty()) {
        m_captionShown = false;
        kqtxt->hide();
        h = 10;
    } else {
        m_captionShown = true;
        kqtxt->show();
        const QMarginsF m = kqtxt->KQ_Margins();
        // The lower bound of 1 keeps the measuring width positive when the switch is narrower than
        // its button area.
        const qreal textH = kqtxt->KQ_Resize(qMax<qreal>(1, width - w), -1);
        h = textH + m.top() + m.bottom() + 4;
    }
    if (switch_->height() > h)
        h = switch_->height();
    return h;
}

qreal KQ_Switch::KQ_DoResize()
{
    const qreal h = CheckResize();
    resize(width(), int(h));
    // Called explicitly because an unchanged size brings no resizeEvent, although CheckResize may
    // have shown or hidden the caption.
    placeParts();
    return h;
}

// With a caption the button area goes to the right edge and the caption gets the rest: at width
// 300 and a layout of 70, the split is at 230. Without one the button area starts at the left.
// Relies on m_captionShown from the last CheckResize.
void KQ_Switch::placeParts()
{
    const int lw = switchlayout->width();
    if (m_captionShown) {
        switchlayout->setGeometry(width() - lw, 0, lw, height());
        kqtxt->setGeometry(0, 0, qMax(1, width() - lw), height());
    } else {
        switchlayout->setGeometry(0, 0, lw, height());
    }
    switch_->move(0, 0);
}

void KQ_Switch::resizeEvent(QResizeEvent *event)
{
    CKQCtrl_Base::resizeEvent(event);
    placeParts();
}

// Reached from a toggle, a key and the loss of focus. The comparison with last_value lets one
// change be reported once, whichever path comes first.
void KQ_Switch::CheckClickAndExit(QObject *Sender)
{
    KQ_TRACE("KQ_Switch.CheckClickAndExit");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    KQJumpH_NoteObj(QStringLiteral("Sender"), Sender);
    KQ_Switch *sw = KX_GetCtrlOfObject<KQ_Switch>(Sender);
    // Returning here leaves last_value alone, so a change held back now can still be reported by a
    // later call.
    if (!sw || !KX_Ctrl_CanAct(sw, true) || !KX_Ctrl_CanAct(sw->Fenster, false))
        return;
    const QString v = sw->switch_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("KQ_Switch.CheckClickAndExit"),
                  QStringLiteral("SWITCH(") + sw->objectName() + QStringLiteral(") Value(") + v
                      + QLatin1Char(')'),
                  true);
    if (v == sw->last_value)
        return;
    // Stored before sending: if handling the report moves the focus, the nested call from
    // SW_OnExit finds no difference and sends nothing.
    sw->last_value = v;
    KQCtrl_SendOnChangeEvent(sw, KQ_SwitchEventText(sw->objectName(), v));
}

void KQ_Switch::SW_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Shift);
    KQ_TRACE("KQ_Switch.SW_OnKeyUp");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    KQJumpH_NoteObj(QStringLiteral("Sender"), Sender);
    KQ_Switch *sw = KX_GetCtrlOfObject<KQ_Switch>(Sender);
    if (!sw || !KX_Ctrl_CanAct(sw, true) || !KX_Ctrl_CanAct(sw->Fenster, false))
        return;
    // A space that arrives only as a character is turned into the key code, and the caller's
    // variables are changed with it.
    if (KeyChar == QLatin1Char(' ') && Key == 0) {
        Key = Qt::Key_Space;
        KeyChar = QChar();
    }
    const bool on = sw->switch_->isChecked();
    // Space toggles, Right only switches on and Left only switches off, so an arrow towards the
    // present state does nothing.
    if (Key == Qt::Key_Space || (Key == Qt::Key_Right && !on) || (Key == Qt::Key_Left && on)) {
        {
            // Keeps the toggled handler from running CheckClickAndExit too; the direct call below
            // makes the report after the repaint request.
            const QSignalBlocker block(sw->switch_);
            sw->switch_->setChecked(!on);
        }
        sw->switch_->update();
        sw->CheckClickAndExit(sw);
        return;
    }
    // Return reports the present value even when it is unchanged, so it bypasses CheckClickAndExit
    // and leaves last_value as it is.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        const QString v = on ? QStringLiteral("1") : QStringLiteral("0");
        KQDebug_Write(QStringLiteral("OC"), QStringLiteral("KQ_Switch.SW_OnKeyUp"),
                      QStringLiteral("*vKReturn* SWITCH(") + sw->objectName() + QStringLiteral(") Value(") + v
                          + QLatin1Char(')'),
                      true);
        KQCtrl_SendOnChangeEvent(sw, KQ_SwitchEventText(sw->objectName(), v));
    }
}

void KQ_Switch::SW_OnEnter(QObject *Sender)
{
    KQ_TRACE("KQ_Switch.SW_OnEnter");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    KQJumpH_NoteObj(QStringLiteral("Sender"), Sender);
    KQ_Switch *sw = KX_GetCtrlOfObject<KQ_Switch>(Sender);
    if (!sw || !KX_Ctrl_CanAct(sw, true) || !KX_Ctrl_CanAct(sw->Fenster, false))
        return;
    sw->GlowEffect->setEnabled(true);
    // The hook is optional and may be empty.
    if (const auto &checkViewPos = KQ_Fenster_Hooks().checkViewPos)
        checkViewPos(sw);
}

void KQ_Switch::SW_OnExit(QObject *Sender)
{
    KQ_TRACE("KQ_Switch.SW_OnExit");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    KQJumpH_NoteObj(QStringLiteral("Sender"), Sender);
    KQ_Switch *sw = KX_GetCtrlOfObject<KQ_Switch>(Sender);
    if (!sw)
        return;
    // Sends a change not yet reported. Whether the control can act is tested inside that call and
    // not here, so the glow also goes off on a control that was disabled while it had the focus.
    sw->CheckClickAndExit(Sender);
    sw->GlowEffect->setEnabled(false);
}

bool KQ_Switch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != switch_ || KQ_IsDestroying())
        return CKQCtrl_Base::eventFilter(watched, event);
    bool consume = false;
    try {
        switch (event->type()) {
        case QEvent::FocusIn:
            SW_OnEnter(watched);
            break;
        case QEvent::FocusOut:
            SW_OnExit(watched);
            break;
        // Presses of the handled keys are swallowed, and the action follows on release in
        // SW_OnKeyUp.
        case QEvent::KeyPress: {
            // The switch's own key handling would toggle it a second time.
            const int key = static_cast<QKeyEvent *>(event)->key();
            consume = key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right
                      || key == Qt::Key_Return || key == Qt::Key_Enter;
            break;
        }
        case QEvent::KeyRelease: {
            auto *e = static_cast<QKeyEvent *>(event);
            // Holding a key down produces repeated releases; skipping them makes a held space bar
            // toggle once, at the real release.
            if (e->isAutoRepeat())
                break;
            int key = e->key();
            QChar ch = e->text().isEmpty() ? QChar() : e->text().at(0);
            SW_OnKeyUp(watched, key, ch, e->modifiers());
            consume = true;
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // An exception must not travel through Qt's event dispatch. It is logged, and since
        // consume is set only after SW_OnKeyUp returns, a key release that failed goes on to the
        // button.
        KQLogException(QString(), QStringLiteral("KQ_Switch.Event"), std::current_exception(), true);
    }
    return consume;
}
