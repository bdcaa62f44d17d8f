/*
 * Polling loops that look at a condition, give up once the time is over and otherwise let work go
 * on before the next look. They differ in what runs between two looks: the main queue with Qt's
 * events, Qt's events alone, or nothing but a sleep. The condition is tested before the clock, so
 * one that already holds succeeds even with ms 0.
 */
#include "tests/support/pump.h"

#include "foundation/tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

bool KQTest_PumpUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        KQTask_ProcessMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // A task may make cond true just after queueing a hand-off; this last round serves it before
    // the caller goes on.
    KQTask_ProcessMainQueue();
    return true;
}

void KQTest_PumpFor(int ms)
{
    KQTest_PumpUntil([] { return false; }, ms);
}

bool KQTest_WaitUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool KQTest_RunInTask(const std::function<void()> &proc, int ms)
{
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Task"), proc);
    KQTest_PumpUntil([&] { return !KQTask_IsRunning(task); }, ms);
    // Asked afresh, so a task that ends right at the time limit still counts as finished.
    return !KQTask_IsRunning(task);
}

::testing::AssertionResult KQTest_WaitFor(const std::function<bool()> &cond, int ms,
                                          const std::function<std::string()> &seen)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) {
            ::testing::AssertionResult failed = ::testing::AssertionFailure()
                                                << "not so within " << ms << " ms";
            // Called only after the time is up, so it describes the final state.
            if (seen)
                failed << "; " << seen();
            return failed;
        }
        KQTask_ProcessMainQueue();
        QTest::qWait(5);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult KQTest_WaitHoldingMain(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return ::testing::AssertionFailure() << "not so within " << ms << " ms with the main thread held";
        QThread::msleep(2);
    }
    return ::testing::AssertionSuccess();
}
