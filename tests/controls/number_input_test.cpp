// Number fields: which words are number formats, what a format word sets, the number form of a text, and
// typing digits, signs, separators, Backspace and Delete into a field like a user does.
#include "controls/input_formats.h"
#include "foundation/number_utils.h"
#include "tests/controls/ctrl_test_print.h"

#include <gtest/gtest.h>

namespace {

// Drives the number-entry logic through its data: no widget is created, and text, selection and
// caret are written straight into Edit. A typical test calls open(), which parses the format word,
// sets the empty value and selects it; keys then go through type() or KQ_NumberDeleteKey(), and
// text() and caret() give the result. The format has to be parsed before a text is set, because it
// decides the text's form. The table tests for parsing and formatting use a new logic object per
// row instead of f.
class ControlsNumberInput : public ::testing::Test
{
protected:
    // The separators are set by a free function, not on f, so a change outlasts the test that made
    // it. Setting them here keeps the expected texts valid whatever ran before.
    void SetUp() override { KQUtils_SetNumberSeparators(QLatin1Char('.'), QLatin1Char(',')); }

    // A field with the format, showing the empty value, focused (everything selected).
    void open(const QString &format)
    {
        f.FKQFormat.Format = format;
        f.KQ_ParseFormat();
        ASSERT_EQ(f.FKQFormat.FormatType, teef_number) << format.toStdString();
        // With "#,##0.00" the empty value shows as "0.00", so typing starts on a formatted zero.
        // selectAll() has to follow, because it takes its length from this text.
        f.KQ_SetInputText(QString(), true, 0);
        selectAll();
    }
    void selectAll()
    {
        f.Edit.SelStart = 0;
        f.Edit.SelLength = int(f.Edit.Text.size());
        f.Edit.Caret = f.Edit.SelLength;
    }
    void caretAt(int index)
    {
        // With no selection the next key works at the caret. The index is not checked, so it must
        // lie between 0 and the length of the text.
        f.Edit.SelLength = 0;
        f.Edit.Caret = index;
    }
    void type(const QString &keys)
    {
        // Keys go in singly, so each one meets the text and caret the previous one left,
        // separators included.
        for (QChar c : keys)
            f.KQ_MaskInsertChar(c);
    }
    QString text() const { return f.Edit.Text; }
    int caret() const { return f.Edit.Caret; }

    CKQEingabeLogik f;
};

TEST_F(ControlsNumberInput, RecognisesNumberFormats)
{
    // The refused words show the limits: a second point, a "-" that is not in front or has no
    // digit place after it, a leading comma, letters, and the empty word.
    const struct
    {
        const char *word;
        bool number;
    } cases[] = {{"#,##0.00", true},    {"-0.00", true},  {"0", true},      {"00000", true}, {"0.##", true},
                 {"00.00.0000", false}, {"0-0", false},   {"AA-00", false}, {"", false},     {"-", false},
                 {",0", false},         {"0.0.0", false}, {"DATUM", false}};
    for (const auto &c : cases)
        EXPECT_EQ(KQEingabe_IsNumberFormat(QString::fromLatin1(c.word)), c.number) << c.word;
}

TEST_F(ControlsNumberInput, ParsesTheFormatWord)
{
    // Both "#" and "0" count as digit places, so "#,##0" has 4. The maximum "9999.99" has 7
    // characters and its thousands separator makes the length 8. A leading "-" leaves the maximum
    // text unsigned but raises the length from 4 to 6.
    const struct
    {
        const char *word;
        bool negativ, tausend, fix;
        int dec, vorkomma;
        TKQEingabe_Nummer_InputType type;
        const char *maxTxt;
        int maxLength;
    } cases[] = {
        {"#,##0.00", false, true, false, 2, 4, teent_hinten, "9999.99", 8},
        {"0.00", false, false, true, 2, 1, teent_vorne, "9.99", 4},
        {"000", false, false, true, 0, 3, teent_hinten, "999", 3},
        {"-0.00", true, false, true, 2, 1, teent_vorne, "9.99", 6},
        {"0.##", false, false, true, 2, 1, teent_dz, "9.99", 4},
    };
    for (const auto &c : cases) {
        CKQEingabeLogik l;
        l.FKQFormat.Format = QString::fromLatin1(c.word);
        l.KQ_ParseFormat();
        const RKQEingabe_Nummer &n = l.FNummer;
        SCOPED_TRACE(c.word);
        EXPECT_EQ(n.negativ, c.negativ);
        EXPECT_EQ(n.hat_tausend_trenner, c.tausend);
        EXPECT_EQ(n.fix, c.fix);
        EXPECT_EQ(n.anz_dec, c.dec);
        EXPECT_EQ(n.anz_vorkomma, c.vorkomma);
        EXPECT_EQ(n.InputType, c.type);
        EXPECT_EQ(n.max_txt, QString::fromLatin1(c.maxTxt));
        EXPECT_EQ(l.FInputMaxLength, c.maxLength);
    }
}

TEST_F(ControlsNumberInput, FormatsTexts)
{
    // Surplus decimals are cut, not rounded: "1,234.567" ends in .56. Missing ones are filled with
    // zeros, and letters are dropped, so "a1b.2c" becomes "1.2" and then "1.20".
    const struct
    {
        const char *format;
        const char *in;
        const char *out;
    } cases[] = {
        {"#,##0.00", "", "0.00"},
        {"#,##0.00", "1234.5", "1,234.50"},
        {"#,##0.00", "1,234.567", "1,234.56"},
        {"##0.00", "12345.00", "999.00"}, // above the maximum: the integer part becomes all nines
        {"000", "7", "007"},
        {"#00", "0007", "7"},
        {"-0.00", "-0.00", "0.00"},
        {"-0.00", "-0.50", "-0.50"}, // a negative number with a zero integer part keeps its sign
        {"-0.00", "-3.5", "-3.50"},
        {"0.00", "-3.5", "3.50"}, // no sign without "-" in the format
        {"#,###,##0", "1234567", "1,234,567"},
        {"0.00", "a1b.2c", "1.20"},
    };
    for (const auto &c : cases) {
        CKQEingabeLogik l;
        l.FKQFormat.Format = QString::fromLatin1(c.format);
        l.KQ_ParseFormat();
        QString t = QString::fromLatin1(c.in);
        int caret = 0;
        l.KQ_FormatNumberText(t, caret);
        EXPECT_EQ(t, QString::fromLatin1(c.out)) << c.format << " " << c.in;
    }
}

TEST_F(ControlsNumberInput, TracksTheCaretOverSeparators)
{
    open(QStringLiteral("#,##0.00"));
    QString t = QStringLiteral("1234.00");
    int caret = 5; // after the 4
    f.KQ_FormatNumberText(t, caret);
    EXPECT_EQ(t, QStringLiteral("1,234.00"));
    // The comma inserted before the caret shifts it by one: index 5, behind the point of
    // "1234.00", becomes 6, behind the point of "1,234.00".
    EXPECT_EQ(caret, 6);
}

TEST_F(ControlsNumberInput, TypingLikeACalculator)
{
    open(QStringLiteral("#,##0.00"));
    EXPECT_EQ(text(), QStringLiteral("0.00"));
    const struct
    {
        char key;
        const char *text;
        int caret;
    } steps[] = {{'1', "1.00", 1},     {'2', "12.00", 2},    {'3', "123.00", 3},
                 {'4', "1,234.00", 5}, {'5', "1,234.50", 7}, {'6', "1,234.56", 8}};
    // The "4" moves the caret by two, one for the digit and one for the new comma. The integer
    // part is then full, so "5" jumps the point and lands in the first decimal, moving the caret
    // from 5 to 7.
    for (const auto &s : steps) {
        type(QString(QLatin1Char(s.key)));
        EXPECT_EQ(text(), QString::fromLatin1(s.text)) << s.key;
        EXPECT_EQ(caret(), s.caret) << s.key;
    }
    caretAt(1);
    // The four integer places are taken, so the 9 replaces the 2 behind the comma instead of
    // adding a fifth digit.
    type(QStringLiteral("9"));
    EXPECT_EQ(text(), QStringLiteral("1,934.56")) << "typing into the integer part does not reset it";
}

TEST_F(ControlsNumberInput, FixedFormats)
{
    open(QStringLiteral("0.00"));
    type(QStringLiteral("7"));
    EXPECT_EQ(text(), QStringLiteral("7.00"));
    EXPECT_EQ(caret(), 1);

    open(QStringLiteral("000"));
    caretAt(0);
    // In "000" digits enter at the right and push earlier ones left, even with the caret at the
    // start: "001", then "012".
    type(QStringLiteral("1"));
    EXPECT_EQ(text(), QStringLiteral("001"));
    type(QStringLiteral("2"));
    EXPECT_EQ(text(), QStringLiteral("012"));
}

TEST_F(ControlsNumberInput, SignToggles)
{
    open(QStringLiteral("-0.00"));
    caretAt(0);
    type(QStringLiteral("-"));
    EXPECT_EQ(text(), QStringLiteral("0.00")) << "zero has no sign";
    f.KQ_SetInputText(QStringLiteral("3.50"), false, 0);
    caretAt(1);
    // The minus key toggles and is not inserted at the caret: pressed behind the 3 it still puts
    // the sign in front, and pressed again it removes it.
    type(QStringLiteral("-"));
    EXPECT_EQ(text(), QStringLiteral("-3.50"));
    type(QStringLiteral("-"));
    EXPECT_EQ(text(), QStringLiteral("3.50"));

    f.KQ_SetInputText(QStringLiteral("0.50"), false, 0);
    caretAt(0);
    type(QStringLiteral("-"));
    EXPECT_EQ(text(), QStringLiteral("-0.50"));

    open(QStringLiteral("0.00"));
    f.KQ_SetInputText(QStringLiteral("3.50"), false, 0);
    caretAt(0);
    type(QStringLiteral("-"));
    EXPECT_EQ(text(), QStringLiteral("3.50")) << "no negative numbers without \"-\" in the format";
}

TEST_F(ControlsNumberInput, DecimalKeyMovesTheCaret)
{
    open(QStringLiteral("0.##"));
    f.KQ_SetInputText(QStringLiteral("1.25"), false, 0);
    // The point of "1.25" is at index 1. The key leaves the text alone and moves the caret between
    // 1 and the end, 4.
    caretAt(4);
    type(QStringLiteral("."));
    EXPECT_EQ(caret(), 1) << "from the end to the separator";
    type(QStringLiteral("."));
    EXPECT_EQ(caret(), 4) << "and back to the end";
    EXPECT_EQ(text(), QStringLiteral("1.25"));

    open(QStringLiteral("#,##0.00"));
    f.KQ_SetInputText(QStringLiteral("12.00"), false, 0);
    caretAt(1);
    type(QStringLiteral("."));
    EXPECT_EQ(caret(), 3) << "right after the separator";
}

TEST_F(ControlsNumberInput, RunningFigureDecimals)
{
    open(QStringLiteral("0.##"));
    // Digits run in from the right as hundredths: 5, 53 and 537 read as 0.05, 0.53 and 5.37.
    // Backspace drops the last figure and shifts the rest back.
    type(QStringLiteral("5"));
    EXPECT_EQ(text(), QStringLiteral("0.05"));
    type(QStringLiteral("3"));
    EXPECT_EQ(text(), QStringLiteral("0.53"));
    type(QStringLiteral("7"));
    EXPECT_EQ(text(), QStringLiteral("5.37"));
    f.KQ_NumberDeleteKey(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("0.53"));
}

TEST_F(ControlsNumberInput, BackspaceAndDelete)
{
    open(QStringLiteral("#,##0.00"));
    f.KQ_SetInputText(QStringLiteral("123.45"), false, 0);
    caretAt(4); // right after the decimal separator
    f.KQ_NumberDeleteKey(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("12.45")) << "steps into the integer part, then deletes";
    EXPECT_EQ(caret(), 2);

    caretAt(3); // before the 4
    // A deleted decimal becomes 0 and the 5 keeps its place; moving it up would turn 12.45 into
    // 12.50.
    f.KQ_NumberDeleteKey(Qt::Key_Delete);
    EXPECT_EQ(text(), QStringLiteral("12.05"));

    caretAt(0);
    f.KQ_NumberDeleteKey(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("12.05")) << "nothing at the start";

    f.Edit.SelStart = 0;
    f.Edit.SelLength = 2;
    f.Edit.Caret = 2;
    // Removing "12" leaves no integer digit, and the format puts a 0 back before the point.
    f.KQ_NumberDeleteKey(Qt::Key_Delete);
    EXPECT_EQ(text(), QStringLiteral("0.05")) << "a selection is removed";
}

TEST_F(ControlsNumberInput, OtherLocale)
{
    // The swap has to come before open(), which already formats a text. The format word itself
    // keeps its comma and point in either locale.
    KQUtils_SetNumberSeparators(QLatin1Char(','), QLatin1Char('.'));
    open(QStringLiteral("#,##0.00"));
    type(QStringLiteral("1234,5"));
    EXPECT_EQ(text(), QStringLiteral("1.234,50"));
    // With false the shown text is turned into the form with a decimal point, with true the other
    // way round. A text without a number gives "0".
    EXPECT_EQ(f.KQ_ConvertValue(text(), false), QStringLiteral("1,234.50"));
    EXPECT_EQ(f.KQ_ConvertValue(QStringLiteral("1,234.50"), true), QStringLiteral("1.234,50"));
    EXPECT_EQ(f.KQ_ConvertValue(QStringLiteral("abc"), true), QStringLiteral("0"));
    // SetUp restores the separators for this fixture alone; other suites in the same program would
    // otherwise start with the swapped pair.
    KQUtils_SetNumberSeparators(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace
