// The scripted test server itself: its byte notation, the script parser, and its behaviour as a client
// sees it (exact matching, pings, nested exchanges, split and coalesced writes, drop and reset).
#include "tests/support/test_server.h"

#include "session/tcp_connection.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kPing("*\x02"
                       "3\x02\x01");

struct Client
{
    CKQTcpConnection conn;

    explicit Client(const KQTestServer &server, const QString &host = QStringLiteral("127.0.0.1"))
    {
        KQConnectOptions options;
        conn.connectTo(host, server.port(), options);
    }
    void send(const QString &readable) { conn.write(KQTestBytes(readable)); }
    QString receive(int count, int timeoutMs = 5000) { return KQTestReadable(conn.read(count, timeoutMs)); }
};

} // namespace

TEST(SessionTestServer, ReadableNotationRoundTrips)
{
    const QByteArray raw("FUNK\x02MELDUNG\x02"
                         "a<b\x8a\xe4\x03\x01");
    const QString readable = KQTestReadable(raw);
    EXPECT_EQ(readable, QStringLiteral("FUNK<02>MELDUNG<02>a<<b<8A>ä<03><01>"));
    QString error;
    EXPECT_EQ(KQTestBytes(readable, &error), raw);
    EXPECT_TRUE(error.isEmpty());

    for (const QString &bad :
         {QStringLiteral("<0"), QStringLiteral("<zz>"), QStringLiteral("a<01"), QStringLiteral("€")}) {
        QString e;
        KQTestBytes(bad, &e);
        EXPECT_FALSE(e.isEmpty()) << bad.toStdString();
    }
}

TEST(SessionTestServer, ParsesEveryStepKind)
{
    const QString text = QStringLiteral("# a script\n"
                                        "CLUSTER: redirect 1\n"
                                        "PING: *<02><01>\n"
                                        "WHILE: OC<02>x<02><01>\n"
                                        "  S: Ign<02><01>\n"
                                        "END\n"
                                        "C: INIT<02>vorlak_app<02><01>\n"
                                        "S[split=3,delay=10]: FUNK<02>A<02><01>\n"
                                        "S[hold]: *<01>\n"
                                        "DELAY: 20\n"
                                        "CLUSTER: raw CL_CONN<02>\n"
                                        "DROP\n"
                                        "ACCEPT\n"
                                        "RESET\n"
                                        "CLUSTER: raw[split=1,delay=5] CL_CONN<02><02>0<02><01>\n");
    KQTestScript script;
    QString error;
    ASSERT_TRUE(KQTestScript::parse(text, script, &error)) << error.toStdString();
    const QList<KQTestStep> &s = script.steps();
    ASSERT_EQ(s.size(), 11);
    EXPECT_EQ(s[0].kind, KQTestStep::Cluster);
    EXPECT_EQ(s[0].redirectPort, 1);
    EXPECT_EQ(s[1].bytes, QByteArray("*\x02\x01"));
    EXPECT_EQ(s[2].kind, KQTestStep::Expect);
    ASSERT_EQ(s[2].nested.size(), 1);
    EXPECT_EQ(s[2].nested[0].first, QByteArray("OC\x02x\x02\x01"));
    EXPECT_EQ(s[2].nested[0].second.size(), 1);
    EXPECT_EQ(s[3].splitSize, 3);
    EXPECT_EQ(s[3].delayMs, 10);
    EXPECT_TRUE(s[4].hold);
    EXPECT_EQ(s[5].delayMs, 20);
    EXPECT_EQ(s[6].clusterMode, KQTestStep::Raw);
    EXPECT_EQ(s[6].bytes, QByteArray("CL_CONN\x02"));
    EXPECT_EQ(s[7].kind, KQTestStep::Drop);
    EXPECT_EQ(s[8].kind, KQTestStep::Accept);
    EXPECT_EQ(s[9].kind, KQTestStep::Reset);
    EXPECT_EQ(s[10].clusterMode, KQTestStep::Raw);
    EXPECT_EQ(s[10].bytes, QByteArray("CL_CONN\x02\x02"
                                      "0\x02\x01"));
    EXPECT_EQ(s[10].splitSize, 1);
    EXPECT_EQ(s[10].delayMs, 5);
    EXPECT_EQ(s[2].line, 7);
}

TEST(SessionTestServer, ParseErrorsNameTheLine)
{
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"C: ok<01>\nX: what\n", "line 2: unknown step"},
        {"WHILE: a\nS: b\n", "WHILE without END"},
        {"WHILE: a\nEND\nS: b\n", "WHILE without a following C: step"},
        {"END\n", "line 1: END without WHILE"},
        {"S[split=x]: a\n", "line 1: unknown send option"},
        {"C: <0g>\n", "line 1: malformed byte"},
        {"CLUSTER: redirect\n", "line 1: redirect needs"},
        {"CLUSTER: raw[split=0] a\n", "line 1: unknown raw option 'split=0'"},
        {"CLUSTER: raw[delay=1 a\n", "line 1: missing ']'"},
        {"DELAY: soon\n", "line 1: DELAY needs"},
        {"ON: a\nS: b\n", "ON without END"},
        {"ON[prefix]: a\nEND\nS: b\n", "ON without a following C: step"},
        {"ON: a\nEND\nEND\n", "line 3: END without WHILE"},
        {"ON[exact]: a\nEND\nC: b\n", "line 1: unknown step 'ON[exact]'"},
        {"ON:\nEND\nC: b\n", "line 1: ON needs"},
    };
    for (const auto &c : cases) {
        KQTestScript script;
        QString error;
        EXPECT_FALSE(KQTestScript::parse(QString::fromLatin1(c.text), script, &error)) << c.text;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
    }
    KQTestServer server;
    server.script().expect(QStringLiteral("<0"));
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(server.lastError().contains(QStringLiteral("malformed")));
}

TEST(SessionTestServer, ReportsAMismatchWithExpectedAndReceivedBytes)
{
    KQTestServer server;
    server.script().expect(QStringLiteral("OC<02>A<02><01>"));
    ASSERT_TRUE(server.start());
    Client client(server);
    client.send(QStringLiteral("OC<02>B<02><01>"));
    EXPECT_FALSE(server.waitDone(5000));
    ASSERT_EQ(server.failures().size(), 1);
    EXPECT_EQ(server.failures().first(),
              QStringLiteral("step 1: expected OC<02>A<02><01>, got OC<02>B<02><01>"));
    EXPECT_TRUE(server.report().contains(QStringLiteral("received[0]: OC<02>B<02><01>")));
}

TEST(SessionTestServer, AnswersPingsAndRunsNestedExchangesWhileWaiting)
{
    KQTestServer server;
    server.script()
        .expect(QStringLiteral("OC<02>A<02><01>"))
        .send(QStringLiteral("FUNK<02>MELDUNG<02><01>"))
        .whileWaiting(QStringLiteral("OC<02>X<02><01>"), KQTestScript().send(QStringLiteral("Ign<02><01>")))
        .expect(QStringLiteral("FUNK<02>MELDUNG<02>OK<02><01>"))
        .send(QStringLiteral("*<02><01>"));
    ASSERT_TRUE(server.start());
    Client client(server);
    client.send(QStringLiteral("OC<02>A<02><01>"));
    EXPECT_EQ(client.receive(14), QStringLiteral("FUNK<02>MELDUNG<02><01>"));
    client.conn.write(kPing);
    EXPECT_EQ(client.receive(5), QStringLiteral("Ign<02><01>"));
    client.send(QStringLiteral("OC<02>X<02><01>"));
    EXPECT_EQ(client.receive(5), QStringLiteral("Ign<02><01>"));
    client.send(QStringLiteral("FUNK<02>MELDUNG<02>OK<02><01>"));
    EXPECT_EQ(client.receive(3), QStringLiteral("*<02><01>"));
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();
    EXPECT_EQ(server.pingCount(), 1);
    EXPECT_EQ(server.received().size(), 4);
}

TEST(SessionTestServer, ParsesRulesAsRepeatableExchangesOfTheNextExpectation)
{
    const QString text = QStringLiteral("ON[prefix]: OC<02>E1<02>\n"
                                        "  S: Ign<02><01>\n"
                                        "END\n"
                                        "WHILE: OC<02>X<02><01>\n"
                                        "END\n"
                                        "ON: OC<02>B1<02><02><01>\n"
                                        "  S: FUNK<02>MELDUNG<02>a<03><02><01>\n"
                                        "  ON: OC<02>late<02><01>\n"
                                        "  END\n"
                                        "  C: FUNK<02>MELDUNG<02>OK<02><01>\n"
                                        "END\n"
                                        "C: OC<02>ENDE<02><02><01>\n"
                                        "C: next<01>\n");
    KQTestScript script;
    QString error;
    ASSERT_TRUE(KQTestScript::parse(text, script, &error)) << error.toStdString();
    const QList<KQTestStep> &s = script.steps();
    ASSERT_EQ(s.size(), 2);
    ASSERT_EQ(s[0].rules.size(), 2);
    EXPECT_EQ(s[0].nested.size(), 1);
    EXPECT_TRUE(s[0].rules[0].prefix);
    EXPECT_EQ(s[0].rules[0].bytes, QByteArray("OC\x02"
                                              "E1\x02"));
    EXPECT_EQ(s[0].rules[0].steps.size(), 1);
    EXPECT_FALSE(s[0].rules[1].prefix);
    ASSERT_EQ(s[0].rules[1].steps.size(), 2);
    EXPECT_EQ(s[0].rules[1].steps[1].rules.size(), 1) << "a rule's own expectation has rules of its own";
    EXPECT_TRUE(s[1].rules.isEmpty()) << "rules belong to one expectation only";
}

TEST(SessionTestServer, RulesAnswerTheirMessagesAsOftenAsTheyComeUntilTheExpectedOneArrives)
{
    KQTestServer server;
    server.script()
        .onEach(QStringLiteral("OC<02>E1<02>"), KQTestScript().send(QStringLiteral("Ign<02><01>")), true)
        .onEach(QStringLiteral("OC<02>B1<02><02><01>"),
                KQTestScript()
                    .send(QStringLiteral("FUNK<02>MELDUNG<02>b<03><02><01>"))
                    .expect(QStringLiteral("FUNK<02>MELDUNG<02>OK<02><01>"))
                    .send(QStringLiteral("Ign<02><01>")))
        // Last: every other event; it must not take the expected message or an earlier rule's.
        .onEach(QStringLiteral("OC<02>"), KQTestScript().send(QStringLiteral("Any<02><01>")), true)
        .expect(QStringLiteral("OC<02>ENDE<02><02><01>"))
        .send(QStringLiteral("Bye<01>"));
    ASSERT_TRUE(server.start());
    Client client(server);
    const QString box = QStringLiteral("FUNK<02>MELDUNG<02>b<03><02><01>");
    for (int round = 0; round < 2; ++round) {
        client.send(QStringLiteral("OC<02>E1<02>text %1<02><02><01>").arg(round));
        EXPECT_EQ(client.receive(5), QStringLiteral("Ign<02><01>"));
        client.send(QStringLiteral("OC<02>B1<02><02><01>"));
        EXPECT_EQ(client.receive(17), box);
        client.conn.write(kPing);
        EXPECT_EQ(client.receive(5), QStringLiteral("Ign<02><01>")) << "pings inside a rule's exchange";
        client.send(QStringLiteral("FUNK<02>MELDUNG<02>OK<02><01>"));
        EXPECT_EQ(client.receive(5), QStringLiteral("Ign<02><01>"));
        client.send(QStringLiteral("OC<02>SW1<02>%1<02><02><01>").arg(round));
        EXPECT_EQ(client.receive(5), QStringLiteral("Any<02><01>"));
    }
    client.send(QStringLiteral("OC<02>ENDE<02><02><01>"));
    EXPECT_EQ(client.receive(4), QStringLiteral("Bye<01>"));
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    EXPECT_EQ(server.receivedEvents().size(), 7);
}

TEST(SessionTestServer, AMessageNoRuleTakesIsStillAMismatch)
{
    const struct
    {
        const char *sent;
        const char *failure;
    } cases[] = {
        // An exact rule does not take a longer message, a prefix rule not one that only begins like it.
        {"OC<02>B1<02>x<02><01>", "step 1: expected OC<02>ENDE<02><02><01>, got OC<02>B1<02>x<02><01>"},
        {"OC<02>E12<02><01>", "step 1: expected OC<02>ENDE<02><02><01>, got OC<02>E12<02><01>"},
    };
    for (const auto &c : cases) {
        KQTestServer server;
        server.script()
            .onEach(QStringLiteral("OC<02>E1<02>"), KQTestScript().send(QStringLiteral("Ign<02><01>")), true)
            .onEach(QStringLiteral("OC<02>B1<02><02><01>"),
                    KQTestScript().send(QStringLiteral("Ign<02><01>")))
            .expect(QStringLiteral("OC<02>ENDE<02><02><01>"));
        ASSERT_TRUE(server.start());
        Client client(server);
        client.send(QString::fromLatin1(c.sent));
        EXPECT_FALSE(server.waitDone(5000)) << c.sent;
        ASSERT_EQ(server.failures().size(), 1) << c.sent;
        EXPECT_EQ(server.failures().first(), QString::fromLatin1(c.failure));
    }
}

TEST(SessionTestServer, SplitsDelaysAndCoalescesWrites)
{
    KQTestServer server;
    server.script()
        .expect(QStringLiteral("go<01>"))
        .send(QStringLiteral("0123456789<01>"), 3, 20)
        .hold(QStringLiteral("A<01>"))
        .send(QStringLiteral("B<01>"));
    ASSERT_TRUE(server.start());
    Client client(server);
    client.send(QStringLiteral("go<01>"));
    // The split message arrives in pieces: the first read returns only what came so far.
    const QByteArray first = client.conn.readSome(64, 5000);
    EXPECT_EQ(first, QByteArray("012"));
    EXPECT_EQ(client.receive(8), QStringLiteral("3456789<01>"));
    // The coalesced messages come in one piece.
    EXPECT_EQ(KQTestReadable(client.conn.readSome(64, 5000)), QStringLiteral("A<01>B<01>"));
    EXPECT_TRUE(server.waitDone(5000));
}

TEST(SessionTestServer, DropAndResetEndTheConnection)
{
    for (const bool reset : {false, true}) {
        KQTestServer server;
        server.script().expect(QStringLiteral("go<01>")).send(QStringLiteral("x"));
        if (reset)
            server.script().reset();
        else
            server.script().drop();
        ASSERT_TRUE(server.start());
        Client client(server, QStringLiteral("::1"));
        client.send(QStringLiteral("go<01>"));
        EXPECT_EQ(client.receive(1), QStringLiteral("x"));
        if (reset)
            EXPECT_THROW(client.conn.read(1, 5000), EKQTCP_Exception);
        else
            EXPECT_THROW(client.conn.read(1, 5000), EKQTCP_ConnClosedGracefully);
        EXPECT_TRUE(server.waitDone(5000));
    }
}

TEST(SessionTestServer, AnswersTheClusterSelectionAndWaitsForTheNextConnection)
{
    KQTestServerOptions options;
    options.extraPorts = 1;
    KQTestServer server(options);
    server.script().clusterRedirect(1).expect(QStringLiteral("INIT<01>"));
    ASSERT_TRUE(server.start());
    {
        Client first(server);
        first.send(QStringLiteral("CL_SEL<02>v1<02><01>"));
        const QString answer = QStringLiteral("CL_CONN<02>127.0.0.1<02>%1<02><01>").arg(server.port(1));
        EXPECT_EQ(first.receive(int(KQTestBytes(answer).size())), answer);
    }
    CKQTcpConnection second;
    second.connectTo(QStringLiteral("127.0.0.1"), server.port(1), KQConnectOptions());
    second.write("INIT\x01");
    EXPECT_TRUE(server.waitDone(5000)) << server.report().toStdString();
    EXPECT_EQ(server.clusterRequests().size(), 1);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(SessionTestServer, CertificateIsTheSameInEveryRun)
{
    const KQTestCertificate &cert = KQTestServer_Certificate();
    EXPECT_EQ(cert.serialHex, QStringLiteral("4b51545300000007"));
    EXPECT_EQ(cert.md5Hex, QStringLiteral("bc86e85fa6c6c49a75c964fb8a01e94d"));
    EXPECT_EQ(cert.sha256Hex,
              QStringLiteral("9d75dfdae862feac189ae2076b32e97800aecb2457f11c8d0838e1eff5ed61ad"));
}
