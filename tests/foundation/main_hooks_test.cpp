// Main-form hooks and facades: behaviour without hooks, the status and its second line, the hooks
// called on the main thread, and the program-wide texts under concurrent use.
#include "foundation/app_exit.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

class FoundationMainHooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQMain_Hooks() = KQMainHooks();
        clearStatus();
    }
    void TearDown() override
    {
        KQMain_Hooks() = KQMainHooks();
        clearStatus();
        clearProgramTexts();
    }
    // The program-wide texts as a process starts with them; later tests of the process read them.
    static void clearProgramTexts()
    {
        KQMain_SetSessionID(QString());
        KQMain_SetLogin(QString());
        KQMain_SetDeviceID(QString());
        KQMain_SetSprache(QString());
        KQMain_SetActiveWindows(QString(), QString());
        KQMain_SetAppStarting(false);
        KQMain_SetAppState(as_starting);
    }
    static void clearStatus()
    {
        KQMain_SetStatus(QStringLiteral("reset"));
        KQMain_SetStatus(QStringLiteral("*"));
    }
    // Records every call of the status hook as "text|action".
    void watchStatus()
    {
        KQMain_Hooks().setStatus = [this](const QString &text, const QString &action) {
            m_shown.append(text + QLatin1Char('|') + action);
            m_onMain = m_onMain && KQTask_IsMainThread();
        };
    }

    QStringList m_shown;
    bool m_onMain = true;
};

TEST_F(FoundationMainHooks, WithoutHooksFacadesAreSafe)
{
    EXPECT_TRUE(KQMain_Beenden());
    KQMain_BeendeSession(QStringLiteral("T"), QStringLiteral("x"), true);
    KQMain_SetCaption(QStringLiteral("cap"));
    KQMain_SetNotificationBadge(QStringLiteral("3"));
    KQMain_RefreshGUI();
    KQMain_SetStatus(QStringLiteral("Loading"), QStringLiteral("Stop"));
    const RKQM_StatusData s = KQMain_Status();
    EXPECT_EQ(s.text, QStringLiteral("Loading"));
    EXPECT_EQ(s.action_text, QStringLiteral("Stop"));
    EXPECT_FALSE(KQMain_StatusHatAktion());
}

TEST_F(FoundationMainHooks, DirectHooksGetTheirArguments)
{
    QString got;
    KQMain_Hooks().beendeSession = [&](const QString &t, const QString &x, bool keep) {
        got = t + QLatin1Char('/') + x + (keep ? QStringLiteral("/keep") : QStringLiteral("/close"));
    };
    KQMain_Hooks().caption = [&](const QString &t) { got += QStringLiteral(" cap:") + t; };
    KQMain_Hooks().beenden = [] { return false; };
    KQMain_BeendeSession(QStringLiteral("Titel"), QStringLiteral("Text"), false);
    KQMain_SetCaption(QStringLiteral("Kunde"));
    EXPECT_EQ(got, QStringLiteral("Titel/Text/close cap:Kunde"));
    EXPECT_FALSE(KQMain_Beenden());
}

TEST_F(FoundationMainHooks, StarWithNothingShownChangesNothing)
{
    watchStatus();
    KQMain_SetStatus(QStringLiteral("*"));
    EXPECT_TRUE(m_shown.isEmpty());
    KQMain_SetStatus(QStringLiteral("Busy"));
    KQMain_SetStatusZusatz(QStringLiteral("3 waiting"));
    KQMain_SetStatus(QStringLiteral("*"));
    const QStringList expected
        = {QStringLiteral("Busy|"), QStringLiteral("Busy") + QChar(0x8A) + "3 waiting|", QStringLiteral("|")};
    EXPECT_EQ(m_shown, expected);
    EXPECT_EQ(KQMain_Status().zusatz, QString());
}

TEST_F(FoundationMainHooks, NewStatusClearsSecondLine)
{
    KQMain_SetStatus(QStringLiteral("One"));
    KQMain_SetStatusZusatz(QStringLiteral("extra"));
    KQMain_SetStatus(QStringLiteral("Two"), QStringLiteral("Cancel"), [] {});
    const RKQM_StatusData s = KQMain_Status();
    EXPECT_EQ(s.text, QStringLiteral("Two"));
    EXPECT_EQ(s.zusatz, QString());
    EXPECT_TRUE(KQMain_StatusHatAktion());
}

TEST_F(FoundationMainHooks, SecondLineUpdatesOnceAndStarIsNotShown)
{
    watchStatus();
    KQMain_SetStatusZusatz(QStringLiteral("*"));
    EXPECT_TRUE(m_shown.isEmpty()) << "a star second line without status shows nothing";
    EXPECT_EQ(KQMain_Status().zusatz, QStringLiteral("*"));
    KQMain_SetStatus(QStringLiteral("Main"));
    KQMain_SetStatusZusatz(QStringLiteral("*"));
    KQMain_SetStatusZusatz(QStringLiteral("Line"));
    KQMain_SetStatusZusatz(QStringLiteral("Line"));
    const QStringList expected
        = {QStringLiteral("Main|"), QStringLiteral("Main|"), QStringLiteral("Main") + QChar(0x8A) + "Line|"};
    EXPECT_EQ(m_shown, expected);
}

TEST_F(FoundationMainHooks, StatusActionClearsBeforeRunning)
{
    int ran = 0;
    KQMain_SetStatus(QStringLiteral("Searching"), QStringLiteral("Stop"), [&] {
        ++ran;
        EXPECT_EQ(KQMain_Status().text, QString());
        KQMain_SetStatus(QStringLiteral("Stopped"));
    });
    KQMain_StatusAktion();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(KQMain_Status().text, QStringLiteral("Stopped"));
    EXPECT_FALSE(KQMain_StatusHatAktion());
    KQMain_StatusAktion(); // no action: only clears
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(KQMain_Status().text, QString());
}

TEST_F(FoundationMainHooks, FacadesFromTaskCallHooksOnMainThread)
{
    watchStatus();
    std::atomic<int> envCalls{0};
    std::atomic<bool> envOnMain{true};
    QString badge;
    KQMain_Hooks().umgebungsText = [&] {
        ++envCalls;
        envOnMain = envOnMain && KQTask_IsMainThread();
    };
    KQMain_Hooks().notifBadge
        = [&](const QString &b) { badge = KQTask_IsMainThread() ? b : QStringLiteral("wrong"); };
    std::atomic<bool> started{false};
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.Facades"), [&started] {
        started = true;
        KQMain_SetStatus(QStringLiteral("From task"));
        KQMain_SetTestUmgebung(QStringLiteral("TEST"));
        KQMain_SetTestMandant(QStringLiteral("M1"));
        KQMain_SetUmgebungsinfo(QStringLiteral("info"));
        KQMain_SetNotificationBadge(QStringLiteral("7"));
        KQMain_SetVertProg(QStringLiteral("PROG1"));
    });
    while (!started)
        std::this_thread::yield();
    KQTask_Beenden(task, 0);
    EXPECT_EQ(m_shown, QStringList{QStringLiteral("From task|")});
    EXPECT_TRUE(m_onMain);
    EXPECT_EQ(envCalls.load(), 3);
    EXPECT_TRUE(envOnMain.load());
    EXPECT_EQ(badge, QStringLiteral("7"));
    EXPECT_EQ(KQMain_TestUmgebung(), QStringLiteral("TEST"));
    EXPECT_EQ(KQMain_TestMandant(), QStringLiteral("M1"));
    EXPECT_EQ(KQMain_Umgebungsinfo(), QStringLiteral("info"));
    EXPECT_EQ(KQMain_VertProg(), QStringLiteral("PROG1"));
}

// Clearing a status that shows nothing, or setting the second line it already shows, changes nothing
// and so does not wait for the main thread (the end of every exchange asks for it from a task);
// clearing one that shows a text still reaches the hook on the main thread.
TEST_F(FoundationMainHooks, ClearingNothingFromATaskDoesNotWaitForTheMainThread)
{
    watchStatus();
    std::atomic<bool> done{false};
    std::thread plain([&done] {
        KQMain_SetStatus(QStringLiteral("*"));
        KQMain_SetStatusZusatz(QString());
        done = true;
    });
    // This thread serves no hand-off while it waits.
    for (int i = 0; i < 2000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load()) << "the task waited for the main thread";
    while (!done)
        KQTask_ProcessMainQueue();
    plain.join();
    EXPECT_TRUE(m_shown.isEmpty());

    KQMain_SetStatus(QStringLiteral("Busy"));
    std::atomic<bool> cleared{false};
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("Test.ClearStatus"), [&cleared] {
        KQMain_SetStatus(QStringLiteral("*"));
        cleared = true;
    });
    while (!cleared)
        KQTask_ProcessMainQueue();
    KQTask_Beenden(task, 0);
    EXPECT_EQ(m_shown, (QStringList{QStringLiteral("Busy|"), QStringLiteral("|")}));
    EXPECT_TRUE(m_onMain);
    EXPECT_EQ(KQMain_Status().text, QString());
}

// Runs call on a thread of its own while this (the main) thread serves no hand-off; false when the call
// waited for the main thread. Serves the queue afterwards, so the call always ends.
bool endsWithoutTheMainThread(const std::function<void()> &call)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        call();
        done = true;
    });
    for (int i = 0; i < 2000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = done.load();
    while (!done)
        KQTask_ProcessMainQueue();
    t.join();
    return ended;
}

// Progress from a task: each text is the status at once, its display follows queued and never makes the
// task wait; a display not yet run shows the newest text, at most one display is due per pace, and the
// last text is always shown.
TEST_F(FoundationMainHooks, ProgressNeverWaitsForTheMainThreadAndShowsTheLastText)
{
    watchStatus();
    struct Step
    {
        const char *call; // "show <text>", "finish" or "serve" (the main thread runs its queue)
        QStringList shownAfter;
    };
    struct Row
    {
        int paceMs;
        QList<Step> steps;
    };
    const Row rows[] = {
        // Never due twice: the first text goes at once, the others wait for finish().
        {3600000,
         {{"show a", {}},
          {"serve", {"a|"}},
          {"show b", {"a|"}},
          {"show c", {"a|"}},
          {"serve", {"a|"}},
          {"finish", {"a|"}},
          {"serve", {"a|", "c|"}}}},
        // Always due: every text goes, but one not yet shown is replaced; finish() adds nothing shown.
        {0,
         {{"show a", {}},
          {"show b", {}},
          {"serve", {"b|"}},
          {"show c", {"b|"}},
          {"serve", {"b|", "c|"}},
          {"finish", {"b|", "c|"}},
          {"serve", {"b|", "c|"}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.paceMs);
        m_shown.clear();
        KQMain_StatusProgress progress(row.paceMs);
        for (const Step &step : row.steps) {
            const QString call = QLatin1String(step.call);
            SCOPED_TRACE(step.call);
            if (call == QLatin1String("serve")) {
                KQTask_ProcessMainQueue();
            } else {
                EXPECT_TRUE(endsWithoutTheMainThread([&] {
                    if (call == QLatin1String("finish"))
                        progress.finish();
                    else
                        progress.show(call.mid(5));
                })) << "it waited for the main thread";
                if (call != QLatin1String("finish")) {
                    EXPECT_EQ(KQMain_Status().text, call.mid(5)) << "the status is set at once";
                }
            }
            EXPECT_EQ(m_shown, step.shownAfter);
        }
    }
    EXPECT_TRUE(m_onMain);
}

// Three hundred steps with the main thread held: the loop ends, and one display shows the last text.
TEST_F(FoundationMainHooks, ProgressOfManyStepsEndsWhileTheMainThreadIsHeld)
{
    watchStatus();
    KQMain_SetStatusZusatz(QStringLiteral("second line"));
    m_shown.clear();
    EXPECT_TRUE(endsWithoutTheMainThread([] {
        KQMain_StatusProgress progress;
        for (int i = 1; i <= 300; ++i)
            progress.show(QStringLiteral("step %1").arg(i));
        progress.finish();
    }));
    KQTask_ProcessMainQueue();
    ASSERT_FALSE(m_shown.isEmpty());
    EXPECT_EQ(m_shown.last(), QStringLiteral("step 300|"));
    // As a new status does, each step clears the second line.
    EXPECT_EQ(KQMain_Status().zusatz, QString());
}

TEST_F(FoundationMainHooks, RefreshOnlyOnMainThread)
{
    std::atomic<int> refreshes{0};
    KQMain_Hooks().refresh = [&] { ++refreshes; };
    std::thread other([] { KQMain_RefreshGUI(); });
    other.join();
    EXPECT_EQ(refreshes.load(), 0);
    KQMain_RefreshGUI();
    EXPECT_EQ(refreshes.load(), 1);
}

TEST_F(FoundationMainHooks, ProgramWideTextsUnderConcurrentUse)
{
    // The texts are program-wide: an earlier test in the same process may have left its own.
    clearProgramTexts();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &stop] {
            for (int i = 0; !stop && i < 2000; ++i) {
                const QString v = QStringLiteral("value-%1-%2").arg(t).arg(i);
                KQMain_SetSessionID(v);
                KQMain_SetLogin(v);
                KQMain_SetDeviceID(v);
                KQMain_SetSprache(v);
                KQMain_SetActiveWindows(v, v);
                KQMain_SetAppStarting(i % 2 == 0);
                KQMain_SetAppState(as_active);
            }
        });
        threads.emplace_back([&stop] {
            for (int i = 0; !stop && i < 2000; ++i) {
                const QString s = KQMain_SessionID() + KQMain_Login() + KQMain_DeviceID() + KQMain_Sprache();
                const QString w = KQMain_ActiveWindows();
                (void)KQMain_AppStarting();
                (void)KQMain_AppState();
                ASSERT_TRUE(s.isEmpty() || s.startsWith(QStringLiteral("value-"))) << s.toStdString();
                ASSERT_TRUE(w == QStringLiteral("- / -") || w.startsWith(QStringLiteral("value-")))
                    << w.toStdString();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    KQMain_SetSessionID(QStringLiteral("S1"));
    KQMain_SetLogin(QStringLiteral("user"));
    KQMain_SetDeviceID(QStringLiteral("DEV"));
    KQMain_SetActiveWindows(QStringLiteral("Start"), QString());
    EXPECT_EQ(KQMain_SessionID(), QStringLiteral("S1"));
    EXPECT_EQ(KQMain_Login(), QStringLiteral("user"));
    EXPECT_EQ(KQMain_DeviceID(), QStringLiteral("DEV"));
    EXPECT_EQ(KQMain_ActiveWindowName(), QStringLiteral("-"));
    EXPECT_EQ(KQMain_PreviousWindowName(), QStringLiteral("Start"));
    EXPECT_EQ(KQMain_ActiveWindows(), QStringLiteral("- / Start"));
}

TEST(FoundationAppExit, ExitGoesThroughTheReplaceableRoutine)
{
    std::vector<int> codes;
    KQExitRoutine previous = KQApp_SetExitRoutine([&](int code) { codes.push_back(code); });
    KQApp_Exit(3);
    KQApp_Exit(0);
    KQExitRoutine mine = KQApp_SetExitRoutine(previous);
    EXPECT_EQ(codes, (std::vector<int>{3, 0}));
    EXPECT_TRUE(static_cast<bool>(mine));
}

} // namespace
