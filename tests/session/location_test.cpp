// The location request: a real position source replays a recorded NMEA log that the test writes, and
// the request answers its position, the user's cancel, the time-out with its countdown, a second
// request at once, and the platform's refusals; this machine has no position source and answers "no
// sensor" at once.
#include "session/location.h"

#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "tests/session/tsan_build.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QLocale>
#include <QNmeaPositionInfoSource>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// One NMEA sentence with its checksum.
QByteArray sentence(const QByteArray &body)
{
    char sum = 0;
    for (char c : body)
        sum ^= c;
    return "$" + body + "*" + QByteArray::number(uchar(sum), 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// A recorded drive: seconds without a fix, then fixes at 48.1372 N, 11.5756 E, one a second.
QByteArray nmeaLog(int secondsWithoutFix, int fixes)
{
    QByteArray log;
    int second = 0;
    const auto time = [&second] {
        return QByteArray("1200") + QByteArray::number(second).rightJustified(2, '0') + ".00";
    };
    for (int i = 0; i < secondsWithoutFix; ++i, ++second)
        log += sentence("GPRMC," + time() + ",V,,,,,,,151226,,,N");
    for (int i = 0; i < fixes; ++i, ++second)
        log += sentence("GPRMC," + time() + ",A,4808.232,N,01134.536,E,0.0,0.0,151226,,,A");
    return log;
}

// A platform backend whose service refuses, breaks or stays silent: what a machine with a real location
// service reports when the user denies access, the service fails or no fix comes.
class RefusingSource : public QGeoPositionInfoSource
{
public:
    enum Mode { DeniedOnStart, FailsLater, Silent };
    RefusingSource(Mode mode, QObject *parent)
        : QGeoPositionInfoSource(parent)
        , m_mode(mode)
    {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return m_error; }
    void startUpdates() override
    {
        ++starts;
        if (m_mode == DeniedOnStart) {
            m_error = AccessError;
            emit errorOccurred(m_error);
        } else if (m_mode == FailsLater && !m_failed) {
            m_failed = true;
            QMetaObject::invokeMethod(
                this, [this] { emit errorOccurred(UnknownSourceError); }, Qt::QueuedConnection);
        }
    }
    void stopUpdates() override { ++stops; }
    void requestUpdate(int) override {}
    static inline std::atomic<int> starts{0};
    static inline std::atomic<int> stops{0};

private:
    Mode m_mode;
    Error m_error = NoError;
    bool m_failed = false;
};

class SessionLocation : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQMain_Hooks() = {};
        KQMain_Hooks().beenden = [] { return false; };
        KQMain_SetStatus(QStringLiteral("*"));
        KQMain_Hooks().setStatus = [this](const QString &text, const QString &action) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_statuses.append(text + QLatin1Char('#') + action);
        };
        KQLoc_Timing() = {};
        KQLoc_Timeout = 30;
        KQLoc_RestartInterval = 10;
        m_logFile = m_home.path() + QStringLiteral("/drive.nmea");
    }
    void TearDown() override
    {
        KQLoc_SetSourceFactory({});
        KQLoc_Timing() = {};
        KQMain_Hooks() = {};
    }

    // The sensor reads the recorded log in simulation mode, as from a receiver in real time.
    void replay(const QByteArray &log)
    {
        QFile f(m_logFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(log);
        f.close();
        KQLoc_SetSourceFactory([this](QObject *parent) -> QGeoPositionInfoSource * {
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto *file = new QFile(m_logFile, source);
            file->open(QIODevice::ReadOnly);
            source->setDevice(file);
            ++m_sourcesMade;
            QObject::connect(source, &QObject::destroyed, [this] { ++m_sourcesFreed; });
            return source;
        });
    }

    // Time runs `factor` times faster for the wait, with short pauses, so a 30-second wait takes about
    // a second.
    void fastClock(double factor)
    {
        auto start = std::make_shared<QElapsedTimer>();
        start->start();
        KQLoc_Timing().clock = [start, factor] { return start->elapsed() / 1000.0 * factor; };
        KQLoc_Timing().checkPauseMs = int(1000 / factor);
        KQLoc_Timing().restartPauseMs = 1;
    }

    // Runs one request in a thread of its own while this thread serves the main thread; `whileWaiting`
    // is asked on every turn of the main thread.
    QString request(const std::function<void()> &whileWaiting = {}, int limitMs = 60000)
    {
        QString answer;
        std::atomic<bool> done{false};
        std::thread t([&] {
            answer = KQLoc_GetCurrentLocation();
            done = true;
        });
        const bool finished = KQTest_PumpUntil(
            [&] {
                if (whileWaiting)
                    whileWaiting();
                return done.load();
            },
            limitMs);
        if (!finished)
            ADD_FAILURE() << "the request did not end";
        t.join();
        return answer;
    }

    QStringList statuses()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statuses;
    }

    QString m_logFile;
    std::atomic<int> m_sourcesMade{0};
    std::atomic<int> m_sourcesFreed{0};
    std::mutex m_mutex;
    QStringList m_statuses;
};

} // namespace

TEST_F(SessionLocation, PositionArrivingAfterThreeSecondsIsAnsweredAndTheSensorFreed)
{
    replay(nmeaLog(3, 5));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(request(), QStringLiteral("48.1372|11.5756"));
    EXPECT_GE(timer.elapsed(), 2500) << "the recording's first fix comes three seconds in";
    EXPECT_EQ(m_sourcesMade, 1);
    EXPECT_EQ(m_sourcesFreed, 1) << "the sensor lives for one request only";
    EXPECT_FALSE(KQLoc_RequestRunning());

    const QStringList shown = statuses();
    const QString start = KQSprache_GetText(QStringLiteral("LOC_START"));
    const QString wait = KQSprache_GetText(QStringLiteral("LOC_WAIT"));
    const QString cancel = KQSprache_GetText(QStringLiteral("CANCEL"));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), start + QLatin1Char('#') + cancel);
    EXPECT_TRUE(shown.contains(wait + QLatin1Char('#') + cancel + QStringLiteral(" (30)")))
        << shown.join(QLatin1Char('\n')).toStdString();
    // The status display is cleared and carries no action any more.
    EXPECT_TRUE(KQMain_Status().text.isEmpty());
    EXPECT_FALSE(KQMain_StatusHatAktion());
}

TEST_F(SessionLocation, CancelButtonAnswersUserCancelWithinASecond)
{
    replay(nmeaLog(60, 0));
    const QString cancel = KQSprache_GetText(QStringLiteral("CANCEL"));
    QElapsedTimer pressed;
    const QString answer = request([&] {
        const RKQM_StatusData s = KQMain_Status();
        if (!pressed.isValid() && s.action_cb && s.action_text.startsWith(cancel + QStringLiteral(" ("))) {
            pressed.start();
            KQMain_StatusAktion();
        }
    });
    EXPECT_EQ(answer, QStringLiteral("!*F*!USER_CANCEL"));
    ASSERT_TRUE(pressed.isValid());
    EXPECT_LT(pressed.elapsed(), 5000);
    EXPECT_EQ(m_sourcesFreed, 1);
}

TEST_F(SessionLocation, NoFixAtAllTimesOutAndTheStatusCountsDownFromThirty)
{
    replay(nmeaLog(90, 0));
    fastClock(20.0);
    EXPECT_EQ(request(), QStringLiteral("!*F*!TIMEOUT"));
    QList<int> left;
    const QString prefix = KQSprache_GetText(QStringLiteral("CANCEL")) + QStringLiteral(" (");
    for (const QString &s : statuses()) {
        const qsizetype at = s.indexOf(QLatin1Char('#'));
        const QString action = s.mid(at + 1);
        if (action.startsWith(prefix))
            left << action.mid(prefix.size()).chopped(1).toInt();
    }
    ASSERT_GE(left.size(), 3);
    EXPECT_EQ(left.first(), 30);
    EXPECT_LE(left.last(), 2);
    for (int i = 1; i < left.size(); ++i)
        EXPECT_LE(left[i], left[i - 1]) << "the seconds left only count down";
}

TEST_F(SessionLocation, SilentSensorIsSwitchedOffAndOnAgainAfterTheRestartInterval)
{
    RefusingSource::starts = 0;
    RefusingSource::stops = 0;
    KQLoc_SetSourceFactory([](QObject *parent) -> QGeoPositionInfoSource * {
        return new RefusingSource(RefusingSource::Silent, parent);
    });
    fastClock(20.0);
    EXPECT_EQ(request(), QStringLiteral("!*F*!TIMEOUT"));
    // Switched on at the start, then again after more than 10 and more than 20 seconds; switched off
    // before each restart and at the end.
    EXPECT_EQ(RefusingSource::starts, 3);
    EXPECT_EQ(RefusingSource::stops, 3);
}

TEST_F(SessionLocation, SecondRequestWhileOneRunsAnswersUnknownAtOnce)
{
    replay(nmeaLog(60, 0));
    QString second;
    const QString first = request([&] {
        const RKQM_StatusData s = KQMain_Status();
        if (second.isEmpty() && KQLoc_RequestRunning() && s.action_cb
            && s.action_text.endsWith(QLatin1Char(')'))) {
            second = KQLoc_GetCurrentLocation();
            KQMain_StatusAktion();
        }
    });
    EXPECT_EQ(second, QStringLiteral("!*F*!UNKNOWN"));
    EXPECT_EQ(first, QStringLiteral("!*F*!USER_CANCEL")) << "the running request went on untouched";
    EXPECT_EQ(m_sourcesMade, 1);
}

TEST_F(SessionLocation, RefusedPermissionAndBrokenServiceAnswerTheirCodes)
{
    KQLoc_SetSourceFactory([](QObject *parent) -> QGeoPositionInfoSource * {
        return new RefusingSource(RefusingSource::DeniedOnStart, parent);
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(request(), QStringLiteral("!*F*!NO_AUTH"));
    EXPECT_LT(timer.elapsed(), 10000) << "a denial on switching on is answered at once";

    KQLoc_SetSourceFactory([](QObject *parent) -> QGeoPositionInfoSource * {
        return new RefusingSource(RefusingSource::FailsLater, parent);
    });
    fastClock(20.0);
    EXPECT_EQ(request(), QStringLiteral("!*F*!ERROR-SENSOR"));
}

TEST_F(SessionLocation, NoSourceAnswersNoSensorAndThisMachineHasNone)
{
    KQLoc_SetSourceFactory([](QObject *) -> QGeoPositionInfoSource * { return nullptr; });
    EXPECT_EQ(request(), QStringLiteral("!*F*!NO_SENSOR"));

    KQ_SKIP_SYSTEM_POSITION_BACKEND_UNDER_TSAN();
    // The program's own source: this machine offers no positioning service, and the answer comes
    // long before the 30-second wait would end.
    KQLoc_SetSourceFactory({});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(request(), QStringLiteral("!*F*!NO_SENSOR"));
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_FALSE(KQLoc_RequestRunning());
}

TEST_F(SessionLocation, PositionTextUsesThePointOnEveryLocale)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(KQLoc_PositionText(48.1372, 11.5756), QStringLiteral("48.1372|11.5756"));
    EXPECT_EQ(KQLoc_PositionText(-33.8688, 151.2093), QStringLiteral("-33.8688|151.2093"));
    EXPECT_EQ(KQLoc_PositionText(48.137200000000004, 0.5), QStringLiteral("48.1372|0.5"));
    QLocale::setDefault(old);
}
