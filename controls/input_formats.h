// Formats of the input control without the widget: the format word, the two forms of a value (the
// server's form and the one shown), input masks and how keys are placed into them, date and time
// completion, the character normalisation for the wire and the input check. CKQEingabeLogik keeps the
// state the routines share (format, number format, maximum length) and reaches the editor only through
// three virtuals, so the rules run on a plain text state in tests and on the real editor in CKQEingabe.
#pragma once

#include "controls/number_input.h"

#include <QChar>
#include <QString>

enum TKQEingabeFormatType {
    teef_none = 0,
    teef_mehrzeilig = 1,
    teef_custom = 2,
    teef_password = 3,
    teef_number = 4,
    teef_date = 5,
    teef_time = 6,     // server form: decimal hours
    teef_time_min = 7, // server form: minutes
    teef_html = 8
};

enum TKQEingabeFormatCheck {
    teefc_KeyInputs = 0,
    teefc_ChangeAndKeyInput = 1,
    teefc_ChangeOnly = 2,
    teefc_Prompt = 3
};

struct RKQEingabeFormat
{
    TKQEingabeFormatType FormatType = teef_none;
    QString Format;
    QString FormatInput;
    TKQEingabeFormatCheck FormatCheckType = teefc_ChangeOnly;
};

// A mask position that has no input yet; never reaches the server.
inline constexpr QChar KQ_EINGABE_LEER = QChar(0x00FF);

enum class TKQEingabeKeyboard { Default, Alphabet, NumberPad, DecimalNumberPad };

// What a parsed format asks of the editor.
struct RKQEingabeFormatSettings
{
    bool password = false;
    bool alignTrailing = false;
    bool queryReset = false; // HTML and multi-line: the query button is set with an empty name
    TKQEingabeKeyboard keyboard = TKQEingabeKeyboard::Default;
};

// The editor as the key routines see it: positions are 0-based like Qt's cursor.
struct RKQEingabeEdit
{
    QString Text;
    int Caret = 0;
    int SelStart = 0;
    int SelLength = 0;
    QString Prompt;
};

class CKQEingabeLogik
{
public:
    CKQEingabeLogik() = default;
    virtual ~CKQEingabeLogik() = default;

    RKQEingabeFormat FKQFormat;
    RKQEingabe_Nummer FNummer;
    int FInputMaxLength = 0;
    bool FAnzZeichenActive = true;

    // ---- Format word -------------------------------------------------------------------------------------
    // Parses FKQFormat.Format (no native picker exists on this platform).
    RKQEingabeFormatSettings KQ_ParseFormat();
    void KQ_ParseNumberFormat();
    bool IsNumberFormat() const { return FKQFormat.FormatType == teef_number; }
    bool IsOneLine() const
    {
        return FKQFormat.FormatType != teef_mehrzeilig && FKQFormat.FormatType != teef_html;
    }

    // ---- Display form ------------------------------------------------------------------------------------
    // caret is 1-based (the caret stands before that character); 0 is not tracked.
    void KQ_FormatInputText(QString &text, int &caret) const;
    void KQ_FormatNumberText(QString &text, int &caret) const;
    static void KQ_CheckMaskChar(QChar &c, QChar mask, bool &isLiteral);
    QString KQ_ConvertValue(const QString &text, bool toDisplay) const;
    // exact: the texts are in server form (the value's write accessor), else in display form.
    bool KQ_SameValue(const QString &a, const QString &b, bool exact) const;
    // The text the editor shows for a text: line breaks of a one-line field as "|", converted when it is
    // a value, formatted for the mask. caret as for KQ_FormatInputText.
    QString KQ_DisplayText(const QString &text, bool fromValue, int &caret) const;

    // ---- Keys (each ends in KQ_SetInputText) -------------------------------------------------------------
    void KQ_MaskInsertChar(QChar c);
    void KQ_MaskDeleteKey(int key); // Qt::Key_Backspace or Qt::Key_Delete
    void KQ_NumberKey(QChar c);     // a null character clears a selection
    void KQ_NumberDeleteKey(int key);

    // ---- Editor access ------------------------------------------------------------------------------------
    // The default works on Edit (tests of the rules without a widget); the input control overrides them.
    virtual RKQEingabeEdit KQ_EditState() const { return Edit; }
    virtual void KQ_SetInputText(const QString &text, bool fromValue, int caret);
    RKQEingabeEdit Edit;

protected:
    bool maskIsLiteral(int pos1) const;
};

// Removes the wire's separator bytes 0x01, 0x02 and 0x03 from text the user typed.
QString KQEingabe_StripWireChars(const QString &text);
