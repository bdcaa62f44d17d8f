// The server's device and maintenance commands in the real vorlak program on a private Xvfb display: a
// click sent through the window system starts the exchange in which the server switches the debug log
// on and off, writes and reads the clipboard, pushes the notification badge, asks for the position
// (this machine has no position source) and finally runs the crash test, which writes a crash report
// and shows the error; Escape answers it and the program ends cleanly.
#include "foundation/coding.h"
#include "tests/e2e/x_display.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kWaitMs = 60000;
const QColor kButtonColour(0, 255, 255);
constexpr int kButtonTolerance = 40;
const QColor kMessageIconColour(47, 111, 181); // the message box's built-in information icon

QString programPath()
{
    QString dir = qEnvironmentVariable("VORLAK_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(dir + QStringLiteral("/vorlak"));
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString readUtf16(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

class E2EDeviceCommands : public TempHomeTest
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(programPath()))
            GTEST_SKIP() << "the vorlak program is not built: " << programPath().toStdString();
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void startProgram(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(m_home.path() + QStringLiteral("/vorlak.out"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(programPath(), {});
        ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();
    }
    std::string programOutput() const
    {
        QFile f(m_home.path() + QStringLiteral("/vorlak.out"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(4000).toStdString() : std::string();
    }
    bool running() { return !process.waitForFinished(0) && process.state() != QProcess::NotRunning; }
    // A screenshot for a person to look at, when KQ_E2E_SHOTS names a folder.
    static void keepShot(const QImage &shot, const QString &name)
    {
        const QString dir = qEnvironmentVariable("KQ_E2E_SHOTS");
        if (!dir.isEmpty())
            shot.save(dir + QLatin1Char('/') + name);
    }
    QProcess process;
};

} // namespace

TEST_F(E2EDeviceCommands, AClickRunsTheServersDeviceCommandsAndTheCrashTestEndsTheProgram)
{
    const QStringList missing = E2EXDisplay::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << "needs " << missing.join(QStringLiteral(", ")).toStdString();
    E2EXDisplay x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << "no X display: " << why.toStdString();

    const QString logPath = m_home.path() + QStringLiteral("/vorlak/Debug/srv.kqlog");
    const QString clip = KQBase64_EncodeText(QStringLiteral("Auftrag 4711 / Lieferung"));
    KQTestServerOptions options;
    options.waitTimeoutMs = kWaitMs;
    options.ipv6 = false;
    KQTestServer server(options);
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>W<03>Geräte<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>"
              "W<03>BUTTON<03>GO<03><03>Los<03><03><03><03>0 255 255<03><03><04><02><01>")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>W<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("Ign<02><01>")
        .expect("OC<02>W_GO<02><02><01>")
        .send("FUNK<02>DEBUG<02>START<03>srv.kqlog<03>TCP;<03><02><01>")
        .expect("FUNK<02>DEBUG<02>OK<02><01>")
        .send("FUNK<02>NOTIFICATION<02>PUSH<03>5<03><02><01>")
        .expect("FUNK<02>NOTIFICATION<02>OK<02><01>")
        .send(QStringLiteral("FUNK<02>CLIPBOARD<02>WRITE<03>") + clip + QStringLiteral("<03><02><01>"))
        .expect("FUNK<02>CLIPBOARD<02>OK<02><01>")
        .send("FUNK<02>CLIPBOARD<02>READ<03><02><01>")
        .expect(QStringLiteral("FUNK<02>CLIPBOARD<02>") + clip + QStringLiteral("<02><01>"))
        .send("FUNK<02>LOCATION<02>GET_LOCATION<03><02><01>")
        .expect("FUNK<02>LOCATION<02>!*F*!NO_SENSOR<02><01>")
        .send("FUNK<02>TESTFUNC<02>SENDRCVPINGPONG<03><02><01>")
        .expect("FUNK<02>TESTFUNC<02>DatenFürFunktion nach 3 Sekunden:)<02><01>")
        .send("FUNK<02>DEBUG<02>ENDE<03><02><01>")
        .expect(QStringLiteral("FUNK<02>DEBUG<02>") + logPath + QStringLiteral("<02><01>"))
        .send("Ign<02><01>")
        .expect("OC<02>W_GO<02><02><01>")
        .send("FUNK<02>TESTFUNC<02>ABSTURZ<03><02><01>");
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    ASSERT_TRUE(KQTestServer_WriteClientIni(m_home.path(), server, KQTestServer_Certificate().sha256Hex));
    startProgram(x.name());

    QRect button;
    ASSERT_TRUE(waitUntil([&] {
        button = E2E_FindColour(x.grab(), kButtonColour, kButtonTolerance);
        return !button.isNull() || !running();
    }));
    ASSERT_FALSE(button.isNull()) << "the window did not show\n" << server.report().toStdString();
    ASSERT_TRUE(x.click(button.center()));

    // The second click comes after the first exchange ended: the badge is on the bar by then.
    const QByteArray ended
        = KQTestBytes(QStringLiteral("FUNK<02>DEBUG<02>") + logPath + QStringLiteral("<02><01>"));
    ASSERT_TRUE(waitUntil([&] { return server.received().contains(ended) || !running(); }))
        << server.report().toStdString();
    QThread::msleep(500);
    keepShot(x.grab(), QStringLiteral("device_commands_badge.png"));
    ASSERT_TRUE(running()) << programOutput();
    ASSERT_TRUE(x.click(button.center()));

    // The crash test shows the error as the release message; Escape answers it and the program ends.
    ASSERT_TRUE(server.waitDone(kWaitMs)) << server.report().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return !E2E_FindColour(x.grab(), kMessageIconColour).isNull() || !running(); }));
    keepShot(x.grab(), QStringLiteral("device_commands_crash.png"));
    ASSERT_TRUE(running()) << programOutput();
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    ASSERT_TRUE(process.waitForFinished(kWaitMs)) << programOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << programOutput();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    EXPECT_FALSE(server.received().last().startsWith("FUNK")) << "the crash test is not answered";

    const QString errorDir = m_home.path() + QStringLiteral("/vorlak/errorlog/");
    const QStringList reports = QDir(errorDir).entryList({QStringLiteral("appcrash_*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1)
        << QDir(m_home.path() + QStringLiteral("/vorlak")).entryList().join(' ').toStdString();
    EXPECT_TRUE(
        readUtf16(errorDir + reports.first())
            .contains(QStringLiteral("Dies ist ein gewünschter manueller Test-Absturz auf dem Client.")));
    // The debug log holds the exchange but never the clipboard text.
    const QString log = readUtf16(logPath);
    EXPECT_TRUE(log.contains(QStringLiteral("CLIPBOARD")));
    EXPECT_FALSE(log.contains(clip));
    EXPECT_FALSE(log.contains(QStringLiteral("Auftrag 4711")));
}
