// CKQAuswahlBox: the modal selection box: a selection list with a search field shown as a plain list and a
// cancel button. It answers the chosen entry's value ("*AC_NO_VALUE*" for an empty one) or "CANCEL". Opened
// for a selection list that searches on the server, it forwards what the user types to that list.
#pragma once

#include "shell/box_base.h"

#include "controls/selection_list.h"

inline const QString KQBOX_AC_NO_VALUE = QStringLiteral("*AC_NO_VALUE*");

class CKQAuswahlBox : public CKQBoxOverlayed
{
    Q_OBJECT

public:
    CKQAuswahlBox(const QString &c_titel, const QString &c_ausw, const QString &c_ausw_eintrag,
                  const QString &c_ausw_suche, const QString &c_ausw_spezial);
    ~CKQAuswahlBox() override;

    void SetSnapToCtrl(QWidget *ctrl) override;
    void BoxOnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;

    void ResizeAuswahl(qreal breite, qreal &max_hoehe);
    void ResizeAuswahlButtons(qreal breite, qreal &max_hoehe);
    void AL_ItemSelected(QObject *Sender, const QString &Value);
    void AL_OnSearchChanged(QObject *Sender, const QString &Value);

    CKQAuswahl *AuswahlListe() const { return FAuswahlListe; }
    CKQButton *AbbruchButton() const { return FAbbruchButton; }
    CKQAuswahl *AuswSnap() const { return FAuswSnap; }
    bool SucheImmerSichtbar() const { return ausw_SucheImmerSichtbar; }
    QString CancelText() const { return ausw_cancel_txt; }
    QString SuchVorgabe() const { return ausw_such_vorg; }
    qreal LastHoehe() const { return ausw_last_h; }

private:
    void FirstShow();
    void AfterShow();

    QString ausw_titel;
    QString ausw_inh;
    QString ausw_eintrag;
    QString ausw_such_vorg;
    QString ausw_cancel_txt;
    bool ausw_SucheImmerSichtbar = true;
    QPointer<CKQAuswahl> FAuswSnap;
    qreal ausw_last_h = 0;
    CKQAuswahl *FAuswahlListe = nullptr;
    CKQButton *FAbbruchButton = nullptr;
};
