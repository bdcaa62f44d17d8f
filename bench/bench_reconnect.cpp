// How quickly a session comes back after a dropped connection on loopback TLS: the session client with
// its program timings sends a control event, the test server drops the connection as soon as the event
// has arrived, and the clock runs until the resent event's exchange has ended (new connection, reconnect
// request with the security id, "REPEAT"). The protocol's own waits in that road (100 ms before the
// disconnect, 500 ms before the resend) are reported apart; the rest is compared with a floor measured in
// the same run: a fresh session start (connect, TLS, certificate check, cluster selection, opening
// exchange) of the same client.
#include "bench/bench_support.h"
#include "session/name_resolution.h"
#include "session/send_transaction.h"
#include "session/session_client.h"
#include "session/settings_commands.h"

#include "foundation/box_hooks.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kResumes = 20;
constexpr int kFloorStarts = 10;
const char *kHost = "kq-bench.test";

struct Env
{
    Env()
    {
        KQMain_Hooks().beenden = [this] { return ending.load(); };
        KQMain_Hooks().beendeSession = [this](const QString &, const QString &, bool) { ending = true; };
        // A failed resumption would ask; the benchmark gives up instead.
        KQBox_Hooks().meldung = [](const QString &, const QString &, const QString &, int, const QString &) {
            return QStringLiteral("CANCEL");
        };
        const QString work = home.path() + QStringLiteral("/vorlak/");
        QDir().mkpath(work);
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::TempBase, home.path() + QStringLiteral("/tmp"));
    }
    ~Env()
    {
        KQMain_Hooks() = {};
        KQBox_Hooks() = {};
    }

    // A session client with the program's timings against server; pings stay off (their clock stands).
    std::unique_ptr<CTCP_vorlak_Client> client(const KQTestServer &server)
    {
        KQTcpClientEnv env;
        env.resolver = std::make_shared<KQBenchLoopbackResolver>();
        env.hostName = [] { return QStringLiteral("benchhost"); };
        env.userName = [] { return QStringLiteral("bench"); };
        auto install = std::make_shared<KQTcpInstallation>(KQTcpInstallation::defaults());
        install->serverHost = QString::fromLatin1(kHost);
        const KQTestCertificate &cert = KQTestServer_Certificate();
        install->cert = {cert.serialHex, cert.md5Hex, cert.sha256Hex};
        env.installation = install;
        KQPingTimerTiming pt;
        pt.clock = [] { return 1.0; };
        auto c = std::make_unique<CTCP_vorlak_Client>(server.portTable(), env, pt);
        c->timing.pause = [](int) {};
        KQSettings_Install(c.get());
        return c;
    }

    QTemporaryDir home;
    std::atomic<bool> ending{false};
};

bool pumpUntil(const std::function<bool()> &cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        KQTask_ProcessMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    KQTask_ProcessMainQueue();
    return true;
}

void opening(KQTestScript &s)
{
    s.expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>SET_SETTINGS<02>KQ_SESSION_ID<03>SESSION-4711<03><02><01>")
        .expect("FUNK<02>SET_SETTINGS<02>OK<02><01>")
        .send("FUNK<02>SET_SETTINGS<02>TCP_RECONNECT<03>AKTIV<03><03>SEC-0<03><02><01>")
        .expect("FUNK<02>SET_SETTINGS<02>OK<02><01>")
        .send("Ign<02><01>");
}

// Starts the session; seconds until it is open, or -1.
double startSession(CTCP_vorlak_Client &client)
{
    QElapsedTimer t;
    t.start();
    client.Start();
    if (!pumpUntil([&] { return client.PingTimer->IsRunning(); }))
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// One event exchange in a thread of its own while this (the main) thread serves the hand-offs.
bool runEvent(CTCP_vorlak_Client &client)
{
    std::atomic<int> result{-1};
    std::thread t([&] {
        // Published once the transaction is gone: its destructor still needs the main thread.
        int r = 0;
        try {
            CTCP_vorlak_SendeVorgang v(client.Context(),
                                       QStringLiteral("OC\x02"
                                                      "BTN\x02"),
                                       tstOCDaten, false);
            r = v.Sende() ? 1 : 0;
        } catch (...) {
            r = 0;
        }
        result = r;
    });
    const bool ended = pumpUntil([&] { return result != -1; });
    t.join();
    return ended && result == 1;
}

// The floor: a fresh session start of the same client, the median of several.
double floorSeconds(Env &env)
{
    QList<double> times;
    for (int i = 0; i < kFloorStarts; ++i) {
        KQTestServer server;
        opening(server.script());
        if (!server.start())
            return -1;
        auto client = env.client(server);
        const double s = startSession(*client);
        if (s < 0)
            return -1;
        times << s;
        env.ending = true;
        client.reset();
        env.ending = false;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

void BM_ResumeAfterDrop(benchmark::State &state)
{
    Env env;
    const double floor = floorSeconds(env);
    if (floor <= 0) {
        state.SkipWithError("the floor could not be measured");
        return;
    }

    KQTestServer server;
    KQTestScript &s = server.script();
    opening(s);
    for (int i = 0; i < kResumes; ++i) {
        s.expect("OC<02>BTN<02><01>")
            .drop()
            .expect("GORVELAPP_RECONNECT<8A>SESSION-4711<8A>1.6.4.18698<8A><01>")
            .send("RECONNECT<02>GET_SECURE_ID<02><01>")
            .expect(QStringLiteral("SEC-%1<01>").arg(i))
            .send(QStringLiteral("RECONNECT<02>OK<02>SEC-%1<01>").arg(i + 1))
            .expect("REPEAT<02>OC<02>BTN<02><01>")
            .send("Ign<02><01>");
    }
    if (!server.start()) {
        state.SkipWithError("test server does not start");
        return;
    }
    auto client = env.client(server);
    if (startSession(*client) < 0) {
        state.SkipWithError("the session did not open");
        return;
    }
    const CTCP_vorlak_SessionContext &ctx = client->Context();
    const double prescribed = (ctx.timing.pollMs + ctx.timing.resendPauseMs) / 1000.0;

    double total = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!runEvent(*client)) {
            state.SkipWithError("the session did not resume");
            break;
        }
        const double s = t.nsecsElapsed() / 1e9;
        total += s;
        state.SetIterationTime(s);
    }
    const double mean = state.iterations() ? total / double(state.iterations()) : 0;
    state.counters["prescribed_waits_ms"] = prescribed * 1000;
    state.counters["beyond_waits_ms"] = (mean - prescribed) * 1000;
    state.counters["floor_session_start_ms"] = floor * 1000;
    state.counters["ratio"] = (mean - prescribed) / floor;
    env.ending = true;
    client.reset();
}
BENCHMARK(BM_ResumeAfterDrop)->Iterations(kResumes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
