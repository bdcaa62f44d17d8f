// One exchange as the program runs it: a task, as the object controller's event task does, sends an
// "OC" event through the session client; the server answers with one command ("FUNK"), its handler
// answers at once, the answer goes back and "Ign" ends the exchange. The main thread meanwhile sits in
// its Qt event loop and serves the hand-offs, as in the program. The peer is a bare OpenSSL server
// (bare_tls.h) that answers at once, so the time measured is the client's.
//
// The floor, measured in the same process and interleaved with the exchanges: a bare OpenSSL client
// making the same two round trips (event -> command, answer -> end) with the same bytes against the
// same kind of server. Counters: "ratio" = median exchange / median floor, "aim" = 3 (the limit).
// The protocol's fixed pause of 100 ms after the end of an exchange is set to 0 here; everything
// else runs with the program's timings.
#include "bench/bare_tls.h"
#include "bench/bench_support.h"
#include "session/command_dispatch.h"
#include "session/name_resolution.h"
#include "session/send_transaction.h"
#include "session/session_client.h"

#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray kEvent("OC\x02"
                        "BTN_OK\x02"
                        "K\x02\x01");
const QByteArray kCommand("FUNK\x02"
                          "GET_SETTINGS\x02"
                          "DEVICE\x03\x02\x01");
const QByteArray kAnswer("FUNK\x02"
                         "GET_SETTINGS\x02"
                         "OK\x02\x01");
const QByteArray kEnd("Ign\x02\x01");

constexpr int kRounds = 10;
constexpr int kPerRound = 200;

// The server's side as the peer plays it: stays on the cluster, answers the event with the command
// and the answer with the end; the opening exchange and pings end at once.
QByteArray sessionReply(const QByteArray &message)
{
    if (message.startsWith("CL_SEL\x02"))
        return QByteArray("CL_CONN\x02\x02"
                          "0\x02\x01");
    if (message == kEvent)
        return kCommand;
    return kEnd;
}

struct Env
{
    Env()
    {
        KQMain_Hooks().beenden = [this] { return ending.load(); };
        KQMain_Hooks().beendeSession = [this](const QString &, const QString &, bool) { ending = true; };
        const QString work = home.path() + QStringLiteral("/vorlak/");
        QDir().mkpath(work);
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::TempBase, home.path() + QStringLiteral("/tmp"));
        // The command's own work is not the exchange's: its handler answers at once.
        KQCommand_Handlers().getSettings
            = [](CTCP_vorlak_SendeVorgang &, const QStringList &) { return QStringLiteral("OK"); };
    }
    ~Env()
    {
        KQMain_Hooks() = {};
        KQCommand_Handlers() = {};
    }

    // The session client with the program's timings, except the pause after each exchange; the ping
    // timer runs, but its clock stands, so it never pings into the measurement.
    std::unique_ptr<CTCP_vorlak_Client> client(quint16 port)
    {
        KQTcpClientEnv env;
        env.resolver = std::make_shared<KQBenchLoopbackResolver>();
        env.hostName = [] { return QStringLiteral("benchhost"); };
        env.userName = [] { return QStringLiteral("bench"); };
        auto install = std::make_shared<KQTcpInstallation>(KQTcpInstallation::defaults());
        install->serverHost = QStringLiteral("kq-bench.test");
        const KQTestCertificate &cert = KQTestServer_Certificate();
        install->cert = {cert.serialHex, cert.md5Hex, cert.sha256Hex};
        env.installation = install;
        KQPingTimerTiming pt;
        pt.clock = [] { return 1.0; };
        auto c = std::make_unique<CTCP_vorlak_Client>(QList<int>(7, port), env, pt);
        c->Context().timing.endPauseMs = 0;
        return c;
    }

    QTemporaryDir home;
    std::atomic<bool> ending{false};
};

// Runs the main thread's event loop until cond holds; false after ms.
bool loopUntil(const std::function<bool()> &cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// count exchanges, each timed, in one task while the main thread runs its event loop; false when one
// failed.
bool exchangesFromTask(int count, std::vector<double> &out, const Env &env)
{
    const QString event = QString::fromLatin1(kEvent.chopped(1));
    std::atomic<bool> failed{false};
    QEventLoop loop;
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("BenchExchange|Task"), [&] {
        for (int i = 0; i < count && !failed; ++i) {
            const auto start = Clock::now();
            bool bad = false;
            {
                // As the event task sends: the whole exchange runs in the constructor.
                CTCP_vorlak_SendeVorgang vorgang(event, tstOCDaten, true);
                bad = vorgang.fehler();
            }
            out.push_back(seconds(start));
            if (bad || env.ending)
                failed = true;
        }
        // Straight to the event loop, not a hand-off: the end of the measurement is no part of it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    KQTask_Beenden(task, 0);
    return !failed;
}

bool bareRoundTrips(KQBareTlsClient &bare, int count, std::vector<double> &out)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const bool ok = bare.roundTrip(kEvent) == kCommand && bare.roundTrip(kAnswer) == kEnd;
        out.push_back(seconds(start));
        if (!ok)
            return false;
    }
    return true;
}

void BM_ExchangeFromTask(benchmark::State &state)
{
    Env env;
    KQBareTlsServer peer(sessionReply);
    KQBareTlsServer floorPeer(sessionReply);
    if (!peer.start() || !floorPeer.start()) {
        state.SkipWithError("the bare TLS server does not start");
        return;
    }
    KQBareTlsClient bare;
    if (!bare.connectTo(floorPeer.port())) {
        state.SkipWithError("the bare TLS client does not connect");
        return;
    }
    auto client = env.client(peer.port());
    client->Start();
    if (!loopUntil([&] { return client->PingTimer->IsRunning() || env.ending; }) || env.ending) {
        state.SkipWithError("the session did not open");
        return;
    }

    std::vector<double> exchanges;
    std::vector<double> floor;
    for (auto _ : state) {
        exchanges.clear();
        floor.clear();
        // Warm both paths, then alternate blocks so that the machine's load falls on both alike.
        std::vector<double> warm;
        if (!bareRoundTrips(bare, 50, warm) || !exchangesFromTask(50, warm, env)) {
            state.SkipWithError("warm-up failed");
            break;
        }
        bool ok = true;
        for (int r = 0; r < kRounds && ok; ++r)
            ok = bareRoundTrips(bare, kPerRound, floor) && exchangesFromTask(kPerRound, exchanges, env);
        if (!ok) {
            state.SkipWithError("an exchange failed");
            break;
        }
        state.SetIterationTime(median(exchanges));
    }
    const double ex = median(exchanges);
    const double fl = median(floor);
    state.counters["exchange_us"] = ex * 1e6;
    state.counters["floor_us"] = fl * 1e6;
    state.counters["ratio"] = fl > 0 ? ex / fl : 0;
    state.counters["aim"] = 3;
    env.ending = true;
    client.reset();
}
BENCHMARK(BM_ExchangeFromTask)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
