// Reading server messages: the end byte, alive signals and size notices, downloads into a temporary
// file (also after an upload or a size notice, with alive signals between the lines), reconnect replies,
// and the time-out of a server that stops in the middle of a message (injected clock).
#include "protocol_test_support.h"

#include "tests/support/debug_capture.h"
#include "tests/support/scripted_link.h"
#include "tests/support/test_server.h"

#include "foundation/debug_log.h"
#include "foundation/work_folder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

QByteArray downloadLines(const QByteArray &content, int part)
{
    QByteArray out = "FILESEND_START\x02" + QByteArray::number(content.size()) + '\x02'
                     + QByteArray::number(part) + "\x02\x01";
    for (int pos = 0; pos < content.size(); pos += part)
        out += "FILESEND_DATEN\x02" + content.mid(pos, part).toBase64() + "\x02\x01";
    return out;
}

// Scripted bytes without a server, for the paths that need no real connection.
using QueueLink = KQScriptedLink;

class SessionReader : public KQExchangeTest
{
};

TEST_F(SessionReader, DownloadAfterUploadAndSizeNotice)
{
    const QByteArray upload = randomBytes(2000, 1);
    const QByteArray download = randomBytes(300 * 1024 + 5, 2);
    const QString upPath = m_home.path() + QStringLiteral("/up.bin");
    {
        QFile f(upPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(upload);
    }
    KQCommand_Handlers().fileUpload = [&](CTCP_vorlak_SendeVorgang &v, const QStringList &) {
        auto file = std::make_unique<QFile>(upPath);
        EXPECT_TRUE(file->open(QIODevice::ReadOnly));
        v.SetStreamData(tfstUpload, std::move(file), QString());
        return QStringLiteral("FILESTREAM");
    };
    QByteArray received;
    QString tempFile;
    KQCommand_Handlers().fileDownload = [&](CTCP_vorlak_SendeVorgang &v, const QStringList &p) {
        EXPECT_EQ(p.value(1), QStringLiteral("FILESTREAM"));
        EXPECT_EQ(v.fileStreamType(), tfstDownload);
        EXPECT_EQ(v.fileStream(), nullptr); // closed at "FILESEND_ENDE"
        tempFile = v.fileStreamDatei();
        QFile f(tempFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        received = f.readAll();
        return QStringLiteral("OK");
    };

    // A size notice and an alive signal, then the download lines in writes of odd sizes that cut
    // lines apart and put several into one read.
    const QByteArray lines = downloadLines(download, 3000);
    const int cut = lines.indexOf("FILESEND_DATEN", lines.size() / 2);
    KQTestScript &s = m_server.script();
    s.expect("OC<02>d<02><01>")
        .send("FUNK<02>FILE_UPLOAD<02>up.bin<03><02><01>")
        .expect("FILESEND_START<01>");
    for (int pos = 0; pos < upload.size(); pos += 1024)
        s.expectBytes(KQWire::uploadDataLine(upload.mid(pos, 1024)));
    s.expect("FILESEND_ENDE<01>").expect("FUNK<02>FILE_UPLOAD<02>FILESTREAM<02><01>");
    s.send("TCP_PAKET<02>99<02><01>");
    s.send("*<01>");
    s.sendBytes(lines.left(cut), 7000);
    s.delay(50);
    s.sendBytes(lines.mid(cut)
                    + "FILESEND_ENDE\x02\x01"
                      "FUNK\x02"
                      "FILE_DOWNLOAD\x02"
                      "ziel.bin\x03"
                      "FILESTREAM\x03\x02\x01",
                5120);
    s.expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>").send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "d\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
    EXPECT_EQ(received.size(), download.size());
    EXPECT_TRUE(received == download);
    EXPECT_TRUE(tempFile.contains(QStringLiteral("TCP_TMP_")));
    // No command took the file over, so the end of the exchange deleted it.
    EXPECT_FALSE(QFile::exists(tempFile));
    EXPECT_TRUE(m_rec.ends().isEmpty())
        << m_rec.ends().value(0).txt.toStdString() << m_rec.errors().join(QLatin1Char('#')).toStdString();
}

TEST_F(SessionReader, ReconnectReplies)
{
    m_ctx.SetReconnect(QStringLiteral("OLD-ID"));
    m_server.script()
        .expect("GORVELAPP_RECONNECT<8A><8A>1.6.4.18698<8A><01>")
        .send("RECONNECT<02>STATUS<02>warte<01>")
        .send("RECONNECT<02>GET_SECURE_ID<02><01>")
        .expect("OLD-ID<01>")
        .send("RECONNECT<02>OK<02>NEW-ID<01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(KQWire::reconnectRequest(QString()), tstReconnect));
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    EXPECT_EQ(m_ctx.GetReconnectSecID(), QStringLiteral("NEW-ID"));
}

// A reply that is taken as "OK" without the exact "RECONNECT" 0x02 "OK" 0x02 start still carries the
// security id behind its "OK": the debug log must not show it.
TEST_F(SessionReader, AMalformedReconnectReplyIsLoggedWithTheIdMasked)
{
    const QString work = m_home.path() + QStringLiteral("/vorlak/");
    KQFile_SetFolder(KQFolder::Debug, work + QStringLiteral("Debug/"));
    QDir().mkpath(work + QStringLiteral("Debug/"));
    KQDebugCapture capture;
    auto dbg = capture.start();
    ASSERT_TRUE(dbg);
    dbg->Option_Set(QStringLiteral("TCP"), true);

    m_server.script()
        .expect("GORVELAPP_RECONNECT<8A><8A>1.6.4.18698<8A><01>")
        .send("RECONNECT<02>x<02>OK<02>HIDDEN-NEW-ID<01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(KQWire::reconnectRequest(QString()), tstReconnect));
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    QString all;
    ASSERT_TRUE(capture.finish(&all));
    // The new id is taken from the 14th character on: all of that is masked.
    EXPECT_TRUE(all.contains(QStringLiteral("RECONNECT\x02x\x02O***"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("HIDDEN-NEW-ID"))) << all.toStdString();
}

TEST_F(SessionReader, AliveSignalFailsAReconnect)
{
    QueueLink link;
    link.incoming = QByteArray("*\x01");
    m_ctx.setLink(&link);
    m_ctx.SetConnected(true);
    CTCP_vorlak_SendeVorgang v(m_ctx, KQWire::reconnectRequest(QString()), tstReconnect, false);
    EXPECT_FALSE(v.Sende());
    EXPECT_TRUE(m_rec.ends().isEmpty()); // a reconnect never ends the session from here
}

TEST_F(SessionReader, LoneEndByteIsSkippedAndBadDownloadLinesFail)
{
    QueueLink link;
    m_ctx.setLink(&link);
    m_ctx.SetConnected(true);
    struct Case
    {
        QByteArray incoming;
        bool ok;
        QString fehler;
    };
    const Case cases[] = {
        {QByteArray("\x01"
                    "Ign\x02\x01"),
         true, QString()},
        {QByteArray("FILESEND_START\x02"
                    "10\x02"
                    "5\x02\x01"
                    "FUNK\x02X\x02\x02\x01"),
         false, QStringLiteral("Ungültige TCP-Daten beim Vorgang 'FILESEND..' erhalten!!!")},
        {QByteArray("FILESEND_DATEN\x02QQ==\x02\x01"), false,
         QStringLiteral("Ungültige TCP-Daten beim Vorgang 'FILESEND..' erhalten!!!")},
        {QByteArray("Ign"), false, QStringLiteral("Unerwarteter Fehler beim Empfangen der Daten.")},
    };
    for (const Case &c : cases) {
        link.incoming = c.incoming;
        m_ending = false;
        CTCP_vorlak_SendeVorgang v(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
        EXPECT_EQ(v.Sende(), c.ok) << c.incoming.toStdString();
        EXPECT_TRUE(v.fehlerMeld().startsWith(c.fehler)) << v.fehlerMeld().toStdString();
    }
}

TEST_F(SessionReader, ServerStopsMidMessage)
{
    // Each look at the clock moves it half a second on; the single-byte waits are made short.
    std::atomic<int> ticks{0};
    m_ctx.clock = [&] { return 0.5 * ++ticks; };
    m_ctx.timing.statusDelay = m_ctx.timing.statusDelayBusy = m_ctx.timing.statusEvery = 0.01;
    int disconnects = 0;
    m_ctx.disconnect = [&] {
        ++disconnects;
        m_conn.disconnect();
        m_ctx.SetConnected(false);
    };
    m_server.script().expect("OC<02>t<02><01>").send("FUNK<02>GET_SE").delay(3000);
    ASSERT_TRUE(connect());
    QString fehler;
    EXPECT_FALSE(exchange(QStringLiteral("OC\x02t\x02"), tstOCDaten, &fehler));
    EXPECT_EQ(fehler, QStringLiteral("Zeitüberschreitung beim Empfangen der Daten"));
    EXPECT_EQ(disconnects, 1);
    const auto ends = m_rec.ends();
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0].titel, QStringLiteral("Verbindung zum Server getrennt(OnSend)"));
    EXPECT_TRUE(ends[0].txt.endsWith(QStringLiteral("Zeitüberschreitung beim Empfangen der Daten")));
    // The wait was shown with the remaining time.
    EXPECT_TRUE(m_rec.statuses.join(QLatin1Char('|')).contains(QStringLiteral("Timeout in ")));
}

TEST_F(SessionReader, AliveSignalRestartsTheTimeout)
{
    // A read that waits in vain for 25 s, then an alive signal, then another 10 s without data: the
    // alive signal gave the next message a fresh 30 s, so the exchange goes on.
    std::atomic<double> now{0};
    m_ctx.clock = [&] { return now.load(); };
    class StepLink : public QueueLink
    {
    public:
        std::atomic<double> *clock = nullptr;
        QList<QPair<double, QByteArray>> steps; // a pause without data, or bytes
        QByteArray Read(double t, int count) override
        {
            if (incoming.isEmpty() && !steps.isEmpty() && steps.first().second.isEmpty()) {
                *clock = *clock + steps.takeFirst().first;
                throw EKQTCP_ReadTimeout(QStringLiteral("timeout"));
            }
            if (incoming.isEmpty() && !steps.isEmpty())
                incoming = steps.takeFirst().second;
            return QueueLink::Read(t, count);
        }
    } link;
    link.clock = &now;
    link.steps = {{25.0, {}}, {0, QByteArray("*\x01")}, {10.0, {}}, {0, QByteArray("Ign\x02\x01")}};
    m_ctx.setLink(&link);
    m_ctx.SetConnected(true);
    CTCP_vorlak_SendeVorgang v(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
    EXPECT_TRUE(v.Sende()) << v.fehlerMeld().toStdString();

    // The same pauses without the alive signal run out of time.
    now = 0;
    link.steps = {{25.0, {}}, {10.0, {}}, {0, QByteArray("Ign\x02\x01")}};
    CTCP_vorlak_SendeVorgang w(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
    EXPECT_FALSE(w.Sende());
    EXPECT_EQ(w.fehlerMeld(), QStringLiteral("Zeitüberschreitung beim Empfangen der Daten"));
}

} // namespace
