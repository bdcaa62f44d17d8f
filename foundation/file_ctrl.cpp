// The folder manager.
#include "foundation/file_ctrl.h"

#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_dialogs.h"
#include "foundation/file_ops.h"
#include "foundation/folder_ops.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/mime_table.h"
#include "foundation/number_utils.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Builds the program's folder tree below the work folder, empties its temporary parts and answers
// file requests against it. The constructor creates and registers the folders, clears what earlier
// runs left and only then publishes the object; the destructor withdraws it, stops the background
// deletion and cleans up before the folder table is reset. The folder paths are shared through
// KQFile_SetFolder and KQFile_Folder, so the tree has to exist before SetFID or the clean-up can
// work on it. File requests resolve their path first, then read the file or hand it to the desktop
// on the main thread.
const QString kOK = QStringLiteral("OK");

// Does not own the object. It is null until a constructor has run to its end, and again once the
// destructor has begun.
std::atomic<CFileCtrl *> g_instance{nullptr};

// Guards g_openRunner, which may be replaced while another thread is about to open a URL.
std::mutex g_openLock;
KQOpenUrlRunner g_openRunner;

// The folders of the tree in the order they are made.
struct TreeFolder
{
    KQFolder which;
    const char *name;
};
// Each name is appended to the work folder with a closing "/", because other code here appends
// names directly to the stored paths, such as temp + fid.
constexpr TreeFolder kTree[] = {
    {KQFolder::Error, "errorlog"},         {KQFolder::Data, "Daten"},  {KQFolder::ProgramData, "BIN"},
    {KQFolder::Resources, "Resources"},    {KQFolder::Debug, "Debug"}, {KQFolder::TempBase, "tmp"},
    {KQFolder::DownloadBase, "Downloads"},
};

// MIME types and extensions of programs and launchers: these are never handed to the system.
const QStringList kLauncherTypes = {
    QStringLiteral("application/x-executable"),
    QStringLiteral("application/x-sharedlib"),
    QStringLiteral("application/x-pie-executable"),
    QStringLiteral("application/x-shellscript"),
    QStringLiteral("application/x-desktop"),
    QStringLiteral("application/x-ms-dos-executable"),
    QStringLiteral("application/x-msdownload"),
    QStringLiteral("application/x-msi"),
    QStringLiteral("application/x-java-archive"),
    QStringLiteral("application/x-perl"),
    QStringLiteral("application/x-ruby"),
    QStringLiteral("text/x-python"),
    QStringLiteral("text/x-python3"),
    QStringLiteral("application/x-csh"),
    QStringLiteral("application/x-appimage"),
    QStringLiteral("application/vnd.appimage"),
};
// Entries must be lower case without a dot: KQFile_OpenRefusal lowers the suffix before it looks
// it up here.
const QStringList kLauncherExtensions = {
    QStringLiteral("desktop"),  QStringLiteral("sh"),  QStringLiteral("bash"),    QStringLiteral("zsh"),
    QStringLiteral("csh"),      QStringLiteral("ksh"), QStringLiteral("fish"),    QStringLiteral("py"),
    QStringLiteral("pl"),       QStringLiteral("rb"),  QStringLiteral("command"), QStringLiteral("run"),
    QStringLiteral("appimage"), QStringLiteral("jar"), QStringLiteral("exe"),     QStringLiteral("bat"),
    QStringLiteral("cmd"),      QStringLiteral("com"), QStringLiteral("msi"),     QStringLiteral("bin"),
    QStringLiteral("so"),       QStringLiteral("ps1"), QStringLiteral("vbs"),
};

// Keeps the text before the second dot: "3.14.2" has dots at 1 and 4 and gives "3.14". A version
// with fewer than two dots comes back whole.
QString clientVersionShort(const QString &full)
{
    const int first = full.indexOf(QLatin1Char('.'));
    const int second = first < 0 ? -1 : full.indexOf(QLatin1Char('.'), first + 1);
    return second < 0 ? full : full.left(second);
}

// Temporary and download folders moved aside at start: ".tmp-cleanup-<n>", ".Downloads-cleanup-<n>".
const QString kAsideMark = QStringLiteral("-cleanup-");

// Drops closing slashes but leaves a lone "/" standing. moveAside needs this form because
// QFileInfo::fileName() is empty for a path that ends in "/".
QString trimmedFolder(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The folders that earlier starts moved aside in work and did not get to delete.
QStringList leftoverAsideFolders(const QString &work)
{
    // The pattern must match the names moveAside builds, including the "-<n>" added on a clash, as
    // in ".tmp-cleanup-1700-2". It is anchored because whatever matches is deleted later.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.(tmp|Downloads)") + kAsideMark + QStringLiteral("[0-9]+(-[0-9]+)?")));
    QStringList found;
    const QStringList names
        = QDir(work).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (pattern.match(name).hasMatch())
            found << work + name + QLatin1Char('/');
    }
    return found;
}

// Renames the non-empty folder (a placeholder folder of the tree) to a new hidden name beside it and
// makes it again, empty. The new name, or empty when nothing was moved (empty folder, or the rename
// failed: the caller then empties the folder in place).
QString moveAside(const QString &folder)
{
    const QString path = trimmedFolder(folder);
    const QFileInfo info(path);
    // A symbolic link is not renamed, and an empty folder has nothing to move; in both cases the
    // empty answer sends CleanUp to its deletion in place.
    if (!info.isDir() || info.isSymLink() || QDir(path).isEmpty())
        return QString();
    // The new name lies in the same parent folder, so the rename moves no data and takes the same
    // short time however full the folder is.
    const QString base = info.absolutePath() + QStringLiteral("/.") + info.fileName() + kAsideMark
                         + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString aside = base;
    // Counts up while the name is taken: base, base-1, base-2. The extra link test is needed
    // because exists() follows links and answers false for a dangling one.
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    try {
        CFileCtrl::EnsureFolder(folder);
    } catch (...) {
        // Without its folder the placeholder would point nowhere: put the old one back.
        ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData());
        // The caller still learns of the failure; CleanUp catches it, notes it and goes on to
        // start its task.
        throw;
    }
    return aside + QLatin1Char('/');
}

// The guards matter: with an empty base folder the path would shrink to the bare id, a relative
// path that has nothing to do with the tree.
void deleteFileIdFolders(const QString &fid)
{
    const QString temp = KQFile_Folder(KQFolder::TempBase);
    const QString download = KQFile_Folder(KQFolder::DownloadBase);
    if (!download.isEmpty())
        KQFile_DeleteFolder(download + fid, true, true, 0);
    if (!temp.isEmpty())
        KQFile_DeleteFolder(temp + fid, true, true, 0);
}

} // namespace

CFileCtrl *KQFile_Ctrl()
{
    return g_instance.load();
}

void KQFile_SetOpenUrlRunner(KQOpenUrlRunner runner)
{
    std::lock_guard lock(g_openLock);
    g_openRunner = std::move(runner);
}

// The order is fixed: the work folder is chosen before its path is read, and the tree is
// registered before CleanUp looks up its folders. On failure the exception leaves the constructor,
// so g_instance stays null and the destructor does not run.
CFileCtrl::CFileCtrl()
{
    KQ_TRACE("CFileCtrl.Create");
    try {
        KQFile_ChooseWorkFolder();
        const QString work = KQFile_WorkDir();
        // Stores the path EnsureFolder answers, not the one passed in, since the check may rewrite
        // it.
        for (const TreeFolder &folder : kTree)
            KQFile_SetFolder(folder.which,
                             EnsureFolder(work + QLatin1String(folder.name) + QLatin1Char('/')));
        CleanUp(true);
        KQFile_SetOpenSSLPath();
    } catch (const std::exception &e) {
        // Without its folders the program cannot work: a critical error for the central handler, which
        // writes the crash report and ends the session with the restart texts. Without a handler's
        // report hook the session is ended here. The start sequence still learns of it and stops.
        KQLogException(QString(), QStringLiteral("CFileCtrl.Create"), e, true);
        if (!KQMain_Hooks().errorReport) {
            QString text = KQException_Message(e);
            KQError_ToText(text);
            KQMain_BeendeSession(QStringLiteral("Systemfehler"), text, false);
        }
        throw;
    }
    g_instance.store(this);
}

CFileCtrl::~CFileCtrl()
{
    KQ_TRACE("CFileCtrl.Destroy");
    CFileCtrl *self = this;
    // Clears the pointer only if it still names this object. The local copy is needed because a
    // failed exchange writes the value it found into its first argument.
    g_instance.compare_exchange_strong(self, nullptr);
    // The start's deletion stops after the folder it is in; what is left goes at the next start.
    KQTask_Beenden(m_cleanUpTask, 0);
    // Must come before KQFile_ResetFolders, since CleanUp reads the folder paths from that table.
    CleanUp(false);
    KQFile_FreeMimeTable();
    KQFile_ClearUserPicked();
    KQFile_ResetFolders();
}

// Turns the text result of KQFile_CheckFolder into an exception whose message is that text. An
// empty path is answered with an empty one, without a check.
QString CFileCtrl::EnsureFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString resolved = path;
    const QString result = KQFile_CheckFolder(resolved, true, true);
    if (result != kOK)
        throw EKQ_Exception(result);
    return resolved;
}

// At start the full folders are only renamed and a background task deletes them, so the start need
// not wait; at the end the deletion runs in the calling thread. Exceptions from the first part are
// noted and not passed on, and the steps after the failing one are skipped.
void CFileCtrl::CleanUp(bool atStart)
{
    KQ_TRACE("CFileCtrl.CleanUp");
    QStringList aside;
    const QString debug = KQFile_Folder(KQFolder::Debug);
    try {
        SetFID(QString());
        const QString work = KQFile_WorkDir();
        // Collected before moveAside runs, so a folder moved in this start is not listed twice.
        if (atStart && !work.isEmpty())
            aside = leftoverAsideFolders(work);
        for (const KQFolder which : {KQFolder::DownloadBase, KQFolder::TempBase}) {
            const QString folder = KQFile_Folder(which);
            if (folder.isEmpty())
                continue;
            const QString moved = atStart ? moveAside(folder) : QString();
            if (!moved.isEmpty())
                aside << moved;
            else
                KQFile_DeleteFolder(folder, false, true, 0);
        }
        if (!atStart && !debug.isEmpty())
            KQFile_DeleteFolder(debug, false, true, 3);
        if (atStart)
            CleanUpResources(false);
    } catch (const std::exception &e) {
        KQJumpH_Note(QStringLiteral("CleanUp: ") + KQException_Message(e));
    } catch (...) {
        KQJumpH_Note(QStringLiteral("CleanUp: unbekannte Ausnahme"));
    }
    if (!atStart)
        return;
    // Started even after an exception above, with the folders gathered until then. The lambda
    // copies the list and the debug path and does not capture this, because it runs on after
    // CleanUp has returned.
    m_cleanUpTask = KQTask_NeuerTask(
        QStringLiteral("CFileCtrl.CleanUp|Task"),
        [aside, debug] {
            const IKQTaskPtr self = TKQTask::CurrentTask();
            for (const QString &folder : aside) {
                // The end flag is looked at between folders only; a deletion that has begun is
                // finished first.
                if (self && self->GetEndFlag())
                    return;
                KQFile_DeleteFolder(folder, true, true, 0);
            }
            if (!debug.isEmpty() && !(self && self->GetEndFlag()))
                KQFile_DeleteFolder(debug, false, true, 3);
        },
        [](const QString &error) { KQJumpH_Note(QStringLiteral("CleanUp: ") + error); }, true);
}

bool CFileCtrl::CleanUpRunning() const
{
    return KQTask_IsRunning(m_cleanUpTask);
}

// Two empty marker files tell which version last cleaned the folder. For "3.14.2" they are
// res_3.14.cleanup and res_3.14.2.cleanup. Both present: nothing to do. Only the short one: a
// deletion with wipeAll off. No short one, or force: a full wipe that includes the OpenSSL folder.
void CFileCtrl::CleanUpResources(bool force)
{
    const QString resources = KQFile_Folder(KQFolder::Resources);
    if (resources.isEmpty())
        return;
    const QString full = QString::fromUtf16(KQ_CLIENT_VERSION);
    const QString markerFull = resources + QStringLiteral("res_") + full + QStringLiteral(".cleanup");
    const QString markerShort
        = resources + QStringLiteral("res_") + clientVersionShort(full) + QStringLiteral(".cleanup");

    bool wipeAll = true;
    if (!force && QFileInfo::exists(markerShort)) {
        wipeAll = false;
        if (QFileInfo::exists(markerFull))
            return;
    }
    const QString programData = KQFile_Folder(KQFolder::ProgramData);
    if (wipeAll && !programData.isEmpty() && QFileInfo(programData + QStringLiteral("OpenSSL")).isDir())
        KQFile_DeleteFolder(programData + QStringLiteral("OpenSSL/"), false, true, 0);
    // The markers lie inside the folder being cleared, so they can only be written afterwards.
    // After a failed deletion none is written, and a later start tries again. A forced run writes
    // none either.
    if (KQFile_DeleteFolder(resources, false, wipeAll, 0) != kOK || force)
        return;
    for (const QString &marker : {markerShort, markerFull}) {
        // Opening for writing is enough to create the empty marker; a failure is only noted.
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly))
            KQJumpH_Note(QStringLiteral("CleanUpResources: ") + marker + QStringLiteral(" ")
                         + file.errorString());
    }
}

QString CFileCtrl::HoleUndBereinigePfad(const QString &p, KQPathAccess access) const
{
    return KQFile_ResolvePath(p, access);
}

// Answers one record per name: name, time stamp and size, each followed by the line break
// character, then U+0003. A missing file or a folder keeps its record with time and size empty, so
// the caller can still match it by name. An empty list gives "!FEHLER".
QString CFileCtrl::Pruefe_Resources(const QStringList &res_list) const
{
    KQ_TRACE("CFileCtrl.Pruefe_Resources");
    const QChar lb = KQ_TEXT_LINE_BREAK;
    QString answer;
    double statusTime = KQUtils_ElapsedTime(3);
    const int n = res_list.size();
    for (int i = 0; i < n; ++i) {
        // Limits how often the status text changes; a short list may finish without showing any.
        if (KQUtils_ElapsedTime(3) - statusTime > 1.0) {
            KQMain_SetStatus(QStringLiteral("Prüfe Anzeige-Ressourcen (%1/%2)").arg(i + 1).arg(n));
            statusTime = KQUtils_ElapsedTime(3);
        }
        const QString &name = res_list.at(i);
        const QFileInfo info(KQFile_ResolvePath(name));
        QString time;
        QString size;
        if (info.exists() && info.isFile()) {
            time = KQUtils_TimeStamp(info.lastModified(), true, true, true);
            size = QString::number(info.size());
        }
        answer += name + lb + time + lb + size + lb + QChar(0x03);
    }
    return answer.isEmpty() ? QStringLiteral("!FEHLER") : answer;
}

// Switches the folders below tmp and Downloads to a new id. An invalid id throws before anything
// changes, so the old one stays in force. An empty id only removes the current folders. Setting
// the same id again deletes its folders and makes them anew, empty.
void CFileCtrl::SetFID(const QString &fid_set)
{
    // The id becomes a folder name below tmp and Downloads: check it before anything is deleted.
    if (!fid_set.isEmpty() && !KQFile_IsSafeNamePart(fid_set))
        throw EKQFile_Exception(KQFile_ErrorTag(QStringLiteral("angabe_ungueltig"), QStringLiteral("fid"))
                                + KQFile_ValueTag(QStringLiteral("fid"), fid_set));

    // Held to the end, so that two callers cannot mix their deleting and creating.
    std::lock_guard lock(m_fidLock);
    if (const QString current = KQFile_Folder(KQFolder::FileId); !current.isEmpty()) {
        deleteFileIdFolders(current);
        KQFile_SetFolder(KQFolder::FileId, QString());
    }
    if (fid_set.isEmpty()) {
        // The session ends: what the user picked in its dialogs may no longer be read.
        KQFile_ClearUserPicked();
        return;
    }
    KQFile_SetFolder(KQFolder::FileId, fid_set);
    const QString fid = KQFile_Folder(KQFolder::FileId);
    // Removes what an earlier run may have left under the same id, so that the session starts with
    // empty folders.
    deleteFileIdFolders(fid);
    EnsureFolder(KQFile_Folder(KQFolder::TempBase) + fid);
    EnsureFolder(KQFile_Folder(KQFolder::DownloadBase) + fid);
}

QString CFileCtrl::Datei_Auswahl(int typ, const QString &Titel, const QString &ext_def)
{
    if (typ == 1)
        return ChooseFile_Desktop(Titel, ext_def);
    if (typ == 2)
        return ChooseSaveFile_Desktop(Titel, ext_def);
    return QStringLiteral("FEHLER:Die Funktion der Datei-Auswahl(Typ:") + QString::number(typ)
           + QStringLiteral(") ist noch nicht vollständig umgesetzt.");
}

QString CFileCtrl::ChooseFile_Desktop(const QString &Titel, const QString &filter)
{
    return KQFileDialog_ChooseFile(Titel, filter);
}

QString CFileCtrl::ChooseSaveFile_Desktop(const QString &Titel, const QString &ext_def)
{
    return KQFileDialog_ChooseSaveFile(Titel, ext_def);
}

// An empty answer means no objection. The tests go from cheap to costly: existence, file kind and
// execute permission, suffix, and last the MIME type, for which the file's content may be read.
QString KQFile_OpenRefusal(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return KQFile_ErrorTag(QStringLiteral("nicht_vorhanden"), QStringLiteral("datei"))
               + KQFile_ValueTag(QStringLiteral("datei"), path);
    if (!info.isFile() || info.isExecutable())
        return KQFILE_OEFFNEN_VERBOTEN;
    // suffix() is the part after the last dot, so "report.pdf.SH" is judged as "sh".
    if (kLauncherExtensions.contains(info.suffix().toLower()))
        return KQFILE_OEFFNEN_VERBOTEN;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString &launcher : kLauncherTypes) {
        // inherits() also matches types derived from a listed one, so the list need not name each
        // variant.
        if (type.inherits(launcher))
            return KQFILE_OEFFNEN_VERBOTEN;
    }
    return QString();
}

// Links skip the path checks and go straight to the opener. Local files are resolved, must have a
// file name and must pass KQFile_OpenRefusal.
QString CFileCtrl::Datei_Oeffnen(const QString &datei)
{
    KQ_TRACE("CFileCtrl.Datei_Oeffnen");
    QString path = datei;
    if (!KQFile_IsLink(datei)) {
        // Only files inside the work folder tree: no user-picked exception here.
        path = HoleUndBereinigePfad(datei, KQPathAccess::Write);
        QString folder;
        QString file;
        KQFile_SplitPath(path, folder, file);
        if (file.isEmpty())
            return KQFILE_KEIN_DATEINAME;
        // The checks touch the disk: they run in the calling thread, not on the main thread.
        if (const QString refusal = KQFile_OpenRefusal(path); !refusal.isEmpty())
            return refusal;
    }

    QString answer = KQFILE_OEFFNEN_NICHT_IMPLEMENTIERT;
    // The lambda writes to locals by reference, so it has to be finished before this method
    // returns.
    KQTask_SyncToMain(QStringLiteral("CFileCtrl.Datei_Oeffnen"), [this, &answer, &path] {
        IsFileOpened = false;
        answer = OpenWithSystem(path);
        if (answer == kOK)
            IsFileOpened = true;
    });
    return answer;
}

QString CFileCtrl::OpenWithSystem(const QString &path)
{
    // The path travels as one URL, never through a command interpreter.
    const QUrl url = KQFile_IsLink(path) ? QUrl(path, QUrl::StrictMode) : QUrl::fromLocalFile(path);
    KQOpenUrlRunner runner;
    {
        // The runner is copied under the lock and called outside it; otherwise a runner that sets
        // a new one would block on its own lock.
        std::lock_guard lock(g_openLock);
        runner = g_openRunner;
    }
    // QDesktopServices hands the URL to the desktop's opener without waiting for the program.
    const bool opened = url.isValid() && (runner ? runner(url) : QDesktopServices::openUrl(url));
    if (opened)
        return kOK;
    return QStringLiteral(
        "Es ist ein unerwarteter Fehler beim Öffnen aufgetreten (OSX-System-Fehlercode: 1).");
}

// Errors in opening and size come back as text beginning with "FEHLER:". A size of zero or less
// asks for the whole file.
QString CFileCtrl::Datei_Inhalt(const QString &datei, int size, bool kz_b64) const
{
    QString answer = QStringLiteral("FEHLER:Unbekannter Fehler!");
    const QString path = HoleUndBereinigePfad(datei, KQPathAccess::Read);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Built only to be logged, not thrown; with report off no crash report is written.
        const EKQ_Exception e(QStringLiteral("Datei \"") + path
                                  + QStringLiteral("\" kann nicht geöffnet werden. ") + file.errorString(),
                              QStringLiteral("EFOpenError"));
        KQLogException(QString(), QStringLiteral("CFileCtrl.Datei_Inhalt"), e, false);
        return QStringLiteral("FEHLER:Datei konnte nicht geöffnet werden!") + KQ_TEXT_LINE_BREAK
               + e.message();
    }
    // Never more than any other server data: a larger request answers an error, never a cut file.
    const qint64 wanted = size > 0 ? qMin<qint64>(size, file.size()) : file.size();
    if (wanted > KQFILE_MAX_CONTENT_BYTES)
        return QStringLiteral("FEHLER:Datei ist zu groß!") + KQ_TEXT_LINE_BREAK
               + KQUtils_ByteSizeText(double(wanted)) + QStringLiteral(" > ")
               + KQUtils_ByteSizeText(double(KQFILE_MAX_CONTENT_BYTES));
    const QByteArray data = file.read(wanted);
    answer = kz_b64 ? KQBase64_EncodeBytes(data) : KQ_BytesToText(data);
    return answer;
}

// Ignores its argument and changes nothing; the answer is a fixed text.
QString CFileCtrl::SET_DEINSTALL_BEREINIGEN(const QString &aktion) const
{
    Q_UNUSED(aktion);
    return QStringLiteral("Funktion 'SET_DEINSTALL_BEREINIGEN' nur unter Windows möglich!");
}
