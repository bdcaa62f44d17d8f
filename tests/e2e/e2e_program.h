// Shared steps of the end-to-end tests: the real vorlak program started against the scripted TLS test
// server, on a private Xvfb display or offscreen, its controls found on screen by the fill colours the
// server gives them, and waits that only matter when something hangs.
#pragma once

#include "tests/e2e/x_display.h"
#include "tests/lsan/leak_reports.h"
#include "tests/session/tsan_build.h"
#include "tests/support/missing_piece.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"
#include "tests/support/utf16_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace e2e {

// Generous limits: they only matter when something hangs; the good road is fast. Under a sanitizer the
// program (and the web engine's part of it that is instrumented) runs several times slower: the limits
// grow as every test's budgets do.
constexpr int kWaitMs = KQTest_BudgetMs(60000);
// Focus moves through the control's delayed focus request (50 ms), which selects what the field holds:
// typing must start after it, as a person's would.
constexpr int kFocusSettleMs = 400;
// Where the pointer goes after a click: off the program's window, so that no control is drawn hovered.
const QPoint kAway(1200, 880);
// A button with the focus, drawn in "Button*f.*Frame_FuellFarbe" of the built-in style.
const QColor kFocusedButtonColour(201, 245, 241);

inline QString programPath()
{
    // The program lies in the build folder, one level above the test programs.
    QString dir = qEnvironmentVariable("VORLAK_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(dir + QStringLiteral("/vorlak"));
}

// The test server as these tests run it: on the IPv4 loopback only (the program's ini names 127.0.0.1).
inline KQTestServerOptions serverOptions(int waitTimeoutMs = kWaitMs)
{
    KQTestServerOptions options;
    options.waitTimeoutMs = waitTimeoutMs;
    options.ipv6 = false;
    return options;
}

inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The client settings for the test server (see KQTestServer_WriteClientIni); the debug start-up options
// log the start into "<work folder>/Debug/<debugFile>".
inline void writeIni(const QString &home, const KQTestServer &server, const QString &sha256,
                     const QString &debugFile = QString())
{
    const QString debug = debugFile.isEmpty() ? QString()
                                              : QStringLiteral("[Debug]\nStartUpOptions=TCP,\nStartUpFile=")
                                                    + debugFile + QStringLiteral("\n");
    ASSERT_TRUE(KQTestServer_WriteClientIni(home, server, sha256, debug));
}

// Whether the process has a library of that name mapped (the program loads some modules on first use).
inline bool libraryLoaded(qint64 pid, const char *name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

class ProgramTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(programPath()))
            KQ_SKIP_MISSING_PIECE("the vorlak program is not built: " + programPath().toStdString());
    }
    void TearDown() override
    {
        // Only a program without a window (offscreen) or one that did not end on its window's close is
        // still running here.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        // In a sanitizer build the program is instrumented too: a report of it fails the test that ran
        // it, also when the program went on or the test ended it before a check could notice.
        expectNoSanitizerReport();
    }
    void expectNoSanitizerReport()
    {
        if (std::exchange(m_reportChecked, true))
            return;
        const QString report = sanitizerReport();
        EXPECT_TRUE(report.isEmpty()) << "the program's sanitizer reported:\n" << report.toStdString();
    }
    // The first sanitizer report in the program's output (from its first line to its summary); of the
    // leak check's report only the program's leaks, not what a library keeps until the end.
    QString sanitizerReport() const
    {
        QFile f(m_home.path() + QStringLiteral("/vorlak.out"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString out = QString::fromLocal8Bit(f.readAll());
        static const QRegularExpression summary(QStringLiteral("SUMMARY: \\w+Sanitizer:[^\\n]*"));
        QRegularExpressionMatchIterator it = summary.globalMatch(out);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(0).contains(QStringLiteral(" leaked in "))) {
                const QStringList leaks = KQLeak_ProgramLeaks(out);
                if (leaks.isEmpty())
                    continue;
                return leaks.mid(0, 5).join(QStringLiteral("\n\n")) + QLatin1Char('\n') + m.captured(0);
            }
            const qsizetype start = out.lastIndexOf(QStringLiteral("=================="), m.capturedStart());
            const qsizetype from = start < 0 ? qMax<qsizetype>(0, m.capturedStart() - 4000) : start;
            return out.mid(from, m.capturedEnd() - from);
        }
        return {};
    }
    // Xvfb with xdotool; false (the test is skipped) when the tools or the display are missing. Under
    // CI the missing piece is recorded as a failure here, so the caller's skip cannot pass for a run.
    bool startDisplay(E2EXDisplay &x, std::string *skip)
    {
        const QStringList missing = E2EXDisplay::missingTools();
        if (!missing.isEmpty()) {
            *skip = "needs " + missing.join(QStringLiteral(", ")).toStdString()
                    + " (scripts/install-deps installs them)";
            KQTest_NoteMissingPiece(*skip);
            return false;
        }
        QString why;
        if (!x.start(&why)) {
            *skip = "no X display: " + why.toStdString();
            KQTest_NoteMissingPiece(*skip);
            return false;
        }
        // The program goes before its display, the way its user ends it, so that the checks of its end
        // run (the leak check of the address build); a program the test ended already is left alone.
        x.setBeforeStop([this, &x] {
            EXPECT_TRUE(closeThroughWindow(x)) << "the program did not end on its window's close\n"
                                               << programOutput();
        });
        return true;
    }
    // Ends the program through its window's close, as its user does with the window's close button: a
    // question whether to log off that the close raises is answered yes ("y"); the close is asked again
    // while the program goes on. Answers whether it ended (it is left running otherwise).
    bool closeThroughWindow(E2EXDisplay &x)
    {
        if (!running())
            return true;
        const qint64 pid = process.processId();
        QElapsedTimer t;
        t.start();
        qint64 askedAt = -1;
        bool answered = false;
        while (running() && t.elapsed() < kWaitMs) {
            if (askedAt < 0 || t.elapsed() - askedAt > KQTest_BudgetMs(5000)) {
                if (x.closeTopWindow(pid)) {
                    askedAt = t.elapsed();
                    answered = false;
                }
            } else if (!answered && t.elapsed() - askedAt > KQTest_BudgetMs(1500)) {
                x.key(QStringLiteral("y"));
                answered = true;
            }
            process.waitForFinished(100);
        }
        return !running();
    }
    // Starts the program on the given X display, or offscreen when display is empty. German texts.
    // program: another copy of it; extraEnv: variables to set besides.
    void startProgram(const QString &display, const QString &program = programPath(),
                      const QProcessEnvironment &extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extraEnv);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        process.setProcessEnvironment(env);
        // To a file: a full pipe must never stall the program.
        process.setStandardOutputFile(m_home.path() + QStringLiteral("/vorlak.out"));
        m_reportChecked = false;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();
    }
    // Starts the server with its script, writes the client settings for it (see writeIni) and starts the
    // program on the display. Call it inside ASSERT_NO_FATAL_FAILURE.
    void startWithServer(KQTestServer &server, const QString &display, const QString &debugFile = QString())
    {
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        ASSERT_NO_FATAL_FAILURE(
            writeIni(m_home.path(), server, KQTestServer_Certificate().sha256Hex, debugFile));
        ASSERT_NO_FATAL_FAILURE(startProgram(display));
    }
    // The server's script runs to its end without a failure. Inside ASSERT_NO_FATAL_FAILURE when what
    // follows needs the whole exchange.
    void expectScriptDone(KQTestServer &server, int timeoutMs = kWaitMs)
    {
        ASSERT_TRUE(server.waitDone(timeoutMs)) << server.report().toStdString() << programOutput();
        EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    }
    // The same, and the program still runs after it.
    void expectScriptDoneRunning(KQTestServer &server)
    {
        ASSERT_NO_FATAL_FAILURE(expectScriptDone(server));
        EXPECT_TRUE(running()) << programOutput();
    }
    std::string programOutput() const
    {
        QFile f(m_home.path() + QStringLiteral("/vorlak.out"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(4000).toStdString() : std::string();
    }
    bool running() { return !process.waitForFinished(0) && process.state() != QProcess::NotRunning; }
    // Waits until the colour shows on screen (at least minPixels of it); its box, or a null rectangle
    // once the program ended or the wait ran out.
    QRect waitForColour(const E2EXDisplay &x, const QColor &colour, int tolerance = 6, int minPixels = 40,
                        int timeoutMs = kWaitMs)
    {
        QRect found;
        waitUntil(
            [&] {
                found = E2E_FindColour(x.grab(), colour, tolerance, minPixels);
                return !found.isNull() || !running();
            },
            timeoutMs);
        return found;
    }
    // Waits until the colour has gone from the screen (a box dims the window behind it).
    bool waitForColourGone(const E2EXDisplay &x, const QColor &colour, int tolerance = 6)
    {
        return waitUntil([&] { return E2E_FindColour(x.grab(), colour, tolerance).isNull() || !running(); })
               && running();
    }
    // Saves a screenshot into the folder named by VORLAK_E2E_SHOTS, when set, to look at by eye.
    void keepShot(const E2EXDisplay &x, const QString &name) const
    {
        if (!qEnvironmentVariableIsEmpty("VORLAK_E2E_SHOTS"))
            keepShot(x.grab(), name);
    }
    // The same for a screenshot the test has already taken and checks.
    void keepShot(const QImage &shot, const QString &name) const
    {
        const QString dir = qEnvironmentVariable("VORLAK_E2E_SHOTS");
        if (!dir.isEmpty())
            shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Ends the program through its window's close and checks what its sanitizer reported at its end (a
    // test that starts the program again on the same display).
    void endThroughWindow(E2EXDisplay &x)
    {
        EXPECT_TRUE(closeThroughWindow(x)) << "the program did not end on its window's close\n"
                                           << programOutput();
        if (!running())
            expectNoSanitizerReport();
    }
    QProcess process;

private:
    bool m_reportChecked = false; // the output of the program's last start was checked
};

} // namespace e2e
