// Runtime-core costs: one trace enter/leave pair, and one KQTask_SyncToMain round trip from a task
// while the main thread drains the queue (in KQTask_Beenden, or in its event loop).
#include "bench/bench_support.h"
#include "foundation/jump_history.h"
#include "foundation/tasks.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kBatch = 500; // round trips per task

void BM_TraceEnterLeave(benchmark::State &state)
{
    const QString name = QStringLiteral("CBench.Method");
    if (state.thread_index() == 0)
        KQJumpH_Reset();
    for (auto _ : state) {
        KQJumpH_Enter(name);
        KQJumpH_Leave(name);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceEnterLeave);
BENCHMARK(BM_TraceEnterLeave)->Threads(4)->UseRealTime();

void BM_TraceGuard(benchmark::State &state)
{
    for (auto _ : state) {
        KQ_TRACE("CBench.Guarded");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TraceGuard);

// The task starts its round trips first; ending it sets the end flag, which a task still in its
// initial wait would obey without running.
IKQTaskPtr startSyncTask(std::atomic<bool> &started, int count)
{
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Bench.Sync"), [&started, count] {
        started = true;
        int sum = 0;
        for (int i = 0; i < count; ++i)
            KQTask_SyncToMain(QStringLiteral("Bench.Sync|Step"), [&sum] { ++sum; });
        benchmark::DoNotOptimize(sum);
    });
    while (!started)
        std::this_thread::yield();
    return task;
}

// Main thread waiting in KQTask_Beenden, which runs the hand-offs as they arrive.
void BM_SyncToMainRoundTrip_Beenden(benchmark::State &state)
{
    for (auto _ : state) {
        std::atomic<bool> started{false};
        IKQTaskPtr task = startSyncTask(started, kBatch);
        KQTask_Beenden(task, 0);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["per_round_trip"] = benchmark::Counter(
        double(kBatch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncToMainRoundTrip_Beenden)->UseRealTime()->Unit(benchmark::kMillisecond);

// Main thread in its event loop: each hand-off wakes it through a posted call.
void BM_SyncToMainRoundTrip_EventLoop(benchmark::State &state)
{
    for (auto _ : state) {
        QEventLoop loop;
        IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Bench.Loop"), [&loop] {
            int sum = 0;
            for (int i = 0; i < kBatch; ++i)
                KQTask_SyncToMain(QStringLiteral("Bench.Loop|Step"), [&sum] { ++sum; });
            benchmark::DoNotOptimize(sum);
            KQTask_QueueToMain(QStringLiteral("Bench.Loop|Quit"), [&loop] { loop.quit(); });
        });
        loop.exec();
        KQTask_Beenden(task, 0);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["per_round_trip"] = benchmark::Counter(
        double(kBatch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncToMainRoundTrip_EventLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Hand-offs need an application object on the main thread, which drains the queue.
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
