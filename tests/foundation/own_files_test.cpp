// The program's own files (the settings files and the open store's files) under every name that leads
// to them: no write, copy over, move or delete reaches them, and reading them works as before.
#include "foundation/file_ops_at.h"
#include "foundation/folder_ops.h"
#include "tests/foundation/work_folder_fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The whole answer of a file operation that succeeded; a refusal is a text of <Error:...> and
// <Wert:...> parts instead.
const QString kOK = QStringLiteral("OK");

// Gives a test two settings files and five registered store names, plus two ordinary files. This
// fixture registers just the store names; the tests expect the settings files to be refused
// without such a call here.
class FoundationOwnFiles : public WorkTreeTest
{
protected:
    void SetUp() override
    {
        WorkTreeTest::SetUp();
        writeFile(m_work + "vorlak.ini", "[Verbindung]\nHost=echt\n");
        writeFile(m_work + "TCPClient.ini", "[vorlak]\nLastCluster=1\n");
        // The content ends in the file's own name, so the four digests differ and two swapped
        // files would show in ownState.
        for (const char *name : {"system.sqldb", "system.sqldb-wal", "system.sqldb-shm", "system.dblock"})
            writeFile(data() + QLatin1String(name), QByteArray("store ") + name);
        // The journal is registered although it was not created above: a name can be protected
        // before its file exists.
        for (const char *name : {"system.sqldb", "system.sqldb-wal", "system.sqldb-shm",
                                 "system.sqldb-journal", "system.dblock"})
            KQFile_ProtectOwnFile(data() + QLatin1String(name));
        // Ordinary files, used as the source of the refused copies and moves.
        writeFile(data() + "fremd.txt", "fremd");
        writeFile(data() + "neu.txt", "neu");
    }
    void TearDown() override
    {
        // Registration goes through free functions and is not tied to the fixture object, so the
        // five names of SetUp are taken back here. A name added there has to be added here too.
        for (const char *name : {"system.sqldb", "system.sqldb-wal", "system.sqldb-shm",
                                 "system.sqldb-journal", "system.dblock"})
            KQFile_UnprotectOwnFile(data() + QLatin1String(name));
        WorkTreeTest::TearDown();
    }

    // Every own file with the digest of its content.
    QStringList ownState() const
    {
        // The order of the paths is fixed, so two lists are equal when the six files have the same
        // content. The journal is left out because it must not exist.
        QStringList lines;
        for (const QString &path :
             {m_work + "vorlak.ini", m_work + "TCPClient.ini", data() + "system.sqldb",
              data() + "system.sqldb-wal", data() + "system.sqldb-shm", data() + "system.dblock"}) {
            lines << path + " "
                         + QString::fromLatin1(
                             QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        }
        return lines;
    }
};

// Runs six operations on fifteen names, so 90 calls have to be refused, and compares the files
// after each name.
TEST_F(FoundationOwnFiles, NoNameOfAnOwnFileIsWrittenMovedOrDeleted)
{
    // Other names of the same files: a hard link, a link to it, and a link to the folder holding it.
    ASSERT_EQ(::link(QFile::encodeName(m_work + "vorlak.ini").constData(),
                     QFile::encodeName(data() + "hart.ini").constData()),
              0);
    // A relative link target counts from the folder holding the link: weich.ini in the data folder
    // leads one level up to vorlak.ini, and oben in BIN leads to the work folder itself.
    ASSERT_EQ(::symlink("../vorlak.ini", QFile::encodeName(data() + "weich.ini").constData()), 0);
    ASSERT_EQ(::symlink("..", QFile::encodeName(m_work + "BIN/oben").constData()), 0);

    // Spellings with placeholders, dot segments, a backslash and an absolute path sit beside the
    // links. The hard link is the hardest of them, since it has a path of its own and resolving
    // links does not lead back to vorlak.ini.
    const QStringList names = {
        "*Home*vorlak.ini",
        "*Home*./vorlak.ini",
        "Daten/../vorlak.ini",
        "*Daten*..\\vorlak.ini",
        "*Daten*../TCPClient.ini",
        m_work + "vorlak.ini",
        "[APP]*Home*vorlak.ini",
        "*Daten*hart.ini",
        "*Daten*weich.ini",
        "*Bin*oben/vorlak.ini",
        "*Daten*system.sqldb",
        "*Daten*./system.sqldb-wal",
        "*Bin*../Daten/system.sqldb-shm",
        "*Daten*system.dblock",
        // Not there yet: still not the server's to make.
        "*Daten*system.sqldb-journal",
    };
    const QStringList before = ownState();
    for (const QString &name : names) {
        const std::string label = name.toStdString();
        // Building this array already runs the six operations, in the order written. The checks
        // below therefore see the state after the whole round, not after a single call.
        const struct
        {
            const char *what;
            QString answer;
        } ops[] = {
            {"save", Datei_Speichern(name, QStringLiteral("UFdORUQ="), true)},
            {"copy", KQFile_CopyFile(QStringLiteral("*Daten*fremd.txt"), name, 0)},
            {"move onto", KQFile_MoveFile(QStringLiteral("*Daten*neu.txt"), name, 0)},
            {"move away", KQFile_MoveFile(name, QStringLiteral("*Daten*weg.txt"), 0)},
            {"delete", KQFile_DeleteFile(name, true, 0)},
            {"delete nv_ok", KQFile_DeleteFile(name, false, 0)},
        };
        for (const auto &op : ops) {
            // Just the shared part of the answer is compared, because the text around it differs
            // between the operations; exact answers follow after the loop.
            EXPECT_TRUE(op.answer.contains(QLatin1String("<Error:no_permission#")))
                << label << " " << op.what << " => " << op.answer.toStdString();
        }
        // A refused move must leave its source in place and make no target, and a refused save or
        // copy must not create the journal.
        EXPECT_EQ(ownState(), before) << label;
        EXPECT_TRUE(QFile::exists(data() + "neu.txt")) << label;
        EXPECT_FALSE(QFile::exists(data() + "weg.txt")) << label;
        EXPECT_FALSE(QFile::exists(data() + "system.sqldb-journal")) << label;
    }
    // The exact answer of a delete and a save.
    const QString ini = m_work + "vorlak.ini";
    // The answer names the resolved path, not the spelling the caller used.
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Home*vorlak.ini"), true, 3000),
              "<Error:no_permission#datei><Wert:datei#" + ini + ">" + lb());
    EXPECT_EQ(Datei_Speichern(QStringLiteral("*Home*vorlak.ini"), QStringLiteral("UFdORUQ="), true),
              "<Error:angabe_ungueltig#targetfile><Wert:targetfile#" + ini + ">" + lb()
                  + "<Error:no_permission#datei><Wert:datei#" + ini + ">" + lb());
    EXPECT_EQ(KQFile_CopyFile(QStringLiteral("*Daten*fremd.txt"), QStringLiteral("*Home*vorlak.ini"), 0),
              "<Error:angabe_ungueltig#targetfile><Error:no_permission#targetfile>" + lb() + lb()
                  + "<Wert:sourcefile#" + data() + "fremd.txt><Wert:targetfile#" + ini + ">" + lb());
    // The temporary files of refused writes are not left behind.
    QStringList work = QDir(m_work).entryList(QDir::Files | QDir::Hidden);
    work.sort();
    EXPECT_EQ(work, QStringList({"TCPClient.ini", "vorlak.ini"}));
}

TEST_F(FoundationOwnFiles, ReadingTheOwnFilesStaysAsItWas)
{
    // The name is passed as a variable and set afresh before the second call, so that check does
    // not depend on what the first one left in it.
    QString name = QStringLiteral("*Home*vorlak.ini");
    EXPECT_EQ(KQFile_CheckFile(name, true, false), kOK);
    name = QStringLiteral("*Home*vorlak.ini");
    // The write test opens without writing: it answers as for any file.
    EXPECT_EQ(KQFile_CheckFile(name, true, true), kOK);
    // The literal has to match what SetUp writes to vorlak.ini. The answer is in capital hex
    // digits, hence toUpper.
    EXPECT_EQ(
        KQFile_HashFile(QStringLiteral("*Home*vorlak.ini")),
        QString::fromLatin1(QCryptographicHash::hash("[Verbindung]\nHost=echt\n", QCryptographicHash::Sha256)
                                .toHex()
                                .toUpper()));
    // The own file is the source here and the target is an unregistered name, so nothing protected
    // is written.
    EXPECT_EQ(KQFile_CopyFile(QStringLiteral("*Daten*system.sqldb"), QStringLiteral("*Daten*kopie"), 0), kOK);
    EXPECT_EQ(readFile(data() + "kopie"), QByteArray("store system.sqldb"));
    // Unregistered store files are ordinary files again.
    KQFile_UnprotectOwnFile(data() + "system.dblock");
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*system.dblock"), true, 0), kOK);
    // Registers the name again although its file is now gone, so that TearDown finds the same five
    // names as after SetUp.
    KQFile_ProtectOwnFile(data() + "system.dblock");
}

// The five spellings mean the same folder. The first call removes what can go; the later ones meet
// just the remains and must still give the full answer.
TEST_F(FoundationOwnFiles, DeletingTheWorkFolderKeepsTheOwnFilesAndTheFoldersHoldingThem)
{
    QDir().mkpath(m_work + "BIN/TINYMCE");
    QDir().mkpath(data() + "kunden");
    writeFile(m_work + "BIN/TINYMCE/editor.html", "e");
    writeFile(data() + "kunden/liste.txt", "l");
    writeFile(m_work + "tmp/x", "x");
    // This second name of the settings file has to survive too, and it keeps its folder tmp alive.
    ASSERT_EQ(::link(QFile::encodeName(m_work + "vorlak.ini").constData(),
                     QFile::encodeName(m_work + "tmp/hart.ini").constData()),
              0);
    const QStringList before = ownState();
    for (const QString &folder : {QStringLiteral("*Home*"), QStringLiteral("."), QStringLiteral("Daten/.."),
                                  QStringLiteral("*Daten*.."), m_work}) {
        const QString answer = KQFile_DeleteFolder(folder, true, true, 0);
        EXPECT_TRUE(answer.startsWith("<Error:no_success#delete><Wert:pfad#" + m_work + ">"))
            << answer.toStdString();
        for (const QString &file :
             {m_work + "vorlak.ini", m_work + "TCPClient.ini", data() + "system.sqldb",
              data() + "system.sqldb-wal", data() + "system.sqldb-shm", data() + "system.dblock"}) {
            EXPECT_TRUE(answer.contains("<Error:no_success#delete><Wert:datei#" + file
                                        + "><Error:no_permission#datei>"))
                << file.toStdString() << "\n"
                << answer.toStdString();
        }
        EXPECT_EQ(ownState(), before);
    }
    // Everything else went: what is left are the own files, the folders holding them and the other
    // name of the settings file.
    QStringList left;
    // Hidden and System make the walk list dot files and broken links as well, so leftovers of
    // those kinds would show.
    QDirIterator it(m_work, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next().mid(m_work.size());
    // The sort is case-sensitive, so capitals come first: "TCPClient.ini" stands before "tmp".
    left.sort();
    EXPECT_EQ(left,
              QStringList({"Daten", "Daten/system.dblock", "Daten/system.sqldb", "Daten/system.sqldb-shm",
                           "Daten/system.sqldb-wal", "TCPClient.ini", "tmp", "tmp/hart.ini", "vorlak.ini"}));
}

} // namespace
