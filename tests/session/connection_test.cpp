// The connection object against the scripted TLS test server over loopback: connect and pin, refusals,
// cluster selection and redirects, rotation, address families, and the byte I/O.
#include "connection_test_support.h"

#include "foundation/coding.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <openssl/ssl.h>

namespace {

// Messages are written in a readable form in which <02> stands for the byte 2 and <01> for the
// byte 1 that ends a message. The server script takes this form as it is; for the client
// KQTestBytes turns it into the real bytes.
const QString kInit = QStringLiteral("INIT<02>vorlak_app<02><01>");
// Five bytes on the wire: three letters, 2 and 1. The tests that read this answer therefore ask
// for exactly five.
const QString kIgn = QStringLiteral("Ign<02><01>");

// The ports of the connect attempts in the protocol text, oldest first.
QList<int> attemptedPorts(const QString &protocol)
{
    QList<int> ports;
    // Picks the digits out of "/Port:4711)" in the protocol text; static, so the pattern is
    // compiled once.
    static const QRegularExpression re(QStringLiteral("/Port:(\\d+)\\)"));
    auto it = re.globalMatch(protocol);
    while (it.hasNext())
        ports.prepend(it.next().captured(1).toInt());
    return ports;
}

} // namespace

// Adds nothing to its base; it gives the tests below their suite name.
class SessionConnection : public KQConnectionTest
{
};

TEST_F(SessionConnection, ConnectsPinsAndRunsAnExchange)
{
    KQTestServer server;
    server.script().expect(kInit).send(kIgn);
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();

    auto client = makeClient(server.portTable());
    // The two framing bytes would break up the request if they were sent. The expected request
    // below shows "A=1" alone, put after the system name and a byte 4.
    client->ConnectClusterInfos = QStringLiteral("A=1\x01\x02");
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_TRUE(client->Status().connected);
    EXPECT_TRUE(client->Check_KQ_SSLZert());

    // Write takes text, so the raw bytes are first mapped to one character each.
    client->Write(KQ_BytesToText(KQTestBytes(kInit)));
    EXPECT_EQ(client->ReadBytes(5.0, 5), KQTestBytes(kIgn));
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();

    // The cluster request: fields as the server expects them, framing bytes removed from the infos.
    ASSERT_EQ(server.clusterRequests().size(), 1);
    const QString expected
        = QStringLiteral("CL_SEL<02>v1<02>::1<02>%1<02>vorlak_app<02>1.6.4.18698<02>testhost<02>"
                         "tester<02>OSName=OSX<04>A=1<02><01>")
              .arg(server.port());
    EXPECT_EQ(KQTestReadable(server.clusterRequests().first()), expected);
    // The scripted server names no other server by default, so the cluster is the table entry of
    // this connection. Without a remembered cluster that is entry 3, where the rotation starts.
    EXPECT_EQ(client->ConnCluster(), 3);
    // The selection has been made; a later connect would not ask again.
    EXPECT_FALSE(client->ConnClusterSelect());

    const CTCP_SSL_Info info = client->SSLInfo();
    EXPECT_EQ(info.active, QStringLiteral("True"));
    EXPECT_EQ(info.x509_serial, QStringLiteral("4b:51:54:53:00:00:00:07"));
    EXPECT_TRUE(info.x509_subject.contains(QStringLiteral("CN=vorlak-test-server")))
        << info.x509_subject.toStdString();
    // Subject and issuer are equal because the test certificate is self-signed. The connection
    // accepts it on its pinned values, not on a chain of issuers.
    EXPECT_EQ(info.x509_subject, info.x509_issuer);
    EXPECT_EQ(info.x509_gueltig_ab, QStringLiteral("2025/01/01 00:00:00"));
    EXPECT_EQ(info.x509_gueltig_bis, QStringLiteral("2045/12/31 23:59:59"));
    // Either version is accepted, as the handshake settles on one that both sides support.
    EXPECT_TRUE(info.protocol == QStringLiteral("TLSv1.3") || info.protocol == QStringLiteral("TLSv1.2"));
    EXPECT_FALSE(info.cipher.isEmpty());
    // The connection shows the fingerprint with colons between the bytes, the helper supplies bare
    // hex digits; the letter case has to agree.
    EXPECT_EQ(QString(info.x509_fingerprint).remove(QLatin1Char(':')), KQTestServer_Certificate().md5Hex);
    EXPECT_EQ(info.x509_keytype, QStringLiteral("-"));
    // The first connect started at the remembered entry: nothing new to remember.
    EXPECT_EQ(lastCluster(), QString());

    client->ClientTrennen();
    EXPECT_FALSE(client->Status().connected);
    // "active" says that the connection uses TLS and stays so after the disconnect, while the
    // details of the certificate are emptied.
    EXPECT_EQ(client->SSLInfo().active, QStringLiteral("True"));
    EXPECT_TRUE(client->SSLInfo().x509_serial.isEmpty());
}

// Each bad flag spoils one pinned value and leaves the others right, so a refusal can be put down
// to that value. shaSet decides whether a SHA-256 value is pinned at all; badSha has no effect
// without it.
struct PinCase
{
    const char *name;
    bool badSerial, badMd5, badSha;
    bool shaSet;
    bool ok;
};

class SessionConnectionPin : public KQConnectionTest, public ::testing::WithParamInterface<PinCase>
{
};

TEST_P(SessionConnectionPin, PinDecidesBeforeAnyByteIsSent)
{
    const PinCase c = GetParam();
    // The test certificate's serial ends in 07, this one in 08. The pinned form has no colons.
    if (c.badSerial)
        m_install.cert.serial = QStringLiteral("4b51545300000008");
    // Changes the first digit to one that surely differs: "a" becomes "b", anything else becomes
    // "a". The length stays right, so the value itself is what fails.
    if (c.badMd5)
        m_install.cert.md5[0]
            = m_install.cert.md5[0] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    // An empty SHA-256 value means that it is not compared: the Match case connects without one,
    // on serial and MD5 alone.
    if (!c.shaSet)
        m_install.cert.sha256.clear();
    else if (c.badSha)
        m_install.cert.sha256 = QString(64, QLatin1Char('0'));

    KQTestServer server;
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    const QString result = client->ClientVerbinden(3.0, false);
    if (c.ok) {
        EXPECT_EQ(result, QStringLiteral("OK"));
        EXPECT_EQ(server.clusterRequests().size(), 1);
        // The rest of the test is about refusals; a matching pin has shown what it should by the
        // one cluster request.
        return;
    }
    EXPECT_EQ(result, QStringLiteral("ERROR_Cluster_Request:Fehler beim Senden der ClusterSelect-Anfrage: "
                                     "Serverzertifikat ungültig!"));
    EXPECT_FALSE(client->Status().connected);
    EXPECT_TRUE(client->ConnProtokoll().contains(QStringLiteral("-- Invalid SSL-Certificate --")));
    // Every pass connected and refused the server before writing a byte.
    EXPECT_EQ(server.connectionCount(), 7);
    EXPECT_TRUE(server.received().isEmpty());
    // A refused server is never remembered as the last cluster.
    EXPECT_EQ(lastCluster(), QString());
}

// The last argument makes the case name part of the test name, so names have to be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SessionConnectionPin,
                         ::testing::Values(PinCase{"Match", false, false, false, false, true},
                                           PinCase{"MatchWithSha256", false, false, false, true, true},
                                           PinCase{"WrongSerial", true, false, false, false, false},
                                           PinCase{"WrongMd5", false, true, false, false, false},
                                           PinCase{"WrongSha256", false, false, true, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The TLS library warmed up on a thread of its own (as the main form does at its creation) serves the
// connect, also while a connect races with the warm-up.
TEST_F(SessionConnection, ConnectsWhileAndAfterTheTlsLibraryWarmsUpBesideIt)
{
    KQTestServer server;
    server.script().expect(kInit).send(kIgn);
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // Started right before the connect and not waited for, so the handshake may run while the
    // library is still being prepared on the other thread.
    CKQTcpConnection::warmUpInBackground();
    CKQTcpConnection::warmUpInBackground(); // once per process
    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    CKQTcpConnection::waitWarmUp();
    CKQTcpConnection::waitWarmUp(); // nothing left to wait for
    // An explicit preparation after the background one must find the library usable and not fail.
    EXPECT_NO_THROW(CKQTcpConnection::prepareTls());
    client->Write(KQ_BytesToText(KQTestBytes(kInit)));
    EXPECT_EQ(client->ReadBytes(5.0, 5), KQTestBytes(kIgn));
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();
}

TEST_F(SessionConnection, RefusesAServerThatOffersOnlyTls11)
{
    KQTestServerOptions options;
    // Minimum and maximum are the same, so the server cannot agree on anything newer and the
    // handshake has to fail.
    options.tlsMinVersion = TLS1_1_VERSION;
    options.tlsMaxVersion = TLS1_1_VERSION;
    KQTestServer server(options);
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    const QString result = client->ClientVerbinden(3.0, false);
    // The result starts with the class name of the exception, followed by the character 8A as a
    // line break before the message.
    EXPECT_TRUE(result.startsWith(QStringLiteral("EKQTCP_TLSError") + QChar(0x8A))) << result.toStdString();
    EXPECT_FALSE(client->Status().connected);
    EXPECT_GE(server.handshakeFailures(), 1);
    EXPECT_TRUE(server.received().isEmpty());
    // 7 passes of 3 tries, each failed try followed by the 1 s pause.
    EXPECT_EQ(pauses(), QList<int>(21, 1000));
}

TEST_F(SessionConnection, RedirectToAPortOutsideTheTableUsesTheDirectEntry)
{
    KQTestServerOptions options;
    // The additional port listens too but is left out of portTable(), so the client can learn of
    // it only through the redirect.
    options.extraPorts = 1;
    KQTestServer server(options);
    server.script().clusterRedirect(1).expect(kInit).send(kIgn);
    ASSERT_TRUE(server.start());

    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    // The table entries have the indexes 0 to 6; 7 is the direct entry, which holds an address and
    // port that the table does not know.
    EXPECT_EQ(client->ConnCluster(), 7);
    EXPECT_EQ(CTCP_Client::DirectEntryFlag(), 1);
    EXPECT_EQ(client->CurrentPort(), server.port(1));
    EXPECT_EQ(client->ConnIndexInit(), 7);
    // A direct entry is remembered by address and port, as its index alone would mean nothing to a
    // later start. A table entry is remembered by its index.
    EXPECT_EQ(lastCluster(), QStringLiteral("::1;%1").arg(server.port(1)));

    client->Write(KQ_BytesToText(KQTestBytes(kInit)));
    EXPECT_EQ(client->ReadBytes(5.0, 5), KQTestBytes(kIgn));
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();
    // One connection for the selection and one to the server it named.
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_TRUE(client->ConnProtokoll().contains(QStringLiteral("-- Cluster-Direct-Connect: 7 --")));

    // A later connect goes straight to the chosen cluster without a selection.
    client->ClientTrennen();
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    // Still the one request of the first connect, although the client has connected anew.
    EXPECT_EQ(server.clusterRequests().size(), 1);
    EXPECT_EQ(client->CurrentPort(), server.port(1));
}

TEST_F(SessionConnection, RedirectToATableEntryChoosesThatEntry)
{
    KQTestServerOptions options;
    options.extraPorts = 1;
    KQTestServer server(options);
    server.script().clusterRedirect(1);
    ASSERT_TRUE(server.start());
    QList<int> ports = server.portTable();
    // With the redirect's target placed at index 5, the same answer as in the test before leads to
    // a table entry and not to the direct one.
    ports[5] = server.port(1);
    auto client = makeClient(ports);
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(client->ConnCluster(), 5);
    EXPECT_EQ(CTCP_Client::DirectEntryFlag(), 0);
    EXPECT_EQ(lastCluster(), QStringLiteral("5"));
}

TEST_F(SessionConnection, RotatesToTheNextEntryWhenTheFirstRefuses)
{
    KQTestServer server;
    ASSERT_TRUE(server.start());
    QList<int> ports = server.portTable();
    // Entry 3 is where the rotation starts without a remembered cluster, so the closed port is the
    // first one tried.
    ports[3] = kqClosedPort();
    auto client = makeClient(ports);
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(client->ConnIndexCurrent(), 4);
    // The start index moves along with the successful entry, so the next connect begins at 4 and
    // not at the refused one.
    EXPECT_EQ(client->ConnIndexInit(), 4);
    EXPECT_EQ(pauses(), QList<int>(3, 1000));
    EXPECT_EQ(lastCluster(), QStringLiteral("4"));
    const QString protocol = client->ConnProtokoll();
    EXPECT_TRUE(protocol.contains(QStringLiteral("EKQTCP_SocketError"))) << protocol.toStdString();
    // Three tries at entry 3, with a pause after each, then a single successful one at entry 4.
    EXPECT_EQ(attemptedPorts(protocol), (QList<int>{ports[3], ports[3], ports[3], ports[4]}));
}

TEST_F(SessionConnection, ARefusedConnectNamesTheSocketErrorNumberAndItsText)
{
    auto client = makeClient(QList<int>(7, kqClosedPort()));
    const QString result = client->ClientVerbinden(1.0, false);
    const QString lb(QChar(0x8A));
    // The expected text is put together from ECONNREFUSED and strerror, because both the number
    // and the wording depend on the platform: the number is 111 on Linux and 61 on macOS.
    EXPECT_EQ(result, QStringLiteral("EKQTCP_SocketError") + lb + QStringLiteral("Socket Error # ")
                          + QString::number(ECONNREFUSED) + lb
                          + QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
    // A "%1" here would be a placeholder of a message text that was never filled in.
    EXPECT_FALSE(client->ConnProtokoll().contains(QStringLiteral("%1")))
        << client->ConnProtokoll().toStdString();
}

// The order lists table indexes as they should be visited, with 7 for the direct entry. An entry
// that comes first because it was remembered is not visited a second time.
struct OrderCase
{
    const char *name;
    const char *lastCluster; // "%d" stands for a refused port (direct entry)
    QList<int> order;
};

class SessionConnectionOrder : public KQConnectionTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(SessionConnectionOrder, VisitsTheEntriesInRotationOrder)
{
    const OrderCase c = GetParam();
    // Distinct refused ports so that the protocol text tells the entries apart.
    QList<int> ports;
    // Eight different ports: seven for the table and, taken off the end below, one for the direct
    // entry. A port that was handed out twice is drawn again.
    while (ports.size() < 8) {
        const int p = kqClosedPort();
        if (!ports.contains(p))
            ports << p;
    }
    const int directPort = ports.takeLast();
    // The remembered cluster is written before the client is created. "%d" is replaced by the port
    // number, which is not known until the test runs.
    setIni(QStringLiteral("vorlak"), QStringLiteral("LastCluster"),
           QString::fromLatin1(c.lastCluster).replace(QStringLiteral("%d"), QString::number(directPort)),
           QStringLiteral("TCPClient"), 1);
    auto client = makeClient(ports);
    const QString result = client->ClientVerbinden(1.0, false);
    EXPECT_TRUE(result.startsWith(QStringLiteral("EKQTCP_SocketError"))) << result.toStdString();
    QList<int> expected;
    // Every entry is expected three times in a row, as each refused one gets three tries. The
    // Direct case thus expects 24 attempts, eight entries of three.
    for (int index : c.order)
        expected << (index == 7 ? directPort : ports[index]) << (index == 7 ? directPort : ports[index])
                 << (index == 7 ? directPort : ports[index]);
    EXPECT_EQ(attemptedPorts(client->ConnProtokoll()), expected);
    // No entry could be connected, so the remembered cluster has to be the one written above.
    EXPECT_EQ(lastCluster(),
              QString::fromLatin1(c.lastCluster).replace(QStringLiteral("%d"), QString::number(directPort)));
}

// Without a usable value the order is 3 to 6, then 0 to 2. A remembered 5 is moved to the front
// and the others keep this order. An empty value, 9, text, and also 1, though it is a valid table
// index, change nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SessionConnectionOrder,
                         ::testing::Values(OrderCase{"Five", "5", {5, 3, 4, 6, 0, 1, 2}},
                                           OrderCase{"Empty", "", {3, 4, 5, 6, 0, 1, 2}},
                                           OrderCase{"Nine", "9", {3, 4, 5, 6, 0, 1, 2}},
                                           OrderCase{"One", "1", {3, 4, 5, 6, 0, 1, 2}},
                                           OrderCase{"NoNumber", "x", {3, 4, 5, 6, 0, 1, 2}},
                                           OrderCase{"Direct", "127.0.0.1;%d", {7, 3, 4, 5, 6, 0, 1, 2}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The setting is only a preference: "J" tries IPv6 first and "N" IPv4. The server flags decide
// what is really listening, and expectV6 says which family has to carry the connection in the end.
struct FamilyCase
{
    const char *name;
    const char *ipv6Setting;
    bool serverV4, serverV6;
    bool expectV6;
};

class SessionConnectionFamily : public KQConnectionTest, public ::testing::WithParamInterface<FamilyCase>
{
};

TEST_P(SessionConnectionFamily, ConnectsOverTheChosenFamilyAndFallsBack)
{
    const FamilyCase c = GetParam();
    setIni(QStringLiteral("Verbindung"), QStringLiteral("IPv6"), QString::fromLatin1(c.ipv6Setting));
    KQTestServerOptions options;
    options.ipv4 = c.serverV4;
    options.ipv6 = c.serverV6;
    KQTestServer server(options);
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->UseIPv6(), QByteArray(c.ipv6Setting) == "J");
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(client->TCPClient().peerIsIPv6(), c.expectV6);
    EXPECT_EQ(client->TCPClient().peerAddress(),
              c.expectV6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"));
    // The change to the other family belongs to the same try. Had it counted as a failed try, a
    // pause of a second would be recorded here.
    EXPECT_TRUE(pauses().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionConnectionFamily,
                         ::testing::Values(FamilyCase{"IPv6", "J", true, true, true},
                                           FamilyCase{"IPv4", "N", true, true, false},
                                           FamilyCase{"IPv6FallsBackToIPv4", "J", true, false, false},
                                           FamilyCase{"IPv4FallsBackToIPv6", "N", false, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionConnection, ConnectsToLiteralIPv4AndIPv6Hosts)
{
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        KQTestServer server;
        ASSERT_TRUE(server.start());
        m_install.serverHost = host;
        // The setting prefers IPv4 for both hosts. A literal "::1" still has to be reached over
        // IPv6, because a literal address leaves no family to choose.
        setIni(QStringLiteral("Verbindung"), QStringLiteral("IPv6"), QStringLiteral("N"));
        auto client = makeClient(server.portTable());
        EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK")) << host.toStdString();
        EXPECT_EQ(client->TCPClient().peerAddress(), host);
    }
}

struct ClusterAnswerCase
{
    const char *name;
    const char *answer; // raw answer of the first selection; later ones stay
    const char *protocolPart;
};

class SessionConnectionClusterAnswer : public KQConnectionTest,
                                       public ::testing::WithParamInterface<ClusterAnswerCase>
{
};

TEST_P(SessionConnectionClusterAnswer, BadAnswersDropTheConnectionAndTryTheNextPass)
{
    const ClusterAnswerCase c = GetParam();
    KQTestServer server;
    // Only the first selection gets this answer. The second pass is answered properly, which is
    // why the connect as a whole ends with OK.
    server.script().clusterRaw(QString::fromLatin1(c.answer));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(server.clusterRequests().size(), 2);
    // The first pass used entry 3; after the bad answer the connection is dropped and the next
    // entry asks again.
    EXPECT_EQ(client->ConnIndexCurrent(), 4);
    EXPECT_TRUE(client->ConnProtokoll().contains(QString::fromUtf8(c.protocolPart)))
        << client->ConnProtokoll().toStdString();
}

// WrongStart has the right fields behind a wrong head word. MissingSeparator has the right head
// word but ends after the address, so the port is lacking.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionConnectionClusterAnswer,
    ::testing::Values(ClusterAnswerCase{"WrongStart", "CL_CONX<02><02>0<02><01>",
                                        "Unerwartete Antwort auf ClusterSelect-Anfrage erhalten!"},
                      ClusterAnswerCase{"MissingSeparator", "CL_CONN<02>127.0.0.1<01>",
                                        "Unerwartete Antwort auf ClusterSelect-Anfrage"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionConnection, AnOversizedAnswerIsNeitherKeptNorFollowed)
{
    // A well-formed answer whose address is a megabyte long.
    KQTestServer server;
    // Head, separators, port and end byte are all right; the length alone makes this answer
    // unacceptable.
    server.script().clusterRaw(QStringLiteral("CL_CONN<02>") + QString(1024 * 1024, QLatin1Char('a'))
                               + QStringLiteral("<02>4711<02><01>"));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(server.clusterRequests().size(), 2);
    // Entry 4 is the next pass. Following the answer would have given 7, the index of the direct
    // entry.
    EXPECT_EQ(client->ConnCluster(), 4) << "the long address became the direct entry";
    const QString protocol = client->ConnProtokoll();
    EXPECT_TRUE(protocol.contains(QStringLiteral("Unerwartete Antwort auf ClusterSelect-Anfrage erhalten!")));
    // The protocol quotes what was received, so without a limit it would have grown by the 1048576
    // characters of the address.
    EXPECT_LT(protocol.size(), 8192);
}

TEST_F(SessionConnection, ShortAnswerWithoutEndByteIsTakenAfterTheQuietSecond)
{
    KQTestServer server;
    // The fields are complete but the end byte 1 is lacking, so the client can tell the end only
    // by nothing more arriving. The empty address and port 0 mean that it stays with this server.
    server.script().clusterRaw(QStringLiteral("CL_CONN<02><02>0<02>"));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    // One connection: the answer was accepted, without a redirect and without another pass.
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(client->ConnProtokoll().contains(QStringLiteral("** ClusterDaten erhalten (IP= Port=0)")));
}

struct ClusterDeadlineCase
{
    const char *name;
    const char *answer; // first selection's answer ("" = none); later ones stay
    int bytesPerWrite;  // 0 = one write
    int msBetweenWrites;
    bool nextPass;            // the first connection is given up and the next server asked
    const char *protocolPart; // what the connection protocol shows of the first selection
};

class SessionConnectionClusterDeadline : public KQConnectionTest,
                                         public ::testing::WithParamInterface<ClusterDeadlineCase>
{
};

// The whole answer has one deadline (shortened here): bytes that trickle in faster than the quiet
// second do not extend it.
TEST_P(SessionConnectionClusterDeadline, TheWholeAnswerHasOneDeadline)
{
    const ClusterDeadlineCase c = GetParam();
    // Shorter than the quiet second, so the cases below are decided by the deadline and not by a
    // pause in the data.
    m_clusterAnswerMs = 600;
    KQTestServer server;
    // An empty answer in the table selects a server that reads the request and then says nothing.
    if (*c.answer)
        server.script().clusterRaw(QString::fromLatin1(c.answer), c.bytesPerWrite, c.msBetweenWrites);
    else
        server.script().clusterNoAnswer();
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(server.clusterRequests().size(), c.nextPass ? 2 : 1);
    EXPECT_EQ(client->ConnIndexCurrent(), c.nextPass ? 4 : 3);
    EXPECT_TRUE(client->ConnProtokoll().contains(QString::fromUtf8(c.protocolPart)))
        << client->ConnProtokoll().toStdString();
}

// The well-formed answer has 12 bytes. At 150 ms each it needs well over a second and misses the
// 600 ms; at 20 ms each it is there after about a quarter of a second. Every gap is shorter than
// the quiet second, so only a limit on the whole answer can tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionConnectionClusterDeadline,
    ::testing::Values(
        // A well-formed answer, one byte per 150 ms: complete only after about 2 s.
        ClusterDeadlineCase{"TrickledPastTheDeadline", "CL_CONN<02><02>0<02><01>", 1, 150, true,
                            "Antwort auf ClusterSelect-Anfrage nicht rechtzeitig vollständig erhalten!"},
        // The hostile form: the head, then padding that would take minutes.
        ClusterDeadlineCase{
            "EndlessTrickle", "CL_CONN<02>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
            1, 100, true, "Antwort auf ClusterSelect-Anfrage nicht rechtzeitig vollständig erhalten!"},
        ClusterDeadlineCase{"Silent", "", 0, 0, true, "Keine Antwort auf ClusterSelect-Anfrage erhalten!"},
        // Trickled but complete well before the deadline: taken.
        ClusterDeadlineCase{"TrickledInTime", "CL_CONN<02><02>0<02><01>", 1, 20, false,
                            "** ClusterDaten erhalten (IP= Port=0)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionConnection, FailedDirectConnectAfterRedirectReArmsTheSelection)
{
    // Nothing listens on this port, so the server's answer is valid but the connect that follows
    // it has to fail.
    const int closed = kqClosedPort();
    KQTestServer server;
    server.script().clusterRaw(QStringLiteral("CL_CONN<02>127.0.0.1<02>%1<02><01>").arg(closed));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    const QString result = client->ClientVerbinden(3.0, false);
    EXPECT_TRUE(result.startsWith(QStringLiteral("EKQTCP_SocketError"))) << result.toStdString();
    // The choice is dropped, so that the next connect asks for a cluster again instead of going
    // back to the dead address.
    EXPECT_EQ(client->ConnCluster(), -1);
    EXPECT_TRUE(client->ConnClusterSelect());
    // The three tries are those of the direct entry. The connect then gives up and does not go on
    // through the table.
    EXPECT_EQ(pauses(), QList<int>(3, 1000));
    EXPECT_EQ(lastCluster(), QString());
}

TEST_F(SessionConnection, ConnectWhileConnectedMakesNoNewConnection)
{
    KQTestServer server;
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    ASSERT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    // The second call reports success at once because the connection exists; the server counts no
    // further one.
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(server.connectionCount(), 1);

    client->ClientReset();
    // A reset forgets the chosen cluster, so the next connect has to start with a selection.
    EXPECT_EQ(client->ConnCluster(), -1);
    EXPECT_TRUE(client->ConnClusterSelect());
}

TEST_F(SessionConnection, EndingProgramAbortsTheConnect)
{
    m_ending = true;
    // With every port closed, a connect that overlooked the end of the program would return a
    // socket error after its tries and pauses, not "!RELEASE!".
    auto client = makeClient(QList<int>(7, kqClosedPort()));
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("!RELEASE!"));
    EXPECT_TRUE(pauses().isEmpty());
}

TEST_F(SessionConnection, TaskEndFlagAbortsTheConnect)
{
    auto client = makeClient(QList<int>(7, kqClosedPort()));
    QString result;
    std::atomic<bool> finished{false};
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("test|connect"), [&] {
        // The flag is set from inside the task, before the connect begins, so the outcome does not
        // depend on timing.
        TKQTask::CurrentTask()->SetEndFlag();
        result = client->ClientVerbinden(3.0, false);
        // Set last: once the main thread sees it, the result has been written and can be read
        // without a lock.
        finished = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The main thread has to keep working off its queue and events while the task runs. The ten
    // seconds turn a hanging connect into a failed check.
    while (!finished && timer.elapsed() < 10000) {
        KQTask_ProcessMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(result, QStringLiteral("!RELEASE!"));
}

TEST_F(SessionConnection, ReadTimeOutKeepsTheBytesReceived)
{
    KQTestServer server;
    server.script()
        .expect(QStringLiteral("start<01>"))
        .send(QStringLiteral("ABC"))
        .expect(QStringLiteral("go<01>"))
        .send(QStringLiteral("DE"));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    ASSERT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    client->Write(QStringLiteral("start\x01"));
    // Five characters are asked for and only three arrive in the 0.3 s. They stay in the buffer,
    // and the next read returns them in front of the new ones.
    EXPECT_THROW(client->Read(0.3, 5), EKQTCP_ReadTimeout);
    client->Write(QStringLiteral("go\x01"));
    EXPECT_EQ(client->Read(5.0, 5), QStringLiteral("ABCDE"));
    EXPECT_TRUE(server.waitDone(5000));
}

TEST_F(SessionConnection, ReadOfZeroBytesReadsOne)
{
    KQTestServer server;
    server.script().expect(QStringLiteral("go<01>")).send(QStringLiteral("<8A>z"));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    ASSERT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    client->Write(QStringLiteral("go\x01"));
    // A size of 0 is treated as 1. The byte 8A comes back as the single character with that code,
    // and the z is left for the next read.
    EXPECT_EQ(client->Read(5.0, 0), QString(QChar(0x8A)));
    EXPECT_EQ(client->Read(5.0, 1), QStringLiteral("z"));
}

TEST_F(SessionConnection, PeerCloseDisconnectsAndPassesTheException)
{
    KQTestServer server;
    server.script().expect(QStringLiteral("go<01>")).drop();
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    ASSERT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    client->Write(QStringLiteral("go\x01"));
    bool closed = false;
    // The read runs on another thread while the main thread is kept going, as in the program,
    // where exchanges do not run on the main thread.
    runOffMain([&] {
        try {
            client->Read(5.0, 1);
        } catch (const EKQTCP_ConnClosedGracefully &) {
            closed = true;
        } catch (const EKQ_Exception &e) {
            ADD_FAILURE() << e.className().toStdString();
        }
    });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(client->Status().connected);
    // Both levels have to agree: the status kept by the client and the socket object beneath it.
    EXPECT_FALSE(client->TCPClient().isConnected());
}

TEST_F(SessionConnection, DisconnectFromTheMainThreadWakesAReader)
{
    KQTestServer server;
    // The client never sends this text, so the server stays silent and the read below can end only
    // by the disconnect.
    server.script().expect(QStringLiteral("never<01>"));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    ASSERT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    std::atomic<bool> finished{false};
    QString caught;
    std::thread reader([&] {
        try {
            client->Read(30.0, 10);
        } catch (const EKQ_Exception &e) {
            caught = e.className();
        }
        finished = true;
    });
    // Let the reader block, then disconnect here on the main thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client->ClientTrennen();
    QElapsedTimer timer;
    timer.start();
    // The main queue is worked off until the reader is done, so anything it hands to the main
    // thread can complete. Joining at once could leave both threads waiting for each other.
    while (!finished && timer.elapsed() < 10000) {
        KQTask_ProcessMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The text caught by the reader is read only after the join, so it needs no lock.
    reader.join();
    EXPECT_EQ(caught, QStringLiteral("EKQTCP_ConnClosedGracefully"));
    EXPECT_FALSE(client->Status().connected);
}

TEST_F(SessionConnection, WritesAndReadsFromSeveralThreadsInTurn)
{
    KQTestServer server;
    for (int i = 0; i < 4; ++i)
        server.script().expect(QStringLiteral("M%1<01>").arg(i)).send(QStringLiteral("R%1<01>").arg(i));
    ASSERT_TRUE(server.start());
    auto client = makeClient(server.portTable());
    ASSERT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    for (int i = 0; i < 4; ++i) {
        QString answer;
        // A new thread for each exchange, joined before the next one starts: the connection is
        // never used by two threads at once, but it must not be tied to the thread that opened it.
        std::thread t([&] {
            client->Write(QStringLiteral("M%1\x01").arg(i));
            // Three characters: the R, the digit and the end byte.
            answer = client->Read(5.0, 3);
        });
        t.join();
        EXPECT_EQ(answer, QStringLiteral("R%1\x01").arg(i));
    }
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();
}

TEST_F(SessionConnection, PlainConnectionWithoutTlsPassesTheCheck)
{
    // A plain TCP listener: the cluster request arrives in clear and is answered by hand.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed structure leaves the port at 0, so the system picks a free one; getsockname below
    // reads back which.
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin), 0);
    ::listen(fd, 1);
    socklen_t len = sizeof sin;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
    // Accepts a single connection, reads the request up to its end byte and answers that there is
    // no redirect. A second connect by the client would not be served.
    std::thread peer([fd] {
        const int c = ::accept(fd, nullptr, nullptr);
        QByteArray got;
        char ch;
        while (::read(c, &ch, 1) == 1 && ch != '\x01')
            got.append(ch);
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // together, "\x02" and "0" would become one escape.
        const QByteArray answer("CL_CONN\x02\x02"
                                "0\x02\x01");
        (void)!::write(c, answer.constData(), answer.size());
        // Keeps the connection open while the client reads the answer and finishes its connect.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(c);
    });
    // The listener is IPv4 only, so the client is told to try that family first.
    setIni(QStringLiteral("Verbindung"), QStringLiteral("IPv6"), QStringLiteral("N"));
    auto client = makeClient(QList<int>(7, ntohs(sin.sin_port)), false);
    // Without TLS there is no certificate to compare, so the check passes even before the connect.
    EXPECT_TRUE(client->Check_KQ_SSLZert());
    EXPECT_EQ(client->ClientVerbinden(3.0, false), QStringLiteral("OK"));
    EXPECT_EQ(client->SSLInfo().active, QStringLiteral("False"));
    peer.join();
    ::close(fd);
}

TEST_F(SessionConnection, CreationChecksThePortTableAndReadsTheSettings)
{
    KQTcpClientEnv env;
    env.resolver = m_resolver;
    env.installation = std::make_shared<KQTcpInstallation>(m_install);
    try {
        // No ports are given and there is no built-in table for the name "other", so the table
        // stays empty and its size does not fit.
        CTCP_Client client(QStringLiteral("other"), {}, env);
        ADD_FAILURE() << "no exception";
    } catch (const EKQ_Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Hinterlegte Ports entsprechen nicht der Anzahl der Ports!"));
    }
    // Ports passed in are held to the same size rule: three are refused where seven are needed.
    EXPECT_THROW({ CTCP_Client c(QStringLiteral("vorlak"), QList<int>{1, 2, 3}, env); }, EKQ_Exception);

    CTCP_Client vorlak(QStringLiteral("vorlak"), {}, env);
    // An empty list selects the built-in table of the given name. The order matters, because the
    // rotation and the remembered cluster refer to entries by index.
    EXPECT_EQ(vorlak.ConnPorts(), (QList<int>{20120, 20128, 20129, 20121, 20122, 20123, 20124}));
    CTCP_Client kqtcp(QStringLiteral("kqtcp"), {}, env);
    EXPECT_EQ(kqtcp.ConnPorts(), (QList<int>{20110, 20118, 20119, 20111, 20112, 20113, 20114}));
    EXPECT_EQ(kqtcp.ConnIndexInit(), 3);
    EXPECT_EQ(kqtcp.ConnCluster(), -1);
    EXPECT_TRUE(kqtcp.ConnClusterSelect());
    // The setting and the method have opposite senses: "J" for DNS means that DontUseDNS is false.
    EXPECT_FALSE(kqtcp.DontUseDNS());
    // Reading the settings documented them in the INI file.
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("DNS"),
                          QStringLiteral("?")),
              QStringLiteral("J"));
}

TEST_F(SessionConnection, InstallationSettingsComeFromTheIni)
{
    setIni(QStringLiteral("Installation"), QStringLiteral("Host"), QStringLiteral("srv.example"));
    setIni(QStringLiteral("Installation"), QStringLiteral("CertSerial"), QStringLiteral("0011223344556677"));
    // A comma-separated list that is taken over in its order, one entry for each of the seven
    // places in the table.
    setIni(QStringLiteral("Installation"), QStringLiteral("Ports"), QStringLiteral("1,2,3,4,5,6,7"));
    const KQTcpInstallation s = KQTcpInstallation::fromIni();
    EXPECT_EQ(s.serverHost, QStringLiteral("srv.example"));
    EXPECT_EQ(s.cert.serial, QStringLiteral("0011223344556677"));
    EXPECT_EQ(s.ports, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    // These were not set here, so the list comes from the defaults.
    EXPECT_EQ(s.internalAddresses.size(), 6);
    // A pinned value without an entry in the INI file stays empty; nothing is filled in for it.
    EXPECT_TRUE(s.cert.md5.isEmpty());
}
