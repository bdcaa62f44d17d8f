#include "session/transaction_context.h"

#include "foundation/debug_log.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/tasks.h"

#include <QThread>

namespace {
const QString Cls = QStringLiteral("CTCP_vorlak_Client.");

// Runs body on the main thread and hands its result back.
template <typename T, typename F> T onMain(const QString &name, F body, bool silent = false)
{
    T result{};
    KQTask_SyncToMain(
        Cls + name, [&] { result = body(); }, {}, silent);
    return result;
}

void onMainVoid(const QString &name, const std::function<void()> &body)
{
    KQTask_SyncToMain(Cls + name, body);
}
} // namespace

CTCP_vorlak_SessionContext::CTCP_vorlak_SessionContext()
    : clock([] { return KQUtils_ElapsedTime(3); })
    , sleep([](int ms) { QThread::msleep(ms); })
{}

int CTCP_vorlak_SessionContext::GetNewCommID()
{
    return onMain<int>(QStringLiteral("GetNewCommID"), [this] {
        ++m_commLfd;
        if (m_commLfd >= 1000000)
            m_commLfd = 1;
        return m_commLfd;
    });
}

bool CTCP_vorlak_SessionContext::GetTcpConnected(CTCP_vorlak_Send_Typ checkType)
{
    return onMain<bool>(QStringLiteral("GetTcpConnected"), [this, checkType] {
        bool result = m_connected;
        if (checkType != tstConnect && checkType != tstReconnect && checkType != tstRelease && m_reconnect)
            result = m_connected && m_reconnected;
        if (checkType != tstRelease && KQMain_Beenden())
            result = false;
        return result;
    });
}

bool CTCP_vorlak_SessionContext::GetTryReconnect()
{
    return onMain<bool>(QStringLiteral("GetTryReconnect"), [this] { return m_reconnect; });
}

bool CTCP_vorlak_SessionContext::GetIsReconnecting()
{
    return onMain<bool>(QStringLiteral("GetIsReconnecting"), [this] { return m_isReconnecting; });
}

void CTCP_vorlak_SessionContext::SetIsReconnecting(bool value)
{
    onMainVoid(QStringLiteral("SetIsReconnecting"), [this, value] { m_isReconnecting = value; });
}

bool CTCP_vorlak_SessionContext::GetIsTCPFunkProcessing()
{
    if (KQMain_Beenden())
        return false;
    return onMain<bool>(QStringLiteral("GetIsTCPFunkProcessing"), [this] { return m_funkProcessing > 0; });
}

void CTCP_vorlak_SessionContext::SetIsTCPFunkProcessing(bool value)
{
    onMainVoid(QStringLiteral("SetIsTCPFunkProcessing"), [this, value] {
        if (value)
            ++m_funkProcessing;
        else if (m_funkProcessing > 0)
            --m_funkProcessing;
    });
}

QString CTCP_vorlak_SessionContext::GetReconnectSecID()
{
    return onMain<QString>(QStringLiteral("GetReconnectSecID"), [this] { return m_reconnectSecure; });
}

void CTCP_vorlak_SessionContext::SetReconnect(const QString &secId)
{
    onMainVoid(QStringLiteral("SetReconnect"), [this, secId] {
        if (!m_reconnectSecure.isEmpty())
            KQDebug_UnregisterSecret(m_reconnectSecure);
        m_reconnect = !secId.isEmpty();
        m_reconnected = m_reconnect;
        m_reconnectSecure = secId;
        if (!secId.isEmpty())
            KQDebug_RegisterSecret(secId);
    });
    KQDebug_Write(QString(), QStringLiteral("CTCP_vorlak_Client.tcp_Set_Settings"),
                  QStringLiteral("Reconnect: ")
                      + (secId.isEmpty() ? QStringLiteral("False") : QStringLiteral("True")),
                  false);
}

CTCP_vorlak_SendeVorgang *CTCP_vorlak_SessionContext::GetActiveVorgang()
{
    return onMain<CTCP_vorlak_SendeVorgang *>(
        QStringLiteral("GetActiveVorgang"), [this] { return m_active; }, true);
}

bool CTCP_vorlak_SessionContext::SetActiveVorgang(CTCP_vorlak_SendeVorgang *vorgang, bool kzSetzen)
{
    const QString name
        = QStringLiteral("SetActiveVorgang|") + (kzSetzen ? QStringLiteral("True") : QStringLiteral("False"));
    return onMain<bool>(name, [this, vorgang, kzSetzen] {
        if (kzSetzen) {
            if (m_active)
                return false;
            m_active = vorgang;
            return true;
        }
        if (m_active != vorgang)
            return false;
        m_active = nullptr;
        return true;
    });
}

bool CTCP_vorlak_SessionContext::KommuniziertGerade()
{
    return onMain<bool>(QStringLiteral("KommuniziertGerade"), [this] { return m_active != nullptr; });
}

void CTCP_vorlak_SessionContext::SetConnected(bool connected)
{
    onMainVoid(QStringLiteral("SetConnected"), [this, connected] {
        m_connected = connected;
        if (!connected)
            m_reconnected = false;
    });
}

void CTCP_vorlak_SessionContext::ClearActive()
{
    onMainVoid(QStringLiteral("ClearActive"), [this] {
        m_active = nullptr;
        m_funkProcessing = 0;
    });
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
    return m_connection.read(count, int(timeoutSec * 1000 + 0.5));
}
