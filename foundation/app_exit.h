// The program's one way out: every exit of the program goes through KQApp_Exit, whose routine tests
// replace so that nothing in a test process really ends it.
#pragma once

#include <functional>

using KQExitRoutine = std::function<void(int exitCode)>;

// Ends the program with the exit code through the current routine. The default routine leaves the
// application's event loop (QCoreApplication::exit) when an application object exists, otherwise it
// ends the process with std::exit.
void KQApp_Exit(int exitCode);
// Installs a routine (empty restores the default) and answers the one it replaces.
KQExitRoutine KQApp_SetExitRoutine(KQExitRoutine routine);
