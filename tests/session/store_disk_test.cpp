// The system store on a small file system of its own (a tmpfs mounted over the work folder; the
// tests run as root in CI): the server's settings writes, over real loopback TLS, stop at the disk
// reserve instead of filling the disk, a value past the bound is refused at once, and the store and its
// key are readable afterwards, also by a new connection as at the next start.
#include "tests/session/session_client_test_support.h"

#include "session/database.h"
#include "session/wire_format.h"

#include "foundation/file_ops.h"
#include "tests/session/tsan_build.h"
#include "tests/support/missing_piece.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

constexpr int kDiskMiB = 24;
constexpr int kWrites = 200;
constexpr int kValueChars = 60000;

qint64 freeBytes(const QString &path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

class SessionStoreDisk : public KQSessionClientTest
{
protected:
    void SetUp() override
    {
        KQSessionClientTest::SetUp();
        m_work = m_home.path() + QStringLiteral("/vorlak");
        const QByteArray options = "size=" + QByteArray::number(kDiskMiB) + "m,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_work).constData(), "tmpfs", 0, options.constData()) != 0)
            KQ_SKIP_MISSING_PIECE("a small file system for the work folder (mounting a tmpfs needs root)");
        m_mounted = true;
        QDir().mkpath(m_work + QStringLiteral("/Daten"));
        KQFile_SetFolder(KQFolder::Data, m_work + QStringLiteral("/Daten/"));
    }

    void TearDown() override
    {
        KQSettings_SetSystemStore(nullptr);
        m_store.reset();
        KQSessionClientTest::TearDown();
        KQFile_SetFolder(KQFolder::Data, QString());
        if (m_mounted)
            ::umount2(QFile::encodeName(m_work).constData(), MNT_DETACH);
    }

    QString m_work;
    bool m_mounted = false;
    std::unique_ptr<CDatenbank> m_store;
};

QString setMessage(const QString &key, const QString &value)
{
    return QStringLiteral("FUNK<02>SET_SETTINGS<02>DB_SYSTEM<03>") + key + QStringLiteral("<03>") + value
           + QStringLiteral("<03><02><01>");
}

QString refusal(const QString &key)
{
    return QStringLiteral("FUNK\x02SET_SETTINGS\x02!FEHLER!\x03Wert zur Systemeinstellung '") + key
           + QStringLiteral("' konnte nicht gespeichert werden!\x02\x01");
}

} // namespace

TEST_F(SessionStoreDisk, SettingsWritesStopAtTheDiskReserveAndTheStoreStaysReadable)
{
    m_store = std::make_unique<CDatenbank>(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(m_store->Connect()) << m_store->Y8_ERR_MSG().toStdString();
    KQSettings_SetSystemStore(m_store.get());

    const QString first(kValueChars, QLatin1Char('a'));
    // Reading and refusing the 8 MB message takes a sanitizer build several seconds.
    KQTestServerOptions options;
    options.waitTimeoutMs = KQTest_BudgetMs(30000);
    KQTestServer server(options);
    KQTestScript &s = server.script();
    s.expect("INIT<02>vorlak_app<02><01>");
    // A value far past any real setting is refused whole, whatever room there is.
    s.send(setMessage(QStringLiteral("GROSS"), QString(8000000, QLatin1Char('g'))))
        .expectPrefix("FUNK<02>SET_SETTINGS<02>");
    for (int i = 0; i < kWrites; ++i) {
        const QChar fill = i == 0 ? QLatin1Char('a') : QLatin1Char(char('b' + i % 20));
        s.send(setMessage(QStringLiteral("K%1").arg(i), QString(kValueChars, fill)))
            .expectPrefix("FUNK<02>SET_SETTINGS<02>");
    }
    s.send("FUNK<02>GET_SETTINGS<02>DB_SYSTEM<03>K0<03><02><01>")
        .expectPrefix("FUNK<02>GET_SETTINGS<02>")
        .send("Ign<02><01>");
    ASSERT_TRUE(server.start());
    makeSession(server.portTable());
    m_client->Start();
    // The whole script runs in the opening exchange: a busy machine may take a while for 200 writes.
    ASSERT_TRUE(pumpUntil([&] { return server.done(); }, 180000)) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();

    QList<QByteArray> answers;
    for (const QByteArray &msg : server.received()) {
        if (msg.startsWith("FUNK\x02SET_SETTINGS\x02"))
            answers << msg;
    }
    ASSERT_EQ(answers.size(), kWrites + 1);
    EXPECT_EQ(answers.first(), KQWire::encode(refusal(QStringLiteral("GROSS"))));
    // Writes are taken until the reserve would be cut into, then every one is refused.
    int written = 0;
    while (written < kWrites && answers.at(written + 1) == "FUNK\x02SET_SETTINGS\x02OK\x02\x01")
        ++written;
    EXPECT_GT(written, 10);
    EXPECT_LT(written, kWrites);
    for (int i = written; i < kWrites; ++i)
        EXPECT_EQ(answers.at(i + 1), KQWire::encode(refusal(QStringLiteral("K%1").arg(i)))) << i;
    EXPECT_GE(freeBytes(m_work), KQFILE_DISK_RESERVE_BYTES);

    const QByteArray expectedRead = "FUNK\x02GET_SETTINGS\x02" + first.toLatin1() + "\x02\x01";
    EXPECT_TRUE(server.received().contains(expectedRead)) << "the first value was not read back";

    // A new connection with the key from the settings reads every value taken, as the next start would.
    m_client.reset();
    KQSettings_SetSystemStore(nullptr);
    m_store.reset();
    m_ending = false; // the server's close ended the session; this is the next start
    CDatenbank again(QStringLiteral("system"), QStringLiteral("settings"));
    ASSERT_TRUE(again.Connect()) << again.Y8_ERR_MSG().toStdString();
    EXPECT_TRUE(again.MovedAsideFile().isEmpty());
    for (int i = 0; i < written; ++i) {
        again.SetKey(QStringLiteral("K%1").arg(i));
        ASSERT_TRUE(again.ReadKey()) << i << again.Y8_ERR_MSG().toStdString();
        EXPECT_EQ(again.Datensatz().size(), kValueChars) << i;
    }
    again.SetKey(QStringLiteral("K%1").arg(written));
    EXPECT_FALSE(again.ReadKey());
}
