// Start-up and memory of the real program: the time from starting `vorlak` on a private X display (Xvfb)
// to the test server receiving "INIT", against a floor measured in the same run (a bare Qt widgets program
// started on the same display to its first painted window, then a bare TLS connect that sends the same
// bytes), and the resident memory of the program's process while it shows the demo's windows.
// Runs the program against the scripted TLS test server over loopback; each run has its own HOME. The
// program is found through VORLAK_BUILD_DIR or in the build folder above this benchmark.
#include "bench/bench_support.h"
#include "tests/e2e/x_display.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 60000;
constexpr int kStarts = 10;
// The waits the start must make by its rules: after the cluster answer's end byte the line has to stay
// quiet for 100 ms before the answer counts as complete.
constexpr double kFixedWaitsMs = 100;
// The limit for the rest.
constexpr double kBeyondAimMs = 200;

const char kInit[] = "INIT<02>vorlak_app<02><01>";

QString programPath()
{
    QString dir = qEnvironmentVariable("VORLAK_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(dir + QStringLiteral("/vorlak"));
}

// The floor program (bench/startup_floor.cpp): Qt widgets and OpenSSL only, beside this benchmark.
QString floorPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/startup_floor");
}

// The program under test, with its own HOME; killed when it goes out of scope.
struct Program
{
    QTemporaryDir home;
    QProcess process;

    // On the given X display, or offscreen when display is empty.
    bool start(const KQTestServer &server, const QString &display = QString())
    {
        if (!KQTestServer_WriteClientIni(home.path(), server))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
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

bool floorBuilt(benchmark::State &state)
{
    if (QFile::exists(floorPath()))
        return true;
    state.SkipWithError("the floor program startup_floor is not built");
    return false;
}

// --- Start to "INIT" ---------------------------------------------------------------------------------

// The display the starts are measured on. By default it is kept up between clients, as a desktop's
// server is; the resetting one shows what Xvfb's own reset after each program adds.
E2EXDisplay *display(benchmark::State &state, E2EXDisplay::Reset reset = E2EXDisplay::Reset::Never)
{
    struct Started
    {
        E2EXDisplay x;
        QString why;
    };
    auto startOne = [](E2EXDisplay::Reset r) {
        auto *s = new Started;
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            s->why = QStringLiteral("Xvfb is not installed (scripts/install-deps)");
        else if (!s->x.start(&s->why, r) && s->why.isEmpty())
            s->why = QStringLiteral("Xvfb did not start");
        return s;
    };
    static std::unique_ptr<Started> kept;
    static std::unique_ptr<Started> resetting;
    std::unique_ptr<Started> &slot = reset == E2EXDisplay::Reset::Never ? kept : resetting;
    if (!slot)
        slot.reset(startOne(reset));
    if (!slot->why.isEmpty()) {
        state.SkipWithError(slot->why.toStdString().c_str());
        return nullptr;
    }
    return &slot->x;
}

// The server's script: "INIT" expected; the moment it has arrived is stamped.
void scriptInit(KQTestServer &server, std::atomic<qint64> &arrivedNs)
{
    server.script().expect(QString::fromLatin1(kInit)).gate([&arrivedNs] {
        qint64 zero = 0;
        arrivedNs.compare_exchange_strong(zero, Clock::now().time_since_epoch().count());
        return true;
    });
    server.script().send("Ign<02><01>");
}

KQTestServerOptions ipv4Only()
{
    KQTestServerOptions options;
    options.waitTimeoutMs = kWaitMs;
    options.ipv6 = false;
    return options;
}

// One-byte files that a session left in its download folder, as the next start finds them.
bool leaveFlood(const QString &home, int files)
{
    const QString dir = home + QStringLiteral("/vorlak/Downloads/4711/");
    if (files > 0 && !QDir().mkpath(dir))
        return false;
    for (int i = 0; i < files; ++i) {
        QFile f(dir + QStringLiteral("flood-%1").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write("x", 1) != 1)
            return false;
    }
    return true;
}

// One start of the program: milliseconds from the process start to "INIT" at the server; < 0 on failure.
// floodFiles one-byte files wait in the download folder of the start's HOME.
double programStart(const QString &xDisplay, QString *why, int floodFiles = 0)
{
    KQTestServer server(ipv4Only());
    std::atomic<qint64> arrived{0};
    scriptInit(server, arrived);
    if (!server.start()) {
        *why = QStringLiteral("the test server did not start");
        return -1;
    }
    Program program;
    if (!leaveFlood(program.home.path(), floodFiles)) {
        *why = QStringLiteral("the files of the last session could not be written");
        return -1;
    }
    const Clock::time_point t0 = Clock::now();
    if (!program.start(server, xDisplay) || !server.waitDone(kWaitMs) || arrived == 0) {
        *why = QStringLiteral("the program did not send INIT: ") + server.report();
        return -1;
    }
    return double(arrived - t0.time_since_epoch().count()) / 1e6;
}

// One start of the bare program: from the process start to the same bytes at the server.
double bareStart(const QString &xDisplay, QString *why)
{
    KQTestServer server(ipv4Only());
    std::atomic<qint64> arrived{0};
    scriptInit(server, arrived);
    if (!server.start()) {
        *why = QStringLiteral("the test server did not start");
        return -1;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xDisplay);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const Clock::time_point t0 = Clock::now();
    process.start(floorPath(), {QString::number(server.port()), QString::fromLatin1(kInit)});
    const bool ok = process.waitForStarted(kWaitMs) && server.waitDone(kWaitMs) && arrived != 0;
    process.waitForFinished(kWaitMs);
    if (!ok) {
        *why = QStringLiteral("the bare program did not connect: ") + server.report();
        return -1;
    }
    return double(arrived - t0.time_since_epoch().count()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Process start, start sequence, cluster selection, TLS and the opening message, ten times on Xvfb,
// each after a start of the bare floor program (interleaved, so both see the same load). The reported
// time is the program's median; "ratio" is the part beyond the fixed waits over the 200 ms allowed.
void runStarts(benchmark::State &state, E2EXDisplay::Reset reset, bool withAim)
{
    if (!programBuilt(state) || !floorBuilt(state))
        return;
    E2EXDisplay *x = display(state, reset);
    if (!x)
        return;
    const int starts = qEnvironmentVariableIsSet("VORLAK_BENCH_STARTS")
                           ? qMax(1, qEnvironmentVariableIntValue("VORLAK_BENCH_STARTS"))
                           : kStarts;
    double programMs = 0, floorMs = 0;
    for (auto _ : state) {
        std::vector<double> program, bare;
        for (int i = 0; i < starts; ++i) {
            QString why;
            const double b = bareStart(x->name(), &why);
            const double p = b < 0 ? -1 : programStart(x->name(), &why);
            if (p < 0) {
                state.SkipWithError(why.toStdString().c_str());
                return;
            }
            bare.push_back(b);
            program.push_back(p);
        }
        programMs = median(program);
        floorMs = median(bare);
        state.SetIterationTime(programMs / 1000);
    }
    const double beyond = programMs - kFixedWaitsMs;
    state.counters["starts"] = starts;
    state.counters["fixed_waits_ms"] = kFixedWaitsMs;
    state.counters["beyond_waits_ms"] = beyond;
    state.counters["floor_ms"] = floorMs;
    state.counters["beyond_waits_and_floor_ms"] = beyond - floorMs;
    state.counters["ratio"] = beyond / kBeyondAimMs;
    if (withAim)
        state.counters["aim"] = 1;
}

// On a display that stays up between programs, as a desktop's does: the measure the limit is for.
void BM_StartToInit(benchmark::State &state)
{
    runStarts(state, E2EXDisplay::Reset::Never, true);
}
BENCHMARK(BM_StartToInit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same on an Xvfb that resets itself whenever the program before has ended, so that each start (and
// the floor's) also waits while the server builds its screen again. For comparison only.
void BM_StartToInitOnAResettingXvfb(benchmark::State &state)
{
    runStarts(state, E2EXDisplay::Reset::WhenLastClientLeaves, false);
}
BENCHMARK(BM_StartToInitOnAResettingXvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A start that finds 10,000 one-byte files of the last session in the download folder, against the
// same start in an empty HOME (interleaved, offscreen): their deletion must not hold up "INIT", so the
// ratio stays near 1.
void BM_StartToInitAfterAFloodOfFiles(benchmark::State &state)
{
    if (!programBuilt(state))
        return;
    constexpr int kFloodFiles = 10000;
    const int starts = qEnvironmentVariableIsSet("VORLAK_BENCH_STARTS")
                           ? qMax(1, qEnvironmentVariableIntValue("VORLAK_BENCH_STARTS"))
                           : 5;
    double floodMs = 0, floorMs = 0;
    for (auto _ : state) {
        std::vector<double> flood, empty;
        for (int i = 0; i < starts; ++i) {
            QString why;
            const double e = programStart(QString(), &why);
            const double f = e < 0 ? -1 : programStart(QString(), &why, kFloodFiles);
            if (f < 0) {
                state.SkipWithError(why.toStdString().c_str());
                return;
            }
            empty.push_back(e);
            flood.push_back(f);
        }
        floodMs = median(flood);
        floorMs = median(empty);
        state.SetIterationTime(floodMs / 1000);
    }
    state.counters["files"] = kFloodFiles;
    state.counters["floor_ms"] = floorMs;
    state.counters["flood_ms"] = floodMs;
    state.counters["ratio"] = floorMs > 0 ? floodMs / floorMs : 0;
}
BENCHMARK(BM_StartToInitAfterAFloodOfFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
