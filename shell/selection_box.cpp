#include "shell/selection_box.h"

#include "controls/gui_helpers.h"
#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

CKQAuswahlBox::CKQAuswahlBox(const QString &c_titel, const QString &c_ausw, const QString &c_ausw_eintrag,
                             const QString &c_ausw_suche, const QString &c_ausw_spezial)
    : CKQBoxOverlayed(QStringLiteral("AuswahlBox"))
{
    KQ_TRACE("CKQAuswahlBox.Create");
    ausw_titel
        = c_titel.isEmpty() ? KQSprache_GetText(QStringLiteral("CHOOSE_OPT")) + QStringLiteral(":") : c_titel;
    ausw_titel.replace(QChar(0x008A), QLatin1Char('\n'));
    SetTitel(ausw_titel, QString());

    BoxArt = KQSprache_GetText(QStringLiteral("AUSWAHLLISTE"));
    ausw_inh = c_ausw;
    if (KQUtils_CountSubStr(QString(QChar(0x009B)), c_ausw, 500) >= 500)
        ShowStatus = true;
    ausw_eintrag = c_ausw_eintrag;
    ausw_such_vorg = c_ausw_suche;

    QString spezial = c_ausw_spezial;
    QString cancel = KQUtils_OptionValue(spezial, QStringLiteral("CANCEL_TEXT"));
    if (cancel.isEmpty())
        cancel = KQSprache_GetText(QStringLiteral("CANCEL"));
    ausw_cancel_txt = cancel + QStringLiteral(" (F4)");
    ausw_SucheImmerSichtbar = true;

    const QString snapName = KQUtils_OptionValue(spezial, QStringLiteral("SNAP_CTRL"));
    if (!snapName.isEmpty())
        if (QWidget *snap = KX_GetObjektByName(snapName))
            SetSnapToCtrl(snap);

    SetOnResizeInhalt([this](qreal b, qreal &h) { ResizeAuswahl(b, h); });
    SetOnResizeFooter([this](qreal b, qreal &h) { ResizeAuswahlButtons(b, h); });
    SetOnFirstShow([this] { FirstShow(); });
    SetOnBoxShown([this] { AfterShow(); });
}

CKQAuswahlBox::~CKQAuswahlBox() = default;

void CKQAuswahlBox::SetSnapToCtrl(QWidget *ctrl)
{
    auto *list = qobject_cast<CKQAuswahl *>(ctrl);
    if (list && list->KQ_HasSearchHandler()) {
        // The box stays centred and forwards the search to that list.
        FAuswSnap = list;
        CKQBoxOverlayed::SetSnapToCtrl(nullptr);
    } else {
        CKQBoxOverlayed::SetSnapToCtrl(ctrl);
    }
    ausw_SucheImmerSichtbar = false;
}

void CKQAuswahlBox::FirstShow()
{
    KQ_TRACE("CKQAuswahlBox.AuswBox_FirstShow");
    FAuswahlListe = new CKQAuswahl(FBoxInhalt);
    FAuswahlListe->setObjectName(objectName() + QStringLiteral("_liste"));
    FAuswahlListe->SetupAsBoxList(ausw_inh, ausw_eintrag, ausw_SucheImmerSichtbar,
                                  [this](QObject *s, const QString &v) { AL_ItemSelected(s, v); });
    FAuswahlListe->resize(qMax(1, FBoxInhalt->width()), FAuswahlListe->height());
    if (FAuswSnap)
        FAuswahlListe->KQ_SetOnSearchChanged(
            [this](QObject *s, const QString &v) { AL_OnSearchChanged(s, v); });
    FAuswahlListe->show();
    KQDebug_Write(QString(), QStringLiteral("CKQAuswahlBox.AuswBox_FirstShow"),
                  QStringLiteral("Liste erstellt"), false);

    FAbbruchButton = NeuerFooterButton(QStringLiteral("CANCEL"), ausw_cancel_txt);
    FAbbruchButton->setFocusPolicy(Qt::NoFocus);
    FAbbruchButton->KQ_Text()->setZeilenBegrenzung(1);
    FAbbruchButton->KQ_SetNeedApplyChanges();
}

void CKQAuswahlBox::AfterShow()
{
    KQ_TRACE("CKQAuswahlBox.AuswBox_AfterShow");
    SetFirstFocus(FAuswahlListe);
    FAuswahlListe->KQ_SetSuche_Text(ausw_such_vorg);
    FAuswahlListe->KQ_ApplyChanges();
}

void CKQAuswahlBox::ResizeAuswahl(qreal breite, qreal &max_hoehe)
{
    if (!FAuswahlListe) {
        max_hoehe = 0;
        return;
    }
    FAuswahlListe->resize(qRound(breite), FAuswahlListe->height());
    qreal h = FAuswahlListe->KQ_Resize(breite, max_hoehe);
    // The box grows with its list but never shrinks while it is open.
    if (ausw_last_h > 0 && h <= ausw_last_h)
        h = ausw_last_h;
    else
        ausw_last_h = h;
    const QPoint o = InhaltPos();
    FAuswahlListe->setGeometry(o.x(), o.y(), qRound(breite), qRound(h));
    max_hoehe = h;
}

void CKQAuswahlBox::ResizeAuswahlButtons(qreal breite, qreal &max_hoehe)
{
    if (!FAbbruchButton) {
        max_hoehe = 0;
        return;
    }
    const qreal bw = qMin<qreal>(breite, 150);
    const qreal h = FAbbruchButton->KQ_Resize(bw, -1);
    FAbbruchButton->setGeometry(qRound((breite - bw) / 2), 0, qRound(bw), qRound(h));
    max_hoehe = h;
}

void CKQAuswahlBox::AL_ItemSelected(QObject *, const QString &Value)
{
    SetBoxAntwort(Value.isEmpty() ? KQBOX_AC_NO_VALUE : Value);
}

void CKQAuswahlBox::AL_OnSearchChanged(QObject *, const QString &Value)
{
    if (!FAuswSnap)
        return;
    ausw_such_vorg = Value;
    // The list's own search handler reports the text while the list is named "AUSWBOX_" + its name: the
    // server then knows the search was typed here.
    QPointer<CKQAuswahl> snap = FAuswSnap;
    const QString name = snap->objectName();
    snap->setObjectName(QStringLiteral("AUSWBOX_") + name);
    snap->KQ_CallSearchChanged(Value);
    if (snap)
        snap->setObjectName(name);
}

void CKQAuswahlBox::BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (Key == Qt::Key_Cancel || Key == Qt::Key_Escape || Key == Qt::Key_F4 || Key == Qt::Key_Back) {
        SetBoxAntwort(QStringLiteral("CANCEL"));
        Key = 0;
        KeyChar = QChar();
    }
    CKQBoxOverlayed::BoxOnKeyUp(Sender, Key, KeyChar, Shift);
}
