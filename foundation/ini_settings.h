// INI settings: one value read or written per call, in a plain INI file that a person may edit.
// Reading never fails (it answers the default) and documents a missing key by writing its default.
// The parsed file is kept: it is read again only when it changed on disk, and rewritten only when a
// value changes.
#pragma once

#include <QString>

#include "foundation/error_handler.h"

// Raised for missing arguments; handled inside the procedures.
class EKQFile_IniExc : public EKQ_Exception
{
public:
    explicit EKQFile_IniExc(const QString &message,
                            const QString &className = QStringLiteral("EKQFile_IniExc"))
        : EKQ_Exception(message, className)
    {}
};
class EKQFile_IniExc_ZentralOK : public EKQFile_IniExc
{
public:
    explicit EKQFile_IniExc_ZentralOK(const QString &message)
        : EKQFile_IniExc(message, QStringLiteral("EKQFile_IniExc_ZentralOK"))
    {}
};

// Bounds of what the settings file holds, so that no stored text can make a start slow. The longest
// real value is a host name (at most 253 characters) or the store key (32); a real file is a few KiB. A
// value past KQINI_MAX_VALUE_CHARS is neither written (nor written back as a default) nor read (the read
// answers the default). A line past KQINI_MAX_LINE_BYTES without its line end (only an earlier version
// wrote such lines) is passed over unread and the file written back without it. A file whose other
// lines, each with the line end a rewrite gives it, come to more than KQINI_MAX_FILE_BYTES, or that is
// longer than KQINI_MAX_SCAN_BYTES, is not read (reading stops where that shows) and not rewritten:
// every read answers the default and every write False. The bounds count what a rewrite writes, so a
// file read once is read whole again after a rewrite; a write that would take a line or the file past
// them is refused. Each refusal leaves a debug line, kept until a log runs when none does yet.
inline constexpr qsizetype KQINI_MAX_VALUE_CHARS = 8 * 1024;
inline constexpr qsizetype KQINI_MAX_LINE_BYTES = 64 * 1024;
inline constexpr qint64 KQINI_MAX_FILE_BYTES = 1024 * 1024;
inline constexpr qint64 KQINI_MAX_SCAN_BYTES = 256 * 1024 * 1024;

// mode: 0 automatic, 1 local, 2 central (the program folder). A file name with a folder part uses
// that folder. ".ini" is added when missing.
QString IniFileRead(const QString &file, const QString &section, const QString &key, const QString &def,
                    int mode = 0);
// Line breaks in the value are removed before it is written (server values must not add lines).
bool IniFileWrite(const QString &file, const QString &section, const QString &key, const QString &value,
                  int mode = 0);

// While collecting, the defaults that reads write back for missing keys are kept in memory (reads see
// them at once) and written when collecting ends, one write per file: a first start asks for a dozen
// missing keys, each of which would otherwise replace the file once. Ending writes what was collected.
void KQIni_CollectDefaults(bool on);

// The full path of the INI file the two procedures would use; empty when no folder is known.
QString KQIni_FilePath(const QString &file, int mode);

// How often an INI file was read from disk and rewritten in this process (for tests and measurements).
struct KQIniIoCounts
{
    int reads = 0;
    int writes = 0;
};
KQIniIoCounts KQIni_IoCounts();
void KQIni_ResetIoCounts();
