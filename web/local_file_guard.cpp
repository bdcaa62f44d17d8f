// The request guard of the web views and their two profiles.
#include "web/local_file_guard.h"
#include "web/editor_scheme.h"
#include "web/viewer_scheme.h"

#include "controls/content_browser_hooks.h"
#include "foundation/debug_log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

bool KQWeb_IsLocalScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("data") || s == QLatin1String("blob") || s == QLatin1String("about");
}

bool KQWeb_RequestAllowed(const QUrl &url, KQWebView view)
{
    if (KQWeb_IsLocalScheme(url))
        return true;
    return view == KQWebView::Editor ? KQWeb_IsEditorUrl(url) : KQWeb_IsViewerUrl(url);
}

void KQLocalFileGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (KQWeb_RequestAllowed(info.requestUrl(), m_view))
        return;
    info.block(true);
    emit refused(info.requestUrl());
}

namespace {

// Nothing kept on disk, no cache, every request through the guard, no download.
QWebEngineProfile *makeProfile(KQWebView view, KQLocalFileGuard *&guard)
{
    // The first profile starts the engine, which takes no scheme afterwards.
    KQContentBrowser_PrepareEngine();
    KQWeb_RegisterEditorScheme();
    KQWeb_RegisterViewerScheme();
    auto *profile = new QWebEngineProfile(qApp); // off the record
    KQContentBrowser_EngineStarted();
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    guard = new KQLocalFileGuard(view, profile);
    profile->setUrlRequestInterceptor(guard);
    QObject::connect(
        profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest *download) {
            KQDebug_Write(QString(), QStringLiteral("KQWeb.downloadRequested"),
                          QStringLiteral("Download abgelehnt: ") + download->url().toString().left(200),
                          false);
            download->cancel();
        });
    return profile;
}

struct Profiles
{
    QPointer<QWebEngineProfile> editor;
    QPointer<KQLocalFileGuard> editorGuard;
    QPointer<KQEditorSchemeHandler> editorFiles;
    QPointer<QWebEngineProfile> viewer;
    QPointer<KQLocalFileGuard> viewerGuard;
    QPointer<KQViewerSchemeHandler> viewerTexts;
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
        p.editor = makeProfile(KQWebView::Editor, guard);
        p.editorGuard = guard;
        auto *files = new KQEditorSchemeHandler(p.editor);
        p.editor->installUrlSchemeHandler(KQ_EDITOR_SCHEME, files);
        p.editorFiles = files;
    }
    return p.editor;
}

QWebEngineProfile *KQWeb_ViewerProfile()
{
    Profiles &p = profiles();
    if (!p.viewer) {
        KQLocalFileGuard *guard = nullptr;
        p.viewer = makeProfile(KQWebView::Viewer, guard);
        p.viewerGuard = guard;
        auto *texts = new KQViewerSchemeHandler(p.viewer);
        p.viewer->installUrlSchemeHandler(KQ_VIEWER_SCHEME, texts);
        p.viewerTexts = texts;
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

KQEditorSchemeHandler *KQWeb_EditorFiles()
{
    KQWeb_EditorProfile();
    return profiles().editorFiles;
}

KQViewerSchemeHandler *KQWeb_ViewerTexts()
{
    KQWeb_ViewerProfile();
    return profiles().viewerTexts;
}

void KQWeb_SetEditorFolder(const QString &folder)
{
    KQWeb_EditorFiles()->SetRoot(folder);
}
