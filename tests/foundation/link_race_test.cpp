// A folder that a local process keeps swapping between a real folder and a link to an outside folder
// while deletions, listings, saves, copies and moves run into it: whatever the timing, nothing outside
// is created, changed or deleted, and no outside name is listed.
#include "tests/foundation/link_race_test_support.h"
#include "tests/foundation/work_folder_fixture.h"

#include "foundation/folder_ops.h"

#include <gtest/gtest.h>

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
        flipper.waitForFlips(2);
    }
    flipper.stop();
    EXPECT_EQ(KQLinkRace_Snapshot(m_outside), m_before);
    EXPECT_GT(flipper.flips(), 100);
    EXPECT_GT(ok, 0);
}

TEST_F(FoundationLinkRace, ListingNeverShowsWhatLiesBehindTheSwappedFolder)
{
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
        flipper.waitForFlips(2);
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
    for (int i = 0; i < 200; ++i) {
        if (Datei_Speichern(QStringLiteral("*Daten*top/flip/geladen.txt"), QStringLiteral("UFdORUQ="), true)
            == QLatin1String("OK"))
            ++saved;
        // A folder level made on the way: made in the real folder only.
        if (Datei_Speichern(QStringLiteral("*Daten*top/flip/neu/geladen.txt"), QStringLiteral("UFdORUQ="),
                            true)
            == QLatin1String("OK"))
            ++saved;
        if (KQFile_CopyFile(QStringLiteral("*Daten*quelle.txt"), QStringLiteral("*Daten*top/flip/kopie.txt"),
                            0)
            == QLatin1String("OK"))
            ++copied;
        writeFile(KQFile_TempDir() + "strom.tmp", "PWNED");
        if (KQFile_MoveFile(QStringLiteral("*Temp*strom.tmp"), QStringLiteral("*Daten*top/flip/strom.txt"), 0)
            == QLatin1String("OK"))
            ++moved;
        // Replacing a file that is there already (the write goes beside it first).
        if (KQFile_CopyFile(QStringLiteral("*Daten*quelle.txt"), QStringLiteral("*Daten*top/flip/innen.txt"),
                            0)
            == QLatin1String("OK"))
            ++copied;
        flipper.waitForFlips(2);
    }
    flipper.stop();
    EXPECT_EQ(KQLinkRace_Snapshot(m_outside), m_before);
    EXPECT_GT(saved, 0);
    EXPECT_GT(copied, 0);
    EXPECT_GT(moved, 0);
}

} // namespace
