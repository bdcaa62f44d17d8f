// The editor page and its files reach the web engine only through an address scheme of the program's own
// ("kqeditor://editor/<path>"), answered from one folder: each level of the path is opened without
// following a link, and only a regular file is answered. The editor's views thus never load a "file:"
// address, so no route of the engine (page, frames, workers of every kind, downloads) has local file
// access to misuse. A file goes to the engine as a stream from the descriptor that was checked, read as the
// page takes it: however often a page asks for a file, the program holds no copy of it.
#pragma once

#include "foundation/file_ops_at.h"

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineUrlRequestJob;

inline constexpr const char *KQ_EDITOR_SCHEME = "kqeditor";
inline constexpr const char *KQ_EDITOR_HOST = "editor";

// Makes the scheme known to the engine. It must run before the engine starts (the first profile): the
// engine takes no scheme afterwards. True when the scheme is known, now or from an earlier call.
bool KQWeb_RegisterEditorScheme();

// The address of a file of the editor's folder (path relative to it, "/" between levels).
QUrl KQWeb_EditorUrl(const QString &relativePath);
// True for an address of the scheme that names the editor's host (and nothing else: no port, no user).
bool KQWeb_IsEditorUrl(const QUrl &url);

// The largest file the editor's scheme answers: many times the editor's largest file (about 1 MiB).
inline constexpr qint64 KQ_EDITOR_FILE_MAX_BYTES = qint64(16) << 20;
// How many of the editor's files are open at once; further requests wait for one of them to end.
inline constexpr int KQ_EDITOR_FILES_OPEN_MAX = 16;

// Opens the file at relativePath below root (a folder path without links), opening every level without
// following a link: "..", ".", empty levels, links, and anything but a regular file of at most maxBytes
// are refused. Answers 0 (file holds the descriptor, size the file's size) or an errno code.
int KQWeb_OpenEditorFile(const QString &root, const QString &relativePath, KQFd &file, qint64 &size,
                         qint64 maxBytes = KQ_EDITOR_FILE_MAX_BYTES);
// Opens as above and reads the whole file through the stream the engine gets. Answers 0 or an errno code.
int KQWeb_ReadEditorFile(const QString &root, const QString &relativePath, QByteArray &data,
                         qint64 maxBytes = KQ_EDITOR_FILE_MAX_BYTES);

// An opened editor file as the engine reads it: piece by piece as the page takes it, from the descriptor
// that was checked, never more than the size it had when it was opened (a file that grows meanwhile
// gives no more). Holds no copy of its own.
class KQEditorFileDevice : public QIODevice
{
    Q_OBJECT

public:
    KQEditorFileDevice(KQFd file, qint64 size, QObject *parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    KQFd m_file;
    const qint64 m_size;
};

// The content type the engine gets for a file of the editor (by its extension).
QByteArray KQWeb_EditorMimeType(const QString &fileName);

class KQEditorSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The folder whose files are answered, taken by its canonical path (empty, or a folder that does not
    // exist: nothing is answered).
    void SetRoot(const QString &folder);
    QString Root() const;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Editor files open now, and requests waiting for one of them to end.
    int OpenFiles() const { return m_open; }
    int WaitingRequests() const { return int(m_waiting.size()); }

signals:
    // A request that was not answered with a file.
    void refused(const QUrl &url);

private:
    void answer(QWebEngineUrlRequestJob *job);
    void fileClosed();

    mutable QMutex m_mutex;
    QString m_root;
    int m_open = 0;
    QQueue<QPointer<QWebEngineUrlRequestJob>> m_waiting;
};
