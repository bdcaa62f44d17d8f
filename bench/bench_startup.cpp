// Start-up and memory of the real program: the time from starting `vorlak` to the test server receiving
// "INIT", and the resident memory of the program's process while it shows the demo's windows.
// Runs the program offscreen against the scripted TLS test server over loopback; each run has its own
// HOME. The program is found through VORLAK_BUILD_DIR or in the build folder above this benchmark.
#include "bench/bench_support.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kWaitMs = 60000;

QString programPath()
{
    QString dir = qEnvironmentVariable("VORLAK_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(dir + QStringLiteral("/vorlak"));
}

// The program under test, with its own HOME; killed when it goes out of scope.
struct Program
{
    QTemporaryDir home;
    QProcess process;

    bool start(const KQTestServer &server)
    {
        if (!KQTestServer_WriteClientIni(home.path(), server))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(programPath(), {});
        return process.waitForStarted(kWaitMs);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Resident memory in kB (VmRSS), 0 when unknown.
    qint64 residentKb() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return 0;
    }
};

bool programBuilt(benchmark::State &state)
{
    if (QFile::exists(programPath()))
        return true;
    state.SkipWithError("the vorlak program is not built (VORLAK_BUILD_DIR)");
    return false;
}

// Start to "INIT": process start, start sequence, cluster selection, TLS and the opening message.
void BM_StartToInit(benchmark::State &state)
{
    if (!programBuilt(state))
        return;
    for (auto _ : state) {
        KQTestServer server;
        server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>");
        if (!server.start()) {
            state.SkipWithError("the test server did not start");
            return;
        }
        Program program;
        const auto t0 = std::chrono::steady_clock::now();
        if (!program.start(server) || !server.waitDone(kWaitMs)) {
            state.SkipWithError("the program did not send INIT");
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_StartToInit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The demo's windows: the login window and the overview with texts, inputs, a switch, a row of
// buttons and a selection list, all created and shown; then the resident memory.
const char kDemoWindows[] = "FUNK<02>FENSTER_ERSTELLEN<02>MAIN<03>Übersicht<03><03><02><01>";
const char kDemoObjects[]
    = "FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>MAIN<03>TITEL<03>T0<03>Übersicht<03><03><03><03><03><03><04>"
      "MAIN<03>TEXT<03>T1<03>Ein Fenster mit verschiedenen Elementen.<03><03><03><03><03><03><04>"
      "MAIN<03>EINGABE<03>E1<03>Beispieltext<03>TEXT<03>50<03>Notiz<03><03><03><03><03><03><03><04>"
      "MAIN<03>EINGABE<03>E2<03>42<03>TEXT<03>10<03>Zahl<03><03><03><03><03><03><03><04>"
      "MAIN<03>SWITCH<03>SW1<03>Benachrichtigungen<03><03><03><03><03>J<03><04>"
      "MAIN<03>GRUPPE<03><04>"
      "MAIN<03>BUTTON<03>B1<03><03>Eins<03><03><03><03><03><03><04>"
      "MAIN<03>BUTTON<03>B2<03><03>Zwei<03><03><03><03><03><03><04>"
      "MAIN<03>BUTTON<03>ENDE<03><03>Abmelden<03><03><03><03><03><03><04>"
      "MAIN<03>AUSWAHL<03>A1<03>Grün<03>Rot<9B>Grün<9B>Blau<9B><03><03><04><02><01>";

void BM_ResidentMemoryWithDemoWindows(benchmark::State &state)
{
    if (!programBuilt(state))
        return;
    qint64 kb = 0;
    for (auto _ : state) {
        KQTestServer server;
        server.script()
            .expect("INIT<02>vorlak_app<02><01>")
            .send("FUNK<02>FENSTER_ERSTELLEN<02>LOGIN<03>Anmeldung<03><03><02><01>")
            .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
            .send(QString::fromUtf8(kDemoWindows))
            .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
            .send(QString::fromUtf8(kDemoObjects))
            .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
            .send("FUNK<02>FENSTER_ANZEIGEN<02>MAIN<03><02><01>")
            .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
            .send("Ign<02><01>")
            .pings(2); // the window has been laid out and painted by then
        if (!server.start()) {
            state.SkipWithError("the test server did not start");
            return;
        }
        Program program;
        if (!program.start(server) || !server.waitDone(kWaitMs) || !server.failures().isEmpty()) {
            state.SkipWithError("the demo windows were not shown");
            return;
        }
        kb = program.residentKb();
    }
    state.counters["VmRSS_MB"] = double(kb) / 1024.0;
}
BENCHMARK(BM_ResidentMemoryWithDemoWindows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
