// The reconnect exchange as the client runs it on a new connection: the input is the server's bytes
// after the client's reconnect request (progress texts, the question for the security id, the
// resumption with a new id, releases, anything else). The debug log is on for the session messages; it
// must never show the client's security id, nor a new id that holds a "§" (a mark no log text has).
#include "fuzz/fuzz_support.h"

#include "foundation/debug_log.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "session/transaction_context.h"
#include "session/wire_format.h"
#include "tests/support/scripted_link.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kSecId = QStringLiteral("OLD-SECURE-ID-4711");

// The debug log file and the entries written to it since the given size.
QString g_logFile;

QString logSince(qint64 size)
{
    QFile f(g_logFile);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(size))
        return QString();
    const QByteArray bytes = f.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    static const bool logging = [] {
        KQDebug_CreateObject();
        // Ended before the program's statics go, as the program itself ends it.
        std::atexit(KQDebug_FreeObject);
        const auto debug = KQDebug_Object();
        debug->Debug_Start(QStringLiteral("reconnect.kqlog"));
        debug->Option_Set(QStringLiteral("TCP"), true);
        g_logFile = debug->GetLogFile();
        return true;
    }();
    (void)logging;
    // The log would grow with every input: it starts afresh once it holds a few megabytes.
    qint64 logSize = QFileInfo(g_logFile).size();
    if (logSize > 4 * 1024 * 1024) {
        KQDebug_Object()->Debug_Ende();
        KQDebug_Object()->Debug_Start(QStringLiteral("reconnect.kqlog"));
        logSize = QFileInfo(g_logFile).size();
    }

    KQScriptedLink link;
    link.incoming = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    CTCP_vorlak_SessionContext ctx;
    KQTest_StillSession(ctx, &link);
    ctx.SetReconnect(kSecId);
    {
        CTCP_vorlak_SendeVorgang exchange(ctx, KQWire::reconnectRequest(QStringLiteral("SESSION-1")),
                                          tstReconnect, false);
        exchange.Sende();
    }
    const QString newId = ctx.GetReconnectSecID();
    ctx.SetReconnect(QString());
    ctx.setLink(nullptr);

    const QString log = logSince(logSize);
    // The server's other texts (progress texts, questions) are logged and may hold the characters of the
    // new id: a part of the id that they hold, as sent or as the log spells it, shows nothing.
    QString others = KQWire::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (const qsizetype at = others.indexOf(newId); at >= 0 && !newId.isEmpty())
        others.replace(at, newId.size(), QStringLiteral("\x01"));
    const QString spelledOthers = KQDebug_SpelledControlChars(others);
    // The log writes control characters in a form of its own: the marked part of the new id is checked.
    bool leaked = log.contains(kSecId);
    for (const QString &part : newId.split(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")))) {
        if (part.contains(QChar(0xA7)) && part.size() >= 3 && newId != kSecId && !others.contains(part)
            && !spelledOthers.contains(part))
            leaked = leaked || log.contains(part);
    }
    if (leaked) {
        std::fprintf(stderr, "a security id reached the debug log in clear:\n%s\n", log.toUtf8().constData());
        std::abort();
    }
    return 0;
}
