// The server's debug, clipboard, test, location and notification commands through one real exchange
// (see command_support.h), in a work folder laid out afresh for every input. The input's first message
// (up to the first 0x01) is the position receiver's NMEA log, which the location sensor replays; the
// rest are the commands. Time runs fast for the position wait and the test functions do not pause.
#include "fuzz/command_support.h"
#include "fuzz/fuzz_support.h"

#include "foundation/debug_log.h"
#include "session/debug_commands.h"
#include "session/location.h"
#include "session/notification.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNmeaPositionInfoSource>

#include <cstdlib>
#include <memory>

namespace {

const QStringList kWords = {QStringLiteral("DEBUG"), QStringLiteral("CLIPBOARD"), QStringLiteral("TESTFUNC"),
                            QStringLiteral("LOCATION"), QStringLiteral("NOTIFICATION")};

QString nmeaFile()
{
    return KQFuzz_Home() + QStringLiteral("/receiver.nmea");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    static const bool installed = [] {
        KQDeviceCommands_Install();
        KQTestFunc_Timing().reconnectWaitMs = 0;
        KQTestFunc_Timing().pingPongStepMs = 0;
        KQTestFunc_Timing().clipboardPauseMs = 0;
        KQNotification_Backend() = {};
        KQLoc_Timeout = 2;
        KQLoc_RestartInterval = 1;
        // A wait of two seconds takes a tenth of one.
        auto start = std::make_shared<QElapsedTimer>();
        start->start();
        KQLoc_Timing().clock = [start] { return start->elapsed() / 1000.0 * 20; };
        KQLoc_Timing().checkPauseMs = 5;
        KQLoc_Timing().restartPauseMs = 1;
        KQLoc_SetSourceFactory([](QObject *parent) -> QGeoPositionInfoSource * {
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto *file = new QFile(nmeaFile(), source);
            file->open(QIODevice::ReadOnly);
            source->setDevice(file);
            return source;
        });
        return true;
    }();
    (void)installed;

    KQDebug_FreeObject();
    KQFuzz_ResetWorkFolder();
    KQDebug_CreateObject();
    // Ended before the program's statics go, as the program itself ends it.
    static const int freedAtExit = std::atexit(KQDebug_FreeObject);
    (void)freedAtExit;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\x01');
    const QByteArray nmea = end < 0 ? input : input.left(end);
    const QByteArray commands = end < 0 ? QByteArray() : input.mid(end + 1);
    QFile file(nmeaFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(nmea);
    file.close();
    KQFuzz_PlayCommands(kWords, reinterpret_cast<const uint8_t *>(commands.constData()),
                        size_t(commands.size()));
    return 0;
}
