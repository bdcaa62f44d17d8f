/*
 * Checks a result object that runs a procedure as a task and hands out its value. A started result
 * gives the value, or the exception the work threw, through get, which waits for the work and can
 * be asked repeatedly and from several threads. Destroying or overwriting a started result waits
 * as well, so the work may use local variables by reference if they are declared before the
 * result.
 */
#include "foundation/task_result.h"
#include "foundation/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(FoundationTaskResult, WorkRunsOnATaskOfItsOwnAndGetWaitsForIt)
{
    std::atomic<bool> release{false};
    std::atomic<quint64> workThread{0};
    KQTask_Result<QString> result = KQTask_Result<QString>::start(QStringLiteral("ResultTest"), [&] {
        workThread = KQTask_ThreadID();
        while (!release)
            std::this_thread::sleep_for(1ms);
        return QStringLiteral("fertig");
    });
    ASSERT_TRUE(result.valid());
    // The pause gives the work time to enter its loop. The flag must be set before get, which
    // would otherwise wait forever on this thread.
    std::this_thread::sleep_for(20ms);
    release = true;
    EXPECT_EQ(result.get(), QStringLiteral("fertig"));
    EXPECT_NE(workThread.load(), 0u);
    EXPECT_NE(workThread.load(), KQTask_ThreadID());
    // Asked again (and by several threads): the same result, the work ran once.
    EXPECT_EQ(result.get(), QStringLiteral("fertig"));
}

TEST(FoundationTaskResult, SeveralThreadsGetTheOneResult)
{
    std::atomic<int> runs{0};
    KQTask_Result<int> result = KQTask_Result<int>::start(QStringLiteral("ResultTest"), [&] {
        ++runs;
        std::this_thread::sleep_for(10ms);
        return 42;
    });
    std::vector<std::thread> readers;
    std::atomic<int> sum{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] { sum += result.get(); });
    for (std::thread &t : readers)
        t.join();
    // Four readers add 42 each, which makes 168, while the work itself ran once.
    EXPECT_EQ(sum.load(), 4 * 42);
    EXPECT_EQ(runs.load(), 1);
}

TEST(FoundationTaskResult, AnExceptionOfTheWorkIsRaisedByGet)
{
    // The lambda names int as its return type, because a body that just throws would be taken as
    // void.
    KQTask_Result<int> result = KQTask_Result<int>::start(
        QStringLiteral("ResultTest"), []() -> int { throw std::runtime_error("kaputt"); });
    try {
        result.get();
        ADD_FAILURE() << "get did not raise the work's exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "kaputt");
    }
}

TEST(FoundationTaskResult, DestroyingOrReplacingAStartedResultWaitsForItsWork)
{
    std::atomic<bool> done{false};
    {
        KQTask_Result<bool> result = KQTask_Result<bool>::start(QStringLiteral("ResultTest"), [&] {
            std::this_thread::sleep_for(50ms);
            done = true;
            return true;
        });
    }
    EXPECT_TRUE(done.load()) << "the destructor did not wait for the work";

    done = false;
    KQTask_Result<bool> result = KQTask_Result<bool>::start(QStringLiteral("ResultTest"), [&] {
        std::this_thread::sleep_for(50ms);
        done = true;
        return true;
    });
    // The replaced work would have returned true, so false from get shows that the new value took
    // its place.
    result = KQTask_Result<bool>::ready(false);
    EXPECT_TRUE(done.load()) << "the assignment did not wait for the work it replaced";
    EXPECT_FALSE(result.get());
}

TEST(FoundationTaskResult, EmptyAndReadyResults)
{
    KQTask_Result<int> empty;
    EXPECT_FALSE(empty.valid());
    empty.wait(); // returns at once
    KQTask_Result<int> ready = KQTask_Result<int>::ready(7);
    EXPECT_TRUE(ready.valid());
    EXPECT_EQ(ready.get(), 7);
    KQTask_Result<int> moved = std::move(ready);
    EXPECT_EQ(moved.get(), 7);
}

} // namespace
