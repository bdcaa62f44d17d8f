// Object descriptions: a short or malformed description gives a clear error result, never a crash.
#include "controls/ctrl_description.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Parses separator-delimited object descriptions and checks how too few fields are reported.
// FromText yields a value whose named getters and FieldOr tolerate gaps, while Field throws and
// CheckMin returns the error text, empty when enough fields are there. KQCtrl_RunGuarded then
// turns whatever a callback throws into a result string.
TEST(ControlsDescription, FieldsOfAListText)
{
    // The final separator closes the empty fifth field and does not open a sixth, so the count is
    // 5.
    const auto d = CKQCtrl_Description::FromText(QString("W1;BUTTON;Ok;10;;"));
    EXPECT_EQ(d.Count(), 5);
    EXPECT_EQ(d.WindowName(), "W1");
    EXPECT_EQ(d.TypeKeyword(), "BUTTON");
    EXPECT_EQ(d.ObjectName(), "Ok");
    EXPECT_EQ(d.Field(4), "");
    EXPECT_TRUE(d.CheckMin(5).isEmpty());
}

TEST(ControlsDescription, MissingFieldThrowsClearError)
{
    const auto d = CKQCtrl_Description::FromText(QString("W1|BUTTON|Ok|"));
    EXPECT_EQ(d.FieldOr(8, "x"), "x");
    EXPECT_EQ(d.CheckMin(9),
              "Objektbeschreibung unvollständig (Typ 'BUTTON', Objekt 'Ok'): 9 Angaben erwartet, 3 erhalten");
    try {
        d.Field(8);
        FAIL() << "no exception";
    } catch (const EKQCtrl_Description &e) {
        // Field takes a zero-based index and CheckMin a count: index 8 needs 9 fields, hence the
        // same text.
        EXPECT_EQ(e.message(), d.CheckMin(9));
    }
    EXPECT_THROW(d.Field(-1), EKQCtrl_Description);
}

TEST(ControlsDescription, EmptyOrOneCharacterTextHasNoFields)
{
    for (const QString &text : {QString(), QString(";")}) {
        const auto d = CKQCtrl_Description::FromText(text);
        EXPECT_EQ(d.Count(), 0);
        EXPECT_EQ(d.WindowName(), "");
        EXPECT_FALSE(d.CheckMin(3).isEmpty());
    }
}

class ControlsDescriptionGuard : public TempHomeTest
{
};

TEST_F(ControlsDescriptionGuard, RunGuardedTurnsEveryFailureIntoAResultText)
{
    EXPECT_EQ(KQCtrl_RunGuarded("T", [] {}), "OK");
    const auto d = CKQCtrl_Description::FromText(QString("W1;TEXT;"));
    EXPECT_EQ(KQCtrl_RunGuarded("T", [&] { d.Field(5); }), "FEHLER:" + d.CheckMin(6));
    EXPECT_EQ(KQCtrl_RunGuarded("T", [] { throw std::runtime_error("kaputt"); }), "FEHLER:kaputt");
    // An int carries no message, so the result falls back to the label passed in.
    EXPECT_EQ(KQCtrl_RunGuarded("T", [] { throw 42; }), "FEHLER:Unbekannter Fehler in T");
}
