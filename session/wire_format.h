// The session protocol on the wire: one byte per character, the framing bytes, the client's message
// builders and the recognisers of the server's transport messages. No I/O happens here.
#pragma once

#include <QByteArray>
#include <QString>

// Transaction types; the numeric values are part of the session's contract.
enum CTCP_vorlak_Send_Typ {
    tstClusterSelect = 0,
    tstConnect = 1,
    tstReconnect = 2,
    tstOCDaten = 3,
    tstFunkAntwort = 4,
    tstRelease = 5,
    tstPing = 6,
    tstPingAntwort = 7,
    tstStream = 8,
};

enum CTCP_vorlak_FileStream_Typ { tfstNone, tfstUpload, tfstDownload };

QString KQWire_SendTypName(CTCP_vorlak_Send_Typ typ);
inline bool KQWire_IsPingKind(CTCP_vorlak_Send_Typ typ)
{
    return typ == tstPing || typ == tstPingAntwort;
}

namespace KQWire {

inline constexpr char16_t EndByte = 0x01;
inline constexpr char16_t FieldSep = 0x02;
inline constexpr char16_t ParamSep = 0x03;
inline constexpr char16_t LineBreak = 0x8A;
inline constexpr char16_t ListSep = 0x9B;
inline constexpr char16_t NameValueSep = 0x9C;
inline constexpr char16_t Euro = 0x80;

inline const QString ClientVersion = QStringLiteral(VORLAK_VERSION);
inline const QString ReadAgain = QStringLiteral("\x01*READ_TCP_AGAIN*\x01");
inline const QString Fehler = QStringLiteral("!FEHLER!");
inline const QString FehlerNoResult = QStringLiteral("!FEHLER_NO_RESULT!");
inline const QString NoSecId = QStringLiteral("<NO_SEC_ID>");
// Longest message that can be an alive signal or a packet announcement.
inline constexpr int ShortMessageMax = 20;

// Client text to wire bytes: codes 0-255 become that byte, anything above becomes "?".
QByteArray encode(const QString &text);
// Wire bytes to text: every byte becomes the character of that code.
QString decode(const QByteArray &bytes);
// Text the user typed loses the framing bytes 0x01, 0x02 and 0x03 before it goes on the wire.
QString stripUserText(const QString &text);
// Outside text placed inside a list entry (a device's name) also loses the list separators U+009B and
// U+009C, so that one entry stays one entry.
QString stripListText(const QString &text);
// Outside text quoted in an answer or an error text: between apostrophes, without the framing bytes.
QString quoted(const QString &text);

// Client messages, without their end byte.
QString initMessage();
QString reconnectRequest(const QString &sessionId);
QString ocMessage(const QString &eventText);
// The end byte cannot stand inside an answer: one in the result (quoted outside text) is dropped.
QString funkAnswer(const QString &command, const QString &result);
QString pingMessage(const QString &payload);
QString releaseMessage();
QString repeatMessage(const QString &failedMessage);
// The exact answer that makes the transaction stream its open upload file (also behind "REPEAT").
bool isUploadStreamAnswer(const QString &data);
QString uploadAnswer();
// Upload stream lines as bytes, each with its end byte.
QByteArray uploadStartLine();
QByteArray uploadDataLine(const QByteArray &fileBytes);
QByteArray uploadEndLine();

// Server transport messages.
bool isAliveSignal(const QString &message);
// "TCP_PAKET" 0x02 size 0x02 of at most 20 characters; size receives the announced byte count.
bool isPacketNotice(const QString &message, qint64 *size = nullptr);
// True when the message carries a field separator after its first character.
bool hasFieldSeparator(const QString &message);

// Fixed-position texts of the reconnect replies ("RECONNECT" 0x02 "STATUS" 0x02 / "OK" 0x02).
QString reconnectStatusText(const QString &message);
QString reconnectNewSecId(const QString &message);

// A server message as it may appear in a log line: the values after the setting keys that carry a
// secret ("KQ_SESSION_ID", "TCP_RECONNECT") read "***" up to the next field separator, and registered
// secrets are scrubbed. The settings handler registers a new id only after the message was logged.
// The clipboard text of a "CLIPBOARD" command or answer shows as its length only.
QString maskSecrets(const QString &message);

} // namespace KQWire
