// Keeps the web views off the disk: every request of a view goes through a guard on its profile, which lets
// through addresses that read no file (data, blob, about) and local files only inside one folder, compared
// after resolving links. The editor's profile allows the folder of its page; the viewers' profile allows no
// local file at all. Nothing is fetched from the network.
#pragma once

#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// True for the schemes a view may use at all: file (checked further), data, blob and about.
bool KQWeb_IsLocalScheme(const QUrl &url);

// True when url may be requested by a view whose local files lie in root (a canonical folder path; empty:
// no local file). A file address passes only when the file exists and its canonical path lies in root.
bool KQWeb_RequestAllowed(const QUrl &url, const QString &root);

class KQLocalFileGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // The folder whose files the views may read: resolved to its canonical path here (empty: none).
    void SetRoot(const QString &folder);
    QString Root() const;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

signals:
    // A request that was refused (the web engine's thread).
    void refused(const QUrl &url);

private:
    mutable QMutex m_mutex;
    QString m_root;
};

// The profile of the editor views: local files only inside the folder last set with
// KQWeb_SetEditorFolder (the folder of the editor page).
QWebEngineProfile *KQWeb_EditorProfile();
void KQWeb_SetEditorFolder(const QString &folder);
// The profile of the viewers: no local file.
QWebEngineProfile *KQWeb_ViewerProfile();
// The guards of the two profiles.
KQLocalFileGuard *KQWeb_EditorGuard();
KQLocalFileGuard *KQWeb_ViewerGuard();
