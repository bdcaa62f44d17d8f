// Discovery, selection and distance of the Bluetooth controller against a scripted set of devices: the
// five-second discovery with its progress and stop button, the running linear-domain signal average,
// the device list text, the manufacturer filter, readings that do not count, the user's stop (also at
// once from the start screen), the selection and the distance estimate with its rounding and number
// format.
#include "tests/session/bt_test_fixture.h"

#include "foundation/number_utils.h"

#include <cmath>

namespace {

const QString LB(QChar(0x8A));
const QString NV(QChar(0x9C));
const QString LS(QChar(0x9B));
const QString kNoDevices = QStringLiteral("<NO_DEVICES>Keine Geräte gefunden");
const QString kCanceled = QStringLiteral("<CANCELED>Suche angehalten.");

QString searching(const QString &found)
{
    return QStringLiteral("Suche läuft ...") + LB + found + QStringLiteral(" [Suche stoppen]");
}

} // namespace

class SessionBtDiscovery : public KQBTTest
{
protected:
    void SetUp() override
    {
        KQBTTest::SetUp();
        ASSERT_EQ(run(QStringLiteral("BT_INIT")), QStringLiteral("bt-adapter"));
        takeStatuses();
    }
    void TearDown() override
    {
        KQUtils_SetNumberSeparators(QLatin1Char('.'), QLatin1Char(','));
        KQBTTest::TearDown();
    }
    KQBTFakeDevicePtr device(const QString &id, const QString &name = QString())
    {
        return std::make_shared<KQBTFakeDevice>(m_clock, id, name);
    }
};

TEST_F(SessionBtDiscovery, FiveSecondsAveragingEveryDeviceInTheOrderFirstSeen)
{
    const auto sensor = device(QStringLiteral("AA:01"), QStringLiteral("Sensor"));
    const auto anon = device(QStringLiteral("AA:02"));
    m_mgr->advertise(300, sensor, -60);
    m_mgr->advertise(900, anon, -50);
    m_mgr->advertise(1500, sensor, -70);
    m_mgr->advertise(2500, sensor, -80);
    m_mgr->advertise(4999, anon, -50);

    const QString answer = run(QStringLiteral("BT_DISCOVER"));
    // 22 * log10 of the mean of 10^(-60/22), 10^(-70/22), 10^(-80/22) is -66.787...
    EXPECT_EQ(answer, QStringLiteral("AA:01") + NV + QStringLiteral("Sensor  RSSI: -66.79") + LS
                          + QStringLiteral("AA:02") + NV + QStringLiteral("Unknown device: AA:02  RSSI: -50")
                          + LS);
    const QList<RBLEDevice> list = m_bt->devices();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).rssi.rssiCount, 3);
    const double mean = (std::pow(10, -60 / 22.0) + std::pow(10, -70 / 22.0) + std::pow(10, -80 / 22.0)) / 3;
    EXPECT_DOUBLE_EQ(list.at(0).rssi.rssiMean, mean);
    EXPECT_DOUBLE_EQ(list.at(0).rssi.rssiDB, 22 * std::log10(mean));
    EXPECT_NEAR(list.at(0).rssi.rssiDB, -66.787, 0.001);
    // The same value twice keeps its figure exactly.
    EXPECT_EQ(list.at(1).rssi.rssiCount, 2);
    EXPECT_NEAR(list.at(1).rssi.rssiDB, -50, 1e-9);

    // The platform ended the discovery after its 5000 ms, polled every 100 ms.
    EXPECT_EQ(m_mgr->discoveryTimeouts, QList<int>{5000});
    EXPECT_EQ(m_clock.takePauses(), QList<int>(50, 100));
    // Progress only for new devices; the stop button on each; cleared at the end.
    EXPECT_EQ(takeStatuses(), (QStringList{searching(QStringLiteral("0 Geräte gefunden")),
                                           searching(QStringLiteral("1 Gerät gefunden")),
                                           searching(QStringLiteral("2 Geräte gefunden")), QString()}));
    EXPECT_FALSE(m_bt->isDiscovering());
    EXPECT_FALSE(m_bt->DiscoveryCanceled());
}

TEST_F(SessionBtDiscovery, ReadingsOf127Or0NeitherAddNorUpdate)
{
    const auto a = device(QStringLiteral("AA:01"), QStringLiteral("A"));
    const auto b = device(QStringLiteral("AA:02"), QStringLiteral("B"));
    m_mgr->advertise(100, a, 127);
    m_mgr->advertise(200, b, 0);
    m_mgr->advertise(300, a, -70);
    m_mgr->advertise(400, a, 0);
    m_mgr->advertise(500, a, 127);
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")),
              QStringLiteral("AA:01") + NV + QStringLiteral("A  RSSI: -70") + LS);
    EXPECT_EQ(m_bt->devices().at(0).rssi.rssiCount, 1);

    // Nobody with a usable reading.
    m_mgr->adverts.clear();
    m_mgr->advertise(100, b, 127);
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")), kNoDevices);
    EXPECT_TRUE(m_bt->devices().isEmpty()) << "each discovery starts with an empty list";
}

TEST_F(SessionBtDiscovery, TheFilterListsMatchingManufacturerDataInAnyCase)
{
    const auto match = device(QStringLiteral("AA:01"), QStringLiteral("Lock"));
    const auto other = device(QStringLiteral("AA:02"), QStringLiteral("Other"));
    const auto none = device(QStringLiteral("AA:03"), QStringLiteral("Plain"));
    const auto company = device(QStringLiteral("AA:04"), QStringLiteral("Company"));
    m_mgr->advertise(100, match, -65, KQBT_Manufacturer(0x0059, "xxVorLak-7"));
    m_mgr->advertise(200, other, -65, KQBT_Manufacturer(0x0059, "nothing"));
    m_mgr->advertise(300, none, -65);
    // Only the bytes after the company identifier count: "VO" here is the identifier itself.
    m_mgr->advertise(400, company, -65, KQBT_Manufacturer(0x4F56, "RLAK"));
    m_mgr->advertise(500, match, -75, KQBT_Manufacturer(0x0059, "xxVorLak-7"));

    const QString answer = run(QStringLiteral("BT_DISCOVER"), {QStringLiteral("VORLAK")});
    const double averaged = 22 * std::log10((std::pow(10, -65 / 22.0) + std::pow(10, -75 / 22.0)) / 2);
    EXPECT_EQ(answer, QStringLiteral("AA:01") + NV + QStringLiteral("Lock xxVorLak-7 RSSI: ")
                          + CBT_Ctrl::rssiText(averaged) + LS);
    EXPECT_EQ(CBT_Ctrl::rssiText(averaged), QStringLiteral("-68.75"));
    // Devices that were not listed still move the progress count on (it shows the list's size).
    EXPECT_EQ(takeStatuses(), (QStringList{searching(QStringLiteral("0 Geräte gefunden")),
                                           searching(QStringLiteral("1 Gerät gefunden")),
                                           searching(QStringLiteral("1 Gerät gefunden")),
                                           searching(QStringLiteral("1 Gerät gefunden")),
                                           searching(QStringLiteral("1 Gerät gefunden")), QString()}));

    // Without a filter the manufacturer part stays empty.
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")).count(QStringLiteral("  RSSI: ")), 4);
}

TEST_F(SessionBtDiscovery, FramingBytesFromADeviceNeverReachTheWire)
{
    const auto dev = device(QStringLiteral("AA:01"), QStringLiteral("N\x02me"));
    m_mgr->advertise(100, dev, -60,
                     KQBT_Manufacturer(0x004C, QByteArray("\x02\x15"
                                                          "beacon",
                                                          8)));
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER"), {QStringLiteral("beacon")}),
              QStringLiteral("AA:01") + NV
                  + QStringLiteral("Nme \x15"
                                   "beacon RSSI: -60")
                  + LS);
}

TEST_F(SessionBtDiscovery, TheUserStopsTheDiscovery)
{
    const auto a = device(QStringLiteral("AA:01"), QStringLiteral("A"));
    const auto b = device(QStringLiteral("AA:02"), QStringLiteral("B"));
    m_mgr->advertise(300, a, -60);
    m_mgr->advertise(2000, b, -60);
    m_clock.at(1200, [] { KQMain_StatusAktion(); });
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")),
              kCanceled + LS + QStringLiteral("AA:01") + NV + QStringLiteral("A  RSSI: -60") + LS);
    EXPECT_EQ(m_mgr->cancels, 1);
    EXPECT_EQ(m_clock.takePauses(), QList<int>(12, 100));
    EXPECT_TRUE(m_bt->DiscoveryCanceled());

    // Stopped before anybody was seen.
    m_clock.after(0, [] { KQMain_StatusAktion(); });
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")), kCanceled + LS + kNoDevices);
    // The next discovery is not stopped.
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")).count(LS), 2);
    EXPECT_FALSE(m_bt->DiscoveryCanceled());
}

TEST_F(SessionBtDiscovery, OnTheStartScreenTheStopRunsAtOnceAndEndsAtTheFirstNewDevice)
{
    m_startScreen = true;
    const auto a = device(QStringLiteral("AA:01"), QStringLiteral("A"));
    const auto b = device(QStringLiteral("AA:02"), QStringLiteral("B"));
    m_mgr->advertise(300, a, -60);
    m_mgr->advertise(600, b, -60);
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")),
              kCanceled + LS + QStringLiteral("AA:01") + NV + QStringLiteral("A  RSSI: -60") + LS);
    EXPECT_EQ(m_clock.takePauses(), QList<int>(3, 100));

    // Nobody there: the discovery runs its 5000 ms.
    m_mgr->adverts.clear();
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")), kCanceled + LS + kNoDevices);
    EXPECT_EQ(m_clock.takePauses(), QList<int>(50, 100));
}

TEST_F(SessionBtDiscovery, ADiscoveryThatCannotStartOrNeverEndsDoesNotHang)
{
    m_mgr->startOk = false;
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")), kNoDevices);
    EXPECT_TRUE(m_clock.takePauses().isEmpty());

    // A platform that never ends: the wait lasts until the program ends.
    m_mgr->startOk = true;
    m_mgr->neverEnds = true;
    m_clock.at(m_clock.now() + 60000, [this] { m_ending = true; });
    EXPECT_EQ(run(QStringLiteral("BT_DISCOVER")), kNoDevices);
    EXPECT_EQ(m_clock.takePauses().size(), 600);
}

TEST_F(SessionBtDiscovery, LateAdvertisementsLeaveListAndStatusAlone)
{
    const auto a = device(QStringLiteral("AA:01"), QStringLiteral("A"));
    m_mgr->advertise(100, a, -60);
    run(QStringLiteral("BT_DISCOVER"));
    takeStatuses();
    m_mgr->fireAdvert({0, device(QStringLiteral("AA:09")), -40, {}});
    EXPECT_EQ(m_bt->devices().size(), 1);
    EXPECT_TRUE(takeStatuses().isEmpty());
}

TEST_F(SessionBtDiscovery, SelectionTakesTheLastMatchOfTheLastDiscovery)
{
    const auto a = device(QStringLiteral("AA:01"), QStringLiteral("A"));
    m_mgr->advertise(100, a, -60);
    run(QStringLiteral("BT_DISCOVER"));
    EXPECT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("aa:01")}),
              QStringLiteral("<ERROR>Kein Gerät mit passendem Identifier gefunden ..."))
        << "identifiers compare exactly";
    EXPECT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:01")}), QStringLiteral("OK"));
    EXPECT_TRUE(a->hasEvents());
    EXPECT_TRUE(a->forceRefresh);
    EXPECT_EQ(m_bt->selectedDevice().device, a);
    EXPECT_EQ(m_bt->selectedDevice().rssi.rssiDB, -60);

    // A failed selection clears it; a discovery clears it too.
    EXPECT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:77")}),
              QStringLiteral("<ERROR>Kein Gerät mit passendem Identifier gefunden ..."));
    EXPECT_FALSE(m_bt->selectedDevice().device);
    EXPECT_FALSE(a->hasEvents());
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")), QStringLiteral("<ERROR>Kein Gerät gewählt"));
    EXPECT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:01")}), QStringLiteral("OK"));
    run(QStringLiteral("BT_DISCOVER"));
    EXPECT_FALSE(m_bt->selectedDevice().device);
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")), QStringLiteral("<ERROR>Kein Gerät gewählt"));
    // "BT_DELETE" forgets the list: after a new init the identifier is unknown.
    EXPECT_EQ(run(QStringLiteral("BT_DELETE")), QStringLiteral("OK"));
    EXPECT_EQ(run(QStringLiteral("BT_INIT")), QStringLiteral("bt-adapter"));
    EXPECT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:01")}),
              QStringLiteral("<ERROR>Kein Gerät mit passendem Identifier gefunden ..."));
}

TEST_F(SessionBtDiscovery, DistanceFromTxPowerAndTheAveragedSignal)
{
    const auto tx = device(QStringLiteral("AA:01"), QStringLiteral("Tx"));
    tx->advertised = {{KQBT_AD_TX_POWER_LEVEL, QByteArray(1, char(-59))}};
    const auto scanned = device(QStringLiteral("AA:02"), QStringLiteral("Scanned"));
    scanned->scannedTx = -40;
    scanned->advertised = {{KQBT_AD_TX_POWER_LEVEL, QByteArray()}};
    const auto unknown = device(QStringLiteral("AA:03"), QStringLiteral("Unknown"));
    m_mgr->advertise(100, tx, -75);
    m_mgr->advertise(200, scanned, -60);
    m_mgr->advertise(300, unknown, -60);
    run(QStringLiteral("BT_DISCOVER"));
    takeStatuses();

    // 10 ^ ((-59 - 80 + 75) / 22), written unrounded with up to 15 digits.
    ASSERT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:01")}), QStringLiteral("OK"));
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")), QStringLiteral("0.00123284673944207"));
    EXPECT_EQ(m_bt->FTxPowerValue, -139);
    EXPECT_EQ(takeStatuses(), (QStringList{QStringLiteral("Ermittle Entfernung ... [Abbruch]"), QString()}));
    // The "." stays whatever the locale says.
    KQUtils_SetNumberSeparators(QLatin1Char(','), QLatin1Char('.'));
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")), QStringLiteral("0.00123284673944207"));

    // An empty TX power entry: the level of the scanned data counts.
    ASSERT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:02")}), QStringLiteral("OK"));
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")), KQUtils_FloatToStr(std::pow(10, (-40 - 80 + 60) / 22.0), true));
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")), QStringLiteral("0.00187381742286039"));

    ASSERT_EQ(run(QStringLiteral("BT_SET_DEVICE"), {QStringLiteral("AA:03")}), QStringLiteral("OK"));
    takeStatuses();
    EXPECT_EQ(run(QStringLiteral("BT_RSSI")),
              QStringLiteral("<NO_TX_POWER>TxPower konnte nicht ermittelt werden."));
    EXPECT_EQ(takeStatuses(), (QStringList{QStringLiteral("Ermittle Entfernung ... [Abbruch]"), QString()}));
}

TEST_F(SessionBtDiscovery, SignalFiguresRoundHalvesToEvenAndUseThePoint)
{
    KQUtils_SetNumberSeparators(QLatin1Char(','), QLatin1Char('.'));
    const struct
    {
        double value;
        const char *text;
    } rows[] = {{-66.125, "-66.12"},       {-66.375, "-66.38"}, {-60, "-60"},        {-60.5, "-60.5"},
                {-66.787105583, "-66.79"}, {-0.125, "-0.12"},   {-99.994, "-99.99"}, {-99.996, "-100"}};
    for (const auto &row : rows)
        EXPECT_EQ(CBT_Ctrl::rssiText(row.value), QString::fromLatin1(row.text)) << row.value;
    EXPECT_DOUBLE_EQ(CBT_Ctrl::rssiToLinear(-22), 0.1);
    EXPECT_DOUBLE_EQ(CBT_Ctrl::linearToDb(0.01), -44);
}
