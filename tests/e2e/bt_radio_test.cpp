// The real vorlak program on a machine without a Bluetooth adapter: it starts normally (its start
// sequence creates the Bluetooth controller after the session client), and the server's "BT_" commands
// get the radio-off answers at once over the real TLS session, without holding the exchange up.
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

#include <QBluetoothLocalDevice>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Only matters when something hangs.
constexpr int kWaitMs = 60000;

QString vorlakPath()
{
    QString dir = qEnvironmentVariable("VORLAK_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(dir + QStringLiteral("/vorlak"));
}

QString readUtf16Log(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

class E2EBluetooth : public TempHomeTest
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(vorlakPath()))
            GTEST_SKIP() << "the vorlak program is not built: " << vorlakPath().toStdString();
        const QBluetoothLocalDevice local;
        if (local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff)
            GTEST_SKIP() << "this machine has a switched-on Bluetooth adapter";
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    std::string output() const
    {
        QFile f(m_home.path() + QStringLiteral("/vorlak.out"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(4000).toStdString() : std::string();
    }
    QProcess process;
};

} // namespace

TEST_F(E2EBluetooth, WithoutAnAdapterTheProgramStartsAndAnswersTheRadioOffTexts)
{
    const QString off
        = QStringLiteral("<<BLUETOOTH_DEAKTIVIERT>Schalten sie Bluetooth in den Einstellungen an.");
    KQTestServerOptions options;
    options.waitTimeoutMs = kWaitMs;
    options.ipv6 = false;
    KQTestServer server(options);
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>BT_GET_DEVICE_NAME<02><03><02><01>")
        .expect("FUNK<02>BT_GET_DEVICE_NAME<02><<NO_INIT>Rufen Sie erst die Funktion BT_INIT auf.<02><01>")
        .send("FUNK<02>BT_INIT<02><03><02><01>")
        .expect("FUNK<02>BT_INIT<02>" + off + "<02><01>")
        .send("FUNK<02>BT_DISCOVER<02>VORLAK<03><02><01>")
        .expect("FUNK<02>BT_DISCOVER<02>" + off + "<02><01>")
        .send("FUNK<02>BT_SET_DEVICE<02>AA:BB<03><02><01>")
        .expect("FUNK<02>BT_SET_DEVICE<02>" + off + "<02><01>")
        .send("FUNK<02>BT_CHAR_READ<02>{00000000-0000-0000-0000-000000000001}<03>"
              "{00000000-0000-0000-0000-000000000002}<03><02><01>")
        .expect("FUNK<02>BT_CHAR_READ<02>" + off + "<02><01>")
        .send("FUNK<02>BT_SEND_CMD<02>OPEN<03><02><01>")
        .expect("FUNK<02>BT_SEND_CMD<02>" + off + "<02><01>")
        .send("Ign<02><01>")
        // The session goes on: the idle client pings.
        .pings(2);
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    ASSERT_TRUE(
        KQTestServer_WriteClientIni(m_home.path(), server, KQTestServer_Certificate().sha256Hex,
                                    QStringLiteral("[Debug]\nStartUpOptions=TCP,\nStartUpFile=bt.kqlog\n")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(m_home.path() + QStringLiteral("/vorlak.out"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(vorlakPath(), {});
    ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();

    EXPECT_TRUE(server.waitDone(kWaitMs)) << server.report().toStdString() << output();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << output();
    // The start sequence named its Bluetooth step in the start-up log.
    const QString log = readUtf16Log(m_home.path() + QStringLiteral("/vorlak/Debug/bt.kqlog"));
    EXPECT_TRUE(log.contains(QStringLiteral("...Initialisiere Bluetooth-Controller...")))
        << log.right(3000).toStdString();
}
