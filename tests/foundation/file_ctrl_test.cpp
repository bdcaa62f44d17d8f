// The folder manager: the work folder tree, clean-up at start, file ids, resource states, opening
// files and links with the system, and reading file contents.
#include "foundation/file_ctrl.h"

#include "foundation/debug_log.h"
#include "foundation/file_dialogs.h"
#include "foundation/file_ops.h"
#include "foundation/main_hooks.h"
#include "foundation/mime_table.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <memory>

namespace {

const QString kOK = QStringLiteral("OK");

QString lb()
{
    return QString(KQ_TEXT_LINE_BREAK);
}

void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

void setAge(const QString &path, int days)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
}

struct OpenCall
{
    QUrl url;
    bool onMainThread = false;
};

class FoundationFileCtrl : public TempHomeTest
{
protected:
    void SetUp() override
    {
        m_oldCurrent = QDir::currentPath();
        m_oldHooks = KQMain_Hooks();
        KQFile_ResetFolders();
        KQFile_ClearUserPicked();
        KQMainHooks &hooks = KQMain_Hooks();
        hooks.beenden = [] { return false; };
        hooks.beendeSession = [this](const QString &titel, const QString &txt, bool) {
            m_sessionEnded << titel + QLatin1Char('|') + txt;
        };
        KQFileOpsEnv env;
        env.sleep = [](int) {};
        env.ending = [] { return false; };
        KQFile_SetOpsEnv(env);
        KQFile_SetOpenUrlRunner([this](const QUrl &url) {
            m_opened.push_back({url, KQTask_IsMainThread()});
            return m_openSucceeds;
        });
    }

    void TearDown() override
    {
        m_ctrl.reset();
        KQFile_SetOpenUrlRunner({});
        KQFile_ResetOpsEnv();
        KQFile_ClearUserPicked();
        KQFile_ResetFolders();
        KQFile_FreeMimeTable();
        KQMain_Hooks() = m_oldHooks;
        QDir::setCurrent(m_oldCurrent);
    }

    void start() { m_ctrl = std::make_unique<CFileCtrl>(); }
    void restart()
    {
        m_ctrl.reset();
        start();
    }
    QString work() const { return QDir::cleanPath(m_home.path()) + QStringLiteral("/vorlak/"); }
    QString res() const { return work() + QStringLiteral("Resources/"); }

    std::unique_ptr<CFileCtrl> m_ctrl;
    KQMainHooks m_oldHooks;
    QString m_oldCurrent;
    QStringList m_sessionEnded;
    std::vector<OpenCall> m_opened;
    bool m_openSucceeds = true;
};

TEST_F(FoundationFileCtrl, FirstStartBuildsTheTreeAndTheCleanUpMarkers)
{
    EXPECT_EQ(KQFile_Ctrl(), nullptr);
    EXPECT_TRUE(KQFile_ResourcesDir().isEmpty());
    start();
    EXPECT_EQ(KQFile_Ctrl(), m_ctrl.get());

    const std::pair<KQFolder, const char *> tree[] = {
        {KQFolder::Error, "errorlog"},         {KQFolder::Data, "Daten"},  {KQFolder::ProgramData, "BIN"},
        {KQFolder::Resources, "Resources"},    {KQFolder::Debug, "Debug"}, {KQFolder::TempBase, "tmp"},
        {KQFolder::DownloadBase, "Downloads"},
    };
    for (const auto &[which, name] : tree) {
        const QString expected = work() + QLatin1String(name) + QLatin1Char('/');
        EXPECT_EQ(KQFile_Folder(which), expected);
        EXPECT_TRUE(QFileInfo(expected).isDir()) << name;
    }
    EXPECT_EQ(KQFile_ResourcesDir(), res());
    EXPECT_EQ(KQFile_OpenSSLPath(), KQFile_ProgramDir());
    EXPECT_EQ(QDir(res()).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("res_1.6.4.18698.cleanup"), QStringLiteral("res_1.6.cleanup")}));
    EXPECT_FALSE(m_ctrl->IsFileOpened);
    EXPECT_TRUE(m_sessionEnded.isEmpty());

    m_ctrl.reset();
    EXPECT_EQ(KQFile_Ctrl(), nullptr);
    EXPECT_TRUE(KQFile_ResourcesDir().isEmpty());
    EXPECT_EQ(KQFile_MimeTable(), nullptr);
}

TEST_F(FoundationFileCtrl, AFolderThatCannotBeMadeEndsTheSessionAndKeepsTheFoldersMadeSoFar)
{
    KQFileOpsEnv env = KQFile_OpsEnv();
    env.fault = [](KQFileStep step, const QString &path) {
        return step == KQFileStep::CreateFolder && path.contains(QLatin1String("Resources"))
                   ? QStringLiteral("disk full")
                   : QString();
    };
    KQFile_SetOpsEnv(env);
    EXPECT_THROW(start(), EKQ_Exception);
    EXPECT_EQ(KQFile_Ctrl(), nullptr);
    ASSERT_EQ(m_sessionEnded.size(), 1);
    EXPECT_TRUE(m_sessionEnded.first().startsWith(QStringLiteral("Systemfehler|")));
    for (const char *made : {"errorlog", "Daten", "BIN"})
        EXPECT_TRUE(QFileInfo(work() + QLatin1String(made)).isDir()) << made;
    for (const char *notMade : {"Resources", "Debug", "tmp", "Downloads"})
        EXPECT_FALSE(QFileInfo::exists(work() + QLatin1String(notMade))) << notMade;
}

struct ResourceCase
{
    const char *name;
    bool keepShortMarker;
    bool keepFullMarker;
    bool topFileStays;
    bool subFolderStays;
    bool openSSLStays;
};

class FoundationFileCtrlResources : public FoundationFileCtrl,
                                    public ::testing::WithParamInterface<ResourceCase>
{
};

TEST_P(FoundationFileCtrlResources, StartOfAVersionCleansTheResources)
{
    const ResourceCase c = GetParam();
    start();
    writeFile(res() + QStringLiteral("style.kqs"));
    writeFile(res() + QStringLiteral("img/logo.png"));
    writeFile(work() + QStringLiteral("BIN/OpenSSL/libssl.so"));
    if (!c.keepShortMarker)
        QFile::remove(res() + QStringLiteral("res_1.6.cleanup"));
    if (!c.keepFullMarker)
        QFile::remove(res() + QStringLiteral("res_1.6.4.18698.cleanup"));

    restart();
    EXPECT_EQ(QFileInfo::exists(res() + QStringLiteral("style.kqs")), c.topFileStays);
    EXPECT_EQ(QFileInfo::exists(res() + QStringLiteral("img/logo.png")), c.subFolderStays);
    EXPECT_EQ(QFileInfo::exists(work() + QStringLiteral("BIN/OpenSSL/libssl.so")), c.openSSLStays);
    EXPECT_TRUE(QFileInfo::exists(res() + QStringLiteral("res_1.6.cleanup")));
    EXPECT_TRUE(QFileInfo::exists(res() + QStringLiteral("res_1.6.4.18698.cleanup")));
}

INSTANTIATE_TEST_SUITE_P(Versions, FoundationFileCtrlResources,
                         ::testing::Values(ResourceCase{"SameVersion", true, true, true, true, true},
                                           ResourceCase{"NewBuild", true, false, false, true, true},
                                           ResourceCase{"NewMinor", false, false, false, false, false},
                                           ResourceCase{"OnlyFullMarker", false, true, false, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FoundationFileCtrl, StartEmptiesTempAndDownloadsAndDropsOldDebugFiles)
{
    start();
    m_ctrl.reset();
    writeFile(work() + QStringLiteral("tmp/a/b.txt"));
    writeFile(work() + QStringLiteral("Downloads/c.pdf"));
    writeFile(work() + QStringLiteral("Debug/old.kqlog"));
    writeFile(work() + QStringLiteral("Debug/recent.kqlog"));
    setAge(work() + QStringLiteral("Debug/old.kqlog"), 4);
    setAge(work() + QStringLiteral("Debug/recent.kqlog"), 2);
    writeFile(work() + QStringLiteral("Daten/keep.txt"));
    // What an earlier start moved aside and could not delete any more goes too; look-alikes stay.
    writeFile(work() + QStringLiteral(".Downloads-cleanup-1734500000000/d/e.bin"));
    writeFile(work() + QStringLiteral(".tmp-cleanup-1734500000000-2/f.txt"));
    writeFile(work() + QStringLiteral(".tmp-cleanup-x/keep.txt"));
    writeFile(work() + QStringLiteral("Daten/.tmp-cleanup-1/keep.txt"));

    start();
    // The folders are empty at once; the rest goes in the background.
    EXPECT_TRUE(QDir(work() + QStringLiteral("tmp")).isEmpty());
    EXPECT_TRUE(QDir(work() + QStringLiteral("Downloads")).isEmpty());
    EXPECT_TRUE(KQTest_WaitFor([this] { return !m_ctrl->CleanUpRunning(); }));
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("Debug/old.kqlog")));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("Debug/recent.kqlog")));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("Daten/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral(".tmp-cleanup-x/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("Daten/.tmp-cleanup-1/keep.txt")));
    const QStringList left = QDir(work()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left.filter(QStringLiteral("-cleanup-")), QStringList{QStringLiteral(".tmp-cleanup-x")});
}

// A start after a session that left a flood of files: the start does not wait for their deletion, and
// what the new session writes while it runs is kept.
TEST_F(FoundationFileCtrl, FilesOfTheNewSessionSurviveTheCleanUpThatRunsBesideIt)
{
    start();
    m_ctrl.reset();
    constexpr int kFlood = 300;
    for (int i = 0; i < kFlood; ++i) {
        writeFile(work() + QStringLiteral("Downloads/flood-%1").arg(i));
        writeFile(work() + QStringLiteral("tmp/sub/flood-%1").arg(i));
    }
    // The first deletion of the flood waits until the test has written the new session's files. The
    // gate lives as long as the hook (the folder manager's shutdown still calls it).
    struct Gate
    {
        std::atomic<bool> deleting{false};
        std::atomic<bool> release{false};
        std::atomic<bool> heldTooLong{false};
        std::atomic<bool> onMainThread{false};
    };
    const auto gate = std::make_shared<Gate>();
    KQFileOpsEnv env = KQFile_OpsEnv();
    env.fault = [gate](KQFileStep step, const QString &path) {
        if (step != KQFileStep::DeleteFile || !path.contains(QLatin1String("flood-"))
            || gate->deleting.exchange(true))
            return QString();
        gate->onMainThread = KQTask_IsMainThread();
        QElapsedTimer waited;
        waited.start();
        while (!gate->release && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gate->heldTooLong = !gate->release;
        return QString();
    };
    KQFile_SetOpsEnv(env);

    start();
    ASSERT_TRUE(KQTest_WaitFor([&] { return gate->deleting.load(); }));
    EXPECT_FALSE(gate->onMainThread.load());
    m_ctrl->SetFID(QStringLiteral("s2"));
    EXPECT_EQ(Datei_Speichern(QStringLiteral("*Download*neu.pdf"), QStringLiteral("UERGF"), false), kOK);
    EXPECT_EQ(Datei_Speichern(QStringLiteral("*Temp*neu.tmp"), QStringLiteral("temp"), false), kOK);
    writeFile(work() + QStringLiteral("Downloads/flood-0"), "new session");
    gate->release = true;
    EXPECT_TRUE(KQTest_WaitFor([this] { return !m_ctrl->CleanUpRunning(); }));
    EXPECT_FALSE(gate->heldTooLong.load()) << "the clean-up held the start";

    QFile download(work() + QStringLiteral("Downloads/s2/neu.pdf"));
    ASSERT_TRUE(download.open(QIODevice::ReadOnly));
    EXPECT_EQ(download.readAll(), QByteArray("UERGF"));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("tmp/s2/neu.tmp")));
    QFile sameName(work() + QStringLiteral("Downloads/flood-0"));
    ASSERT_TRUE(sameName.open(QIODevice::ReadOnly));
    EXPECT_EQ(sameName.readAll(), QByteArray("new session"));
    // Every old file is gone, and so is the place it was moved to.
    EXPECT_EQ(QDir(work() + QStringLiteral("Downloads")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("flood-0"), QStringLiteral("s2")}));
    EXPECT_EQ(QDir(work() + QStringLiteral("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("s2")});
    EXPECT_TRUE(QDir(work())
                    .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("-cleanup-"))
                    .isEmpty());
}

TEST_F(FoundationFileCtrl, ShutdownWaitsForTheStartCleanUpAndEmptiesTheFoldersItself)
{
    start();
    m_ctrl.reset();
    for (int i = 0; i < 50; ++i)
        writeFile(work() + QStringLiteral("Downloads/flood-%1").arg(i));
    start();
    m_ctrl->SetFID(QStringLiteral("s3"));
    writeFile(work() + QStringLiteral("Downloads/s3/late.bin"));
    m_ctrl.reset();
    EXPECT_TRUE(QDir(work() + QStringLiteral("Downloads")).isEmpty());
    // Whatever the ended task left aside goes at the next start.
    start();
    EXPECT_TRUE(KQTest_WaitFor([this] { return !m_ctrl->CleanUpRunning(); }));
    EXPECT_TRUE(QDir(work())
                    .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("-cleanup-"))
                    .isEmpty());
}

TEST_F(FoundationFileCtrl, SetFIDSwitchesTheSessionFolders)
{
    start();
    m_ctrl->SetFID(QStringLiteral("4711"));
    EXPECT_TRUE(QFileInfo(work() + QStringLiteral("tmp/4711")).isDir());
    EXPECT_TRUE(QFileInfo(work() + QStringLiteral("Downloads/4711")).isDir());
    EXPECT_EQ(KQFile_TempDir(), work() + QStringLiteral("tmp/4711/"));
    EXPECT_EQ(KQFile_DownloadDir(), work() + QStringLiteral("Downloads/4711/"));
    EXPECT_EQ(KQFile_ResolvePath(QStringLiteral("*Temp*x.txt")), work() + QStringLiteral("tmp/4711/x.txt"));
    writeFile(work() + QStringLiteral("tmp/4711/x.txt"));

    // A new id removes the old id's folders; leftovers of an earlier run with the new id go too.
    writeFile(work() + QStringLiteral("Downloads/0815/old.bin"));
    m_ctrl->SetFID(QStringLiteral("0815"));
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("tmp/4711")));
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("Downloads/4711")));
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("Downloads/0815/old.bin")));
    EXPECT_TRUE(QFileInfo(work() + QStringLiteral("Downloads/0815")).isDir());

    m_ctrl->SetFID(QString());
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("tmp/0815")));
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("Downloads/0815")));
    EXPECT_EQ(KQFile_TempDir(), work() + QStringLiteral("tmp/"));
    EXPECT_TRUE(QFileInfo(work() + QStringLiteral("tmp")).isDir());
}

TEST_F(FoundationFileCtrl, SetFIDRefusesUnsafeIdsBeforeDeletingAnything)
{
    start();
    m_ctrl->SetFID(QStringLiteral("keep"));
    writeFile(work() + QStringLiteral("tmp/keep/a.txt"));
    writeFile(work() + QStringLiteral("Daten/b.txt"));
    writeFile(m_home.path() + QStringLiteral("/outside.txt"));

    const QString bad[] = {QStringLiteral("../.."), QStringLiteral(".."),       QStringLiteral("."),
                           QStringLiteral("a/b"),   QStringLiteral("../Daten"), QString(65, QLatin1Char('a')),
                           QStringLiteral("a b")};
    for (const QString &fid : bad) {
        EXPECT_THROW(m_ctrl->SetFID(fid), EKQFile_Exception) << fid.toStdString();
        EXPECT_EQ(KQFile_Folder(KQFolder::FileId), QStringLiteral("keep/")) << fid.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("tmp/keep/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("Daten/b.txt")));
    EXPECT_TRUE(QFileInfo::exists(work() + QStringLiteral("BIN")));
    EXPECT_TRUE(QFileInfo::exists(m_home.path() + QStringLiteral("/outside.txt")));
}

TEST_F(FoundationFileCtrl, DestructionRemovesTheSessionFolders)
{
    start();
    m_ctrl->SetFID(QStringLiteral("s1"));
    writeFile(work() + QStringLiteral("Downloads/s1/d.bin"));
    m_ctrl.reset();
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("Downloads/s1")));
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("tmp/s1")));
}

TEST_F(FoundationFileCtrl, PruefeResourcesReportsTimeAndSize)
{
    start();
    writeFile(res() + QStringLiteral("a.png"), "12345");
    const QDateTime stamp(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    {
        QFile f(res() + QStringLiteral("a.png"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    const QChar sep = KQ_TEXT_LINE_BREAK;
    const QChar etx(0x03);
    EXPECT_EQ(
        m_ctrl->Pruefe_Resources({QStringLiteral("*Resources*a.png"), QStringLiteral("*Resources*b.png")}),
        QStringLiteral("*Resources*a.png") + sep + QStringLiteral("20260304_0506_07089") + sep
            + QStringLiteral("5") + sep + etx + QStringLiteral("*Resources*b.png") + sep + sep + sep + etx);
    EXPECT_EQ(m_ctrl->Pruefe_Resources({}), QStringLiteral("!FEHLER"));
    EXPECT_THROW(m_ctrl->Pruefe_Resources({QStringLiteral("*Unbekannt*x")}), EKQFile_Exception);
}

TEST_F(FoundationFileCtrl, FixedAnswers)
{
    start();
    EXPECT_EQ(
        m_ctrl->Datei_Auswahl(3, QStringLiteral("T"), QStringLiteral(".PDF;")),
        QStringLiteral("FEHLER:Die Funktion der Datei-Auswahl(Typ:3) ist noch nicht vollständig umgesetzt."));
    EXPECT_EQ(m_ctrl->SET_DEINSTALL_BEREINIGEN(QStringLiteral("ALLES")),
              QStringLiteral("Funktion 'SET_DEINSTALL_BEREINIGEN' nur unter Windows möglich!"));
}

TEST_F(FoundationFileCtrl, DateiAuswahlRunsTheDialogs)
{
    start();
    QList<KQFileDialogKind> kinds;
    KQFileDialog_SetRunner([&kinds](const KQFileDialogRequest &request) {
        kinds << request.kind;
        return QStringList{QStringLiteral("/x/a.pdf")};
    });
    EXPECT_EQ(m_ctrl->Datei_Auswahl(1, QStringLiteral("T"), QStringLiteral(".PDF;")),
              QStringLiteral("/x/a.pdf"));
    EXPECT_EQ(m_ctrl->Datei_Auswahl(2, QStringLiteral("T"), QStringLiteral("a.pdf")),
              QStringLiteral("/x/a.pdf"));
    KQFileDialog_SetRunner({});
    EXPECT_EQ(kinds, QList<KQFileDialogKind>({KQFileDialogKind::Open, KQFileDialogKind::Save}));
}

TEST_F(FoundationFileCtrl, OpeningHandsFilesAndLinksToTheSystem)
{
    start();
    // Shell characters stay part of the one path.
    const QString odd = work() + QStringLiteral("Daten/a \"b\"; $(touch pwned) & c.pdf");
    writeFile(odd);
    EXPECT_EQ(m_ctrl->Datei_Oeffnen(QStringLiteral("*Daten*a \"b\"; $(touch pwned) & c.pdf")), kOK);
    EXPECT_TRUE(m_ctrl->IsFileOpened);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].url, QUrl::fromLocalFile(odd));
    EXPECT_EQ(m_opened[0].url.toLocalFile(), odd);
    EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("pwned")));

    m_ctrl->OpenFileClosed();
    EXPECT_FALSE(m_ctrl->IsFileOpened);

    EXPECT_EQ(m_ctrl->Datei_Oeffnen(QStringLiteral("mailto:info@example.org")), kOK);
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_EQ(m_opened[1].url, QUrl(QStringLiteral("mailto:info@example.org")));
    EXPECT_TRUE(m_ctrl->IsFileOpened);

    m_openSucceeds = false;
    EXPECT_EQ(
        m_ctrl->Datei_Oeffnen(QStringLiteral("https://example.org/x")),
        QStringLiteral("Es ist ein unerwarteter Fehler beim Öffnen aufgetreten (OSX-System-Fehlercode: 1)."));
    EXPECT_FALSE(m_ctrl->IsFileOpened);
}

TEST_F(FoundationFileCtrl, OpeningRefusesWhatMustNotRun)
{
    start();
    writeFile(work() + QStringLiteral("Daten/run.bin.txt"), "#!/bin/sh\necho hi\n");
    QFile::setPermissions(work() + QStringLiteral("Daten/run.bin.txt"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(work() + QStringLiteral("Daten/app.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n");
    writeFile(work() + QStringLiteral("Daten/script.sh"), "echo hi\n");
    writeFile(work() + QStringLiteral("Daten/noext"), "#!/bin/sh\necho hi\n");
    writeFile(m_home.path() + QStringLiteral("/outside.pdf"));

    for (const char *name : {"run.bin.txt", "app.desktop", "script.sh", "noext"})
        EXPECT_EQ(m_ctrl->Datei_Oeffnen(QStringLiteral("*Daten*") + QLatin1String(name)),
                  KQFILE_OEFFNEN_VERBOTEN)
            << name;
    EXPECT_EQ(m_ctrl->Datei_Oeffnen(QStringLiteral("*Daten*")), KQFILE_KEIN_DATEINAME);
    EXPECT_TRUE(m_ctrl->Datei_Oeffnen(QStringLiteral("*Daten*missing.pdf"))
                    .startsWith(QStringLiteral("<Error:nicht_vorhanden#datei>")));
    // Outside the tree even a file the user picked is not opened.
    KQFile_AllowUserPicked(m_home.path() + QStringLiteral("/outside.pdf"));
    EXPECT_THROW(m_ctrl->Datei_Oeffnen(m_home.path() + QStringLiteral("/outside.pdf")), EKQFile_Exception);
    EXPECT_THROW(m_ctrl->Datei_Oeffnen(QStringLiteral("*Daten*../../outside.pdf")), EKQFile_Exception);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_FALSE(m_ctrl->IsFileOpened);
}

TEST_F(FoundationFileCtrl, OpeningFromATaskRunsOnlyTheCallOnTheMainThread)
{
    start();
    writeFile(work() + QStringLiteral("Daten/r.pdf"));
    QString answer;
    bool callerWasMain = true;
    const bool finished = KQTest_RunInTask([&] {
        callerWasMain = KQTask_IsMainThread();
        answer = m_ctrl->Datei_Oeffnen(QStringLiteral("*Daten*r.pdf"));
    });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(callerWasMain);
    EXPECT_EQ(answer, kOK);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_TRUE(m_opened[0].onMainThread);
}

TEST_F(FoundationFileCtrl, DateiInhaltReadsBytesOrBase64)
{
    start();
    writeFile(work() + QStringLiteral("Daten/c.bin"), QByteArray("A\x80\xFF\x00z", 5));
    EXPECT_EQ(m_ctrl->Datei_Inhalt(QStringLiteral("*Daten*c.bin"), 0, false),
              QStringLiteral("A") + QChar(0x80) + QChar(0xFF) + QChar(0) + QStringLiteral("z"));
    EXPECT_EQ(m_ctrl->Datei_Inhalt(QStringLiteral("*Daten*c.bin"), 2, false),
              QStringLiteral("A") + QChar(0x80));
    EXPECT_EQ(m_ctrl->Datei_Inhalt(QStringLiteral("*Daten*c.bin"), 0, true), QStringLiteral("QYD/AHo="));
    EXPECT_EQ(m_ctrl->Datei_Inhalt(QStringLiteral("*Daten*c.bin"), 3, true), QStringLiteral("QYD/"));

    const QString missing = m_ctrl->Datei_Inhalt(QStringLiteral("*Daten*missing.bin"), 0, false);
    EXPECT_TRUE(missing.startsWith(QStringLiteral("FEHLER:Datei konnte nicht geöffnet werden!") + lb()))
        << missing.toStdString();
    EXPECT_TRUE(missing.contains(QStringLiteral("missing.bin")));
}

TEST_F(FoundationFileCtrl, DateiInhaltReadsAPickedFileOutsideTheTree)
{
    start();
    QTemporaryDir elsewhere;
    const QString picked = elsewhere.path() + QStringLiteral("/picked.txt");
    const QString other = elsewhere.path() + QStringLiteral("/other.txt");
    writeFile(picked, "mine");
    writeFile(other, "secret");
    EXPECT_THROW(m_ctrl->Datei_Inhalt(picked, 0, false), EKQFile_Exception);
    KQFile_AllowUserPicked(picked);
    EXPECT_EQ(m_ctrl->Datei_Inhalt(picked, 0, false), QStringLiteral("mine"));
    EXPECT_EQ(m_ctrl->HoleUndBereinigePfad(picked, KQPathAccess::Read), picked);
    EXPECT_THROW(m_ctrl->HoleUndBereinigePfad(picked), EKQFile_Exception);
    EXPECT_THROW(m_ctrl->Datei_Inhalt(other, 0, false), EKQFile_Exception);

    // The permission lasts for this session only: the session reset clears the file id.
    m_ctrl->SetFID(QString());
    EXPECT_THROW(m_ctrl->Datei_Inhalt(picked, 0, false), EKQFile_Exception);
}

} // namespace
