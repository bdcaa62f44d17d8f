// The work folder tree: the choice of the work folder at start-up, the program-wide folder values,
// the path placeholders ("*Daten*", "*Temp*" ...) and their resolution, which also keeps every path
// that is not a link inside the work folder tree.
#pragma once

#include <QString>
#include <QStringList>

#include "foundation/error_handler.h"

// Raised by the path and file-system operations; its message is always result markup.
class EKQFile_Exception : public EKQ_Exception
{
public:
    explicit EKQFile_Exception(const QString &message)
        : EKQ_Exception(message, QStringLiteral("EKQFile_Exception"))
    {}
};

// The application name and the name of the work folder's last level.
QString KQFile_AppName();        // "vorlak_app"
QString KQFile_WorkFolderName(); // "vorlak"

// Chooses the work folder below HOME, creates the MIME table and makes the work folder the current
// folder. Raises EKQ_Exception ("No acceptable Workdirectory found!" + log) when none is usable.
void KQFile_ChooseWorkFolder();
void GetPossibleHomeDirs(QStringList &list, const QString &name);

// What a resolved path will be used for: a file the user picked in a dialog may only be read; only a
// caller that opens links with the system (OpenLink) gets a link back, every other caller is refused
// a link-looking name, so that it never becomes a file path.
enum class KQPathAccess { Read, Write, OpenLink };

// Server or module path to local path: strips a leading "[APP]", passes links unchanged to OpenLink
// callers, turns "\" into "/", replaces the placeholders and refuses what is left of "*", the root,
// "/.", control characters and line breaks, names longer than the file system takes, and every path
// that leaves the work folder tree (after "..", symbolic links) unless it is a file the user picked
// (Read only). Raises EKQFile_Exception with the markup. Confinement starts once a work folder is set.
// This is the one gate every file and folder name from the server passes.
QString KQFile_ResolvePath(const QString &p, KQPathAccess access = KQPathAccess::Write);

// The longest resolved path and the longest single name that a path may hold, in encoded bytes.
inline constexpr int KQFILE_MAX_PATH_BYTES = 4095;
inline constexpr int KQFILE_MAX_NAME_BYTES = 255;
bool KQFile_IsLink(const QString &p);
void KQFile_SplitPath(const QString &name, QString &folder, QString &file);
void KQFile_EnsureExtension(QString &fileName, const QString &ext);

// The absolute path with every symbolic link resolved, one level at a time; levels that do not exist
// are taken as they stand. Empty on a link loop. A relative path is taken from the current folder.
QString KQFile_PhysicalPath(const QString &path);

// A file the user picked in an open or save dialog of this session may be read wherever it lies.
void KQFile_AllowUserPicked(const QString &path);
bool KQFile_IsUserPicked(const QString &path);
void KQFile_ClearUserPicked();

// True for a name that may become one level of a file path (file ids, log names, language ids):
// [A-Za-z0-9_.-]{1,64}, but not "." or "..".
bool KQFile_IsSafeNamePart(const QString &name);

// Program-wide folder values. Folders end with "/" and are empty until set.
enum class KQFolder {
    Work,         // "*Home*", set by the choice
    ProgramData,  // "*Bin*"
    Data,         // "*Daten*"
    Resources,    // "*Resources*"
    Debug,        // "*Debug*"
    Error,        // "*Error*"
    TempBase,     // "*Temp*" is this plus the session file-id folder
    DownloadBase, // "*Download*" is this plus the session file-id folder
    FileId,       // the session's file id plus "/", or empty
};
QString KQFile_Folder(KQFolder which);
// Sets a folder value; a non-empty value gets a trailing "/". The file id is refused (false) unless
// it is empty or KQFile_IsSafeNamePart holds for it.
bool KQFile_SetFolder(KQFolder which, const QString &path);

QString KQFile_ResourcesDir();
void KQFile_SetResourcesDir(const QString &path);
QString KQFile_WorkDir();
QString KQFile_DataDir();
QString KQFile_DebugDir();
QString KQFile_ErrorDir();
QString KQFile_TempDir();     // temporary base + file-id folder
QString KQFile_DownloadDir(); // download base + file-id folder

// Values the choice records (the device information reports them).
QString KQFile_ProgramPath(); // from /proc/self/exe
QString KQFile_ProgramFileName();
QString KQFile_ProgramDir();
QString KQFile_ProgramDirCheck(); // "NoCheck" until the choice ran
QString KQFile_WorkDirCheck();    // "NoCheck" until the choice ran
QString KQFile_ChoiceLog();

// The folder the TLS library is loaded from; empty until KQFile_SetOpenSSLPath.
void KQFile_SetOpenSSLPath();
QString KQFile_OpenSSLPath();

// Clears every value back to its start state (tests and the folder manager's destruction).
void KQFile_ResetFolders();
