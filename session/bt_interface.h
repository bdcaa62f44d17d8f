// The small Bluetooth LE interface that the controller CBT_Ctrl talks to: the LE manager (radio,
// adapter, discovery), a device the discovery reported (connection, services, characteristic read,
// write and notification) and its GATT services and characteristics. The program puts the Qt backend
// behind it (bt_qt_backend.h); tests put a scripted peripheral behind it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

// Advertising-data types that the controller reads from a scan response.
inline constexpr quint8 KQBT_AD_TX_POWER_LEVEL = 0x0A;
inline constexpr quint8 KQBT_AD_MANUFACTURER_SPECIFIC = 0xFF;

// A scan response: the advertised data by advertising-data type. Manufacturer-specific data starts
// with the two bytes of the company identifier (little-endian), as on the air.
using KQBTScanResponse = QHash<quint8, QByteArray>;

class IKQBTCharacteristic
{
public:
    virtual ~IKQBTCharacteristic() = default;
    virtual QUuid uuid() const = 0;
    // The name of a standard UUID, else empty.
    virtual QString uuidName() const = 0;
    // The value the characteristic holds now (after the last read, notification or setValue).
    virtual QByteArray value() const = 0;
    // Sets the value that the next write sends.
    virtual void setValue(const QByteArray &value) = 0;
};
using KQBTCharacteristicPtr = std::shared_ptr<IKQBTCharacteristic>;

class IKQBTService;
using KQBTServicePtr = std::shared_ptr<IKQBTService>;

class IKQBTService
{
public:
    virtual ~IKQBTService() = default;
    virtual QUuid uuid() const = 0;
    virtual QString uuidName() const = 0;
    virtual QList<KQBTCharacteristicPtr> characteristics() const = 0;
    virtual QList<KQBTServicePtr> includedServices() const = 0;
};

// The events of one device. They may arrive on any thread; handlers only set flags.
struct KQBTDeviceEvents
{
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    // A read answered or a notification arrived for the characteristic.
    std::function<void(const KQBTCharacteristicPtr &)> onCharacteristicRead;
};

class IKQBTDevice
{
public:
    virtual ~IKQBTDevice() = default;
    virtual QString identifier() const = 0;
    virtual QString deviceName() const = 0;
    virtual bool isConnected() const = 0;
    // Asks for a connection; false when the request is refused. The connect event follows.
    virtual bool connect() = 0;
    virtual void disconnect() = 0;
    // Reads the services (blocking); true when they were read.
    virtual bool discoverServices() = 0;
    virtual QList<KQBTServicePtr> services() const = 0;
    // The latest scan response of the device.
    virtual KQBTScanResponse advertisedData() const = 0;
    // The TX power level (dBm) of the device's scanned advertise data; -1 when the platform knows none.
    virtual int scannedTxPowerLevel() const = 0;
    virtual void setForceRefreshCachedServices(bool on) = 0;
    // Asks for a read; the value arrives with the read event.
    virtual bool readCharacteristic(const KQBTCharacteristicPtr &characteristic) = 0;
    // Writes the characteristic's value; true on success.
    virtual bool writeCharacteristic(const KQBTCharacteristicPtr &characteristic) = 0;
    virtual bool setCharacteristicNotification(const KQBTCharacteristicPtr &characteristic, bool on) = 0;
    // Replaces the event handlers (empty handlers detach).
    virtual void setEvents(const KQBTDeviceEvents &events) = 0;
};
using KQBTDevicePtr = std::shared_ptr<IKQBTDevice>;

// The events of the manager. They may arrive on any thread.
struct KQBTManagerEvents
{
    // One advertisement received during a discovery; rssi in dBm (127 or 0: no measurement).
    std::function<void(const KQBTDevicePtr &device, int rssi, const KQBTScanResponse &scanResponse)>
        onDiscoverLEDevice;
    std::function<void()> onDiscoveryEnd;
};

class IKQBTManager
{
public:
    virtual ~IKQBTManager() = default;
    // The radio is there and switched on; asked anew on every call.
    virtual bool isBluetoothOn() = 0;
    // The name of the current adapter (may be empty).
    virtual QString adapterName() = 0;
    // Starts a discovery that the platform ends after timeoutMs with the end event; false when it
    // could not start.
    virtual bool startDiscovery(int timeoutMs) = 0;
    virtual void cancelDiscovery() = 0;
    virtual void setEvents(const KQBTManagerEvents &events) = 0;
};
using KQBTManagerPtr = std::shared_ptr<IKQBTManager>;
