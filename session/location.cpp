/*
 * Fetches the device position for one request at a time and answers it as text, either
 * "latitude|longitude" or a code beginning with "!*F*!". The requesting thread has a sensor object
 * created on the main thread, switches it on and then polls one text field until something is in
 * it or a limit is reached. Position updates and a user's cancel both write that field, under a
 * lock that exists only while a request runs. Source errors travel separately, as a state that the
 * polling loop reads as text. Sensor and lock are released in that order when the request ends.
 */
#include "session/location.h"

#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

// Both limits are in seconds. A shot reads them once at its start, so a change applies to the next
// shot.
std::atomic<int> KQLoc_Timeout{30};
std::atomic<int> KQLoc_RestartInterval{10};

namespace {
// Also the answer to a request that arrives while another one runs.
const QString kUnknown = QStringLiteral("!*F*!UNKNOWN");
const QString kNoSensor = QStringLiteral("!*F*!NO_SENSOR");
const QString kNoAuth = QStringLiteral("!*F*!NO_AUTH");
const QString kErrorSensor = QStringLiteral("!*F*!ERROR-SENSOR");
const QString kOK = QStringLiteral("OK");
const QString SrcShot = QStringLiteral("CKQLocationSensor.LocationShot");

// KQLoc_Lock: exists only while a request runs. Taking it is one step under the guard, so two
// requests can never both believe they are alone.
std::mutex g_guard;
// Null means that no request runs. Users take their own copy of the pointer, so the mutex outlives
// a reset that happens while a handler is still writing.
std::shared_ptr<std::shared_mutex> g_lock;

std::mutex g_factoryMutex;
KQLocSourceFactory g_factory;

std::shared_ptr<std::shared_mutex> currentLock()
{
    std::lock_guard<std::mutex> guard(g_guard);
    return g_lock;
}

// Seconds on a clock that can be replaced through the timing object. The built-in clock counts
// from its first use, so only differences between two calls mean anything.
double nowSeconds()
{
    if (const auto &clock = KQLoc_Timing().clock)
        return clock();
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Rounds to the nearest whole second, with halves going to the even number in the default rounding
// mode: 9.5 gives 10, and 10.5 gives 10 too.
int rounded(double seconds)
{
    return int(std::nearbyint(seconds));
}
} // namespace

// No lock guards this object; change it before a request starts, not during one.
KQLocTiming &KQLoc_Timing()
{
    static KQLocTiming timing;
    return timing;
}

// Applies to sensors created afterwards. An empty factory brings the default source back.
void KQLoc_SetSourceFactory(KQLocSourceFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

QGeoPositionInfoSource *KQLoc_DefaultSource(QObject *parent)
{
    return QGeoPositionInfoSource::createDefaultSource(parent);
}

QString KQLoc_PositionText(double latitude, double longitude)
{
    return QString::number(latitude, 'g', 15) + QLatin1Char('|') + QString::number(longitude, 'g', 15);
}

bool KQLoc_RequestRunning()
{
    return currentLock() != nullptr;
}

QString KQLoc_GetCurrentLocation()
{
    KQ_TRACE("KQLoc_GetCurrentLocation");
    QString answer = kUnknown;
    {
        std::lock_guard<std::mutex> guard(g_guard);
        // A second request is turned away at once instead of waiting. It returns before the
        // release object below exists, so it cannot drop the running request's lock.
        if (g_lock)
            return answer;
        g_lock = std::make_shared<std::shared_mutex>();
    }
    // Removes the lock on every way out from here on, exceptions included; otherwise all later
    // requests would be refused.
    struct Release
    {
        ~Release()
        {
            std::lock_guard<std::mutex> guard(g_guard);
            g_lock.reset();
        }
    } release;

    CKQLocationSensor *sensor = nullptr;
    QPointer<CKQLocationSensor> alive;
    // The sensor must belong to the main thread, because its signal handlers run in the thread it
    // lives in.
    KQTask_SyncToMain(QStringLiteral("KQLoc_GetCurrentLocation|CreateLocSense"), [&] {
        sensor = new CKQLocationSensor(nullptr);
        alive = sensor;
    });
    if (!sensor)
        return QStringLiteral("!*F*!ERROR-CREATE_SENSOR");

    // Holds a guarded pointer, so a cancel that comes after the sensor was deleted does nothing.
    const auto cancel = [alive] {
        if (alive)
            alive->LocationShotCancel();
    };
    KQMain_SetStatus(KQSprache_GetText(QStringLiteral("LOC_START")),
                     KQSprache_GetText(QStringLiteral("CANCEL")), cancel);
    // A standard exception becomes the answer, so the status reset and the deletion below still
    // take place.
    try {
        answer = sensor->LocationShot();
    } catch (const std::exception &e) {
        answer = QStringLiteral("!*F*!ERROR-") + KQDebug_ExceptionText(e);
    }
    KQMain_SetStatus(QStringLiteral("*"), QString(), {});
    // Deleted on the main thread, where the destructor stops the updates directly. The lock goes
    // only after this, when the function returns.
    KQTask_SyncToMain(QStringLiteral("KQLoc_GetCurrentLocation|FreeLocSense"), [&] { delete sensor; });
    return answer;
}

CKQLocationSensor::CKQLocationSensor(QObject *owner)
    : QObject(owner)
{
    KQLocSourceFactory factory;
    {
        // Copied out so that the factory runs without the mutex held.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    // A factory that is set has the last word: if it returns null, the default source is not
    // tried.
    QGeoPositionInfoSource *source = factory ? factory(this) : KQLoc_DefaultSource(this);
    // A backend that can reach no positioning service (no daemon, no bus) offers no method: this
    // machine has no location sensor then.
    if (source && source->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods) {
        delete source;
        source = nullptr;
    }
    m_sensor = source;
    m_hasSensor = source != nullptr;
    // Called before the early return so that a missing sensor is logged too.
    SensorChoosing();
    if (!source)
        return;
    connect(source, &QGeoPositionInfoSource::positionUpdated, this,
            [this](const QGeoPositionInfo &info) { LocationShotRcvChange(info); });
    // Errors only change the state here; the polling loop decides when a state ends the request. A
    // later valid position sets the state back to Ready.
    connect(source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) {
                switch (error) {
                case QGeoPositionInfoSource::AccessError:
                    setState(TSensorState::AccessDenied);
                    break;
                case QGeoPositionInfoSource::ClosedError:
                    setState(TSensorState::Removed);
                    break;
                case QGeoPositionInfoSource::UpdateTimeoutError:
                    setState(TSensorState::NoData);
                    break;
                case QGeoPositionInfoSource::UnknownSourceError:
                    setState(TSensorState::Error);
                    break;
                case QGeoPositionInfoSource::NoError:
                    break;
                }
            });
}

CKQLocationSensor::~CKQLocationSensor()
{
    switchOnMain(false);
}

// Keeps two copies: m_state for decisions on the main thread, m_stateShared for StateText, which
// the requesting thread calls. Both are set before StateChanged logs the new text.
void CKQLocationSensor::setState(TSensorState state)
{
    m_state = state;
    m_stateShared = int(state);
    StateChanged();
}

// LocationShot compares these texts ("AccessDenied", "Error"), so changing one here means changing
// it there.
QString CKQLocationSensor::StateText() const
{
    if (!m_hasSensor)
        return QStringLiteral("NO_SENSOR");
    switch (TSensorState(m_stateShared.load())) {
    case TSensorState::Added:
        return QStringLiteral("Added");
    case TSensorState::Removed:
        return QStringLiteral("Removed");
    case TSensorState::Initializing:
        return QStringLiteral("Initializing");
    case TSensorState::Ready:
        return QStringLiteral("Ready");
    case TSensorState::NoData:
        return QStringLiteral("NoData");
    case TSensorState::AccessDenied:
        return QStringLiteral("AccessDenied");
    case TSensorState::Error:
        return QStringLiteral("Error");
    }
    return QStringLiteral("!!Unkown!");
}

// Must run on the main thread. Repeating a call with the same value neither starts nor stops the
// source again, which lets the polling loop call it in each round.
QString CKQLocationSensor::switchOnMain(bool active)
{
    try {
        if (!active) {
            if (m_sensor && m_active)
                m_sensor->stopUpdates();
            m_active = false;
            return kOK;
        }
        if (!m_sensor)
            return kNoSensor;
        if (!m_active) {
            m_sensor->startUpdates();
            m_active = true;
            // Other states survive a restart, so an earlier AccessDenied or Error stays visible to
            // the polling loop.
            if (m_state == TSensorState::Added || m_state == TSensorState::Removed)
                setState(TSensorState::Initializing);
        }
        // The backend reports a refused permission as an access error of the source.
        if (m_sensor->error() == QGeoPositionInfoSource::AccessError)
            return kNoAuth;
        return kOK;
    } catch (const std::exception &e) {
        return QStringLiteral("!*F*!ERROR-") + KQDebug_ExceptionText(e);
    }
}

// Carries the switch to the main thread and hands its result text back to the calling thread.
QString CKQLocationSensor::SetActive(bool active)
{
    QString result = kOK;
    KQTask_SyncToMain(
        QStringLiteral("CKQLocationSensor.SetActive|")
            + (active ? QStringLiteral("True") : QStringLiteral("False")),
        [&] { result = switchOnMain(active); }, {}, true);
    return result;
}

// Runs in the requesting thread and blocks it until there is a position, a cancel, an error, the
// time limit or the program's end.
QString CKQLocationSensor::LocationShot()
{
    KQ_TRACE("CKQLocationSensor.LocationShot");
    std::shared_ptr<std::shared_mutex> lock = currentLock();
    if (!lock)
        lock = std::make_shared<std::shared_mutex>();
    const KQLocTiming timing = KQLoc_Timing();
    const int timeout = KQLoc_Timeout;
    const int restartInterval = KQLoc_RestartInterval;

    QString answer = kUnknown;
    {
        // Emptied before the source starts, since a position may arrive as soon as it is on and
        // must not be wiped.
        std::unique_lock<std::shared_mutex> write(*lock);
        Koordinaten.clear();
    }
    QString r = SetActive(true);
    if (r != kOK)
        return r;

    const double start = nowSeconds();
    // start measures the whole request, restart only the current attempt.
    double restart = start;
    int attempt = 1;
    int waited = 0;
    for (;;) {
        {
            std::shared_lock<std::shared_mutex> read(*lock);
            answer = Koordinaten;
        }
        // Any text ends the wait, be it a position or the cancel code. It is looked at before the
        // limits, so a position that came during the last pause wins over a time-out.
        if (!answer.isEmpty())
            break;
        waited = rounded(nowSeconds() - start);
        // A denied or failed state gets time to recover: 9.4 seconds round to 9 and go on, 9.5
        // round to 10 and end the request.
        if (waited > 9) {
            const QString state = StateText();
            if (state == QLatin1String("AccessDenied")) {
                answer = kNoAuth;
                break;
            }
            if (state == QLatin1String("Error")) {
                answer = kErrorSensor;
                break;
            }
        }
        if (waited >= timeout) {
            // With a limit of 9 seconds or less the check above may not have applied yet, so both
            // states are told apart from a plain time-out here again.
            const QString state = StateText();
            answer = state == QLatin1String("AccessDenied") ? kNoAuth
                     : state == QLatin1String("Error")      ? kErrorSensor
                                                            : QStringLiteral("!*F*!TIMEOUT");
            break;
        }
        // The rounded time must exceed the interval: with 10, a restart comes after just over 10.5
        // seconds. This branch only switches off and pauses; the call below switches on again.
        if (rounded(nowSeconds() - restart) > restartInterval) {
            SetActive(false);
            sleepMs(timing.restartPauseMs);
            ++attempt;
            // Taken after the pause, so the pause does not count towards the new attempt, though
            // it does count towards the overall limit.
            restart = nowSeconds();
        }
        // Starts the source after a restart; in other rounds it just checks again for a missing
        // sensor or a refused permission.
        r = SetActive(true);
        if (r != kOK) {
            answer = r;
            break;
        }
        const QString left = QString::number(timeout - waited);
        KQDebug_Write(QString(), SrcShot,
                      QStringLiteral("Loc_Wait -Idx:") + QString::number(attempt) + QStringLiteral(" -T:")
                          + left + QStringLiteral(" -State:") + StateText(),
                      true);
        KQMain_SetStatus(KQSprache_GetText(QStringLiteral("LOC_WAIT")),
                         KQSprache_GetText(QStringLiteral("CANCEL")) + QStringLiteral(" (") + left
                             + QLatin1Char(')'),
                         [self = QPointer<CKQLocationSensor>(this)] {
                             if (self)
                                 self->LocationShotCancel();
                         });
        sleepMs(timing.checkPauseMs);
        // The program is ending: nobody waits for the answer any more.
        if (KQMain_Beenden())
            break;
    }
    // Reached from every exit of the loop, so the source does not keep running after the answer.
    SetActive(false);
    KQDebug_Write(QString(), SrcShot,
                  answer + QStringLiteral(" (nach ") + QString::number(waited) + QStringLiteral(" Sekunden)"),
                  true);
    return answer;
}

void CKQLocationSensor::LocationShotRcvChange(const QGeoPositionInfo &position)
{
    // An invalid position changes neither the state nor the stored text.
    if (!position.isValid() || !position.coordinate().isValid())
        return;
    setState(TSensorState::Ready);
    const std::shared_ptr<std::shared_mutex> lock = currentLock();
    // Without a running request the position is dropped; only the state has been updated.
    if (!lock)
        return;
    std::unique_lock<std::shared_mutex> write(*lock);
    Koordinaten = KQLoc_PositionText(position.coordinate().latitude(), position.coordinate().longitude());
}

// Uses the same field as a position, so the loop notices the cancel at its next look, after the
// current pause.
void CKQLocationSensor::LocationShotCancel()
{
    const std::shared_ptr<std::shared_mutex> lock = currentLock();
    if (!lock)
        return;
    std::unique_lock<std::shared_mutex> write(*lock);
    Koordinaten = QStringLiteral("!*F*!USER_CANCEL");
}

void CKQLocationSensor::StateChanged()
{
    KQDebug_Write(QString(), QStringLiteral("CKQLocationSensor.StateChanged"),
                  KQDebug_ObjInfo(QStringLiteral("Sender"), m_sensor.data()) + StateText(), true);
}

// Only writes to the log; the source was already picked in the constructor. The count is 0 or 1,
// as a sensor object holds a single source.
void CKQLocationSensor::SensorChoosing()
{
    const QString src = QStringLiteral("CKQLocationSensor.SensorChoosing");
    if (!KQDebug_IsOn(QString()))
        return;
    const int count = m_sensor ? 1 : 0;
    KQDebug_Write(QString(), src,
                  KQDebug_ObjInfo(QStringLiteral("Sender"), this) + QStringLiteral(" - Anzahl Sensoren: ")
                      + QString::number(count),
                  true);
    if (m_sensor)
        KQDebug_Write(QString(), src,
                      QStringLiteral("# Sensor 1 - Name:") + m_sensor->sourceName()
                          + QStringLiteral(" - Beschr:") + QStringLiteral(" - Type:")
                          + QString::number(int(m_sensor->supportedPositioningMethods())),
                      true);
}
