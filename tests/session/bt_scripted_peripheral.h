// A scripted Bluetooth LE world behind the controller's interface, on a virtual clock: devices that
// advertise with signal readings and manufacturer data at given times, services and characteristics
// that can be read, written and notify, a device that drops the connection during a read, and user
// actions (the stop button) at given times. The controller's pauses advance the clock and fire what is
// due, in the pausing thread, so every wait is exact and takes no real time.
#pragma once

#include "session/bt_ctrl.h"
#include "session/bt_interface.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

// Virtual time that moves only inside pause(). Fake devices and managers queue their events here,
// and the thread that pauses runs them in order of time, so a test's result does not depend on the
// machine's speed.
class KQBTClock
{
public:
    qint64 now() const
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }
    // Takes an absolute time, which should not lie before now(), because pause() sets the clock to
    // the time of the entry it runs.
    void at(qint64 t, std::function<void()> f)
    {
        QMutexLocker lock(&m_mutex);
        // Entries with the same time keep the order in which they were added, as a multimap
        // guarantees.
        m_due.emplace(t, std::move(f));
    }
    // now() has released the mutex before at() takes it; QMutex is not recursive by default.
    // Called from a running event, the delay counts from that event's time, not from the end of
    // the pause.
    void after(qint64 ms, std::function<void()> f) { at(now() + ms, std::move(f)); }
    // One pause of the controller: the clock moves on by ms, running what falls due on the way.
    void pause(int ms)
    {
        qint64 target;
        {
            QMutexLocker lock(&m_mutex);
            pauses.append(ms);
            // The end is fixed at the start. With the clock at 0, pause(100) runs an event due at
            // 40; if that one queues another with after(50), it is due at 90 and still runs in
            // this pause, whereas after(70) gives 110 and waits for a later one.
            target = m_now + ms;
        }
        for (;;) {
            std::function<void()> f;
            {
                QMutexLocker lock(&m_mutex);
                // An event due exactly at the target still belongs to this pause.
                if (m_due.empty() || m_due.begin()->first > target)
                    break;
                m_now = m_due.begin()->first;
                // Taken out of the map before it runs, so that it runs once and may itself add
                // entries.
                f = std::move(m_due.begin()->second);
                m_due.erase(m_due.begin());
            }
            // Runs without the lock, because events call now() and after(), which take the same
            // mutex.
            f();
        }
        QMutexLocker lock(&m_mutex);
        // Covers the rest of the pause after the last event, or all of it when nothing was due.
        m_now = target;
    }
    // Hands over the recorded pauses and empties the record, so the next check sees only what came
    // later. pausedMs() adds them up and leaves them in place.
    QList<int> takePauses()
    {
        QMutexLocker lock(&m_mutex);
        QList<int> p = pauses;
        pauses.clear();
        return p;
    }
    qint64 pausedMs()
    {
        QMutexLocker lock(&m_mutex);
        qint64 sum = 0;
        for (int p : pauses)
            sum += p;
        return sum;
    }

private:
    mutable QMutex m_mutex;
    qint64 m_now = 0;
    std::multimap<qint64, std::function<void()>> m_due;
    QList<int> pauses;
};

// Holds a scripted value; the timing lies with KQBTFakeDevice, which moves readAnswer or
// notifyValue into the current value when the event falls due. Only that value is guarded by the
// mutex, so set the script fields before the controller runs and look at the records afterwards.
class KQBTFakeCharacteristic : public IKQBTCharacteristic
{
public:
    // QUuid::fromString gives a null UUID for text it cannot parse, so a typing error in a test
    // shows up as a characteristic that is not found.
    KQBTFakeCharacteristic(const QString &uuid, const QString &name = QString())
        : m_uuid(QUuid::fromString(uuid))
        , m_name(name)
    {}
    QUuid uuid() const override { return m_uuid; }
    QString uuidName() const override { return m_name; }
    QByteArray value() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    void setValue(const QByteArray &value) override
    {
        QMutexLocker lock(&m_mutex);
        m_value = value;
    }

    // Script: what a read answers (after readDelayMs), whether writes and notifications are taken, and
    // the notification that follows notifyAfterMs after switching them on (-1: none comes).
    QByteArray readAnswer;
    // A scripted connection drop uses half of this delay: 25 ms with the default of 50.
    int readDelayMs = 50;
    // A refused write is still recorded in written; likewise a refused switch in notifySwitches.
    bool writeOk = true;
    bool notifyOk = true;
    QByteArray notifyValue;
    // With 0 the notification is due at once but still arrives only with the controller's next
    // pause.
    int notifyAfterMs = -1;
    // Record.
    QList<QByteArray> written;
    // The last entry is the current state, which the device checks before it delivers a
    // notification.
    QList<bool> notifySwitches;

private:
    const QUuid m_uuid;
    const QString m_name;
    mutable QMutex m_mutex;
    QByteArray m_value;
};
using KQBTFakeCharPtr = std::shared_ptr<KQBTFakeCharacteristic>;

class KQBTFakeService : public IKQBTService
{
public:
    KQBTFakeService(const QString &uuid, const QString &name = QString())
        : m_uuid(QUuid::fromString(uuid))
        , m_name(name)
    {}
    QUuid uuid() const override { return m_uuid; }
    QString uuidName() const override { return m_name; }
    QList<KQBTCharacteristicPtr> characteristics() const override
    {
        // Converts to a list of interface pointers. The list is new, but the characteristics in it
        // are the same objects, so values set by the controller are visible to the test.
        return QList<KQBTCharacteristicPtr>(chars.begin(), chars.end());
    }
    QList<KQBTServicePtr> includedServices() const override { return included; }

    QList<KQBTFakeCharPtr> chars;
    QList<KQBTServicePtr> included;

private:
    const QUuid m_uuid;
    const QString m_name;
};
using KQBTFakeServicePtr = std::shared_ptr<KQBTFakeService>;

// A device whose connects, reads and notifications are answered later through the clock. Queued
// events hold a bare this, so the device must live until they have run or the clock is no longer
// paused.
class KQBTFakeDevice : public IKQBTDevice
{
public:
    KQBTFakeDevice(KQBTClock &clock, const QString &id, const QString &name = QString())
        : m_clock(clock)
        , m_id(id)
        , m_name(name)
    {}
    QString identifier() const override { return m_id; }
    QString deviceName() const override { return m_name; }
    bool isConnected() const override { return m_connected; }
    // True means only that the attempt was accepted. The connection exists after connectAfterMs,
    // once the controller has paused long enough; until then isConnected() stays false.
    bool connect() override
    {
        ++connects;
        if (!acceptConnect)
            return false;
        if (connectAfterMs >= 0)
            m_clock.after(connectAfterMs, [this] {
                // Set before the event fires, so that a handler asking isConnected() gets the new
                // state.
                m_connected = true;
                fire(&KQBTDeviceEvents::onConnect);
            });
        return true;
    }
    void disconnect() override
    {
        ++disconnects;
        // Repeated calls are counted, but onDisconnect fires only if there was a connection to
        // end.
        if (!m_connected)
            return;
        m_connected = false;
        fire(&KQBTDeviceEvents::onDisconnect);
    }
    bool discoverServices() override { return m_connected && servicesOk; }
    QList<KQBTServicePtr> services() const override
    {
        return QList<KQBTServicePtr>(svcs.begin(), svcs.end());
    }
    KQBTScanResponse advertisedData() const override { return advertised; }
    int scannedTxPowerLevel() const override { return scannedTx; }
    void setForceRefreshCachedServices(bool on) override { forceRefresh = on; }
    bool readCharacteristic(const KQBTCharacteristicPtr &characteristic) override
    {
        // The cast is unchecked: only characteristics made by this scripted world may be passed
        // in.
        auto c = std::static_pointer_cast<KQBTFakeCharacteristic>(characteristic);
        ++reads;
        if (dropDuringRead) {
            // The link goes down before the answer: the value never arrives.
            m_clock.after(c->readDelayMs / 2, [this] { disconnectFromRemote(); });
            return true;
        }
        m_clock.after(c->readDelayMs, [this, c] {
            // If the connection ended while the read was pending, neither the value changes nor an
            // event comes.
            if (!m_connected)
                return;
            // The value has to be in place before the event, since a handler reads it from the
            // characteristic it is given.
            c->setValue(c->readAnswer);
            fireRead(c);
        });
        return true;
    }
    bool writeCharacteristic(const KQBTCharacteristicPtr &characteristic) override
    {
        auto c = std::static_pointer_cast<KQBTFakeCharacteristic>(characteristic);
        // Records what setValue() stored before, so the caller must set the value first. The write
        // completes at once, without an event.
        c->written.append(c->value());
        return c->writeOk;
    }
    bool setCharacteristicNotification(const KQBTCharacteristicPtr &characteristic, bool on) override
    {
        auto c = std::static_pointer_cast<KQBTFakeCharacteristic>(characteristic);
        c->notifySwitches.append(on);
        if (!c->notifyOk)
            return false;
        if (on && c->notifyAfterMs >= 0)
            m_clock.after(c->notifyAfterMs, [this, c] {
                // The switch is looked at again when the notification is due: switched on at 0
                // with a delay of 200 and off at 100, it delivers nothing.
                if (!c->notifySwitches.isEmpty() && c->notifySwitches.last()) {
                    c->setValue(c->notifyValue);
                    fireRead(c);
                }
            });
        return true;
    }
    void setEvents(const KQBTDeviceEvents &events) override
    {
        // Replaces the whole set; an empty one detaches the listener. hasEvents() tells the two
        // apart by onConnect alone.
        QMutexLocker lock(&m_mutex);
        m_events = events;
        ++eventSets;
    }
    bool hasEvents() const
    {
        QMutexLocker lock(&m_mutex);
        return bool(m_events.onConnect);
    }
    void disconnectFromRemote()
    {
        m_connected = false;
        fire(&KQBTDeviceEvents::onDisconnect);
    }

    // Script.
    bool acceptConnect = true;
    int connectAfterMs = 40; // -1: the connect event never comes
    bool servicesOk = true;
    bool dropDuringRead = false;
    QList<KQBTFakeServicePtr> svcs;
    KQBTScanResponse advertised;
    int scannedTx = -1;
    // Record.
    int connects = 0;
    int disconnects = 0;
    int reads = 0;
    int eventSets = 0;
    bool forceRefresh = false;

private:
    void fire(std::function<void()> KQBTDeviceEvents::*which)
    {
        // The handler is copied under the lock and called after its release, so it may call
        // setEvents() itself without a deadlock.
        std::function<void()> f;
        {
            QMutexLocker lock(&m_mutex);
            f = m_events.*which;
        }
        if (f)
            f();
    }
    void fireRead(const KQBTCharacteristicPtr &c)
    {
        std::function<void(const KQBTCharacteristicPtr &)> f;
        {
            QMutexLocker lock(&m_mutex);
            f = m_events.onCharacteristicRead;
        }
        if (f)
            f(c);
    }

    // A reference: the clock must outlive the device.
    KQBTClock &m_clock;
    const QString m_id;
    const QString m_name;
    mutable QMutex m_mutex;
    KQBTDeviceEvents m_events;
    std::atomic<bool> m_connected{false};
};
using KQBTFakeDevicePtr = std::shared_ptr<KQBTFakeDevice>;

// Plays the list of advertisements anew for each discovery, with times counted from its start.
// State is checked when an event falls due, because entries already queued in the clock are not
// withdrawn.
class KQBTFakeManager : public IKQBTManager
{
public:
    explicit KQBTFakeManager(KQBTClock &clock)
        : m_clock(clock)
    {}
    bool isBluetoothOn() override { return radioOn; }
    QString adapterName() override { return adapter; }
    bool startDiscovery(int timeoutMs) override
    {
        // Noted before startOk is checked, so refused attempts are in the record too.
        discoveryTimeouts.append(timeoutMs);
        if (!startOk)
            return false;
        // Tells the events of this discovery from leftovers of an earlier one. With an
        // advertisement at 200, a discovery cancelled and restarted at 150 drops the old event at
        // 200, as the run is now 2, and delivers its own at 350.
        const int run = ++m_run;
        m_active = true;
        // Each event keeps its own copy of the entry, so advertise() calls made after the start
        // count only for the next discovery.
        for (const Advert &a : std::as_const(adverts))
            m_clock.after(a.atMs, [this, run, a] {
                if (m_active && m_run == run)
                    fireAdvert(a);
            });
        // Queued after the advertisements, so one due exactly at the timeout is still delivered
        // before the end. With neverEnds the discovery stays active until it is cancelled.
        if (!neverEnds)
            m_clock.after(timeoutMs, [this, run] {
                if (m_active && m_run == run) {
                    // Cleared before the event, so a discovery that the handler starts is not
                    // switched off again.
                    m_active = false;
                    fireEnd();
                }
            });
        return true;
    }
    void cancelDiscovery() override
    {
        // Cancelling does not fire onDiscoveryEnd; the pending events find m_active false and do
        // nothing.
        ++cancels;
        m_active = false;
    }
    void setEvents(const KQBTManagerEvents &events) override
    {
        QMutexLocker lock(&m_mutex);
        m_events = events;
    }
    bool hasEvents() const
    {
        QMutexLocker lock(&m_mutex);
        return bool(m_events.onDiscoverLEDevice);
    }

    struct Advert
    {
        // Counted from the start of the discovery, not from zero of the clock.
        int atMs;
        KQBTDevicePtr device;
        int rssi;
        KQBTScanResponse scan;
    };
    void advertise(int atMs, const KQBTDevicePtr &device, int rssi, const KQBTScanResponse &scan = {})
    {
        adverts.append({atMs, device, rssi, scan});
    }
    // Delivers an advertisement now, as a late platform event would.
    void fireAdvert(const Advert &a)
    {
        // Neither m_active nor the run is checked here, so a test can deliver an advertisement
        // after the discovery has ended.
        std::function<void(const KQBTDevicePtr &, int, const KQBTScanResponse &)> f;
        {
            QMutexLocker lock(&m_mutex);
            f = m_events.onDiscoverLEDevice;
        }
        if (f)
            f(a.device, a.rssi, a.scan);
    }

    // Script.
    bool radioOn = true;
    QString adapter = QStringLiteral("bt-adapter");
    bool startOk = true;
    bool neverEnds = false;
    QList<Advert> adverts;
    // Record.
    QList<int> discoveryTimeouts;
    int cancels = 0;

private:
    void fireEnd()
    {
        std::function<void()> f;
        {
            QMutexLocker lock(&m_mutex);
            f = m_events.onDiscoveryEnd;
        }
        if (f)
            f();
    }

    KQBTClock &m_clock;
    mutable QMutex m_mutex;
    KQBTManagerEvents m_events;
    std::atomic<bool> m_active{false};
    std::atomic<int> m_run{0};
};
using KQBTFakeManagerPtr = std::shared_ptr<KQBTFakeManager>;

// Manufacturer-specific data as on the air: the company identifier, then the payload.
inline KQBTScanResponse KQBT_Manufacturer(quint16 company, const QByteArray &payload)
{
    QByteArray bytes;
    // Low byte first: 0x0059 with the payload VORLAK becomes 59 00 followed by the six letters.
    bytes.append(char(company & 0xFF));
    bytes.append(char(company >> 8));
    bytes.append(payload);
    return {{KQBT_AD_MANUFACTURER_SPECIFIC, bytes}};
}

// The controller's environment over a scripted world.
inline KQBTEnv KQBT_FakeEnv(KQBTClock &clock, const KQBTFakeManagerPtr &manager)
{
    KQBTEnv env;
    // The manager is held by shared pointer, so it lives as long as the environment and is the
    // same one at each call. The clock is captured by reference below and must outlive every copy
    // of the environment.
    env.manager = [manager] { return manager; };
    env.pause = [&clock](int ms) { clock.pause(ms); };
    return env;
}
