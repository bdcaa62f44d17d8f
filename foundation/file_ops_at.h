// Work relative to opened folders, and the program's own files. A folder is opened one level at a time
// along its physical path without following links, and files are then created, replaced, removed and
// listed relative to it: a level that turns into a link while an operation runs makes the operation
// fail instead of leading it out of the folder tree it was checked in.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <sys/types.h>

// An owned file descriptor.
class KQFd
{
public:
    KQFd() = default;
    explicit KQFd(int fd)
        : m_fd(fd)
    {}
    ~KQFd() { reset(); }
    KQFd(KQFd &&other) noexcept
        : m_fd(other.release())
    {}
    KQFd &operator=(KQFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    KQFd(const KQFd &) = delete;
    KQFd &operator=(const KQFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens a folder (absolute, or relative to the current folder) to work in. Answers 0 or an errno
// code. A folder that lies in the work folder tree by its name must lie there physically as well
// (ELOOP otherwise). forListing opens it for reading its entries; otherwise only for work relative to
// it. physical, when given, receives the physical path that was opened (ending with "/").
int KQFile_OpenFolderFd(const QString &folder, KQFd &out, bool forListing = false,
                        QString *physical = nullptr);
// Opens the folder that holds path as above and gives the last level's name. The last level itself
// is not followed: a link there is the entry that gets replaced or removed.
int KQFile_OpenParentFd(const QString &path, KQFd &dir, QByteArray &name, QString *physicalDir = nullptr);
// Opens an existing regular file (access O_RDONLY or O_RDWR) through its physical path, the last level
// not followed either.
int KQFile_OpenFile(const QString &path, KQFd &out, int access);

// Deletes one directory entry (a file or a link, never what a link points to) relative to dir, with
// the retries of KQFile_DeleteNow; path names it in the fault seam and the messages.
void KQFile_DeleteNowAt(int dir, const QByteArray &name, const QString &path);

// A new file written beside target and renamed over it when complete, so that a failure never loses
// the old file. The temporary file is removed unless committed. Each step answers an empty text or
// the failure's message.
class KQReplacingWriter
{
public:
    explicit KQReplacingWriter(const QString &target);
    ~KQReplacingWriter();
    KQReplacingWriter(const KQReplacingWriter &) = delete;
    KQReplacingWriter &operator=(const KQReplacingWriter &) = delete;

    QString open();
    QString write(const char *data, qint64 size);
    QString commit();
    void cancel();

private:
    QString m_target;
    KQFd m_dir;
    QByteArray m_name;
    QByteArray m_tempName;
    KQFd m_file;
};

// Renames source over target, each relative to its opened folder. Answers 0 or an errno code.
int KQFile_RenameAt(const QString &source, const QString &target);

// The program's own files: the settings files in the work folder and what the program registers (the
// open store's files). They are not the server's to write, replace, move or delete.
void KQFile_ProtectOwnFile(const QString &path);
void KQFile_UnprotectOwnFile(const QString &path);

// The own files as they are now: their names (as written and physical) and their identities.
class KQOwnFiles
{
public:
    // Whether the entry named path (resolved) is, or leads to, one of the own files; lstat and stat
    // identities of the entry may be given instead of being looked up.
    bool matches(const QString &path) const;
    bool matchesId(dev_t dev, ino_t ino) const;
    bool matchesName(const QString &physicalPath) const { return m_paths.contains(physicalPath); }

private:
    friend KQOwnFiles KQFile_OwnFiles();
    QSet<QString> m_paths;
    QSet<QPair<quint64, quint64>> m_ids;
};
KQOwnFiles KQFile_OwnFiles();
bool KQFile_IsOwnFile(const QString &path);
