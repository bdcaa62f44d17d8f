// Shared fixture of the session client, settings and ping timer tests: a temporary HOME, main-form,
// box and shell hooks that record what the session asked of them, a session client pinned to the test
// server, a clock the test moves by hand, and a loop that serves the main thread while it waits.
#pragma once

#include "session/command_dispatch.h"
#include "session/function_registry.h"
#include "session/send_transaction.h"
#include "session/session_client.h"
#include "session/settings_commands.h"
#include "session/shell_interface.h"
#include "tests/support/pump.h"

#include "foundation/box_hooks.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include "tests/session/connection_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

// A clock that stands still until the test moves it.
struct KQManualClock
{
    std::atomic<double> now{100.0};
    std::function<double()> fn()
    {
        return [this] { return now.load(); };
    }
};

class KQSessionClientTest : public KQConnectionTest
{
protected:
    struct End
    {
        QString titel, txt;
        bool keepApp = true;
    };

    void SetUp() override
    {
        KQConnectionTest::SetUp();
        KQBox_Hooks() = {};
        KQShell_Hooks() = {};
        KQCommand_Handlers() = {};
        KQFunctions_Slots() = {};
        KQMain_Hooks().beendeSession = [this](const QString &t, const QString &x, bool keep) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_ends.append({t, x, keep});
            }
            m_ending = true;
        };
        KQMain_Hooks().setStatus = [this](const QString &text, const QString &) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_statuses.append(text);
        };
        KQMain_Hooks().errorReport = [this](const QString &titel, const QString &text, bool) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_errors.append(titel + QLatin1Char('|') + text);
        };
        KQFile_SetFolder(KQFolder::TempBase, m_home.path() + QStringLiteral("/tmp"));
        KQMain_SetTestUmgebung(QStringLiteral("TEST"));
    }

    void TearDown() override
    {
        m_ending = true;
        if (m_client) {
            // The destructor waits for its tasks while serving the main thread.
            m_client.reset();
        }
        KQMain_SetTestUmgebung(QString());
        KQMain_SetSessionID(QString());
        KQMain_SetLogin(QString());
        KQCommand_Handlers() = {};
        KQFunctions_Slots() = {};
        KQShell_Hooks() = {};
        KQBox_Hooks() = {};
        KQConnectionTest::TearDown();
    }

    CTCP_vorlak_Client &makeSession(const QList<int> &ports)
    {
        KQTcpClientEnv env;
        env.resolver = m_resolver;
        env.pause = [](int) {};
        env.hostName = [] { return QStringLiteral("testhost"); };
        env.userName = [] { return QStringLiteral("tester"); };
        env.installation = std::make_shared<KQTcpInstallation>(m_install);
        KQPingTimerTiming pt;
        pt.tickMs = 5;
        pt.clock = m_clock.fn();
        m_client = std::make_unique<CTCP_vorlak_Client>(ports, env, pt);
        auto &t = m_client->Context().timing;
        t.pollMs = 5;
        t.endPauseMs = 0;
        t.resendPauseMs = 5;
        t.readTimeout = 5.0;
        m_client->timing.pause = [this](int ms) { m_releasePauses.append(ms); };
        KQSettings_Install(m_client.get());
        return *m_client;
    }

    // Serves the main thread until cond holds; false after timeoutMs.
    bool pumpUntil(const std::function<bool()> &cond, int timeoutMs = 10000)
    {
        return KQTest_PumpUntil(cond, timeoutMs);
    }

    void pumpFor(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        pumpUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
    }

    // Starts the session against the server and waits until the ping timer runs.
    bool startSession(KQTestServer &server)
    {
        makeSession(server.portTable());
        m_client->Start();
        // The start task still ends the start-up debug mode after the ping timer runs: a test that
        // starts a debug log of its own must not have it ended by a start task that is late.
        return pumpUntil([&] { return m_client->PingTimer->IsRunning() || !ends().isEmpty(); })
               && ends().isEmpty() && pumpUntil([&] { return !m_client->IsStarting(); });
    }

    static int countOf(const QList<QByteArray> &messages, const QByteArray &message)
    {
        return int(std::count(messages.begin(), messages.end(), message));
    }

    QList<End> ends()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ends;
    }
    QStringList statuses()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_statuses;
    }
    QStringList errors()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_errors;
    }

    KQManualClock m_clock;
    std::unique_ptr<CTCP_vorlak_Client> m_client;
    QList<int> m_releasePauses;
    std::mutex m_lock;
    QList<End> m_ends;
    QStringList m_statuses;
    QStringList m_errors;
};
