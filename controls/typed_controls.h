// The server-typed controls: what the object-creation command makes of "TEXT"/"TITEL" (KQ_Text),
// "TEXT_FELD" (KQ_TextFeld), "EINGABE"/"EINGABE_PW"/"EINGABE_FELD" (KQ_Eingabe), "BUTTON" (KQ_Button),
// "AUSWAHL" (KQ_Auswahl) and "BILD" (KQ_Bild). Each reads the positions of its object description
// (CKQCtrl_Description: 0 window name, 1 type keyword, 2 object name, then its own fields) and the keys
// of its option string, names itself window name + "_" + object name, adds itself to its window and
// hands the user's actions to the object controller as event texts (event_sink.h). A description that
// is too short makes the constructor throw; the object controller reports it. Main thread only.
#pragma once

#include "controls/button_ctrl.h"
#include "controls/ctrl_description.h"
#include "controls/image_ctrl.h"
#include "controls/input_ctrl.h"
#include "controls/selection_list.h"
#include "controls/text_ctrl.h"
#include "controls/text_field.h"
#include "controls/window.h"

#include <QPointer>

// ---- Event texts (0x02 separates fields, 0x03 parameters)
// ---------------------------------------------------

// Name, 0x02.
QString KQ_ClickEventText(const QString &name);
// Name, 0x02, value, 0x02. The value loses the wire's separator bytes.
QString KQ_ValueEventText(const QString &name, const QString &value);
// "**QUERY**", 0x02, Name, 0x03, value, 0x02.
QString KQ_QueryEventText(const QString &name, const QString &value);

// The object controller's typing guard: the registered event sink is asked for this interface when a
// button is clicked (the shell's object controller implements it).
class IKQCtrl_LastInput
{
public:
    virtual ~IKQCtrl_LastInput() = default;
    virtual void SetLastInputControl(QWidget *ctrl) = 0;
};

// ---- Controls
// ----------------------------------------------------------------------------------------------

class KQ_Text : public CKQText
{
    Q_OBJECT
public:
    // Fields 1 to 8 required: 3 text, 4 quick format, 5 colour, 6 fill colour, 7 size, 8 options,
    // 9 tooltip (when present). A switch caption ("SWITCH") does not add itself to the window.
    KQ_Text(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_Text() override;

    bool IsTitel = false;
    bool IstTextBreit = false;
    bool InSwitchFeld = false;
    bool NoHeightLimit = false;
    QPointer<KQ_Fenster> Fenster;

    void KQ_PreResize() override;
};

class KQ_TextFeld : public CKQTextFeld
{
    Q_OBJECT
public:
    // Fields 1 to 8 required as for KQ_Text; option "MAXZEILEN" limits the lines.
    KQ_TextFeld(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_TextFeld() override;

    QPointer<KQ_Fenster> Fenster;
};

class KQ_Eingabe : public CKQEingabe
{
    Q_OBJECT
public:
    // Fields 1 to 5 required (3 value, 4 format, 5 maximum length); with more than 6 fields, fields up to
    // 11 (6 prompt, 8 text colour, 9 fill colour, 11 options); 12 tooltip when present.
    KQ_Eingabe(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_Eingabe() override;

    QPointer<KQ_Fenster> Fenster;

    void SendeAenderung(QObject *Sender, const QString &event);
    void SendeQuery(QObject *Sender);
};

class KQ_Button : public CKQButton
{
    Q_OBJECT
public:
    // Fields 1 to 9 required: 3 image, 4 caption, 5 options, 6 quick format, 7 colour, 8 fill colour,
    // 9 size; 10 tooltip when present.
    KQ_Button(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_Button() override;

    QPointer<KQ_Fenster> Fenster;

    static void SendClick(CKQButton *bt);
};

class KQ_Auswahl : public CKQAuswahl
{
    Q_OBJECT
public:
    // Fields 1 to 5 required: 3 value, 4 list data, 5 options.
    KQ_Auswahl(KQ_Fenster *window, const CKQCtrl_Description &desc);
    ~KQ_Auswahl() override;

    QPointer<KQ_Fenster> Fenster;

    void SendValue(const QString &value);
    void SucheGeaendert(const QString &text);
};

class KQ_Bild : public CKQBild
{
    Q_OBJECT
public:
    // Fields 1 to 4 required: 3 image, 4 options.
    KQ_Bild(KQ_Fenster *window, const CKQCtrl_Description &desc);

    bool FSendClick = false;
    QPointer<KQ_Fenster> Fenster;
    QString BildQuelle;
    qreal BildHoehe = 0;

    void SendClick(QObject *Sender);
    void KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                        qreal Y) override;
    void KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                      qreal Y) override;

private:
    bool m_pressed = false;
};

// The name of an object of a window: window name + "_" + object name (field 2).
QString KQ_ObjektName(KQ_Fenster *window, const CKQCtrl_Description &desc);
