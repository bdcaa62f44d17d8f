// Shared fixture of the connection tests: a temporary HOME with its work folder, main-form hooks that
// say "not ending", a fake name resolver, an installation pinned to the test server's certificate and
// a recorder for the pauses between connect tries.
#pragma once

#include "session/tcp_client.h"

#include "foundation/ini_settings.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include "tests/session/tsan_build.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

// Answers from a table; counts the look-ups per name.
class KQFakeResolver : public IKQNameResolver
{
public:
    // Each call counts once under its name, before the family is looked at, so unknown names count
    // too and separate IPv4 and IPv6 queries for one host add 2. An unknown name gives an empty
    // list, not an error.
    QStringList resolve(const QString &host, KQAddressFamily family) override
    {
        std::lock_guard<std::mutex> lk(m_lock);
        ++m_calls[host];
        if (family == KQAddressFamily::IPv4)
            return m_v4.value(host);
        if (family == KQAddressFamily::IPv6)
            return m_v6.value(host);
        return m_v6.value(host) + m_v4.value(host);
    }
    void add(const QString &host, const QStringList &v4, const QStringList &v6)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_v4[host] = v4;
        m_v6[host] = v6;
    }
    int calls(const QString &host)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_calls.value(host);
    }

private:
    std::mutex m_lock;
    QHash<QString, QStringList> m_v4, m_v6;
    QHash<QString, int> m_calls;
};

// A loopback port on which nothing listens (connects are refused).
inline int kqClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel for any free one.
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
    socklen_t len = sizeof sin;
    // Reads back the port the kernel picked; until this call sin still holds 0.
    getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    ::close(fd);
    return ntohs(sin.sin_port);
}

class KQConnectionTest : public ::testing::Test
{
protected:
    // The default server host of the tests; resolves to both loopback addresses.
    static constexpr const char *kHost = "kq-server.test";

    void SetUp() override
    {
        KQMain_Hooks() = {};
        // The hook reads m_ending on each call, so a test or the timeout in runOffMain can switch
        // to "ending" in mid-run.
        KQMain_Hooks().beenden = [this] { return m_ending.load(); };
        const QString work = m_home.path() + QStringLiteral("/vorlak/");
        QDir().mkpath(work);
        KQFile_SetFolder(KQFolder::Work, work);
        // The flag belongs to the class and not to one client, so it would otherwise carry over
        // from the previous test.
        CTCP_Client::ResetDirectEntryFlag();
        m_resolver = std::make_shared<KQFakeResolver>();
        m_resolver->add(QString::fromLatin1(kHost), {QStringLiteral("127.0.0.1")}, {QStringLiteral("::1")});
        m_install = KQTcpInstallation::defaults();
        m_install.serverHost = QString::fromLatin1(kHost);
        const KQTestCertificate &cert = KQTestServer_Certificate();
        m_install.cert = {cert.serialHex, cert.md5Hex, cert.sha256Hex};
    }

    void TearDown() override
    {
        // The beenden hook captured this fixture and must be gone before the fixture is destroyed.
        KQMain_Hooks() = {};
        KQFile_SetFolder(KQFolder::Work, QString());
    }

    void setIni(const QString &section, const QString &key, const QString &value,
                const QString &file = "vorlak", int mode = 0)
    {
        IniFileWrite(file, section, key, value, mode);
    }

    // The client's pause callback points into the fixture, so the client must not outlive the
    // test.
    std::unique_ptr<CTCP_Client> makeClient(const QList<int> &ports, bool tls = true)
    {
        KQTcpClientEnv env;
        env.resolver = m_resolver;
        // Only notes the length and returns at once, so retry tests don't really wait and can
        // check the sequence through pauses().
        env.pause = [this](int ms) {
            std::lock_guard<std::mutex> lk(m_pauseLock);
            m_pauses << ms;
        };
        env.hostName = [] { return QStringLiteral("testhost"); };
        env.userName = [] { return QStringLiteral("tester"); };
        // Takes a copy of m_install: changes a test makes after this call don't reach this client.
        // m_clusterAnswerMs must likewise be set beforehand.
        env.installation = std::make_shared<KQTcpInstallation>(m_install);
        env.clusterAnswerMs = m_clusterAnswerMs;
        auto client = std::make_unique<CTCP_Client>(QStringLiteral("vorlak"), ports, env);
        client->ConnectSSL = tls;
        return client;
    }

    QString lastCluster()
    {
        // The section equals the name makeClient gives its clients; an absent entry reads as an
        // empty string.
        return IniFileRead(QStringLiteral("TCPClient"), QStringLiteral("vorlak"),
                           QStringLiteral("LastCluster"), QString(), 1);
    }

    QList<int> pauses()
    {
        std::lock_guard<std::mutex> lk(m_pauseLock);
        return m_pauses;
    }

    // Runs work on a thread of its own while this (the main) thread serves its hand-offs.
    void runOffMain(const std::function<void()> &work, int timeoutMs = KQTest_BudgetMs(20000))
    {
        std::atomic<bool> finished{false};
        std::thread t([&] {
            work();
            finished = true;
        });
        QElapsedTimer timer;
        timer.start();
        while (!finished) {
            // Work may block until the main thread has run a task for it, so a plain join here
            // could wait forever.
            KQTask_ProcessMainQueue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // Past the limit the failure is recorded once, as m_ending then blocks this branch.
            // The loop still runs on until work returns, because the thread has to be joined; the
            // beenden hook now answers true so that work can give up.
            if (timer.elapsed() > timeoutMs && !m_ending) {
                ADD_FAILURE() << "work did not end in time";
                m_ending = true;
            }
        }
        t.join();
        // Runs tasks queued between the last pass of the loop and the end of the thread.
        KQTask_ProcessMainQueue();
    }

    TempHome m_home;
    std::atomic<bool> m_ending{false};
    std::shared_ptr<KQFakeResolver> m_resolver;
    KQTcpInstallation m_install;
    int m_clusterAnswerMs = 0; // 0 = the program's deadline for the cluster answer
    std::mutex m_pauseLock;
    QList<int> m_pauses;
};
