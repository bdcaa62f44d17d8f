// The file open and save dialogs of the folder manager: Qt's file dialog on the main thread behind a
// replaceable runner, the server's extension filter with its refusal message, and the registration of
// the chosen files as readable for this session.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

inline const QString KQFILE_ABBRUCH = QStringLiteral("!ABBRUCH!");

enum class KQFileDialogKind { Open, Save };

// What a dialog is asked to show.
struct KQFileDialogRequest
{
    KQFileDialogKind kind = KQFileDialogKind::Open;
    QString title;
    QString directory;  // initial folder: the user's documents
    QString nameFilter; // Qt filter ("Name (*.a *.b)"), empty for none
    bool multiSelect = false;
    QString proposedName;  // save dialog
    QString defaultSuffix; // save dialog, without the point
};

// Runs one dialog on the main thread and answers the chosen files, an empty list when cancelled.
using KQFileDialogRunner = std::function<QStringList(const KQFileDialogRequest &request)>;
// Tests put a fake here; an empty runner restores Qt's file dialog.
void KQFileDialog_SetRunner(KQFileDialogRunner runner);
QStringList KQFileDialog_Run(const KQFileDialogRequest &request);

// The filter of every image format Qt can read.
QString KQFileDialog_ImageFilter();
// The extension of a file name with its point ("" when none).
QString KQFileDialog_Extension(const QString &fileName);

// The open dialog: filter "MULTI;" allows several files, "NUR_BILDER" shows images only, any other
// text lists the accepted extensions (".PDF;.TXT;"). Answers the file, the files each followed by
// 0x8A, or "!ABBRUCH!". Called from a task; the dialog itself runs on the main thread.
QString KQFileDialog_ChooseFile(const QString &titel, const QString &filter);
// The save dialog with the name and extension of ext_def proposed. Answers the file or "!ABBRUCH!".
QString KQFileDialog_ChooseSaveFile(const QString &titel, const QString &extDef);
