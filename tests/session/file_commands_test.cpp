// The folder and file commands over loopback TLS against the scripted test server: folder check,
// deletion and listing with their options, downloads in the command and as a file stream, bad Base64,
// the bounds of a download, uploads (also resent behind "REPEAT", with the block size growing and
// shrinking), the file dialog, opening files within the safety rule, file functions with missing
// parameters, and the resource check.
#include "file_commands_test_support.h"

#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The result text of a command that succeeded. A failure comes back as an error text in the same
// field, so comparing a whole answer with this constant is enough to tell the two apart.
const QString kOK = QStringLiteral("OK");

// The fixed seed yields the same bytes on every run, so a failing transfer can be repeated. The
// array may start uninitialized because the loop overwrites each byte, with values from 0 to 255.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

class SessionFileCommands : public KQFileCommandTest
{
protected:
    // The last-write time of a file or folder.
    static bool setTime(const QString &path, const QDateTime &time)
    {
        // Splits the milliseconds into the seconds and nanoseconds that utimensat wants: 8009 ms
        // become 8 s and 9000000 ns. This holds for times from 1970 on, as a negative remainder
        // would not be a valid nanosecond value.
        const qint64 ms = time.toMSecsSinceEpoch();
        const timespec ts[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000L},
                                {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
        // The array holds the access time first and the last-write time second, and both get the
        // same value here. A flag of 0 follows symbolic links. The result is false on failure, so
        // callers should assert it before comparing times.
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
    }
};

TEST_F(SessionFileCommands, FolderCheckCreatesAndTestsWriting)
{
    QDir().mkpath(data() + "da");
    const QStringList a = run({
        {"ORDNER_PRUEFEN", {"*Daten*da", ""}},
        {"ORDNER_PRUEFEN", {"*Daten*fehlt", ""}},
        {"ORDNER_PRUEFEN", {"*Daten*neu/tief", "AUTOANLAGE;PRUEFE_WRITE_PERM;"}},
    });
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0], kOK);
    // The error names the resolved path with a closing slash, not the "*Daten*" form that was
    // sent.
    EXPECT_TRUE(a[1].startsWith("<Error:nicht_vorhanden#pfad><Wert:pfad#" + data() + "fehlt/>"))
        << a[1].toStdString();
    EXPECT_EQ(a[2], kOK);
    EXPECT_TRUE(QFileInfo(data() + "neu/tief").isDir());
    // The write check needs a probe file in the new folder, and that file must be gone again once
    // the answer is out.
    EXPECT_FALSE(QFile::exists(data() + "neu/tief/kq_permission_write_test"));
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

TEST_F(SessionFileCommands, FolderListingRecursiveWithFileInfo)
{
    writeFile(data() + "liste/a.txt", "12345");
    writeFile(data() + "liste/sub/b.txt", "abc");
    QDir().mkpath(data() + "leer");
    const QDateTime t1(QDate(2024, 3, 5), QTime(6, 7, 8, 9));
    const QDateTime t2(QDate(2023, 1, 2), QTime(3, 4, 5, 6));
    // The times are set only after all files exist, because creating an entry in a folder updates
    // that folder's own last-write time and would overwrite the value set for "sub".
    for (const auto &[path, time] :
         {std::pair{data() + "liste/a.txt", t1}, std::pair{data() + "liste/sub/b.txt", t2},
          std::pair{data() + "liste/sub", t2}})
        ASSERT_TRUE(setTime(path, time)) << path.toStdString();
    const QStringList a = run({
        {"ORDNER_INHALT", {"*Daten*liste", "REKURSIV;FILEINFO;"}},
        {"ORDNER_INHALT", {"*Daten*liste", ""}},
        {"ORDNER_INHALT", {"*Daten*leer", "STATUS;STATUS_IMMER;"}},
        {"ORDNER_INHALT", {"*Daten*fehlt", "REKURSIV;"}},
    });
    ASSERT_EQ(a.size(), 4);
    const QString L = lb();
    const QChar E = KQ_LIST_LINE_BREAK;
    const auto ts = [](const QDateTime &t) { return KQUtils_TimeStamp(t, true, true, true); };
    // An entry is name, type, size and time, each followed by a line break character, with the
    // list separator at its end. Folders carry a trailing slash in the name and an empty size, and
    // stand before their contents.
    EXPECT_EQ(a[0], "a.txt" + L + "F" + L + KQUtils_ByteSizeText(5, true) + L + ts(t1) + L + E + "sub/" + L
                        + "D" + L + L + ts(t2) + L + E + "sub/b.txt" + L + "F" + L
                        + KQUtils_ByteSizeText(3, true) + L + ts(t2) + L + E);
    // Without options the sub-folder is left out entirely. Size and time stay empty but keep their
    // separators, so a reader can still split by position.
    EXPECT_EQ(a[1], "a.txt" + L + "F" + L + L + L + E);
    // An empty folder and a missing one must stay distinguishable, so the first answers with a
    // marker of its own and the second with an error.
    EXPECT_EQ(a[2], QStringLiteral("*EMPTY*"));
    EXPECT_TRUE(a[3].startsWith("FEHLER:" + L + "<Error:nicht_vorhanden#pfad>")) << a[3].toStdString();
}

TEST_F(SessionFileCommands, AListingShowingEveryStepShowsItsProgressPaced)
{
    const int folders = 3;
    const int perFolder = 1000;
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < perFolder; ++f)
            writeFile(data() + QStringLiteral("viele/d%1/f%2.txt").arg(d).arg(f), "x");
    // A slow display: each status shown holds the main thread for 20 ms.
    std::mutex mutex;
    QStringList shown;
    // The hook can be called on another thread than the test's, hence the mutex around the list.
    // The lock covers only the append and is released before the sleep.
    KQMain_Hooks().setStatus = [&](const QString &text, const QString &) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            shown.append(text);
        }
        QThread::msleep(20);
    };
    QElapsedTimer clock;
    clock.start();
    const QStringList a = run({{"ORDNER_INHALT", {"*Daten*viele", "REKURSIV;FILEINFO;STATUS_IMMER;"}}});
    // The limit on the number of texts is derived from this time: an exchange of 1000 ms may show
    // 13. Showing all 3003 entries one after another would take about 60 s at 20 ms each, which
    // allows only about 603, so a slow run does not hide missing pacing.
    const qint64 ms = clock.elapsed();
    ASSERT_EQ(a.size(), 1);
    // The separator ends each entry, so its count is the number of entries: 3000 files and 3
    // folders make 3003.
    EXPECT_EQ(a[0].count(KQ_LIST_LINE_BREAK), folders * perFolder + folders);
    std::lock_guard<std::mutex> lock(mutex);
    // At most one text per 100 ms of the exchange (and the last one), not one per file.
    EXPECT_LE(shown.size(), ms / 100 + 3) << ms;
    QString last;
    // Other status texts may come in between or afterwards, so only those about file details
    // count, and the last of them is kept.
    for (const QString &text : std::as_const(shown))
        if (text.contains(QStringLiteral("Datei-Infos holen:")))
            last = text;
    // The last text shown names the last file listed.
    const QString lastEntry = a[0].split(KQ_LIST_LINE_BREAK, Qt::SkipEmptyParts).last().section(lb(), 0, 0);
    // Splits a name such as "d1/f7.txt" into "d1" and "f7.txt", because the status text shows
    // folder and file in separate places. Taking the name from the answer avoids assuming a
    // listing order.
    const QString folder = lastEntry.section(QLatin1Char('/'), 0, 0);
    const QString file = lastEntry.section(QLatin1Char('/'), 1);
    EXPECT_TRUE(last.endsWith(QStringLiteral("viele/") + folder + QStringLiteral("/") + lb() + lb()
                              + QStringLiteral("Datei-Infos holen:") + lb() + file))
        << last.toStdString() << " / " << lastEntry.toStdString();
}

TEST_F(SessionFileCommands, FolderDeletionWithAndWithoutItsOptions)
{
    writeFile(data() + "a/x.txt", "1");
    writeFile(data() + "a/sub/y.txt", "2");
    writeFile(data() + "b/x.txt", "1");
    writeFile(data() + "b/sub/y.txt", "2");
    writeFile(data() + "c/x.txt", "1");
    // Folder "a" has a sub-folder and must survive empty, "b" has one but is deleted without
    // recursion, and "c" is flat and goes completely.
    const QStringList a = run({
        {"ORDNER_LOESCHEN", {"*Daten*a", "REKURSIV;ORDNER_BEHALTEN;"}},
        {"ORDNER_LOESCHEN", {"*Daten*b", ""}},
        {"ORDNER_LOESCHEN", {"*Daten*c", "REKURSIV;"}},
    });
    ASSERT_EQ(a.size(), 3);
    // Recursive, the folder itself kept.
    EXPECT_EQ(a[0], kOK);
    EXPECT_TRUE(QFileInfo(data() + "a").isDir());
    EXPECT_TRUE(QDir(data() + "a").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    // Not recursive: the files go, the sub-folder keeps the folder from being removed.
    EXPECT_TRUE(a[1].startsWith("<Error:no_success#delete><Wert:pfad#" + data() + "b/>"))
        << a[1].toStdString();
    // The failed deletion is not undone: the file directly in "b" is gone although the command
    // reports an error, while the content of the sub-folder is untouched.
    EXPECT_FALSE(QFile::exists(data() + "b/x.txt"));
    EXPECT_TRUE(QFile::exists(data() + "b/sub/y.txt"));
    EXPECT_EQ(a[2], kOK);
    EXPECT_FALSE(QFileInfo::exists(data() + "c"));
}

TEST_F(SessionFileCommands, DownloadInTheCommandAndAsAFileStream)
{
    const QByteArray small = randomBytes(3000, 1);
    // 204923 bytes in parts of 4096 make 50 full parts and a rest of 123. As 4096 is no multiple
    // of 3, each part ends in its own Base64 padding, so the lines have to be decoded one by one
    // and not as one joined text.
    const QByteArray big = randomBytes(200 * 1024 + 123, 2);
    // The old content is longer than the new "neu", so bytes left over from a file that was not
    // replaced as a whole would show up in the comparison.
    writeFile(data() + "alt.bin", "alter Inhalt");
    const QStringList a = run({
        {"FILE_DOWNLOAD", {"*Daten*neu/klein.bin", QString::fromLatin1(small.toBase64())}},
        {"FILE_DOWNLOAD", {"*Daten*strom/gross.bin", "FILESTREAM"}, downloadStream(big, 4096)},
        {"FILE_DOWNLOAD", {"*Daten*alt.bin", "FILESTREAM"}, downloadStream("neu", 4096)},
    });
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a, QStringList({kOK, kOK, kOK}));
    EXPECT_EQ(readFile(data() + "neu/klein.bin"), small);
    EXPECT_EQ(readFile(data() + "strom/gross.bin"), big);
    EXPECT_EQ(readFile(data() + "alt.bin"), QByteArray("neu"));
    // Neither a finished stream nor a replaced target may leave a working file in the temporary
    // folder.
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
    EXPECT_TRUE(boxes().isEmpty());
    // The fixture counts calls of the queue reset hook. Three downloads must cause at least three,
    // and further calls are allowed.
    EXPECT_GE(m_resets.load(), 3);
}

TEST_F(SessionFileCommands, DownloadFailuresShowABoxAndLeaveNoHalfFile)
{
    writeFile(data() + "bleibt.bin", "alt");
    // Valid groups surround four characters outside the Base64 alphabet. A decoder that skips
    // unknown characters would accept this text and save a file, which the test rules out.
    const QString badBase64 = QStringLiteral("QUJD") + QStringLiteral("!!??") + QStringLiteral("REVG");
    // Three different causes: foreign characters, padding in the middle of the text, and a stream
    // command with no stream sent before it.
    const QStringList a = run({
        {"FILE_DOWNLOAD", {"*Daten*neu.bin", badBase64}},
        {"FILE_DOWNLOAD", {"*Daten*bleibt.bin", "QUJD=QUJD"}},
        {"FILE_DOWNLOAD", {"*Daten*ohne.bin", "FILESTREAM"}},
    });
    ASSERT_EQ(a.size(), 3);
    // Only the first two answers are about Base64. The third has its own message and is compared
    // as a whole further down.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(a[i].startsWith(fehler("<Error:no_success#save>"))) << a[i].toStdString();
        EXPECT_TRUE(a[i].contains(KQFILE_KEIN_BASE64)) << a[i].toStdString();
    }
    EXPECT_FALSE(QFile::exists(data() + "neu.bin"));
    EXPECT_EQ(readFile(data() + "bleibt.bin"), QByteArray("alt"));
    // Listing the whole folder also catches a partial file left under some other name than the
    // target's.
    EXPECT_EQ(QDir(data()).entryList(QDir::Files), QStringList{"bleibt.bin"});
    EXPECT_EQ(a[2], fehler(KQFILECMD_NO_DOWNLOAD));
    const QStringList b = boxes();
    // Each failed download shows one box, in command order. The fixture joins title, text and
    // buttons with "|", which is the form compared here.
    ASSERT_EQ(b.size(), 3);
    EXPECT_TRUE(
        b[0].startsWith("Download / Speicherung der Datei 'neu.bin' fehlgeschlagen!|<Error:no_success#save>"))
        << b[0].toStdString();
    EXPECT_EQ(b[2],
              "Download / Speicherung der Datei 'ohne.bin' fehlgeschlagen!|" + KQFILECMD_NO_DOWNLOAD + "|OK");
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

TEST_F(SessionFileCommands, ADownloadAtItsAnnouncedSizeArrives)
{
    // Arrives as 4096, 4096 and 1808 bytes, and the helper announces the content's size by
    // default. Reaching the announced size exactly must pass, as only a byte more is too much.
    const QByteArray content = randomBytes(10000, 3);
    const QStringList a
        = run({{"FILE_DOWNLOAD", {"*Daten*genau.bin", "FILESTREAM"}, downloadStream(content, 4096)}});
    EXPECT_EQ(a, QStringList{kOK});
    EXPECT_EQ(readFile(data() + "genau.bin"), content);
}

// A download that sends more than it announced, or would eat into the disk's reserve, stops at once:
// its file is removed, the target never appears, and the transfer fails.
TEST_F(SessionFileCommands, ADownloadPastItsBoundsStopsAndIsRemoved)
{
    struct Case
    {
        const char *name;
        qint64 announced;
        qint64 freeAfterStart; // what the disk reports once the download runs (-1: plenty)
        const char *error;
    };
    const qint64 reserve = KQFILE_DISK_RESERVE_BYTES;
    // In the first case the third part lifts the total from 8192 to 10000, one more than the 9999
    // announced. In the second a part of 4096 bytes would leave the disk one byte short of the
    // reserve.
    const Case cases[] = {
        {"one byte past the announced size", 9999, -1, "Download größer als angekündigt"},
        {"one byte into the disk reserve", 10000, reserve + 4095, "Nicht genügend freier Speicher"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and connection, since the transfer before it has failed.
        // The recorder is shared by the cases, which is why the last error is the one examined.
        KQTestServer server;
        const QByteArray content = randomBytes(10000, 4);
        server.script()
            .expect("OC<02>f<02><01>")
            .sendBytes(funk({"FILE_DOWNLOAD",
                             {"*Daten*zuviel.bin", "FILESTREAM"},
                             downloadStream(content, 4096, c.announced)}));
        std::atomic<int> probes{0};
        // Starts from the current environment and replaces only the free space query, so the other
        // file operations stay as they are.
        KQFileOpsEnv env = KQFile_OpsEnv();
        const qint64 after = c.freeAfterStart;
        env.freeSpace = [&probes, after](const QString &) -> qint64 {
            // The first query reports 2 to the power of 40 bytes, so the download can start, and
            // later ones report the scripted value. The counter stands first in the condition so
            // that it moves on with each call, and it is atomic because the transfer runs off the
            // main thread.
            return probes++ == 0 || after < 0 ? (qint64(1) << 40) : after;
        };
        KQFile_SetOpsEnv(env);
        CKQTcpConnection conn;
        KQWireLink_Connection link(conn);
        ASSERT_TRUE(KQTest_ConnectSession(server, conn, link, m_ctx).isEmpty());
        // Starts as true so that a transfer that never reports its result cannot pass for a failed
        // one.
        bool ok = true;
        runOffMain([&] {
            // The literal is split after "\x02" because a hex escape takes in every hex digit that
            // follows, and "f" is one: written in one piece it would become a single character
            // 0x2f.
            CTCP_vorlak_SendeVorgang v(m_ctx,
                                       QStringLiteral("OC\x02"
                                                      "f\x02"),
                                       tstOCDaten, false);
            ok = v.Sende();
        });
        EXPECT_FALSE(ok);
        EXPECT_FALSE(QFile::exists(data() + "zuviel.bin"));
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(",").toStdString();
        const QStringList errors = m_rec.errors();
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.last().contains(QString::fromUtf8(c.error))) << errors.last().toStdString();
        // The free space function refers to this round's counter, so it has to be taken out before
        // the counter goes out of scope.
        KQFile_ResetOpsEnv();
        m_ending = false;
        server.stop();
    }
}

TEST_F(SessionFileCommands, ADownloadAtTheDiskReserveArrives)
{
    KQFileOpsEnv env = KQFile_OpsEnv();
    std::atomic<int> probes{0};
    env.freeSpace = [&probes](const QString &) -> qint64 {
        // Leaves exactly the reserve after a full part of 4096 bytes. One byte less makes the same
        // transfer fail in the test of the bounds above, so the two tests pin the limit from both
        // sides.
        return probes++ == 0 ? (qint64(1) << 40) : KQFILE_DISK_RESERVE_BYTES + 4096;
    };
    KQFile_SetOpsEnv(env);
    const QByteArray content = randomBytes(10000, 5);
    const QStringList a
        = run({{"FILE_DOWNLOAD", {"*Daten*rand.bin", "FILESTREAM"}, downloadStream(content, 4096)}});
    EXPECT_EQ(a, QStringList{kOK});
    EXPECT_EQ(readFile(data() + "rand.bin"), content);
}

TEST_F(SessionFileCommands, ADownloadLargerThanTheFreeDiskIsRefusedBeforeWriting)
{
    KQFileOpsEnv env = KQFile_OpsEnv();
    // Two bytes above the reserve are free. Both commands carry four Base64 characters but decode
    // to two and three bytes, so the check has to count decoded bytes and not the length of the
    // text.
    env.freeSpace = [](const QString &) -> qint64 { return KQFILE_DISK_RESERVE_BYTES + 2; };
    KQFile_SetOpsEnv(env);
    const QStringList a = run({
        {"FILE_DOWNLOAD", {"*Daten*passt.bin", QStringLiteral("QUI=")}},
        {"FILE_DOWNLOAD", {"*Daten*zugross.bin", QStringLiteral("QUJD")}},
    });
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0], kOK);
    EXPECT_EQ(readFile(data() + "passt.bin"), QByteArray("AB"));
    EXPECT_TRUE(a[1].startsWith(fehler("<Error:no_success#save>"))) << a[1].toStdString();
    EXPECT_TRUE(a[1].contains("Nicht genügend freier Speicher"));
    EXPECT_FALSE(QFile::exists(data() + "zugross.bin"));
}

TEST_F(SessionFileCommands, ABadBase64LineFailsTheStreamAndLeavesNoFile)
{
    // Written by hand because downloadStream() can only produce valid Base64. It announces 6 bytes
    // in parts of 3, and the second data line holds a "*", so the error comes after a first part
    // was accepted.
    const QByteArray stream = "FILESEND_START\x02"
                              "6\x02"
                              "3\x02\x01"
                              "FILESEND_DATEN\x02"
                              "QUJD\x02\x01"
                              "FILESEND_DATEN\x02"
                              "Q*JD\x02\x01"
                              "FILESEND_ENDE\x02\x01";
    m_server.script()
        .expect("OC<02>f<02><01>")
        .sendBytes(funk({"FILE_DOWNLOAD", {"*Daten*kaputt.bin", "FILESTREAM"}, stream}));
    // The steps of run() are spelled out here because run() expects the exchange to succeed, and
    // this one has to fail.
    ASSERT_TRUE(connect());
    EXPECT_FALSE(exchange(QStringLiteral("OC\x02"
                                         "f\x02"),
                          tstOCDaten));
    EXPECT_FALSE(QFile::exists(data() + "kaputt.bin"));
    EXPECT_TRUE(tempFiles().isEmpty());
    // Must stop the test when the list is empty, since last() needs at least one element.
    ASSERT_FALSE(m_rec.errors().isEmpty());
    EXPECT_TRUE(m_rec.errors().last().contains(KQFILE_KEIN_BASE64));
}

TEST_F(SessionFileCommands, UploadStreamsTheFile)
{
    const QByteArray content = randomBytes(150 * 1024 + 7, 6);
    writeFile(data() + "hoch.bin", content);
    KQTestScript &s = m_server.script();
    // The file's bytes have to arrive before the answer "FILESTREAM", which closes a successful
    // upload. The next two commands, with an empty name and a missing file, get an answer only,
    // and the session goes on to its end.
    s.expect("OC<02>f<02><01>")
        .sendBytes(funk({"FILE_UPLOAD", {"*Daten*hoch.bin"}}))
        .expectUpload(content)
        .expect("FUNK<02>FILE_UPLOAD<02>FILESTREAM<02><01>")
        .sendBytes(funk({"FILE_UPLOAD", {""}}))
        .expectPrefix("FUNK<02>FILE_UPLOAD<02>")
        .sendBytes(funk({"FILE_UPLOAD", {"*Daten*gibtsnicht.bin"}}))
        .expectPrefix("FUNK<02>FILE_UPLOAD<02>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "f\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(KQTest_BudgetMs(20000))) << m_server.report().toStdString();
    const QStringList a = answers();
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0], QStringLiteral("FILESTREAM"));
    EXPECT_EQ(a[1], KQFILECMD_UPLOAD_FAILED + lb() + KQFILECMD_NO_FILE_GIVEN);
    EXPECT_TRUE(a[2].startsWith(KQFILECMD_UPLOAD_FAILED + lb() + "<Error:nicht_vorhanden#datei>"))
        << a[2].toStdString();
    // One upload in total: the two refused commands must not have sent any data.
    ASSERT_EQ(m_server.uploadBlocks().size(), 1);
    // Sent within the first seconds: every line but the last carries 1024 bytes.
    const QList<int> blocks = m_server.uploadBlocks().first();
    EXPECT_EQ(blocks.first(), 1024);
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

TEST_F(SessionFileCommands, UploadIsResentWholeBehindRepeatAfterADroppedConnection)
{
    const QByteArray content = randomBytes(600 * 1024 + 3, 7);
    writeFile(data() + "wieder.bin", content);
    m_ctx.SetReconnect(QStringLiteral("SEC-1"));
    // Stands in for the program's own reconnect. The session is marked as disconnected before the
    // new connection is opened to the same server and as connected after it.
    m_ctx.disconnect = [&] {
        m_conn.disconnect();
        m_ctx.SetConnected(false);
        KQConnectOptions options;
        options.preferred = KQAddressFamily::IPv4;
        m_conn.connectTo(QStringLiteral("127.0.0.1"), m_server.port(), options);
        m_ctx.SetConnected(true);
        m_ctx.SetReconnect(QStringLiteral("SEC-2")); // the session is resumed
    };
    // The first upload is awaited only up to 100 KiB before the script accepts a second
    // connection. The whole content is then expected again from its start, and the answer carries
    // "REPEAT" in front.
    m_server.script()
        .expect("OC<02>f<02><01>")
        .sendBytes(funk({"FILE_UPLOAD", {"*Daten*wieder.bin"}}))
        .expectUpload(content, 100 * 1024)
        .accept()
        .expectUpload(content)
        .expect("REPEAT<02>FUNK<02>FILE_UPLOAD<02>FILESTREAM<02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "f\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(KQTest_BudgetMs(20000))) << m_server.report().toStdString();
    const QList<QList<int>> uploads = m_server.uploadBlocks();
    // The broken upload and the resend are recorded separately, so the second entry shows the
    // block sizes of the resend alone.
    ASSERT_EQ(uploads.size(), 2);
    // The resend starts again at the file's first byte with the first block size.
    EXPECT_EQ(uploads[1].first(), 1024);
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

// The block size grows by one step after fast writes (once a second after the first 3 s), shrinks by a
// step after a slow write and lowers the cap to it, and comes back after three fast writes. The session
// clock is scripted: every reading moves it on by 0.05 s (a fast write), inside a window by 0.25 s (a slow
// one).
TEST_F(SessionFileCommands, UploadBlockSizeGrowsAndShrinks)
{
    // Shared ownership keeps the time alive for as long as the context holds the clock function,
    // even past the end of this test body. It is atomic so that several threads may read the
    // clock.
    auto t = std::make_shared<std::atomic<double>>(0.0);
    m_ctx.clock = [t] {
        double now = t->load();
        // The slow window lasts from 8 to 12 s of scripted time, which is about 16 readings at
        // 0.25 s each.
        const double step = (now >= 8.0 && now < 12.0) ? 0.25 : 0.05;
        // Moves the clock on without losing a step when two threads read at once: a failed
        // exchange loads the current value into "now" and tries again. The caller gets the time
        // before the step.
        while (!t->compare_exchange_weak(now, now + step)) {
        }
        return now;
    };
    // Large enough for growth, the slow window and the recovery to fall within one upload. A much
    // smaller file would end before the size has changed often enough.
    const QByteArray content = randomBytes(8 * 1024 * 1024, 8);
    writeFile(data() + "gross.bin", content);
    m_server.script()
        .expect("OC<02>f<02><01>")
        .sendBytes(funk({"FILE_UPLOAD", {"*Daten*gross.bin"}}))
        .expectUpload(content)
        .expect("FUNK<02>FILE_UPLOAD<02>FILESTREAM<02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "f\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(30000)) << m_server.report().toStdString();
    ASSERT_EQ(m_server.uploadBlocks().size(), 1);
    QList<int> blocks = m_server.uploadBlocks().first();
    blocks.removeLast(); // the rest of the file
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks.first(), 1024);
    // The distinct sizes in order, each change one step of 10240, never beyond the cap.
    QList<int> sizes{blocks.first()};
    for (int b : blocks) {
        EXPECT_GE(b, 1024);
        // Starting at 1024 with steps of 10240, the sizes run 1024, 11264, 21504 and so on. After
        // 19 steps the size is 195584, and one more would pass this cap.
        EXPECT_LE(b, 204800);
        // A run of equal blocks is entered once, so neighbours in the list always differ and the
        // strict comparisons below do not stop at a plateau.
        if (b != sizes.last()) {
            EXPECT_EQ(qAbs(b - sizes.last()), 10240) << sizes.last() << " -> " << b;
            sizes.append(b);
        }
    }
    QString seen;
    for (int sz : sizes)
        seen += QString::number(sz) + QLatin1Char(' ');
    SCOPED_TRACE(seen.toStdString());
    // Up, down in the slow window, and up again.
    int peak = 0;
    int i = 1;
    // Walks up the first rise. With the sizes 1024, 11264, 21504, 11264, 21504 it stops at index 3
    // with a peak of 21504.
    while (i < sizes.size() && sizes[i] > sizes[i - 1])
        peak = sizes[i++];
    EXPECT_GT(peak, 1024);
    ASSERT_LT(i, sizes.size()) << "never shrank";
    // Walks down the fall. In the same example it stops at index 4, and an index still inside the
    // list means that a larger size followed.
    while (i < sizes.size() && sizes[i] < sizes[i - 1])
        ++i;
    EXPECT_LT(i, sizes.size()) << "never grew again";
}

TEST_F(SessionFileCommands, FileChooseThroughTheDialog)
{
    const QString picked = m_home.path() + "/Dokumente/gewaehlt.pdf";
    writeFile(picked, "%PDF");
    QList<KQFileDialogRequest> requests;
    int call = 0;
    // Answers by call number: a picked file, an empty list for a cancelled dialog, and a name for
    // saving. The folder request is refused before any dialog opens, so three requests are
    // recorded for four commands.
    KQFileDialog_SetRunner([&](const KQFileDialogRequest &r) -> QStringList {
        requests.append(r);
        ++call;
        if (call == 1)
            return {picked};
        if (call == 2)
            return {};
        return {m_home.path() + "/Dokumente/neu.txt"};
    });
    const QStringList a = run({
        {"FILE_CHOOSE", {"READ", "Datei wählen", ".PDF;"}},
        {"FILE_CHOOSE", {"READ", "Datei wählen", ""}},
        {"FILE_CHOOSE", {"WRITE", "Speichern", "neu.txt"}},
        {"FILE_CHOOSE", {"DIRECTORY", "Ordner", ""}},
        // The server may now read the picked file, but not delete it.
        {"KQFILE_DATEI_HASH", {picked}},
        {"FILE_DELETE", {picked, ""}},
    });
    ASSERT_EQ(a.size(), 6);
    EXPECT_EQ(a[0], picked);
    EXPECT_EQ(a[1], QStringLiteral("!ABBRUCH!"));
    EXPECT_EQ(a[2], m_home.path() + "/Dokumente/neu.txt");
    EXPECT_EQ(
        a[3],
        QStringLiteral("FEHLER:Die Funktion der Datei-Auswahl(Typ:3) ist noch nicht vollständig umgesetzt."));
    // The hash is expected as SHA-256 in upper-case hex digits.
    EXPECT_EQ(a[4], QString::fromLatin1(
                        QCryptographicHash::hash("%PDF", QCryptographicHash::Sha256).toHex().toUpper()));
    // Picking a file in the dialog opens it for reading only: the same path that was just hashed
    // is refused for deletion.
    EXPECT_TRUE(a[5].startsWith("<Error:angabe_ungueltig#datei>")) << a[5].toStdString();
    EXPECT_TRUE(QFile::exists(picked));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].title, QStringLiteral("Datei wählen"));
    EXPECT_EQ(requests[2].kind, KQFileDialogKind::Save);
}

TEST_F(SessionFileCommands, FileOpenKeepsToTheWorkFolderAndRefusesPrograms)
{
    writeFile(data() + "brief.pdf", "%PDF-1.4");
    writeFile(data() + "start.sh", "#!/bin/sh\necho\n");
    writeFile(m_home.path() + "/draussen.pdf", "%PDF-1.4");
    // Two requests may reach the opener, a document in the work folder and a web address. A
    // script, a path leaving the folder through ".." and a name without a file part are refused.
    const QStringList a = run({
        {"FILE_OPEN", {"*Daten*brief.pdf"}},
        {"FILE_OPEN", {"https://example.org/x"}},
        {"FILE_OPEN", {"*Daten*start.sh"}},
        {"FILE_OPEN", {"*Daten*../../draussen.pdf"}},
        {"FILE_OPEN", {"*Daten*ordner/"}},
    });
    ASSERT_EQ(a.size(), 5);
    EXPECT_EQ(a[0], kOK);
    EXPECT_EQ(a[1], kOK);
    EXPECT_EQ(a[2], fehler(KQFILE_OEFFNEN_VERBOTEN));
    EXPECT_TRUE(a[3].startsWith(fehler("<Error:angabe_ungueltig#pfad_nicht_absolut>"))) << a[3].toStdString();
    EXPECT_EQ(a[4], fehler(KQFILE_KEIN_DATEINAME));
    const QList<QUrl> urls = opened();
    // The refused requests must never get as far as the opener, so checking their answers alone
    // would not be enough.
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(data() + "brief.pdf"));
    EXPECT_EQ(urls[1], QUrl(QStringLiteral("https://example.org/x")));
    const QStringList b = boxes();
    // Boxes exist only for the refusals, so the first one belongs to the third command.
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0], "Öffnen der Datei 'start.sh' fehlgeschlagen!|" + KQFILE_OEFFNEN_VERBOTEN + "|OK");
    EXPECT_TRUE(b[1].startsWith("Öffnen der Datei 'draussen.pdf' fehlgeschlagen!|<Error:"))
        << b[1].toStdString();
}

TEST_F(SessionFileCommands, FileFunctionsWithAMissingParameterKeepTheSession)
{
    writeFile(data() + "q.txt", "q");
    writeFile(data() + "s.txt", "s");
    // The order matters: the first command deletes "q.txt" although its second parameter is
    // missing, so the second and the last command must report the file as not found. The copy is
    // refused because it has no target.
    const QStringList a = run({
        {"FILE_DELETE", {"*Daten*q.txt"}},
        {"KQFILE_DATEI_LOESCHEN", {"*Daten*q.txt"}},
        {"FILE_COPY", {"*Daten*s.txt"}},
        {"FILE_CHECK", {"*Daten*q.txt"}},
    });
    ASSERT_EQ(a.size(), 4);
    EXPECT_EQ(a[0], kOK);
    EXPECT_TRUE(a[1].startsWith("<Error:nicht_vorhanden#datei>")) << a[1].toStdString();
    EXPECT_TRUE(a[2].startsWith("<Error:angabe_ungueltig#targetfile>")) << a[2].toStdString();
    EXPECT_TRUE(a[3].startsWith("<Error:nicht_vorhanden#datei>"));
    // A missing parameter is answered to the server and must neither be recorded as an error of
    // the client nor end the session.
    EXPECT_TRUE(m_rec.errors().isEmpty()) << m_rec.errors().join("\n").toStdString();
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

TEST_F(SessionFileCommands, ResourceCheckThroughTheFolderManager)
{
    writeFile(m_work + "Resources/bild.png", "12345678");
    const QDateTime t(QDate(2022, 2, 2), QTime(2, 2, 2, 2));
    ASSERT_TRUE(setTime(m_work + "Resources/bild.png", t));
    const QStringList a = run({{"PRUEF_RESOURCES", {"*Resources*bild.png", "*Resources*fehlt.png"}}});
    ASSERT_EQ(a.size(), 1);
    const QString L = lb();
    const QChar P(KQWire::ParamSep);
    // An entry is the requested name, the time and the size as a plain number of bytes, closed by
    // the parameter separator. A missing file keeps its entry with time and size empty, so answers
    // still match the requests by position.
    EXPECT_EQ(a[0], "*Resources*bild.png" + L + KQUtils_TimeStamp(t, true, true, true) + L + "8" + L + P
                        + "*Resources*fehlt.png" + L + L + L + P);
}

} // namespace
