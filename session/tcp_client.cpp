// The connection object: server table, rotation, cluster selection, certificate check, byte I/O.
#include "session/tcp_client.h"

#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/ini_settings.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "session/device_info.h"
#include "session/wire_format.h"

#include <QElapsedTimer>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Joins the parts of error texts, status lines and protocol entries below; it is a single
// character and not "\n".
const QChar LB = QChar(0x8A);
const QString kIniFile = QStringLiteral("vorlak");
const QString kInstallSection = QStringLiteral("Installation");
const QString kSrcVerbinden = QStringLiteral("CTCP_Client.ClientVerbinden");
const QString kSrcCluster = QStringLiteral("CTCP_Client.TCPClientClusterSelect");
const QString kCertErrorCluster
    = QStringLiteral("Fehler beim Senden der ClusterSelect-Anfrage: Serverzertifikat ungültig!");
const QString kUnexpectedCluster = QStringLiteral("Unerwartete Antwort auf ClusterSelect-Anfrage erhalten!");
const QString kLateCluster
    = QStringLiteral("Antwort auf ClusterSelect-Anfrage nicht rechtzeitig vollständig erhalten!");

// Program-wide: whether the direct entry (index 7) exists; shared by all connection objects.
std::atomic<int> g_directEntry{0};

void debugLine(const QString &source, const QString &text)
{
    KQDebug_Write(QStringLiteral("TCP"), source, text, true);
}

// Rounds to the nearest millisecond instead of cutting off, so a product that lands just under a
// whole number through binary fractions does not lose one: 2.5 gives 2500, while 0.0004 gives 0.
int roundMs(double seconds)
{
    return int(std::lround(seconds * 1000.0));
}

// The order matters: the position in the list is the index into the server table, first the three
// servers (0 to 2), then the four clusters (3 to 6). An unknown name gives an empty list, which
// the constructor turns into an exception unless ports come from elsewhere.
QList<int> portsForName(const QString &name)
{
    if (name == QLatin1String("vorlak"))
        return {20120, 20128, 20129, 20121, 20122, 20123, 20124};
    if (name == QLatin1String("kqtcp"))
        return {20110, 20118, 20119, 20111, 20112, 20113, 20114};
    return {};
}

// The machine's first non-loopback IPv4 address (the stack's local address), else "127.0.0.1".
QString localAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return QStringLiteral("127.0.0.1");
    QString found;
    for (ifaddrs *ifa = list; ifa && found.isEmpty(); ifa = ifa->ifa_next) {
        // An interface may come without an address, so the null test has to stand before the
        // family test, and the family test before the cast to an IPv4 structure further down.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(ifa->ifa_addr)->sin_addr, buf, sizeof buf);
        const QString a = QString::fromLatin1(buf);
        if (!a.startsWith(QLatin1String("127.")))
            found = a;
    }
    // The list belongs to the caller of getifaddrs; the text found is a copy of its own and
    // outlives it.
    freeifaddrs(list);
    return found.isEmpty() ? QStringLiteral("127.0.0.1") : found;
}

// Loads the TLS library once per run; a failure goes to the central error handler and aborts the
// creation silently (a later creation tries again).
void _KQOpenSSL_Init()
{
    // The flag is a shortcut and not a lock: two threads may both get past it, which does no harm
    // because OPENSSL_init_ssl may be called repeatedly. It is set after success, so a failed load
    // leaves it false.
    static std::atomic<bool> loaded{false};
    if (loaded)
        return;
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
        KQFehlerbehandlung(QStringLiteral("_KQOpenSSL_Init"), QStringLiteral("OpenSSL-Init-Fehler"),
                           QStringLiteral("Fehler beim Laden der notwendigen Komponenten") + LB
                               + CKQTcpConnection::takeOpenSslErrors());
        throw EKQ_Exception(QStringLiteral("Operation aborted"), QStringLiteral("EAbort"));
    }
    loaded = true;
}

} // namespace

// --- Installation settings ------------------------------------------------------------------------------

KQTcpInstallation KQTcpInstallation::defaults()
{
    KQTcpInstallation s;
    s.serverHost = QStringLiteral("localhost");
    s.serverHostIP = QStringLiteral("127.0.0.1");
    s.internalPrefix = QStringLiteral("10.20.30");
    s.internalAddresses
        = {QStringLiteral("10.20.30.12"), QStringLiteral("10.20.30.13"), QStringLiteral("10.20.30.21"),
           QStringLiteral("10.20.30.22"), QStringLiteral("10.20.30.23"), QStringLiteral("10.20.30.24")};
    return s;
}

KQTcpInstallation KQTcpInstallation::fromIni()
{
    // These values stand in for the host, prefix and address keys. The certificate values and the
    // ports have no default and stay empty.
    const KQTcpInstallation d = defaults();
    auto read = [](const QString &key, const QString &def) {
        return IniFileRead(kIniFile, kInstallSection, key, def, 0);
    };
    KQTcpInstallation s;
    s.serverHost = read(QStringLiteral("Host"), d.serverHost);
    s.serverHostIP = read(QStringLiteral("HostIP"), d.serverHostIP);
    s.internalPrefix = read(QStringLiteral("InternalPrefix"), d.internalPrefix);
    const QStringList keys
        = {QStringLiteral("Server2"),  QStringLiteral("Server3"),  QStringLiteral("Cluster1"),
           QStringLiteral("Cluster2"), QStringLiteral("Cluster3"), QStringLiteral("Cluster4")};
    for (int i = 0; i < keys.size(); ++i)
        s.internalAddresses << read(keys.at(i), d.internalAddresses.at(i));
    s.cert.serial = read(QStringLiteral("CertSerial"), QString());
    s.cert.md5 = read(QStringLiteral("CertMD5"), QString());
    s.cert.sha256 = read(QStringLiteral("CertSHA256"), QString());
    const QString ports = read(QStringLiteral("Ports"), QString());
    if (!ports.isEmpty()) {
        // Empty parts are skipped, so a trailing comma adds no port. The number of ports is not
        // checked here but in the constructor of the client.
        for (const QString &p : ports.split(QLatin1Char(','), Qt::SkipEmptyParts))
            s.ports << p.trimmed().toInt();
    }
    return s;
}

// --- Creation -------------------------------------------------------------------------------------------

int CTCP_Client::DirectEntryFlag()
{
    return g_directEntry;
}

void CTCP_Client::ResetDirectEntryFlag()
{
    g_directEntry = 0;
}

// Builds the table first, then reads the stored settings that choose the starting index and the
// address family, and prepares TLS and the addresses last because they depend on both. No
// connection is opened here; that is left to ClientVerbinden.
CTCP_Client::CTCP_Client(const QString &kennung, const QList<int> &ports, KQTcpClientEnv env)
    : FKennung(kennung)
    , FEnv(std::move(env))
{
    if (!FEnv.resolver)
        FEnv.resolver = KQDNS_Resolver();
    // The client keeps its own copy, so SetExpectedCert changes this object and leaves the
    // structure that the caller passed in as it was.
    FInstallation = FEnv.installation ? std::make_shared<KQTcpInstallation>(*FEnv.installation)
                                      : std::make_shared<KQTcpInstallation>(KQTcpInstallation::fromIni());

    FTCPProxy = std::make_unique<CTCP_Proxy>();
    FTCPStatus = CTCP_StatusVar();

    // One host plus six addresses gives the seven entries demanded below: index 0 is the default
    // host, 1 and 2 the further servers, 3 to 6 the clusters. FConnIPs, FConnIPsSource and
    // FConnPorts are read with the same index and must stay in step.
    FConnIPs << FInstallation->serverHost << FInstallation->internalAddresses;
    // Taken before the addresses are prepared, so that the original names remain available for the
    // fallback host.
    FConnIPsSource = FConnIPs;
    // Ports given by the caller win over those of the installation, and these win over the ports
    // that belong to the client name.
    if (!ports.isEmpty())
        FConnPorts = ports;
    else if (!FInstallation->ports.isEmpty())
        FConnPorts = FInstallation->ports; // the installation may move the server's ports (tests, demo)
    else
        FConnPorts = portsForName(kennung);
    if (FConnIPs.size() != kServerCount + kClusterCount)
        throw EKQ_Exception(QStringLiteral("Hinterlegte Adressen entsprechen nicht der Anzahl der Server!"));
    if (FConnPorts.size() != kServerCount + kClusterCount)
        throw EKQ_Exception(QStringLiteral("Hinterlegte Ports entsprechen nicht der Anzahl der Ports!"));

    FConnClusterSelect = true;
    g_directEntry = 0;
    // -1 means that no cluster is chosen yet, which makes ClientVerbinden rotate through the table
    // instead of going straight to one entry.
    FConnCluster = -1;
    ConnectClusterInfos.clear();

    FDontUseDNS
        = IniFileRead(kIniFile, QStringLiteral("Verbindung"), QStringLiteral("DNS"), QStringLiteral("J"), 0)
          != QLatin1String("J");

    const QString last
        = IniFileRead(QStringLiteral("TCPClient"), FKennung, QStringLiteral("LastCluster"), QString(), 1);
    bool ok = false;
    FConnIndexInit = last.toInt(&ok);
    if (!ok)
        FConnIndexInit = 0;
    // The rotation starts at a cluster, so anything outside 3 to 6, for instance an empty value or
    // "1", becomes 3.
    if (FConnIndexInit < 3 || FConnIndexInit > 6)
        FConnIndexInit = 3;
    // The separator must have at least one character before it, so a value without an address is
    // ignored. The size checks above guarantee seven entries, which is why the appended one lands
    // at index 7.
    const int sep = last.indexOf(QLatin1Char(';'));
    if (sep >= 1) {
        FConnIPs << last.left(sep);
        FConnIPsSource << last.left(sep);
        FConnPorts << last.mid(sep + 1).toInt();
        g_directEntry = 1;
        FConnIndexInit = 7;
    }

    FLocalIP = localAddress();

    // Internal-network test and the "IPv6" setting.
    // Without DNS the host's fixed address stands for it, as it does for the connection.
    const bool fixedAddress = FDontUseDNS && !KQDNS_AddressLiteral(FInstallation->serverHostIP).isEmpty();
    const QString ip = KQDNS_ResolveIPv4(*FEnv.resolver, fixedAddress ? FInstallation->serverHostIP
                                                                      : FInstallation->serverHost);
    // This answer decides how TCPClientSetServer reads the table: inside the network by address,
    // outside by port. An empty prefix has to be excluded, because every text starts with an empty
    // one.
    FConnKQIntern = !FInstallation->internalPrefix.isEmpty() && ip.startsWith(FInstallation->internalPrefix);
    // The network test above only supplies the default, "N" inside and "J" outside; a value set in
    // the INI file goes before it.
    const QString v6 = IniFileRead(kIniFile, QStringLiteral("Verbindung"), QStringLiteral("IPv6"),
                                   FConnKQIntern ? QStringLiteral("N") : QStringLiteral("J"), 0);
    FUseIPv6 = v6 == QLatin1String("J");

    _KQOpenSSL_Init();
    TCPClientUpdateSSL_Infos();
    TCPClientResolveAddresses();
}

CTCP_Client::~CTCP_Client()
{
    // The socket work of ClientTrennen needs the main thread; at destruction a direct close is enough.
    FTCPClient.disconnect();
}

// --- Helpers --------------------------------------------------------------------------------------------

int CTCP_Client::lastIndex() const
{
    // 6 for the plain table, 7 once a direct entry has been added.
    return FConnIPs.size() - 1;
}

void CTCP_Client::pause(int ms)
{
    if (FEnv.pause)
        FEnv.pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CTCP_Client::addProtocolFront(const QString &text)
{
    // New entries go in front, so the protocol reads from the newest to the oldest.
    std::lock_guard<std::mutex> lk(FInfoLock);
    FConnProt = text + FConnProt;
}

QString CTCP_Client::ConnProtokoll() const
{
    std::lock_guard<std::mutex> lk(FInfoLock);
    return FConnProt;
}

void CTCP_Client::ConnProtokollReset()
{
    std::lock_guard<std::mutex> lk(FInfoLock);
    FConnProt.clear();
}

CTCP_SSL_Info CTCP_Client::SSLInfo() const
{
    std::lock_guard<std::mutex> lk(FInfoLock);
    return FSSLInfo;
}

void CTCP_Client::setConnected(bool value)
{
    {
        // The inner block releases the lock before the TLS details are refreshed.
        // TCPClientUpdateSSL_Infos takes the same mutex, which is not recursive, so holding it
        // across that call would deadlock.
        std::lock_guard<std::mutex> lk(FInfoLock);
        FTCPStatus.connected = value;
    }
    TCPClientUpdateSSL_Infos();
}

bool CTCP_Client::markedConnected() const
{
    std::lock_guard<std::mutex> lk(FInfoLock);
    return FTCPStatus.connected;
}

CTCP_StatusVar CTCP_Client::Status() const
{
    std::lock_guard<std::mutex> lk(FInfoLock);
    return FTCPStatus;
}

bool CTCP_Client::TCPClientAbortRequested() const
{
    // The end of the program is tested first and counts on every thread. The main thread has no
    // task to ask, so nothing else aborts there; on other threads the end flag of the current task
    // counts too.
    if (KQMain_Beenden())
        return true;
    if (KQTask_IsMainThread())
        return false;
    const IKQTaskPtr task = TKQTask::CurrentTask();
    return task && task->GetEndFlag();
}

void CTCP_Client::TCPClientResolveAddresses()
{
    const KQAddressSettings settings{FInstallation->serverHost, FInstallation->serverHostIP};
    const QStringList notes
        = KQDNS_PrepareAddresses(FConnIPs, FUseIPv6, FDontUseDNS, settings, *FEnv.resolver);
    for (const QString &n : notes)
        debugLine(QStringLiteral("CTCP_Client.TCPClientResolveAddresses"), n);
}

void CTCP_Client::TCPClientUpdateSSL_Infos()
{
    KQ_TRACE("CTCP_Client.TCPClientUpdateSSL_Infos");
    const QString src = QStringLiteral("CTCP_Client.TCPClientUpdateSSL_Infos");
    // This blank state is only logged. FSSLInfo keeps its former content until the new details are
    // complete, so another thread that calls SSLInfo never sees a half-filled or emptied one.
    CTCP_SSL_Info reset;
    reset.active = ConnectSSL ? QStringLiteral("True") : QStringLiteral("False");
    debugLine(src, QStringLiteral("RESET >> ") + TCPClientSSLInfoText(reset));
    const CTCP_SSL_Info info = KQTls_MakeInfo(ConnectSSL, FTCPClient.isConnected(), FTCPClient.peerDetails());
    {
        std::lock_guard<std::mutex> lk(FInfoLock);
        FSSLInfo = info;
    }
    if (ConnectSSL && FTCPClient.isConnected())
        debugLine(src, QStringLiteral(" >> ") + TCPClientSSLInfoText(info));
}

bool CTCP_Client::Check_KQ_SSLZert()
{
    // Judges the details stored by the last refresh and does not ask the connection again;
    // setConnected has to run after a connect before this result means anything.
    return KQTls_CheckCert(ConnectSSL, SSLInfo(), FInstallation->cert);
}

void CTCP_Client::TCPClientSetServer()
{
    // This is where the rotation wraps. Without a direct entry index 7 lies past the end and
    // becomes 0; with one, 7 is valid and 8 becomes 0.
    if (FConnIndexCurrent > lastIndex())
        FConnIndexCurrent = 0;
    TCPClientResolveAddresses();
    int hostIndex;
    // The direct entry uses its own host and port. From outside, every other entry is the default
    // host and the index picks the port; inside, the index picks the address and the port is
    // always the first. With the "vorlak" ports, index 4 means port 20122 on the default host
    // outside, but the address of entry 4 with port 20120 inside.
    if (FConnIndexCurrent == 7) {
        hostIndex = 7;
        FPort = FConnPorts.value(7);
    } else if (!FConnKQIntern) {
        hostIndex = 0;
        FPort = FConnPorts.value(FConnIndexCurrent);
    } else {
        hostIndex = FConnIndexCurrent;
        FPort = FConnPorts.value(0);
    }
    FHost = FConnIPs.value(hostIndex);
    // The name an IPv6 text came from, for the IPv4 fallback of the connect.
    FFallbackHost = FConnIPsSource.value(hostIndex);
    // With DNS off the fallback must not be a name that needs a look-up, so the two known names
    // are replaced by fixed addresses.
    if (FDontUseDNS && FFallbackHost == FInstallation->serverHost)
        FFallbackHost = FInstallation->serverHostIP;
    else if (FDontUseDNS && FFallbackHost == QLatin1String("localhost"))
        FFallbackHost = QStringLiteral("127.0.0.1");
}

// --- Connect --------------------------------------------------------------------------------------------

QString CTCP_Client::ClientVerbinden(double timeoutSec, bool showStatus)
{
    // The outer loop walks through the table, the inner one gives each entry up to three tries,
    // and a connection that stands is then asked which cluster to use. Each pass leaves its error
    // in the result, so the text of the last failure is returned when the passes run out.
    KQ_TRACE("CTCP_Client.ClientVerbinden");
    int passes = 7 + g_directEntry;
    FConnIndexCurrent = FConnIndexInit;
    // Without a chosen cluster the protocol starts afresh. With one, the new heading goes in front
    // of what is there, which keeps the entries of the rotation that led to the cluster.
    if (FConnCluster == -1) {
        std::lock_guard<std::mutex> lk(FInfoLock);
        FConnProt = QStringLiteral("-- First-Connect (S-Idx:") + QString::number(FConnIndexCurrent)
                    + QStringLiteral(") --");
    } else {
        addProtocolFront(QStringLiteral("-- Cluster-Direct-Connect: ") + QString::number(FConnCluster)
                         + QStringLiteral(" -- ") + LB + LB);
        // A chosen cluster gets a single pass: there is no rotation to other entries, only the
        // tries of the inner loop.
        FConnIndexCurrent = FConnCluster;
        passes = 1;
    }

    QString result;
    int pass = 0;
    for (;;) {
        if (TCPClientAbortRequested()) {
            result = QStringLiteral("!RELEASE!");
            break;
        }
        ++pass;
        if (pass > passes)
            break;
        if (pass >= 2) {
            // The second pass jumps to the first cluster, and the starting index is skipped
            // because it has had its turn. Starting at 3, the seven passes visit 3, 4, 5, 6, 0, 1,
            // 2; starting at 5, they visit 5, 3, 4, 6, 0, 1, 2. The step from 6 to 0 happens in
            // TCPClientSetServer.
            if (pass == 2 && FConnIndexCurrent == FConnIndexInit)
                FConnIndexCurrent = kServerCount - 1;
            ++FConnIndexCurrent;
            if (FConnIndexCurrent == FConnIndexInit)
                ++FConnIndexCurrent;
        }
        TCPClientSetServer();

        int tries = 0;
        bool aborted = false;
        // The loop is driven by the connected mark and is skipped while that is still set. Whoever
        // wants a new connection must therefore call ClientTrennen first, as the cluster step
        // below does.
        while (!markedConnected()) {
            ClientTrennen();
            if (TCPClientAbortRequested()) {
                aborted = true;
                break;
            }
            // The fourth round only ends the loop, after ClientTrennen above has cleaned up behind
            // the third try.
            if (++tries > 3)
                break;
            if (ConnectSSL) {
                try {
                    CKQTcpConnection::prepareTls();
                } catch (const EKQ_Exception &e) {
                    KQLogException(QStringLiteral("TCP"),
                                   QStringLiteral("CTCP_Ctrl.TCPClientVerbinden(SSL_Init)"), e, true);
                    // Leaves the whole method instead of moving on, since TLS preparation does not
                    // depend on the server and another entry would not help.
                    return e.className() + LB + e.message();
                }
            }
            const QString status = QStringLiteral("(") + QString::number(pass) + QStringLiteral(" / ")
                                   + QString::number(passes) + QStringLiteral(" /Host:") + FHost
                                   + QStringLiteral(" /Port:") + QString::number(FPort) + QStringLiteral(")");
            const QString statusText = KQSprache_GetText(QStringLiteral("CONNECTING"), status);
            if (showStatus)
                KQMain_SetStatusZusatz(statusText);
            debugLine(kSrcVerbinden, statusText);

            QString tryResult;
            try {
                KQConnectOptions options;
                options.tls = ConnectSSL ? KQUseTls::Yes : KQUseTls::No;
                options.preferred = FUseIPv6 ? KQAddressFamily::IPv6 : KQAddressFamily::IPv4;
                options.connectTimeoutMs = roundMs(timeoutSec);
                // The handshake has its own fixed limit; the timeout passed in by the caller
                // governs only the connect.
                options.handshakeTimeoutMs = 3000;
                options.resolver = FEnv.resolver;
                options.fallbackHost = FFallbackHost;
                FTCPClient.connectTo(FHost, quint16(FPort), options);
                // Reached only when connectTo has not thrown. Besides ending the loop it refreshes
                // the TLS details, which the certificate check further down reads.
                setConnected(true);
                tryResult = QStringLiteral("Connect > no error");
            } catch (const EKQ_Exception &e) {
                KQLogException(QStringLiteral("TCP"), kSrcVerbinden, e, false);
                tryResult = e.className() + LB + e.message();
            }
            result = tryResult;
            addProtocolFront(statusText + LB + QStringLiteral(">> ") + tryResult + LB + LB);
            if (!markedConnected())
                pause(1000);
        }
        if (aborted || TCPClientAbortRequested()) {
            result = QStringLiteral("!RELEASE!");
            break;
        }
        // On to the next entry; the result keeps the error of the last try in case this was the
        // final pass.
        if (!markedConnected())
            continue;

        result = QStringLiteral("OK");
        debugLine(kSrcVerbinden, QStringLiteral(" >> erfolgreich verbunden"));
        // The last cluster is remembered only for a connection whose certificate passed the check.
        if (FConnIndexCurrent >= 3 && FConnIndexCurrent != FConnIndexInit && Check_KQ_SSLZert()) {
            // Written in the two forms that the constructor reads back: "4" for a table entry, or
            // host and port joined by a semicolon for the direct entry, whose index alone would
            // mean nothing in a later run.
            const QString value = FConnIndexCurrent == 7 ? FHost + QLatin1Char(';') + QString::number(FPort)
                                                         : QString::number(FConnIndexCurrent);
            IniFileWrite(QStringLiteral("TCPClient"), FKennung, QStringLiteral("LastCluster"), value, 1);
        }

        // No selection is wanted, either because it was switched off or because this is the inner
        // call for a cluster already assigned. The entry reached is kept as the cluster, so the
        // next connect goes straight to it.
        if (!FConnClusterSelect) {
            if (FConnCluster == -1)
                FConnCluster = FConnIndexCurrent;
            break;
        }

        debugLine(kSrcVerbinden, QStringLiteral("** Cluster-Anfrage"));
        const QString sel = TCPClientClusterSelect(showStatus);
        addProtocolFront(QStringLiteral(" -- CLUSTER-ANFRAGE -- ") + LB + QStringLiteral(" >> ") + sel + LB
                         + LB);
        // Clears the connected mark as well. Otherwise the inner call or the next pass would skip
        // its connect loop and go on using the old connection.
        if (sel != QLatin1String("OK"))
            ClientTrennen();
        if (sel == QLatin1String("OK")) {
            FConnClusterSelect = false;
            debugLine(kSrcVerbinden, QStringLiteral(">> Aktuelle Verbindung als Cluster verwenden"));
            break;
        }
        if (sel == QLatin1String("TRYCLUSTER")) {
            FConnClusterSelect = false;
            debugLine(kSrcVerbinden, QStringLiteral(">> Cluster-Verbindung erhalten"));
            // The call goes one level deep at most: the selection is now off and FConnCluster is
            // set, so the inner run makes one pass and asks no further question. If it fails, both
            // are put back and the next call from outside rotates again; the present one ends with
            // the inner error.
            result = ClientVerbinden(timeoutSec, showStatus);
            if (result != QLatin1String("OK")) {
                FConnCluster = -1;
                FConnClusterSelect = true;
            }
            break;
        }
        result = QStringLiteral("ERROR_Cluster_Request:") + sel;
        debugLine(kSrcVerbinden, QStringLiteral("FEHLER>> ") + result);
    }
    // The next rotation begins at the entry that worked.
    if (result == QLatin1String("OK"))
        FConnIndexInit = FConnIndexCurrent;
    return result;
}

// --- Cluster selection ----------------------------------------------------------------------------------

std::optional<KQClusterAnswer> KQCluster_ParseAnswer(const QByteArray &answer)
{
    // Tested before any conversion, so an oversized answer costs no further work.
    if (answer.size() > KQCLUSTER_MAX_ANSWER_BYTES)
        return std::nullopt;
    const QChar FS = QChar(0x02);
    const QString text = KQ_BytesToText(answer);
    const QString head = QStringLiteral("CL_CONN") + FS;
    if (!text.startsWith(head))
        return std::nullopt;
    const QString rest = text.mid(head.size());
    const qsizetype p1 = rest.indexOf(FS);
    if (p1 < 0)
        return std::nullopt;
    const qsizetype p2 = rest.indexOf(FS, p1 + 1);
    if (p2 < 0)
        return std::nullopt;
    KQClusterAnswer parsed;
    parsed.address = rest.left(p1);
    bool ok = false;
    parsed.port = rest.mid(p1 + 1, p2 - p1 - 1).toInt(&ok);
    if (!ok)
        parsed.port = 0;
    return parsed;
}

QString CTCP_Client::TCPClientClusterSelect(bool /*showStatus*/)
{
    QString result;
    // The check stands before the request, so host name, user name and cluster details are not
    // sent over a connection whose certificate fails it.
    if (!Check_KQ_SSLZert()) {
        addProtocolFront(QStringLiteral("-- Invalid SSL-Certificate --") + LB);
        return kCertErrorCluster;
    }
    // 0x01 ends the request and 0x02 separates its fields; either one inside the free text would
    // shift or cut the fields. The member itself is changed, not a copy.
    ConnectClusterInfos.remove(QChar(0x01));
    ConnectClusterInfos.remove(QChar(0x02));
    const QChar FS = QChar(0x02);
    const QString hostName = FEnv.hostName ? FEnv.hostName() : KQDevInfo_HostName();
    const QString userName = FEnv.userName ? FEnv.userName() : KQDevInfo_UserName();
    const QString request
        = QStringLiteral("CL_SEL") + FS + QStringLiteral("v1") + FS + FHost + FS + QString::number(FPort) + FS
          + QStringLiteral("vorlak_app") + FS + KQWire::ClientVersion + FS + hostName + FS + userName + FS
          + QStringLiteral("OSName=OSX") + QChar(0x04) + ConnectClusterInfos + FS + QChar(0x01);
    try {
        Write(request);
    } catch (const EKQ_Exception &e) {
        debugLine(kSrcCluster + QStringLiteral("|Write"),
                  QStringLiteral("Exception: ") + e.className() + QStringLiteral(" - ") + e.message());
        // Any text other than "OK" and "TRYCLUSTER" is an error for ClientVerbinden, which then
        // disconnects and tries the next entry.
        return QStringLiteral("Fehler beim Senden der ClusterSelect-Anfrage: ") + e.message();
    }

    // The answer: reading goes on until the line is quiet for 1 s, or for a short spell once the end
    // byte has arrived. The whole answer has one deadline (the wait for a silent server), so bytes that
    // trickle in never hold the start longer than silence does.
    const int deadlineMs = FEnv.clusterAnswerMs > 0 ? FEnv.clusterAnswerMs : KQCLUSTER_ANSWER_DEADLINE_MS;
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    QByteArray answer;
    for (;;) {
        if (KQMain_Beenden()) {
            result = QStringLiteral("Session-Ende");
            break;
        }
        // Computed anew in each round from the time of the request, so incoming bytes do not
        // extend the deadline.
        const qint64 leftMs = deadlineMs - sinceRequest.elapsed();
        if (leftMs <= 0) {
            // An answer whose end byte has come is taken; anything shorter is no answer in time.
            if (!answer.isEmpty() && !answer.contains('\x01')) {
                debugLine(kSrcCluster + QStringLiteral("|Read"),
                          QStringLiteral("Antwort nicht innerhalb von ") + QString::number(deadlineMs)
                              + QStringLiteral(" ms vollständig"));
                return kLateCluster;
            }
            break;
        }
        const int quietMs = answer.isEmpty() ? deadlineMs : answer.contains('\x01') ? 100 : 1000;
        // With the default of 10000 ms, a partial answer at 3 s gets the full quiet second and is
        // then parsed as it stands. At 9.5 s only about 500 ms remain; that shortened wait leads
        // back to the deadline test, which rejects an answer without its end byte.
        const int waitMs = int(qMin<qint64>(quietMs, leftMs));
        try {
            answer += FTCPClient.readSome(answer.isEmpty() ? 18 : 4096, waitMs);
            if (answer.size() > KQCLUSTER_MAX_ANSWER_BYTES) {
                debugLine(kSrcCluster + QStringLiteral("|Read"),
                          QStringLiteral("Antwort zu lang: mehr als ")
                              + QString::number(KQCLUSTER_MAX_ANSWER_BYTES) + QStringLiteral(" Bytes"));
                return kUnexpectedCluster;
            }
        } catch (const EKQTCP_ReadTimeout &) {
            // A wait cut short by the deadline is judged by it above, not as a quiet line.
            if (waitMs < quietMs)
                continue;
            break;
        } catch (const EKQ_Exception &e) {
            debugLine(kSrcCluster + QStringLiteral("|Read"),
                      QStringLiteral("Exception: ") + e.className() + QStringLiteral(" - ") + e.message());
            if (dynamic_cast<const EKQTCP_ConnClosedGracefully *>(&e)) {
                ClientTrennen();
                result = QStringLiteral("Verbindung wurde serverseitig getrennt!");
            } else if (result.isEmpty()) {
                result = QStringLiteral("Fehler beim Lesen der ClusterSelect-Antwort(") + e.className()
                         + QStringLiteral("): ") + e.message();
            }
            break;
        }
    }
    // An error noted in the loop counts only if nothing arrived. Bytes received before the server
    // closed the connection, or before the program began to end, are still parsed.
    if (answer.isEmpty())
        return result.isEmpty() ? QStringLiteral("Keine Antwort auf ClusterSelect-Anfrage erhalten!")
                                : result;

    const std::optional<KQClusterAnswer> parsed = KQCluster_ParseAnswer(answer);
    if (!parsed)
        return kUnexpectedCluster;
    const QString &address = parsed->address;
    const int port = parsed->port;

    const QString info = QStringLiteral("** ClusterDaten erhalten (IP=") + address + QStringLiteral(" Port=")
                         + QString::number(port) + QStringLiteral(")");
    debugLine(kSrcCluster, info);
    addProtocolFront(info + LB + LB);

    int chosen = -1;
    // An empty address with port 0 tells the client to stay where it is, and so does an answer
    // that names the present host and port. The configured host name is compared too, because
    // FHost may hold the address prepared from it.
    if ((address.isEmpty() && port == 0)
        || ((address == FHost || address == FInstallation->serverHost) && port == FPort)) {
        chosen = FConnIndexCurrent;
    } else {
        // The search runs from 6 down to 0, so clusters are found before servers and the higher
        // index wins among equal entries. The comparison mirrors TCPClientSetServer: inside, the
        // address decides together with the first port; outside, the port decides together with
        // the first address.
        for (int i = kServerCount + kClusterCount - 1; i >= 0 && chosen < 0; --i) {
            const bool match = FConnKQIntern ? (address == FConnIPs.value(i) && port == FConnPorts.value(0))
                                             : (address == FConnIPs.value(0) && port == FConnPorts.value(i));
            if (match)
                chosen = i;
        }
        if (chosen < 0) {
            // An address the table does not know becomes the direct entry. The three lists are
            // filled up together until index 7 exists; a direct entry already there is
            // overwritten.
            while (FConnIPs.size() < 8) {
                FConnIPs << QString();
                FConnIPsSource << QString();
                FConnPorts << 0;
            }
            FConnIPs[7] = address;
            FConnIPsSource[7] = address;
            FConnPorts[7] = port;
            g_directEntry = 1;
            chosen = 7;
        }
    }
    // Has to be set before "TRYCLUSTER" is returned, because the inner ClientVerbinden takes its
    // only index from here.
    FConnCluster = chosen;
    return chosen == FConnIndexCurrent ? QStringLiteral("OK") : QStringLiteral("TRYCLUSTER");
}

// --- I/O ------------------------------------------------------------------------------------------------

QByteArray CTCP_Client::ReadBytes(double timeoutSec, int count)
{
    try {
        return FTCPClient.read(count < 1 ? 1 : count, roundMs(timeoutSec));
    } catch (const EKQTCP_ConnClosedGracefully &) {
        // Disconnects before passing the exception on, so the caller already finds the status set
        // to not connected. Other exceptions, such as a timeout, leave the connection as it is.
        ClientTrennen();
        throw;
    }
}

QString CTCP_Client::Read(double timeoutSec, int count)
{
    return KQ_BytesToText(ReadBytes(timeoutSec, count));
}

void CTCP_Client::WriteBytes(const QByteArray &bytes)
{
    try {
        FTCPClient.write(bytes);
    } catch (const EKQTCP_ConnClosedGracefully &) {
        ClientTrennen();
        throw;
    }
}

void CTCP_Client::Write(const QString &text)
{
    WriteBytes(KQWire::encode(text));
}

void CTCP_Client::ClientTrennen()
{
    debugLine(QStringLiteral("CTCP_Client.ClientTrennen"), QStringLiteral("bestehende Verbindung trennen??"));
    KQTask_SyncToMain(
        QStringLiteral("CTCP_Client.ClientTrennen|CheckIO"),
        [this] {
            if (FTCPClient.isConnected())
                debugLine(QStringLiteral("CTCP_Client.ClientTrennen"),
                          QStringLiteral(" >> Ja und IOHandler freigeben"));
            // The socket is closed before the mark is cleared, because setConnected refreshes the
            // TLS details from the state of the socket. Testing the mark first spares that refresh
            // when nothing was connected.
            FTCPClient.disconnect();
            if (markedConnected())
                setConnected(false);
        },
        {}, true);
}

void CTCP_Client::ClientReset()
{
    // Only forgets the chosen cluster, so that the next ClientVerbinden rotates and asks again. An
    // open connection, the table and the starting index remain untouched.
    FConnCluster = -1;
    FConnClusterSelect = kClusterCount != 0;
}
