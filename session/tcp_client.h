// The connection object of the session: the server table and ports, connect with rotation and retries,
// cluster selection, the remembered last cluster, the certificate check, and the byte read and write on
// which the session protocol is built.
#pragma once

#include "session/name_resolution.h"
#include "session/tcp_connection.h"
#include "session/tls_check.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The cluster selection's answer: "CL_CONN" 0x02, the address up to the next 0x02, the port (decimal, 0
// when not a number) up to the following 0x02; anything behind is ignored. No answer for a wrong start, a
// missing separator, or an answer past KQCLUSTER_MAX_ANSWER_BYTES (a real one is an address and a port;
// reading stops there, so that a server cannot make the client keep and log an answer of any size).
inline constexpr qsizetype KQCLUSTER_MAX_ANSWER_BYTES = 4096;
// One deadline for the whole cluster answer, however its bytes trickle in: a silent server and a slow
// one are both left after this, and the next pass begins.
inline constexpr int KQCLUSTER_ANSWER_DEADLINE_MS = 10000;
struct KQClusterAnswer
{
    QString address;
    int port = 0;
};
std::optional<KQClusterAnswer> KQCluster_ParseAnswer(const QByteArray &answer);

struct CTCP_StatusVar
{
    bool connected = false;
    bool reconnect = false;
    bool IsReconnecting = false;
    QString reconnect_secure;
    int reconnect_timeout = 0;
    bool reconnected = false;
};

// Settings of the installation, read from the INI file "vorlak", section "Installation" (the README
// lists them). Tests fill the struct directly or write the INI in a temporary HOME.
struct KQTcpInstallation
{
    QString serverHost;            // "Host": the default server host (entry 0)
    QString serverHostIP;          // "HostIP": its fixed address when "DNS" is off
    QString internalPrefix;        // "InternalPrefix": three dotted numbers of the servers' own network
    QStringList internalAddresses; // "Server2", "Server3", "Cluster1".."Cluster4" (6 entries)
    KQExpectedCert cert;           // "CertSerial", "CertMD5", "CertSHA256"
    QList<int> ports;              // "Ports": 7 comma-separated ports; empty = the ports of the client name

    static KQTcpInstallation defaults();
    static KQTcpInstallation fromIni(); // reads (and documents) every key
};

// What tests replace: name look-up, the pause between tries, device texts of the cluster request.
struct KQTcpClientEnv
{
    std::shared_ptr<IKQNameResolver> resolver; // null = KQDNS_Resolver()
    std::function<void(int ms)> pause;         // null = sleep on the calling thread
    std::function<QString()> hostName;         // null = the machine's host name
    std::function<QString()> userName;         // null = the user's login name
    // Null = KQTcpInstallation::fromIni() at creation.
    std::shared_ptr<KQTcpInstallation> installation;
    // The whole cluster answer's deadline from the request on; 0 = KQCLUSTER_ANSWER_DEADLINE_MS.
    int clusterAnswerMs = 0;
};

class CTCP_Client
{
public:
    static constexpr int kServerCount = 3;
    static constexpr int kClusterCount = 4;

    // Raises EKQTCP_Exception "Hinterlegte Ports entsprechen nicht der Anzahl der Ports!" when no ports are
    // given for an unknown name (or the count is not 7).
    CTCP_Client(const QString &kennung, const QList<int> &ports = {}, KQTcpClientEnv env = {});
    ~CTCP_Client();
    CTCP_Client(const CTCP_Client &) = delete;
    CTCP_Client &operator=(const CTCP_Client &) = delete;

    // Connects with rotation, retries and cluster selection. "OK", "!RELEASE!" on abort, else the last
    // error text. Must run on the main thread or in a task (the abort test asks the current task).
    // The abort test also asks KQMain_Beenden(), which answers "ending" while no main-form hook is set:
    // tests set KQMain_Hooks().beenden.
    QString ClientVerbinden(double timeoutSec, bool showStatus);
    // Reads exactly count bytes (0 counts as 1) as text, one character per byte. Exceptions of
    // CKQTcpConnection::read pass on; a closed peer disconnects first.
    QString Read(double timeoutSec, int count);
    QByteArray ReadBytes(double timeoutSec, int count);
    // Writes the text, one byte per character ("?" for a character above 255).
    void Write(const QString &text);
    void WriteBytes(const QByteArray &bytes);
    // Disconnects (the socket work on the main thread, blocking).
    void ClientTrennen();
    void ClientReset();
    void ConnProtokollReset();
    bool Check_KQ_SSLZert();
    QString TCPClientClusterSelect(bool showStatus);

    CTCP_StatusVar Status() const;
    CTCP_SSL_Info SSLInfo() const;
    const CTCP_Proxy &Proxy() const { return *FTCPProxy; }
    void SetClusterSelect(bool value) { FConnClusterSelect = value; }
    QString ConnProtokoll() const;
    CKQTcpConnection &TCPClient() { return FTCPClient; }

    bool ConnectSSL = false;
    int ConnectTimeout = 0;
    QString ConnectClusterInfos;

    // Inspection (tests, device information).
    QString Kennung() const { return FKennung; }
    QString LocalIP() const { return FLocalIP; }
    QStringList ConnIPs() const { return FConnIPs; }
    QList<int> ConnPorts() const { return FConnPorts; }
    int ConnIndexCurrent() const { return FConnIndexCurrent; }
    int ConnIndexInit() const { return FConnIndexInit; }
    int ConnCluster() const { return FConnCluster; }
    bool ConnClusterSelect() const { return FConnClusterSelect; }
    bool KQIntern() const { return FConnKQIntern; }
    bool UseIPv6() const { return FUseIPv6; }
    bool DontUseDNS() const { return FDontUseDNS; }
    QString CurrentHost() const { return FHost; }
    int CurrentPort() const { return FPort; }
    const KQTcpInstallation &Installation() const { return *FInstallation; }
    // The expected certificate; tests and the program may replace the one read from the INI.
    void SetExpectedCert(const KQExpectedCert &cert) { FInstallation->cert = cert; }
    // Program-wide: whether the direct entry (index 7) exists.
    static int DirectEntryFlag();
    static void ResetDirectEntryFlag(); // program start state (tests)

private:
    void TCPClientSetServer();
    bool TCPClientAbortRequested() const;
    void TCPClientResolveAddresses();
    void TCPClientUpdateSSL_Infos();
    void setConnected(bool value);
    bool markedConnected() const;
    void addProtocolFront(const QString &text);
    int lastIndex() const;
    void pause(int ms);

    QString FKennung;
    QString FLocalIP;
    CKQTcpConnection FTCPClient;
    std::unique_ptr<CTCP_Proxy> FTCPProxy;
    CTCP_StatusVar FTCPStatus;
    CTCP_SSL_Info FSSLInfo;
    bool FDontUseDNS = false;
    bool FUseIPv6 = false;
    int FConnIndexCurrent = 0;
    int FConnIndexInit = 3;
    int FConnCluster = -1;
    bool FConnClusterSelect = true;
    bool FConnKQIntern = false;
    QString FConnProt;
    QStringList FConnIPs;
    QStringList FConnIPsSource; // the table before the IPv6 preparation (fallback names)
    QList<int> FConnPorts;

    QString FHost; // host and port of the current attempt
    QString FFallbackHost;
    int FPort = 0;
    KQTcpClientEnv FEnv;
    std::shared_ptr<KQTcpInstallation> FInstallation;
    mutable std::mutex FInfoLock; // FSSLInfo, FConnProt and FTCPStatus are used from several threads
};
