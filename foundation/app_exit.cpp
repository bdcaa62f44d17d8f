// The replaceable exit routine.
#include "foundation/app_exit.h"

#include "foundation/jump_history.h"

#include <QCoreApplication>

#include <cstdlib>
#include <mutex>

namespace {

// Guards the routine below, which may be read and replaced from different threads.
std::mutex g_mutex;

KQExitRoutine &routine()
{
    // Never deleted, so an exit requested while static objects are being destroyed still finds it.
    static KQExitRoutine *r = new KQExitRoutine;
    return *r;
}

void defaultExit(int exitCode)
{
    if (QCoreApplication::instance()) {
        // Thread-safe: it posts the request to leave the event loop.
        QCoreApplication::exit(exitCode);
        return;
    }
    std::exit(exitCode);
}

}  // namespace

void KQApp_Exit(int exitCode)
{
    KQJumpH_Note(QStringLiteral("KQApp_Exit(") + QString::number(exitCode) + QLatin1Char(')'));
    KQExitRoutine current;
    {
        // Only the copy is made under the lock. The routine runs after its release and may
        // therefore call KQApp_SetExitRoutine itself without a deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        current = routine();
    }
    if (current)
        current(exitCode);
    else
        defaultExit(exitCode);
}

KQExitRoutine KQApp_SetExitRoutine(KQExitRoutine newRoutine)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    KQExitRoutine previous = std::move(routine());
    routine() = std::move(newRoutine);
    return previous;
}
