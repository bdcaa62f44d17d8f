// File operations that answer result texts: "OK" or error markup ("<Error:code#subject>",
// "<Wert:name#value>", 0x8A between parts). None of them raises except KQFile_CreateFolder and
// KQFile_DeleteNow. Copy, move and save write beside the target and rename over it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Markup helpers.
QString KQFile_ErrorTag(const QString &code, const QString &subject); // "<Error:code#subject>"
QString KQFile_ValueTag(const QString &name, const QString &value);   // "<Wert:name#value>"
QString KQFile_TCode(const QString &message);                         // "<Error:TCode#message>"

QString KQFile_CheckFolder(QString &path, bool create, bool writeTest);
void KQFile_CreateFolder(const QString &path);
QString KQFile_CheckFile(QString &name, bool mustExist, bool writeTest);
QString KQFile_PrepareTarget(QString &name, bool deleteExisting);
void KQFile_DeleteNow(const QString &name);
QString KQFile_DeleteFile(const QString &name, bool mustExist, int timeoutMs);
QString KQFile_CopyFile(const QString &source, const QString &target, int timeoutMs);
QString KQFile_MoveFile(const QString &source, const QString &target, int timeoutMs);
QString Datei_Speichern(const QString &target, const QString &content, bool isBase64);
QString KQFile_HashFile(const QString &name);

// Room a file written for the server must leave free on its disk.
inline constexpr qint64 KQFILE_DISK_RESERVE_BYTES = 16LL * 1024 * 1024;
// Free bytes on the disk that holds path (a file or folder, which need not exist yet: its nearest
// existing parent folder counts); -1 when unknown.
qint64 KQFile_FreeDiskSpace(const QString &path);
// True when bytes more may be written beside path and still leave the reserve free (also when the
// free space is unknown).
bool KQFile_FitsOnDisk(const QString &path, qint64 bytes);

// Base64 as the server sends file data: the standard alphabet with "=" padding; blanks and line
// breaks are skipped, anything else fails (false) instead of being dropped.
bool KQFile_DecodeBase64Strict(QByteArrayView text, QByteArray &out);
inline const QString KQFILE_KEIN_BASE64 = QStringLiteral("Übergabe ist kein Base64-Code");
QString KQFile_InUse(const QString &name);
QString KQFile_CloseFile(const QString &name);
qint64 KQFile_GetSize(const QString &name);

// Where a file-system step may be made to fail in tests.
enum class KQFileStep {
    OpenForWrite, // the write test and opening a target for writing
    CreateFolder,
    DeleteFile,
    WriteData, // writing the bytes of a copy or save (a full disk)
    Replace,   // renaming the finished temporary file over the target
    Rename,    // the rename of a move
    RemoveFolder,
    InUse, // the in-use probe finds the file busy
};

// The waits and the ending question of the retry loops, and a failure seam. Tests replace these;
// an empty slot means the default.
struct KQFileOpsEnv
{
    std::function<void(int ms)> sleep; // default: block the calling thread
    std::function<bool()> ending;      // default: KQMain_Beenden
    // Return a non-empty error text to make the step fail on that (resolved) path.
    std::function<QString(KQFileStep step, const QString &path)> fault;
    // Free bytes on the disk that holds folder; default: statvfs.
    std::function<qint64(const QString &folder)> freeSpace;
};
KQFileOpsEnv KQFile_OpsEnv();
void KQFile_SetOpsEnv(const KQFileOpsEnv &env);
void KQFile_ResetOpsEnv();
