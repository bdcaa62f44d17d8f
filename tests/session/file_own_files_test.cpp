// The server's file and folder commands against the program's own files and against a folder that a
// local process swaps for a link, over real TLS: the settings files and the open store are refused
// with the no-permission markup (and still read), deleting the whole work folder keeps them and the
// store goes on working, and nothing behind the swapped folder is touched or listed.
#include "file_commands_test_support.h"

#include "session/database.h"
#include "tests/foundation/link_race_test_support.h"

#include <QCryptographicHash>
#include <QDirIterator>

namespace {

// Sends batches of file and folder commands through run() while a real store is open, then
// compares the answers by index with the commands sent. Each test takes a snapshot before the
// batch and another after it, of the program's own files or of a folder outside the work folder,
// and the two must be equal. The store stays open in m_store during the commands, so they meet
// files in use. Records written before and after a batch show that the store itself survived, not
// just its file.
class SessionFileOwnFiles : public KQFileCommandTest
{
protected:
    // The base class goes first because everything after it uses m_work and data(). The record
    // VORHER is the one that later reads must still find.
    void SetUp() override
    {
        KQFileCommandTest::SetUp();
        m_store = std::make_unique<CDatenbank>(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(m_store->Connect()) << m_store->Y8_ERR_MSG().toStdString();
        ASSERT_TRUE(write(QStringLiteral("VORHER"), QStringLiteral("eins")));
        writeFile(m_work + "TCPClient.ini", "[vorlak]\nLastCluster=1\n");
        writeFile(data() + "fremd.txt", "fremd");
    }
    // The store is closed before the base class takes its surroundings down. The reset does
    // nothing if a test has already closed the store.
    void TearDown() override
    {
        m_store.reset();
        KQFileCommandTest::TearDown();
    }

    // The result of ReadKey is ignored, since a new key has no record yet. Only WriteKey decides
    // success.
    bool write(const QString &key, const QString &value)
    {
        m_store->SetKey(key);
        m_store->ReadKey();
        m_store->SetDatensatz(value);
        return m_store->WriteKey();
    }
    // The store is a parameter so that a second, newly opened one can be read too. A missing
    // record gives "<fehlt>", which keeps it apart from an empty one.
    QString read(CDatenbank &store, const QString &key)
    {
        store.SetKey(key);
        return store.ReadKey() ? store.Datensatz().trimmed() : QStringLiteral("<fehlt>");
    }

    QString ini() const { return m_work + "vorlak.ini"; }
    QString store() const { return data() + "system.sqldb"; }
    // The own files that exist, with the digest of each.
    QStringList ownState() const
    {
        // The paths come in a fixed order, so two lists can be compared directly. Only the main
        // store file is digested, not companions such as -wal, and a comparison belongs before the
        // test writes to the store again.
        QStringList lines;
        for (const QString &path : {ini(), m_work + "TCPClient.ini", store()}) {
            lines << path + " "
                         + QString::fromLatin1(
                             QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        }
        return lines;
    }

    std::unique_ptr<CDatenbank> m_store;
};

TEST_F(SessionFileOwnFiles, WritesMovesAndDeletesOfTheOwnFilesAreRefusedAndReadsStillWork)
{
    const QStringList before = ownState();
    const QByteArray iniBytes = readFile(ini());
    // The order matters: fremd.txt is the source of the first copy and must be used before
    // ORDNER_LOESCHEN removes it, and kopie.ini is made last so that this deletion does not take
    // it away.
    const QList<KQFileCmd> cmds = {
        {"FILE_DOWNLOAD", {"*Home*vorlak.ini", "UFdORUQ="}},
        {"FILE_DOWNLOAD", {"Daten/../vorlak.ini", "FILESTREAM"}, downloadStream("PWNED", 4096)},
        {"FILE_COPY", {"*Daten*fremd.txt", "*Daten*..\\TCPClient.ini", "0"}},
        {"FILE_DELETE", {"*Daten*system.sqldb", ""}},
        {"FILE_DELETE", {"*Home*./vorlak.ini", "NV_OK;"}},
        {"FILE_DOWNLOAD", {"*Daten*system.sqldb-wal", "UFdORUQ="}},
        {"ORDNER_LOESCHEN", {"*Daten*", ""}},
        {"FILE_CHECK", {"*Home*vorlak.ini", "PRUEFE_WRITE_PERM"}},
        {"KQFILE_DATEI_HASH", {"*Home*vorlak.ini"}},
        {"FILE_COPY", {"*Home*vorlak.ini", "*Daten*kopie.ini", "0"}},
    };
    const QStringList a = run(cmds);
    // Stops the test here, because the checks below use fixed indexes into the answers.
    ASSERT_EQ(a.size(), cmds.size());
    // Left open at the end: each use adds the path, the closing bracket and a line break.
    const QString denied = QStringLiteral("<Error:no_permission#datei><Wert:datei#");
    // The answer names the resolved path, not the spelling that was sent, so "*Home*vorlak.ini"
    // comes back as the full path of the settings file.
    EXPECT_EQ(a[0], fehler("<Error:angabe_ungueltig#targetfile><Wert:targetfile#" + ini() + ">" + lb()
                           + denied + ini() + ">" + lb()));
    // Compared in two halves because the name of the temporary file between them changes from run
    // to run.
    EXPECT_TRUE(a[1].startsWith(fehler("<Error:angabe_ungueltig#targetfile><Error:no_permission#targetfile>"
                                       + lb() + lb() + "<Wert:sourcefile#" + KQFile_TempDir() + "TCP_TMP_")))
        << a[1].toStdString();
    EXPECT_TRUE(a[1].endsWith("><Wert:targetfile#" + ini() + ">" + lb())) << a[1].toStdString();
    EXPECT_EQ(a[2], "<Error:angabe_ungueltig#targetfile><Error:no_permission#targetfile>" + lb() + lb()
                        + "<Wert:sourcefile#" + data() + "fremd.txt><Wert:targetfile#" + m_work
                        + "TCPClient.ini>" + lb());
    EXPECT_EQ(a[3], denied + store() + ">" + lb());
    // NV_OK does not soften the refusal, since it only concerns missing files.
    EXPECT_EQ(a[4], denied + ini() + ">" + lb());
    // The store's -wal companion is protected like the store file itself.
    EXPECT_EQ(a[5], fehler("<Error:angabe_ungueltig#targetfile><Wert:targetfile#" + store() + "-wal>" + lb()
                           + denied + store() + "-wal>" + lb()));
    // The folder's other files went; the store's stay and are named.
    EXPECT_TRUE(a[6].startsWith("<Error:no_success#delete><Wert:pfad#" + data() + ">")) << a[6].toStdString();
    EXPECT_TRUE(a[6].contains(lb() + "<Error:no_success#delete><Wert:datei#" + store()
                              + "><Error:no_permission#datei>" + lb()))
        << a[6].toStdString();
    EXPECT_FALSE(QFile::exists(data() + "fremd.txt"));
    // Reading stays as it was.
    EXPECT_EQ(a[7], QStringLiteral("OK"));
    // Uses the bytes read before the batch, so it also shows that the refused commands ahead of it
    // had changed nothing.
    EXPECT_EQ(a[8], QString::fromLatin1(
                        QCryptographicHash::hash(iniBytes, QCryptographicHash::Sha256).toHex().toUpper()));
    EXPECT_EQ(a[9], QStringLiteral("OK"));
    EXPECT_EQ(readFile(data() + "kopie.ini"), iniBytes);

    EXPECT_EQ(ownState(), before);
    // Matches the three refused downloads; the refused copy and deletions add no box.
    EXPECT_EQ(boxes().size(), 3);
    // The temporary file of the refused stream download was not left behind.
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(' ').toStdString();
    // The store still works.
    EXPECT_TRUE(write(QStringLiteral("NACHHER"), QStringLiteral("zwei")));
    EXPECT_EQ(read(*m_store, QStringLiteral("VORHER")), QStringLiteral("eins"));
}

TEST_F(SessionFileOwnFiles, DeletingTheWholeWorkFolderKeepsTheOwnFilesAndTheStoreKeepsWhatIsWrittenAfterwards)
{
    // An ordinary file two folders down, so that the recursive deletion has something to remove
    // besides the own files.
    writeFile(m_work + "BIN/TINYMCE/kqHtmlEditor_Standard.html", "<html/>");
    const QStringList before = ownState();
    QList<KQFileCmd> cmds;
    // Four spellings of the same folder. The first deletion clears it, so the other three find
    // only the kept files and must still give the same kind of answer.
    for (const QString &folder : {QStringLiteral("*Home*"), QStringLiteral("."), QStringLiteral("Daten/.."),
                                  QStringLiteral("*Daten*..")})
        cmds.append({"ORDNER_LOESCHEN", {folder, "REKURSIV;"}});
    const QStringList a = run(cmds);
    ASSERT_EQ(a.size(), cmds.size());
    for (const QString &answer : a) {
        EXPECT_TRUE(answer.startsWith("<Error:no_success#delete><Wert:pfad#" + m_work + ">"))
            << answer.toStdString();
        for (const QString &own : {ini(), m_work + "TCPClient.ini", store()})
            EXPECT_TRUE(answer.contains("<Error:no_success#delete><Wert:datei#" + own
                                        + "><Error:no_permission#datei>"))
                << own.toStdString() << "\n"
                << answer.toStdString();
    }
    EXPECT_EQ(ownState(), before);
    // Everything else went, the program's BIN folder too (the editor files come again with the first
    // editor).
    QStringList left;
    // Hidden and system entries are included so that no leftover goes unnoticed.
    QDirIterator it(m_work, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(m_work.size());
        // Companion files of the open store may or may not exist at this moment, so they are left
        // out of the exact comparison.
        if (!path.startsWith(QLatin1String("Daten/system.sqldb-")))
            left << path;
    }
    left.sort();
    // The folder Daten stays because the store in it stays, while BIN is gone with its contents.
    EXPECT_EQ(left, QStringList({"Daten", "Daten/system.sqldb", "TCPClient.ini", "vorlak.ini"}));

    // A value stored afterwards is there when the store is opened again.
    EXPECT_TRUE(write(QStringLiteral("DANACH"), QStringLiteral("bleibt")));
    // Closed first, so that the second object has to find the value in the file and not through
    // the first connection.
    m_store.reset();
    CDatenbank again(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(again.Connect()) << again.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(again.MovedAsideFile().isEmpty());
    EXPECT_EQ(read(again, QStringLiteral("DANACH")), QStringLiteral("bleibt"));
    EXPECT_EQ(read(again, QStringLiteral("VORHER")), QStringLiteral("eins"));
}

TEST_F(SessionFileOwnFiles, CommandsIntoAFolderSwappedForALinkNeverReachWhatLiesBehindIt)
{
    const QString outside = m_home.path() + QStringLiteral("/outside");
    KQLinkRace_FillOutside(outside);
    const QStringList before = KQLinkRace_Snapshot(outside);
    QList<KQFileCmd> cmds;
    // Forty rounds of five commands make 200 chances to meet the folder in the middle of a swap.
    // Each round ends by deleting top, so the next one also has to cope with missing folders.
    for (int i = 0; i < 40; ++i) {
        cmds.append({"FILE_DOWNLOAD", {"*Daten*top/flip/geladen.txt", "UFdORUQ="}});
        cmds.append({"FILE_DOWNLOAD",
                     {"*Daten*top/flip/neu/strom.txt", "FILESTREAM"},
                     downloadStream("PWNED", 4096)});
        cmds.append({"FILE_COPY", {"*Daten*fremd.txt", "*Daten*top/flip/innen.txt", "0"}});
        cmds.append({"ORDNER_INHALT", {"*Daten*top", "REKURSIV;FILEINFO;"}});
        cmds.append({"ORDNER_LOESCHEN", {"*Daten*top", "REKURSIV;"}});
    }
    // Started only once the commands are ready, so that the swapping runs alongside them.
    KQLinkFlipper flipper(data() + "top", QStringLiteral("flip"), data() + "stash", outside);
    const QStringList a = run(cmds);
    // Stopped before the checks, so that nothing is being swapped while the outside folder is
    // compared.
    flipper.stop();
    EXPECT_EQ(a.size(), cmds.size());
    EXPECT_EQ(KQLinkRace_Snapshot(outside), before);
    int written = 0;
    for (int i = 0; i < a.size(); ++i) {
        // Single answers depend on timing and are not checked. Listings are left out of the count,
        // which covers downloads, copies and deletions that answered OK.
        if (cmds[i].word != QLatin1String("ORDNER_INHALT") && a[i] == QLatin1String("OK"))
            ++written;
    }
    // Without this the test would also pass if every command had been refused.
    EXPECT_GT(written, 0);
    // Looks at the raw messages the server received, so a leak is found wherever it appears,
    // listings included.
    for (const QByteArray &msg : m_server.received()) {
        EXPECT_FALSE(msg.contains("geheim") || msg.contains("versteckt"))
            << KQTestReadable(msg.left(300)).toStdString();
    }
    EXPECT_TRUE(m_rec.ends().isEmpty());
}

} // namespace
