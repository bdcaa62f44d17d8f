// Style files and style lookup. A style is a flat "key=value" list; keys are style name, "*", state
// part ("..", ".h", "f.", "fh"), "*" and property ("Button*f.*Frame_FuellFarbe"), found regardless of case.
// Two styles are built in (":/style/kqstyle_classic.style", the default also called "STANDARD", and
// "kqstyle_modern.style"); a released file of the same name in the resources folder takes precedence.
// A key that a lookup misses is added to the style in memory at once; writing the style file back is
// deferred to the event loop (or KQStyle_FlushWrites), so a lookup inside a paint never touches the disk.
// Main thread only.
#pragma once

#include <QString>
#include <QStringList>

// The largest style file read (the built-in ones have some 10 KB). A larger file in the resources folder is
// passed over like an unreadable one, in favour of the built-in style, and named in the debug log.
inline constexpr qint64 KQ_STYLE_FILE_MAX_BYTES = 2 * 1024 * 1024;

struct RKQCtrl_Base;

// ---- Style module ----------------------------------------------------------------------------------------

// "classic".
QString KQStyle_DefaultStyleName();
// The name of the style last loaded.
QString KQStyle_ActiveStyleName();

// Loads a style ("STANDARD" is the default style); true when a file or built-in resource was read.
// Throws EKQ_Exception when the default style cannot be loaded. For another name without file and
// resource the previous style stays in force and the result is false.
bool LoadStyle(const QString &name);
// The value of a full key from the active style, else from the default style. Unless NoAdd, a key that
// is missing is added (active style: with the default style's value; default style: empty) and written
// back (deferred).
void GetStyleValue(QString &value, const QString &key, bool NoAdd);
// Frees both lists (after writing pending write-backs); lookups then answer empty until the next load.
void FreeStyles();

// Writes the pending write-backs now: each changed style is sorted by whole lines without regard to case
// and saved atomically as UTF-8 with byte-order mark to "kqstyle_" + name + ".style" in the resources
// folder. A file name that is not a safe name part is never written. Answers false when a write failed.
bool KQStyle_FlushWrites();
bool KQStyle_HasPendingWrites();

// Inspection (tests, debug panel): the lines of the active and the default list, and whether the
// default style is the one in force (both are one list).
QStringList KQStyle_ActiveLines();
QStringList KQStyle_StandardLines();
bool KQStyle_ListsShared();

// ---- Per-control lookup (uses StyleName, StyleZusatz, StyleAktiv and State of the control) ---------------

// Chooses the state part: "fh", ".h", "f." when that section is active, else ".." when the style name
// is active at all, else empty (the control takes no style values).
void ComputeStyleState(RKQCtrl_Base &ctrl);
// The state's value, else the normal value, else def. Throws EKQ_Exception for an empty prop.
void GetStyleProp(QString &value, RKQCtrl_Base &ctrl, const QString &prop, const QString &def, bool NoAdd);
QString GetStyleProp(RKQCtrl_Base &ctrl, const QString &prop, const QString &def, bool NoAdd);
// On when the value is neither empty nor "N".
bool GetStyleBool(RKQCtrl_Base &ctrl, const QString &prop, bool NoAdd);
// The value as an integer; empty or no integer gives def.
int GetStyleInt(RKQCtrl_Base &ctrl, const QString &prop, int def, bool NoAdd);
