// The server-function registry: fixed slots matched by exact name or prefix, first match wins.
#include "session/function_registry.h"

#include <gtest/gtest.h>

namespace {

// Handlers live in the slot table that KQFunctions_Slots() returns by reference, so they outlast a
// single test. Emptying it before and after each test keeps one test's handlers from answering in
// the next.
class SessionRegistry : public ::testing::Test
{
protected:
    void SetUp() override { KQFunctions_Slots() = {}; }
    void TearDown() override { KQFunctions_Slots() = {}; }

    // The handler holds its own copy of the tag and joins tag, name and first parameter, so
    // "bio:FINGERAUTH:p" shows which slot ran and what reached it. An empty parameter list gives
    // an empty last part, since value(0) doesn't fail there.
    static KQFunctionHandler tagging(const QString &tag)
    {
        return [tag](QString &result, const QString &name, const QStringList &params) {
            result = tag + QLatin1Char(':') + name + QLatin1Char(':') + params.value(0);
        };
    }
};

TEST_F(SessionRegistry, EachSlotTakesItsNames)
{
    auto &s = KQFunctions_Slots();
    s.hauptmenue = tagging(QStringLiteral("menu"));
    s.fingerAuth = tagging(QStringLiteral("bio"));
    s.kqFile = tagging(QStringLiteral("file"));
    s.kqObjCtrl = tagging(QStringLiteral("oc"));

    struct Case
    {
        const char *name;
        const char *result;
    };
    const Case cases[] = {
        {"HAUPTMENUE", "menu:HAUPTMENUE:p"},
        {"FINGERAUTH", "bio:FINGERAUTH:p"},
        {"KQFILE_DATEI_PRUEFEN", "file:KQFILE_DATEI_PRUEFEN:p"},
        {"KQOBJCTRL_X", "oc:KQOBJCTRL_X:p"},
        {"KQFILE", ""},            // no underscore
        {"kqfile_DATEI_HASH", ""}, // case matters
        {"XKQFILE_A", ""},         // prefix only at the start
        {"HAUPTMENUE2", ""},
        {"XYZ", ""},
    };
    for (const Case &c : cases) {
        // The preset text makes the rows expecting "" meaningful: they fail if an unmatched name
        // leaves the old result standing.
        QString result = QStringLiteral("stale");
        KQFunctions_Dispatch(result, QString::fromLatin1(c.name), {QStringLiteral("p")});
        EXPECT_EQ(result, QString::fromLatin1(c.result)) << c.name;
    }
}

TEST_F(SessionRegistry, EmptySlotAnswersEmpty)
{
    // SetUp left this slot without a handler, so a known name must still overwrite the preset
    // text.
    QString result = QStringLiteral("!FEHLER!");
    KQFunctions_Dispatch(result, QStringLiteral("HAUPTMENUE"), {QString()});
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(SessionRegistry, HandlerExceptionPassesOn)
{
    // KQFILE_X reaches this slot by its prefix; a catch inside the dispatch would fail the test.
    KQFunctions_Slots().kqFile
        = [](QString &, const QString &, const QStringList &) { throw std::runtime_error("boom"); };
    QString result;
    EXPECT_THROW(KQFunctions_Dispatch(result, QStringLiteral("KQFILE_X"), {}), std::runtime_error);
}

} // namespace
