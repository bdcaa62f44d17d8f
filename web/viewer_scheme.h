// A viewer's HTML text reaches the web engine through an address scheme of the program's own
// ("kqviewer://text/<viewer>/<token>"), answered from memory with the text the viewer was last given. A
// data address would do for small texts only: the engine takes none over 2 MB, and a longer text showed
// an empty page. The scheme answers nothing but those texts: no file, no network; each text has an address
// with a random token of its own, so no page reaches another viewer's text or an earlier one.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

inline constexpr const char *KQ_VIEWER_SCHEME = "kqviewer";
inline constexpr const char *KQ_VIEWER_HOST = "text";

// Makes the scheme known to the engine; like the editor's, before the engine starts. True when it is known.
bool KQWeb_RegisterViewerScheme();

// True for an address of the scheme that names its host (and nothing else: no port, no user).
bool KQWeb_IsViewerUrl(const QUrl &url);

class KQViewerSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Keeps html as the text of the viewer and answers the new address it is served at; the viewer's
    // earlier text is forgotten.
    QUrl SetText(quintptr viewer, const QString &html);
    // Forgets the viewer's text.
    void Remove(quintptr viewer);
    // How many texts are kept (tests).
    int Count() const;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

signals:
    // A request that named no current text.
    void refused(const QUrl &url);

private:
    struct Text
    {
        QString path;
        QByteArray utf8;
    };
    mutable QMutex m_mutex;
    QHash<quintptr, Text> m_texts;
};
