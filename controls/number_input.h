// Number fields of the input control: the number format word ("#,##0.00", "-0.00", "000") parsed into
// its widths and limits, and the rules that place each typed digit, sign and decimal separator so the
// field behaves like a calculator display. The routines work on text and caret only (no widget); the
// input control runs them on its one-line editor (input_formats.h, input_ctrl.h).
#pragma once

#include <QString>

enum TKQEingabe_Nummer_InputType {
    teent_dz = 0,    // "#" right after ".": decimals are typed like a running figure
    teent_vorne = 1, // fixed format with exactly one integer digit
    teent_hinten = 2 // all other formats
};

struct RKQEingabe_Nummer
{
    bool negativ = false;
    bool hat_tausend_trenner = false;
    bool fix = true;
    int anz_dec = 0;
    int anz_vorkomma = 1;
    long double min = 0;
    QString min_txt = QStringLiteral("0");
    long double max = 9;
    QString max_txt = QStringLiteral("9");
    TKQEingabe_Nummer_InputType InputType = teent_vorne;
};

// True when every character is "0" or "#", "-" first, "," later, or one "." later, and the digits read
// as a number. "#,##0.00", "-0.00", "0" and "00000" are number formats; "00.00.0000" and "0-0" are not.
bool KQEingabe_IsNumberFormat(const QString &format);
