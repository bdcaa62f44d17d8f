// Keeps the web views off the disk. No view loads a "file:" address, by any route of the engine: every
// request of a view goes through a guard on its profile, which lets through only addresses that read no
// file (data, blob, about) and, for the editor, the editor's own scheme (web/editor_scheme.h), whose
// handler answers only the files of the editor's folder; for a viewer, the viewers' scheme
// (web/viewer_scheme.h), which answers only the texts the viewers were given. Downloads are refused on both
// profiles. Nothing is fetched from the network.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;
class KQEditorSchemeHandler;
class KQViewerSchemeHandler;

enum class KQWebView { Editor, Viewer };

// True for the schemes every view may use: data, blob and about.
bool KQWeb_IsLocalScheme(const QUrl &url);

// True when a view of that kind may request url: the local schemes, and each view its own scheme.
// A "file:" address never passes.
bool KQWeb_RequestAllowed(const QUrl &url, KQWebView view);

class KQLocalFileGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit KQLocalFileGuard(KQWebView view, QObject *parent = nullptr)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_view(view)
    {}

    KQWebView View() const { return m_view; }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

signals:
    // A request that was refused (the web engine's thread).
    void refused(const QUrl &url);

private:
    const KQWebView m_view;
};

// The profile of the editor views: its files through the editor's scheme, from the folder last set with
// KQWeb_SetEditorFolder (the folder of the editor page). The first profile registers the scheme, before it
// starts the engine.
QWebEngineProfile *KQWeb_EditorProfile();
void KQWeb_SetEditorFolder(const QString &folder);
// The profile of the viewers: no file at all; their texts through the viewers' scheme.
QWebEngineProfile *KQWeb_ViewerProfile();
// The guards of the two profiles, and the editor's scheme handler.
KQLocalFileGuard *KQWeb_EditorGuard();
KQLocalFileGuard *KQWeb_ViewerGuard();
KQEditorSchemeHandler *KQWeb_EditorFiles();
KQViewerSchemeHandler *KQWeb_ViewerTexts();
