// A transaction: one exchange with the application server. It takes the line, sends its message in
// blocks (or streams an upload file), reads the server's messages, lets the command dispatch run each
// command and answers it, until the server ends the exchange. Runs entirely in its creator's thread.
#pragma once

#include "session/transaction_context.h"
#include "session/wire_format.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// The session's context as the program's transactions find it. The session client sets it when it
// is created and clears it when it is freed; without one every exchange finds no connection.
void KQSession_SetContext(CTCP_vorlak_SessionContext *context);
CTCP_vorlak_SessionContext &KQSession_Context();

// The most bytes one read of download data asks the connection for; the lines are still cut at their
// end bytes, so this changes how the bytes are fetched, not what travels.
inline constexpr int KQDOWNLOAD_BLOCK_BYTES = 256 * 1024;
// A download's decoded parts are collected and written to its file in pieces of this size.
inline constexpr int KQDOWNLOAD_WRITE_BYTES = 1024 * 1024;
// An upload stream's lines are written to the connection in batches of about this many bytes.
inline constexpr int KQUPLOAD_WRITE_BYTES = 256 * 1024;
// A download asks the disk for its free space again at least after this many bytes.
inline constexpr qint64 KQDOWNLOAD_DISK_CHECK_BYTES = 1024 * 1024;

class CTCP_vorlak_SendeVorgang
{
public:
    // Builds the transaction; with sendNow the whole exchange runs in the constructor. Empty data
    // throws "Keine Daten für Übertragung angegeben!".
    CTCP_vorlak_SendeVorgang(const QString &data, CTCP_vorlak_Send_Typ typ, bool sendNow);
    CTCP_vorlak_SendeVorgang(CTCP_vorlak_SessionContext &context, const QString &data,
                             CTCP_vorlak_Send_Typ typ, bool sendNow);
    ~CTCP_vorlak_SendeVorgang();
    CTCP_vorlak_SendeVorgang(const CTCP_vorlak_SendeVorgang &) = delete;
    CTCP_vorlak_SendeVorgang &operator=(const CTCP_vorlak_SendeVorgang &) = delete;

    // The whole exchange; true when everything went out and the exchange ended normally, or when a
    // ping was dropped because the line was taken.
    bool Sende();
    bool tcp_send();
    bool tcp_read();
    void tcp_process(const QString &data);
    void stream_reset();
    void SetStreamData(CTCP_vorlak_FileStream_Typ typ, std::unique_ptr<QFile> stream, const QString &datei);
    QString DebugBez() const;

    CTCP_vorlak_SessionContext &context() const { return m_ctx; }
    CTCP_vorlak_Send_Typ sendType() const { return send_type; }
    int commId() const { return send_lfd; }
    bool fehler() const { return m_fehler; }
    QString fehlerMeld() const { return fehler_meld; }
    QString funktion() const { return Funktion; }
    QString funktionAntwort() const { return Funktion_Antwort; }
    CTCP_vorlak_FileStream_Typ fileStreamType() const { return file_stream_type; }
    QFile *fileStream() const { return file_stream.get(); }
    QString fileStreamDatei() const { return file_stream_datei; }

private:
    friend class KQCommandDispatch;

    void init(const QString &data, CTCP_vorlak_Send_Typ typ, bool sendNow);
    void debug(const QString &method, const QString &text) const;
    bool takeLine(bool waitAlways);
    void giveLineBack();
    bool ending() const;
    bool sendBlocks(const QString &data);
    void writeTimed(const QByteArray &block, double &writeTime);

    // Reading (server_reader.cpp).
    enum class ReadResult { Message, Failed };
    ReadResult readMessage(QString &message);
    bool handleDownloadLine(const QString &message, bool &handled);
    qsizetype takeDownloadLines(QByteArray &buffer, const QByteArray &chunk);
    bool appendDownloadData(QByteArrayView line);
    char *downloadSpace(qsizetype count);
    void flushDownload();
    void writeDownloadPart(const QByteArray &bytes);
    void countDownloadPart(qint64 size);
    [[noreturn]] void abortDownload(const QString &why);
    void readFailure(const std::exception &e);

    CTCP_vorlak_SessionContext &m_ctx;
    CTCP_vorlak_Send_Typ send_type = tstClusterSelect;
    bool send_was_stream = false;
    int send_lfd = 0;
    QString send_data;
    QString send_state;
    bool m_fehler = false;
    QString fehler_meld;
    QString Funktion;
    QString Funktion_Antwort;
    qint64 read_Paket_Size = 0;
    CTCP_vorlak_FileStream_Typ file_stream_type = tfstNone;
    std::unique_ptr<QFile> file_stream;
    QString file_stream_datei;

    // Bytes that followed an end byte; they begin the next message of this exchange.
    QByteArray m_readRest;
    // Download progress, kept across alive signals between download lines.
    qint64 m_partSize = 0;
    qint64 m_partsReceived = 0;
    bool m_blockMode = false;
    // The size the download start announced and the bytes written so far: never more than that.
    qint64 m_downloadAnnounced = 0;
    qint64 m_downloadWritten = 0;
    // Room above the disk reserve as last measured, less what was written since (at m_diskCheckedAt).
    qint64 m_diskRoom = 0;
    qint64 m_diskCheckedAt = 0;
    // Decoded parts not yet written to the download file (m_downloadFill bytes of the buffer).
    QByteArray m_downloadBuffer;
    qsizetype m_downloadFill = 0;
    // The message being sent is a secret (the reconnect security id answer).
    bool m_secretData = false;
    // The connection this exchange runs on (CTCP_vorlak_SessionContext::ConnectionNumber), 0 for none.
    quint64 m_connection = 0;
};
