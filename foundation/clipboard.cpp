// The user's clipboard.
#include "foundation/clipboard.h"

#include "foundation/tasks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

constexpr QChar kEuroByte = QChar(0x80);
constexpr QChar kEuroSign = QChar(0x20AC);

} // namespace

bool KQClipBoard_GetService(QClipboard *&service)
{
    // Cleared first, so the caller holds null, not an old pointer, when the answer is false.
    service = nullptr;
    // Qt's clipboard needs a QGuiApplication. With a plain QCoreApplication, or no application at
    // all, the cast gives null.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    service = QGuiApplication::clipboard();
    return service != nullptr;
}

void KQClipBoard_Read(QString &status, QString &text)
{
    status = KQCLIPBOARD_NICHT_UNTERSTUETZT;
    text.clear();
    QString read;
    // Both locals are filled through references, so the call must not return before the lambda has
    // run. If the lambda finds no clipboard, the not-supported text stays in place.
    QString reached = status;
    KQTask_SyncToMain(QStringLiteral("KQClipBoard_Read|Sync"), [&read, &reached] {
        QClipboard *service = nullptr;
        if (!KQClipBoard_GetService(service))
            return;
        reached = QStringLiteral("OK");
        // A picture or other data without text reads as the empty text.
        const QMimeData *data = service->mimeData();
        if (data && data->hasText())
            read = data->text();
    });
    status = reached;
    read.replace(kEuroSign, kEuroByte);
    text = read;
}

QString KQClipBoard_Write(const QString &text)
{
    QString value = text;
    // The reverse of the replacement in KQClipBoard_Read, made on a copy so that the caller's text
    // keeps its 0x80.
    value.replace(kEuroByte, kEuroSign);
    QString answer = KQCLIPBOARD_NICHT_UNTERSTUETZT;
    KQTask_SyncToMain(QStringLiteral("KQClipBoard_Write|Sync"), [&value, &answer] {
        QClipboard *service = nullptr;
        if (!KQClipBoard_GetService(service))
            return;
        service->setText(value);
        answer = QStringLiteral("OK");
    });
    return answer;
}
