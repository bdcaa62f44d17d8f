// The thread build's suppressions (tests/tsan.supp) and options must leave every race in the program's own
// code reported, also where that code runs inside a delivery of Qt or of the web engine, and in each kind
// of background work the program runs. Each case runs tsan_planted_races, which plants one race at such a
// place, and expects the sanitizer's report of it.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PlantedCase
{
    const char *name;      // the program's argument
    const char *plantedAt; // the function that holds the planted write
    const char *thread;    // where it runs: "main" or "background"
};

const PlantedCase kPlantedCases[] = {
    {"run_javascript_callback", "PlantedRace_runJavaScriptCallback", "main"},
    {"navigation_request", "PlantedRace_acceptNavigationRequest", "main"},
    {"console_message", "PlantedRace_javaScriptConsoleMessage", "main"},
    {"request_interceptor", "PlantedRace_interceptRequest", "main"},
    {"queued_lambda", "PlantedRace_queuedLambda", "main"},
    {"queued_lambda_capture", "PlantedRace_queuedLambdaCapture", "main"},
    {"queued_slot", "PlantedRace_queuedSlot", "main"},
    {"direct_lambda", "PlantedRace_directLambda", "main"},
    {"task", "PlantedRace_task", "background"},
    {"task_result", "PlantedRace_taskResult", "background"},
    {"thread_pool", "PlantedRace_threadPool", "background"},
    {"local_static", "PlantedRace_localStatic", "background"},
};

void PrintTo(const PlantedCase &c, std::ostream *os)
{
    *os << c.name;
}

class TsanPlantedRace : public ::testing::TestWithParam<PlantedCase>
{
};

TEST_P(TsanPlantedRace, IsReportedUnderTheProjectSuppressions)
{
    const PlantedCase planted = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The run's options (scripts/test sets them) with the project's suppressions named in any case; the
    // first report ends the program, as in the run.
    env.insert(QStringLiteral("TSAN_OPTIONS"),
               env.value(QStringLiteral("TSAN_OPTIONS"))
                   + QStringLiteral(" ignore_noninstrumented_modules=1 halt_on_error=1 suppressions=")
                   + QStringLiteral(KQ_TSAN_SUPPRESSIONS));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(KQ_PLANTED_RACES), {QString::fromLatin1(planted.name)});
    ASSERT_TRUE(child.waitForStarted());
    // The program ends itself within two minutes when the planted place is never reached.
    ASSERT_TRUE(child.waitForFinished(240000)) << "the program did not end";
    const QString out = QString::fromLocal8Bit(child.readAll());
    const QString at = QString::fromLatin1(planted.plantedAt);

    ASSERT_TRUE(out.contains(QStringLiteral("reached ") + at)) << "the planted place was not run:\n"
                                                               << out.toStdString();
    // On another thread than planted, the write would test something else (and might race with nothing).
    ASSERT_TRUE(
        out.contains(QStringLiteral("reached %1 on the %2 thread").arg(at, QLatin1String(planted.thread))))
        << "the planted write did not run on the " << planted.thread << " thread:\n"
        << out.toStdString();
    // The planted write comes second, so the report's summary names its function.
    const QRegularExpression summary(QStringLiteral("SUMMARY: ThreadSanitizer: data race [^\\n]* in [^\\n]*")
                                     + at + QStringLiteral("\\b"));
    EXPECT_TRUE(summary.match(out).hasMatch())
        << "the race planted in " << planted.plantedAt
        << " was not reported: a suppression in tests/tsan.supp or an option of the run hides it\n"
        << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, TsanPlantedRace, ::testing::ValuesIn(kPlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
