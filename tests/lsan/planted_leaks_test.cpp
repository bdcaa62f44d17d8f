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

// The rule on a report: the frame that called the allocator decides, whatever the frames below it.
struct ReportCase
{
    const char *name;
    const char *caller; // frame #1 of the report
    bool programLeak;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class LsanLeakReport : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(LsanLeakReport, IsTheProgramsUnlessAKeepingLibraryAllocatedIt)
{
    const ReportCase c = GetParam();
    const QString report
        = QStringLiteral("=================================================================\n"
                         "==1==ERROR: LeakSanitizer: detected memory leaks\n\n"
                         "Direct leak of 56 byte(s) in 1 object(s) allocated from:\n"
                         "    #0 0x7efc28ab83b7 in __interceptor_calloc asan_malloc_linux.cpp:77\n"
                         "    #1 %1\n"
                         "    #2 0x560bd8f9a0f4 in KQModule_Entry (/build/vorlak+0x30420f4)\n\n"
                         "SUMMARY: AddressSanitizer: 56 byte(s) leaked in 1 allocation(s).\n")
              .arg(QString::fromLatin1(c.caller));
    const QStringList leaks = KQLeak_ProgramLeaks(report);
    EXPECT_EQ(!leaks.isEmpty(), c.programLeak) << report.toStdString();
    if (c.programLeak) {
        ASSERT_EQ(leaks.size(), 1);
        EXPECT_TRUE(leaks.first().startsWith(QStringLiteral("Direct leak of 56 byte(s)")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LsanLeakReport,
    ::testing::Values(
        ReportCase{"program", "0x560bd8f9a0f4 in KQPlanted (/build/vorlak+0x30420f4)", true},
        ReportCase{"qt_core",
                   "0x7f05287238b8 in QObject::event (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x15f8dd)", true},
        ReportCase{"web_engine", "0x7ffa32375939  (/lib/x86_64-linux-gnu/libQt6WebEngineCore.so.6+0x4175939)",
                   false},
        ReportCase{"graphics_driver_compiler",
                   "0x7efc1998ecb3  (/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1+0x38ecb3)", false},
        ReportCase{"unloaded_module", "0x7efc1998ecb3  (<unknown module>)", false}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

} // namespace
