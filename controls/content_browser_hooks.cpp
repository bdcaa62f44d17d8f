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
const char *const kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// What the engine's switches variable held before the program added its own (null: it was not set).
struct SavedFlags
{
    bool saved = false;
    bool restored = false;
    bool wasSet = false;
    QByteArray value;
};
SavedFlags &savedFlags()
{
    static SavedFlags s;
    return s;
}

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

QStringList KQContentBrowser_ClosedNetworkSwitches()
{
    // No web view needs the network, and the request guard does not see every kind of request (a shared
    // worker's WebSocket, WebTransport, WebRTC), so the engine itself gets no way out:
    // - every connection goes through a proxy at the limited broadcast address, to which the kernel opens
    //   no TCP connection (no name to resolve, no port of the machine that could answer), and the
    //   engine's own exception for the loopback addresses is removed;
    // - WebRTC sends no UDP beside that proxy (no STUN, no host candidates);
    // - shared workers, QUIC and WebTransport, which no page of the program uses, are off.
    // The editor's own scheme is answered inside the program and takes no connection.
    return {
        QStringLiteral("--proxy-server=http://255.255.255.255:9"),
        QStringLiteral("--proxy-bypass-list=<-loopback>"),
        QStringLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"),
        QStringLiteral("--disable-shared-workers"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--disable-blink-features=WebTransport"),
    };
}

QByteArray KQContentBrowser_EngineSwitches(const QByteArray &given)
{
    QByteArray flags = given.trimmed();
    for (const QString &flag : KQContentBrowser_ClosedNetworkSwitches())
        flags += (flags.isEmpty() ? "" : " ") + flag.toLatin1();
    return flags;
}

void KQContentBrowser_PrepareEngine()
{
    // The engine's sandbox cannot start as root; only then is it switched off.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine reads its switches once, when it starts.
    SavedFlags &s = savedFlags();
    if (s.saved)
        return;
    s.saved = true;
    s.wasSet = qEnvironmentVariableIsSet(kFlagsVariable);
    s.value = qgetenv(kFlagsVariable);
    qputenv(kFlagsVariable, KQContentBrowser_EngineSwitches(s.value));
}

void KQContentBrowser_EngineStarted()
{
    // A browser the program starts for a link may be built on the same engine: it keeps its network.
    SavedFlags &s = savedFlags();
    if (!s.saved || s.restored)
        return;
    s.restored = true;
    if (s.wasSet)
        qputenv(kFlagsVariable, s.value);
    else
        qunsetenv(kFlagsVariable);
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
