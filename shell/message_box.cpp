#include "shell/message_box.h"

#include "controls/gui_helpers.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/text_utils.h"

namespace {

const QString kOwnCaption = QString(QChar(0x00FF));

void setSlot(CKQMessageBox_BT &slot, const QString &kennung, const QString &text = kOwnCaption)
{
    slot.Kennung = kennung;
    slot.CustomText = text;
}

} // namespace

QString KQMessageBox_BildName(const QString &c_bild)
{
    if (c_bild == QLatin1String("X"))
        return QStringLiteral("IP_32_CANCEL");
    if (c_bild == QLatin1String("?"))
        return QStringLiteral("IP_32_HELP");
    if (c_bild == QLatin1String("I"))
        return QStringLiteral("IP_32_INFORMATION");
    if (c_bild == QLatin1String("!"))
        return QStringLiteral("IP_32_EXCLAMATION");
    return c_bild;
}

RKQMessageBoxOptions KQMessageBox_ParseOptions(const QString &c_options, int c_def_btn)
{
    RKQMessageBoxOptions o;
    o.defBtn = c_def_btn;
    QString opts = c_options;
    const QString sys = QStringLiteral("SYSTEM,");
    if (opts.contains(sys)) {
        o.system = true;
        opts.remove(sys);
    }
    const QString tim = QStringLiteral(",TIM=");
    const int timPos = opts.indexOf(tim);
    if (timPos >= 0) {
        bool ok = false;
        const int t = opts.mid(timPos + tim.size()).trimmed().toInt(&ok);
        o.timeout = ok ? t : 0;
        opts = opts.left(timPos);
    }
    for (auto &slot : o.bt)
        slot.Reset();

    const QString custom = QStringLiteral("CUSTOM:");
    if (opts.startsWith(custom)) {
        const QStringList entries = KQUtils_Split(opts.mid(custom.size()));
        for (const QString &entry : entries) {
            for (int n = 1; n <= 3; ++n) {
                const QString prefix = QStringLiteral("BTN%1=").arg(n);
                if (entry.startsWith(prefix))
                    setSlot(o.bt[n - 1], QStringLiteral("BTN%1").arg(n), entry.mid(prefix.size()));
            }
        }
    } else if (opts == QLatin1String("YESNO")) {
        setSlot(o.bt[0], QStringLiteral("YES"));
        setSlot(o.bt[1], QStringLiteral("NO"));
    } else if (opts == QLatin1String("YESNOCANCEL")) {
        setSlot(o.bt[0], QStringLiteral("YES"));
        setSlot(o.bt[1], QStringLiteral("NO"));
        setSlot(o.bt[2], QStringLiteral("CANCEL"));
    } else if (opts == QLatin1String("CANCEL")) {
        setSlot(o.bt[0], QStringLiteral("OK"));
        setSlot(o.bt[1], QStringLiteral("CANCEL"));
    } else if (opts == QLatin1String("RETRYCANCEL")) {
        setSlot(o.bt[0], QStringLiteral("RETRY"));
        setSlot(o.bt[1], QStringLiteral("CANCEL"));
    } else if (opts == QLatin1String("ABORT")) {
        setSlot(o.bt[0], QStringLiteral("ABORT"), KQSprache_GetText(QStringLiteral("CANCEL")));
        setSlot(o.bt[1], QStringLiteral("RETRY"));
        setSlot(o.bt[2], QStringLiteral("IGNORE"));
    }

    // One button sits in the centre, two sit left and right.
    const bool u1 = !o.bt[0].Kennung.isEmpty();
    const bool u2 = !o.bt[1].Kennung.isEmpty();
    const bool u3 = !o.bt[2].Kennung.isEmpty();
    const auto move = [&](int from, int to) {
        o.bt[to - 1] = o.bt[from - 1];
        o.bt[from - 1].Reset();
    };
    if (u1 && u2 && !u3) {
        move(2, 3);
        if (o.defBtn == 2)
            o.defBtn = 3;
    } else if (!u1 && u2 && u3) {
        move(2, 1);
        if (o.defBtn == 2)
            o.defBtn = 1;
    } else if (u1 && !u2 && !u3) {
        move(1, 2);
        o.defBtn = 2;
    } else if (!u1 && !u2 && u3) {
        move(3, 2);
        o.defBtn = 2;
    } else if (!u1 && !u2 && !u3) {
        setSlot(o.bt[1], QStringLiteral("OK"));
        o.defBtn = 2;
    }
    return o;
}

CKQMessageBox::CKQMessageBox(const QString &c_titel, const QString &c_text, const QString &c_options,
                             int c_def_btn, const QString &c_bild)
    : CKQBoxOverlayed(QStringLiteral("MessageBox"))
{
    KQ_TRACE("CKQMessageBox.Create");
    BoxArt = KQSprache_GetText(QStringLiteral("MELDUNG"));
    FBoxAlignKeepCenter = true;

    QString titel = c_titel;
    QString text = c_text;
    KQError_ToText(titel);
    KQError_ToText(text);

    msg_def_btn = c_def_btn;
    SetTitel(titel, KQMessageBox_BildName(c_bild));

    FMessageObj = new CKQTextFeld(FBoxInhalt);
    FMessageObj->setObjectName(objectName() + QStringLiteral("_TextFeld"));
    FMessageObj->KQ_Text()->setText(text);
    FMessageObj->KQ_SetNeedApplyChanges();
    FMessageObj->show();
    SetFirstFocus(FMessageObj);

    RKQMessageBoxOptions o = KQMessageBox_ParseOptions(c_options, c_def_btn);
    if (o.system)
        SetSystemBox(true);
    if (o.timeout != 0)
        SetBoxTimeout(o.timeout);
    for (int n = 0; n < 3; ++n)
        msg_bt[n] = o.bt[n];
    msg_def_btn = o.defBtn;

    SetOnResizeInhalt([this](qreal breite, qreal &max_hoehe) {
        const QPoint o = InhaltPos();
        FMessageObj->setGeometry(o.x(), o.y(), qRound(breite), FMessageObj->height());
        const qreal h = FMessageObj->KQ_Resize(breite, max_hoehe > 0 ? max_hoehe : -1);
        max_hoehe = qMin(h, max_hoehe);
        FMessageObj->setGeometry(o.x(), o.y(), qRound(breite), qRound(max_hoehe));
    });
    SetOnResizeFooter([this](qreal breite, qreal &max_hoehe) {
        max_hoehe = 32;
        const int n = qMax(1, msg_bt_anz);
        const qreal bw = qMax<qreal>(1, qMin<qreal>(breite / n - (10 * n - 10), 150));
        for (int s = 1; s <= 3; ++s) {
            CKQButton *bt = msg_bt[s - 1].Button;
            if (!bt)
                continue;
            bt->KQ_Resize(bw, 32);
            qreal x = 0;
            if (s == 2)
                x = (breite - bw) / 2;
            else if (s == 3)
                x = breite - bw;
            bt->setGeometry(qRound(x), 0, qRound(bw), 32);
        }
    });
    SetOnFirstShow([this] { FirstShow(); });
    SetOnBoxShown([this] { AfterShow(); });
}

CKQMessageBox::~CKQMessageBox() = default;

void CKQMessageBox::SetBoxName(const QString &name)
{
    CKQBoxOverlayed::SetBoxName(name);
    if (FMessageObj)
        FMessageObj->setObjectName(name + QStringLiteral("_TextFeld"));
}

void CKQMessageBox::FirstShow()
{
    msg_bt_anz = 0;
    for (int s = 1; s <= 3; ++s) {
        CKQMessageBox_BT &slot = msg_bt[s - 1];
        if (slot.Kennung.isEmpty())
            continue;
        slot.Button = NeuerFooterButton(slot.Kennung, slot.CustomText);
        slot.Button->setProperty("kqTag", s);
        ++msg_bt_anz;
    }
}

void CKQMessageBox::AfterShow()
{
    if (msg_def_btn >= 1 && msg_def_btn <= 3 && msg_bt[msg_def_btn - 1].Button) {
        msg_cur_btn = msg_def_btn;
        SetFirstFocus(msg_bt[msg_def_btn - 1].Button);
    }
}

bool CKQMessageBox::answerIf(const QString &kennung, int &Key, QChar &KeyChar)
{
    for (const auto &slot : msg_bt) {
        if (slot.Kennung == kennung && slot.Button) {
            SetBoxAntwort(kennung);
            Key = 0;
            KeyChar = QChar();
            return true;
        }
    }
    return false;
}

void CKQMessageBox::moveFocus(int step)
{
    int cur = msg_cur_btn == 0 ? 2 : msg_cur_btn;
    for (int s = cur + step; s >= 1 && s <= 3; s += step) {
        if (msg_bt[s - 1].Button) {
            msg_cur_btn = s;
            KX_Ctrl_Focus(QStringLiteral("CKQMessageBox.BoxOnKeyUp"), msg_bt[s - 1].Button);
            return;
        }
    }
}

void CKQMessageBox::BoxOnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    CKQBoxOverlayed::BoxOnKeyDown(Sender, Key, KeyChar, Shift);
}

void CKQMessageBox::BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (Key == 0 && KeyChar.isNull())
        return;
    if (Key == Qt::Key_Cancel || Key == Qt::Key_Escape || Key == Qt::Key_F4 || Key == Qt::Key_Back) {
        if (!answerIf(QStringLiteral("CANCEL"), Key, KeyChar))
            answerIf(QStringLiteral("OK"), Key, KeyChar);
    }
    // Only lower-case letters are mapped.
    const QChar c = KeyChar;
    const auto is = [&](char a, char b = 0) {
        return !c.isNull() && (c == QLatin1Char(a) || (b && c == QLatin1Char(b)));
    };
    if (Key != 0 || !KeyChar.isNull()) {
        if (is('j', 'y'))
            answerIf(QStringLiteral("YES"), Key, KeyChar);
        else if (is('w', 'r'))
            answerIf(QStringLiteral("RETRY"), Key, KeyChar);
        else if (is('a', 'c'))
            answerIf(QStringLiteral("CANCEL"), Key, KeyChar);
        else if (is('n'))
            answerIf(QStringLiteral("NO"), Key, KeyChar);
        else if (is('1'))
            answerIf(QStringLiteral("BTN1"), Key, KeyChar);
        else if (is('2'))
            answerIf(QStringLiteral("BTN2"), Key, KeyChar);
        else if (is('3'))
            answerIf(QStringLiteral("BTN3"), Key, KeyChar);
        else if (Key == Qt::Key_Left || Key == Qt::Key_Right) {
            // The arrows belong to the box: they move between its buttons and go no further.
            moveFocus(Key == Qt::Key_Left ? -1 : +1);
            Key = 0;
            KeyChar = QChar();
        }
    }
    CKQBoxOverlayed::BoxOnKeyUp(Sender, Key, KeyChar, Shift);
}
