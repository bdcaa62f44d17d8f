// Exchanges and the threads they run in: an exchange from a task needs nothing of the main thread;
// the session's control variables, the line and the ping timer's state are read and changed from
// several threads at once and stay consistent; the write watchdog still catches a stalled write when
// it sleeps on an earlier deadline.
#include "tests/session/session_client_test_support.h"

#include <QThread>

#include <array>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace {
const QByteArray kInit("INIT\x02vorlak_app\x02\x01");

// An exchange of the program's kind: the event, one command, its answer, the end.
void scriptEventExchange(KQTestScript &s, int n)
{
    s.expect(QStringLiteral("OC<02>BTN_%1<02><01>").arg(n))
        .send(QStringLiteral("FUNK<02>GET_SETTINGS<02>K%1<03><02><01>").arg(n))
        .expect(QStringLiteral("FUNK<02>GET_SETTINGS<02>V:K%1<02><01>").arg(n))
        .send("Ign<02><01>");
}
} // namespace

class SessionExchangeThreads : public KQSessionClientTest
{
};

// The main thread serves no hand-off while a task runs whole exchanges (event, command, answer, end):
// taking and giving back the line, the command id, the connection state, the command flag, the idle
// clock and the end of the exchange all go without it.
TEST_F(SessionExchangeThreads, ExchangeFromATaskNeedsNoMainThread)
{
    KQTestServer server;
    server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>");
    for (int n = 1; n <= 3; ++n)
        scriptEventExchange(server.script(), n);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(startSession(server)) << server.report().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !m_client->IsStarting(); }));
    KQTask_ProcessMainQueue();
    // The settings commands of the session client are installed with it; this one answers at once.
    KQCommand_Handlers().getSettings
        = [](CTCP_vorlak_SendeVorgang &, const QStringList &p) { return QStringLiteral("V:") + p.value(0); };

    auto done = std::make_shared<std::promise<int>>();
    std::future<int> result = done->get_future();
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("SessionExchangeThreads|Events"), [done] {
        int failures = 0;
        for (int n = 1; n <= 3; ++n) {
            CTCP_vorlak_SendeVorgang v(QStringLiteral("OC\x02"
                                                      "BTN_%1\x02")
                                           .arg(n),
                                       tstOCDaten, true);
            if (v.fehler())
                ++failures;
        }
        done->set_value(failures);
    });
    // A plain wait: this thread runs neither the main queue nor Qt's events meanwhile.
    const bool finished = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the exchange waited for the main thread";
    if (!finished)
        pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(KQTask_MainQueuePending(), 0);
    KQTask_Beenden(task, 0);

    EXPECT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    EXPECT_TRUE(ends().isEmpty());
    EXPECT_FALSE(m_client->KommuniziertGerade());
    EXPECT_FALSE(m_client->GetIsTCPFunkProcessing());
}

// Tasks take command ids and the line while others do the same and the main thread switches the
// connection and the reconnect id: every id is handed out once and in order per thread, the line
// never has two owners, and every snapshot of the control variables is one the main thread set.
TEST_F(SessionExchangeThreads, ControlVariablesStayConsistentAcrossThreads)
{
    CTCP_vorlak_SessionContext ctx;
    ctx.SetConnected(true);
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    std::atomic<int> holders{0};
    std::atomic<int> doubleOwners{0};
    std::atomic<int> tornSnapshots{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    // Stand-ins for transactions: the line only compares their addresses.
    std::vector<char> owners(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto *me = reinterpret_cast<CTCP_vorlak_SendeVorgang *>(&owners[t]);
            for (int i = 0; i < kRounds; ++i) {
                ids[t].push_back(ctx.GetNewCommID());
                while (!ctx.SetActiveVorgang(me, true))
                    std::this_thread::yield();
                if (holders.fetch_add(1) != 0)
                    ++doubleOwners;
                if (ctx.GetActiveVorgang() != me)
                    ++doubleOwners;
                const CTCP_vorlak_SessionContext::ControlVars v = ctx.Snapshot();
                if (v.reconnect == v.reconnectSecure.isEmpty() || (v.reconnected && !v.reconnect))
                    ++tornSnapshots;
                holders.fetch_sub(1);
                EXPECT_TRUE(ctx.SetActiveVorgang(me, false));
                EXPECT_FALSE(ctx.SetActiveVorgang(me, false)); // only the owner gives it back
            }
        });
    }
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i) {
            ctx.SetReconnect(i % 2 ? QStringLiteral("SEC-%1-reconnect").arg(i) : QString());
            ctx.SetConnected(i % 3 != 0);
        }
    });
    for (auto &t : threads)
        t.join();
    stop = true;
    flipper.join();

    EXPECT_EQ(doubleOwners.load(), 0);
    EXPECT_EQ(tornSnapshots.load(), 0);
    EXPECT_FALSE(ctx.KommuniziertGerade());
    std::set<int> all;
    for (const auto &list : ids) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(int(all.size()), kThreads * kRounds);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kRounds);
    ctx.SetReconnect(QString());
}

// While a reconnect id is stored and the session not yet resumed, only the connect, reconnect and
// release exchanges see the connection, also when a task asks while the main thread changes it.
TEST_F(SessionExchangeThreads, ConnectionStateSeenFromATaskFollowsTheMainThreadsChanges)
{
    CTCP_vorlak_SessionContext ctx;
    ctx.SetConnected(true);
    ctx.SetReconnect(QStringLiteral("SEC-12345678"));
    std::promise<void> read;
    std::promise<void> disconnected;
    std::promise<void> seen;
    std::future<void> readFuture = read.get_future();
    std::future<void> seenFuture = seen.get_future();
    std::array<bool, 4> before{}, after{};
    std::thread task([&] {
        before = {ctx.GetTcpConnected(tstOCDaten), ctx.GetTcpConnected(tstPing),
                  ctx.GetTcpConnected(tstReconnect), ctx.GetTcpConnected(tstRelease)};
        read.set_value();
        disconnected.get_future().wait();
        after = {ctx.GetTcpConnected(tstOCDaten), ctx.GetTcpConnected(tstPing),
                 ctx.GetTcpConnected(tstReconnect), ctx.GetTcpConnected(tstRelease)};
        seen.set_value();
    });
    // A broken connection, then a new one that is not resumed yet.
    readFuture.wait();
    ctx.SetConnected(false);
    ctx.SetConnected(true);
    disconnected.set_value();
    seenFuture.wait();
    task.join();
    EXPECT_EQ(before, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(after, (std::array<bool, 4>{false, false, true, true}));
    ctx.SetReconnect(QString());
}

// The ping timer's state is changed from an exchange's thread without the main thread; the main
// thread then reads what was written.
TEST_F(SessionExchangeThreads, PingTimerStateFromATaskNeedsNoMainThread)
{
    KQPingTimerTiming timing;
    timing.clock = m_clock.fn();
    CTCP_vorlak_PingTimer timer(nullptr, timing);
    const int lfd = timer.ResizeLfd();
    m_clock.now = 500.0;
    auto done = std::async(std::launch::async, [&] {
        timer.ResetTimer();
        timer.SetTimeout(120);
        timer.SetServerTimeout(7);
        timer.SendResize(false);
        timer.SendResizeAgain();
        return timer.ZeitBisTimeout();
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(done.get(), 120);
    EXPECT_EQ(timer.Timeout(), 120);
    EXPECT_EQ(timer.ServerTimeout(), 7);
    EXPECT_EQ(timer.ResizeLfd(), lfd + 1);
    EXPECT_FALSE(timer.ResizePending());
    m_clock.now = 530.0;
    EXPECT_EQ(timer.ZeitBisTimeout(), 90);
}

// The watchdog sleeps on the deadline of an earlier write; a later write that stalls is still closed
// after its own time-out.
TEST_F(SessionExchangeThreads, StalledWriteAfterAnEarlierOneTimesOut)
{
    KQTestServer server;
    server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>").delay(15000);
    ASSERT_TRUE(server.start());
    makeSession(server.portTable());
    m_client->Link().writeTimeoutMs = 400;
    m_client->Start();
    ASSERT_TRUE(pumpUntil([&] { return m_client->PingTimer->IsRunning() || !ends().isEmpty(); }));
    ASSERT_TRUE(ends().isEmpty());
    m_client->PingTimer->Stop();

    auto write = std::async(std::launch::async, [&]() -> QString {
        try {
            m_client->Link().Write(QByteArray(64 * 1024 * 1024, 'x'));
        } catch (const EKQTCP_Exception &e) {
            return e.message();
        }
        return QStringLiteral("no time-out");
    });
    // A closed connection is marked on the main thread: serve it while waiting.
    const bool ended = pumpUntil(
        [&] { return write.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    if (!ended)
        server.stop(); // frees the writer
    EXPECT_TRUE(ended) << "the stalled write was not closed";
    EXPECT_EQ(write.get(), QStringLiteral("Zeitüberschreitung beim Senden der Daten."));
    server.stop();
}
