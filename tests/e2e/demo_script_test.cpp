// The demo's server script, played by the scripted test server over loopback TLS, answers every event
// its windows can raise, in any order and as often as it comes: any name and any password text, a
// wrong password with a message and a second try (also after the right one was changed again), any
// text of the inputs, the switch both ways, any entry of the list, the buttons and the menu's entries
// with message boxes, function keys and pings; "Abmelden" releases the session. The walk through the
// real program is demo_walkthrough_test.cpp.
#include "session/tcp_connection.h"
#include "tests/support/test_server.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

bool loadDemoScript(KQTestScript &script, QString *error)
{
    QFile f(QStringLiteral(VORLAK_SOURCE_DIR "/tools/demo.script"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.fileName() + QStringLiteral(": cannot read");
        return false;
    }
    return KQTestScript::parse(QString::fromUtf8(f.readAll()), script, error);
}

struct DemoClient
{
    CKQTcpConnection conn;

    explicit DemoClient(const KQTestServer &server)
    {
        KQConnectOptions options;
        conn.connectTo(QStringLiteral("127.0.0.1"), server.port(), options);
    }
    // Sends one message and gives the server's next message (up to its <01>), readable.
    QString ask(const QString &readable)
    {
        conn.write(KQTestBytes(readable));
        QByteArray msg;
        while (!msg.endsWith('\x01'))
            msg += conn.read(1, 10000);
        return KQTestReadable(msg);
    }
};

struct Exchange
{
    const char *send;
    const char *answerBegins;
};

const char kOk[] = "FUNK<02>MELDUNG<02>OK<02><01>";
const char kIgn[] = "Ign<02><01>";
const char kWrongPassword[] = "FUNK<02>MELDUNG<02>Anmeldung<03>Das Passwort ist falsch.";

} // namespace

TEST(E2EDemoScript, AnswersEveryEventOfItsWindowsInAnyOrderAndReleasesOnAbmelden)
{
    KQTestServer server;
    QString error;
    ASSERT_TRUE(loadDemoScript(server.script(), &error)) << error.toStdString();
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    DemoClient client(server);

    const Exchange exchanges[] = {
        {"INIT<02>vorlak_app<02><01>", "FUNK<02>FENSTER_ERSTELLEN<02>LOGIN<03>"},
        {"FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>", "FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>LOGIN<03>"},
        {"FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>", "FUNK<02>FENSTER_ANZEIGEN<02>LOGIN<03>"},
        {"FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>", kIgn},
        // Before the right password: any name, any other password, a click that is told the password
        // is wrong, a function key.
        {"OC<02>LOGIN_NAME<02>jemand<02><02><01>", kIgn},
        {"OC<02>LOGIN_ANMELDEN<02><02><01>", kWrongPassword},
        {kOk, kIgn},
        {"OC<02>LOGIN_PWD<02>falsch<02><02><01>", kIgn},
        {"OC<02>LOGIN_ANMELDEN<02><02><01>", kWrongPassword},
        {kOk, kIgn},
        {"OC<02>FENSTER:LOGIN:*FTASTE:F5@<02><01>", kIgn},
        {"*<02>3<02><01>", kIgn},
        // The right password, reported twice; then changed away: the click is wrong again.
        {"OC<02>LOGIN_PWD<02>demo<02><02><01>", kIgn},
        {"OC<02>LOGIN_PWD<02>demo<02><02><01>", kIgn},
        {"OC<02>LOGIN_PWD<02>dem<02><02><01>", kIgn},
        {"OC<02>LOGIN_NAME<02>demo<02><02><01>", kIgn},
        {"OC<02>LOGIN_ANMELDEN<02><02><01>", kWrongPassword},
        {kOk, kIgn},
        {"OC<02>LOGIN_PWD<02>demo<02><02><01>", kIgn},
        {"OC<02>LOGIN_NAME<02>demo<02><02><01>", kIgn},
        {"OC<02>LOGIN_ANMELDEN<02><02><01>", "FUNK<02>SET_SETTINGS<02>LOGIN<03>demo<03><02><01>"},
        {"FUNK<02>SET_SETTINGS<02>OK<02><01>", "FUNK<02>MELDUNG<02>Anmeldung<03>Sie sind angemeldet."},
        {kOk, "FUNK<02>FENSTER_ERSTELLEN<02>MAIN<03>"},
        {"FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>", "FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>MAIN<03>"},
        {"FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>", "FUNK<02>FENSTER_ANZEIGEN<02>MAIN<03>"},
        {"FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>", kIgn},
        // The overview, in no particular order and more than once.
        {"OC<02>MAIN_E1<02>Hallo Welt<02><02><01>", kIgn},
        {"OC<02>MAIN_SW1<02>0<02><02><01>", kIgn},
        {"OC<02>MAIN_A1<02>Blau<02><02><01>", kIgn},
        {"OC<02>MAIN_B1<02><02><01>", "FUNK<02>MELDUNG<02>Eins<03>"},
        {kOk, kIgn},
        {"OC<02>MAIN_SW1<02>1<02><02><01>", kIgn},
        {"OC<02>MAIN_E1<02><02><02><01>", kIgn},
        {"OC<02>MAIN_E2<02>7<02><02><01>", kIgn},
        {"OC<02>MAIN_B2<02><02><01>", "FUNK<02>MELDUNG<02>Zwei<03>"},
        {kOk, kIgn},
        {"OC<02>MAIN_B1<02><02><01>", "FUNK<02>MELDUNG<02>Eins<03>"},
        {kOk, kIgn},
        {"OC<02>MAIN_A1<02>Rot<02><02><01>", kIgn},
        {"OC<02>FENSTER:MAIN:*NAVI:CONFIG<02><01>", "FUNK<02>MELDUNG<02>Einstellungen<03>"},
        {kOk, kIgn},
        {"OC<02>FENSTER:MAIN:*NAVI:VERTEILER<02><01>", "FUNK<02>MELDUNG<02>Hauptmenü<03>"},
        {kOk, kIgn},
        {"OC<02>FENSTER:MAIN:*NAVI:CONFIG<02><01>", "FUNK<02>MELDUNG<02>Einstellungen<03>"},
        {kOk, kIgn},
        {"OC<02>FENSTER:MAIN:*NAVI:BACK<02><01>", kIgn},
        {"OC<02>FENSTER:MAIN:*FTASTE:F2@MAIN_E2<02><01>", kIgn},
        {"*<02>0<02><01>", kIgn},
        {"OC<02>MAIN_ENDE<02><02><01>", "FUNK<02>RELEASE<02>Auf Wiedersehen<03>"},
    };
    for (const Exchange &e : exchanges) {
        const QString answer = client.ask(QString::fromUtf8(e.send));
        ASSERT_TRUE(answer.startsWith(QString::fromUtf8(e.answerBegins)))
            << e.send << " was answered " << answer.toStdString() << "\n"
            << server.report().toStdString();
    }
    EXPECT_TRUE(server.waitDone(10000)) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
}
