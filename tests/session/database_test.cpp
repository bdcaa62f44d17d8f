// Tests of the local encrypted store: table and padding rules, read-before-overwrite, the key cursor,
// encryption on disk, wrong password and damaged files, busy waits, and a writer killed mid-loop.
#include "session/database.h"

#include "foundation/debug_log.h"
#include "foundation/file_ops.h"
#include "foundation/ini_settings.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace {

const QChar LB(0x8A);

// Points the work folder tree at the given HOME, as the folder manager does at start-up.
void useHomeFolders(const QString &home)
{
    const QString work = home + QStringLiteral("/vorlak/");
    QDir().mkpath(work + QStringLiteral("Daten"));
    QDir().mkpath(work + QStringLiteral("Debug"));
    KQFile_SetFolder(KQFolder::Work, work);
    KQFile_SetFolder(KQFolder::Data, work + QStringLiteral("Daten/"));
    KQFile_SetFolder(KQFolder::Debug, work + QStringLiteral("Debug/"));
    KQMain_Hooks().beenden = [] { return false; };
}

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

QString pad(const QString &key, int len = 255)
{
    return key + blanks(len - int(key.size()));
}

// Writes a new key (the read makes an existing key writable, as the start sequence does).
bool put(CDatenbank &db, const QString &key, const QString &value)
{
    db.SetKey(key);
    db.ReadKey();
    db.SetDatensatz(value);
    return db.WriteKey();
}

class SessionDatabaseTest : public TempHomeTest
{
protected:
    void SetUp() override { useHomeFolders(m_home.path()); }
    void TearDown() override
    {
        KQMain_Hooks().beenden = {};
        KQFile_ResetFolders();
    }
    QString dataDir() const { return m_home.path() + QStringLiteral("/vorlak/Daten/"); }
    QString storeFile() const { return dataDir() + QStringLiteral("system.sqldb"); }
};

} // namespace

TEST_F(SessionDatabaseTest, FirstConnectCreatesStoreAndNextStartUpdatesSelfTestKey)
{
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        EXPECT_EQ(db.FileName(), storeFile());
        EXPECT_FALSE(QFileInfo::exists(storeFile()));
        ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
        EXPECT_TRUE(db.Y8_ERR_MSG().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(storeFile()));
        // The lock file exists only while a connection is being opened.
        EXPECT_FALSE(QFileInfo::exists(dataDir() + QStringLiteral("system.dblock")));
        db.SetKey(QStringLiteral("KQ_TEST"));
        EXPECT_FALSE(db.ReadKey());
        db.SetDatensatz(QStringLiteral("17"));
        ASSERT_TRUE(db.WriteKey()) << db.Y8_ERR_MSG().toStdString();
        EXPECT_TRUE(db.Connect()); // already open: only answers
    }
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect());
    db.SetKey(QStringLiteral("KQ_TEST"));
    ASSERT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz(), QStringLiteral("17") + blanks(998));
    db.SetDatensatz(QStringLiteral("923"));
    EXPECT_TRUE(db.WriteKey());
    EXPECT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("923"));
}

TEST_F(SessionDatabaseTest, MissingKeyLeavesPaddedTextsAndBlankRecord)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect());
    db.SetKey(QStringLiteral("DEVICE_ID"));
    EXPECT_FALSE(db.ReadKey());
    EXPECT_EQ(db.Y8_ERR_MSG(),
              QStringLiteral("Schlüssel 'DEVICE_ID") + blanks(246) + QStringLiteral("' nicht vorhanden."));
    EXPECT_EQ(db.Datensatz(), blanks(1000));
    EXPECT_FALSE(db.RemoveKey());
    EXPECT_TRUE(db.Y8_ERR_MSG().endsWith(QStringLiteral("' nicht vorhanden.")));
}

TEST_F(SessionDatabaseTest, OperationsConnectByThemselvesAndRefuseWhileEnding)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    EXPECT_TRUE(put(db, QStringLiteral("A"), QStringLiteral("1"))) << db.Y8_ERR_MSG().toStdString();

    CDatenbank ending(QStringLiteral("system"), QStringLiteral("settings"));
    KQMain_Hooks().beenden = [] { return true; };
    EXPECT_FALSE(ending.Connect());
    EXPECT_EQ(ending.Y8_ERR_MSG(), QStringLiteral("App wird beendet!"));
}

TEST_F(SessionDatabaseTest, LongKeysAreCutAndRecordsPaddedOnRead)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect());
    const QString base(255, QLatin1Char('k'));
    db.SetKey(base + QString(45, QLatin1Char('x')));
    EXPECT_EQ(db.Key(), base);
    ASSERT_TRUE(put(db, base + QStringLiteral("first"), QStringLiteral("r")));
    db.SetKey(base + QStringLiteral("other tail"));
    ASSERT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz(), QStringLiteral("r") + blanks(999));

    const QString full(1000, QLatin1Char('z'));
    ASSERT_TRUE(put(db, QStringLiteral("full"), full));
    db.SetKey(QStringLiteral("full"));
    ASSERT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz(), full);
}

TEST_F(SessionDatabaseTest, ExistingKeyMustBeReadBeforeItIsOverwritten)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(put(db, QStringLiteral("A"), QStringLiteral("alt")));
    ASSERT_TRUE(put(db, QStringLiteral("B"), QStringLiteral("b"))); // new key after another: insert

    db.SetKey(QStringLiteral("A"));
    db.SetDatensatz(QStringLiteral("neu"));
    EXPECT_FALSE(db.WriteKey());
    EXPECT_EQ(db.Y8_ERR_MSG(), QStringLiteral("Datensatz zum Schlüssel '") + pad(QStringLiteral("A"))
                                   + QStringLiteral("' wurde zuvor nicht gelesen!"));
    // The refused write has read the key, so the same call now updates it.
    EXPECT_TRUE(db.WriteKey()) << db.Y8_ERR_MSG().toStdString();
    db.SetKey(QStringLiteral("A"));
    ASSERT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("neu"));
}

TEST_F(SessionDatabaseTest, QuotesAndSqlTextAreStoredAsPlainValues)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    const QString key = QStringLiteral("O'Brien'); DROP TABLE settings;--");
    const QString value = QStringLiteral("it's \"quoted\" ' OR '1'='1 äöü €");
    ASSERT_TRUE(put(db, key, value)) << db.Y8_ERR_MSG().toStdString();
    CDatenbank again(QStringLiteral("system"), QStringLiteral("settings"));
    again.SetKey(key);
    ASSERT_TRUE(again.ReadKey()) << again.Y8_ERR_MSG().toStdString();
    EXPECT_EQ(again.Datensatz().trimmed(), value);
    EXPECT_EQ(again.Key(), pad(key));
}

// A table name is written into the statements bare only when the whole name is a plain identifier; one
// that merely ends in a line break is quoted, so it names a table of its own and never another one.
TEST_F(SessionDatabaseTest, TableNamesWithLineBreaksAreTablesOfTheirOwn)
{
    CDatenbank plain(QStringLiteral("system"), QStringLiteral("t"));
    ASSERT_TRUE(put(plain, QStringLiteral("K"), QStringLiteral("plain"))) << plain.Y8_ERR_MSG().toStdString();
    const QString names[] = {QStringLiteral("t\n"), QStringLiteral("t\r"), QStringLiteral("t\r\n"),
                             QStringLiteral("t\n\n"), QStringLiteral("t x")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toUtf8().toHex(' ').toStdString());
        CDatenbank db(QStringLiteral("system"), name);
        ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
        db.SetKey(QStringLiteral("K"));
        EXPECT_FALSE(db.ReadKey()) << "the key of table t is not this table's";
        ASSERT_TRUE(put(db, QStringLiteral("K"), name)) << db.Y8_ERR_MSG().toStdString();
        db.SetKey(QStringLiteral("K"));
        ASSERT_TRUE(db.ReadKey());
        EXPECT_EQ(db.Datensatz().left(name.size()), name);
    }
    plain.SetKey(QStringLiteral("K"));
    ASSERT_TRUE(plain.ReadKey());
    EXPECT_EQ(plain.Datensatz().trimmed(), QStringLiteral("plain"));
}

TEST_F(SessionDatabaseTest, KeyCursorWalksForwardAndBackward)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    EXPECT_FALSE(db.ReadKey_Next()); // no key set yet: no cursor
    ASSERT_TRUE(db.Connect());
    db.SetKey(QString(QChar(0x01)));
    EXPECT_FALSE(db.ReadKey_Next());
    EXPECT_EQ(db.Y8_ERR_MSG(), QStringLiteral("Keine Datensätze gefunden..."));

    for (const char *k : {"C", "A", "B"})
        ASSERT_TRUE(put(db, QString::fromLatin1(k), QStringLiteral("v") + QString::fromLatin1(k)));

    struct Case
    {
        QString key;
        bool forward;
        QStringList expected;
    };
    const Case cases[] = {
        {QString(QChar(0x01)), true, {"A", "B", "C"}},
        {QString(QChar(0x01)), false, {"C", "B", "A"}},
        {QStringLiteral("B") + QChar(0x01), true, {"B", "C"}},
        {QStringLiteral("B") + QChar(0xFF), true, {"B", "C"}},
        {QStringLiteral("B"), true, {"C"}},
        {QStringLiteral("A"), false, {"C", "B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + (c.forward ? " next" : " prev"));
        db.SetKey(c.key);
        for (const QString &k : c.expected) {
            ASSERT_TRUE(c.forward ? db.ReadKey_Next() : db.ReadKey_Prev()) << db.Y8_ERR_MSG().toStdString();
            EXPECT_EQ(db.Key(), pad(k));
            EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("v") + k);
        }
        EXPECT_FALSE(c.forward ? db.ReadKey_Next() : db.ReadKey_Prev());
        EXPECT_EQ(db.Y8_ERR_MSG(), QStringLiteral("Keine weitere Datensätze gefunden..."));
    }
}

TEST_F(SessionDatabaseTest, RemoveKeyDeletesOnce)
{
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(put(db, QStringLiteral("weg"), QStringLiteral("x")));
    db.SetKey(QStringLiteral("weg"));
    EXPECT_TRUE(db.RemoveKey());
    EXPECT_EQ(db.Datensatz(), blanks(1000));
    EXPECT_FALSE(db.RemoveKey());
    EXPECT_FALSE(db.ReadKey());
}

struct RecordBoundCase
{
    const char *name;
    qsizetype chars;
    bool taken;
};

class SessionDatabaseBound : public SessionDatabaseTest, public ::testing::WithParamInterface<RecordBoundCase>
{
};

// A record past the bound is refused before anything is written: the value before stays, also for a
// new connection.
TEST_P(SessionDatabaseBound, RecordsPastTheBoundAreRefused)
{
    const RecordBoundCase c = GetParam();
    const QString value(c.chars, QLatin1Char('v'));
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, QStringLiteral("WERT"), QStringLiteral("vorher")));
        EXPECT_EQ(put(db, QStringLiteral("WERT"), value), c.taken);
        if (!c.taken)
            EXPECT_EQ(db.Y8_ERR_MSG(), QStringLiteral("Datensatz zum Schlüssel '")
                                           + pad(QStringLiteral("WERT")) + QStringLiteral("' ist mit ")
                                           + QString::number(c.chars)
                                           + QStringLiteral(" Zeichen zu lang (höchstens 65536)."));
    }
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    db.SetKey(QStringLiteral("WERT"));
    ASSERT_TRUE(db.ReadKey()) << db.Y8_ERR_MSG().toStdString();
    EXPECT_EQ(db.Datensatz().trimmed(), c.taken ? value : QStringLiteral("vorher"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SessionDatabaseBound,
                         ::testing::Values(RecordBoundCase{"AtTheBound", KQDB_MAX_DATENSATZ_ZEICHEN, true},
                                           RecordBoundCase{"OneOver", KQDB_MAX_DATENSATZ_ZEICHEN + 1, false},
                                           RecordBoundCase{"EightMillion", 8000000, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The disk reserve of downloads holds for the store too (the free space is injected here; the
// store on a small real file system is in store_disk_test.cpp).
TEST_F(SessionDatabaseTest, WritesKeepTheDiskReserve)
{
    qint64 room = 300 * 1024; // free beyond the reserve
    QStringList asked;
    KQFileOpsEnv env;
    env.freeSpace = [&](const QString &folder) {
        asked << folder;
        return KQFILE_DISK_RESERVE_BYTES + room;
    };
    KQFile_SetOpsEnv(env);
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(put(db, QStringLiteral("KLEIN"), QString(50000, QLatin1Char('k'))))
        << db.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(asked.contains(dataDir()) || asked.contains(dataDir().chopped(1)))
        << asked.join(',').toStdString();

    room = 100 * 1024;
    EXPECT_FALSE(put(db, QStringLiteral("KLEIN"), QString(50000, QLatin1Char('n'))));
    EXPECT_EQ(db.Y8_ERR_MSG(), QStringLiteral("Datensatz zum Schlüssel '") + pad(QStringLiteral("KLEIN"))
                                   + QStringLiteral("' nicht geschrieben: zu wenig freier Speicherplatz (es "
                                                    "bleiben 16 MB frei)."));
    EXPECT_FALSE(put(db, QStringLiteral("NEU"), QString(50000, QLatin1Char('n'))));
    // With room again a value is taken; the start's own self-test write ignores the reserve.
    room = 4 * 1024 * 1024;
    EXPECT_TRUE(put(db, QStringLiteral("KURZ"), QStringLiteral("1")));
    room = 0;
    EXPECT_FALSE(put(db, QStringLiteral("KQ_TEST"), QStringLiteral("17")));
    db.SetKey(QStringLiteral("KQ_TEST"));
    db.ReadKey();
    db.SetDatensatz(QStringLiteral("17"));
    EXPECT_TRUE(db.WriteKey(CDatenbank::DiskReserve::Ignore)) << db.Y8_ERR_MSG().toStdString();
    KQFile_ResetOpsEnv();

    CDatenbank again(QStringLiteral("system"), QStringLiteral("settings"));
    for (const auto &[key, value] :
         {std::pair{"KLEIN", QString(50000, QLatin1Char('k'))}, std::pair{"KURZ", QStringLiteral("1")},
          std::pair{"KQ_TEST", QStringLiteral("17")}}) {
        again.SetKey(QLatin1String(key));
        ASSERT_TRUE(again.ReadKey()) << key;
        EXPECT_EQ(again.Datensatz().trimmed(), value) << key;
    }
    again.SetKey(QStringLiteral("NEU"));
    EXPECT_FALSE(again.ReadKey());
}

TEST_F(SessionDatabaseTest, TableProblemsAnswerFalseWithReason)
{
    CDatenbank noTable(QStringLiteral("system"), QString());
    EXPECT_FALSE(noTable.Connect());
    EXPECT_EQ(noTable.Y8_ERR_MSG(),
              QStringLiteral("Tabelle '' in 'system' ist nicht vorhanden und konnte auch nicht "
                             "angelegt werden!")
                  + LB + QStringLiteral("Keine Angabe Tabellenname"));

    CDatenbank noLength(QStringLiteral("system"), QStringLiteral("other"));
    noLength.SetKeyLaenge(0);
    EXPECT_FALSE(noLength.Connect());
    EXPECT_TRUE(
        noLength.Y8_ERR_MSG().endsWith(QStringLiteral("Keine Angabe Länge Hauptschlüssel o. Datensatz!")));

    CDatenbank noName(QString(), QStringLiteral("settings"));
    EXPECT_FALSE(noName.Connect());
    EXPECT_EQ(noName.Y8_ERR_MSG(),
              QStringLiteral("Es konnte keine Verbindung zur Datenbank '' hergestellt werden!") + LB
                  + QStringLiteral("Ursache:Keine Angabe Datenbankname(FLastFehlerDBCorrupted:False)"));
}

TEST_F(SessionDatabaseTest, MissingDataFolderAnswersFalseWithTheOpenError)
{
    QDir(dataDir()).removeRecursively();
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(db.Connect());
    EXPECT_LT(t.elapsed(), 2500); // no wait for a lock that cannot exist
    EXPECT_TRUE(db.Y8_ERR_MSG().contains(QStringLiteral("unable to open database file")))
        << db.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(db.Y8_ERR_MSG().endsWith(QStringLiteral("(FLastFehlerDBCorrupted:False)")));
    db.SetKey(QStringLiteral("A"));
    EXPECT_FALSE(db.ReadKey()); // reconnects, fails again, keeps the reason
    EXPECT_TRUE(
        db.Y8_ERR_MSG().startsWith(QStringLiteral("Es konnte keine Verbindung zur Datenbank 'system'")));
}

TEST_F(SessionDatabaseTest, FileOnDiskIsEncrypted)
{
    const QString key = QStringLiteral("GEHEIMER_SCHLUESSEL_4711");
    const QString value = QStringLiteral("SehrGeheimerWert_0815");
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, key, value));
    }
    QFile file(storeFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 1000);
    EXPECT_FALSE(bytes.contains(key.toUtf8()));
    EXPECT_FALSE(bytes.contains(value.toUtf8()));
    EXPECT_FALSE(bytes.contains("Hauptschluessel"));
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    // Nothing readable lies in the side files either (they are gone once the store is closed).
    for (const char *suffix : {"-wal", "-journal", "-shm"}) {
        QFile side(storeFile() + QLatin1String(suffix));
        if (side.open(QIODevice::ReadOnly)) {
            const QByteArray sideBytes = side.readAll();
            EXPECT_FALSE(sideBytes.contains(key.toUtf8())) << suffix;
            EXPECT_FALSE(sideBytes.contains(value.toUtf8())) << suffix;
        }
    }
}

TEST_F(SessionDatabaseTest, OpenStoreKeepsSideFilesEncryptedToo)
{
    const QString key = QStringLiteral("OFFENER_SCHLUESSEL_1234");
    const QString value = QStringLiteral("OffenerWert_5678");
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(put(db, key, value));
    int checked = 0;
    for (const char *suffix : {"", "-wal", "-journal"}) {
        QFile f(storeFile() + QLatin1String(suffix));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++checked;
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(key.toUtf8())) << suffix;
        EXPECT_FALSE(bytes.contains(value.toUtf8())) << suffix;
    }
    EXPECT_GE(checked, 1);
}

TEST_F(SessionDatabaseTest, WrongPasswordIsRefusedAndFileKeptAside)
{
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, QStringLiteral("DEVICE_ID"), QStringLiteral("abc")));
    }
    QFile original(storeFile());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    // The store password is a setting; another value must not open the old file.
    const QString otherPw = QStringLiteral("Another-Password-Of-32-Chars!!!!");
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, otherPw));

    // The file is moved aside (never deleted), a new store is made and Connect answers True.
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(db.Y8_ERR_MSG().isEmpty());
    const QString aside = db.MovedAsideFile();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_NE(aside, storeFile());
    EXPECT_EQ(QFileInfo(aside).absolutePath(), QFileInfo(storeFile()).absolutePath());
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);

    // The new store is empty and works under the current password.
    EXPECT_TRUE(QFileInfo::exists(storeFile()));
    db.SetKey(QStringLiteral("DEVICE_ID"));
    EXPECT_FALSE(db.ReadKey());
    EXPECT_TRUE(put(db, QStringLiteral("NEU"), QStringLiteral("1")));
}

TEST_F(SessionDatabaseTest, DamagedFileIsMovedAsideAndTheLogSaysWhere)
{
    const QByteArray junkBytes(8192, '\x5a');
    QFile junk(storeFile());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(junkBytes);
    junk.close();

    // The place of the old file is logged even with the store's category off.
    KQDebug_CreateObject();
    auto dbg = KQDebug_Object();
    ASSERT_TRUE(dbg);
    dbg->Debug_Start(QString());
    const QString logFile = dbg->GetLogFile();

    QString aside;
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
        aside = db.MovedAsideFile();
        ASSERT_TRUE(QFileInfo::exists(aside));
        EXPECT_TRUE(put(db, QStringLiteral("K"), QStringLiteral("V")));
    }
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junkBytes);

    dbg->Debug_Ende();
    KQDebug_FreeObject();
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    const QString text
        = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
    EXPECT_TRUE(text.contains(aside)) << text.toStdString();

    // Another damaged file later is moved aside as well, beside the first one.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(8192, '\x33'));
    junk.close();
    CDatenbank second(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(second.Connect()) << second.Y8_ERR_MSG().toStdString();
    ASSERT_FALSE(second.MovedAsideFile().isEmpty());
    EXPECT_NE(second.MovedAsideFile(), aside);
    EXPECT_TRUE(QFileInfo::exists(aside));
}

TEST_F(SessionDatabaseTest, FirstStartMakesARandomKeyKeptOwnerOnly)
{
    const QString ini = KQIni_FilePath(QStringLiteral("vorlak"), 0);
    ASSERT_FALSE(QFileInfo::exists(ini));
    QString first;
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, QStringLiteral("DEVICE_ID"), QStringLiteral("dev-1")));
        first = IniFileRead(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, QString());
    }
    EXPECT_EQ(first.size(), KQDB_PASSWORT_LAENGE);
    for (const QChar c : first)
        EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << first.toStdString();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The key is registered as a secret from the start.
    EXPECT_EQ(KQDebug_ScrubSecrets(QStringLiteral("k=") + first), QStringLiteral("k=***"));

    // The next start keeps the key and reads the store written under it.
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
        EXPECT_TRUE(db.MovedAsideFile().isEmpty());
        db.SetKey(QStringLiteral("DEVICE_ID"));
        ASSERT_TRUE(db.ReadKey());
        EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("dev-1"));
    }
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, QString()),
              first);

    // Another installation (no key in its settings) gets a key of its own.
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, QString()));
    const QString second = KQDatenbank_Passwort();
    EXPECT_EQ(second.size(), KQDB_PASSWORT_LAENGE);
    EXPECT_NE(second, first);
    KQDebug_UnregisterSecret(first);
    KQDebug_UnregisterSecret(second);
}

TEST_F(SessionDatabaseTest, AnExistingKeyKeepsWorking)
{
    // The value that earlier versions wrote into the settings stays the key of their store.
    const QString old = QStringLiteral("Kq7#vorlak!Sys-Db_2016&Xy9+Rt4m%");
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, old));
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, QStringLiteral("DEVICE_ID"), QStringLiteral("alt")));
    }
    // A settings file that others could read is closed to them at the next start.
    const QByteArray ini = QFile::encodeName(KQIni_FilePath(QStringLiteral("vorlak"), 0));
    ASSERT_EQ(::chmod(ini.constData(), 0644), 0);
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(db.MovedAsideFile().isEmpty());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(ini.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    db.SetKey(QStringLiteral("DEVICE_ID"));
    ASSERT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("alt"));
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, QString()), old);
    KQDebug_UnregisterSecret(old);
}

TEST_F(SessionDatabaseTest, AStoreKeyedByTheDerivedPasswordOfEarlierVersionsStillOpens)
{
    const QString pw = QStringLiteral("Kq7vorlakSysDb2016Xy9Rt4mAbCdEfG");
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, pw));
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, QStringLiteral("DEVICE_ID"), QStringLiteral("alt")));
    }
    // Copy the store into the earlier form: the cipher's own key derivation of the password.
    const QString old = dataDir() + QStringLiteral("old.sqldb");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(storeFile()).constData(), &db,
                                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        const QByteArray raw
            = "x'" + QCryptographicHash::hash(pw.toUtf8(), QCryptographicHash::Sha256).toHex() + "'";
        ASSERT_EQ(sqlite3_key(db, raw.constData(), int(raw.size())), SQLITE_OK);
        const QByteArray sql = "ATTACH DATABASE '" + QFile::encodeName(old) + "' AS old KEY '" + pw.toUtf8()
                               + "'; SELECT sqlcipher_export('old'); DETACH DATABASE old;";
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close_v2(db);
    }
    for (const char *side : {"-wal", "-shm"})
        QFile::remove(storeFile() + QLatin1String(side));
    ASSERT_TRUE(QFile::remove(storeFile()));
    ASSERT_TRUE(QFile::rename(old, storeFile()));
    {
        // It really is the earlier form: the derived key opens it.
        sqlite3 *db = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(QFile::encodeName(storeFile()).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
        const QByteArray key = pw.toUtf8();
        sqlite3_key(db, key.constData(), int(key.size()));
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close_v2(db);
    }

    // Opened with the password as before: nothing moved aside, the value is there and writing works.
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(db.MovedAsideFile().isEmpty());
    db.SetKey(QStringLiteral("DEVICE_ID"));
    ASSERT_TRUE(db.ReadKey());
    EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("alt"));
    EXPECT_TRUE(put(db, QStringLiteral("NEU"), QStringLiteral("1")));
    KQDebug_UnregisterSecret(pw);
}

TEST_F(SessionDatabaseTest, PasswordNeverReachesTheDebugLog)
{
    const QString pw = QStringLiteral("Pw-Only-In-The-Ini-File-1234567!");
    ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT, pw));
    KQDebug_CreateObject();
    auto dbg = KQDebug_Object();
    ASSERT_TRUE(dbg);
    QStringList console;
    dbg->setConsoleSink([&](const QString &, const QString &line) { console << line; });
    dbg->Debug_Start(QString());
    dbg->Option_Set(QStringLiteral("DB"), true);
    dbg->Option_Set(QStringLiteral("EXCEPTION"), true);
    {
        CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
        ASSERT_TRUE(put(db, QStringLiteral("K"), QStringLiteral("V")));
        // A failing open logs its exception; the password must not be in it either.
        ASSERT_TRUE(IniFileWrite(QStringLiteral("vorlak"), KQDB_INI_SECTION, KQDB_INI_KEY_PASSWORT,
                                 QStringLiteral("Second-Password-Xyz-0123456789!!")));
        CDatenbank other(QStringLiteral("system"), QStringLiteral("settings"));
        EXPECT_TRUE(other.Connect()) << other.Y8_ERR_MSG().toStdString();
        EXPECT_FALSE(other.MovedAsideFile().isEmpty());
    }
    const QString logFile = dbg->GetLogFile();
    dbg->Debug_Ende();
    KQDebug_FreeObject();
    ASSERT_FALSE(console.isEmpty());
    EXPECT_TRUE(console.join(QLatin1Char('\n')).contains(QStringLiteral("Prüfe Tabelle")));
    for (const QString &line : std::as_const(console))
        EXPECT_FALSE(line.contains(pw)) << line.toStdString();
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    const QString text
        = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("Invalid password")));
    EXPECT_FALSE(text.contains(pw));
    EXPECT_FALSE(text.contains(QStringLiteral("Second-Password-Xyz-0123456789!!")));
}

TEST_F(SessionDatabaseTest, BusyStoreWaitsThenGivesUpAfterTheLimit)
{
    CDatenbank holder(QStringLiteral("system"), QStringLiteral("settings"));
    CDatenbank waiter(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(holder.Connect());
    ASSERT_TRUE(waiter.Connect());
    waiter.SetSperreWartezeit(300);

    ASSERT_TRUE(holder.StartTransaction());
    ASSERT_TRUE(put(holder, QStringLiteral("H"), QStringLiteral("1")));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(put(waiter, QStringLiteral("W"), QStringLiteral("1")));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(waiter.Y8_ERR_MSG(), QStringLiteral("[SQLite] ERROR: database is locked"));

    // Within the limit the write goes through as soon as the other connection commits.
    waiter.SetSperreWartezeit(20000);
    std::thread release([&] {
        QThread::msleep(400);
        holder.Commit();
    });
    const bool written = put(waiter, QStringLiteral("W"), QStringLiteral("2"));
    release.join();
    EXPECT_TRUE(written) << waiter.Y8_ERR_MSG().toStdString();
    waiter.SetKey(QStringLiteral("H"));
    EXPECT_TRUE(waiter.ReadKey());
}

// The child side of the kill test: runs only when the parent starts this binary with the variable set.
// It commits a fixed number of values, then opens a transaction, writes into it and waits there to be
// killed: the kill lands at the same point in every run, however slow the machine is.
constexpr int kChildCommits = 40;

TEST(SessionDatabaseChild, WriteLoop)
{
    if (qEnvironmentVariable("VORLAK_DB_WRITE_LOOP") != QStringLiteral("1"))
        GTEST_SKIP() << "started only by SessionDatabaseTest.KilledWriterLosesNoCommittedValue";
    useHomeFolders(qEnvironmentVariable("HOME"));
    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect());
    for (int i = 0; i < kChildCommits; ++i) {
        if (!put(db, QStringLiteral("K%1").arg(i), QStringLiteral("V%1").arg(i))) {
            std::fprintf(stdout, "ERR %s\n", db.Y8_ERR_MSG().toUtf8().constData());
            std::fflush(stdout);
            FAIL();
        }
        std::fprintf(stdout, "COMMITTED %d\n", i);
        std::fflush(stdout);
    }
    ASSERT_TRUE(db.StartTransaction());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(put(db, QStringLiteral("OPEN%1").arg(i), QStringLiteral("never committed")));
    std::fprintf(stdout, "IN_TRANSACTION\n");
    std::fflush(stdout);
    // Waits for the kill; should the parent die first, its end of the pipe closes and the child ends.
    while (std::fgetc(stdin) != EOF) {
    }
    std::_Exit(1);
}

// The kill used to land wherever the child happened to be after a time window and the test gave the
// child fixed wall-clock budgets to start, to write and to die; on a loaded machine a window ran out
// now and then. Now every step waits for the child's own report and only the generous limits below end
// a child that hangs.
TEST_F(SessionDatabaseTest, KilledWriterLosesNoCommittedValue)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("VORLAK_DB_WRITE_LOOP"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // An earlier test may have left this process in a work folder that is gone by now.
    child.setWorkingDirectory(m_home.path());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SessionDatabaseChild.WriteLoop")});
    ASSERT_TRUE(child.waitForStarted(60000));

    int lastCommitted = -1;
    bool inTransaction = false;
    QByteArray pending;
    QElapsedTimer t;
    t.start();
    while (!inTransaction && t.elapsed() < 200000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        pending += child.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (line.startsWith("COMMITTED "))
                lastCommitted = line.mid(10).toInt();
            inTransaction = inTransaction || line == "IN_TRANSACTION";
            ASSERT_FALSE(line.startsWith("ERR ")) << line.constData();
        }
    }
    child.kill(); // SIGKILL inside the open transaction
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_TRUE(inTransaction) << "the child stopped after value " << lastCommitted;
    ASSERT_EQ(lastCommitted, kChildCommits - 1);

    CDatenbank db(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(db.Connect()) << db.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(db.MovedAsideFile().isEmpty());
    for (int i = 0; i <= lastCommitted; ++i) {
        db.SetKey(QStringLiteral("K%1").arg(i));
        ASSERT_TRUE(db.ReadKey()) << i << ": " << db.Y8_ERR_MSG().toStdString();
        EXPECT_EQ(db.Datensatz().trimmed(), QStringLiteral("V%1").arg(i));
    }
    // Nothing of the transaction the kill interrupted survives.
    for (int i = 0; i < 5; ++i) {
        db.SetKey(QStringLiteral("OPEN%1").arg(i));
        EXPECT_FALSE(db.ReadKey()) << i;
    }
}
