// CBT_Ctrl: discovery of the devices in range with their running signal averages, selection of one
// device, and the distance estimate from its transmit power and averaged signal.
#include "session/bt_ctrl.h"

#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "session/wire_format.h"

#include <QMutexLocker>

#include <cmath>

namespace {

const QString kSearching = QStringLiteral("Suche läuft ...");
const QString kStop = QStringLiteral("Suche stoppen");
const QString kNoDevices = QStringLiteral("<NO_DEVICES>Keine Geräte gefunden");

} // namespace

// Averages are formed on this linear value because decibels are logarithmic. linearToDb must use
// the same exponent, or a mean would not come back on the scale of the readings.
double CBT_Ctrl::rssiToLinear(int rssi)
{
    return KQUtils_DistanceFromDb(rssi, KQBT_PATH_LOSS);
}

double CBT_Ctrl::linearToDb(double mean)
{
    return KQUtils_DbFromDistance(mean, KQBT_PATH_LOSS);
}

// Scaling by 100 lets nearbyint round at the second decimal: -67.125 becomes -6712.5, then -6712,
// so the text shows -67.12 and not -67.13.
QString CBT_Ctrl::rssiText(double rssiDB)
{
    return KQUtils_FloatToStr(std::nearbyint(rssiDB * 100.0) / 100.0, true);
}

// Each entry ends with the list separator, the last one too. An empty list gives an empty text,
// which BT_Discover relies on to recognise that nothing was found.
QString CBT_Ctrl::deviceListText(const QList<RBLEDevice> &devices)
{
    QString text;
    for (const RBLEDevice &d : devices) {
        // A nearby device chooses its own name and advertised data: none of it may split the list.
        const QString id = KQWire::stripListText(d.device->identifier());
        QString name = KQWire::stripListText(d.device->deviceName());
        // Tested after stripping, so a name that strips to nothing also gets the fallback with the
        // identifier.
        if (name.isEmpty())
            name = QStringLiteral("Unknown device: ") + id;
        text += id + QChar(KQWire::NameValueSep) + name + QLatin1Char(' ')
                + KQWire::stripListText(d.manufacturer) + QStringLiteral(" RSSI: ") + rssiText(d.rssi.rssiDB)
                + QChar(KQWire::ListSep);
    }
    return text;
}

void CBT_Ctrl::discoveryProgress(int count)
{
    const QString found = count == 1 ? QStringLiteral("1 Gerät gefunden")
                                     : QString::number(count) + QStringLiteral(" Geräte gefunden");
    KQMain_SetStatus(kSearching + QChar(KQWire::LineBreak) + found, kStop, [this] { DiscoveryCancel(); });
}

QString CBT_Ctrl::BT_Discover(const QString &filter)
{
    Disconnect();
    // Must be cleared before the progress text offers the stop button, or an early click would be
    // wiped out.
    m_discoveryCanceled = false;
    discoveryProgress(0);
    detachSelection();
    // Set before the start because DiscoverLEDevice reads the filter as soon as advertisements
    // arrive.
    FManufacturerFilter = filter;
    DiscoveryStart();
    // The flag falls through the end event, a cancel or a failed start; program shutdown also ends
    // the wait.
    while (m_isDiscovering && !KQMain_Beenden())
        pause(KQBT_DISCOVERY_POLL_MS);

    QString text = deviceListText(devices());
    KQMain_SetStatus(QStringLiteral("*"), QString(), {});
    if (text.isEmpty())
        text = kNoDevices;
    // A cancelled search still reports the devices found so far behind the marker; with none
    // found, both markers appear in the answer.
    if (m_discoveryCanceled)
        text = QStringLiteral("<CANCELED>Suche angehalten.") + QChar(KQWire::ListSep) + text;
    return text;
}

void CBT_Ctrl::DiscoveryStart()
{
    if (!radioOn())
        return;
    {
        QMutexLocker lock(&m_devicesMutex);
        FBLEDevices.clear();
    }
    // Raised before the start call: DiscoverLEDevice drops advertisements while it is false, and
    // raising it afterwards could overwrite an early end event and leave the wait hanging.
    m_isDiscovering = true;
    // A discovery that cannot start would never send its end event: the wait must not hang on it.
    if (!FBLEManager->startDiscovery(KQBT_DISCOVERY_MS))
        m_isDiscovering = false;
}

void CBT_Ctrl::DiscoveryCancel()
{
    // The status button runs this on the main thread; the command's thread may change the manager.
    KQBTManagerPtr manager;
    {
        QMutexLocker lock(&m_managerMutex);
        manager = FBLEManager;
    }
    if (manager)
        manager->cancelDiscovery();
    m_discoveryCanceled = true;
    // Ends the wait in BT_Discover even if no end event follows the cancel.
    m_isDiscovering = false;
}

void CBT_Ctrl::DiscoveryEnd()
{
    m_isDiscovering = false;
}

void CBT_Ctrl::DiscoverLEDevice(const KQBTDevicePtr &device, int rssi, const KQBTScanResponse &scanResponse)
{
    // Outside a discovery an advertisement would only leave a stale progress text behind.
    if (!device || !m_isDiscovering)
        return;
    const bool measured = rssi != 127 && rssi != 0;
    const QString id = device->identifier();
    int count = 0;
    {
        QMutexLocker lock(&m_devicesMutex);
        for (RBLEDevice &entry : FBLEDevices) {
            // The identifier decides whether two advertisements belong to the same device, so the
            // list holds one entry per identifier.
            if (entry.device->identifier() != id)
                continue;
            if (measured) {
                RRssi &r = entry.rssi;
                r.rssiSum += rssiToLinear(rssi);
                r.rssiCount += 1;
                r.rssiMean = r.rssiSum / r.rssiCount;
                r.rssiDB = linearToDb(r.rssiMean);
            }
            // A known device keeps its first manufacturer text, and the progress text needs no
            // update because the count is unchanged.
            return;
        }
        if (!measured)
            return;
        RBLEDevice entry;
        entry.device = device;
        entry.rssi.rssiSum = rssiToLinear(rssi);
        entry.rssi.rssiMean = entry.rssi.rssiSum;
        entry.rssi.rssiCount = 1;
        // The first reading is already in dBm and is taken as it is; conversion back from the mean
        // starts with the second.
        entry.rssi.rssiDB = rssi;
        // With a filter set, a device lacking matching manufacturer data is not stored, so a later
        // advertisement can still add it, and its average starts there.
        bool add = FManufacturerFilter.isEmpty();
        if (!add) {
            const auto it = scanResponse.constFind(KQBT_AD_MANUFACTURER_SPECIFIC);
            if (it != scanResponse.constEnd()) {
                // The company identifier (two bytes) is skipped; each further byte is one character.
                const QString text = QString::fromLatin1(it.value().mid(2));
                // For example, the bytes 01 02 41 42 give the text "AB", which the filter "ab"
                // accepts.
                if (text.contains(FManufacturerFilter, Qt::CaseInsensitive)) {
                    entry.manufacturer = text;
                    add = true;
                }
            }
        }
        if (add)
            FBLEDevices.append(entry);
        // Counted under the lock, while the status call runs after its release.
        count = int(FBLEDevices.size());
    }
    discoveryProgress(count);
}

bool CBT_Ctrl::BT_SetDevice(const QString &identifier)
{
    Disconnect();
    SelectDevice(identifier);
    const KQBTDevicePtr device = FBLEDevice.device;
    if (!device)
        return false;
    KQBTDeviceEvents events;
    // The handlers hold a plain pointer to this controller, so they must be replaced before it is
    // destroyed.
    events.onCharacteristicRead = [this](const KQBTCharacteristicPtr &c) { CharacteristicRead(c); };
    events.onConnect = [this] { FBLEConnected = true; };
    events.onDisconnect = [this] { FBLEConnected = false; };
    device->setEvents(events);
    device->setForceRefreshCachedServices(true);
    FBLEConnected = false;
    return true;
}

void CBT_Ctrl::SelectDevice(const QString &identifier)
{
    detachSelection();
    QMutexLocker lock(&m_devicesMutex);
    for (const RBLEDevice &entry : std::as_const(FBLEDevices)) {
        // Copies the entry with its average, so BT_Rssi works with the signal figures as they
        // stood at selection.
        if (entry.device->identifier() == identifier)
            FBLEDevice = entry;
    }
}

QString CBT_Ctrl::BT_Rssi()
{
    const KQBTDevicePtr device = FBLEDevice.device;
    if (!device)
        return QStringLiteral("<ERROR>Kein Gerät gewählt");
    KQMain_SetStatus(QStringLiteral("Ermittle Entfernung ..."), QStringLiteral("Abbruch"),
                     [this] { DiscoveryCancel(); });
    FTxPowerValue = -1;
    const QByteArray tx = device->advertisedData().value(KQBT_AD_TX_POWER_LEVEL);
    // The advertised byte is signed, so 0xF4 reads as -12. It takes precedence over the platform's
    // scanned level.
    if (!tx.isEmpty())
        FTxPowerValue = qint8(tx.at(0));
    else
        FTxPowerValue = device->scannedTxPowerLevel();
    if (FTxPowerValue == -1) {
        KQMain_SetStatus(QStringLiteral("*"), QString(), {});
        return QStringLiteral("<NO_TX_POWER>TxPower konnte nicht ermittelt werden.");
    }
    // The field keeps the lowered value after the call. A level of 0 becomes -80; with an average
    // of -70, the conversion receives -10.
    FTxPowerValue = FTxPowerValue - 80;
    const double distance = KQUtils_DistanceFromDb(FTxPowerValue - FBLEDevice.rssi.rssiDB, KQBT_PATH_LOSS);
    const QString answer = KQUtils_FloatToStr(distance, true);
    KQMain_SetStatus(QStringLiteral("*"), QString(), {});
    return answer;
}
