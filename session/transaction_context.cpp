/*
 * Keeps the control variables of one session behind a single mutex, so that exchanges on several
 * threads can claim the line, follow the connection and take part in a reconnect. An exchange
 * takes the line with SetActiveVorgang and returns it with the same pointer, while ClearActive
 * drops the owner whoever it is. SetConnected and SetReconnect change the flags that
 * GetTcpConnected combines. The mutex is not recursive, so the methods do not call each other
 * while holding it. The link classes at the end pass bytes on to a client or a bare connection.
 */
#include "session/transaction_context.h"

#include "foundation/debug_log.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"

#include <QThread>

// A replacement for clock or sleep must be callable: now() and pause() do not test the slots, and
// calling an empty std::function throws.
CTCP_vorlak_SessionContext::CTCP_vorlak_SessionContext()
    : clock([] { return KQUtils_ElapsedTime(3); })
    , sleep([](int ms) { QThread::msleep(ms); })
{}

int CTCP_vorlak_SessionContext::GetNewCommID()
{
    // Increment and wrap share one lock, so two threads cannot draw the same number in a row. The
    // range is 1 to 999999: after 999999 comes 1, and 0 is not handed out.
    std::lock_guard<std::mutex> lk(m_lock);
    ++m_commLfd;
    if (m_commLfd >= 1000000)
        m_commLfd = 1;
    return m_commLfd;
}

// Once a reconnect id is set, a bare connection is not enough for ordinary exchanges. After
// SetReconnect("A"), SetConnected(false) and SetConnected(true), tstOCDaten gets false until
// SetReconnect runs again, while tstReconnect gets true; without that exception the reconnect
// would block itself.
bool CTCP_vorlak_SessionContext::GetTcpConnected(CTCP_vorlak_Send_Typ checkType)
{
    bool result;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        result = m_connected;
        if (checkType != tstConnect && checkType != tstReconnect && checkType != tstRelease && m_reconnect)
            result = m_connected && m_reconnected;
    }
    // The ending question goes to the main form's hook, outside the lock.
    if (result && checkType != tstRelease && KQMain_Beenden())
        result = false;
    return result;
}

bool CTCP_vorlak_SessionContext::GetTryReconnect()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_reconnect;
}

bool CTCP_vorlak_SessionContext::GetIsReconnecting()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_isReconnecting;
}

void CTCP_vorlak_SessionContext::SetIsReconnecting(bool value)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_isReconnecting = value;
}

// Test and set happen under one lock, so of two threads that notice a lost connection only one
// gets true. The flag stays set until SetIsReconnecting(false).
bool CTCP_vorlak_SessionContext::TestAndSetReconnecting()
{
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_isReconnecting)
        return false;
    m_isReconnecting = true;
    return true;
}

bool CTCP_vorlak_SessionContext::GetIsTCPFunkProcessing()
{
    // While the program is ending the answer is false even if commands are still counted. The hook
    // is called before the lock is taken.
    if (KQMain_Beenden())
        return false;
    std::lock_guard<std::mutex> lk(m_lock);
    return m_funkProcessing > 0;
}

void CTCP_vorlak_SessionContext::SetIsTCPFunkProcessing(bool value)
{
    std::lock_guard<std::mutex> lk(m_lock);
    // The count stops at zero. ClearActive may reset it while a command still runs, and that
    // command's later decrement would otherwise push it below zero and hide the next command.
    if (value)
        ++m_funkProcessing;
    else if (m_funkProcessing > 0)
        --m_funkProcessing;
}

QString CTCP_vorlak_SessionContext::GetReconnectSecID()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_reconnectSecure;
}

void CTCP_vorlak_SessionContext::SetReconnect(const QString &secId)
{
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // The new id is a secret before the old one stops being one: no log line shows either.
        if (!secId.isEmpty())
            KQDebug_RegisterSecret(secId);
        // Setting the same id again must not unregister it, since it was registered just above.
        if (!m_reconnectSecure.isEmpty() && m_reconnectSecure != secId)
            KQDebug_UnregisterSecret(m_reconnectSecure);
        m_reconnect = !secId.isEmpty();
        m_reconnected = m_reconnect;
        QString copy(secId);
        m_reconnectSecure.swap(copy);
    }
    KQDebug_Write(QString(), QStringLiteral("CTCP_vorlak_Client.tcp_Set_Settings"),
                  QStringLiteral("Reconnect: ")
                      + (secId.isEmpty() ? QStringLiteral("False") : QStringLiteral("True")),
                  false);
}

CTCP_vorlak_SendeVorgang *CTCP_vorlak_SessionContext::GetActiveVorgang()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_active;
}

bool CTCP_vorlak_SessionContext::SetActiveVorgang(CTCP_vorlak_SendeVorgang *vorgang, bool kzSetzen)
{
    std::lock_guard<std::mutex> lk(m_lock);
    if (kzSetzen) {
        // Taking the line also fails for its present owner, so a claim cannot be nested.
        if (m_active)
            return false;
        m_active = vorgang;
        return true;
    }
    // If ClearActive dropped an owner and another exchange has taken the line since, the old
    // owner's late return gets false and leaves the new owner in place.
    if (m_active != vorgang)
        return false;
    m_active = nullptr;
    return true;
}

bool CTCP_vorlak_SessionContext::KommuniziertGerade()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_active != nullptr;
}

void CTCP_vorlak_SessionContext::SetConnected(bool connected)
{
    std::lock_guard<std::mutex> lk(m_lock);
    // Only the change from off to on counts, so a repeated SetConnected(true) keeps the number.
    // The first connection is 1.
    if (connected && !m_connected)
        ++m_connection;
    m_connected = connected;
    if (!connected)
        m_reconnected = false;
}

quint64 CTCP_vorlak_SessionContext::ConnectionNumber()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_connection;
}

bool CTCP_vorlak_SessionContext::IsConnection(quint64 number)
{
    std::lock_guard<std::mutex> lk(m_lock);
    // The number survives a disconnect, so the flag must be checked as well.
    return m_connected && m_connection == number;
}

void CTCP_vorlak_SessionContext::ClearActive()
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_active = nullptr;
    m_funkProcessing = 0;
}

CTCP_vorlak_SessionContext::ControlVars CTCP_vorlak_SessionContext::Snapshot()
{
    // One lock for all fields keeps them consistent; separate getters could mix values from before
    // and after a change.
    std::lock_guard<std::mutex> lk(m_lock);
    ControlVars v;
    v.connected = m_connected;
    v.reconnect = m_reconnect;
    v.isReconnecting = m_isReconnecting;
    v.reconnectSecure = m_reconnectSecure;
    v.reconnected = m_reconnected;
    v.funkProcessing = m_funkProcessing > 0;
    return v;
}

void KQWireLink_Client::Write(const QByteArray &bytes)
{
    m_client.WriteBytes(bytes);
}

QByteArray KQWireLink_Client::Read(double timeoutSec, int count)
{
    return m_client.ReadBytes(timeoutSec, count);
}

bool KQWireLink_Client::Check_KQ_SSLZert()
{
    return m_client.Check_KQ_SSLZert();
}

QString KQWireLink_Client::ConnProt() const
{
    return m_client.ConnProtokoll();
}

void KQWireLink_Connection::Write(const QByteArray &bytes)
{
    m_connection.write(bytes);
}

QByteArray KQWireLink_Connection::Read(double timeoutSec, int count)
{
    // Adding 0.5 rounds to the nearest millisecond where the cast alone would cut off: 0.0019 s
    // becomes 2, not 1.
    return m_connection.read(count, int(timeoutSec * 1000 + 0.5));
}
