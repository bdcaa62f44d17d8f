// Folder listing and folder deletion. Symbolic links are entries of their folder: a link to a folder
// is listed but not entered, and deleting removes the link, never what it points to. A set of the
// folders already visited ends the walk on any loop the file system might still hold.
#include "foundation/folder_ops.h"

#include "foundation/error_handler.h"
#include "foundation/file_ops.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOK = QStringLiteral("OK");

QString lb()
{
    return QString(KQ_TEXT_LINE_BREAK);
}

using FolderId = QPair<quint64, quint64>; // device, inode

bool folderId(const QString &path, FolderId &id)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

struct Entries
{
    QFileInfoList files;         // files, links to files, dangling links, other non-folders
    QFileInfoList folders;       // real folders
    QFileInfoList linkedFolders; // links to folders: listed, never entered
};

Entries entriesOf(const QString &folder)
{
    Entries entries;
    const QFileInfoList all = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &info : all) {
        if (info.isDir() && !info.isSymLink())
            entries.folders.append(info);
        else if (info.isDir())
            entries.linkedFolders.append(info);
        else
            entries.files.append(info);
    }
    return entries;
}

QString scanStatusText(const QString &folder)
{
    return QStringLiteral("- Ordner wird gescannt -") + lb() +
           QStringLiteral("(!!Es werden weder Dateninhalte ausgelesen noch hochgeladen!!)") + lb() + folder;
}

// The progress texts of one listing reach the main thread paced: at most one per kStatusPaceMs, handed
// over queued so that the listing never waits for the display, a newer text replacing one not shown yet.
// The last text is shown when the listing ends, before it answers.
class StatusPacer
{
public:
    void show(const QString &text)
    {
        m_last = text;
        if (m_clock.isValid() && m_clock.elapsed() < kStatusPaceMs)
            return;
        m_clock.start();
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->pending = text;
            if (m_shared->queued)
                return;
            m_shared->queued = true;
        }
        KQTask_QueueToMain(
            QStringLiteral("KQFile_ScanFolder|Status"),
            [shared = m_shared] {
                QString text;
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    text = shared->pending;
                    shared->queued = false;
                }
                KQMain_SetStatusZusatz(text);
            },
            {}, true);
    }
    // Shows the last text and waits for it (and so for every text queued before it).
    void finish()
    {
        if (!m_clock.isValid())
            return;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->pending = m_last;
        }
        KQMain_SetStatusZusatz(m_last);
    }

private:
    static constexpr qint64 kStatusPaceMs = 100;
    struct Shared
    {
        std::mutex mutex;
        QString pending;
        bool queued = false;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QElapsedTimer m_clock;
    QString m_last;
};

// The pacer of the listing running on this thread.
thread_local StatusPacer *t_statusPacer = nullptr;

struct PacerScope
{
    explicit PacerScope(StatusPacer &pacer)
        : outer(t_statusPacer)
    {
        t_statusPacer = &pacer;
    }
    ~PacerScope() { t_statusPacer = outer; }
    PacerScope(const PacerScope &) = delete;
    PacerScope &operator=(const PacerScope &) = delete;
    StatusPacer *outer;
};

// Shows text on the second status line when due, and restarts the status clock.
void showStatusWhenDue(double &statusTime, const QString &text)
{
    if (statusTime == 0)
        return;
    const double now = KQUtils_ElapsedTime(3);
    if (statusTime != -1 && !(qAbs(now - statusTime) > 3.0))
        return;
    if (t_statusPacer)
        t_statusPacer->show(text);
    else
        KQMain_SetStatusZusatz(text);
    if (statusTime != -1)
        statusTime = now;
}

QString timeText(const QFileInfo &info)
{
    const QDateTime time = info.lastModified();
    return time.isValid() ? KQUtils_TimeStamp(time, true, true, true) : QString();
}

void scanInto(QStringList &list, const QString &folder, bool recursive, bool withInfo, double &statusTime,
              QSet<FolderId> &visited)
{
    FolderId id;
    if (folderId(folder, id)) {
        if (visited.contains(id))
            return;
        visited.insert(id);
    }
    const QString folderStatus = scanStatusText(folder);
    showStatusWhenDue(statusTime, folderStatus);

    const Entries entries = entriesOf(folder);
    for (const QFileInfo &info : entries.files) {
        const QString name = info.fileName();
        QString size;
        QString time;
        if (withInfo) {
            showStatusWhenDue(statusTime, folderStatus + lb() + lb() + QStringLiteral("Datei-Infos holen:") +
                                                  lb() + name);
            // A link goes through the checked size, which refuses what lies outside the tree.
            const qint64 bytes = info.isSymLink() ? KQFile_GetSize(folder + name) : info.size();
            size = KQUtils_ByteSizeText(double(bytes), true);
            // The time of what a link points to is shown only when it lies inside the tree.
            if (bytes >= 0 || !info.isSymLink())
                time = timeText(info);
        }
        list.append(name + lb() + QStringLiteral("F") + lb() + size + lb() + time + lb());
    }
    if (!recursive)
        return;
    for (const QFileInfo &info : entries.linkedFolders)
        list.append(info.fileName() + QLatin1Char('/') + lb() + QStringLiteral("D") + lb() + lb() + lb());
    for (const QFileInfo &info : entries.folders) {
        const QString name = info.fileName() + QLatin1Char('/');
        const QString time = withInfo ? timeText(info) : QString();
        list.append(name + lb() + QStringLiteral("D") + lb() + lb() + time + lb());
        QStringList sub;
        scanInto(sub, folder + name, recursive, withInfo, statusTime, visited);
        for (const QString &line : sub)
            list.append(name + line);
    }
}

QString deleteTree(const QString &folder, bool removeFolder, bool recursive, int minAgeDays,
                   QSet<FolderId> &visited)
{
    FolderId id;
    if (folderId(folder, id)) {
        if (visited.contains(id))
            return kOK;
        visited.insert(id);
    }
    QString errors;
    const Entries entries = entriesOf(folder);
    const QDateTime now = QDateTime::currentDateTime();
    // A link to a folder is removed like a file: the link goes, what it points to stays.
    for (const QFileInfo &info : entries.files + entries.linkedFolders) {
        const QString path = folder + info.fileName();
        if (minAgeDays != 0) {
            // A link is judged by its own time: what it points to may lie anywhere.
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtime));
            if (qAbs(time.msecsTo(now)) / 86400000 <= minAgeDays)
                continue;
        }
        try {
            KQFile_DeleteNow(path);
        } catch (const EKQ_Exception &e) {
            errors += lb() + KQFile_ErrorTag(QStringLiteral("no_success"), QStringLiteral("delete")) +
                      KQFile_ValueTag(QStringLiteral("datei"), path) + KQFile_TCode(e.message()) + lb();
        }
    }
    if (recursive) {
        for (const QFileInfo &info : entries.folders) {
            const QString result =
                    deleteTree(folder + info.fileName() + QLatin1Char('/'), true, true, minAgeDays, visited);
            if (result != kOK)
                errors += QStringLiteral("-------------") + lb() + result + lb();
        }
    }
    if (errors.isEmpty() && removeFolder) {
        try {
            KQFile_RemoveFolder(folder);
        } catch (const EKQ_Exception &e) {
            errors = KQFile_TCode(e.message());
        }
    }
    if (errors.isEmpty())
        return kOK;
    return KQFile_ErrorTag(QStringLiteral("no_success"), QStringLiteral("delete")) +
           KQFile_ValueTag(QStringLiteral("pfad"), folder) + errors;
}

} // namespace

QString KQFile_ScanFolder(QStringList &list, const QString &folder, bool recursive, bool withInfo,
                          double statusTime)
{
    QString path = folder;
    const QString result = KQFile_CheckFolder(path, false, false);
    if (result != kOK)
        return result;
    QSet<FolderId> visited;
    StatusPacer pacer;
    {
        const PacerScope scope(pacer);
        scanInto(list, path, recursive, withInfo, statusTime, visited);
    }
    pacer.finish();
    return result;
}

QString KQFile_DeleteFolder(const QString &folder, bool removeFolder, bool recursive, int minAgeDays)
{
    QString path = folder;
    const QString result = KQFile_CheckFolder(path, false, true);
    if (result != kOK)
        return result;
    QSet<FolderId> visited;
    return deleteTree(path, removeFolder, recursive, minAgeDays, visited);
}

void KQFile_RemoveFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QByteArray encoded = QFile::encodeName(path);
    const KQFileOpsEnv env = KQFile_OpsEnv();
    for (int attempt = 1;; ++attempt) {
        if (!QFileInfo(path).isDir())
            return;
        if (const QString fault = env.fault ? env.fault(KQFileStep::RemoveFolder, path) : QString();
            !fault.isEmpty())
            throw EKQFile_Exception(fault);
        if (::rmdir(encoded.constData()) != 0) {
            const int code = errno;
            throw EKQFile_Exception(KQUtils_OSErrorText(QStringLiteral("RemoveDir"), code));
        }
        if (!QFileInfo(path).isDir())
            return;
        if (attempt >= 4)
            throw EKQFile_Exception(QStringLiteral("Nach Löschen ist der Ordner weiterhin vorhanden?"));
        if (env.sleep)
            env.sleep(100);
        else
            ::usleep(100 * 1000);
    }
}
