// Downloads through the file stream over loopback TLS against the scripted test server, at the edges
// of their data path: sizes and part sizes around the read, line and write-buffer boundaries arrive
// byte for byte, also when the server's writes cut the lines anywhere; the target is replaced only at
// the end, by renaming the finished download file over it; a connection that drops or is reset in the
// middle leaves no partial file and the old file of that name whole, and with reconnect the resent
// download arrives whole.
#include "file_commands_test_support.h"

#include "session/send_transaction.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace {

const QString kOK = QStringLiteral("OK");
const QString kEvent = QStringLiteral("OC\x02"
                                      "f\x02");

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

quint64 inodeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

class SessionFileTransfer : public KQFileCommandTest
{
protected:
    // The one download file in the temporary folder, empty when there is none.
    QString downloadFile() const
    {
        const QStringList files = tempFiles();
        return files.size() == 1 ? KQFile_TempDir() + files.first() : QString();
    }
};

TEST_F(SessionFileTransfer, DownloadsAroundTheBoundariesArriveByteForByte)
{
    const qsizetype buffer = KQDOWNLOAD_WRITE_BYTES;
    struct Case
    {
        qsizetype size;
        int part;
    };
    const QList<Case> cases = {
        {0, 4096},
        {1, 4096},
        {2, 4096},
        {3, 4096},
        {4095, 4096},
        {4096, 4096},
        {4097, 4096},
        {10000, 3}, // a line per three bytes
        {buffer - 1, 4096},
        {buffer, 4096},
        {buffer + 1, 4096},
        {3 * buffer + 5, 4096},        // many reads of the largest block
        {2 * buffer + 7, 768000},      // parts of a size that is no power of two
        {buffer + 9, int(buffer) + 3}, // one part larger than the write buffer
    };
    QList<KQFileCmd> cmds;
    QList<QByteArray> contents;
    for (int i = 0; i < cases.size(); ++i) {
        contents << randomBytes(cases[i].size, quint32(i) + 10);
        cmds << KQFileCmd{"FILE_DOWNLOAD",
                          {QStringLiteral("*Daten*d%1.bin").arg(i), "FILESTREAM"},
                          downloadStream(contents[i], cases[i].part)};
    }
    const QStringList a = run(cmds);
    ASSERT_EQ(a.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("size %1, part %2").arg(cases[i].size).arg(cases[i].part).toStdString());
        EXPECT_EQ(a[i], kOK);
        EXPECT_TRUE(readFile(data() + QStringLiteral("d%1.bin").arg(i)) == contents[i]);
    }
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

// The server's writes cut the stream at every byte, at odd sizes, and send it whole with the command
// behind it in one write: the lines are put together across reads wherever they are cut.
TEST_F(SessionFileTransfer, DownloadLinesCutAnywhereByTheServersWritesArriveWhole)
{
    const QList<int> splits = {1, 7, 4099, 0};
    QList<QByteArray> contents;
    KQTestScript &s = m_server.script();
    s.expect("OC<02>f<02><01>");
    for (int i = 0; i < splits.size(); ++i) {
        contents << randomBytes(splits[i] == 1 ? 3001 : 300001, quint32(i) + 40);
        const KQFileCmd cmd{"FILE_DOWNLOAD",
                            {QStringLiteral("*Daten*s%1.bin").arg(i), "FILESTREAM"},
                            downloadStream(contents[i], splits[i] == 1 ? 1000 : 4096)};
        s.sendBytes(funk(cmd), splits[i]).expectPrefix("FUNK<02>FILE_DOWNLOAD<02>");
    }
    s.send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(kEvent, tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(KQTest_BudgetMs(20000))) << m_server.report().toStdString();
    EXPECT_EQ(answers(), QStringList(splits.size(), kOK));
    for (int i = 0; i < splits.size(); ++i) {
        SCOPED_TRACE(splits[i]);
        EXPECT_TRUE(readFile(data() + QStringLiteral("s%1.bin").arg(i)) == contents[i]);
    }
    EXPECT_TRUE(tempFiles().isEmpty());
}

// While the download runs, the old file keeps its content and the data goes to the download file; the
// command that takes it over renames that very file over the target (the target gets its inode).
TEST_F(SessionFileTransfer, TheTargetIsReplacedOnlyAtTheEndByRenamingTheDownloadFile)
{
    writeFile(data() + "ziel.bin", "alter Inhalt");
    const QByteArray content = randomBytes(2 * KQDOWNLOAD_WRITE_BYTES + 3, 21);
    const QByteArray stream = downloadStream(content, 4096);
    const qsizetype half = stream.indexOf("FILESEND_DATEN", stream.size() * 3 / 4);
    std::atomic<quint64> downloadInode{0};
    QByteArray targetMeanwhile;
    m_server.script()
        .expect("OC<02>f<02><01>")
        .sendBytes(stream.left(half))
        // Once a first piece is written: what the target and the download file are at that moment.
        .gate([&] {
            const QString file = downloadFile();
            if (file.isEmpty() || QFileInfo(file).size() < KQDOWNLOAD_WRITE_BYTES / 2)
                return false;
            targetMeanwhile = readFile(data() + "ziel.bin");
            downloadInode = inodeOf(file);
            return true;
        })
        .sendBytes(stream.mid(half) + funk({"FILE_DOWNLOAD", {"*Daten*ziel.bin", "FILESTREAM"}}))
        .expectPrefix("FUNK<02>FILE_DOWNLOAD<02>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(kEvent, tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(KQTest_BudgetMs(20000))) << m_server.report().toStdString();
    EXPECT_EQ(answers(), QStringList{kOK});
    EXPECT_EQ(targetMeanwhile, QByteArray("alter Inhalt"));
    ASSERT_NE(downloadInode.load(), 0u);
    EXPECT_TRUE(readFile(data() + "ziel.bin") == content);
    EXPECT_EQ(inodeOf(data() + "ziel.bin"), downloadInode.load());
    EXPECT_EQ(QDir(data()).entryList(QDir::Files | QDir::Hidden), QStringList{"ziel.bin"});
    EXPECT_TRUE(tempFiles().isEmpty());
}

// A connection that drops (clean close) or is reset in the middle of a download, after part of it
// reached the disk: without reconnect the session ends, the partial download file is gone and the old
// file of that name is untouched; with reconnect the download comes again whole behind "REPEAT".
TEST_F(SessionFileTransfer, ACutDownloadLeavesNoPartialFileAndTheOldFileWhole)
{
    struct Case
    {
        const char *name;
        bool reset;
        bool reconnect;
    };
    const Case cases[] = {
        {"drop", false, false},
        {"reset", true, false},
        {"drop, reconnect", false, true},
        {"reset, reconnect", true, true},
    };
    const QByteArray content = randomBytes(3 * KQDOWNLOAD_WRITE_BYTES + 1, 31);
    const QByteArray stream = downloadStream(content, 4096);
    const qsizetype cutAt = stream.indexOf("FILESEND_DATEN", stream.size() * 2 / 3) + 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KQTestServer server;
        writeFile(data() + "ziel.bin", "alter Inhalt");
        std::atomic<qint64> partial{0};
        KQTestScript &s = server.script();
        s.expect("OC<02>f<02><01>").sendBytes(stream.left(cutAt)).gate([&] {
            const QString file = downloadFile();
            partial = file.isEmpty() ? 0 : QFileInfo(file).size();
            return partial >= KQDOWNLOAD_WRITE_BYTES / 2;
        });
        if (c.reset)
            s.reset();
        else
            s.drop();
        CKQTcpConnection conn;
        KQWireLink_Connection link(conn);
        if (c.reconnect) {
            m_ctx.SetReconnect(QStringLiteral("SEC-1"));
            m_ctx.disconnect = [&] {
                conn.disconnect();
                m_ctx.SetConnected(false);
                KQConnectOptions options;
                options.preferred = KQAddressFamily::IPv4;
                conn.connectTo(QStringLiteral("127.0.0.1"), server.port(), options);
                m_ctx.SetConnected(true);
                m_ctx.SetReconnect(QStringLiteral("SEC-2")); // the session is resumed
            };
            s.accept()
                .expect("REPEAT<02>OC<02>f<02><01>")
                .sendBytes(stream + funk({"FILE_DOWNLOAD", {"*Daten*ziel.bin", "FILESTREAM"}}))
                .expectPrefix("FUNK<02>FILE_DOWNLOAD<02>")
                .send("Ign<02><01>");
        }
        ASSERT_TRUE(KQTest_ConnectSession(server, conn, link, m_ctx).isEmpty());
        const bool ok = exchange(kEvent, tstOCDaten);
        EXPECT_GE(partial.load(), KQDOWNLOAD_WRITE_BYTES / 2) << "no part of the download reached the disk";
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
        EXPECT_EQ(QDir(data()).entryList(QDir::Files | QDir::Hidden), QStringList{"ziel.bin"});
        if (c.reconnect) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(server.waitDone(KQTest_BudgetMs(20000))) << server.report().toStdString();
            EXPECT_TRUE(readFile(data() + "ziel.bin") == content);
            EXPECT_TRUE(m_rec.ends().isEmpty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(readFile(data() + "ziel.bin"), QByteArray("alter Inhalt"));
            EXPECT_FALSE(m_rec.ends().isEmpty());
        }
        m_ctx.disconnect = nullptr;
        m_ctx.SetReconnect(QString());
        m_ctx.setLink(nullptr);
        m_ending = false;
        {
            std::lock_guard<std::mutex> lock(m_rec.mutex);
            m_rec.sessionEnds.clear();
        }
        server.stop();
    }
}

} // namespace
