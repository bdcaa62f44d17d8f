// What a transaction needs of the session: the connection it sends and reads through, the session's
// control variables with the line owner (guarded by one lock, so any thread reads and changes them
// without a hand-off to the main thread), the hooks into the ping timer and the session client, and
// the protocol's waits and time-outs (injectable for tests). The session client owns one of these; it
// is kept to the state the transactions touch.
#pragma once

#include "session/wire_format.h"

#include "session/tcp_client.h"
#include "session/tcp_connection.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class CTCP_vorlak_SendeVorgang;

// The blocking byte link of the session. Read and Write run in the calling thread; only the line
// owner calls them. Failures raise the connection layer's exceptions (tcp_connection.h): a read that
// runs out of time raises EKQTCP_ReadTimeout and keeps what already arrived for the next read.
class IKQWireLink
{
public:
    virtual ~IKQWireLink() = default;
    virtual void Write(const QByteArray &bytes) = 0;
    // Exactly count bytes (0 counts as 1) within timeoutSec of the last byte.
    virtual QByteArray Read(double timeoutSec, int count) = 0;
    // The certificate check of the live connection.
    virtual bool Check_KQ_SSLZert() = 0;
    // The text of the connect steps, for the error text of a failed opening exchange.
    virtual QString ConnProt() const { return QString(); }
};

// The session client's connection object as a link.
class KQWireLink_Client : public IKQWireLink
{
public:
    explicit KQWireLink_Client(CTCP_Client &client)
        : m_client(client)
    {}
    void Write(const QByteArray &bytes) override;
    QByteArray Read(double timeoutSec, int count) override;
    bool Check_KQ_SSLZert() override;
    QString ConnProt() const override;

private:
    CTCP_Client &m_client;
};

// A bare connection as a link (tools and tests); the certificate check is the caller's.
class KQWireLink_Connection : public IKQWireLink
{
public:
    explicit KQWireLink_Connection(CKQTcpConnection &connection, std::function<bool()> certCheck = {})
        : m_connection(connection)
        , m_certCheck(std::move(certCheck))
    {}
    void Write(const QByteArray &bytes) override;
    QByteArray Read(double timeoutSec, int count) override;
    bool Check_KQ_SSLZert() override { return m_certCheck ? m_certCheck() : true; }

private:
    CKQTcpConnection &m_connection;
    std::function<bool()> m_certCheck;
};

// Waits and limits of the protocol. Tests shorten them; nothing else changes them.
struct KQWireTiming
{
    int pollMs = 100;          // poll for the line and for the reconnect
    int endPauseMs = 100;      // pause at the end of an exchange
    int resendPauseMs = 500;   // pause before a resend
    double readTimeout = 30.0; // one server message
    double streamExtra = 60.0; // added after an upload stream
    double reconnectTimeout = 180.0;
    double statusDelay = 3.0;     // first progress display, also the wait of a single-byte read
    double statusDelayBusy = 5.0; // the same while the main status line shows a text
    double statusEvery = 1.0;
    double blockReadWait = 3.0;
    int firstBlock = 1024;
    int blockStep = 10240;
    int blockCap = 204800;
    double fastWrite = 0.1;
    qint64 maxMessage = 64LL * 1024 * 1024; // one server message at most
};

class CTCP_vorlak_SessionContext
{
public:
    CTCP_vorlak_SessionContext();
    CTCP_vorlak_SessionContext(const CTCP_vorlak_SessionContext &) = delete;
    CTCP_vorlak_SessionContext &operator=(const CTCP_vorlak_SessionContext &) = delete;

    // The connection; not owned. Null means not connected.
    void setLink(IKQWireLink *link) { m_link.store(link); }
    IKQWireLink *link() const { return m_link.load(); }

    // Accessors of the control variables. Each is one step under the context's lock, on the calling
    // thread: the exchanges of several threads see one order of changes, as a test-and-set on the
    // main thread would give them, without waiting for the main thread.
    int GetNewCommID();
    bool GetTcpConnected(CTCP_vorlak_Send_Typ checkType);
    bool GetTryReconnect();
    bool GetIsReconnecting();
    void SetIsReconnecting(bool value);
    // Sets the reconnecting flag unless it is set already; true when this call set it.
    bool TestAndSetReconnecting();
    // A count: concurrent exchanges may each run a command at the same time.
    bool GetIsTCPFunkProcessing();
    void SetIsTCPFunkProcessing(bool value);
    QString GetReconnectSecID();
    void SetReconnect(const QString &secId);
    CTCP_vorlak_SendeVorgang *GetActiveVorgang();
    // The test-and-set of the line: take (kzSetzen) succeeds only when the line is free, give back
    // only for its owner.
    bool SetActiveVorgang(CTCP_vorlak_SendeVorgang *vorgang, bool kzSetzen);
    bool KommuniziertGerade();
    void SetConnected(bool connected);
    // Each new connection gets the next number; a transaction keeps the number of the connection it
    // ran on, so that it closes that one and never one that a reconnect has made since.
    quint64 ConnectionNumber();
    bool IsConnection(quint64 number);
    // Abandons whatever exchange holds the line (the session reset before "RELEASE").
    void ClearActive();

    // All control variables at one moment.
    struct ControlVars
    {
        bool connected = false;
        bool reconnect = false;
        bool isReconnecting = false;
        QString reconnectSecure;
        bool reconnected = false;
        bool funkProcessing = false;
    };
    ControlVars Snapshot();

    // Hooks the session client and the ping timer fill; empty slots do nothing.
    std::function<void()> disconnect;
    std::function<void()> pingResetTimer;
    std::function<void()> pingStart;
    std::function<void()> pingStop;
    std::function<void()> pingSendResizeAgain;

    KQWireTiming timing;
    // Seconds on a monotonic clock; replaceable so that time-out tests need not wait.
    std::function<double()> clock;
    // A pause of the calling thread.
    std::function<void(int ms)> sleep;

    double now() const { return clock(); }
    void pause(int ms) const
    {
        if (ms > 0)
            sleep(ms);
    }

private:
    std::atomic<IKQWireLink *> m_link{nullptr};
    // Control variables and the line owner, under m_lock.
    std::mutex m_lock;
    bool m_connected = false;
    bool m_reconnect = false;
    bool m_isReconnecting = false;
    QString m_reconnectSecure;
    bool m_reconnected = false;
    int m_funkProcessing = 0;
    int m_commLfd = 0;
    quint64 m_connection = 0;
    CTCP_vorlak_SendeVorgang *m_active = nullptr;
};
