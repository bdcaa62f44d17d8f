// The program's side of the web content: the shell's hooks, the editor files, the engine's switches.
#include "controls/content_browser_hooks.h"

#include "foundation/file_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kEditorPage = QStringLiteral("*Bin*TINYMCE/kqHtmlEditor_Standard.html");

} // namespace

KQContentBrowserHooks &KQContentBrowser_Hooks()
{
    static KQContentBrowserHooks hooks;
    return hooks;
}

void KQContentBrowser_ResetHooks()
{
    KQContentBrowser_Hooks() = KQContentBrowserHooks();
}

void KQContentBrowser_PrepareEngine()
{
    // The engine's sandbox cannot start as root; only then is it switched off.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString KQContentBrowser_InstallEditorFiles(const QString &sourceDir)
{
    QString page = kEditorPage;
    if (KQFile_CheckFile(page, true, false) == QLatin1String("OK"))
        return QStringLiteral("OK");
    const QString src = sourceDir.isEmpty()
                            ? QCoreApplication::applicationDirPath() + QStringLiteral("/editor")
                            : sourceDir;
    if (!QFileInfo::exists(src + QStringLiteral("/kqHtmlEditor_Standard.html")))
        return KQFile_ErrorTag(QStringLiteral("no_source"), src);
    const QString target = QFileInfo(page).absolutePath();
    QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(src).relativeFilePath(file);
        const QString dest = target + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(dest).absolutePath());
        QFile::remove(dest);
        if (!QFile::copy(file, dest))
            return KQFile_ErrorTag(QStringLiteral("copy"), dest);
    }
    return QStringLiteral("OK");
}
