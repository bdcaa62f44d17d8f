// Transactions: sending in blocks, the upload stream, taking and giving back the line, dropped pings,
// and whole exchanges against the scripted TLS test server (INIT with several commands, nested ping,
// upload, resend with "REPEAT" after a reconnect).
#include "protocol_test_support.h"

#include "tests/support/test_server.h"

#include <QFile>
#include <QRandomGenerator>

#include <deque>

namespace {

// Records every write; reads come from a queue of scripted bytes.
class RecordingLink : public IKQWireLink
{
public:
    void Write(const QByteArray &bytes) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        writes.append(bytes);
    }
    QByteArray Read(double, int count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (incoming.isEmpty())
            throw EKQTCP_ConnClosedGracefully(QStringLiteral("closed"));
        const QByteArray out = incoming.left(qMax(1, count));
        incoming.remove(0, out.size());
        return out;
    }
    bool Check_KQ_SSLZert() override { return certOk; }

    std::mutex m_mutex;
    QList<QByteArray> writes;
    QByteArray incoming;
    bool certOk = true;
};

class SessionTransaction : public KQProtocolTest
{
protected:
    void SetUp() override
    {
        KQProtocolTest::SetUp();
        m_ctx.setLink(&m_link);
        m_ctx.SetConnected(true);
    }
    RecordingLink m_link;
};

TEST_F(SessionTransaction, BlocksOfAMessage)
{
    struct Case
    {
        int chars;
        QList<int> writes;
    };
    const Case cases[] = {{100, {101}}, {2048, {1024, 1025}}, {1024, {1025}}};
    for (const Case &c : cases) {
        m_link.writes.clear();
        m_link.incoming = QByteArray("Ign\x02\x01");
        const QString data
            = QStringLiteral("OC\x02") + QString(c.chars - 4, QLatin1Char('x')) + QStringLiteral("\x02");
        CTCP_vorlak_SendeVorgang v(m_ctx, data, tstOCDaten, false);
        EXPECT_TRUE(v.Sende());
        QList<int> sizes;
        for (const QByteArray &w : m_link.writes)
            sizes << w.size();
        EXPECT_EQ(sizes, c.writes) << c.chars;
        EXPECT_EQ(m_link.writes.join(), KQWire::encode(data) + '\x01');
    }
    EXPECT_TRUE(m_rec.ends().isEmpty());
    EXPECT_FALSE(m_ctx.KommuniziertGerade());
}

TEST_F(SessionTransaction, EmptyDataIsRefused)
{
    try {
        CTCP_vorlak_SendeVorgang v(m_ctx, QString(), tstOCDaten, true);
        FAIL() << "no exception";
    } catch (const EKQ_Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Keine Daten für Übertragung angegeben!"));
    }
    EXPECT_TRUE(m_link.writes.isEmpty());
}

TEST_F(SessionTransaction, UploadStreamLines)
{
    const QString path = m_home.path() + QStringLiteral("/up.bin");
    for (int size : {0, 1024, 2500}) {
        QByteArray content(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 7);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();

        m_link.writes.clear();
        m_link.incoming = QByteArray("FUNK\x02"
                                     "FILE_UPLOAD\x02"
                                     "up\x03\x02\x01"
                                     "Ign\x02\x01");
        KQCommand_Handlers().fileUpload = [&](CTCP_vorlak_SendeVorgang &v, const QStringList &p) {
            EXPECT_EQ(p, QStringList{QStringLiteral("up")});
            auto file = std::make_unique<QFile>(path);
            EXPECT_TRUE(file->open(QIODevice::ReadOnly));
            v.SetStreamData(tfstUpload, std::move(file), QString());
            return QStringLiteral("FILESTREAM");
        };
        CTCP_vorlak_SendeVorgang v(m_ctx,
                                   QStringLiteral("OC\x02"
                                                  "b\x02"),
                                   tstOCDaten, false);
        EXPECT_TRUE(v.Sende());
        // The stream's lines may share a write: the wire is what counts, line by line.
        ASSERT_GE(m_link.writes.size(), 2);
        QList<QByteArray> w{m_link.writes.first()};
        for (const QByteArray &line : m_link.writes.mid(1).join().split('\x01'))
            w.append(line + '\x01');
        w.removeLast(); // what follows the last end byte is empty
        const QByteArray answer = w.takeLast();
        w.last() += answer; // the end line and the answer, as the checks below expect them
        ASSERT_GE(w.size(), 3);
        EXPECT_EQ(w[1], QByteArray("FILESEND_START\x01"));
        QByteArray got;
        for (int i = 2; i < w.size() - 1; ++i) {
            ASSERT_TRUE(w[i].startsWith("FILESEND_DATEN:"));
            got += QByteArray::fromBase64(w[i].mid(15, w[i].size() - 16));
        }
        EXPECT_EQ(got, content);
        EXPECT_EQ(w.size() - 3, (size + 1023) / 1024) << size;
        if (size >= 1024) {
            EXPECT_EQ(w[2].size(), 15 + 1368 + 1);
        }
        EXPECT_EQ(w.last(), QByteArray("FILESEND_ENDE\x01"
                                       "FUNK\x02"
                                       "FILE_UPLOAD\x02"
                                       "FILESTREAM\x02\x01"));
        // The upload file is closed once the server's next message arrived.
        EXPECT_EQ(v.fileStreamType(), tfstNone);
    }
}

TEST_F(SessionTransaction, UploadAnswerWithoutFileIsReported)
{
    m_link.incoming = QByteArray("FUNK\x02"
                                 "FILE_UPLOAD\x02"
                                 "x\x03\x02\x01");
    KQCommand_Handlers().fileUpload
        = [](CTCP_vorlak_SendeVorgang &, const QStringList &) { return QStringLiteral("FILESTREAM"); };
    CTCP_vorlak_SendeVorgang v(m_ctx,
                               QStringLiteral("OC\x02"
                                              "b\x02"),
                               tstOCDaten, false);
    EXPECT_FALSE(v.Sende());
    ASSERT_FALSE(m_rec.errors().isEmpty());
    EXPECT_TRUE(
        m_rec.errors()[0].contains(QStringLiteral("FILESTREAM, aber kein oder falscher Stream geöffnet")));
}

TEST_F(SessionTransaction, PingIsDroppedWhenTheLineIsTaken)
{
    CTCP_vorlak_SendeVorgang owner(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
    ASSERT_TRUE(m_ctx.SetActiveVorgang(&owner, true));
    CTCP_vorlak_SendeVorgang ping(m_ctx,
                                  QStringLiteral("*\x02"
                                                 "3\x02"),
                                  tstPing, false);
    EXPECT_TRUE(ping.Sende());
    EXPECT_TRUE(m_link.writes.isEmpty());
    EXPECT_EQ(m_ctx.GetActiveVorgang(), &owner);
    // Giving back a line one does not own changes nothing.
    EXPECT_FALSE(m_ctx.SetActiveVorgang(&ping, false));
    EXPECT_TRUE(m_ctx.SetActiveVorgang(&owner, false));
}

TEST_F(SessionTransaction, CertificateFailureEndsTheSession)
{
    m_link.certOk = false;
    CTCP_vorlak_SendeVorgang v(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
    EXPECT_FALSE(v.Sende());
    EXPECT_TRUE(m_link.writes.isEmpty());
    const auto ends = m_rec.ends();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0].titel, QStringLiteral("Verbindung zum Server getrennt(OnSend)"));
    EXPECT_TRUE(ends[0].txt.endsWith(QStringLiteral("Serverzertifikat ungültig!")));
}

TEST_F(SessionTransaction, NoConnectionEndsTheSessionWithoutReconnect)
{
    m_ctx.SetConnected(false);
    int disconnects = 0;
    m_ctx.disconnect = [&] { ++disconnects; };
    CTCP_vorlak_SendeVorgang v(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
    EXPECT_FALSE(v.Sende());
    EXPECT_EQ(v.fehlerMeld(), QStringLiteral("Keine Verbindung"));
    const auto ends = m_rec.ends();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_TRUE(ends[0].txt.endsWith(QStringLiteral("Keine Verbindung")));
    EXPECT_EQ(disconnects, 0); // no connection to close
}

TEST_F(SessionTransaction, DebugName)
{
    CTCP_vorlak_SessionContext ctx;
    for (int i = 0; i < 6; ++i)
        ctx.GetNewCommID();
    CTCP_vorlak_SendeVorgang v(
        ctx, QStringLiteral("OC\x02") + QString(25, QLatin1Char('e')) + QStringLiteral("\x02"), tstOCDaten,
        false);
    EXPECT_EQ(v.DebugBez(), QStringLiteral("7-tstOCDaten/D:29/S:Create**"));
}

TEST_F(SessionTransaction, CommIdWrapsToOne)
{
    CTCP_vorlak_SessionContext ctx;
    int id = 0;
    for (int i = 0; i < 999999; ++i)
        id = ctx.GetNewCommID();
    EXPECT_EQ(id, 999999);
    EXPECT_EQ(ctx.GetNewCommID(), 1);
}

// ---- Whole exchanges over loopback TLS ---------------------------------------------------------------

class SessionExchange : public KQExchangeTest
{
};

TEST_F(SessionExchange, InitWithSeveralCommands)
{
    KQCommand_Handlers().getSettings = [](CTCP_vorlak_SendeVorgang &, const QStringList &p) {
        return QStringLiteral("G:") + p.join(QLatin1Char(','));
    };
    KQFunctions_Slots().kqFile = [](QString &r, const QString &n, const QStringList &) { r = n; };
    const QString comp = QStringLiteral("*KQCOMP*")
                         + QString::fromLatin1(qCompress(QByteArray("c1\x03"
                                                                    "c2\x03"))
                                                   .mid(4)
                                                   .toBase64());
    m_server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>GET_SETTINGS<02>a<03>b<03><02><01>")
        .expect("FUNK<02>GET_SETTINGS<02>G:a,b<02><01>")
        .send("*<01>") // alive signal
        .send("TCP_PAKET<02>40<02><01>")
        .send("FUNK<02>XYZ<02><02><01>")
        .expect("FUNK<02>XYZ<02>!FEHLER_NO_RESULT!<02><01>")
        .send("FUNK<02>STATUS<02>Bitte warten<03><02><01>")
        .hold("*<01>")
        .send("FUNK<02>GET_SETTINGS<02>" + comp + "<02><01>")
        .expect("FUNK<02>GET_SETTINGS<02>G:c1,c2<02><01>")
        .send("FUNK<02>FILE_CHECK<02>f<03><02><01>")
        .expect("FUNK<02>FILE_CHECK<02>KQFILE_DATEI_PRUEFEN<02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(KQWire::initMessage(), tstConnect));
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    EXPECT_TRUE(m_rec.ends().isEmpty());
    EXPECT_TRUE(m_rec.errors().isEmpty());
    EXPECT_TRUE(m_rec.statuses.join(QLatin1Char('|')).contains(QStringLiteral("Bitte warten")));
    EXPECT_FALSE(m_ctx.KommuniziertGerade());
}

TEST_F(SessionExchange, UnknownCommandEndsTheExchange)
{
    m_server.script().expect("OC<02>e<02><01>").send("HALLO<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "e\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    ASSERT_EQ(m_rec.errors().size(), 1);
    EXPECT_TRUE(m_rec.errors()[0].contains(QStringLiteral("unbekannten TCP-Befehl")));
    EXPECT_EQ(m_server.received().size(), 1); // nothing answered
}

TEST_F(SessionExchange, NestedPingWhileACommandWaits)
{
    // The message box waits; meanwhile the ping timer's exchange takes the free line and runs a
    // command of its own, answered as a ping answer.
    std::atomic<bool> pingOk{false};
    KQBox_Hooks().meldung = [&](const QString &, const QString &, const QString &, int, const QString &) {
        EXPECT_FALSE(m_ctx.KommuniziertGerade());
        std::thread ping([&] {
            CTCP_vorlak_SendeVorgang p(m_ctx,
                                       QStringLiteral("*\x02"
                                                      "7\x02"),
                                       tstPing, false);
            pingOk = p.Sende();
        });
        ping.join();
        return QStringLiteral("OK");
    };
    KQCommand_Handlers().getSettings = [&](CTCP_vorlak_SendeVorgang &v, const QStringList &) {
        EXPECT_EQ(v.sendType(), tstPing);
        EXPECT_TRUE(m_ctx.GetIsTCPFunkProcessing());
        return QStringLiteral("7");
    };
    KQTestScript nested;
    nested.send("FUNK<02>GET_SETTINGS<02>IDLE<03><02><01>")
        .expect("FUNK<02>GET_SETTINGS<02>7<02><01>")
        .send("Ign<02><01>");
    m_server.script()
        .expect("OC<02>k<02><01>")
        .send("FUNK<02>MELDUNG<02>T<03>X<03>OK<03>1<03><02><01>")
        .whileWaiting("*<02>7<02><01>", nested)
        .expect("FUNK<02>MELDUNG<02>OK<02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    // The box runs in the exchange's thread; the ping's hand-offs are served by this thread.
    bool ok = false;
    runOffMain([&] {
        CTCP_vorlak_SendeVorgang v(m_ctx, QStringLiteral("OC\x02k\x02"), tstOCDaten, false);
        ok = v.Sende();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(pingOk);
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

TEST_F(SessionExchange, UploadOfSeveralHundredKiB)
{
    QByteArray content(300 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator rng(42);
    for (char &c : content)
        c = char(rng.bounded(256));
    const QString path = m_home.path() + QStringLiteral("/upload.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    KQCommand_Handlers().fileUpload = [&](CTCP_vorlak_SendeVorgang &v, const QStringList &) {
        auto file = std::make_unique<QFile>(path);
        EXPECT_TRUE(file->open(QIODevice::ReadOnly));
        v.SetStreamData(tfstUpload, std::move(file), QString());
        return QStringLiteral("FILESTREAM");
    };

    KQTestScript &s = m_server.script();
    s.expect("OC<02>u<02><01>")
        .send("FUNK<02>FILE_UPLOAD<02>upload.bin<03><02><01>")
        .expect("FILESEND_START<01>");
    // The first blocks carry 1024 file bytes; a fast link may grow them after 3 s, which this size
    // does not reach.
    for (int pos = 0; pos < content.size(); pos += 1024)
        s.expectBytes(KQWire::uploadDataLine(content.mid(pos, 1024)));
    s.expect("FILESEND_ENDE<01>").expect("FUNK<02>FILE_UPLOAD<02>FILESTREAM<02><01>").send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02u\x02"), tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
}

TEST_F(SessionExchange, ResendWithRepeatAfterReconnect)
{
    m_ctx.SetReconnect(QStringLiteral("SEC-1"));
    int pingStops = 0;
    m_ctx.pingStop = [&] { ++pingStops; };
    // The session client's reconnect, reduced to what the transaction sees.
    m_ctx.disconnect = [&] {
        m_conn.disconnect();
        m_ctx.SetConnected(false);
        KQConnectOptions options;
        options.preferred = KQAddressFamily::IPv4;
        m_conn.connectTo(QStringLiteral("127.0.0.1"), m_server.port(), options);
        m_ctx.SetConnected(true);
        m_ctx.SetReconnect(QStringLiteral("SEC-2"));
    };
    m_server.script()
        .expect("OC<02>r<02><01>")
        .drop()
        .accept()
        .expect("REPEAT<02>OC<02>r<02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02r\x02"), tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    EXPECT_EQ(pingStops, 1);
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

} // namespace
