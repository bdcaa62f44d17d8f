// Reading server messages for a transaction: bytes up to the end byte within a time-out, the
// transport messages (alive signal, packet announcement, download lines, reconnect replies) handled
// here, every other message handed to the command dispatch after the line was given back.
#include "session/send_transaction.h"

#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_base64.h"
#include "foundation/file_ops.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QDir>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
const QString Src = QStringLiteral("CTCP_vorlak_SendeVorgang.tcp_read");

QString lb()
{
    return QString(QChar(KQWire::LineBreak));
}

QString className(const std::exception &e)
{
    if (const auto *tcp = dynamic_cast<const EKQTCP_Exception *>(&e))
        return tcp->className();
    return KQException_ClassName(e);
}

QString messageOf(const std::exception &e)
{
    if (const auto *tcp = dynamic_cast<const EKQTCP_Exception *>(&e))
        return tcp->message();
    return KQException_Message(e);
}

bool statusShowsText()
{
    const QString t = KQMain_Status().text;
    return !t.isEmpty() && t != QLatin1String("*");
}

QString cut300(const QString &message)
{
    return message.size() > 300 ? message.left(300) + QStringLiteral("...") : message;
}

bool startsWithRelease(const QString &message)
{
    static const QString fs{QChar(KQWire::FieldSep)};
    for (const char *w : {"RELEASE", "MELDUNG_RELEASE", "RELEASE_KILL"}) {
        if (message.startsWith(QStringLiteral("FUNK") + fs + QLatin1String(w) + fs))
            return true;
    }
    return false;
}
} // namespace

bool CTCP_vorlak_SendeVorgang::tcp_read()
{
    KQJumpGuard trace(QStringLiteral("CTCP_vorlak_SendeVorgang.tcp_read(") + QString::number(send_lfd)
                      + QLatin1Char(')'));
    static const QString fs{QChar(KQWire::FieldSep)};
    const QString method = QStringLiteral("tcp_read");

    // Alive signals, packet announcements and reconnect progress read on in this loop; bytes that
    // already followed them stay in m_readRest.
    for (;;) {
        QString message;
        if (readMessage(message) == ReadResult::Failed)
            return false;

        if (send_type == tstReconnect) {
            // A reply taken as "OK", well-formed or not, holds the new security id from its fixed place on.
            const bool ok = message.startsWith(QStringLiteral("RECONNECT") + fs)
                            && message.contains(fs + QStringLiteral("OK") + fs);
            debug(method,
                  DebugBez() + QStringLiteral("<-S (REC) ")
                      + (ok ? message.left(13) + QStringLiteral("***") : KQUtils_QuoteBounded(message)));
            if (message.startsWith(QStringLiteral("RECONNECT") + fs)) {
                if (message.contains(fs + QStringLiteral("STATUS") + fs)) {
                    KQMain_SetStatusZusatz(KQSprache_GetText(QStringLiteral("WAITING_FOR"),
                                                             KQWire::reconnectStatusText(message)));
                    continue;
                }
                if (message.contains(fs + QStringLiteral("GET_SECURE_ID") + fs)) {
                    const QString id = m_ctx.GetReconnectSecID();
                    send_data = id.isEmpty() ? KQWire::NoSecId : id;
                    m_secretData = !id.isEmpty();
                    return tcp_send();
                }
                if (message.contains(fs + QStringLiteral("OK") + fs)) {
                    giveLineBack();
                    KQMain_SetStatus(
                        KQSprache_GetText(QStringLiteral("RECOVERED"), QStringLiteral("SESSION")));
                    m_ctx.SetReconnect(KQWire::reconnectNewSecId(message));
                    return true;
                }
            }
            if (!startsWithRelease(message))
                return false;
        } else if (message.size() <= KQWire::ShortMessageMax) {
            qint64 size = 0;
            if (KQWire::isAliveSignal(message)) {
                debug(method, DebugBez() + QStringLiteral("C<--S * (Alive-Ping vom Server)"));
                continue;
            }
            if (KQWire::isPacketNotice(message, &size)) {
                debug(method, DebugBez() + QStringLiteral("C<--S @ TCP_Paket (") + QString::number(size)
                                  + QLatin1Char(')'));
                read_Paket_Size = size;
                continue;
            }
        }

        if (KQDebug_IsOn(QStringLiteral("TCP")))
            debug(method, DebugBez() + QStringLiteral("C<--S ") + cut300(KQWire::maskSecrets(message)));
        giveLineBack();
        if (ending())
            return true;
        // The upload that the previous answer streamed is finished.
        if (file_stream_type == tfstUpload)
            stream_reset();
        tcp_process(message);
        return true;
    }
}

CTCP_vorlak_SendeVorgang::ReadResult CTCP_vorlak_SendeVorgang::readMessage(QString &message)
{
    const KQWireTiming &tm = m_ctx.timing;
    const QString method = QStringLiteral("tcp_read");
    m_fehler = false;
    fehler_meld.clear();
    send_state = QStringLiteral("SendV_read");

    QByteArray buffer;
    qint64 received = 0;
    qint64 tickData = 0;
    double delay = statusShowsText() ? tm.statusDelayBusy : tm.statusDelay;
    double statusClock = read_Paket_Size ? 0.0 : m_ctx.now();
    QString sizeText
        = read_Paket_Size ? QStringLiteral("/") + KQUtils_ByteSizeText(double(read_Paket_Size)) : QString();
    double readStart = m_ctx.now();
    double timeout = tm.readTimeout + (send_was_stream ? tm.streamExtra : 0.0);
    if (send_type == tstReconnect)
        timeout = tm.reconnectTimeout;
    bool shown = false;
    message.clear();
    if (KQDebug_IsOn(QStringLiteral("TCP")))
        debug(method,
              DebugBez() + QStringLiteral("  !!! STARTE LESEVORGANG - erwartete Paketgröße:") + sizeText);

    IKQWireLink *link = m_ctx.link();
    bool done = false;
    while (!done) {
        // Time-out check: only here, so a message that keeps arriving may take as long as it needs.
        const double elapsed = m_ctx.now() - readStart;
        const int remaining = int(std::lround(timeout - elapsed));
        const double waited = timeout - remaining;
        if (ending()) {
            m_fehler = true;
            fehler_meld = QStringLiteral("Session-Ende");
            break;
        }
        if (elapsed > timeout) {
            debug(method, DebugBez() + QStringLiteral("**R READ_TIMEOUT"));
            m_fehler = true;
            fehler_meld = QStringLiteral("Zeitüberschreitung beim Empfangen der Daten");
            break;
        }

        // Collect bytes until the time-out check is due again or a message is complete.
        bool timedOut = false;
        while (!timedOut && !done) {
            const double now = m_ctx.now();
            if (now - statusClock >= delay) {
                const double span = now - statusClock;
                delay = tm.statusEvery;
                const qint64 speed = span > 0 ? qRound64(tickData / span) : 0;
                QString text;
                if (received >= 1025 && speed != 0)
                    text = QStringLiteral("Empfange Daten @ ") + KQUtils_ByteSizeText(double(speed))
                           + QStringLiteral("/s") + lb() + KQUtils_ByteSizeText(double(received)) + sizeText;
                else if (send_was_stream || !statusShowsText() || (tickData == 0 && waited >= 6))
                    text = KQSprache_GetText(QStringLiteral("WAIT_FOR_SERVER"));
                if (tickData == 0 && waited > 5)
                    text += lb() + QStringLiteral("Timeout in ") + QString::number(remaining)
                            + QStringLiteral(" Sekunden");
                statusClock = now;
                tickData = 0;
                KQMain_SetStatusZusatz(text);
                shown = true;
            }

            QByteArray chunk;
            if (!m_readRest.isEmpty()) {
                chunk.swap(m_readRest);
            } else {
                try {
                    if (!link)
                        throw EKQTCP_NotConnected(QStringLiteral("Keine Verbindung"));
                    qint64 n = 0;
                    if (m_blockMode && read_Paket_Size != 0) {
                        // Never more than the file bytes still to come, less what is already here:
                        // their Base64 lines are longer, so the read cannot run past the download.
                        n = qMin<qint64>(KQDOWNLOAD_BLOCK_BYTES, read_Paket_Size);
                        const qint64 left = read_Paket_Size - received; // received counts the buffer
                        if (left < n)
                            n = qMax<qint64>(0, left);
                        if (n != 0) {
                            try {
                                chunk = link->Read(tm.blockReadWait, int(n));
                            } catch (const std::exception &) {
                                debug(method, DebugBez() + QStringLiteral("**R BLOCKLESEN BEENDEN @ ")
                                                  + QString::number(received) + sizeText);
                                m_blockMode = false;
                                n = 0;
                            }
                        }
                    }
                    if (n == 0)
                        chunk = link->Read(delay, 1);
                } catch (const EKQTCP_ReadTimeout &) {
                    timedOut = true;
                    continue;
                } catch (const std::exception &e) {
                    readFailure(e);
                    done = true;
                    continue;
                }
            }

            // An open download takes its data lines where they lie in the chunk: the line begun in
            // buffer is completed with the chunk's head, the lines after it are decoded in place, and
            // only what follows the last of them is kept for the next round.
            if (file_stream && file_stream_type == tfstDownload && !file_stream_datei.isEmpty()) {
                const qsizetype taken = takeDownloadLines(buffer, chunk);
                if (taken >= 0) {
                    m_readRest = chunk.mid(taken);
                    buffer.clear();
                    readStart = m_ctx.now();
                    received = m_partsReceived;
                    timedOut = true; // back to the time-out check, then the next line
                    continue;
                }
            }

            const qsizetype chunkStart = buffer.size();
            buffer += chunk;
            received += chunk.size();
            tickData += chunk.size();
            const qsizetype p = chunk.indexOf(char(KQWire::EndByte));
            if (p < 0) {
                if (buffer.size() > tm.maxMessage) {
                    m_fehler = true;
                    fehler_meld = QStringLiteral("Ungültige TCP-Daten erhalten: Nachricht größer als ")
                                  + KQUtils_ByteSizeText(double(tm.maxMessage));
                    done = true;
                }
                continue;
            }
            const qsizetype pos = chunkStart + p;
            // Cut in place: a message of many megabytes is not copied once more before it is text.
            m_readRest = buffer.mid(pos + 1);
            buffer.truncate(pos);
            message = KQWire::decode(buffer);
            buffer.clear();
            if (message.isEmpty())
                continue;

            // Download lines: the start line, or any line while a download file is open.
            if (message.startsWith(QLatin1String("FILESEND"))
                || (file_stream && file_stream_type == tfstDownload)) {
                readStart = m_ctx.now();
                bool handled = false;
                handleDownloadLine(message, handled);
                if (m_fehler) {
                    done = true;
                    continue;
                }
                if (handled) {
                    message.clear();
                    received = m_partsReceived;
                    timedOut = true; // back to the time-out check, then the next line
                    continue;
                }
            }
            done = true;
        }
    }

    read_Paket_Size = 0;
    if (!ending() && shown)
        KQMain_SetStatusZusatz(QStringLiteral("*"));
    if (message.isEmpty() && !m_fehler) {
        m_fehler = true;
        fehler_meld = QStringLiteral("Keine Daten erhalten...");
    }
    return m_fehler ? ReadResult::Failed : ReadResult::Message;
}

// The data lines that end in chunk, the first of them begun in buffer: each is decoded and appended.
// Answers where the bytes of chunk that were not taken begin, or -1 when no line ends in chunk or the
// first one is no data line (then the general path reads it).
qsizetype CTCP_vorlak_SendeVorgang::takeDownloadLines(QByteArray &buffer, const QByteArray &chunk)
{
    const char end = char(KQWire::EndByte);
    qsizetype stop = chunk.indexOf(end);
    if (stop < 0)
        return -1;
    if (buffer.isEmpty()) {
        if (!appendDownloadData(QByteArrayView(chunk.constData(), stop)))
            return -1;
    } else {
        // Only the line's own bytes are copied, never the whole chunk.
        buffer.append(chunk.constData(), stop);
        if (!appendDownloadData(buffer)) {
            buffer.chop(stop);
            return -1;
        }
    }
    qsizetype start = stop + 1;
    while ((stop = chunk.indexOf(end, start)) >= 0
           && appendDownloadData(QByteArrayView(chunk.constData() + start, stop - start)))
        start = stop + 1;
    return start;
}

// One line "FILESEND_DATEN" 0x02 Base64 0x02 (without its end byte): decodes the part straight into
// the download's write buffer. False when the line has another form (then it takes the general path).
bool CTCP_vorlak_SendeVorgang::appendDownloadData(QByteArrayView line)
{
    static const QByteArray prefix("FILESEND_DATEN\x02");
    if (line.size() <= prefix.size() || line.back() != char(KQWire::FieldSep) || !line.startsWith(prefix))
        return false;
    const QByteArrayView b64 = line.sliced(prefix.size(), line.size() - 1 - prefix.size());
    if (b64.contains(char(KQWire::FieldSep)))
        return false;
    // Plain Base64 is decoded in place; anything else goes through the strict decoder, which refuses
    // what is not Base64 instead of dropping it.
    const qsizetype n = KQFile_DecodeBase64Plain(b64, downloadSpace(b64.size() / 4 * 3));
    if (n >= 0) {
        countDownloadPart(n);
        m_downloadFill += n;
    } else {
        QByteArray bytes;
        if (!KQFile_DecodeBase64Strict(b64, bytes))
            abortDownload(KQFILE_KEIN_BASE64);
        writeDownloadPart(bytes);
    }
    m_partsReceived += m_partSize;
    return true;
}

// Room for count more bytes at the end of the write buffer; what it held is written first when the
// bytes would not fit.
char *CTCP_vorlak_SendeVorgang::downloadSpace(qsizetype count)
{
    if (m_downloadFill + count > m_downloadBuffer.size()) {
        flushDownload();
        if (count > m_downloadBuffer.size())
            m_downloadBuffer.resize(qMax<qsizetype>(count, KQDOWNLOAD_WRITE_BYTES));
    }
    return m_downloadBuffer.data() + m_downloadFill;
}

// Writes what the buffer holds, in one write.
void CTCP_vorlak_SendeVorgang::flushDownload()
{
    if (m_downloadFill == 0)
        return;
    if (file_stream->write(m_downloadBuffer.constData(), m_downloadFill) != m_downloadFill)
        abortDownload(QStringLiteral("Download-Datei kann nicht geschrieben werden: ")
                      + file_stream->errorString());
    m_downloadFill = 0;
}

// A decoded part that did not take the fast path.
void CTCP_vorlak_SendeVorgang::writeDownloadPart(const QByteArray &bytes)
{
    countDownloadPart(bytes.size());
    memcpy(downloadSpace(bytes.size()), bytes.constData(), size_t(bytes.size()));
    m_downloadFill += bytes.size();
}

// Counts a decoded part against the bounds, unless it would take the file past its announced size or
// the disk past its reserve: then the download stops at once and its file is gone.
void CTCP_vorlak_SendeVorgang::countDownloadPart(qint64 size)
{
    if (size > m_downloadAnnounced - m_downloadWritten)
        abortDownload(QStringLiteral("Download größer als angekündigt (")
                      + KQUtils_ByteSizeText(double(m_downloadAnnounced)) + QLatin1Char(')'));
    // The room above the reserve is asked of the disk when what was measured is used up, and at
    // least once per KQDOWNLOAD_DISK_CHECK_BYTES, since other programs write to the disk too.
    if (size > m_diskRoom || m_downloadWritten - m_diskCheckedAt >= KQDOWNLOAD_DISK_CHECK_BYTES) {
        const qint64 free = KQFile_FreeDiskSpace(file_stream_datei);
        m_diskRoom = free < 0 ? std::numeric_limits<qint64>::max() : free - KQFILE_DISK_RESERVE_BYTES;
        m_diskCheckedAt = m_downloadWritten;
    }
    if (size > m_diskRoom)
        abortDownload(QStringLiteral("Nicht genügend freier Speicher für den Download (")
                      + KQUtils_ByteSizeText(double(m_downloadAnnounced)) + QLatin1Char(')'));
    m_diskRoom -= size;
    m_downloadWritten += size;
}

// The failure passes on to the transaction, which reports it; the partial file is removed first.
void CTCP_vorlak_SendeVorgang::abortDownload(const QString &why)
{
    stream_reset();
    throw EKQ_Exception(why);
}

bool CTCP_vorlak_SendeVorgang::handleDownloadLine(const QString &message, bool &handled)
{
    const QString method = QStringLiteral("tcp_read");
    const QStringList fields = KQUtils_Split(message);
    handled = false;

    // An upload that the previous answer streamed is finished once the server speaks again.
    if (file_stream_type == tfstUpload && !fields.isEmpty()
        && fields.at(0) == QLatin1String("FILESEND_START"))
        stream_reset();

    if (!file_stream && !fields.isEmpty() && fields.at(0) == QLatin1String("FILESEND_START")) {
        try {
            if (fields.size() < 3)
                throw EKQ_Exception(QStringLiteral("FILESEND_START ohne Größenangaben"));
            // A download that no command took over is replaced by the new one.
            stream_reset();
            const QString dir = KQFile_TempDir();
            if (dir.isEmpty() || !QDir().mkpath(dir))
                throw EKQ_Exception(QStringLiteral("Kein Ordner für temporäre Dateien: ") + dir);
            const qint64 total = fields.at(1).toLongLong();
            if (!KQFile_FitsOnDisk(dir, total))
                throw EKQ_Exception(QStringLiteral("Nicht genügend freier Speicher für den Download (")
                                    + KQUtils_ByteSizeText(double(total)) + QLatin1Char(')'));
            file_stream_type = tfstDownload;
            file_stream_datei = QDir(dir).filePath(QStringLiteral("TCP_TMP_") + KQUtils_TimeStamp());
            // Unbuffered: the transaction's own write buffer collects the parts and writes large
            // pieces.
            auto file = std::make_unique<QFile>(file_stream_datei);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                throw EKQ_Exception(QStringLiteral("Download-Datei kann nicht angelegt werden: ")
                                    + file->errorString());
            file_stream = std::move(file);
            handled = true;
            read_Paket_Size = qMax<qint64>(0, total);
            m_partSize = qMax<qint64>(0, fields.at(2).toLongLong());
            m_partsReceived = 0;
            m_downloadAnnounced = read_Paket_Size;
            m_downloadWritten = 0;
            m_diskRoom = 0;
            m_diskCheckedAt = 0;
            m_downloadBuffer.resize(KQDOWNLOAD_WRITE_BYTES);
            m_downloadFill = 0;
            m_blockMode = true;
            debug(method,
                  DebugBez() + QStringLiteral("**R FILESEND gestartet: ") + QString::number(read_Paket_Size));
        } catch (const std::exception &e) {
            EKQ_Exception wrapped(DebugBez() + KQException_Message(e), KQException_ClassName(e));
            KQLogException(QString(), Src, wrapped, true);
        }
    } else if (file_stream_type == tfstDownload && file_stream && !fields.isEmpty()) {
        if (fields.at(0) == QLatin1String("FILESEND_DATEN")) {
            if (file_stream_datei.isEmpty()) {
                m_fehler = true;
                fehler_meld = QStringLiteral(
                    "TCP-Befehl 'FILESEND..' erhalten, aber keine TCP-STREAM-Datei definiert!!!");
            } else {
                // Decoding or writing failures pass on to the transaction, which reports them.
                // (Data lines mostly take the path on the bytes; this is the one for odd forms.)
                QByteArray bytes;
                if (fields.size() > 1 && !KQFile_DecodeBase64Strict(KQ_TextToBytes(fields.at(1)), bytes))
                    abortDownload(KQFILE_KEIN_BASE64);
                writeDownloadPart(bytes);
                handled = true;
                m_partsReceived += m_partSize;
            }
        } else if (fields.at(0) == QLatin1String("FILESEND_ENDE")) {
            // Written out, closed and cleared; the file stays for the command that takes it over.
            flushDownload();
            file_stream.reset();
            m_downloadBuffer = QByteArray();
            handled = true;
            m_partsReceived = 0;
            m_blockMode = false;
            read_Paket_Size = 0;
            debug(method, DebugBez() + QStringLiteral("**R FILESEND gestoppt"));
        }
    }

    if (!m_fehler && !handled) {
        debug(method, DebugBez() + QStringLiteral("**R FILESEND !Ungültige Daten erhalten!"));
        debug(method, DebugBez() + QStringLiteral("**R ") + cut300(KQWire::maskSecrets(message)));
        m_fehler = true;
        fehler_meld = QStringLiteral("Ungültige TCP-Daten beim Vorgang 'FILESEND..' erhalten!!!");
    }
    return handled;
}

void CTCP_vorlak_SendeVorgang::readFailure(const std::exception &e)
{
    m_fehler = true;
    if (send_type == tstConnect)
        fehler_meld = QStringLiteral("Unerwarteter Fehler bei Verbindungsanfrage.") + lb();
    else
        fehler_meld = QStringLiteral("Unerwarteter Fehler beim Empfangen der Daten.") + lb();
    fehler_meld += QStringLiteral("Fehler: ") + messageOf(e) + QStringLiteral("(C:") + className(e)
                   + QLatin1Char(')');
    if (send_type == tstConnect && m_ctx.link())
        fehler_meld
            += lb() + lb() + QStringLiteral("Verbindungsaufbau-Protokoll:") + lb() + m_ctx.link()->ConnProt();
    EKQ_Exception logged(messageOf(e), className(e));
    KQLogException(QString(), Src, logged, false);
}
