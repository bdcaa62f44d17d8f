// Bare OpenSSL bulk transfer on loopback for the transfer benchmarks: a fast peer that plays prepared
// bytes of the session's wire format (a TLS server with the test server's certificate), and a bare
// client that plays the same bytes against it with nothing but large SSL_read/SSL_write calls (the
// floor the program's transfers are compared with).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// One step of an exchange as the peer sees it. fromClient: the client sends bytes; the peer reads
// until what arrived ends with their last bytes (it need not know how the client cut its lines), the
// bare client writes them. Otherwise the peer writes bytes and the bare client reads as many.
struct KQBulkStep
{
    bool fromClient = false;
    QByteArray bytes;
    // What the peer waits for instead of the last bytes: the end of a client step whose middle may be
    // cut differently (the program's upload lines grow with its block size).
    QByteArray endsWith = {};
};
using KQBulkRound = QList<KQBulkStep>;

// Serves every accepted connection with round, again and again, until the client closes it.
class KQBulkPeer
{
public:
    explicit KQBulkPeer(KQBulkRound round);
    ~KQBulkPeer();
    KQBulkPeer(const KQBulkPeer &) = delete;
    KQBulkPeer &operator=(const KQBulkPeer &) = delete;

    bool start(); // listens on 127.0.0.1 (ephemeral port); false with error() when it cannot
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }
    // Bytes the peer read from clients so far (all connections).
    qint64 bytesReceived() const { return m_received.load(); }

private:
    void run();
    void serve(int fd);

    KQBulkRound m_round;
    SSL_CTX *m_ctx = nullptr;
    int m_listenFd = -1;
    quint16 m_port = 0;
    QString m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_received{0};
    std::thread m_thread;
    std::mutex m_lock; // the connections below
    std::vector<int> m_connFds;
    std::vector<std::thread> m_connThreads;
};

// A bare TLS client on a blocking socket: the floor. Raises std::runtime_error on any failure.
class KQBulkClient
{
public:
    KQBulkClient();
    ~KQBulkClient();
    KQBulkClient(const KQBulkClient &) = delete;
    KQBulkClient &operator=(const KQBulkClient &) = delete;

    void connectTo(quint16 port);
    // The peer's round from the client's side: writes what the client sends, reads what the peer
    // sends (counted, not kept).
    void playRound(const KQBulkRound &round);

private:
    void writeAll(const QByteArray &bytes);
    void readCount(qint64 count);

    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    int m_fd = -1;
    std::unique_ptr<char[]> m_buffer;
};
