// Tasks and the main-thread hand-off: waits, restarts, ending, exceptions and the main-thread queue.
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the main thread's event loop until the condition holds or the limit passes.
bool pumpUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    // The condition is tested before the time limit, so one that already holds returns true
    // without handling events. Running out of time gives false, and the caller decides whether
    // that fails the test.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Event handling is capped at 5 ms a round, so the condition and the limit are looked at
        // again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Starts a task and returns once its procedure has begun. Ending a task sets its end flag, and a task
// that sees it during its initial wait never runs its procedure; tests that want the procedure to run
// wait for it first (without draining the main-thread queue).
IKQTaskPtr startRunning(const QString &name, KQProc body, KQErrorCallback errorCallback = {},
                        bool silent = false)
{
    // The flag is shared and the body is moved into the lambda, because the task goes on using
    // both after this function has returned.
    auto started = std::make_shared<std::atomic<bool>>(false);
    IKQTaskPtr task = KQTask_NeuerTask(
        name,
        [started, body = std::move(body)] {
            *started = true;
            body();
        },
        std::move(errorCallback), silent);
    // The flag is set before the body starts, so a body that blocks on a hand-off to the main
    // thread does not hold up this loop. No events are handled here and there is no time limit.
    while (!*started)
        std::this_thread::sleep_for(1ms);
    return task;
}

// Main hooks and jump history are reached through global functions, so they are reset around each
// test and nothing leaks into the next one.
class FoundationTasks : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQMain_Hooks() = KQMainHooks();
        KQJumpH_Reset();
    }
    void TearDown() override
    {
        // Procedures still queued are run before the hooks are put back; left in the queue, they
        // would run during a later test.
        KQTask_ProcessMainQueue();
        KQMain_Hooks() = KQMainHooks();
    }
    // The main form is "running": exceptions are reported, not treated as shutdown noise.
    void setRunning()
    {
        KQMain_Hooks().beenden = [] { return false; };
        // The report hook may be called from a task's thread, so it takes the lock. It notes a
        // bare "report", which lets tests compare the order with entries made through record.
        KQMain_Hooks().errorReport = [this](const QString &titel, const QString &text, bool) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.append(QStringLiteral("report"));
            m_reportText = titel + text;
        };
    }
    void record(const QString &event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(event);
    }
    // Returns a copy made under the lock, so callers can walk through it without holding the
    // mutex.
    QStringList events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    // Guards m_events and m_reportText, which the main thread and tasks share.
    std::mutex m_mutex;
    QStringList m_events;
    QString m_reportText;
};

TEST_F(FoundationTasks, TaskRunsOnItsOwnThreadAndEndingClearsReference)
{
    std::atomic<quint64> threadId{0};
    IKQTaskPtr seen;
    std::mutex seenMutex;
    QString origin;
    IKQTaskPtr task = startRunning(QStringLiteral("Test.Run"), [&] {
        threadId = KQTask_ThreadID();
        std::lock_guard<std::mutex> lock(seenMutex);
        seen = TKQTask::CurrentTask();
        origin = seen ? seen->GetOrigin() : QString();
    });
    ASSERT_TRUE(task);
    // KQTask_Beenden clears the reference it is given, so a second one is needed to look at the
    // task afterwards.
    IKQTaskPtr keep = task;
    // With 0 the call returns once the task has finished. Later tests use -1, which does not wait,
    // and 100, which gives up after that many milliseconds.
    KQTask_Beenden(task, 0);
    EXPECT_FALSE(task);
    EXPECT_TRUE(keep->IsFinished());
    EXPECT_FALSE(KQTask_IsRunning(keep));
    EXPECT_NE(threadId.load(), KQTask_ThreadID());
    EXPECT_NE(threadId.load(), 0u);
    std::lock_guard<std::mutex> lock(seenMutex);
    EXPECT_EQ(seen, keep);
    EXPECT_EQ(origin, QStringLiteral("Test.Run"));
    EXPECT_FALSE(TKQTask::CurrentTask()) << "the main thread runs no task";
    EXPECT_TRUE(KQJumpH_Dump(KQTask_ThreadIDText(KQTask_ThreadID()), true, true)
                    .contains(QStringLiteral("Create *TASK* (*T*Test.Run)")));
}

TEST_F(FoundationTasks, ManyBlockingTasksRunAtTheSameTime)
{
    // Tasks block for minutes in real use; they must not starve each other as in a small pool.
    constexpr int kTasks = 32;
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::vector<IKQTaskPtr> tasks;
    for (int i = 0; i < kTasks; ++i) {
        tasks.push_back(KQTask_NeuerTask(QStringLiteral("Test.Block"), [&] {
            ++inside;
            while (!release)
                std::this_thread::sleep_for(1ms);
        }));
    }
    // No task leaves its loop before release is set, so the count reaches 32 only if 32 procedures
    // are running together. With fewer threads it would stay lower until the limit passes.
    const bool allInside = pumpUntil([&] { return inside == kTasks; });
    // Set before the outcome is checked, so that the tasks can end, and the waits below return,
    // even when the count was not reached.
    release = true;
    for (auto &t : tasks)
        KQTask_Beenden(t, 0);
    EXPECT_TRUE(allInside);
}

TEST_F(FoundationTasks, EndingWithoutWaitClearsReferenceAndSetsEndFlag)
{
    std::atomic<bool> release{false};
    IKQTaskPtr task = startRunning(QStringLiteral("Test.Busy"), [&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    IKQTaskPtr keep = task;
    // Not waiting gives up the reference although the procedure still runs; the task just has its
    // end flag set.
    KQTask_Beenden(task, -1);
    EXPECT_FALSE(task);
    EXPECT_TRUE(keep->GetEndFlag());
    EXPECT_TRUE(KQTask_IsRunning(keep));
    release = true;
    // Waits for the real end, since the procedure reads the local variable release.
    KQTask_Beenden(keep, 0);
    EXPECT_FALSE(keep);
}

TEST_F(FoundationTasks, EndingWithTimeoutKeepsReferenceAndNotes)
{
    std::atomic<bool> release{false};
    IKQTaskPtr task = startRunning(QStringLiteral("Test.Stubborn"), [&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    QElapsedTimer timer;
    timer.start();
    // After a timeout the reference stays, unlike with -1, so the caller can try again, as happens
    // below. The timeout is also noted in the history of the calling thread.
    KQTask_Beenden(task, 100);
    EXPECT_GE(timer.elapsed(), 100);
    ASSERT_TRUE(task);
    EXPECT_TRUE(KQTask_IsRunning(task));
    EXPECT_TRUE(KQJumpH_Dump(KQTask_ThreadIDText(KQTask_ThreadID()), true, false)
                    .contains(QStringLiteral("'Task-timed-out'(Pt:")));
    release = true;
    KQTask_Beenden(task, 0);
    EXPECT_FALSE(task);
}

TEST_F(FoundationTasks, EndFlagDuringWaitSkipsTheProcedure)
{
    std::atomic<bool> ran{false};
    // The last argument is the wait before the procedure starts, here a minute. The test ends
    // quickly because ending the task cuts that wait short.
    IKQTaskPtr task = KQTask_NeuerTask(
        QStringLiteral("Test.Waits"), [&] { ran = true; }, {}, false, 60000);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(task->IsWaiting());
    KQTask_Beenden(task, 0);
    EXPECT_FALSE(task);
    EXPECT_FALSE(ran);
}

TEST_F(FoundationTasks, RestartDuringWaitDelaysTheRunByAFullWait)
{
    std::atomic<qint64> ranAt{-1};
    QElapsedTimer timer;
    timer.start();
    IKQTaskPtr task = KQTask_NeuerTask(
        QStringLiteral("Test.Debounce"), [&] { ranAt = timer.elapsed(); }, {}, false, 200);
    // Restarting after about 100 ms of a 200 ms wait moves the run to about 300 ms. Without the
    // fresh wait it would come at 200 ms and miss the bound below.
    std::this_thread::sleep_for(100ms);
    // Read before the restart call, so the new wait cannot have begun earlier than this time.
    const qint64 restart2 = timer.elapsed();
    EXPECT_TRUE(KQTask_WarteErneut(task));
    ASSERT_TRUE(pumpUntil([&] { return ranAt.load() >= 0; }));
    EXPECT_GE(ranAt.load(), restart2 + 200);
    // The time is stored inside the procedure, when the task is still running. The refusal can be
    // checked only once the task has finished.
    ASSERT_TRUE(pumpUntil([&] { return !KQTask_IsRunning(task); }));
    EXPECT_FALSE(KQTask_WarteErneut(task)) << "a finished task refuses; the caller starts a new one";
}

TEST_F(FoundationTasks, RestartWhileRunningRunsAgain)
{
    std::atomic<int> runs{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Again"), [&] {
        ++runs;
        inside = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(pumpUntil([&] { return inside.load(); }));
    // The restart is accepted while the procedure is inside its loop and leads to a second run.
    // That one passes straight through, since release stays true, and the count becomes 2.
    EXPECT_TRUE(KQTask_WarteErneut(task));
    release = true;
    // The task is left to finish by itself instead of being ended, because ending would set its
    // end flag.
    ASSERT_TRUE(pumpUntil([&] { return !KQTask_IsRunning(task); }));
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(FoundationTasks, RestartArrivingAsTaskFinishesIsNotLost)
{
    // Many rounds are needed to hit different moments of the task's end. Waiting with yield
    // instead of a sleep puts the restart as close to that end as possible.
    for (int i = 0; i < 200; ++i) {
        std::atomic<int> runs{0};
        IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Race"), [&] { ++runs; });
        while (runs.load() == 0)
            std::this_thread::yield();
        const bool accepted = KQTask_WarteErneut(task);
        ASSERT_TRUE(pumpUntil([&] { return !KQTask_IsRunning(task); }));
        // Either answer is right, but it must agree with the runs: 2 if the restart was accepted,
        // 1 if it was refused. An accepted restart with one run would be a lost one.
        ASSERT_EQ(runs.load(), accepted ? 2 : 1) << "iteration " << i << " accepted=" << accepted;
    }
}

TEST_F(FoundationTasks, ExceptionInTaskGoesToCallbackAndReport)
{
    setRunning();
    IKQTaskPtr task = startRunning(
        QStringLiteral("Test.Throws"), [] { throw std::runtime_error("task broke"); },
        [this](const QString &text) { record(QStringLiteral("callback:") + text); });
    // The events are read after the task has finished, so both entries are there.
    KQTask_Beenden(task, 0);
    const QStringList ev = events();
    ASSERT_EQ(ev.size(), 2);
    EXPECT_TRUE(ev.at(0).startsWith(QStringLiteral("callback:Exception(Class:")));
    EXPECT_TRUE(ev.at(0).contains(QStringLiteral("task broke")));
    EXPECT_EQ(ev.at(1), QStringLiteral("report")) << "the callback runs before the report";
}

TEST_F(FoundationTasks, SilentTaskExceptionIsNotReported)
{
    setRunning();
    // Without a callback the report would be the only event, so an empty list shows that it was
    // held back.
    IKQTaskPtr task = startRunning(
        QStringLiteral("Test.Quiet"), [] { throw std::runtime_error("quiet"); }, {}, true);
    KQTask_Beenden(task, 0);
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(FoundationTasks, SyncToMainOnMainThreadIsDirectAndTraced)
{
    bool ran = false;
    KQTask_SyncToMain(QStringLiteral("Test.Direct"), [&] {
        ran = true;
        // A direct call is traced with *S*; the same call coming from a task is traced with *ST*,
        // as a later test shows.
        EXPECT_TRUE(KQJumpH_Dump(KQTask_ThreadIDText(KQTask_ThreadID()), true, false)
                        .contains(QStringLiteral(": *S*Test.Direct\n")));
    });
    EXPECT_TRUE(ran);
}

// The main thread waits for a task that hands work to the main thread: it must not deadlock.
TEST_F(FoundationTasks, MainWaitingForTaskRunsItsSyncHandOffs)
{
    std::atomic<int> step{0};
    std::atomic<bool> ranOnMain{false};
    IKQTaskPtr task = startRunning(QStringLiteral("Test.SyncFromTask"), [&] {
        for (int i = 0; i < 5; ++i) {
            KQTask_SyncToMain(QStringLiteral("Test.SyncFromTask|Step"), [&] {
                ranOnMain = KQTask_IsMainThread();
                ++step;
            });
        }
    });
    IKQTaskPtr keep = task;
    // No event loop turns here, so this wait has to run the five hand-offs itself. Each one blocks
    // the task until the main thread has run it.
    KQTask_Beenden(task, 0);
    EXPECT_FALSE(task);
    EXPECT_EQ(step.load(), 5);
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_FALSE(KQTask_IsRunning(keep));
}

TEST_F(FoundationTasks, RefreshHookRunsWhenTheWaitRanHandOffs)
{
    std::atomic<int> refreshes{0};
    KQMain_Hooks().refresh = [&] { ++refreshes; };
    IKQTaskPtr task = startRunning(QStringLiteral("Test.Refresh"),
                                   [] { KQTask_SyncToMain(QStringLiteral("Test.Refresh|Sync"), [] {}); });
    KQTask_Beenden(task, 0);
    // A lower bound, because the number of refreshes during one wait is not fixed.
    EXPECT_GE(refreshes.load(), 1);
}

TEST_F(FoundationTasks, SyncToMainFromTaskRunsThroughEventLoop)
{
    std::atomic<bool> done{false};
    QString trace;
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Loop"), [&] {
        // The lambda runs on the main thread, so it reads that thread's history. The call returns
        // after the lambda ran, and done is set after that, so trace is complete when the main
        // thread reads it.
        KQTask_SyncToMain(QStringLiteral("Test.Loop|Sync"),
                          [&] { trace = KQJumpH_Dump(KQTask_ThreadIDText(KQTask_ThreadID()), true, false); });
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    KQTask_Beenden(task, 0);
    EXPECT_TRUE(trace.contains(QStringLiteral(": *ST*Test.Loop|Sync\n")));
}

TEST_F(FoundationTasks, QueueToMainReturnsAtOnceAndKeepsOrder)
{
    // A plain list is enough, since the queued procedures run on the main thread, where it is also
    // read.
    QStringList order;
    std::atomic<bool> queued{false};
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Queue"), [&] {
        // The number is captured by value, because the procedures run after the loop has finished.
        for (int i = 0; i < 10; ++i)
            KQTask_QueueToMain(QStringLiteral("Test.Queue|Item"),
                               [&order, i] { order.append(QString::number(i)); });
        queued = true;
    });
    // The main thread does not drain while the task queues: the task must not wait for it.
    while (!queued)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(KQTask_MainQueuePending(), 10);
    KQTask_ProcessMainQueue();
    EXPECT_EQ(order, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    KQTask_Beenden(task, 0);
}

// One way a hand-off can fail. Silent goes to KQTask_SyncToMain and ending makes the beenden hook
// return true; either one suppresses the report, while the callback is expected in all three
// cases.
struct HandOffErrorCase
{
    const char *label;
    bool silent;
    bool ending;
    bool reported;
};

class FoundationTasksHandOffErrors : public FoundationTasks,
                                     public ::testing::WithParamInterface<HandOffErrorCase>
{
};

TEST_P(FoundationTasksHandOffErrors, ExceptionIsCaughtLoggedAndReportedUnlessSilentOrEnding)
{
    const HandOffErrorCase &c = GetParam();
    setRunning();
    // Has to follow setRunning, which sets the same hook to return false.
    if (c.ending)
        KQMain_Hooks().beenden = [] { return true; };
    std::atomic<bool> after{false};
    IKQTaskPtr task = startRunning(QStringLiteral("Test.HandOffThrows"), [&] {
        KQTask_SyncToMain(
            QStringLiteral("Test.HandOffThrows|Sync"), [] { throw std::logic_error("hand-off broke"); },
            [this](const QString &text) { record(QStringLiteral("callback:") + text); }, c.silent);
        after = true;  // the caller goes on normally
    });
    KQTask_Beenden(task, 0);
    EXPECT_TRUE(after.load());
    QStringList expected{QStringLiteral("callback")};
    if (c.reported)
        expected.append(QStringLiteral("report"));
    // Cuts each event at its first colon: "callback:Exception(..." becomes "callback", and
    // "report" has no colon and stays. The last check fetches the events again because it needs
    // the full text.
    QStringList ev = events();
    for (QString &e : ev)
        e = e.section(QLatin1Char(':'), 0, 0);
    EXPECT_EQ(ev, expected);
    EXPECT_TRUE(events().first().contains(QStringLiteral("hand-off broke")));
}

// The label becomes part of the test's name, so it has to consist of letters, digits or
// underscores and be unique.
INSTANTIATE_TEST_SUITE_P(Cases, FoundationTasksHandOffErrors,
                         ::testing::Values(HandOffErrorCase{"Reported", false, false, true},
                                           HandOffErrorCase{"Silent", true, false, false},
                                           HandOffErrorCase{"WhileEnding", false, true, false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(FoundationTasks, ExceptionInDirectHandOffIsNotPassedOn)
{
    setRunning();
    // On the main thread a queued procedure runs at once, which is why the report is there without
    // draining the queue. The thrown value is an int, so catching std::exception alone would not
    // be enough.
    EXPECT_NO_THROW(KQTask_QueueToMain(QStringLiteral("Test.DirectThrow"), [] { throw 42; }));
    EXPECT_EQ(events(), QStringList{QStringLiteral("report")});
}

TEST_F(FoundationTasks, RunDelayedOnMainRunsLaterOnMain)
{
    std::atomic<bool> onMain{false};
    std::atomic<qint64> ranAt{-1};
    QElapsedTimer timer;
    timer.start();
    KQTask_RunDelayed(
        QStringLiteral("Test.Delayed"),
        [&] {
            onMain = KQTask_IsMainThread();
            ranAt = timer.elapsed();
        },
        0);
    // Still -1, so the procedure did not run inside the call. Even a delay of 0 lets at least 50
    // ms pass.
    EXPECT_EQ(ranAt.load(), -1);
    ASSERT_TRUE(pumpUntil([&] { return ranAt.load() >= 0; }));
    EXPECT_GE(ranAt.load(), 50);
    EXPECT_TRUE(onMain.load());
}

TEST_F(FoundationTasks, RunDelayedFromTaskQueuesAtOnce)
{
    std::atomic<bool> ran{false};
    IKQTaskPtr task = startRunning(QStringLiteral("Test.DelayedFromTask"), [&] {
        // The 5000 ms have no effect when the call comes from a task; the test does not wait that
        // long.
        KQTask_RunDelayed(
            QStringLiteral("Test.DelayedFromTask|Run"), [&] { ran = true; }, 5000);
    });
    KQTask_Beenden(task, 0);  // drains the queue while it waits
    // The task does not wait for a queued procedure, so this drain does not rely on the wait above
    // having run it.
    KQTask_ProcessMainQueue();
    EXPECT_TRUE(ran.load()) << "from a task the procedure is queued without the delay";
}

TEST_F(FoundationTasks, ManyTasksHandOffConcurrently)
{
    std::atomic<int> syncCount{0};
    int queued = 0;  // only touched on the main thread
    std::vector<IKQTaskPtr> tasks;
    for (int t = 0; t < 8; ++t) {
        // Eight tasks make 50 hand-offs of each kind, which gives 400 per counter.
        tasks.push_back(startRunning(QStringLiteral("Test.Stress"), [&] {
            for (int i = 0; i < 50; ++i) {
                KQTask_SyncToMain(QStringLiteral("Test.Stress|S"), [&] { ++syncCount; });
                KQTask_QueueToMain(QStringLiteral("Test.Stress|Q"), [&] { ++queued; });
            }
        }));
    }
    for (auto &t : tasks)
        KQTask_Beenden(t, 0);
    // The last queued procedures may outlast their tasks. They change the local variable queued,
    // so they must have run before the test returns.
    KQTask_ProcessMainQueue();
    EXPECT_EQ(syncCount.load(), 400);
    EXPECT_EQ(queued, 400);
}

TEST(FoundationTasksText, ThreadAndTaskTexts)
{
    // The number is padded to eight hex digits but not cut: 0x123456789A keeps its ten.
    EXPECT_EQ(KQTask_ThreadIDText(0x1a2b), QStringLiteral("00001A2B"));
    EXPECT_EQ(KQTask_ThreadIDText(0x123456789aULL), QStringLiteral("123456789A"));
    EXPECT_EQ(KQTask_TaskText(nullptr), QStringLiteral("Pt:0-UnknownOrigin"));
    EXPECT_TRUE(KQTask_IsMainThread());
    EXPECT_EQ(KQTask_MainThreadID(), KQTask_ThreadID());
    IKQTaskPtr task = startRunning(QStringLiteral("Test.Text"), [] {});
    // Ending clears the reference, so the next check asks about a null task. Null is accepted by
    // the ending and restart calls below as well.
    KQTask_Beenden(task, 0);
    EXPECT_FALSE(KQTask_IsRunning(task));
    IKQTaskPtr none;
    KQTask_Beenden(none, 0);
    EXPECT_FALSE(KQTask_WarteErneut(none));
}

// Closing the queue is for good, so this runs last in its own process when ctest runs it; run alone
// by hand it leaves the queue closed for later tests of the same process.
TEST(FoundationTasksClosedQueue, HandOffsReturnWhenNobodyDrains)
{
    std::atomic<int> state{0};
    std::atomic<bool> ran{false};
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Closed"), [&] {
        state = 1;
        KQTask_SyncToMain(QStringLiteral("Test.Closed|Sync"), [&] { ran = true; });
        state = 2;
        KQTask_SyncToMain(QStringLiteral("Test.Closed|After"), [&] { ran = true; });
        state = 3;
    });
    // A pending entry means that the first hand-off is queued. Closing the queue earlier would not
    // test a hand-off that is already waiting.
    while (KQTask_MainQueuePending() == 0)
        std::this_thread::sleep_for(1ms);
    // Closing releases the waiting hand-off without running its procedure. The second hand-off
    // finds the queue closed and returns without running as well, so state reaches 3 and ran stays
    // false.
    KQTask_CloseMainQueue();
    QElapsedTimer timer;
    timer.start();
    // The time limit turns a hand-off that does not return into a failed check below.
    while (state != 3 && timer.elapsed() < 20000)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(state.load(), 3);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(KQTask_MainQueueClosed());
    KQTask_Beenden(task, 0);
    KQTask_OpenMainQueue();
}

}  // namespace
