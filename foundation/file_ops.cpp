// File operations that answer "OK" or result markup. Writes that replace a file go to a temporary
// file beside the target that is renamed over it, so a failure never loses the old file.
#include "foundation/file_ops.h"

#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_ops_at.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kOK = QStringLiteral("OK");

std::mutex g_envLock;
KQFileOpsEnv g_env;

KQFileOpsEnv envCopy()
{
    std::lock_guard lock(g_envLock);
    return g_env;
}

void opsSleep(int ms)
{
    const auto sleep = envCopy().sleep;
    if (sleep)
        sleep(ms);
    else
        QThread::msleep(ms);
}

bool opsEnding()
{
    const auto ending = envCopy().ending;
    return ending ? ending() : KQMain_Beenden();
}

QString opsFault(KQFileStep step, const QString &path)
{
    const auto fault = envCopy().fault;
    return fault ? fault(step, path) : QString();
}

QString lb()
{
    return QString(KQ_TEXT_LINE_BREAK);
}

QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

// A file in the platform's sense: it exists (links followed) and is no folder.
bool fileExists(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dirExists(const QString &path)
{
    struct stat st;
    return ::stat(enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory entry itself exists and is no folder (a link counts as its own entry).
bool entryExists(const QString &path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

QString osError(const char *call, int code)
{
    return KQUtils_OSErrorText(QLatin1String(call), code);
}

QString resultOf(const std::exception &e)
{
    if (const auto *kq = dynamic_cast<const EKQ_Exception *>(&e))
        return kq->message();
    return QString::fromUtf8(e.what());
}

// Whether a check refuses the program's own files (the settings files and the open store): a name
// that is to be written, replaced, moved away or deleted.
enum class OwnFiles { Allow, Refuse };

QString checkFile(QString &name, bool mustExist, bool writeTest, KQPathAccess access,
                  OwnFiles own = OwnFiles::Allow);

QString prepareTarget(QString &name, bool deleteExisting)
{
    QString result = checkFile(name, false, true, KQPathAccess::Write, OwnFiles::Refuse);
    if (result.contains(QLatin1String("<Error:nicht_vorhanden#pfad>"))) {
        QString folder;
        QString file;
        KQFile_SplitPath(name, folder, file);
        KQFile_CheckFolder(folder, true, true);
        result = checkFile(name, false, true, KQPathAccess::Write, OwnFiles::Refuse);
    }
    if (result == kOK && deleteExisting && fileExists(name)) {
        try {
            KQFile_DeleteNow(name);
        } catch (const std::exception &e) {
            result = KQFile_TCode(resultOf(e));
        }
    }
    return result;
}

// Writes bytes from produce() into a temporary file beside target and renames it over the target, both
// relative to the target's opened folder. Answers an empty text on success, else the failure's
// message; the target stays as it was.
QString writeReplacing(const QString &target, const std::function<QString(KQReplacingWriter &)> &produce)
{
    if (QString fault = opsFault(KQFileStep::OpenForWrite, target); !fault.isEmpty())
        return fault;
    KQReplacingWriter out(target);
    if (QString error = out.open(); !error.isEmpty())
        return error;
    if (QString error = produce(out); !error.isEmpty())
        return error;
    if (QString fault = opsFault(KQFileStep::Replace, target); !fault.isEmpty())
        return fault;
    return out.commit();
}

QString writeChunk(KQReplacingWriter &out, const QString &target, const QByteArray &data)
{
    if (QString fault = opsFault(KQFileStep::WriteData, target); !fault.isEmpty())
        return fault;
    return out.write(data.constData(), data.size());
}

QString copyReplacing(const QString &source, const QString &target)
{
    KQFd in;
    if (const int rc = KQFile_OpenFile(source, in, O_RDONLY))
        return qt_error_string(rc);
    return writeReplacing(target, [&](KQReplacingWriter &out) -> QString {
        constexpr qint64 chunk = 1 << 20;
        QByteArray data(chunk, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(in.get(), data.data(), size_t(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return qt_error_string(errno);
            if (n == 0)
                return QString();
            if (QString error = writeChunk(out, target, data.left(n)); !error.isEmpty())
                return error;
        }
    });
}

QString moveReplacing(const QString &source, const QString &target)
{
    if (QString fault = opsFault(KQFileStep::Rename, target); !fault.isEmpty())
        return fault;
    // rename() replaces the target in one step; across file systems the data is copied beside the
    // target first and the source removed afterwards.
    const int code = KQFile_RenameAt(source, target);
    if (code == 0)
        return QString();
    if (code != EXDEV)
        return osError("rename", code);
    if (QString error = copyReplacing(source, target); !error.isEmpty())
        return error;
    KQFd dir;
    QByteArray name;
    if (const int rc = KQFile_OpenParentFd(source, dir, name))
        return osError("unlink", rc);
    if (::unlinkat(dir.get(), name.constData(), 0) != 0)
        return osError("unlink", errno);
    return QString();
}

// One attempt of the write test: open for reading and writing, or create and remove again.
QString writeTestOnce(const QString &name)
{
    if (QString fault = opsFault(KQFileStep::OpenForWrite, name); !fault.isEmpty())
        return fault;
    // An existing file is opened where it physically lies; a new one is made in the opened folder.
    if (fileExists(name)) {
        KQFd file;
        if (const int rc = KQFile_OpenFile(name, file, O_RDWR))
            return osError("FileOpen", rc);
        return QString();
    }
    KQFd dir;
    QByteArray entry;
    if (const int rc = KQFile_OpenParentFd(name, dir, entry))
        return osError("FileOpen", rc);
    const int fd = ::openat(dir.get(), entry.constData(),
                            O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return osError("FileOpen", errno);
    ::close(fd);
    KQFile_DeleteNowAt(dir.get(), entry, name);
    return QString();
}

QString checkFile(QString &name, bool mustExist, bool writeTest, KQPathAccess access, OwnFiles own)
{
    QString result = kOK;
    QString detail;
    try {
        name = KQFile_ResolvePath(name, access);
    } catch (const std::exception &e) {
        result = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("datei"));
        detail = resultOf(e);
    }
    QString folder;
    QString file;
    KQFile_SplitPath(name, folder, file);
    if (result == kOK && file.isEmpty())
        result = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("datei"));
    // Refused before anything is tried on it, whether it exists yet or not.
    if (result == kOK && own == OwnFiles::Refuse && KQFile_IsOwnFile(name))
        result = KQFile_ErrorTag(QStringLiteral("no_permission"), QStringLiteral("datei"));

    if (result == kOK && !fileExists(name)) {
        if (mustExist)
            result = KQFile_ErrorTag(QStringLiteral("nicht_vorhanden"), QStringLiteral("datei"));
        const QString folderCheck = KQFile_CheckFolder(folder, false, false);
        if (folderCheck != kOK)
            detail = folderCheck;
    }

    if (result == kOK && writeTest) {
        for (int attempt = 1; attempt <= 4; ++attempt) {
            if (!detail.isEmpty()) {
                result = KQFile_ErrorTag(QStringLiteral("no_permission"), QStringLiteral("datei"));
                break;
            }
            if (attempt > 1)
                opsSleep(500);
            QString error;
            try {
                error = writeTestOnce(name);
            } catch (const std::exception &e) {
                error = resultOf(e);
            }
            if (error.isEmpty())
                break;
            if (attempt == 4) {
                result = KQFile_ErrorTag(QStringLiteral("no_permission"), QStringLiteral("datei"));
                detail = KQFile_TCode(error);
            }
        }
    }

    if (result != kOK)
        result += KQFile_ValueTag(QStringLiteral("datei"), name) + lb() + detail;
    return result;
}

// Runs one attempt after another until it succeeds, the program ends, no time-out was given, or the
// count (advanced by 100 per attempt) is above the time-out. Answers the last failure, empty on success.
QString retrying(int timeoutMs, const std::function<QString()> &attempt)
{
    int count = 0;
    for (;;) {
        const QString error = attempt();
        if (error.isEmpty())
            return QString();
        if (opsEnding() || timeoutMs == 0 || count > timeoutMs)
            return error;
        opsSleep(100);
        count += 100;
    }
}

QString copyOrMove(const QString &source, const QString &target, int timeoutMs, bool move)
{
    QString result = kOK;
    QString detail;
    QString src = source;
    QString tgt = target;
    if (source == target)
        result = QStringLiteral("<Error:samevalue>");

    if (result == kOK) {
        QString check = move ? checkFile(src, true, false, KQPathAccess::Write, OwnFiles::Refuse)
                             : checkFile(src, true, false, KQPathAccess::Read);
        if (check != kOK) {
            check.replace(QLatin1String("#datei>"), QLatin1String("#sourcefile>"));
            check.remove(KQFile_ValueTag(QStringLiteral("datei"), src));
            result
                = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("sourcefile")) + check;
        }
    }
    if (result == kOK) {
        // The old target stays until the new one is complete (it is replaced, not deleted first).
        QString check = prepareTarget(tgt, false);
        if (check != kOK) {
            check.replace(QLatin1String("#datei>"), QLatin1String("#targetfile>"));
            check.remove(KQFile_ValueTag(QStringLiteral("datei"), tgt));
            result
                = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("targetfile")) + check;
        }
    }
    if (move && result == kOK && src == tgt)
        result = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("samevalue"));

    if (result == kOK) {
        const QString error
            = retrying(timeoutMs, [&] { return move ? moveReplacing(src, tgt) : copyReplacing(src, tgt); });
        if (!error.isEmpty()) {
            detail = KQFile_TCode(error);
            result = KQFile_ErrorTag(QStringLiteral("no_success"),
                                     move ? QStringLiteral("move") : QStringLiteral("copy"));
        }
    }
    if (result != kOK) {
        result += lb() + KQFile_ValueTag(QStringLiteral("sourcefile"), src)
                  + KQFile_ValueTag(QStringLiteral("targetfile"), tgt) + lb() + detail;
    }
    return result;
}

// Text to bytes for saving: one byte per character, "?" for a character above 0xFF.
QByteArray saveBytes(const QString &content)
{
    QByteArray bytes(content.size(), '\0');
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char16_t c = content.at(i).unicode();
        bytes[i] = c > 0xFF ? '?' : char(c);
    }
    return bytes;
}

// Whether another process holds the file: a running program (ETXTBSY) or a lock.
bool fileBusy(const QString &name)
{
    if (!opsFault(KQFileStep::InUse, name).isEmpty())
        return true;
    int fd = ::open(enc(name).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ETXTBSY)
            return true;
        // A read-only file is not in use: look for locks through a read-only handle.
        fd = ::open(enc(name).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
    }
    bool busy = false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        busy = true;
    if (!busy) {
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
            busy = errno == EWOULDBLOCK;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return busy;
}

} // namespace

QString KQFile_ErrorTag(const QString &code, const QString &subject)
{
    return QStringLiteral("<Error:") + code + QLatin1Char('#') + subject + QLatin1Char('>');
}

QString KQFile_ValueTag(const QString &name, const QString &value)
{
    return QStringLiteral("<Wert:") + name + QLatin1Char('#') + value + QLatin1Char('>');
}

QString KQFile_TCode(const QString &message)
{
    return QStringLiteral("<Error:TCode#") + message + QLatin1Char('>');
}

QString KQFile_CheckFolder(QString &path, bool create, bool writeTest)
{
    QString result = kOK;
    QString detail;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    try {
        path = KQFile_ResolvePath(path, (create || writeTest) ? KQPathAccess::Write : KQPathAccess::Read);
    } catch (const std::exception &e) {
        result = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("pfad"));
        detail = resultOf(e);
    }

    if (result == kOK && create && !dirExists(path)) {
        const QString work = KQFile_WorkDir();
        QString level;
        try {
            if (!work.isEmpty() && path.startsWith(work)) {
                level = work;
                const QStringList parts = KQUtils_Split(path.mid(work.size()));
                for (const QString &part : parts) {
                    if (part.isEmpty())
                        continue;
                    level += part + QLatin1Char('/');
                    if (!dirExists(level))
                        KQFile_CreateFolder(level);
                }
            } else {
                level = path;
                KQFile_CreateFolder(path);
            }
        } catch (const std::exception &e) {
            detail = KQFile_TCode(resultOf(e));
        }
        if (!detail.isEmpty()) {
            QString prefix = KQFile_ErrorTag(QStringLiteral("no_success"), QStringLiteral("create"));
            if (level != path)
                prefix += KQFile_ValueTag(QStringLiteral("pfad"), level);
            detail = prefix + detail;
        }
    }
    if (result == kOK && !dirExists(path))
        result = KQFile_ErrorTag(QStringLiteral("nicht_vorhanden"), QStringLiteral("pfad"));
    if (result == kOK && writeTest) {
        QString testFile = path + QStringLiteral("kq_permission_write_test");
        const QString check = checkFile(testFile, false, true, KQPathAccess::Write);
        if (check != kOK) {
            detail = check;
            result = KQFile_ErrorTag(QStringLiteral("no_permission"), QStringLiteral("pfad"));
        }
    }
    if (result != kOK)
        result += KQFile_ValueTag(QStringLiteral("pfad"), path) + lb() + detail;
    return result;
}

void KQFile_CreateFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    bool reportedSuccess = false;
    QString osText;
    for (int attempt = 1;; ++attempt) {
        if (dirExists(path))
            return;
        if (QString fault = opsFault(KQFileStep::CreateFolder, path); !fault.isEmpty()) {
            reportedSuccess = false;
            osText = fault;
        } else {
            // Made in its opened parent folder: a parent that turned into a link is not followed.
            KQFd dir;
            QByteArray name;
            int code = KQFile_OpenParentFd(path, dir, name);
            if (code == 0 && ::mkdirat(dir.get(), name.constData(), 0777) != 0)
                code = errno;
            reportedSuccess = code == 0;
            if (code != 0)
                osText = osError("System.SysUtils.CreateDir", code);
        }
        if (dirExists(path))
            return;
        if (attempt >= 4) {
            throw EKQFile_Exception(reportedSuccess ? QStringLiteral(
                                        "Das Verzeichnis ist trotz erfolgreicher Anlage nicht vorhanden?")
                                                    : osText);
        }
        opsSleep(100);
    }
}

QString KQFile_CheckFile(QString &name, bool mustExist, bool writeTest)
{
    return checkFile(name, mustExist, writeTest, writeTest ? KQPathAccess::Write : KQPathAccess::Read);
}

QString KQFile_PrepareTarget(QString &name, bool deleteExisting)
{
    return prepareTarget(name, deleteExisting);
}

void KQFile_DeleteNow(const QString &name)
{
    if (!entryExists(name))
        return;
    // Removed from its opened folder: a folder on the way that turned into a link is not followed.
    KQFd dir;
    QByteArray entry;
    if (const int rc = KQFile_OpenParentFd(name, dir, entry)) {
        if (!entryExists(name))
            return;
        throw EKQFile_Exception(QStringLiteral("LastOSError:") + osError("System.SysUtils.DeleteFile", rc));
    }
    KQFile_DeleteNowAt(dir.get(), entry, name);
}

QString KQFile_DeleteFile(const QString &name, bool mustExist, int timeoutMs)
{
    QString path = name;
    const QString check = checkFile(path, true, false, KQPathAccess::Write, OwnFiles::Refuse);
    if (check != kOK) {
        if (mustExist)
            return check;
        QString again = name;
        return checkFile(again, false, false, KQPathAccess::Write, OwnFiles::Refuse);
    }
    const QString error = retrying(timeoutMs, [&]() -> QString {
        try {
            KQFile_DeleteNow(path);
            return QString();
        } catch (const std::exception &e) {
            return KQFile_ErrorTag(QStringLiteral("no_success"), QStringLiteral("delete"))
                   + KQFile_ValueTag(QStringLiteral("datei"), path) + KQFile_TCode(resultOf(e));
        }
    });
    return error.isEmpty() ? kOK : error;
}

QString KQFile_CopyFile(const QString &source, const QString &target, int timeoutMs)
{
    return copyOrMove(source, target, timeoutMs, false);
}

QString KQFile_MoveFile(const QString &source, const QString &target, int timeoutMs)
{
    return copyOrMove(source, target, timeoutMs, true);
}

QString Datei_Speichern(const QString &target, const QString &content, bool isBase64)
{
    QString result = kOK;
    QString detail;
    QString tgt = target;
    // The old file stays until the new one is complete (it is replaced, not deleted first).
    const QString check = prepareTarget(tgt, false);
    if (check != kOK) {
        detail = check;
        result = KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("targetfile"));
    }
    if (result == kOK) {
        QString error;
        try {
            QByteArray data;
            if (!isBase64)
                data = saveBytes(content);
            else if (!KQFile_DecodeBase64Strict(KQ_TextToBytes(content), data))
                throw EKQ_Exception(KQFILE_KEIN_BASE64);
            // Refused before a byte is written: the old file stays as it is.
            if (!KQFile_FitsOnDisk(tgt, data.size()))
                throw EKQ_Exception(QStringLiteral("Nicht genügend freier Speicher (")
                                    + KQUtils_ByteSizeText(double(data.size())) + QLatin1Char(')'));
            error = writeReplacing(tgt, [&](KQReplacingWriter &out) { return writeChunk(out, tgt, data); });
        } catch (const std::exception &e) {
            error = resultOf(e);
        }
        if (!error.isEmpty()) {
            KQLogException(QStringLiteral("FILE"), QStringLiteral("CFileCtrl.Datei_Speichern"),
                           EKQFile_Exception(error), false);
            result = KQFile_ErrorTag(QStringLiteral("no_success"), QStringLiteral("save"));
            detail = KQFile_TCode(error);
        }
    }
    if (result != kOK)
        result += KQFile_ValueTag(QStringLiteral("targetfile"), tgt) + lb() + detail;
    return result;
}

QString KQFile_HashFile(const QString &name)
{
    QString path = name;
    const QString check = checkFile(path, true, false, KQPathAccess::Read);
    if (check != kOK)
        return check;
    try {
        return KQUtils_BytesToHex(KQHash_File(QStringLiteral("SHA256"), path));
    } catch (const std::exception &e) {
        return KQFile_TCode(resultOf(e)) + KQFile_ValueTag(QStringLiteral("datei"), path);
    }
}

QString KQFile_InUse(const QString &name)
{
    QString path = name;
    const QString check = checkFile(path, true, false, KQPathAccess::Read);
    if (check != kOK)
        return check;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1)
            opsSleep(500);
        if (!fileBusy(path))
            return QStringLiteral("N");
    }
    return QStringLiteral("J");
}

QString KQFile_CloseFile(const QString &name)
{
    QString path = name;
    return checkFile(path, true, false, KQPathAccess::Read);
}

qint64 KQFile_GetSize(const QString &name)
{
    QString path = name;
    if (checkFile(path, true, false, KQPathAccess::Read) != kOK)
        return -1;
    struct stat st;
    if (::stat(enc(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

qint64 KQFile_FreeDiskSpace(const QString &path)
{
    // The nearest folder that exists: a target's folder may be made only later.
    QString folder = path;
    QString name;
    KQFile_SplitPath(folder, folder, name);
    while (!folder.isEmpty() && !dirExists(folder)) {
        folder.chop(1);
        KQFile_SplitPath(folder, folder, name);
    }
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    if (const auto probe = envCopy().freeSpace)
        return probe(folder);
    struct statvfs st;
    if (::statvfs(enc(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool KQFile_FitsOnDisk(const QString &path, qint64 bytes)
{
    const qint64 free = KQFile_FreeDiskSpace(path);
    return free < 0 || bytes <= free - KQFILE_DISK_RESERVE_BYTES;
}

bool KQFile_DecodeBase64Strict(QByteArrayView text, QByteArray &out)
{
    // Blanks and line breaks are layout, everything else must be the alphabet.
    QByteArray compact;
    const bool layout
        = text.contains(' ') || text.contains('\n') || text.contains('\r') || text.contains('\t');
    if (layout) {
        compact.reserve(text.size());
        for (const char c : text) {
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                compact += c;
        }
        text = compact;
    }
    const auto result
        = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        out.clear();
        return false;
    }
    out = *result;
    // A text that decodes to nothing carries no data ("=" alone, for example).
    return !(out.isEmpty() && !text.isEmpty());
}

KQFileOpsEnv KQFile_OpsEnv()
{
    return envCopy();
}

void KQFile_SetOpsEnv(const KQFileOpsEnv &env)
{
    std::lock_guard lock(g_envLock);
    g_env = env;
}

void KQFile_ResetOpsEnv()
{
    std::lock_guard lock(g_envLock);
    g_env = KQFileOpsEnv();
}
