// CBT_Ctrl: the Bluetooth LE controller that runs the server's "BT_" commands in the thread of the
// transaction that read them and answers each with a result text: initialisation, discovery with its
// signal averages, device selection, distance estimate (bt_discovery.cpp), connection, services,
// characteristics, read, write and notification (bt_ctrl.cpp). It talks to the platform through the
// interface of bt_interface.h.
#pragma once

#include "session/bt_interface.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>

// Running signal-strength average of one device, formed in the linear domain.
struct RRssi
{
    double rssiSum = 0;
    qint32 rssiCount = 0;
    double rssiMean = 0;
    double rssiDB = 0; // the mean back in dBm: the figure reported to the server
};

// One discovered device.
struct RBLEDevice
{
    KQBTDevicePtr device;
    RRssi rssi;
    QString manufacturer; // manufacturer data as text, filled only when a filter was given
};

// What the controller takes from outside: the shared LE manager ("Current") and the pause behind every
// fixed wait. The program uses the Qt backend and real sleeping; tests put a scripted peripheral and a
// virtual clock here.
struct KQBTEnv
{
    std::function<KQBTManagerPtr()> manager;
    std::function<void(int ms)> pause;
};
// The environment that new controllers take; empty slots mean the defaults.
KQBTEnv &KQBT_Env();

// The system's own peripheral profile (registry form with braces).
inline const QString KQBT_SERVICE_UUID = QStringLiteral("{6B1E0A10-3C42-4D8A-9F1B-2A7C5E9D0B01}");
inline const QString KQBT_WRITE_CHAR_UUID = QStringLiteral("{6B1E0A11-3C42-4D8A-9F1B-2A7C5E9D0B01}");
inline const QString KQBT_NOTIFY_CHAR_UUID = QStringLiteral("{6B1E0A12-3C42-4D8A-9F1B-2A7C5E9D0B01}");
// Path-loss exponent of every signal conversion.
inline constexpr double KQBT_PATH_LOSS = 2.2;

// Fixed waits of the commands, in milliseconds.
inline constexpr int KQBT_DISCOVERY_MS = 5000;
inline constexpr int KQBT_DISCOVERY_POLL_MS = 100;
inline constexpr int KQBT_CONNECT_POLL_MS = 20;
inline constexpr int KQBT_CONNECT_POLLS = 100;
inline constexpr int KQBT_IO_PAUSE_MS = 200;

class CBT_Ctrl
{
public:
    CBT_Ctrl();
    explicit CBT_Ctrl(KQBTEnv env);
    virtual ~CBT_Ctrl();
    CBT_Ctrl(const CBT_Ctrl &) = delete;
    CBT_Ctrl &operator=(const CBT_Ctrl &) = delete;

    // Runs one "BT_" command; params holds at least one entry. A UUID text that does not parse in a
    // GATT command throws EKQ_Exception (class "EConvertError") for the dispatch to report.
    QString TCPFunctions(const QString &cmd, const QStringList &params);

    // The status action of the discovery and distance progress texts.
    void DiscoveryCancel();

    // State, open for tests.
    QString Devicename;
    QUuid KQServiceGUID;
    bool isDiscovering() const { return m_isDiscovering.load(); }
    bool DiscoveryCanceled() const { return m_discoveryCanceled.load(); }
    bool btInitDone() const { return bt_init_done; }
    qint32 FTxPowerValue = -1;
    QList<RBLEDevice> devices() const;
    RBLEDevice selectedDevice() const { return FBLEDevice; }

    // Signal figures: an RSSI reading to the linear domain and the mean back to dBm.
    static double rssiToLinear(int rssi);
    static double linearToDb(double mean);
    // rssiDB rounded to two decimals (halves to even), written with ".".
    static QString rssiText(double rssiDB);
    // The device list text of the discovery answer.
    static QString deviceListText(const QList<RBLEDevice> &devices);
    // "{...}" registry form, 38 characters; false when the text is none.
    static bool parseUuid(const QString &text, QUuid &uuid);
    // The same, throwing EKQ_Exception (class "EConvertError") when the text is none.
    static QUuid uuidFromText(const QString &text);
    static QString uuidText(const QUuid &uuid);

private:
    // bt_ctrl.cpp
    QString BT_Init();
    void BT_Delete();
    bool radioOn();
    bool Connect();
    void Disconnect();
    bool DiscoverServices();
    void CollectServices(const QList<KQBTServicePtr> &services);
    void collectServices(const QList<KQBTServicePtr> &services, QList<IKQBTService *> &path);
    QString BT_ServicesGet();
    QString BT_CharacteristicsGet(const QString &serviceText);
    void SelectCharacteristic(const QUuid &service, const QUuid &characteristic);
    QString BT_CharRead(const QString &serviceText, const QString &charText);
    QString BT_CharWrite(const QString &serviceText, const QString &charText, const QString &value);
    QString BT_CharGetNotify(const QString &serviceText, const QString &charText, const QString &seconds);
    void CharacteristicRead(const KQBTCharacteristicPtr &characteristic);
    QString secondGroup(const QString &cmd, const QStringList &params);
    void pause(int ms);
    void attachManager(const KQBTManagerPtr &manager);
    void detachSelection();

    // bt_discovery.cpp
    QString BT_Discover(const QString &filter);
    void DiscoveryStart();
    void DiscoveryEnd();
    void DiscoverLEDevice(const KQBTDevicePtr &device, int rssi, const KQBTScanResponse &scanResponse);
    bool BT_SetDevice(const QString &identifier);
    void SelectDevice(const QString &identifier);
    QString BT_Rssi();
    void discoveryProgress(int count);

    KQBTEnv m_env;
    mutable QMutex m_devicesMutex; // the discovery events fill the list from the platform's thread
    QList<RBLEDevice> FBLEDevices;
    std::atomic<bool> m_isDiscovering{false};
    std::atomic<bool> m_discoveryCanceled{false};
    KQBTManagerPtr FBLEManager; // written by the command's thread under m_managerMutex
    mutable QMutex m_managerMutex;
    RBLEDevice FBLEDevice;
    KQBTServicePtr FBLEService;
    QList<KQBTServicePtr> FBLEServices;
    KQBTCharacteristicPtr FBLECharacteristic;
    QString FManufacturerFilter;
    std::atomic<bool> FReadComplete{false};
    std::atomic<bool> FBLEConnected{false};
    bool bt_init_done = false;
    // The characteristic whose read event counts (set by the lookup, read by the events).
    mutable QMutex m_charMutex;
    QUuid m_readUuid;
};

// The program-wide instance: the start sequence creates it after the session client, which also fills
// the dispatch's "BT_" slot; the destroy handler frees it after the session client.
void KQBT_Create();
void KQBT_Free();
std::shared_ptr<CBT_Ctrl> KQBT_Instance();
