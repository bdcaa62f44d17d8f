// Waiting in tests on the main thread: serves the main queue's hand-offs and Qt's events until a
// condition holds, so tasks that hand work to the main thread can finish while the test waits.
#pragma once

#include <functional>

// True as soon as cond holds (the main queue is served once more then); false after ms.
bool KQTest_PumpUntil(const std::function<bool()> &cond, int ms = 10000);
// Serves the main queue and events for ms.
void KQTest_PumpFor(int ms);
// Lets Qt run (events, timers, deferred deletions) until cond holds; false after ms. For tests whose
// tasks reach the main thread through posted events only.
bool KQTest_WaitUntil(const std::function<bool()> &cond, int ms = 5000);
// Runs proc in a task while the main thread keeps serving hand-offs; false when it did not finish
// within ms.
bool KQTest_RunInTask(const std::function<void()> &proc, int ms = 10000);
