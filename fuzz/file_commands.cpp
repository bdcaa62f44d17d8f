// The server's file and folder commands with their path resolution, through one real exchange (see
// command_support.h for the input's form), in a work folder laid out afresh for every input. The
// system opener, the file dialog and the message boxes are fakes. Beside the work folder, inside the
// temporary HOME, lies a folder that no command may reach: a run that changes it ends with abort().
#include "fuzz/command_support.h"
#include "fuzz/fuzz_support.h"

#include "foundation/box_hooks.h"
#include "foundation/file_ctrl.h"
#include "foundation/file_dialogs.h"
#include "session/file_commands.h"
#include "session/file_functions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

const QStringList kWords = {
    QStringLiteral("ORDNER_PRUEFEN"), QStringLiteral("ORDNER_LOESCHEN"), QStringLiteral("ORDNER_INHALT"),
    QStringLiteral("FILE_UPLOAD"),    QStringLiteral("FILE_DOWNLOAD"),   QStringLiteral("FILE_CHECK"),
    QStringLiteral("FILE_COPY"),      QStringLiteral("FILE_DELETE"),     QStringLiteral("FILE_OPEN"),
    QStringLiteral("FILE_CHOOSE"),    QStringLiteral("PRUEF_RESOURCES"),
};

// Every file and folder below the folder, with each file's content.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out << path + QLatin1Char('=')
                   + (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : QString());
    }
    out.sort();
    return out;
}

void plant(const QString &path, const QByteArray &content)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    static const QStringList outside = [] {
        KQFileCommands_Install();
        KQFile_RegisterServerFunctions();
        KQBox_Hooks().meldung = [](const QString &, const QString &, const QString &, int, const QString &) {
            return QStringLiteral("0");
        };
        KQFile_SetOpenUrlRunner([](const QUrl &) { return true; });
        KQFileDialog_SetRunner([](const KQFileDialogRequest &) { return QStringList(); });
        const QString home = KQFuzz_Home();
        plant(home + QStringLiteral("/outside/keep.txt"), "keep");
        plant(home + QStringLiteral("/outside/sub/deep.txt"), "deep");
        return snapshot(home + QStringLiteral("/outside"));
    }();
    KQFuzz_ResetWorkFolder();
    const QString work = KQFile_WorkDir();
    plant(work + QStringLiteral("Daten/a.txt"), "alpha");
    plant(work + QStringLiteral("Downloads/sub/b.bin"), QByteArray("\x00\x01\x02", 3));
    QFile::link(KQFuzz_Home() + QStringLiteral("/outside"), work + QStringLiteral("tmp/out_link"));

    KQFuzz_PlayCommands(kWords, data, size);

    if (snapshot(KQFuzz_Home() + QStringLiteral("/outside")) != outside) {
        std::fprintf(stderr, "a command changed a folder outside the work folder\n");
        std::abort();
    }
    return 0;
}
