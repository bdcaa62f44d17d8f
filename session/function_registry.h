// The server-function registry: four fixed slots that modules above the session fill at start-up
// (main menu, biometric confirmation, file functions, object controller), and the dispatch that the
// command dispatch calls for a word its own table did not answer. Beside it, the table of the names
// among the parameters of every server command, which the dispatch checks before a command runs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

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

// ---- Names in server commands -----------------------------------------------------------------------

// The longest name the server may send (file, folder, object, window, control, setting word, command
// word, debug or language name). No real name comes near it; a longer one is refused where the message
// is read, before any handler copies or quotes it.
inline constexpr qsizetype KQ_NAME_MAX = 4096;
// How much of a refused name the error answer quotes.
inline constexpr qsizetype KQ_REFUSED_NAME_HEAD = 64;

// Where the names of one command are among its parameters. A command word may match several rows;
// each adds its positions (a row with p0 holds only when the first parameter is that word). The table
// is also the list of the commands and of the parameter positions each of them reads.
struct KQCommandNames
{
    const char *word;     // the command word, or a prefix of it
    bool prefix;          // word is a prefix
    const char *p0;       // nullptr, or the first parameter this row needs
    int count;            // the parameter positions the command reads
    quint32 names;        // bit i: parameter i is a name
    int descriptionsFrom; // -1, or: every parameter from here on is a description list ...
    quint32 descNames;    // ... whose fields with these bits are names
    int namesFrom;        // -1, or: every parameter from here on is a name
};
const QList<KQCommandNames> &KQCommand_NameTable();

// Empty when the command word and every name among the parameters fit KQ_NAME_MAX, else the error
// answer ("!FEHLER!" 0x03 and a short text that quotes a bounded head of the name). paramField is the
// parameter field as the server wrote it (its own last character separates the parameters); nothing
// is copied, so a refused message costs no more than its text.
QString KQCommand_CheckNames(QStringView word, QStringView paramField);
