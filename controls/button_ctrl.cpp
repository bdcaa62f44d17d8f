// Button and badge.
#include "controls/button_ctrl.h"

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "foundation/debug_log.h"

#include <QEvent>

// ---- Badge -------------------------------------------------------------------------------------------

KQ_Badge::KQ_Badge(QWidget *AOwner)
    : CKQText(AOwner)
{
    KQ_SetStyleName(QStringLiteral("Badge"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The count is one short line; it never wraps in the small square.
    FKQText->setZeilenBegrenzung(1);
    move(0, 0);
    resize(20, 20);
    SetBadge(0);
}

void KQ_Badge::SetBadge(int count)
{
    if (count == 0) {
        KQ_SetSichtbar(false);
        return;
    }
    // A count of 9 shows "9"; 10 and above show "9+", so the text stays at two characters for
    // large counts.
    FKQText->setText(count < 10 ? QString::number(count) : QStringLiteral("9+"));
    KQ_SetSichtbar(true);
}

// Surrounding blanks are dropped before parsing: " 7 " gives 7, while "abc" gives 0 and so hides
// the badge.
void KQ_Badge::SetBadge(const QString &count)
{
    bool ok = false;
    const int n = count.trimmed().toInt(&ok, 10);
    SetBadge(ok ? n : 0);
}

// The text is first measured at a width of 200, so that the badge's present narrow width does not
// influence the height. That height then becomes the width: a measured 18.4 makes the badge 18
// wide.
qreal KQ_Badge::KQ_DoResize()
{
    // The width follows the height: a square.
    FKQBase.ResizeBreite = 200;
    const qreal h = CKQText::KQ_DoResize();
    FKQBase.ResizeBreite = h;
    const int side = qRound(h);
    if (width() != side)
        resize(side, height());
    return h;
}

// ---- Button ------------------------------------------------------------------------------------------

CKQButton::CKQButton(QWidget *AOwner)
    : CKQCtrl_Base(AOwner)
{
    // Both records must exist before KQ_SetStyleName runs further down, because it marks the
    // caption's record as changed without a null check.
    FKQBild = std::make_unique<CKQCtrl_BildAligned_Props>(this);
    FKQText = std::make_unique<CKQCtrl_Text_Props>(this);
    resize(50, 50);
    setFocusPolicy(Qt::ClickFocus); // can take the focus, but no tab stop
    FKQFocus.NoInternFocusOnEnter = true;

    FObjText = new CKQText(this);
    // The caption lets the mouse through, so a press on it arrives at the button itself; the mouse
    // handlers accept a click only when Sender is the button.
    FObjText->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    FObjText->KQ_SetAlign(TKQAlign::Client);
    FObjText->KQ_Frame()->Hide();

    FKQBild->setBild(QString());
    FKQBild->setAusrichtung(QStringLiteral("L"));
    FKQBild->setTransparent(true);
    KQ_SetStyleName(QStringLiteral("Button"));
    renameParts();
    // The object name is usually set after construction, so the parts' names follow each later
    // change.
    connect(this, &QObject::objectNameChanged, this, [this] { renameParts(); });
}

CKQButton::~CKQButton() = default;

CKQIcon *CKQButton::IconPart()
{
    // Most buttons show no picture: the icon is created with the first one.
    if (!FObjIcon) {
        FObjIcon = new CKQIcon(this);
        FObjIcon->resize(32, FObjIcon->height());
        FObjIcon->KQ_Frame()->Hide();
        FObjIcon->KQ_SetAlign(TKQAlign::Left);
        FObjIcon->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        FObjIcon->KQ_SetSichtbar(false);
        // The button may have been named before its icon existed; the name is made up here just as
        // renameParts does it.
        if (!objectName().isEmpty())
            FObjIcon->setObjectName(objectName() + QStringLiteral("_bild"));
    }
    return FObjIcon;
}

void CKQButton::renameParts()
{
    if (objectName().isEmpty())
        return;
    if (FObjIcon)
        FObjIcon->setObjectName(objectName() + QStringLiteral("_bild"));
    FObjText->setObjectName(objectName() + QStringLiteral("_txt"));
}

void CKQButton::KQ_SetText(const CKQCtrl_Text_Props *text)
{
    FKQText->Assign(text);
}

void CKQButton::KQ_SetBildAligned(const CKQCtrl_BildAligned_Props *bild)
{
    FKQBild->Assign(bild);
}

void CKQButton::KQ_SetStyleName(const QString &style)
{
    CKQCtrl_Base::KQ_SetStyleName(style);
    if (FObjText)
        FObjText->KQ_SetStyleName(style);
    FKQText->setChanged(true);
}

// Takes the leading "{...}" groups off one by one; what remains is the caption.
// "{disk}{BADGE:3}Save" gives the picture "disk" and the caption "Save". With several picture
// groups the last one wins, and a value without one clears the picture.
void CKQButton::KQ_SetValue(const QString &value)
{
    QString rest = value;
    QString bild;
    while (rest.startsWith(QLatin1Char('{'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('}'));
        // A brace that is not closed belongs to the caption, and rest would no longer get shorter,
        // so the loop has to end here.
        if (close < 0)
            break;
        const QString inner = rest.mid(1, close - 1);
        if (!inner.startsWith(QLatin1String("BADGE:")))
            bild = inner;
        rest = rest.mid(close + 1);
    }
    FKQBild->setBild(bild);
    FKQText->setText(rest);
}

// The braces are written even without a picture: "{}Save" is read back by KQ_SetValue as no
// picture and the caption "Save". The badge count is not part of the value.
QString CKQButton::KQ_Value() const
{
    return QLatin1Char('{') + FKQBild->Bild() + QLatin1Char('}') + FKQText->Text();
}

void CKQButton::SetBadge(const QString &value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok, 10);
    if (!FObjBadge) {
        // A count that shows nothing creates no badge; one that exists already still gets the
        // value below, so that it hides.
        if (!ok || n == 0)
            return;
        FObjBadge = new KQ_Badge(this);
    }
    FObjBadge->SetBadge(value);
    if (FObjBadge->KQ_Sichtbar()) {
        FObjBadge->KQ_Resize(-1, -1);
        // The icon and the caption are siblings of the badge and would otherwise be able to cover
        // it.
        FObjBadge->raise();
    }
}

void CKQButton::KQ_ApplyChanges()
{
    const auto pending = [](const CKQCtrl_Base *part) {
        return part && part->FKQBase.State.contains(tkqbs_NeedApplyChanges);
    };
    // Changes can wait in the button's own records, in the parts or in the parts' records. A place
    // left out here could make the pass be skipped and the change stay invisible.
    const bool changed = FKQText->Changed() || FKQBild->Changed() || pending(FObjIcon) || pending(FObjText)
                         || pending(FObjBadge) || FObjText->KQ_Text()->Changed()
                         || (FObjIcon && FObjIcon->KQ_Bild()->Changed());
    if (KX_ApplyUnchanged(*this, m_applyStamp, changed))
        return;
    CKQCtrl_Base::KQ_ApplyChanges();
    KX_ApplyStampTake(*this, m_applyStamp);
}

void CKQButton::KQ_Bild_ApplyChanges()
{
    const bool show = !FKQBild->Bild().isEmpty();
    // An icon that exists goes on even without a picture, so that the old one is cleared and
    // hidden.
    if (!show && !FObjIcon)
        return;
    IconPart()->KQ_SetBild(FKQBild.get());
    FObjIcon->KQ_ApplyChanges();
    if (FObjIcon->KQ_Sichtbar() != show) {
        FObjIcon->KQ_SetSichtbar(show);
        KQ_SetNeedResize();
    }
    const bool rechts = FKQBild->Ausrichtung() == QLatin1String("R");
    if (FBildRechts != rechts) {
        FBildRechts = rechts;
        // An icon shown alone fills the button, so its side matters only once a caption is beside
        // it.
        if (!FBildAlleine)
            KQ_SetNeedResize();
    }
}

void CKQButton::KQ_Text_ApplyChanges()
{
    if (FKQText->ZeilenBegrenzung() < 1)
        FKQText->setZeilenBegrenzung(KX_StyleInt(FKQBase, QStringLiteral("Text_ZeilenBegrenzung"), 2, false));
    if (FKQText->VertAusrichtung().isEmpty())
        FKQText->setVertAusrichtung(
            KX_StyleProp(FKQBase, QStringLiteral("Text_VertAusrichtung"), QStringLiteral("M"), false));
    // This comes after the defaults because a one-line caption gets "H" whatever the style or the
    // caller has set.
    if (FKQText->ZeilenBegrenzung() == 1)
        FKQText->setVertAusrichtung(QStringLiteral("H"));
    FObjText->KQ_SetText(FKQText.get());
    FObjText->KQ_ApplyChanges();
}

qreal CKQButton::KQ_DoResize()
{
    if (FObjBadge && FObjBadge->KQ_Sichtbar())
        FObjBadge->KQ_Resize(-1, -1);
    TKQAlign iconAlign = FBildRechts ? TKQAlign::Right : TKQAlign::Left;
    // The previous pass may have hidden the caption, so each pass starts from the state with a
    // caption and decides anew.
    FObjText->KQ_SetSichtbar(true);
    FBildAlleine = false;

    const qreal W = FKQBase.ResizeBreite;
    const bool iconVisible = FObjIcon && FObjIcon->KQ_Sichtbar();
    qreal w = KX_Ctrl_InnerWidth(this, W);
    // The icon takes 32 units: at an inner width of 50 the caption would keep only 18, so the icon
    // is shown alone.
    if (FObjText->GetLabelCtrl()->Text().isEmpty() || (w <= 50 && iconVisible)) {
        iconAlign = TKQAlign::Client;
        FBildAlleine = true;
        FObjText->KQ_SetSichtbar(false);
    }
    // Without a picture the icon would be laid out 16 high (single line, no frame).
    qreal hi = 16;
    if (FObjIcon) {
        if (FObjIcon->KQ_Align() != iconAlign)
            FObjIcon->KQ_SetAlign(iconAlign);
        hi = FObjIcon->KQ_Resize(32, -1);
    }

    w = KX_Ctrl_InnerWidth(this, W) - (iconVisible ? 32 : 0);
    CKQCtrl_Text_Props *tp = FObjText->KQ_Text();
    // The limit of one line is only for this measurement. Example: an inner width of 60 with an
    // icon leaves 28 for the caption, which is too narrow to wrap.
    if (FBildAlleine || w <= 32)
        tp->setZeilenBegrenzung(1);
    if (tp->ZeilenBegrenzung() == 1 && w <= 0)
        w = 5;
    const qreal ht = FObjText->KQ_Resize(w, -1);
    tp->setZeilenBegrenzung(FKQText->ZeilenBegrenzung());
    // The temporary limit must not count as a change, or KQ_ApplyChanges would see the caption's
    // record as changed after the layout and not skip.
    tp->setChanged(false);

    qreal h = 0;
    // A one-line button is as high as its caption, whatever the icon's height. Otherwise the
    // height is at least that of two text lines and at least 32, and an icon below 100 can raise
    // it: caption 18, icon 40 and two lines of 36 give 40.
    if (FKQText->ZeilenBegrenzung() == 1) {
        if (FObjIcon)
            FObjIcon->SetInterpolation(true);
        h = ht;
    } else {
        h = FBildAlleine ? qMax(ht, hi) : ht;
        if (!FIgnoreMinHoehe) {
            if (hi > h && hi < 100)
                h = hi;
            const qreal m
                = qMax<qreal>(KX_Ctrl_TextHeight(FObjText->GetLabelCtrl(), QStringLiteral("1\n2")), 32);
            h = qMax(h, m);
        }
    }
    // The cap applies to the content; the frame's edge is added on top of it.
    h = qMin<qreal>(h, 500);
    return h + KQ_Frame_Rand();
}

void CKQButton::KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                               qreal Y)
{
    // A press with another button clears the mark, so a left release after it raises no click.
    if (Sender == this)
        m_pressed = Button == Qt::LeftButton;
    CKQCtrl_Base::KQ_OnMouseDown(Sender, Button, Shift, X, Y);
}

void CKQButton::KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                             qreal Y)
{
    // The base handler may lead to the button's deletion, so the click is decided before the call
    // and the pointer checked after it.
    QPointer<CKQButton> self(this);
    const bool click
        = Sender == this && Button == Qt::LeftButton && m_pressed && rect().contains(QPoint(int(X), int(Y)));
    m_pressed = false;
    CKQCtrl_Base::KQ_OnMouseUp(Sender, Button, Shift, X, Y);
    if (click && self)
        BTOnClick(false);
}

void CKQButton::BTOnClick(bool fromKey)
{
    if (!KX_Ctrl_IsAlive(this))
        return;
    if (!fromKey) {
        QWidget *focussed = KQ_Focussed_Child();
        KQDebug_Write(QString(), QStringLiteral("CKQButton.BTOnClick"),
                      QStringLiteral("SendClick - ") + KQDebug_ObjInfo(QStringLiteral("FokusCtrl"), focussed),
                      false);
        // Moving the focus can run other handlers, which may delete the button.
        QPointer<CKQButton> self(this);
        if (!focussed)
            KX_Ctrl_Focus(QStringLiteral("CKQButton.BTOnClick"), this);
        if (!self)
            return;
        if (KQ_CtrlGotMoved())
            return;
    }
    if (FOnButtonClick)
        FOnButtonClick(this);
}

namespace {
bool isEnterOrSpace(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}
} // namespace

void CKQButton::KQ_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (Key == 0 && KeyChar.isNull())
        return;
    if (KeyChar == QLatin1Char(' ') && Key == 0)
        Key = Qt::Key_Space;
    // The key is swallowed on the press without reaching FOnButtonKeyDown; the click follows on
    // the release, in KQ_OnKeyUp.
    if (isEnterOrSpace(Key)) {
        Key = 0;
        KeyChar = QChar();
    }
    if ((Key != 0 || !KeyChar.isNull()) && FOnButtonKeyDown)
        FOnButtonKeyDown(Sender, Key, KeyChar, Shift);
}

void CKQButton::KQ_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (KeyChar == QLatin1Char(' ') && Key == 0)
        Key = Qt::Key_Space;
    if (isEnterOrSpace(Key)) {
        // The key is marked as used before the click, since the click callback may do anything,
        // even delete the button.
        Key = 0;
        KeyChar = QChar();
        BTOnClick(true);
        return;
    }
    if ((Key != 0 || !KeyChar.isNull()) && FOnButtonKeyUp)
        FOnButtonKeyUp(Sender, Key, KeyChar, Shift);
}
