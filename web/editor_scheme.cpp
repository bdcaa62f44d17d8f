// The editor's own address scheme and the handler that answers it from the editor's folder.
#include "web/editor_scheme.h"

#include "foundation/file_ops_at.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens one level below dir without following a link; a folder only for the levels on the way.
int openLevel(int dir, const QString &name, bool folder, KQFd &out)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QChar(0)))
        return EINVAL;
    const int flags = folder ? O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                             : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    KQFd fd(::openat(dir, QFile::encodeName(name).constData(), flags));
    if (!fd.valid())
        return errno;
    out = std::move(fd);
    return 0;
}

} // namespace

bool KQWeb_RegisterEditorScheme()
{
    const QByteArray name(KQ_EDITOR_SCHEME);
    if (QWebEngineUrlScheme::schemeByName(name).name() != name) {
        QWebEngineUrlScheme scheme(name);
        // A host of its own gives the editor a real origin of its own: its page, its frames and what it
        // loads relative to the page share it. Secure, so that the page is a secure context like one
        // loaded from the disk was; no local access, no service workers.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    return QWebEngineUrlScheme::schemeByName(name).name() == name;
}

QUrl KQWeb_EditorUrl(const QString &relativePath)
{
    QUrl url;
    url.setScheme(QLatin1String(KQ_EDITOR_SCHEME));
    url.setHost(QLatin1String(KQ_EDITOR_HOST));
    url.setPath(QLatin1Char('/') + relativePath);
    return url;
}

bool KQWeb_IsEditorUrl(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String(KQ_EDITOR_SCHEME), Qt::CaseInsensitive) == 0
           && url.host().compare(QLatin1String(KQ_EDITOR_HOST), Qt::CaseInsensitive) == 0 && url.port() == -1
           && url.userInfo().isEmpty();
}

int KQWeb_OpenEditorFile(const QString &root, const QString &relativePath, KQFd &file, qint64 &size,
                         qint64 maxBytes)
{
    size = 0;
    if (!root.startsWith(QLatin1Char('/')) || root == QLatin1String("/"))
        return ENOENT;
    // The root as well is walked level by level: a level that became a link since the folder was set
    // leads nowhere.
    KQFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return errno;
    for (const QString &level : root.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        KQFd next;
        if (const int rc = openLevel(dir.get(), level, true, next))
            return rc;
        dir = std::move(next);
    }
    QString rel = relativePath;
    if (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    const QStringList levels = rel.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
        KQFd next;
        if (const int rc = openLevel(dir.get(), levels.at(i), true, next))
            return rc;
        dir = std::move(next);
    }
    KQFd opened;
    if (const int rc = openLevel(dir.get(), levels.constLast(), false, opened))
        return rc;
    struct stat st;
    if (::fstat(opened.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EISDIR;
    if (st.st_size > maxBytes)
        return EFBIG;
    ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
    file = std::move(opened);
    size = qint64(st.st_size);
    return 0;
}

int KQWeb_ReadEditorFile(const QString &root, const QString &relativePath, QByteArray &data, qint64 maxBytes)
{
    data.clear();
    KQFd file;
    qint64 size = 0;
    if (const int rc = KQWeb_OpenEditorFile(root, relativePath, file, size, maxBytes))
        return rc;
    KQEditorFileDevice device(std::move(file), size);
    data = device.readAll();
    if (data.size() != size) {
        data.clear();
        return EIO;
    }
    return 0;
}

KQEditorFileDevice::KQEditorFileDevice(KQFd file, qint64 size, QObject *parent)
    : QIODevice(parent)
    , m_file(std::move(file))
    , m_size(size)
{
    // Unbuffered: what the engine asks for is read into its own buffer, nothing is kept here.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 KQEditorFileDevice::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    const qint64 want = qMin(maxSize, m_size - at);
    if (want <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::pread(m_file.get(), data, size_t(want), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        // A file cut short meanwhile ends early.
        return n == 0 ? -1 : qint64(n);
    }
}

QByteArray KQWeb_EditorMimeType(const QString &fileName)
{
    // The engine checks the types of scripts and style sheets; an unknown file is plain bytes.
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html"},     {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("js"), "text/javascript"}, {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},       {QStringLiteral("json"), "application/json"},
        {QStringLiteral("txt"), "text/plain"},     {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},      {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("jpg"), "image/jpeg"},     {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("webp"), "image/webp"},    {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("woff"), "font/woff"},     {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},       {QStringLiteral("otf"), "font/otf"},
    };
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)
        return QByteArrayLiteral("application/octet-stream");
    return types.value(fileName.mid(dot + 1).toLower(), QByteArrayLiteral("application/octet-stream"));
}

void KQEditorSchemeHandler::SetRoot(const QString &folder)
{
    const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    QMutexLocker lock(&m_mutex);
    m_root = root == QLatin1String("/") ? QString() : root;
}

QString KQEditorSchemeHandler::Root() const
{
    QMutexLocker lock(&m_mutex);
    return m_root;
}

void KQEditorSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QByteArray method = job->requestMethod();
    if (!KQWeb_IsEditorUrl(url) || (method != "GET" && method != "HEAD")) {
        emit refused(url);
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // A page asks for as many files at once as it likes: past the bound, a request waits for a file to
    // end (a request that ends meanwhile is gone from the queue by its pointer).
    if (m_open >= KQ_EDITOR_FILES_OPEN_MAX) {
        m_waiting.enqueue(job);
        return;
    }
    answer(job);
}

void KQEditorSchemeHandler::answer(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QString path = url.path(QUrl::FullyDecoded);
    KQFd file;
    qint64 size = 0;
    if (const int rc = KQWeb_OpenEditorFile(Root(), path, file, size)) {
        emit refused(url);
        job->fail(rc == ENOENT ? QWebEngineUrlRequestJob::UrlNotFound
                               : QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The job owns the stream and ends with its request; then the next waiting request is answered.
    auto *device = new KQEditorFileDevice(std::move(file), size, job);
    ++m_open;
    connect(device, &QObject::destroyed, this, &KQEditorSchemeHandler::fileClosed);
    job->reply(KQWeb_EditorMimeType(path), device);
}

void KQEditorSchemeHandler::fileClosed()
{
    --m_open;
    while (m_open < KQ_EDITOR_FILES_OPEN_MAX && !m_waiting.isEmpty()) {
        const QPointer<QWebEngineUrlRequestJob> job = m_waiting.dequeue();
        if (job)
            answer(job);
    }
}
