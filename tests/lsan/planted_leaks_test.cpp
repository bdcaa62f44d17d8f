// The address build's leak rules (tests/lsan.supp and tests/lsan/leak_reports.h) must leave every leak of
// the program's own code reported, also where that code runs inside a delivery of Qt or of the web engine,
// and must cover what those libraries keep on purpose. Each case runs lsan_planted_leaks, which plants one
// leak at such a place, and expects the planted leak to be the one leak of the program reported.
#include "tests/lsan/leak_reports.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

struct PlantedCase
{
    const char *name;      // the program's argument
    const char *plantedAt; // the function that makes the planted block
    int bytes;             // its size
};

const PlantedCase kPlantedCases[] = {
    {"run_javascript_callback", "PlantedLeak_runJavaScriptCallback", 4101},
    {"navigation_request", "PlantedLeak_acceptNavigationRequest", 4102},
    {"scheme_request", "PlantedLeak_schemeRequestStarted", 4103},
    {"queued_lambda", "PlantedLeak_queuedLambda", 4104},
    {"timer", "PlantedLeak_timer", 4105},
    {"task", "PlantedLeak_task", 4106},
};

void PrintTo(const PlantedCase &c, std::ostream *os)
{
    *os << c.name;
}

class LsanPlantedLeak : public ::testing::TestWithParam<PlantedCase>
{
};

TEST_P(LsanPlantedLeak, IsReportedAloneUnderTheProjectSuppressions)
{
    const PlantedCase planted = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The leak check on with the project's suppressions, whatever the caller's environment holds.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   + QStringLiteral(" detect_leaks=1 new_delete_type_mismatch=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), env.value(QStringLiteral("LSAN_OPTIONS"))
                                                   + QStringLiteral(" print_suppressions=0 suppressions=")
                                                   + QStringLiteral(KQ_LSAN_SUPPRESSIONS));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(KQ_PLANTED_LEAKS), {QString::fromLatin1(planted.name)});
    ASSERT_TRUE(child.waitForStarted());
    // The program ends itself within two minutes when the planted place is never reached.
    ASSERT_TRUE(child.waitForFinished(240000)) << "the program did not end";
    const QString out = QString::fromLocal8Bit(child.readAll());
    const std::string shown = out.toStdString();
    const QString at = QString::fromLatin1(planted.plantedAt);

    ASSERT_TRUE(out.contains(QStringLiteral("reached ") + at)) << "the planted place was not run:\n" << shown;
    ASSERT_TRUE(out.contains(QStringLiteral("ended with 0"))) << "the program did not end normally:\n"
                                                              << shown;
    // Of the program's leaks exactly one, the planted block, allocated by the planted function.
    const QStringList leaks = KQLeak_ProgramLeaks(out);
    ASSERT_FALSE(leaks.isEmpty()) << "the leak planted in " << planted.plantedAt
                                  << " was not reported: a suppression in tests/lsan.supp hides it\n"
                                  << shown;
    const QString plantedHead
        = QStringLiteral("Direct leak of %1 byte(s) in 1 object(s) allocated from:").arg(planted.bytes);
    const QRegularExpression plantedCaller(QStringLiteral("#1 0x[0-9a-f]+ in ") + at + QStringLiteral("\\b"));
    EXPECT_TRUE(std::any_of(
        leaks.begin(), leaks.end(),
        [&](const QString &leak) { return leak.startsWith(plantedHead) && leak.contains(plantedCaller); }))
        << "the leak planted in " << planted.plantedAt << " is not among those reported:\n"
        << leaks.join(QStringLiteral("\n\n")).toStdString();
    EXPECT_EQ(leaks.size(), 1) << "more than the planted leak was reported: tests/lsan.supp misses what a "
                                  "library keeps on purpose\n"
                               << leaks.join(QStringLiteral("\n\n")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, LsanPlantedLeak, ::testing::ValuesIn(kPlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase> &info) {
                             return std::string(info.param.name);
                         });

// The launcher that runs each test program of the address build: a run whose leak check reported only what
// the engine keeps passes with the program's own exit code, a leak of the program fails it.
struct LauncherCase
{
    const char *name; // the planted program's case
    int exitCode;     // the launcher's
    bool programLeak; // whether a leak of the program is reported
};

void PrintTo(const LauncherCase &c, std::ostream *os)
{
    *os << c.name;
}

class LsanLeakLauncher : public ::testing::TestWithParam<LauncherCase>
{
};

TEST_P(LsanLeakLauncher, FailsARunForTheProgramsLeaksOnly)
{
    const LauncherCase c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   + QStringLiteral(" detect_leaks=1 new_delete_type_mismatch=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), env.value(QStringLiteral("LSAN_OPTIONS"))
                                                   + QStringLiteral(" print_suppressions=0 suppressions=")
                                                   + QStringLiteral(KQ_LSAN_SUPPRESSIONS));
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start(QStringLiteral(KQ_LEAK_LAUNCHER),
                   {QStringLiteral(KQ_PLANTED_LEAKS), QString::fromLatin1(c.name)});
    ASSERT_TRUE(launcher.waitForStarted());
    ASSERT_TRUE(launcher.waitForFinished(240000)) << "the program did not end";
    const QString out = QString::fromLocal8Bit(launcher.readAll());
    ASSERT_TRUE(out.contains(QStringLiteral("ended with 0"))) << out.toStdString();
    // The engine's own leaks are there in both runs: the launcher judged them.
    EXPECT_TRUE(out.contains(QStringLiteral("ERROR: LeakSanitizer: detected memory leaks")))
        << out.toStdString();
    EXPECT_EQ(!KQLeak_ProgramLeaks(out).isEmpty(), c.programLeak) << out.toStdString();
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), c.exitCode) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, LsanLeakLauncher,
                         ::testing::Values(LauncherCase{"page_only", 0, false},
                                           LauncherCase{"run_javascript_callback", 23, true}),
                         [](const ::testing::TestParamInfo<LauncherCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
