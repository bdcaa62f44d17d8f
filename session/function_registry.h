// The server-function registry: four fixed slots that modules above the session fill at start-up
// (main menu, biometric confirmation, file functions, object controller), and the dispatch that the
// command dispatch calls for a word its own table did not answer.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A handler receives a cleared result and answers with a result text.
using KQFunctionHandler
    = std::function<void(QString &result, const QString &name, const QStringList &params)>;

struct KQFunctionSlots
{
    KQFunctionHandler hauptmenue; // the name "HAUPTMENUE"
    KQFunctionHandler fingerAuth; // the name "FINGERAUTH"
    KQFunctionHandler kqFile;     // names beginning with "KQFILE_"
    KQFunctionHandler kqObjCtrl;  // names beginning with "KQOBJCTRL_"
};

// Written once by the modules' start code before any task runs; read only afterwards.
KQFunctionSlots &KQFunctions_Slots();

// The result of the first filled slot whose rule matches (case-sensitive), empty when none does.
// A handler's exception passes on to the caller.
void KQFunctions_Dispatch(QString &result, const QString &name, const QStringList &params);
