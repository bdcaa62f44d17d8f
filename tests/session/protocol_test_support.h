// Shared fixture of the protocol tests: a temporary HOME, fake main-form, box and shell hooks that
// record what the session asked of them, empty handler tables, a session context with short waits,
// and a helper that runs an exchange off the main thread while the main thread serves hand-offs.
#pragma once

#include "session/command_dispatch.h"
#include "session/function_registry.h"
#include "session/send_transaction.h"
#include "session/shell_interface.h"

#include "foundation/box_hooks.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include "session/tcp_connection.h"
#include "tests/session/tsan_build.h"
#include "tests/support/session_loopback.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

struct KQProtoRecord
{
    std::mutex mutex;
    QStringList statuses;
    QStringList errorReports;
    struct End
    {
        QString titel, txt;
        bool keepApp = true;
    };
    QList<End> sessionEnds;
    QStringList boxCalls;

    QStringList errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errorReports;
    }
    QList<End> ends()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sessionEnds;
    }
};

class KQProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQMain_Hooks() = {};
        KQBox_Hooks() = {};
        KQShell_Hooks() = {};
        KQCommand_Handlers() = {};
        KQFunctions_Slots() = {};
        KQMain_Hooks().beenden = [this] { return m_ending.load(); };
        KQMain_Hooks().beendeSession = [this](const QString &t, const QString &x, bool keep) {
            {
                std::lock_guard<std::mutex> lock(m_rec.mutex);
                m_rec.sessionEnds.append({t, x, keep});
            }
            if (m_endSessionEnds)
                m_ending = true;
        };
        KQMain_Hooks().setStatus = [this](const QString &text, const QString &) {
            std::lock_guard<std::mutex> lock(m_rec.mutex);
            m_rec.statuses.append(text);
        };
        KQMain_Hooks().errorReport = [this](const QString &titel, const QString &text, bool) {
            std::lock_guard<std::mutex> lock(m_rec.mutex);
            m_rec.errorReports.append(titel + QLatin1Char('|') + text);
        };
        KQFile_ChooseWorkFolder();
        // The folder manager sets the temporary folder in the program.
        KQFile_SetFolder(KQFolder::TempBase, m_home.path() + QStringLiteral("/tmp"));
        // With a test environment set, error reports carry the technical text.
        KQMain_SetTestUmgebung(QStringLiteral("TEST"));
        KQMain_SetStatus(QStringLiteral("*"));
        KQMain_SetStatusZusatz(QStringLiteral("*"));
        m_ctx.timing.pollMs = 5;
        m_ctx.timing.endPauseMs = 0;
        m_ctx.timing.resendPauseMs = 5;
        m_ctx.pingResetTimer = [this] { ++m_resetTimer; };
        m_ctx.pingSendResizeAgain = [this] { ++m_resizeAgain; };
    }

    void TearDown() override
    {
        KQMain_SetTestUmgebung(QString());
        KQCommand_Handlers() = {};
        KQFunctions_Slots() = {};
        KQShell_Hooks() = {};
        KQBox_Hooks() = {};
        KQMain_Hooks() = {};
    }

    // Runs work on a thread of its own, as a task would, while this (the main) thread serves the
    // hand-offs it makes. Fails the test when it does not end within timeoutMs.
    void runOffMain(const std::function<void()> &work, int timeoutMs = KQTest_BudgetMs(20000))
    {
        std::atomic<bool> finished{false};
        std::thread t([&] {
            work();
            finished = true;
        });
        bool timedOut = false;
        QElapsedTimer timer;
        timer.start();
        while (!finished) {
            KQTask_ProcessMainQueue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // One failure, then the exchange is told to give up; the loop waits on for it.
            if (!timedOut && timer.elapsed() > timeoutMs) {
                timedOut = true;
                ADD_FAILURE() << "exchange did not end in " << timeoutMs << " ms";
                m_ending = true; // makes every wait of the exchange give up
            }
        }
        t.join();
        KQTask_ProcessMainQueue();
    }

    TempHome m_home;
    KQProtoRecord m_rec;
    std::atomic<bool> m_ending{false};
    bool m_endSessionEnds = true;
    std::atomic<int> m_resetTimer{0};
    std::atomic<int> m_resizeAgain{0};
    CTCP_vorlak_SessionContext m_ctx;
};

// Whole exchanges over loopback TLS against the scripted test server.
class KQExchangeTest : public KQProtocolTest
{
protected:
    bool connect()
    {
        const QString failure = KQTest_ConnectSession(m_server, m_conn, m_link, m_ctx);
        if (!failure.isEmpty())
            ADD_FAILURE() << failure.toStdString();
        return failure.isEmpty();
    }

    bool exchange(const QString &data, CTCP_vorlak_Send_Typ typ, QString *fehler = nullptr)
    {
        bool ok = false;
        runOffMain([&] {
            CTCP_vorlak_SendeVorgang v(m_ctx, data, typ, false);
            ok = v.Sende();
            if (fehler)
                *fehler = v.fehlerMeld();
        });
        return ok;
    }

    KQTestServer m_server;
    CKQTcpConnection m_conn;
    KQWireLink_Connection m_link{m_conn};
};
