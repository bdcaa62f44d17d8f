// Work relative to opened folders, and the program's own files.
#include "foundation/file_ops_at.h"

#include "foundation/file_ops.h"
#include "foundation/ini_settings.h"
#include "foundation/number_utils.h"
#include "foundation/work_folder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
}

bool within(const QString &path, const QString &root)
{
    if (root == QLatin1String("/"))
        return true;
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// A path named inside the work folder tree must physically lie there too: a level that became a link
// to elsewhere since the name was checked shows here.
bool staysInside(const QString &absolute, const QString &physical)
{
    const QString work = KQFile_WorkDir();
    if (work.isEmpty())
        return true;
    const QString workClean = QDir::cleanPath(work);
    const QString root = KQFile_PhysicalPath(workClean);
    if (!within(absolute, workClean) && (root.isEmpty() || !within(absolute, root)))
        return true;
    return !root.isEmpty() && within(physical, root);
}

// Opens physical (a path without links) from the root, one level at a time, never following a link.
int walk(const QString &physical, KQFd &out)
{
    KQFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    const QStringList parts = physical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int next = ::openat(fd.get(), QFile::encodeName(part).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return errno;
        fd.reset(next);
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    out = std::move(fd);
    return 0;
}

QString errorText(int code)
{
    return qt_error_string(code);
}

void opsSleep(int ms)
{
    const auto sleep = KQFile_OpsEnv().sleep;
    if (sleep)
        sleep(ms);
    else
        QThread::msleep(ms);
}

QString opsFault(KQFileStep step, const QString &path)
{
    const auto fault = KQFile_OpsEnv().fault;
    return fault ? fault(step, path) : QString();
}

// A large file about to be replaced, held open over the rename: dropping its last name would otherwise
// free its cached pages inside rename(), tens of milliseconds for a download-sized file that the
// caller waits for. The last close, which does that work, runs beside the caller.
class ReplacedFile
{
public:
    ReplacedFile(int dir, const QByteArray &name)
    {
        constexpr off_t kLarge = 4 << 20;
        struct stat st = {};
        // Regular files only: a link is replaced itself, and opening anything else may have effects.
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_size < kLarge)
            return;
        m_fd = ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    }
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;
    ~ReplacedFile()
    {
        if (m_fd < 0)
            return;
        const int fd = m_fd;
        try {
            std::thread([fd] { ::close(fd); }).detach();
        } catch (const std::system_error &) {
            ::close(fd); // no thread to be had: the caller pays
        }
    }

private:
    int m_fd = -1;
};

std::mutex g_ownLock;
QHash<QString, int> g_registered; // own files the program registered, with a count per registration

} // namespace

void KQFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int KQFile_OpenFolderFd(const QString &folder, KQFd &out, bool forListing, QString *physical)
{
    const QString absolute = absoluteClean(folder);
    const QString phys = KQFile_PhysicalPath(absolute);
    if (phys.isEmpty() || !staysInside(absolute, phys))
        return ELOOP;
    KQFd fd;
    if (const int rc = walk(phys, fd))
        return rc;
    if (forListing) {
        const int listing = ::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0)
            return errno;
        fd.reset(listing);
    }
    out = std::move(fd);
    if (physical)
        *physical = phys.endsWith(QLatin1Char('/')) ? phys : phys + QLatin1Char('/');
    return 0;
}

int KQFile_OpenParentFd(const QString &path, KQFd &dir, QByteArray &name, QString *physicalDir)
{
    const QString absolute = absoluteClean(path);
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (absolute == QLatin1String("/") || slash < 0)
        return EINVAL;
    name = QFile::encodeName(absolute.mid(slash + 1));
    return KQFile_OpenFolderFd(slash == 0 ? QStringLiteral("/") : absolute.left(slash), dir, false,
                               physicalDir);
}

int KQFile_OpenFile(const QString &path, KQFd &out, int access)
{
    const QString absolute = absoluteClean(path);
    const QString physical = KQFile_PhysicalPath(absolute);
    if (physical.isEmpty() || !staysInside(absolute, physical))
        return ELOOP;
    KQFd dir;
    QByteArray name;
    if (const int rc = KQFile_OpenParentFd(physical, dir, name))
        return rc;
    // Not blocking on a pipe; only a regular file is read.
    KQFd fd(::openat(dir.get(), name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return errno;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    out = std::move(fd);
    return 0;
}

void KQFile_DeleteNowAt(int dir, const QByteArray &name, const QString &path)
{
    const auto entryExists = [&] {
        struct stat st;
        return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
    };
    bool someSuccess = false;
    QString osText;
    for (int attempt = 1;; ++attempt) {
        if (!entryExists())
            return;
        if (QString fault = opsFault(KQFileStep::DeleteFile, path); !fault.isEmpty())
            osText = fault;
        else if (::unlinkat(dir, name.constData(), 0) == 0)
            someSuccess = true;
        else
            osText = KQUtils_OSErrorText(QStringLiteral("System.SysUtils.DeleteFile"), errno);
        if (!entryExists())
            return;
        if (attempt >= 4) {
            QString message;
            if (someSuccess)
                message
                    = QStringLiteral("Nach erfolgreichem Löschbefehl ist die Datei weiterhin vorhanden? >>");
            throw EKQFile_Exception(message + QStringLiteral("LastOSError:") + osText);
        }
        opsSleep(100);
    }
}

KQReplacingWriter::KQReplacingWriter(const QString &target)
    : m_target(target)
{}

KQReplacingWriter::~KQReplacingWriter()
{
    cancel();
}

QString KQReplacingWriter::open()
{
    if (const int rc = KQFile_OpenParentFd(m_target, m_dir, m_name))
        return errorText(rc);
    if (m_name.isEmpty())
        return errorText(EISDIR);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = m_name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::openat(m_dir.get(), temp.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errorText(errno);
        }
        m_file.reset(fd);
        m_tempName = temp;
        break;
    }
    if (!m_file.valid())
        return errorText(EEXIST);
    // The new file keeps the permissions of the one it replaces.
    struct stat st;
    if (::fstatat(m_dir.get(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::fchmod(m_file.get(), st.st_mode & 07777);
    return QString();
}

QString KQReplacingWriter::write(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_file.get(), data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errorText(errno);
        }
        data += n;
        size -= n;
    }
    return QString();
}

QString KQReplacingWriter::commit()
{
    // To the disk before the rename; a file system that cannot sync is no reason to fail.
    ::fdatasync(m_file.get());
    if (::close(m_file.release()) != 0)
        return errorText(errno);
    int code = 0;
    {
        const ReplacedFile replaced(m_dir.get(), m_name);
        if (::renameat(m_dir.get(), m_tempName.constData(), m_dir.get(), m_name.constData()) != 0)
            code = errno; // before the held file is let go of, which may set errno
    }
    if (code != 0)
        return errorText(code);
    m_tempName.clear();
    return QString();
}

void KQReplacingWriter::cancel()
{
    m_file.reset();
    if (!m_tempName.isEmpty() && m_dir.valid())
        ::unlinkat(m_dir.get(), m_tempName.constData(), 0);
    m_tempName.clear();
}

int KQFile_RenameAt(const QString &source, const QString &target)
{
    KQFd sourceDir;
    QByteArray sourceName;
    if (const int rc = KQFile_OpenParentFd(source, sourceDir, sourceName))
        return rc;
    KQFd targetDir;
    QByteArray targetName;
    if (const int rc = KQFile_OpenParentFd(target, targetDir, targetName))
        return rc;
    const ReplacedFile replaced(targetDir.get(), targetName);
    if (::renameat(sourceDir.get(), sourceName.constData(), targetDir.get(), targetName.constData()) == 0)
        return 0;
    return errno;
}

void KQFile_ProtectOwnFile(const QString &path)
{
    if (path.isEmpty())
        return;
    std::lock_guard lock(g_ownLock);
    ++g_registered[absoluteClean(path)];
}

void KQFile_UnprotectOwnFile(const QString &path)
{
    if (path.isEmpty())
        return;
    std::lock_guard lock(g_ownLock);
    const auto it = g_registered.find(absoluteClean(path));
    if (it != g_registered.end() && --it.value() <= 0)
        g_registered.erase(it);
}

KQOwnFiles KQFile_OwnFiles()
{
    QStringList names;
    for (const char *settings : {"vorlak", "TCPClient"}) {
        for (const int mode : {0, 1}) {
            const QString path = KQIni_FilePath(QLatin1String(settings), mode);
            if (!path.isEmpty())
                names.append(path);
        }
    }
    {
        std::lock_guard lock(g_ownLock);
        names += g_registered.keys();
    }
    KQOwnFiles own;
    for (const QString &name : std::as_const(names)) {
        const QString absolute = absoluteClean(name);
        own.m_paths.insert(absolute);
        if (const QString physical = KQFile_PhysicalPath(absolute); !physical.isEmpty())
            own.m_paths.insert(physical);
        struct stat st;
        if (::stat(QFile::encodeName(absolute).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            own.m_ids.insert({quint64(st.st_dev), quint64(st.st_ino)});
    }
    return own;
}

bool KQOwnFiles::matchesId(dev_t dev, ino_t ino) const
{
    return m_ids.contains({quint64(dev), quint64(ino)});
}

bool KQOwnFiles::matches(const QString &path) const
{
    const QString absolute = absoluteClean(path);
    if (m_paths.contains(absolute) || m_paths.contains(KQFile_PhysicalPath(absolute)))
        return true;
    // The entry itself, in its folder's physical place (a link there is an entry of its own).
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QString folder = KQFile_PhysicalPath(absolute.left(slash));
        if (!folder.isEmpty() && m_paths.contains(folder + absolute.mid(slash)))
            return true;
    }
    // Another name of the same file (a hard link), or a link that leads to it.
    const QByteArray encoded = QFile::encodeName(absolute);
    struct stat st;
    if (::lstat(encoded.constData(), &st) == 0 && matchesId(st.st_dev, st.st_ino))
        return true;
    return ::stat(encoded.constData(), &st) == 0 && matchesId(st.st_dev, st.st_ino);
}

bool KQFile_IsOwnFile(const QString &path)
{
    return KQFile_OwnFiles().matches(path);
}
