// The server-typed containers: what the object-creation command makes of "GRUPPEBOX" (KQ_GruppeBox, a
// fold box holding a flow), "VERTGRUPPEBOX" (KQ_VertGruppeBox, a fold box holding a vertical stack),
// "VERTGRUPPE" (KQ_VertGruppe), "ELEMENTGRUPPE" (KQ_ElGruppe, a one-row content grid) and "KOORD_LAYOUT"
// (KQ_KoordLayout, a rectangle at fixed coordinates). Each is created from its window and the object
// description (CKQCtrl_Description: 0 window name, 1 type keyword, 2 object name, then the type's
// fields), adds itself to the window and opens itself as the window flow's nested container, so the
// objects created next go into it until the object controller closes it. A missing field, a non-numeric
// column count or a size past its bound makes the constructor throw; the object controller runs it in
// KQCtrl_RunGuarded and answers "FEHLER:". Widths in objects: n objects are (n - 1) * 5 + n standard
// widths wide. The width arithmetic is in pure functions below. Main thread only.
#pragma once

#include "controls/content_grid.h"
#include "controls/ctrl_description.h"
#include "controls/fold_box.h"
#include "controls/window.h"

// ---- Pure arithmetic and option reading ----------------------------------------------------------------

// "OBJBREITE=" in a plain option text: the text after it up to the next ";" as an integer (0 when
// absent or not a number). Throws EKQLayout_Limit above KQ_LAYOUT_MAX_OBJBREITE.
int KQ_ObjBreiteAusText(const QString &optionText);

struct RKQGruppeBoxBreite
{
    qreal passBreite = 0;
    int anzCtrlsProZeile = 0; // for the content flow; 0 = the program-wide objects per row
};
// Group box: the available width, or the width of objBreite objects when 0 < objBreite < objects per row.
RKQGruppeBoxBreite KQGruppeBox_Breite(qreal avail, int objBreite, int objProZeile, qreal stdBreite);
// Vertical group box, element group: with objBreite 0 the pass width stays; else the smaller of the
// parent's available width and the width of min(objBreite, objects per row) objects.
qreal KQ_ObjBreite_PassBreite(qreal passBreite, int objBreite, int objProZeile, qreal stdBreite,
                              qreal parentAvail);
// A coordinate: "." decimal point, "," thousands dropped, 1.0 for a text that is not a number, 0 for
// the empty text.
double KQKoord_Zahl(const QString &text);

// ---- Containers
// --------------------------------------------------------------------------------------------

// The fold event text of a group box: name, 0x02, "1" or "0", 0x02.
QString KQ_KlappEventText(const QString &name, const QString &state);

class KQ_GruppeBox : public CKQKlappbox
{
    Q_OBJECT
public:
    // Fields: 3 option text, 4 header text, 5 fold state. Always starts a line of its own.
    KQ_GruppeBox(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_GruppeBox() override;

    QPointer<KQ_Fenster> Fenster;
    int ObjBreite = 0;
    bool IsContainer = false;
    CKQContentFlow *ContentFlow() const { return qobject_cast<CKQContentFlow *>(FObjContent); }

    void KQ_PreResize() override;
    void KlappChanged();
};

class KQ_VertGruppeBox : public CKQKlappbox
{
    Q_OBJECT
public:
    // Fields: 3 option text, 4 header text ("**CONTAINER**": no header, no frame), 5 fold state.
    KQ_VertGruppeBox(KQ_Fenster *window, const CKQCtrl_Description &desc);

    QPointer<KQ_Fenster> Fenster;
    int ObjBreite = 0;
    bool ObjBreiteSpace = false;
    bool IsContainer = false;
    CKQContentVertical *ContentVertical() const { return qobject_cast<CKQContentVertical *>(FObjContent); }

    void KQ_PreResize() override;
    void KlappChanged();
};

class KQ_VertGruppe : public CKQContentVertical
{
    Q_OBJECT
public:
    // Fields: 3 option text ("NO_SPACE;").
    KQ_VertGruppe(KQ_Fenster *window, const CKQCtrl_Description &desc);
    QPointer<KQ_Fenster> Fenster;
};

class KQ_ElGruppe : public CKQContentGrid
{
    Q_OBJECT
public:
    // Fields: 3 number of columns, 4 column widths, 5 option string.
    KQ_ElGruppe(KQ_Fenster *window, const CKQCtrl_Description &desc);

    bool MaxBreite = false;
    int ObjBreite = 0;
    bool AdjustHeight = true;
    bool KeepButtonStdHeight = false;
    bool KeepBildStdHeight = false;
    bool CenterAlign = false;
    QPointer<KQ_Fenster> Fenster;

    void KQ_PreResize() override;
};

class KQ_KoordLayout : public QWidget
{
    Q_OBJECT
public:
    // Fields: 3 X, 4 Y, 5 width, 6 height. In a fixed-coordinate window it stays at (X, Y); in a flowing
    // window the flow places it.
    KQ_KoordLayout(KQ_Fenster *window, const CKQCtrl_Description &desc);

    QPointer<KQ_Fenster> Fenster;
    // Puts one control into the layout, filling it.
    void AddChild(QWidget *ctrl);
    // Lays the held control out at the layout's size again.
    void CheckResize();
    QWidget *TagObject() const { return m_tag; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_tag;
};
