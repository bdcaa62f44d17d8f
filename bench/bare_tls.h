// A bare OpenSSL peer on loopback: the floor that benchmarks compare the program's network work with.
// The server answers each message (bytes up to and with the end byte 0x01) with what a reply function
// returns, on a thread per connection; the client writes and reads messages with plain blocking
// OpenSSL calls. Both use the test server's certificate, so the program's client accepts the server.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// Small pieces both bare peers use: no Nagle delay on a socket; everything written (in writes of at
// most 1 MiB), false when the connection is gone.
void KQBareTls_NoDelay(int fd);
bool KQBareTls_WriteAll(SSL *ssl, const QByteArray &bytes);

class KQBareTlsServer
{
public:
    // The answer to one message (with its end byte); empty = no answer. Runs on the connection's thread.
    using Reply = std::function<QByteArray(const QByteArray &message)>;

    explicit KQBareTlsServer(Reply reply);
    ~KQBareTlsServer(); // stops
    KQBareTlsServer(const KQBareTlsServer &) = delete;
    KQBareTlsServer &operator=(const KQBareTlsServer &) = delete;

    // Listens on 127.0.0.1 on an ephemeral port; false (see lastError) when it cannot.
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QString lastError() const { return m_lastError; }

private:
    void acceptLoop();
    void serve(int fd);

    Reply m_reply;
    SSL_CTX *m_ctx = nullptr;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    QString m_lastError;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::vector<int> m_connFds;
    std::vector<std::thread> m_connThreads;
};

class KQBareTlsClient
{
public:
    KQBareTlsClient() = default;
    ~KQBareTlsClient();
    KQBareTlsClient(const KQBareTlsClient &) = delete;
    KQBareTlsClient &operator=(const KQBareTlsClient &) = delete;

    // TCP and TLS handshake to 127.0.0.1:port; false when either fails.
    bool connectTo(quint16 port);
    bool write(const QByteArray &bytes);
    // The next message with its end byte; empty when the connection ended first.
    QByteArray readMessage();
    // One request/response round trip: writes request, reads the answer.
    QByteArray roundTrip(const QByteArray &request);

private:
    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    int m_fd = -1;
    QByteArray m_rest;
};
