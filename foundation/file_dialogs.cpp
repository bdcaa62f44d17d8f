// The file open and save dialogs of the folder manager.
#include "foundation/file_dialogs.h"

#include "foundation/box_hooks.h"
#include "foundation/jump_history.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex g_runnerLock;
KQFileDialogRunner g_runner;

QStringList runQtDialog(const KQFileDialogRequest &request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
    if (request.kind == KQFileDialogKind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        // Qt asks before overwriting an existing file by default.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.defaultSuffix);
        if (!request.proposedName.isEmpty())
            dialog.selectFile(request.proposedName);
    }
    if (!request.nameFilter.isEmpty())
        dialog.setNameFilter(request.nameFilter);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Runs the dialog on the main thread; an empty list when cancelled or when nobody runs the queue.
QStringList runOnMain(const QString &name, const KQFileDialogRequest &request)
{
    QStringList chosen;
    KQTask_SyncToMain(name, [&chosen, &request] { chosen = KQFileDialog_Run(request); });
    return chosen;
}

} // namespace

void KQFileDialog_SetRunner(KQFileDialogRunner runner)
{
    std::lock_guard lock(g_runnerLock);
    g_runner = std::move(runner);
}

QStringList KQFileDialog_Run(const KQFileDialogRequest &request)
{
    KQFileDialogRunner runner;
    {
        std::lock_guard lock(g_runnerLock);
        runner = g_runner;
    }
    return runner ? runner(request) : runQtDialog(request);
}

QString KQFileDialog_ImageFilter()
{
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    patterns.removeDuplicates();
    return QStringLiteral("Bilder (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString KQFileDialog_Extension(const QString &fileName)
{
    const QString name = fileNamePart(fileName);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QString KQFileDialog_ChooseFile(const QString &titel, const QString &filter)
{
    KQ_TRACE("CFileCtrl.ChooseFile_Desktop");
    const QChar lb = KQ_TEXT_LINE_BREAK;
    KQFileDialogRequest request;
    request.kind = KQFileDialogKind::Open;
    request.title = titel;
    request.directory = documentsFolder();

    QString accepted = filter;
    if (accepted.contains(QLatin1String("MULTI;"))) {
        request.multiSelect = true;
        accepted.remove(QStringLiteral("MULTI;"));
    }
    if (accepted == QLatin1String("NUR_BILDER"))
        request.nameFilter = KQFileDialog_ImageFilter();
    const bool checkExtensions = request.nameFilter.isEmpty() && !accepted.isEmpty();

    for (;;) {
        const QStringList chosen = runOnMain(QStringLiteral("CFileCtrl.ChooseFile_Desktop|Exe"), request);
        if (chosen.isEmpty())
            return KQFILE_ABBRUCH;

        QStringList files;
        QString answer;
        QString refused;
        for (const QString &file : chosen) {
            const QString ext = KQFileDialog_Extension(file).toUpper();
            // A file without an extension never matches a list of extensions.
            if (checkExtensions && (ext.isEmpty() || !accepted.contains(ext + QLatin1Char(';')))) {
                refused += fileNamePart(file) + QStringLiteral("(Erw.:") + ext + QLatin1Char(')') + lb;
                continue;
            }
            files << file;
            answer += file;
            if (chosen.size() >= 2)
                answer += lb;
        }

        if (!refused.isEmpty()) {
            // The box waits in the calling task; a released box (session ending) ends the choice.
            const QString box = KQBoxHook_Meldung(
                QStringLiteral("Ungültige Datei-Erweitungen"),
                QStringLiteral("Vorgabe: ") + accepted + lb
                    + QStringLiteral("Folgende Datei(en) enthalten ungültige Erweiterungen:") + lb + refused,
                QStringLiteral("OK"), 0, QString());
            if (box == KQBOX_RELEASE)
                return KQFILE_ABBRUCH;
            continue;
        }
        if (files.isEmpty())
            return KQFILE_ABBRUCH;
        for (const QString &file : std::as_const(files))
            KQFile_AllowUserPicked(file);
        return answer;
    }
}

QString KQFileDialog_ChooseSaveFile(const QString &titel, const QString &extDef)
{
    KQ_TRACE("CFileCtrl.ChooseSaveFile_Desktop");
    const QString ext = KQFileDialog_Extension(extDef);
    KQFileDialogRequest request;
    request.kind = KQFileDialogKind::Save;
    request.title = titel;
    request.directory = documentsFolder();
    request.proposedName = extDef.left(extDef.size() - ext.size());
    request.defaultSuffix = ext.mid(1);
    request.nameFilter
        = QStringLiteral("Dateityp vorgegeben (") + ext + QStringLiteral(") (*") + ext + QLatin1Char(')');

    const QStringList chosen = runOnMain(QStringLiteral("CFileCtrl.ChooseSaveFile_Desktop|Exe"), request);
    if (chosen.size() != 1)
        return KQFILE_ABBRUCH;
    const QString file = chosen.first();
    if (file.isEmpty() || !file.contains(QLatin1Char('/')))
        return KQFILE_ABBRUCH;
    KQFile_AllowUserPicked(file);
    return file;
}
