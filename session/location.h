// The machine's position for the server's location command. One request at a time creates a sensor on
// the main thread over a platform position source (Qt Positioning), switches it on, waits for the first
// position while the status display offers a cancel action and the seconds left, then switches the
// sensor off and frees it. The answer is "latitude|longitude" or an error code beginning "!*F*!".
#pragma once

#include <QGeoPositionInfoSource>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class QGeoPositionInfo;

// Where a sensor gets its platform source: called on the main thread, the source belongs to parent.
// Null means that the platform offers none. The program uses Qt's default source; tests install a
// source that replays a recorded NMEA log. An empty factory restores the default.
using KQLocSourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;
void KQLoc_SetSourceFactory(KQLocSourceFactory factory);
QGeoPositionInfoSource *KQLoc_DefaultSource(QObject *parent);

// Seconds to wait for a position, and after which a silent sensor is switched off and on again.
extern std::atomic<int> KQLoc_Timeout;         // 30
extern std::atomic<int> KQLoc_RestartInterval; // 10
// The pause between two checks, the pause of a restart, and the clock of the wait (seconds on a
// monotonic clock). Tests shorten the pauses and run the clock faster.
struct KQLocTiming
{
    int checkPauseMs = 1000;
    int restartPauseMs = 100;
    std::function<double()> clock;
};
KQLocTiming &KQLoc_Timing();

// Called in the thread of a transaction, never on the main thread (it waits there).
QString KQLoc_GetCurrentLocation();
// A position as the answer writes it: both coordinates in degrees with up to 15 significant digits,
// joined by "|". Numbers on the wire use "." whatever the locale.
QString KQLoc_PositionText(double latitude, double longitude);
// True while a request runs.
bool KQLoc_RequestRunning();

class CKQLocationSensor : public QObject
{
public:
    // The platform sensor's state as the answer and the debug lines name it.
    enum class TSensorState { Added, Removed, Initializing, Ready, NoData, AccessDenied, Error };

    explicit CKQLocationSensor(QObject *owner = nullptr);
    ~CKQLocationSensor() override;

    // The wait for one position (any thread but the main thread).
    QString LocationShot();
    // Switches the sensor on or off on the main thread; "OK" or an error code.
    QString SetActive(bool active);
    // The cancel action of the status display.
    void LocationShotCancel();
    QString StateText() const;

    // The platform sensor: null when the platform offers none.
    QGeoPositionInfoSource *Sensor() const { return m_sensor; }

    // The answer once the position event or the cancel action wrote it; guarded by the request's lock.
    QString Koordinaten;

private:
    void LocationShotRcvChange(const QGeoPositionInfo &position);
    void StateChanged();
    void SensorChoosing();
    void setState(TSensorState state);
    QString switchOnMain(bool active);

    QPointer<QGeoPositionInfoSource> m_sensor;
    bool m_hasSensor = false;                   // read by the waiting thread; set once before the wait
    TSensorState m_state = TSensorState::Added; // main thread
    std::atomic<int> m_stateShared{int(TSensorState::Added)};
    bool m_active = false;
    bool m_unauthorised = false;
};
