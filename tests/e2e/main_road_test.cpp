// The real vorlak program against the scripted TLS test server over loopback: the session starts with
// the cluster selection and "INIT", the server builds the login window and releases the session, and the
// program exits cleanly; a certificate that does not match the pin ends the session before "INIT".
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

QString programPath()
{
    // The program lies in the build folder, one level above the test programs.
    QString dir = qEnvironmentVariable("VORLAK_BUILD_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir::cleanPath(dir + QStringLiteral("/vorlak"));
}

// Writes the client's installation settings into the work folder under the temporary HOME.
void writeIni(const QString &home, const KQTestServer &server, const QString &sha256)
{
    const KQTestCertificate &cert = KQTestServer_Certificate();
    QStringList ports;
    for (int p : server.portTable())
        ports << QString::number(p);
    QDir().mkpath(home + QStringLiteral("/vorlak"));
    QFile f(home + QStringLiteral("/vorlak/vorlak.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral("[Installation]\nHost=localhost\nHostIP=127.0.0.1\nCertSerial=")
                         + cert.serialHex + QStringLiteral("\nCertMD5=") + cert.md5Hex
                         + QStringLiteral("\nCertSHA256=") + sha256 + QStringLiteral("\nPorts=")
                         + ports.join(QLatin1Char(',')) + QStringLiteral("\n");
    f.write(text.toUtf8());
}

class E2EMainRoad : public TempHomeTest
{
protected:
    void SetUp() override
    {
        if (programPath().isEmpty() || !QFile::exists(programPath()))
            GTEST_SKIP() << "the vorlak program is not built";
    }
    void startProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(programPath(), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace

TEST_F(E2EMainRoad, TheServerBuildsTheLoginWindowAndItsReleaseEndsTheProgramCleanly)
{
    KQTestServer server;
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>LOGIN<03>Anmeldung<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>LOGIN<03>EINGABE<03>NAME<03><03>TEXT<03>50<03><04>"
              "LOGIN<03>EINGABE_PW<03>PWD<03><03>TEXT<03>50<03><04>"
              "LOGIN<03>BUTTON<03>ANMELDEN<03><03>Anmelden<03><03><03><03><03><03><04><02><01>")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>LOGIN<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("FUNK<02>RELEASE<02><02><01>");
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    writeIni(m_home.path(), server, KQTestServer_Certificate().sha256Hex);
    startProgram();

    EXPECT_TRUE(server.waitDone(30000)) << server.report().toStdString();
    EXPECT_FALSE(server.clusterRequests().isEmpty()) << "the session starts with the cluster selection";
    ASSERT_TRUE(process.waitForFinished(30000)) << process.readAll().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
}

TEST_F(E2EMainRoad, APinMismatchEndsTheSessionBeforeInit)
{
    KQTestServer server;
    server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>");
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    writeIni(m_home.path(), server, QString(64, QLatin1Char('0')));
    startProgram();

    // The session ends with its message (which waits for the user); the server never sees "INIT".
    EXPECT_FALSE(server.waitDone(8000));
    for (const QByteArray &m : server.received())
        EXPECT_FALSE(m.startsWith("INIT")) << m.toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
}
