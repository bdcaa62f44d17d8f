// Waiting in tests on the main thread: serves the main queue's hand-offs and Qt's events until a
// condition holds, so tasks that hand work to the main thread can finish while the test waits.
#pragma once

#include <QDebug>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

// For a GoogleTest check: EXPECT_TRUE(KQTest_WaitFor([&] { return view->isVisible(); })). Serves the main
// queue and Qt's events (deferred deletions too) until cond holds; after ms a failure that names the wait
// and, when seen is given, what it showed last. Qt's own waiting test macros must not be used instead:
// inside a GoogleTest test their failure returns from the test as a pass. The result is the check: a
// call that drops it waits and then passes whatever happened, so the compiler refuses that.
[[nodiscard]] ::testing::AssertionResult KQTest_WaitFor(const std::function<bool()> &cond, int ms = 10000,
                                                        const std::function<std::string()> &seen = {});

// Waits for cond while the main thread serves nothing: a task that needs a hand-off to the main thread
// cannot get on meanwhile. A failure after ms names the wait.
[[nodiscard]] ::testing::AssertionResult KQTest_WaitHoldingMain(const std::function<bool()> &cond, int ms);

// A value as Qt's debug stream writes it (QRect, QString, numbers), for failure messages.
template <typename T> std::string KQTest_Show(const T &value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text.toStdString();
}

// Waits until get() == want; a failure shows both values.
template <typename Get, typename T>
[[nodiscard]] ::testing::AssertionResult KQTest_WaitForEq(const Get &get, const T &want, int ms = 10000)
{
    return KQTest_WaitFor([&] { return get() == want; }, ms,
                          [&] { return "last " + KQTest_Show(get()) + ", awaited " + KQTest_Show(want); });
}
