// The folder manager: builds the work folder tree at start-up and clears it at shutdown, keeps the
// session's file-id folders, reports display resources, and opens files and links with the system.
// One instance, created first by the start sequence and freed last; KQFile_Ctrl() reaches it.
#pragma once

#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>

class CFileCtrl
{
public:
    // Chooses the work folder and builds the tree. On failure the session is ended
    // (KQMain_BeendeSession) and the exception still passes to the creator.
    CFileCtrl();
    virtual ~CFileCtrl();
    CFileCtrl(const CFileCtrl &) = delete;
    CFileCtrl &operator=(const CFileCtrl &) = delete;

    // Server or module path to a local path (KQFile_ResolvePath); raises as that does. Read access
    // also lets through a file the user picked in a dialog of this session.
    QString HoleUndBereinigePfad(const QString &p, KQPathAccess access = KQPathAccess::Write) const;
    QString Pruefe_Resources(const QStringList &res_list) const;
    // Switches the session's file-id folders below "tmp" and "Downloads". An id that is not a safe
    // name part raises before anything is deleted; a folder that cannot be made raises its markup.
    // The empty id (session reset) also forgets the files the user picked in this session.
    void SetFID(const QString &fid_set);
    // typ 1 open dialog, 2 save dialog; "!ABBRUCH!" when cancelled.
    QString Datei_Auswahl(int typ, const QString &Titel, const QString &ext_def);
    // Opens a link, or a file inside the work folder tree, with the system. Only the opening call
    // itself runs on the main thread.
    QString Datei_Oeffnen(const QString &datei);
    // At most size bytes (0: the whole file); more than KQFILE_MAX_CONTENT_BYTES answers an error.
    QString Datei_Inhalt(const QString &datei, int size, bool kz_b64) const;
    QString SET_DEINSTALL_BEREINIGEN(const QString &aktion) const;
    void OpenFileClosed() { IsFileOpened = false; }

    std::atomic<bool> IsFileOpened{false};

    // Internal steps, public for the start sequence's and the tests' sake.
    static QString EnsureFolder(const QString &path);
    // At start the temporary and download folders are renamed aside and made again at once; the task
    // "CFileCtrl.CleanUp|Task" then deletes what was moved aside (also leftovers of an earlier run) and
    // the old debug files, so the start does not wait for a flood of files, and files of the new
    // session are never touched. At shutdown everything runs here and now.
    void CleanUp(bool atStart);
    // Whether the deletion task of the start is still running.
    bool CleanUpRunning() const;
    void CleanUpResources(bool force);
    QString ChooseFile_Desktop(const QString &Titel, const QString &filter);
    QString ChooseSaveFile_Desktop(const QString &Titel, const QString &ext_def);
    QString OpenWithSystem(const QString &path);

private:
    std::mutex m_fidLock;
    IKQTaskPtr m_cleanUpTask;
};

// The most bytes of a file that are read whole for the server, as for any other server data.
inline constexpr qint64 KQFILE_MAX_CONTENT_BYTES = 64LL * 1024 * 1024;

// The live folder manager, or null before it was created and after it was freed.
CFileCtrl *KQFile_Ctrl();

// Why a resolved local path may not be opened with the system (missing, no regular file, executable,
// a launcher or script); empty when it may.
QString KQFile_OpenRefusal(const QString &path);

// The call that hands a file or link to the system (runs on the main thread, must not wait for the
// opened program). Tests replace it; an empty runner restores QDesktopServices::openUrl.
using KQOpenUrlRunner = std::function<bool(const QUrl &url)>;
void KQFile_SetOpenUrlRunner(KQOpenUrlRunner runner);

// Answers of the folder manager.
inline const QString KQFILE_KEIN_DATEINAME = QStringLiteral("Es wurde kein Dateiname angegeben");
inline const QString KQFILE_OEFFNEN_NICHT_IMPLEMENTIERT
    = QStringLiteral("Die Funktion eine Datei zu Öffnen ist für Ihr Betriebssystem nicht implementiert.");
inline const QString KQFILE_OEFFNEN_VERBOTEN = QStringLiteral(
    "Die Datei wird aus Sicherheitsgründen nicht geöffnet (ausführbare Datei oder Programmstarter).");
