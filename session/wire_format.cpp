/*
 * Builds the client's messages as text, turns text into wire bytes and back, and recognises the
 * server's transport messages. Fields are separated by 0x02 and a message ends with 0x01, so
 * outside text has to lose these codes before it is put into a message. The message builders leave
 * the end byte to the caller, whereas the upload lines already carry it. The masking functions
 * work on a copy for the log and leave the message itself unchanged.
 */
#include "session/wire_format.h"

#include "foundation/debug_log.h"

QString KQWire_SendTypName(CTCP_vorlak_Send_Typ typ)
{
    switch (typ) {
    case tstClusterSelect:
        return QStringLiteral("tstClusterSelect");
    case tstConnect:
        return QStringLiteral("tstConnect");
    case tstReconnect:
        return QStringLiteral("tstReconnect");
    case tstOCDaten:
        return QStringLiteral("tstOCDaten");
    case tstFunkAntwort:
        return QStringLiteral("tstFunkAntwort");
    case tstRelease:
        return QStringLiteral("tstRelease");
    case tstPing:
        return QStringLiteral("tstPing");
    case tstPingAntwort:
        return QStringLiteral("tstPingAntwort");
    case tstStream:
        return QStringLiteral("tstStream");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return QStringLiteral("ERROR_NO_DEBUG_BEZ");
}

namespace KQWire {

namespace {
const QString FS = QString(QChar(FieldSep));
// The literal is split after each \x02 because a hex escape takes every hex digit that follows:
// "\x02F" would be read as the single character 0x2F.
const QString Upload = QStringLiteral("FUNK\x02"
                                      "FILE_UPLOAD\x02"
                                      "FILESTREAM\x02");
} // namespace

QByteArray encode(const QString &text)
{
    // One byte per UTF-16 unit: a surrogate pair therefore becomes two "?", as the protocol expects.
    QByteArray out(text.size(), Qt::Uninitialized);
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    char *dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = src[i];
        // The length is kept, one byte per unit: U+00E4 becomes 0xE4, and U+20AC becomes "?".
        // Codes below 256 come back unchanged through decode.
        dst[i] = c < 256 ? char(c) : '?';
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString stripUserText(const QString &text)
{
    QString out = text;
    // A stray 0x01 would end the message early, and 0x02 or 0x03 would shift its fields or
    // parameters.
    out.removeIf([](QChar c) { return c.unicode() >= 0x01 && c.unicode() <= 0x03; });
    return out;
}

QString stripListText(const QString &text)
{
    QString out = text;
    out.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x01 && u <= 0x03) || u == ListSep || u == NameValueSep;
    });
    return out;
}

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + stripUserText(text) + QLatin1Char('\'');
}

QString initMessage()
{
    return QStringLiteral("INIT") + FS + QStringLiteral("vorlak_app") + FS;
}

QString reconnectRequest(const QString &sessionId)
{
    // This request is divided by 0x8A instead of the field separator, and a break also follows the
    // last part.
    const QChar lb(LineBreak);
    return QStringLiteral("GORVELAPP_RECONNECT") + lb + sessionId + lb + ClientVersion + lb;
}

QString ocMessage(const QString &eventText)
{
    return QStringLiteral("OC") + FS + eventText + FS;
}

QString funkAnswer(const QString &command, const QString &result)
{
    QString text = result;
    // Only the end byte goes. Field and parameter separators stay, because a result may consist of
    // several parts; outside text in it must already be stripped.
    text.remove(QChar(EndByte));
    return QStringLiteral("FUNK") + FS + command + FS + text + FS;
}

QString pingMessage(const QString &payload)
{
    return QStringLiteral("*") + FS + payload + FS;
}

QString releaseMessage()
{
    return QStringLiteral("RELEASE");
}

QString repeatMessage(const QString &failedMessage)
{
    return QStringLiteral("REPEAT") + FS + failedMessage;
}

bool isUploadStreamAnswer(const QString &data)
{
    // The whole text must match, so an answer that merely begins like the upload answer is sent as
    // an ordinary message.
    return data == Upload || data == QStringLiteral("REPEAT") + FS + Upload;
}

QString uploadAnswer()
{
    return Upload;
}

QByteArray uploadStartLine()
{
    return QByteArrayLiteral("FILESEND_START\x01");
}

QByteArray uploadDataLine(const QByteArray &fileBytes)
{
    QByteArray line = QByteArrayLiteral("FILESEND_DATEN:");
    // Base64 contains none of the framing bytes, so a 0x01 in the file cannot end the line early.
    // Three file bytes become four characters.
    line += fileBytes.toBase64();
    line += char(EndByte);
    return line;
}

QByteArray uploadEndLine()
{
    return QByteArrayLiteral("FILESEND_ENDE\x01");
}

bool isAliveSignal(const QString &message)
{
    return message == QStringLiteral("*");
}

bool isPacketNotice(const QString &message, qint64 *size)
{
    static const QString prefix = QStringLiteral("TCP_PAKET") + FS;
    // The prefix takes 10 of the 20 characters, which leaves room for nine digits and the closing
    // separator.
    if (message.size() > ShortMessageMax || !message.startsWith(prefix))
        return false;
    if (size) {
        // The size runs from behind the first separator to the message's last character (excluded).
        const QString text = message.mid(prefix.size(), message.size() - prefix.size() - 1);
        // "TCP_PAKET", 0x02, "5000", 0x02 has 15 characters, so 15 - 10 - 1 = 4 are read and give
        // 5000. An unreadable, zero or negative size gives 0 while the result is still true, so
        // callers must expect 0.
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        *size = ok && v > 0 ? v : 0;
    }
    return true;
}

bool hasFieldSeparator(const QString &message)
{
    // The search starts at index 1, so a separator in first place does not count.
    return message.indexOf(QChar(FieldSep), 1) >= 1;
}

QString reconnectStatusText(const QString &message)
{
    // 17 is 9 for "RECONNECT", 6 for "STATUS" and two separators. The caller must have recognised
    // the reply, as nothing is checked here.
    return message.mid(17);
}

QString reconnectNewSecId(const QString &message)
{
    // 13 is 9 for "RECONNECT", 2 for "OK" and two separators.
    return message.mid(13);
}

// The clipboard text is user data: in a "CLIPBOARD" command or answer (also behind "REPEAT"), the
// Base64 text reads "***(" + its length + ")"; the function word and short status answers stay.
static QString maskClipboard(QString out)
{
    const QString marker
        = QStringLiteral("FUNK") + QChar(FieldSep) + QStringLiteral("CLIPBOARD") + QChar(FieldSep);
    // The marker may stand anywhere, which covers a message behind "REPEAT"; only its first
    // occurrence is handled.
    const qsizetype at = out.indexOf(marker);
    if (at < 0)
        return out;
    qsizetype start = at + marker.size();
    qsizetype end = start;
    while (end < out.size() && out.at(end) != QChar(FieldSep) && out.at(end) != QChar(EndByte))
        ++end;
    const QString field = out.mid(start, end - start);
    const qsizetype param = field.indexOf(QChar(ParamSep));
    // With a parameter separator, the function word before it stays readable. The field "SET",
    // 0x03, "SGVsbG8=", 0x03 becomes "SET", 0x03, "***(8)", 0x03.
    if (param >= 0) {
        start += param + 1;
        // A closing separator is not counted as text. The test against start keeps end from moving
        // before it when nothing follows the function word.
        if (end > start && out.at(end - 1) == QChar(ParamSep))
            --end;
    } else if (field == QLatin1String("OK") || field == QLatin1String("<leer>")
               || field.startsWith(QLatin1String("ClipBoard-Funktion "))) {
        return out;
    }
    if (end > start)
        out.replace(start, end - start,
                    QStringLiteral("***(") + QString::number(end - start) + QLatin1Char(')'));
    return out;
}

QString maskSecrets(const QString &message)
{
    QString out = maskClipboard(message);
    for (const QLatin1String key : {QLatin1String("KQ_SESSION_ID"), QLatin1String("TCP_RECONNECT")}) {
        const QString marker = key + QChar(ParamSep);
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = out.indexOf(marker, from);
            if (at < 0)
                break;
            const qsizetype start = at + marker.size();
            qsizetype end = start;
            while (end < out.size() && out.at(end) != QChar(FieldSep) && out.at(end) != QChar(EndByte))
                ++end;
            out.replace(start, end - start, QStringLiteral("***"));
            // The search goes on behind the three asterisks, so each value is replaced once and
            // the loop ends. "TCP_RECONNECT", 0x03, "abc", 0x02 keeps its key and separators and
            // loses only "abc".
            from = start + 3;
        }
    }
    // This last step also covers registered secrets that stand elsewhere than behind the two keys.
    return KQDebug_ScrubSecrets(out);
}

} // namespace KQWire
