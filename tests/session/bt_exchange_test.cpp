// The "BT_" commands through the command dispatch over loopback TLS with the scripted test server: the
// program-wide controller fills the dispatch slot, each command group answers in the same exchange (the
// text as bytes, umlauts and list separators included), and after the controller is freed the words go
// back to the registry.
#include "protocol_test_support.h"

#include "tests/session/bt_test_fixture.h"

namespace {

// Builds the reply frame the server must receive: FUNK, the command word and the result, separated
// by 0x02 and closed by 0x01. toLatin1() makes an umlaut or a list separator exactly one byte, so
// the comparison covers the encoding as well as the text.
QByteArray answer(const QString &cmd, const QString &result)
{
    return QByteArray("FUNK\x02") + cmd.toLatin1() + '\x02' + result.toLatin1() + QByteArray("\x02\x01");
}

// Builds the server's command frame. Every parameter, the last one too, is closed by 0x03: {"a",
// "b"} becomes a 03 b 03, and an empty list leaves nothing between the two 0x02 bytes.
QByteArray funk(const QString &cmd, const QStringList &params)
{
    QByteArray p;
    for (const QString &s : params)
        p += s.toLatin1() + '\x03';
    return QByteArray("FUNK\x02") + cmd.toLatin1() + '\x02' + p + QByteArray("\x02\x01");
}

// NV stands between a key and its text within an entry, and LS closes each entry, the last one
// included, so expected lists end with LS.
const QString NV(QChar(0x9C));
const QString LS(QChar(0x9B));

} // namespace

// Puts the program-wide controller on a scripted world for each test. The TLS exchange is real,
// while the controller's pauses only move m_clock and take no real time.
class SessionBtExchange : public KQExchangeTest
{
protected:
    void SetUp() override
    {
        KQExchangeTest::SetUp();
        m_mgr = std::make_shared<KQBTFakeManager>(m_clock);
        // The environment is set before the controller is created, so that it starts on the fake
        // manager and the virtual pause.
        KQBT_Env() = KQBT_FakeEnv(m_clock, m_mgr);
        KQBT_Create();
    }
    void TearDown() override
    {
        // The controller goes first, then the environment: its pause function refers to m_clock, a
        // member of this fixture, and must not outlive the test.
        KQBT_Free();
        KQBT_Env() = {};
        KQExchangeTest::TearDown();
    }
    // One server command and the answer it must get.
    void step(const QString &cmd, const QStringList &params, const QString &result)
    {
        // Only queues the pair in the server's script. Nothing runs until the test connects, so
        // the steps of one test are a fixed conversation in which later answers depend on earlier
        // commands.
        m_server.script().sendBytes(funk(cmd, params)).expectBytes(answer(cmd, result));
    }

    // Declared before m_mgr because the manager keeps a reference to the clock, and members are
    // destroyed in reverse order.
    KQBTClock m_clock;
    KQBTFakeManagerPtr m_mgr;
};

TEST_F(SessionBtExchange, EveryCommandGroupAnswersInTheExchange)
{
    ASSERT_TRUE(KQBT_Instance());
    ASSERT_TRUE(KQCommand_Handlers().btFunctions);

    auto dev = std::make_shared<KQBTFakeDevice>(m_clock, QStringLiteral("AA:01"), QStringLiteral("Schloss"));
    // The transmit power is a single signed byte, hence the cast of -59 to char.
    dev->advertised = {{KQBT_AD_TX_POWER_LEVEL, QByteArray(1, char(-59))}};
    auto svc = std::make_shared<KQBTFakeService>(KQBT_SVC_B);
    auto value = std::make_shared<KQBTFakeCharacteristic>(KQBT_CHR_VALUE, QStringLiteral("Wert"));
    value->readAnswer = "offen";
    value->notifyValue = "zu";
    value->notifyAfterMs = 400;
    svc->chars << value;
    // This second service serves BT_SEND_CMD: the command text is written to one characteristic,
    // and the answer is the notification of the other, due 200 virtual ms after it is switched on.
    auto profile = std::make_shared<KQBTFakeService>(KQBT_SERVICE_UUID);
    auto write = std::make_shared<KQBTFakeCharacteristic>(KQBT_WRITE_CHAR_UUID);
    auto notify = std::make_shared<KQBTFakeCharacteristic>(KQBT_NOTIFY_CHAR_UUID);
    notify->notifyValue = "ACK";
    notify->notifyAfterMs = 200;
    profile->chars << write << notify;
    dev->svcs << svc << profile;
    // The payload VORLAK is what the filtered discovery below finds; the device name alone does
    // not contain "lak".
    m_mgr->advertise(100, dev, -75, KQBT_Manufacturer(0x0059, "VORLAK"));
    m_mgr->advertise(200, std::make_shared<KQBTFakeDevice>(m_clock, QStringLiteral("AA:02")), -80);

    m_server.script().expect("OC<02>bt<02><01>");
    // Before BT_INIT a command gets the NO_INIT text. The same text after BT_DELETE at the end
    // shows that deleting returns the controller to that state.
    step("BT_GET_DEVICE_NAME", {}, QStringLiteral("<NO_INIT>Rufen Sie erst die Funktion BT_INIT auf."));
    step("BT_INIT", {}, QStringLiteral("bt-adapter"));
    step("BT_SET_UUID", {KQBT_SVC_B}, QStringLiteral("OK"));
    // Both devices are expected in the order of their advertisements, at 100 and 200 ms. Without a
    // parameter the place of the manufacturer text stays empty, which leaves two spaces before
    // RSSI, and the nameless device is listed by its identifier.
    step("BT_DISCOVER", {},
         QStringLiteral("AA:01") + NV + QStringLiteral("Schloss  RSSI: -75") + LS + QStringLiteral("AA:02")
             + NV + QStringLiteral("Unknown device: AA:02  RSSI: -80") + LS);
    // The filter ignores case: "lak" matches VORLAK, which now appears in the entry. AA:02 sends
    // no manufacturer data and drops out.
    step("BT_DISCOVER", {QStringLiteral("lak")},
         QStringLiteral("AA:01") + NV + QStringLiteral("Schloss VORLAK RSSI: -75") + LS);
    step("BT_SET_DEVICE", {QStringLiteral("AA:09")},
         QStringLiteral("<ERROR>Kein Gerät mit passendem Identifier gefunden ..."));
    step("BT_SET_DEVICE", {QStringLiteral("AA:01")}, QStringLiteral("OK"));
    // The answer is compared as bytes, so the number of digits matters as much as the calculation.
    step("BT_RSSI", {}, QStringLiteral("0.00123284673944207"));
    step("BT_SERVICES_GET", {},
         KQBT_SVC_B + NV + QStringLiteral("Unknown: ") + KQBT_SVC_B + LS + KQBT_SERVICE_UUID + NV
             + QStringLiteral("Unknown: ") + KQBT_SERVICE_UUID + LS);
    step("BT_CHARACTERISTICS_GET", {KQBT_SVC_B}, KQBT_CHR_VALUE + NV + QStringLiteral("Wert") + LS);
    step("BT_CHAR_READ", {KQBT_SVC_B, KQBT_CHR_VALUE}, QStringLiteral("offen"));
    // One parameter short: the answer names the command instead of reading anything.
    step("BT_CHAR_READ", {KQBT_SVC_B},
         QStringLiteral("<WRONG_FUNCTION_PAR>Falsche Parameter für BT_CHAR_READ"));
    step("BT_CHAR_WRITE", {KQBT_SVC_B, KQBT_CHR_VALUE, QStringLiteral("auf")}, QStringLiteral("OK"));
    step("BT_CHAR_GET_NOTIFY", {KQBT_SVC_B, KQBT_CHR_VALUE, QStringLiteral("2")}, QStringLiteral("zu"));
    step("BT_SEND_CMD", {QStringLiteral("PING")}, QStringLiteral("ACK"));
    step("BT_DISCONNECT", {}, QStringLiteral("OK"));
    step("BT_FOO", {}, QStringLiteral("<UNKNOWN_CMD>BT_FOO"));
    step("BT_DELETE", {}, QStringLiteral("OK"));
    step("BT_RSSI", {}, QStringLiteral("<NO_INIT>Rufen Sie erst die Funktion BT_INIT auf."));
    m_server.script().send("Ign<02><01>");

    ASSERT_TRUE(connect());
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // written as one, the b of "bt" would become part of \x02.
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "bt\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
    EXPECT_TRUE(m_server.failures().isEmpty()) << m_server.report().toStdString();
    // Each text must have reached its own characteristic exactly once: PING the one for commands,
    // "auf" the one addressed by BT_CHAR_WRITE.
    EXPECT_EQ(write->written, (QList<QByteArray>{"PING"}));
    EXPECT_EQ(value->written, (QList<QByteArray>{"auf"}));
    EXPECT_FALSE(dev->isConnected());
    EXPECT_TRUE(m_rec.errors().isEmpty()) << m_rec.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SessionBtExchange, WithTheRadioOffEveryGroupAnswersTheRadioText)
{
    // Switched off after SetUp has created the controller; the fake reports the flag as it stands
    // at each query.
    m_mgr->radioOn = false;
    const QString off
        = QStringLiteral("<BLUETOOTH_DEAKTIVIERT>Schalten sie Bluetooth in den Einstellungen an.");
    m_server.script().expect("OC<02>bt<02><01>");
    step("BT_INIT", {}, off);
    // Once BT_INIT has been tried, the radio text takes the place of the NO_INIT text.
    step("BT_GET_DEVICE_NAME", {}, off);
    step("BT_DISCOVER", {QStringLiteral("x")}, off);
    step("BT_CHAR_READ", {KQBT_SVC_B, KQBT_CHR_VALUE}, off);
    m_server.script().send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "bt\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
    EXPECT_TRUE(m_server.failures().isEmpty()) << m_server.report().toStdString();
    // The fake records a timeout even for a discovery it refuses, so an empty list proves that
    // none was requested.
    EXPECT_TRUE(m_mgr->discoveryTimeouts.isEmpty());
}

TEST_F(SessionBtExchange, AnInvalidUuidIsReportedAndKeepsThePresetResult)
{
    auto dev = std::make_shared<KQBTFakeDevice>(m_clock, QStringLiteral("AA:01"));
    dev->svcs << std::make_shared<KQBTFakeService>(KQBT_SVC_B);
    m_mgr->advertise(100, dev, -60);
    m_server.script().expect("OC<02>bt<02><01>");
    step("BT_INIT", {}, QStringLiteral("bt-adapter"));
    step("BT_DISCOVER", {},
         QStringLiteral("AA:01") + NV + QStringLiteral("Unknown device: AA:01  RSSI: -60") + LS);
    step("BT_SET_DEVICE", {QStringLiteral("AA:01")}, QStringLiteral("OK"));
    // Device and characteristic are in order up to this point; the service UUID cannot be parsed.
    // The answer is the preset result, and the reason goes to the recorded errors.
    step("BT_CHAR_READ", {QStringLiteral("nope"), KQBT_CHR_VALUE}, QStringLiteral("!FEHLER!"));
    m_server.script().send("Ign<02><01>");
    ASSERT_TRUE(connect());
    m_endSessionEnds = false;
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "bt\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
    const QStringList errors = m_rec.errors();
    // Has to be an ASSERT, since at(0) below needs an element.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).contains(QStringLiteral("'nope' is not a valid GUID value")))
        << errors.at(0).toStdString();
}

// A device names itself: list separators and framing bytes in its name or advertised data must not
// split its entry or end the answer early.
TEST_F(SessionBtExchange, ADeviceNameCannotSplitTheDiscoveryList)
{
    // The name imitates a second entry, AA:99, and carries the framing bytes 01, 02 and 03. The
    // expected text "TürAA:99x!" shows that these characters are removed without a replacement
    // while the umlaut stays.
    const QString name = QStringLiteral("T\u00FCr") + LS + QStringLiteral("AA:99") + NV + QStringLiteral("x")
                         + QChar(0x01) + QChar(0x02) + QChar(0x03) + QStringLiteral("!");
    auto dev = std::make_shared<KQBTFakeDevice>(m_clock, QStringLiteral("AA:01"), name);
    // The payload is split before the 1 because that digit would otherwise belong to the escape
    // \x9C. Without the two separators it reads VORLAK1.
    m_mgr->advertise(100, dev, -70,
                     KQBT_Manufacturer(0x0059, QByteArray("VOR\x9B"
                                                          "LAK\x9C"
                                                          "1")));
    // This name consists of separators only. Nothing is left after their removal, so the device
    // must be listed as unknown.
    auto quiet = std::make_shared<KQBTFakeDevice>(m_clock, QStringLiteral("AA:02"), LS + NV);
    m_mgr->advertise(200, quiet, -80);
    m_server.script().expect("OC<02>bt<02><01>");
    step("BT_INIT", {}, QStringLiteral("bt-adapter"));
    step("BT_DISCOVER", {},
         QStringLiteral("AA:01") + NV + QStringLiteral("T\u00FCrAA:99x!  RSSI: -70") + LS
             + QStringLiteral("AA:02") + NV + QStringLiteral("Unknown device: AA:02  RSSI: -80") + LS);
    // The filter must match the payload even though a separator stands right before LAK.
    step("BT_DISCOVER", {QStringLiteral("lak")},
         QStringLiteral("AA:01") + NV + QStringLiteral("T\u00FCrAA:99x! VORLAK1 RSSI: -70") + LS);
    m_server.script().send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "bt\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
    EXPECT_TRUE(m_server.failures().isEmpty()) << m_server.report().toStdString();
}

TEST_F(SessionBtExchange, WithoutTheControllerTheWordsGoToTheRegistry)
{
    // TearDown calls KQBT_Free again, so it has to cope with a controller that is already gone.
    KQBT_Free();
    EXPECT_FALSE(KQBT_Instance());
    EXPECT_FALSE(KQCommand_Handlers().btFunctions);
    m_server.script().expect("OC<02>bt<02><01>");
    // The fake adapter is still there, but its name must not come back: the registry's "no result"
    // text shows that the controller was not asked.
    step("BT_INIT", {}, QStringLiteral("!FEHLER_NO_RESULT!"));
    m_server.script().send("Ign<02><01>");
    ASSERT_TRUE(connect());
    EXPECT_TRUE(exchange(QStringLiteral("OC\x02"
                                        "bt\x02"),
                         tstOCDaten));
    EXPECT_TRUE(m_server.waitDone(10000)) << m_server.report().toStdString();
}
