// Whether this is a ThreadSanitizer build, for tests of Qt backends that start Qt's own D-Bus thread:
// Qt is not instrumented, so the sanitizer cannot see that thread's hand-overs; the other builds test
// the real backends. Also the time budgets of tests that wait for real work, which the sanitizer slows.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define KQ_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KQ_TSAN_BUILD 1
#endif
#endif

// Qt's system position backend asks the system bus from that thread.
#ifdef KQ_TSAN_BUILD
#define KQ_SKIP_SYSTEM_POSITION_BACKEND_UNDER_TSAN() GTEST_SKIP() << "Qt's D-Bus thread is not instrumented"
#else
#define KQ_SKIP_SYSTEM_POSITION_BACKEND_UNDER_TSAN() (void)0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KQ_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_ASAN_BUILD 1
#endif
#endif

// A budget for real work a test waits for (a whole exchange or download over loopback TLS). Only a hang
// reaches it; a sanitizer makes the work several times slower, so its build gives more room.
#ifdef KQ_TSAN_BUILD
constexpr int kqTestBudgetScale = 5;
#elif defined(KQ_ASAN_BUILD)
constexpr int kqTestBudgetScale = 3;
#else
constexpr int kqTestBudgetScale = 1;
#endif
constexpr int KQTest_BudgetMs(int ms)
{
    return ms * kqTestBudgetScale;
}
