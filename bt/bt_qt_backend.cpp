// The Qt Bluetooth backend: Qt's objects live on the main thread and are only touched there; the
// interface's blocking operations wait in the calling thread (a transaction's task) while the main
// thread's event loop delivers Qt's signals.
#include "bt/bt_qt_backend.h"

#include "foundation/main_hooks.h"
#include "foundation/tasks.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

// Runs f on the main thread and gives its result; the default value when the main thread no longer
// serves its queue.
template <typename F> auto onMain(const char *step, F f) -> decltype(f())
{
    using R = decltype(f());
    // The step name only labels the queued call, so the "Read" step runs under "KQBT_Qt|Read".
    const QString name = QStringLiteral("KQBT_Qt|") + QLatin1String(step);
    if constexpr (std::is_void_v<R>) {
        KQTask_SyncToMain(name, f, {}, true);
    } else {
        // The result starts value-initialised (false, 0 or null), which is what the caller gets if
        // f never runs. The lambda writes to r by reference, so the call must have ended before
        // this function returns.
        R r{};
        KQTask_SyncToMain(
            name, [&] { r = f(); }, {}, true);
        return r;
    }
}

// Waits until cond holds or limitMs passed; on the main thread Qt's events keep running meanwhile.
bool waitFor(const std::function<bool()> &cond, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        // The condition is tested once more at the limit, so an answer that came in during the
        // last pause still counts as success. KQMain_Beenden() ends the wait early in the same
        // way.
        if (timer.elapsed() >= limitMs || KQMain_Beenden())
            return cond();
        if (KQTask_IsMainThread()) {
            // Sleeping here would hold back the very signals the condition waits for. Both queues
            // are served instead, so other handlers can run in the middle of a wait made on the
            // main thread.
            KQTask_ProcessMainQueue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

// Only UUIDs with a 16-bit short form have a standard name: 0x180F as a service gives "Battery
// Service", while a vendor's own 128-bit UUID gives an empty string.
QString standardName(const QBluetoothUuid &uuid, bool characteristic)
{
    bool ok = false;
    const quint16 id = uuid.toUInt16(&ok);
    if (!ok)
        return QString();
    return characteristic ? QBluetoothUuid::characteristicToString(QBluetoothUuid::CharacteristicType(id))
                          : QBluetoothUuid::serviceClassToString(QBluetoothUuid::ServiceClassUuid(id));
}

// The key under which the manager keeps a device, so it has to be the same for each advertisement
// of that device. Where the platform hides the hardware address, the device UUID stands in, in
// upper case and without braces.
QString identifierOf(const QBluetoothDeviceInfo &info)
{
    if (!info.address().isNull())
        return info.address().toString();
    return info.deviceUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Rebuilds the raw advertisement entry from Qt's parsed fields. Only manufacturer data is carried
// over; a device that sends none gives an empty response.
KQBTScanResponse scanResponseOf(const QBluetoothDeviceInfo &info)
{
    KQBTScanResponse response;
    const QList<quint16> ids = info.manufacturerIds();
    if (!ids.isEmpty()) {
        // One entry per type, as on the air: the lowest company identifier when a device sends several.
        const quint16 id = *std::min_element(ids.begin(), ids.end());
        QByteArray bytes;
        // The company identifier goes in front of the data with its low byte first, as in the
        // radio packet: 0x1234 becomes the bytes 34 12.
        bytes.append(char(id & 0xFF));
        bytes.append(char(id >> 8));
        bytes.append(info.manufacturerData(id));
        response.insert(KQBT_AD_MANUFACTURER_SPECIFIC, bytes);
    }
    return response;
}

// One characteristic as seen from two sides: callers in task threads use the cached value under
// the mutex, while the Qt handles are touched on the main thread. The two atomic states carry the
// outcome of a request from Qt's signal handlers to the thread polling in waitFor.
class QtCharacteristic : public IKQBTCharacteristic
{
public:
    QtCharacteristic(QLowEnergyService *service, const QLowEnergyCharacteristic &c)
        : m_service(service)
        , m_char(c)
        , m_uuid(c.uuid())
        , m_name(standardName(c.uuid(), true))
        , m_value(c.value())
    {}
    QUuid uuid() const override { return m_uuid; }
    QString uuidName() const override { return m_name; }
    QByteArray value() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    // Changes the cached value only and sends nothing; writeCharacteristic later sends whatever is
    // cached. Qt's read and change signals store their values through here too.
    void setValue(const QByteArray &value) override
    {
        QMutexLocker lock(&m_mutex);
        m_value = value;
    }

    QPointer<QLowEnergyService> m_service; // main thread
    QLowEnergyCharacteristic m_char;       // main thread
    std::atomic<int> m_writeState{0};      // 0 pending, 1 written, -1 failed
    // Same coding as m_writeState, for the descriptor that switches notifications on and off.
    std::atomic<int> m_descState{0};

private:
    const QUuid m_uuid;
    const QString m_name;
    mutable QMutex m_mutex;
    QByteArray m_value;
};

// Wraps one Qt service. The wrapper can outlive the Qt object: a new discovery deletes the old
// services, while callers may still hold their wrappers.
class QtService : public IKQBTService
{
public:
    QtService(QLowEnergyService *service, const QBluetoothUuid &uuid)
        : m_service(service)
        , m_uuid(uuid)
        , m_name(standardName(uuid, false))
    {}
    QUuid uuid() const override { return m_uuid; }
    QString uuidName() const override { return m_name; }
    // Returns a copy made under the lock, so the caller can walk it while the main thread puts a
    // new list in place.
    QList<KQBTCharacteristicPtr> characteristics() const override
    {
        QMutexLocker lock(&m_mutex);
        return QList<KQBTCharacteristicPtr>(m_chars.begin(), m_chars.end());
    }
    QList<KQBTServicePtr> includedServices() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_included;
    }
    // Maps the characteristic named in a Qt signal back to its wrapper, by comparing the Qt
    // handles; main thread only, therefore. Gives null until the service's details have been
    // listed.
    std::shared_ptr<QtCharacteristic> find(const QLowEnergyCharacteristic &c) const
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &mine : m_chars)
            if (mine->m_char == c)
                return mine;
        return nullptr;
    }

    // Becomes null when Qt's service is deleted; find and the value signals then no longer reach
    // this wrapper.
    QPointer<QLowEnergyService> m_service; // main thread
    mutable QMutex m_mutex;
    QList<std::shared_ptr<QtCharacteristic>> m_chars;
    QList<KQBTServicePtr> m_included;
    // Set when the service has been taken off m_pending, so that it is not counted down twice.
    bool m_detailed = false; // main thread

private:
    const QUuid m_uuid;
    const QString m_name;
};

// One device and its connection. The usual order is connect, wait for onConnect, discoverServices,
// then services and the characteristic calls. Signal handlers on the main thread move m_discovery
// on and publish the lists; the calling threads poll the atomics and copy the lists under m_mutex.
class QtDevice : public IKQBTDevice
{
public:
    QtDevice(QObject *core, const QBluetoothDeviceInfo &info)
        : m_core(core)
        , m_id(identifierOf(info))
        , m_info(info)
    {}
    // The last reference may be dropped in any thread, but the controller has to be deleted on its
    // own. This must be over before the members go, because the controller's handlers capture
    // this; deleting it ends those connections and its child services.
    ~QtDevice() override
    {
        QPointer<QLowEnergyController> ctrl = m_ctrl;
        onMain("DeviceFree", [ctrl] { delete ctrl.data(); });
    }

    // Takes over the newest advertisement. A controller that already exists keeps the info it was
    // created with.
    void update(const QBluetoothDeviceInfo &info)
    {
        QMutexLocker lock(&m_mutex);
        m_info = info;
    }

    QString identifier() const override { return m_id; }
    QString deviceName() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_info.name();
    }
    // During and after service discovery the controller reports other states than ConnectedState,
    // so all three count as connected. A connection still being set up does not.
    bool isConnected() const override
    {
        return onMain("IsConnected", [this] {
            if (!m_ctrl)
                return false;
            const auto s = m_ctrl->state();
            return s == QLowEnergyController::ConnectedState || s == QLowEnergyController::DiscoveringState
                   || s == QLowEnergyController::DiscoveredState;
        });
    }
    // Only starts the connection. True means the attempt was accepted or the controller was
    // already busy with one; the established link is reported through onConnect.
    bool connect() override
    {
        return onMain("Connect", [this] { return connectOnMain(); });
    }
    void disconnect() override
    {
        const bool asked = onMain("Disconnect", [this] {
            if (!m_ctrl || m_ctrl->state() == QLowEnergyController::UnconnectedState)
                return false;
            m_ctrl->disconnectFromDevice();
            return true;
        });
        // The disconnect event arrives before the next command asks for the state.
        if (asked)
            waitFor([this] { return !isConnected(); }, KQBT_QtLimits().disconnectMs);
    }
    // Blocks until the signal handlers move m_discovery away from 1. Only 2 is a success; -1 after
    // an error or a lost link, and a 1 left standing at the time limit, both give false.
    bool discoverServices() override
    {
        if (!onMain("DiscoverServices", [this] { return startServiceDiscovery(); }))
            return false;
        waitFor([this] { return m_discovery.load() != 1; }, KQBT_QtLimits().serviceDiscoveryMs);
        return m_discovery.load() == 2;
    }
    // A snapshot: empty before the first completed discovery, and still the previous list while a
    // new one runs.
    QList<KQBTServicePtr> services() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_services;
    }
    KQBTScanResponse advertisedData() const override
    {
        QMutexLocker lock(&m_mutex);
        return scanResponseOf(m_info);
    }
    // Qt does not report the TX power level of an advertisement.
    int scannedTxPowerLevel() const override { return -1; }
    // When set, discoverServices builds the services anew even if a finished list is at hand.
    void setForceRefreshCachedServices(bool on) override { m_forceRefresh = on; }
    // Only hands the request to Qt and does not wait. The value arrives later through
    // onCharacteristicRead, already stored in the characteristic. A null pointer or a
    // characteristic of another backend fails the cast and gives false.
    bool readCharacteristic(const KQBTCharacteristicPtr &characteristic) override
    {
        auto c = std::dynamic_pointer_cast<QtCharacteristic>(characteristic);
        if (!c)
            return false;
        return onMain("Read", [c] {
            if (!c->m_service || !(c->m_char.properties() & QLowEnergyCharacteristic::Read))
                return false;
            c->m_service->readCharacteristic(c->m_char);
            return true;
        });
    }
    bool writeCharacteristic(const KQBTCharacteristicPtr &characteristic) override
    {
        auto c = std::dynamic_pointer_cast<QtCharacteristic>(characteristic);
        if (!c)
            return false;
        // Reset before the request goes out: the answer may arrive on the main thread before the
        // wait below begins, and a later reset would wipe it out.
        c->m_writeState = 0;
        // Gives 1 for a write that will be confirmed, 2 for one without response and -1 if nothing
        // was sent. A characteristic that supports both kinds is written with response.
        const int mode = onMain("Write", [c] {
            if (!c->m_service)
                return -1;
            const auto props = c->m_char.properties();
            if (props & QLowEnergyCharacteristic::Write) {
                c->m_service->writeCharacteristic(c->m_char, c->value(),
                                                  QLowEnergyService::WriteWithResponse);
                return 1;
            }
            if (props & QLowEnergyCharacteristic::WriteNoResponse) {
                c->m_service->writeCharacteristic(c->m_char, c->value(),
                                                  QLowEnergyService::WriteWithoutResponse);
                return 2;
            }
            return -1;
        });
        if (mode < 0)
            return false;
        // A write without response is never confirmed; one with response waits for the answer.
        if (mode == 2)
            return true;
        waitFor([c] { return c->m_writeState.load() != 0; }, KQBT_QtLimits().writeMs);
        // A state still at 0 after the time limit counts as a failed write.
        return c->m_writeState.load() == 1;
    }
    bool setCharacteristicNotification(const KQBTCharacteristicPtr &characteristic, bool on) override
    {
        auto c = std::dynamic_pointer_cast<QtCharacteristic>(characteristic);
        if (!c)
            return false;
        // Cleared before the request for the same reason as m_writeState in writeCharacteristic.
        c->m_descState = 0;
        const bool asked = onMain("Notify", [c, on] {
            if (!c->m_service)
                return false;
            // Notifications are switched by writing to this descriptor on the device; a
            // characteristic without it cannot be subscribed to.
            const QLowEnergyDescriptor d
                = c->m_char.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
            if (!d.isValid())
                return false;
            const auto props = c->m_char.properties();
            // A 16-bit value with the low byte first: 0000 is off, 0100 notifications, 0200
            // indications. Notifications win if the characteristic offers both; switching off
            // needs neither property.
            QByteArray value = QByteArray::fromHex("0000");
            if (on && (props & QLowEnergyCharacteristic::Notify))
                value = QByteArray::fromHex("0100");
            else if (on && (props & QLowEnergyCharacteristic::Indicate))
                value = QByteArray::fromHex("0200");
            else if (on)
                return false;
            c->m_service->writeDescriptor(d, value);
            return true;
        });
        if (!asked)
            return false;
        waitFor([c] { return c->m_descState.load() != 0; }, KQBT_QtLimits().writeMs);
        return c->m_descState.load() == 1;
    }
    void setEvents(const KQBTDeviceEvents &events) override
    {
        QMutexLocker lock(&m_mutex);
        m_events = events;
    }

private:
    // Hands out a copy so that the callback runs without the lock. QMutex is not recursive: a
    // callback that asked for deviceName() while the lock was held would block itself.
    KQBTDeviceEvents events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }

    // Creates the controller on the first call and keeps it for later reconnects, so its handlers
    // are connected once.
    bool connectOnMain()
    {
        // The core object goes with the manager; a device that outlives its manager can no longer
        // connect.
        if (!m_core)
            return false;
        if (!m_ctrl) {
            QBluetoothDeviceInfo info;
            {
                QMutexLocker lock(&m_mutex);
                info = m_info;
            }
            // The core as parent makes the controller go with the manager at the latest.
            m_ctrl = QLowEnergyController::createCentral(info, m_core);
            if (!m_ctrl)
                return false;
            QObject::connect(m_ctrl, &QLowEnergyController::connected, m_ctrl, [this] {
                if (const auto cb = events().onConnect)
                    cb();
            });
            QObject::connect(m_ctrl, &QLowEnergyController::disconnected, m_ctrl, [this] {
                // A lost link ends a running discovery, so the waiting thread need not sit out its
                // limit. A finished one stays at 2, and its services remain readable.
                if (m_discovery == 1)
                    m_discovery = -1;
                if (const auto cb = events().onDisconnect)
                    cb();
            });
            QObject::connect(m_ctrl, &QLowEnergyController::errorOccurred, m_ctrl, [this] {
                if (m_discovery == 1)
                    m_discovery = -1;
            });
            QObject::connect(m_ctrl, &QLowEnergyController::discoveryFinished, m_ctrl,
                             [this] { servicesListed(); });
        }
        // A connection being set up or already there is left alone; a second connectToDevice is
        // not issued.
        if (m_ctrl->state() != QLowEnergyController::UnconnectedState)
            return true;
        m_ctrl->connectToDevice();
        return m_ctrl->error() == QLowEnergyController::NoError
               || m_ctrl->state() != QLowEnergyController::UnconnectedState;
    }

    // Returns true if the caller may wait on m_discovery. With a finished list it stays at 2, so
    // that wait ends at once.
    bool startServiceDiscovery()
    {
        if (!m_ctrl)
            return false;
        const auto state = m_ctrl->state();
        // The finished list is reused only while the controller is still in the discovered state.
        // After a reconnect it is back in ConnectedState, and the services are discovered afresh.
        if (state == QLowEnergyController::DiscoveredState && !m_forceRefresh && m_discovery == 2)
            return true;
        if (state != QLowEnergyController::ConnectedState && state != QLowEnergyController::DiscoveredState)
            return false;
        // The old Qt services go first, then the map of their wrappers, so that serviceFor creates
        // new ones instead of returning wrappers around deleted objects.
        qDeleteAll(m_ctrl->findChildren<QLowEnergyService *>());
        m_created.clear();
        m_pending = 0;
        // Must be set before servicesListed, which does nothing in any other state.
        m_discovery = 1;
        // The controller already knows the service UUIDs here, so only the service objects and
        // their details are built again.
        if (state == QLowEnergyController::DiscoveredState)
            servicesListed();
        else
            m_ctrl->discoverServices();
        return true;
    }

    // Runs on Qt's discoveryFinished or directly from startServiceDiscovery. A signal that comes
    // after the discovery has failed is ignored.
    void servicesListed()
    {
        if (m_discovery != 1)
            return;
        const QList<QBluetoothUuid> uuids = m_ctrl->services();
        m_topLevel = uuids;
        // Held while the services are created: one whose details are known at once must not end the
        // discovery before the others are counted.
        ++m_pending;
        for (const QBluetoothUuid &uuid : uuids)
            serviceFor(uuid);
        --m_pending;
        // A device without services ends here at once, as a success with an empty list.
        finishIfDone();
    }

    // Gives the one wrapper per UUID, creating it and starting its details on first use. Services
    // reached both directly and as an include therefore share one object.
    std::shared_ptr<QtService> serviceFor(const QBluetoothUuid &uuid)
    {
        const auto it = m_created.find(uuid);
        if (it != m_created.end())
            return it->second;
        QLowEnergyService *service = m_ctrl->createServiceObject(uuid, m_ctrl);
        auto mine = std::make_shared<QtService>(service, uuid);
        // Entered before the details are asked for: serviceDetailed looks the wrapper up here, and
        // services that include each other find the existing entry instead of recursing without
        // end.
        m_created[uuid] = mine;
        // If Qt cannot create the service, the wrapper stays in the list without characteristics
        // and is not counted as pending.
        if (!service)
            return mine;
        // Counted before the details start, since serviceDetailed may take it off again within
        // this very call.
        ++m_pending;
        // An invalid service counts as finished too; otherwise one service that fails would hold
        // up the whole discovery.
        QObject::connect(service, &QLowEnergyService::stateChanged, service,
                         [this, uuid](QLowEnergyService::ServiceState s) {
                             if (s == QLowEnergyService::RemoteServiceDiscovered
                                 || s == QLowEnergyService::InvalidService)
                                 serviceDetailed(uuid);
                         });
        // The handlers hold the wrapper weakly, so the signal connections do not keep it alive;
        // once it is gone, they do nothing.
        std::weak_ptr<QtService> weak = mine;
        // Shared by read answers and notifications. The value is stored first, so the callback
        // already finds it in the characteristic.
        auto changed = [weak, this](const QLowEnergyCharacteristic &c, const QByteArray &value) {
            const auto s = weak.lock();
            const auto ch = s ? s->find(c) : nullptr;
            if (!ch)
                return;
            ch->setValue(value);
            if (const auto cb = events().onCharacteristicRead)
                cb(ch);
        };
        QObject::connect(service, &QLowEnergyService::characteristicRead, service, changed);
        QObject::connect(service, &QLowEnergyService::characteristicChanged, service, changed);
        // Only the state changes; the bytes written were taken from the cached value in the first
        // place.
        QObject::connect(service, &QLowEnergyService::characteristicWritten, service,
                         [weak](const QLowEnergyCharacteristic &c, const QByteArray &) {
                             const auto s = weak.lock();
                             if (const auto ch = s ? s->find(c) : nullptr)
                                 ch->m_writeState = 1;
                         });
        // The signal names only the descriptor, so its characteristic is found by looking for the
        // one that contains it.
        QObject::connect(service, &QLowEnergyService::descriptorWritten, service,
                         [weak](const QLowEnergyDescriptor &d, const QByteArray &) {
                             const auto s = weak.lock();
                             if (!s)
                                 return;
                             QMutexLocker lock(&s->m_mutex);
                             for (const auto &ch : s->m_chars)
                                 if (ch->m_char.descriptors().contains(d))
                                     ch->m_descState = 1;
                         });
        // The error names no characteristic, so each one in the service whose state is still 0 is
        // marked as failed. That also hits characteristics with no request under way, which is why
        // every request starts by setting its state to 0.
        QObject::connect(
            service, &QLowEnergyService::errorOccurred, service, [weak](QLowEnergyService::ServiceError e) {
                const auto s = weak.lock();
                if (!s)
                    return;
                QMutexLocker lock(&s->m_mutex);
                for (const auto &ch : s->m_chars) {
                    if (e == QLowEnergyService::CharacteristicWriteError && ch->m_writeState == 0)
                        ch->m_writeState = -1;
                    if (e == QLowEnergyService::DescriptorWriteError && ch->m_descState == 0)
                        ch->m_descState = -1;
                }
            });
        // Values are skipped during discovery, which saves a read per characteristic; they arrive
        // through readCharacteristic or notifications. A service in any other state has nothing to
        // wait for and is finished at once.
        if (service->state() == QLowEnergyService::RemoteService)
            service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
        else
            serviceDetailed(uuid);
        return mine;
    }

    // Can be reached from the state signal as well as from serviceFor; m_detailed lets only the
    // first call count the service down.
    void serviceDetailed(const QBluetoothUuid &uuid)
    {
        const auto it = m_created.find(uuid);
        if (it == m_created.end() || it->second->m_detailed)
            return;
        const std::shared_ptr<QtService> mine = it->second;
        mine->m_detailed = true;
        QLowEnergyService *service = mine->m_service;
        // A service that turned invalid skips this part and keeps an empty characteristic list.
        if (service && service->state() == QLowEnergyService::RemoteServiceDiscovered) {
            QList<std::shared_ptr<QtCharacteristic>> chars;
            for (const QLowEnergyCharacteristic &c : service->characteristics())
                chars.append(std::make_shared<QtCharacteristic>(service, c));
            {
                // The list is built outside the lock and put in place in one step, so readers see
                // either the old one or the complete new one.
                QMutexLocker lock(&mine->m_mutex);
                mine->m_chars = chars;
            }
            for (const QBluetoothUuid &inc : service->includedServices()) {
                // Included services are counted before this one is taken off. If A includes B,
                // m_pending goes from 1 to 2 with B, to 1 when A is done and to 0 when B is, so
                // the discovery cannot end between them.
                m_includes[uuid].append(inc);
                serviceFor(inc);
            }
        }
        --m_pending;
        finishIfDone();
    }

    // Publishes the result once no details are outstanding. The includes are linked only now, when
    // the wrappers they refer to exist.
    void finishIfDone()
    {
        if (m_pending > 0 || m_discovery != 1)
            return;
        // Included services by reference; a service that includes its own ancestor is not followed.
        for (auto &[uuid, mine] : m_created) {
            QList<KQBTServicePtr> included;
            for (const QBluetoothUuid &inc : m_includes.value(uuid))
                if (inc != uuid)
                    included.append(m_created[inc]);
            QMutexLocker lock(&mine->m_mutex);
            mine->m_included = included;
        }
        // Only the services the controller itself listed are put at the top level; others are
        // reached through includedServices.
        QList<KQBTServicePtr> top;
        for (const QBluetoothUuid &uuid : std::as_const(m_topLevel))
            top.append(m_created[uuid]);
        {
            QMutexLocker lock(&m_mutex);
            m_services = top;
        }
        // Set last: a thread that sees 2 may call services() at once and must find the new list.
        m_discovery = 2;
    }

    QPointer<QObject> m_core;
    const QString m_id;
    mutable QMutex m_mutex;
    QBluetoothDeviceInfo m_info;
    KQBTDeviceEvents m_events;
    QList<KQBTServicePtr> m_services;
    // Atomic because callers set it from their own thread while startServiceDiscovery reads it on
    // the main thread.
    std::atomic<bool> m_forceRefresh{false};
    std::atomic<int> m_discovery{0}; // 0 none, 1 running, 2 done, -1 failed
    // Main thread only.
    QPointer<QLowEnergyController> m_ctrl;
    // Every service of the current discovery, the included ones as well, by UUID.
    std::map<QBluetoothUuid, std::shared_ptr<QtService>> m_created;
    QHash<QBluetoothUuid, QList<QBluetoothUuid>> m_includes;
    QList<QBluetoothUuid> m_topLevel;
    // Services whose details are outstanding, plus the hold taken in servicesListed. Two services
    // known at once give 1, 2, 1, 2, 1 and 0 only when the hold is released.
    int m_pending = 0;
};

// Scans for devices and keeps one QtDevice per identifier. Advertisements arrive on the main
// thread, update or create the device there and are passed on to the event callbacks.
class QtManager : public IKQBTManager
{
public:
    QtManager()
    {
        // Parent of the agent and the controllers. Qt wants parent and child in the same thread,
        // so it is created on the main thread.
        m_core = onMain("Create", []() -> QObject * { return new QObject(QCoreApplication::instance()); });
    }
    ~QtManager() override
    {
        // The devices and Qt's objects belong to the main thread; they go there.
        onMain("Free", [this] {
            // The devices are released before the core. One that a caller still holds lives on,
            // but loses its controller together with the core.
            m_devices.clear();
            delete m_core.data();
        });
    }

    // A machine without a usable adapter counts as switched off.
    bool isBluetoothOn() override
    {
        return onMain("State", [] {
            const QBluetoothLocalDevice local;
            return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
        });
    }
    QString adapterName() override
    {
        return onMain("AdapterName", [] {
            const QBluetoothLocalDevice local;
            return local.isValid() ? local.name() : QString();
        });
    }
    bool startDiscovery(int timeoutMs) override
    {
        return onMain("StartDiscovery", [this, timeoutMs] {
            if (!m_core)
                return false;
            if (!m_agent)
                makeAgent();
            // The time limit has to be set before the start to apply to this scan. Only Low Energy
            // devices are looked for.
            m_agent->setLowEnergyDiscoveryTimeout(timeoutMs);
            m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
            // A start that fails at once leaves the agent inactive, which gives false here.
            return m_agent && m_agent->isActive();
        });
    }
    // Stopping makes the agent emit canceled, so onDiscoveryEnd is reported for a cancelled scan
    // too.
    void cancelDiscovery() override
    {
        onMain("CancelDiscovery", [this] {
            if (m_agent && m_agent->isActive())
                m_agent->stop();
        });
    }
    void setEvents(const KQBTManagerEvents &events) override
    {
        QMutexLocker lock(&m_mutex);
        m_events = events;
    }

private:
    KQBTManagerEvents events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }

    // Called once, for the first scan; connecting the handlers again for each scan would report
    // every device several times.
    void makeAgent()
    {
        m_agent = new QBluetoothDeviceDiscoveryAgent(m_core);
        auto ended = [this] {
            if (const auto cb = events().onDiscoveryEnd)
                cb();
        };
        // An error stops the agent: it ends the discovery as well, so the command's wait ends.
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, m_agent, ended);
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::canceled, m_agent, ended);
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, m_agent, ended);
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, m_agent,
                         [this](const QBluetoothDeviceInfo &info) { advert(info, true); });
        // Updates also arrive for changes other than signal strength. Those refresh the stored
        // info but are not reported as a new reading.
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, m_agent,
                         [this](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields fields) {
                             advert(info, fields.testFlag(QBluetoothDeviceInfo::Field::RSSI));
                         });
    }

    void advert(const QBluetoothDeviceInfo &info, bool reading)
    {
        const QString id = identifierOf(info);
        // A known device keeps its object across scans, and with it its connection and its
        // services.
        std::shared_ptr<QtDevice> &device = m_devices[id];
        if (!device)
            device = std::make_shared<QtDevice>(m_core, info);
        else
            device->update(info);
        // Leaves before the callback if there is no new signal strength: an update with
        // manufacturer data alone only shows in advertisedData().
        if (!reading)
            return;
        if (const auto cb = events().onDiscoverLEDevice)
            cb(device, info.rssi(), scanResponseOf(info));
    }

    mutable QMutex m_mutex;
    KQBTManagerEvents m_events;
    // Main thread only.
    QPointer<QObject> m_core;
    QPointer<QBluetoothDeviceDiscoveryAgent> m_agent;
    // Holds the devices until the manager is freed, even if no caller refers to them.
    QHash<QString, std::shared_ptr<QtDevice>> m_devices;
};

} // namespace

// One shared set of limits, handed out by reference: a change applies to waits that start
// afterwards, as waitFor takes its limit by value.
KQBTQtLimits &KQBT_QtLimits()
{
    static KQBTQtLimits limits;
    return limits;
}

// The manager is shared by its users and held only weakly here, so it is freed with the last of
// them and the next call builds a new one. The mutex keeps two threads from creating one each.
KQBTManagerPtr KQBT_QtCurrentManager()
{
    static std::mutex mutex;
    static std::weak_ptr<IKQBTManager> current;
    std::lock_guard<std::mutex> lock(mutex);
    KQBTManagerPtr manager = current.lock();
    if (!manager) {
        manager = std::make_shared<QtManager>();
        current = manager;
    }
    return manager;
}

// C linkage gives the symbol a plain name by which it can be looked up. It returns the function
// and not a manager, so nothing is created until that is called.
extern "C" KQBTManagerFn kqBtModule_Manager()
{
    return &KQBT_QtCurrentManager;
}
