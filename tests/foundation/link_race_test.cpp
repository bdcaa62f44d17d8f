// A folder that a local process keeps swapping between a real folder and a link to an outside folder
// while deletions, listings, saves, copies and moves run into it: whatever the timing, nothing outside
// is created, changed or deleted, and no outside name is listed.
#include "tests/foundation/link_race_test_support.h"
#include "tests/foundation/work_folder_fixture.h"

#include "foundation/folder_ops.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class FoundationLinkRace : public WorkTreeTest
{
protected:
    void SetUp() override
    {
        WorkTreeTest::SetUp();
        m_outside = m_home.path() + QStringLiteral("/outside");
        KQLinkRace_FillOutside(m_outside);
        writeFile(data() + "quelle.txt", "quelle");
        m_before = KQLinkRace_Snapshot(m_outside);
        ASSERT_FALSE(m_before.isEmpty());
    }

    QString m_outside;
    QStringList m_before;
};

TEST_F(FoundationLinkRace, RecursiveDeletionNeverDeletesThroughTheSwappedFolder)
{
    KQLinkFlipper flipper(data() + "top", QStringLiteral("flip"), data() + "stash", m_outside);
    int ok = 0;
    for (int i = 0; i < 300; ++i) {
        if (KQFile_DeleteFolder(QStringLiteral("*Daten*top"), i % 2 == 0, true, 0) == QLatin1String("OK"))
            ++ok;
        flipper.waitForFlips(1 + i % 2); // both states come first in turn
    }
    flipper.stop();
    EXPECT_EQ(KQLinkRace_Snapshot(m_outside), m_before);
    EXPECT_GT(flipper.flips(), 100);
    EXPECT_GT(ok, 0);
}

TEST_F(FoundationLinkRace, ListingNeverShowsWhatLiesBehindTheSwappedFolder)
{
    // Files listed before the sub-folders keep the walk busy between listing a folder and entering it.
    QDir().mkpath(data() + "top");
    for (int i = 0; i < 300; ++i)
        writeFile(data() + QStringLiteral("top/f%1.txt").arg(i), "f");
    KQLinkFlipper flipper(data() + "top", QStringLiteral("flip"), data() + "stash", m_outside);
    int inside = 0;
    for (int i = 0; i < 300; ++i) {
        QStringList list;
        KQFile_ScanFolder(list, QStringLiteral("*Daten*top"), true, true, 0);
        for (const QString &line : std::as_const(list)) {
            EXPECT_FALSE(line.contains(QLatin1String("geheim")) || line.contains(QLatin1String("versteckt")))
                << line.toStdString();
            if (line.startsWith(QLatin1String("flip/innen.txt")))
                ++inside;
        }
        flipper.waitForFlips(1 + i % 2); // both states come first in turn
    }
    flipper.stop();
    EXPECT_EQ(KQLinkRace_Snapshot(m_outside), m_before);
    EXPECT_GT(inside, 0);
}

TEST_F(FoundationLinkRace, SavesCopiesAndMovesNeverLandBehindTheSwappedFolder)
{
    KQLinkFlipper flipper(data() + "top", QStringLiteral("flip"), data() + "stash", m_outside);
    int saved = 0;
    int copied = 0;
    int moved = 0;
    QString last;
    QString lastMove;
    for (int i = 0; i < 200; ++i) {
        if (Datei_Speichern(QStringLiteral("*Daten*top/flip/geladen.txt"), QStringLiteral("UFdORUQ="), true)
            == QLatin1String("OK"))
            ++saved;
        // A folder level made on the way: made in the real folder only.
        if (Datei_Speichern(QStringLiteral("*Daten*top/flip/neu/geladen.txt"), QStringLiteral("UFdORUQ="),
                            true)
            == QLatin1String("OK"))
            ++saved;
        last = KQFile_CopyFile(QStringLiteral("*Daten*quelle.txt"),
                               QStringLiteral("*Daten*top/flip/kopie.txt"), 0);
        if (last == QLatin1String("OK"))
            ++copied;
        writeFile(KQFile_TempDir() + "strom.tmp", "PWNED");
        lastMove = KQFile_MoveFile(QStringLiteral("*Temp*strom.tmp"),
                                   QStringLiteral("*Daten*top/flip/strom.txt"), 0);
        if (lastMove == QLatin1String("OK"))
            ++moved;
        // Replacing a file that is there already (the write goes beside it first).
        if (KQFile_CopyFile(QStringLiteral("*Daten*quelle.txt"), QStringLiteral("*Daten*top/flip/innen.txt"),
                            0)
            == QLatin1String("OK"))
            ++copied;
        flipper.waitForFlips(1 + i % 2); // both states come first in turn
    }
    flipper.stop();
    EXPECT_EQ(KQLinkRace_Snapshot(m_outside), m_before);
    EXPECT_GT(saved, 0);
    EXPECT_GT(copied, 0) << last.toStdString();
    EXPECT_GT(moved, 0) << lastMove.toStdString();
}

TEST_F(FoundationLinkRace, AWriteOntoALinkReplacesTheLinkAndNeverWritesWhereItPoints)
{
    writeFile(data() + "echt.txt", "echt");
    ASSERT_EQ(::symlink("echt.txt", QFile::encodeName(data() + "verweis.txt").constData()), 0);
    EXPECT_EQ(Datei_Speichern(QStringLiteral("*Daten*verweis.txt"), QStringLiteral("UFdORUQ="), true),
              QStringLiteral("OK"));
    EXPECT_EQ(readFile(data() + "verweis.txt"), QByteArray("PWNED"));
    EXPECT_FALSE(QFileInfo(data() + "verweis.txt").isSymLink());
    EXPECT_EQ(readFile(data() + "echt.txt"), QByteArray("echt"));
    // Reading through a link inside the tree still reads what it points to.
    ASSERT_EQ(::symlink("echt.txt", QFile::encodeName(data() + "quelle.lnk").constData()), 0);
    EXPECT_EQ(KQFile_CopyFile(QStringLiteral("*Daten*quelle.lnk"), QStringLiteral("*Daten*kopie.txt"), 0),
              QStringLiteral("OK"));
    EXPECT_EQ(readFile(data() + "kopie.txt"), QByteArray("echt"));
    EXPECT_EQ(KQLinkRace_Snapshot(m_outside), m_before);
}

} // namespace
