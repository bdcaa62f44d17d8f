/*
 * Exercises scanning, deleting and removing folders on real files and symbolic links under the
 * fixture's data() folder, which the calls address as "*Daten*". Scans append text lines to a
 * list, so the tests compare them with lines built by the two small builders below. Scan and
 * delete answer "OK" or a text of "<Error:...>" tags, while KQFile_RemoveFolder reports failure by
 * throwing. The status tests replace a hook in KQMain_Hooks(), which is shared state, and put a
 * default KQMainHooks back at their end.
 */
#include "foundation/folder_ops.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/tasks.h"
#include "tests/foundation/work_folder_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

using FoundationFolderOps = WorkTreeTest;

const QString kOK = QStringLiteral("OK");

// Backdates a file by moving its modification time: 2 days become -172800 seconds from now. A
// failed ASSERT here returns only from this helper, so the calling test runs on. Call it after the
// content is written, since a later write would renew the time.
void setAge(const QString &path, double days)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(qint64(-days * 86400)),
                              QFileDevice::FileModificationTime));
}

// Builds the line expected for a file scanned without infos: name, "F", then an empty size and an
// empty time, each field closed by a line break. With infos switched on the last two fields are
// filled, as InfoCarriesSizeAndTime checks.
QString fileLine(const QString &name)
{
    const QString lb(KQ_TEXT_LINE_BREAK);
    return name + lb + QStringLiteral("F") + lb + lb + lb;
}

// The folder counterpart, with "D" as its type. The name must carry its trailing slash, as in
// "sub/". Size and time stay empty even in a scan with infos, which the link test relies on.
QString folderLine(const QString &name)
{
    const QString lb(KQ_TEXT_LINE_BREAK);
    return name + lb + QStringLiteral("D") + lb + lb + lb;
}

TEST_F(FoundationFolderOps, EmptyAndMissingFolders)
{
    // The entry put in beforehand shows that a scan neither clears the caller's list when it finds
    // nothing nor when the folder is missing.
    QStringList list = {QStringLiteral("keep")};
    EXPECT_EQ(KQFile_ScanFolder(list, QStringLiteral("*Daten*"), true, true, 0), kOK);
    EXPECT_EQ(list, QStringList({"keep"}));
    // The text after the second star is a sub-path, so "*Daten*nix" resolves to data() + "nix/",
    // and the error names that resolved path.
    EXPECT_EQ(KQFile_ScanFolder(list, QStringLiteral("*Daten*nix"), true, true, 0),
              QStringLiteral("<Error:nicht_vorhanden#pfad><Wert:pfad#") + data() + QStringLiteral("nix/>") +
                      lb());
    EXPECT_EQ(list, QStringList({"keep"}));
}

TEST_F(FoundationFolderOps, ListsFilesBeforeSubFoldersWithRelativePaths)
{
    writeFile(data() + "a.txt", "abc");
    QDir().mkpath(data() + "sub/deep");
    writeFile(data() + "sub/b.txt", "b");
    writeFile(data() + "sub/deep/c.txt", "c");

    QStringList flat;
    EXPECT_EQ(KQFile_ScanFolder(flat, QStringLiteral("*Daten*"), false, false, 0), kOK);
    EXPECT_EQ(flat, QStringList({fileLine("a.txt")}));

    QStringList list;
    EXPECT_EQ(KQFile_ScanFolder(list, QStringLiteral("*Daten*"), true, false, 0), kOK);
    // The order is part of the expectation: a folder's own files come first, then each
    // sub-folder's line directly ahead of its contents. Names are relative to the scanned folder,
    // not to the sub-folder they lie in.
    EXPECT_EQ(list, QStringList({fileLine("a.txt"), folderLine("sub/"), fileLine("sub/b.txt"),
                                 folderLine("sub/deep/"), fileLine("sub/deep/c.txt")}));
}

TEST_F(FoundationFolderOps, InfoCarriesSizeAndTime)
{
    writeFile(data() + "a.txt", "abc");
    QStringList list;
    EXPECT_EQ(KQFile_ScanFolder(list, QStringLiteral("*Daten*"), false, true, 0), kOK);
    const QString lb(KQ_TEXT_LINE_BREAK);
    const QString time = KQUtils_TimeStamp(QFileInfo(data() + "a.txt").lastModified(), true, true, true);
    EXPECT_EQ(list, QStringList({"a.txt" + lb + "F" + lb + KQUtils_ByteSizeText(3, true) + lb + time + lb}));
    EXPECT_EQ(time.size(), 19);
}

TEST_F(FoundationFolderOps, StatusTextsShowWhenDue)
{
    // An empty setter is enough here, because the test reads the text back through
    // KQMain_Status().
    KQMain_Hooks().setStatus = [](const QString &, const QString &) {};
    writeFile(data() + "a.txt", "abc");
    QStringList list;
    // The last argument governs when a status is due; with -1 even a single small file produces
    // one.
    KQFile_ScanFolder(list, QStringLiteral("*Daten*"), false, true, -1);
    const RKQM_StatusData status = KQMain_Status();
    EXPECT_TRUE(status.zusatz.startsWith(
            QStringLiteral("- Ordner wird gescannt -") + lb() +
            QStringLiteral("(!!Es werden weder Dateninhalte ausgelesen noch hochgeladen!!)") + lb() + data()))
            << status.zusatz.toStdString();
    EXPECT_TRUE(status.zusatz.endsWith(lb() + lb() + QStringLiteral("Datei-Infos holen:") + lb() +
                                       QStringLiteral("a.txt")));
    // The star is a marker: if the next scan set any status text, it would be overwritten.
    KQMain_SetStatusZusatz(QStringLiteral("*"));
    // A status shown less than three seconds ago is not shown again.
    KQFile_ScanFolder(list, QStringLiteral("*Daten*"), false, true, KQUtils_ElapsedTime(3));
    EXPECT_EQ(KQMain_Status().zusatz, QStringLiteral("*"));
    KQMain_Hooks() = KQMainHooks();
}

TEST_F(FoundationFolderOps, AListingThatShowsEveryStepNeverWaitsForTheDisplay)
{
    // The main thread shows nothing while the listing runs in a task: a listing that waited for each status
    // hand-off would stop at its first file. Only its last text is waited for.
    QStringList shown;
    // The lambda holds a reference to the local list, so the hook must be replaced before this
    // test returns.
    KQMain_Hooks().setStatus = [&](const QString &text, const QString &) { shown.append(text); };
    const int files = 2000;
    for (int i = 0; i < files; ++i)
        writeFile(data() + QStringLiteral("f%1.txt").arg(i), "x");
    QStringList list;
    std::atomic<bool> done{false};
    std::thread scan([&] {
        KQFile_ScanFolder(list, QStringLiteral("*Daten*"), true, true, -1);
        done = true;
    });
    // The listing has gone through every file when its final, waiting hand-off joins the one queued.
    QElapsedTimer clock;
    clock.start();
    // Polls without processing the queue, which keeps the main thread "busy" from the scan's point
    // of view. The count of 2 is one queued status plus the final one; the time limit keeps a
    // stuck scan from holding this loop forever.
    while (KQTask_MainQueuePending() < 2 && !done && clock.elapsed() < 120000)
        QThread::msleep(5);
    EXPECT_EQ(KQTask_MainQueuePending(), 2);
    EXPECT_TRUE(shown.isEmpty());
    // The scan's last hand-off waits for the main thread, so the queue has to be processed until
    // the scan reports done; joining first would block both threads.
    while (!done && clock.elapsed() < 120000)
        KQTask_ProcessMainQueue();
    scan.join();
    // The list belongs to the scan thread until the join, so it is read only from here on.
    ASSERT_EQ(list.size(), files);
    // The last file's text is the one shown at the end; the texts in between were replaced unshown.
    ASSERT_FALSE(shown.isEmpty());
    // Two thousand files gave a status each, yet at most the two pending hand-offs reach the hook.
    EXPECT_LE(shown.size(), 2);
    const QString last = list.last().section(lb(), 0, 0);
    EXPECT_TRUE(shown.last().endsWith(QStringLiteral("Datei-Infos holen:") + lb() + last))
        << shown.last().toStdString();
    EXPECT_TRUE(KQMain_Status().zusatz.endsWith(last));
    KQMain_SetStatusZusatz(QStringLiteral("*"));
    KQMain_Hooks() = KQMainHooks();
}

TEST_F(FoundationFolderOps, LinksAreListedButNeverFollowed)
{
    const QString outside = m_home.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    writeFile(outside + "/secret.txt", "secret");
    ASSERT_EQ(::symlink(outside.toLocal8Bit().constData(), (data() + "out").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink((outside + "/secret.txt").toLocal8Bit().constData(),
                        (data() + "secret.lnk").toLocal8Bit().constData()),
              0);
    QDir().mkpath(data() + "sub");
    // This link points back to data(), so a scan that followed it would go round through
    // sub/loop/sub/loop.
    ASSERT_EQ(::symlink("..", (data() + "sub/loop").toLocal8Bit().constData()), 0);

    QStringList list;
    EXPECT_EQ(KQFile_ScanFolder(list, QStringLiteral("*Daten*"), true, true, 0), kOK);
    // The four entries are secret.lnk, out/, sub/ and sub/loop/.
    EXPECT_EQ(list.size(), 4) << list.join(QLatin1Char('|')).toStdString();
    for (const QString &line : list)
        EXPECT_FALSE(line.contains(QLatin1String("secret.txt"))) << line.toStdString();
    // The link to an outside file shows no size or time of what it points to.
    const QString lb(KQ_TEXT_LINE_BREAK);
    // A size of -1 stands for "not known" here, and the time field is empty.
    EXPECT_TRUE(list.contains("secret.lnk" + lb + "F" + lb + KQUtils_ByteSizeText(-1, true) + lb + lb));
    EXPECT_TRUE(list.contains(folderLine("out/")));
    EXPECT_TRUE(list.contains(folderLine("sub/loop/")));

    // Deleting removes the links, not what they point to.
    EXPECT_EQ(KQFile_DeleteFolder(QStringLiteral("*Daten*"), false, true, 0), kOK);
    // System is in the filter because Qt lists dangling links only with it; a leftover one would
    // otherwise go unnoticed.
    EXPECT_TRUE(QDir(data()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(readFile(outside + "/secret.txt"), QByteArray("secret"));
}

TEST_F(FoundationFolderOps, DeleteKeepsYoungFiles)
{
    writeFile(data() + "young.txt", "y");
    writeFile(data() + "old.txt", "o");
    setAge(data() + "young.txt", 2);
    setAge(data() + "old.txt", 4);
    // The limit is three days: the file aged 2 days stays, the one aged 4 days goes.
    EXPECT_EQ(KQFile_DeleteFolder(QStringLiteral("*Daten*"), false, false, 3), kOK);
    EXPECT_TRUE(QFile::exists(data() + "young.txt"));
    EXPECT_FALSE(QFile::exists(data() + "old.txt"));
}

TEST_F(FoundationFolderOps, AgeLimitedRecursiveDeleteReportsTheFolderItCouldNotRemove)
{
    QDir().mkpath(data() + "sub");
    writeFile(data() + "sub/young.txt", "y");
    const QString result = KQFile_DeleteFolder(QStringLiteral("*Daten*"), false, true, 3);
    const QString lb(KQ_TEXT_LINE_BREAK);
    // The answer opens with a heading for the folder asked for, followed by the entry for sub/,
    // which still holds the young file. Only the start is compared, as the text after TCode comes
    // from the failure itself.
    EXPECT_TRUE(result.startsWith(QStringLiteral("<Error:no_success#delete><Wert:pfad#") + data() + ">" +
                                  "-------------" + lb + "<Error:no_success#delete><Wert:pfad#" + data() +
                                  "sub/><Error:TCode#"))
            << result.toStdString();
    EXPECT_TRUE(QFile::exists(data() + "sub/young.txt"));
}

TEST_F(FoundationFolderOps, DeleteWithoutRemovingTheFolderItself)
{
    writeFile(data() + "a.txt", "a");
    QDir().mkpath(data() + "sub/deep");
    writeFile(data() + "sub/deep/b.txt", "b");
    EXPECT_EQ(KQFile_DeleteFolder(QStringLiteral("*Daten*"), false, true, 0), kOK);
    EXPECT_TRUE(QFileInfo(data()).isDir());
    EXPECT_TRUE(QDir(data()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    QDir().mkpath(data() + "gone/x");
    EXPECT_EQ(KQFile_DeleteFolder(QStringLiteral("*Daten*gone"), true, true, 0), kOK);
    EXPECT_FALSE(QFileInfo(data() + "gone").exists());

    // Without recursion the sub-folders stay, and so does the folder that still holds them.
    QDir().mkpath(data() + "flat/sub");
    writeFile(data() + "flat/f.txt", "f");
    const QString result = KQFile_DeleteFolder(QStringLiteral("*Daten*flat"), true, false, 0);
    // Here the requested folder itself could not be removed, so its entry carries the TCode
    // directly, without the separate heading seen for failures further down.
    EXPECT_TRUE(result.startsWith(QStringLiteral("<Error:no_success#delete><Wert:pfad#") + data() +
                                  QStringLiteral("flat/><Error:TCode#")))
            << result.toStdString();
    EXPECT_FALSE(QFile::exists(data() + "flat/f.txt"));
    EXPECT_TRUE(QFileInfo(data() + "flat/sub").isDir());
}

TEST_F(FoundationFolderOps, AFileThatCannotBeDeletedLeavesTheOthersDeleted)
{
    for (const char *name : {"a.txt", "stuck.txt", "c.txt"})
        writeFile(data() + QLatin1String(name), "x");
    // A non-empty text makes the step fail with that text as its reason, and an empty one lets it
    // proceed. Only the deletion of stuck.txt is hit, and "busy" reappears in the answer.
    setFault([](KQFileStep step, const QString &p) {
        return step == KQFileStep::DeleteFile && p.endsWith(QLatin1String("stuck.txt"))
                       ? QStringLiteral("busy")
                       : QString();
    });
    const QString result = KQFile_DeleteFolder(QStringLiteral("*Daten*"), true, true, 0);
    const QString lb(KQ_TEXT_LINE_BREAK);
    // Although removal of the folder itself was requested, the answer lists only the file that
    // failed and adds no second entry for the folder left behind.
    EXPECT_EQ(result, QStringLiteral("<Error:no_success#delete><Wert:pfad#") + data() + ">" + lb +
                              "<Error:no_success#delete><Wert:datei#" + data() +
                              "stuck.txt><Error:TCode#LastOSError:busy>" + lb);
    EXPECT_EQ(QDir(data()).entryList(QDir::Files), QStringList({"stuck.txt"}));
}

TEST_F(FoundationFolderOps, DeleteOfAMissingOrOutsideFolderAnswersTheCheck)
{
    EXPECT_TRUE(KQFile_DeleteFolder(QStringLiteral("*Daten*nix"), true, true, 0)
                        .startsWith(QStringLiteral("<Error:nicht_vorhanden#pfad>")));
    const QString outside = m_home.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    writeFile(outside + "/x.txt", "x");
    // An existing folder outside the work tree gets a different error from a missing one, and its
    // contents must be untouched.
    EXPECT_TRUE(KQFile_DeleteFolder(outside, true, true, 0)
                        .startsWith(QStringLiteral("<Error:angabe_ungueltig#pfad>")));
    EXPECT_TRUE(QFile::exists(outside + "/x.txt"));
}

TEST_F(FoundationFolderOps, RemoveFolderRefusesAFolderThatIsNotEmpty)
{
    QDir().mkpath(data() + "full");
    writeFile(data() + "full/x", "x");
    EXPECT_THROW(KQFile_RemoveFolder(data() + "full/"), EKQFile_Exception);
    QDir().mkpath(data() + "empty");
    EXPECT_NO_THROW(KQFile_RemoveFolder(data() + "empty/"));
    EXPECT_FALSE(QFileInfo(data() + "empty").exists());
    // Removing a folder that is already gone counts as success, so repeating the call is harmless.
    EXPECT_NO_THROW(KQFile_RemoveFolder(data() + "empty/"));
}

} // namespace
