// The session client: the one object that stands for the session with the application server. It owns
// the connection object and the ping timer, starts the session (connect, "INIT"), ends it (release,
// disconnect), and keeps the control variables, which live in its session context (under its lock).
#pragma once

#include "session/ping_timer.h"
#include "session/tcp_client.h"
#include "session/transaction_context.h"

#include "foundation/tasks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CTCP_vorlak_SendeVorgang;

// A snapshot of the session's control variables, taken at one moment. The live values are kept by the
// session context that the transactions share; comm_lfd stays inside it.
struct CTCP_ControlVar
{
    bool connected = false;
    bool reconnect = false;
    bool IsReconnecting = false;
    QString reconnect_secure;
    bool reconnected = false;
    bool IsTCPFunkProcessing = false;
};

// The connection as the transactions use it. Messages never interleave: a writer holds the line of
// bytes from the first block of a message to its end byte, and a writer of another thread waits for it
// (bounded) or gives up when that message was abandoned. Every write has a time-out, after which the
// connection is closed so the blocked writer returns; reads are one thread at a time.
class KQSessionLink : public IKQWireLink
{
public:
    explicit KQSessionLink(CTCP_Client &client);
    ~KQSessionLink() override;

    void Write(const QByteArray &bytes) override;
    QByteArray Read(double timeoutSec, int count) override;
    bool Check_KQ_SSLZert() override;
    QString ConnProt() const override;

    // Forgets a message left unfinished; called whenever the connection is closed or made.
    void ResetMessageState();

    int writeTimeoutMs = 30000;    // writes from tasks
    int mainWriteTimeoutMs = 2000; // writes from the main thread, which must not freeze

private:
    void watchdog();

    CTCP_Client &m_client;
    std::mutex m_lock;
    std::condition_variable m_lineCv;  // writers waiting for another exchange's message to end
    std::condition_variable m_watchCv; // the watchdog: stop, or a deadline sooner than its wake-up
    std::chrono::steady_clock::time_point m_watchWake = std::chrono::steady_clock::time_point::max();
    std::thread::id m_owner; // the thread whose message is on the wire; none when the line is free
    bool m_ownerWriting = false;
    bool m_armed = false;
    bool m_timedOut = false;
    bool m_stop = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_readLock;
    std::thread m_watchdog;
};

// Waits and texts of the session client that tests change.
struct KQSessionClientTiming
{
    double connectTimeout = 3.0;
    int releasePauseMs = 1000;
    int taskWaitMs = 500;      // start and reconnect tasks in a reset
    int reconnectPollMs = 100; // the reconnect loop's wait until the new connection may be used
    // The pause after "RELEASE"; null = a pause of the main thread that keeps serving hand-offs.
    std::function<void(int ms)> pause;
};

class CTCP_vorlak_Client
{
public:
    // ports empty = the server ports of the client name "vorlak"; env as for CTCP_Client.
    explicit CTCP_vorlak_Client(const QList<int> &ports = {}, KQTcpClientEnv env = {},
                                KQPingTimerTiming pingTiming = {});
    ~CTCP_vorlak_Client();
    CTCP_vorlak_Client(const CTCP_vorlak_Client &) = delete;
    CTCP_vorlak_Client &operator=(const CTCP_vorlak_Client &) = delete;

    void Start();
    void Reset();
    void Disconnect();

    int GetNewCommID();
    bool GetTcpConnected(CTCP_vorlak_Send_Typ check_type);
    bool GetTryReconnect();
    bool GetIsReconnecting();
    bool GetIsTCPFunkProcessing();
    void SetIsTCPFunkProcessing(bool value);
    QString GetReconnectSecID();
    void SetReconnect(const QString &SecID);
    CTCP_vorlak_SendeVorgang *GetActiveVorgang();
    bool SetActiveVorgang(CTCP_vorlak_SendeVorgang *vorgang, bool kz_setzen);
    bool KommuniziertGerade();
    void DevInfo_Aktualisieren();
    CTCP_ControlVar CVar();

    // Seconds until the session time-out; false without a running ping timer.
    bool GetTimeout(int &timeout);
    // The resize infos (settings_commands.cpp), built on the main thread.
    QString GetResizeInfos();
    // "GET_SETTINGS" and "SET_SETTINGS" (settings_commands.cpp), in the transaction's thread.
    QString Befehl_Get_Settings(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);
    QString Befehl_Set_Settings(CTCP_vorlak_SendeVorgang &vorgang, const QStringList &params);

    // Whether the start task still runs (main thread).
    bool IsStarting();

    CTCP_vorlak_SessionContext &Context() { return m_ctx; }
    KQSessionLink &Link() { return *m_link; }

    KQSessionClientTiming timing;
    std::unique_ptr<CTCP_Client> Client;
    std::unique_ptr<CTCP_vorlak_PingTimer> PingTimer;

private:
    void Start_TCPInit();
    QString TCPClientConnect();
    void TCPClientTryReconnect();
    void TCPClientOnDisconnected();
    bool ReconnectExchange();

    CTCP_vorlak_SessionContext m_ctx;
    std::unique_ptr<KQSessionLink> m_link;
    IKQTaskPtr FStartTask;
    IKQTaskPtr FReconnectTask;
};

// The program's session client (null before the start sequence created it and after it was freed).
CTCP_vorlak_Client *KQSession_Client();
