// Whether this is a ThreadSanitizer build, for tests of Qt backends that start Qt's own D-Bus thread:
// Qt is not instrumented, so the sanitizer cannot see that thread's hand-overs; the other builds test
// the real backends.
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
