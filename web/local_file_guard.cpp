// The request guard of the web views and their two profiles.
#include "web/local_file_guard.h"

#include "controls/content_browser_hooks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

bool KQWeb_IsLocalScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("file") || s == QLatin1String("data") || s == QLatin1String("blob")
           || s == QLatin1String("about");
}

bool KQWeb_RequestAllowed(const QUrl &url, const QString &root)
{
    if (!KQWeb_IsLocalScheme(url))
        return false;
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return true;
    // A file on another host, or a path that does not resolve (missing, or a dangling link), is refused:
    // only what the folder really holds may be read.
    if (root.isEmpty() || !url.host().isEmpty())
        return false;
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return false;
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

void KQLocalFileGuard::SetRoot(const QString &folder)
{
    const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    QMutexLocker lock(&m_mutex);
    // A folder that does not exist allows nothing rather than everything.
    m_root = root == QLatin1String("/") ? QString() : root;
}

QString KQLocalFileGuard::Root() const
{
    QMutexLocker lock(&m_mutex);
    return m_root;
}

void KQLocalFileGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (KQWeb_RequestAllowed(info.requestUrl(), Root()))
        return;
    info.block(true);
    emit refused(info.requestUrl());
}

namespace {

// Nothing kept on disk, no cache, every request through the guard.
QWebEngineProfile *makeProfile(KQLocalFileGuard *&guard)
{
    // The first profile starts the engine.
    KQContentBrowser_PrepareEngine();
    auto *profile = new QWebEngineProfile(qApp); // off the record
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    guard = new KQLocalFileGuard(profile);
    profile->setUrlRequestInterceptor(guard);
    return profile;
}

struct Profiles
{
    QPointer<QWebEngineProfile> editor;
    QPointer<KQLocalFileGuard> editorGuard;
    QPointer<QWebEngineProfile> viewer;
    QPointer<KQLocalFileGuard> viewerGuard;
};

Profiles &profiles()
{
    static Profiles p;
    return p;
}

} // namespace

QWebEngineProfile *KQWeb_EditorProfile()
{
    Profiles &p = profiles();
    if (!p.editor) {
        KQLocalFileGuard *guard = nullptr;
        p.editor = makeProfile(guard);
        p.editorGuard = guard;
    }
    return p.editor;
}

QWebEngineProfile *KQWeb_ViewerProfile()
{
    Profiles &p = profiles();
    if (!p.viewer) {
        KQLocalFileGuard *guard = nullptr;
        p.viewer = makeProfile(guard);
        p.viewerGuard = guard;
    }
    return p.viewer;
}

KQLocalFileGuard *KQWeb_EditorGuard()
{
    KQWeb_EditorProfile();
    return profiles().editorGuard;
}

KQLocalFileGuard *KQWeb_ViewerGuard()
{
    KQWeb_ViewerProfile();
    return profiles().viewerGuard;
}

void KQWeb_SetEditorFolder(const QString &folder)
{
    KQWeb_EditorGuard()->SetRoot(folder);
}
