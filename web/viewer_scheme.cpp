// The viewers' own address scheme and the handler that answers it from memory.
#include "web/viewer_scheme.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

bool KQWeb_RegisterViewerScheme()
{
    const QByteArray name(KQ_VIEWER_SCHEME);
    if (QWebEngineUrlScheme::schemeByName(name).name() != name) {
        // No flags: no local access, not secure, no CORS, no service workers; the text shows only.
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    return QWebEngineUrlScheme::schemeByName(name).name() == name;
}

bool KQWeb_IsViewerUrl(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String(KQ_VIEWER_SCHEME), Qt::CaseInsensitive) == 0
           && url.host().compare(QLatin1String(KQ_VIEWER_HOST), Qt::CaseInsensitive) == 0 && url.port() == -1
           && url.userInfo().isEmpty();
}

QUrl KQViewerSchemeHandler::SetText(quintptr viewer, const QString &html)
{
    quint64 token[2];
    QRandomGenerator::system()->fillRange(token);
    const QString path = QStringLiteral("/%1/%2%3")
                             .arg(viewer, 0, 16)
                             .arg(token[0], 16, 16, QLatin1Char('0'))
                             .arg(token[1], 16, 16, QLatin1Char('0'));
    {
        QMutexLocker lock(&m_mutex);
        m_texts.insert(viewer, Text{path, html.toUtf8()});
    }
    QUrl url;
    url.setScheme(QLatin1String(KQ_VIEWER_SCHEME));
    url.setHost(QLatin1String(KQ_VIEWER_HOST));
    url.setPath(path);
    return url;
}

void KQViewerSchemeHandler::Remove(quintptr viewer)
{
    QMutexLocker lock(&m_mutex);
    m_texts.remove(viewer);
}

int KQViewerSchemeHandler::Count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_texts.size());
}

void KQViewerSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    QByteArray utf8;
    bool found = false;
    if (KQWeb_IsViewerUrl(url) && !url.hasQuery() && !url.hasFragment()
        && job->requestMethod() == QByteArrayLiteral("GET")) {
        const QString path = url.path();
        const quintptr viewer = path.section(QLatin1Char('/'), 1, 1).toULongLong(nullptr, 16);
        QMutexLocker lock(&m_mutex);
        const auto it = m_texts.constFind(viewer);
        if (it != m_texts.constEnd() && it->path == path) {
            utf8 = it->utf8; // shared, not copied
            found = true;
        }
    }
    if (!found) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        emit refused(url);
        return;
    }
    auto *buffer = new QBuffer(job);
    buffer->setData(utf8);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
}
