// Bare OpenSSL bulk peer and client: blocking sockets, large reads and writes, nothing else.
#include "bench/bare_tls_bulk.h"
#include "bench/bare_tls.h"

#include "tests/support/test_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kReadBuffer = 256 * 1024;
// The peer recognises the end of a client step by its last bytes.
constexpr qsizetype kTail = 64;

} // namespace

KQBulkPeer::KQBulkPeer(KQBulkRound round)
    : m_round(std::move(round))
{}

KQBulkPeer::~KQBulkPeer()
{
    // The flag comes first, then the shutdown makes the blocked accept4 fail, which ends run().
    // The listener is closed only after the threads are joined, so its number cannot be reused
    // while accept4 may still use it.
    m_stop = true;
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    {
        // The accept thread has ended, so the list can only shrink from here. The lock is dropped
        // before the joins because serve() needs it to finish.
        std::lock_guard<std::mutex> lk(m_lock);
        for (int fd : m_connFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : m_connThreads)
        t.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    SSL_CTX_free(m_ctx);
}

bool KQBulkPeer::start()
{
    std::signal(SIGPIPE, SIG_IGN);
    m_ctx = KQTestServer_NewTlsContext();
    if (!m_ctx) {
        m_error = QStringLiteral("no TLS context");
        return false;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0
        || ::listen(m_listenFd, 8) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sin), &len) != 0) {
        // A listener that was opened before the failure stays in m_listenFd, and the destructor
        // closes it.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_port = ntohs(sin.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void KQBulkPeer::run()
{
    while (!m_stop) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal only interrupts the wait and is retried; any other error, including the one
            // the destructor's shutdown causes, ends the thread.
            if (errno == EINTR)
                continue;
            return;
        }
        KQBareTls_NoDelay(fd);
        // Descriptor and thread are added under one lock, so serve() cannot remove its descriptor
        // before it is listed.
        std::lock_guard<std::mutex> lk(m_lock);
        m_connFds.push_back(fd);
        m_connThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void KQBulkPeer::serve(int fd)
{
    SSL *ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    std::unique_ptr<char[]> buf(new char[kReadBuffer]);
    bool open = SSL_accept(ssl) == 1;
    // Each pass plays the whole round once. A failed read or write clears open, which leaves the
    // step loop and then this one.
    while (open && !m_stop) {
        for (const KQBulkStep &step : std::as_const(m_round)) {
            if (!step.fromClient) {
                open = KQBareTls_WriteAll(ssl, step.bytes);
            } else {
                // Only the last bytes that arrived are kept: enough to see the step's end.
                const QByteArray tail = step.endsWith.isEmpty() ? step.bytes.right(kTail) : step.endsWith;
                // With a 64-byte tail, reads of 40 and then 30 bytes give a window of 40, then the
                // last 64 of 70; a read of 64 or more replaces the window outright. The comparison
                // runs only after a whole read, so the client must pause at the step's end: bytes
                // sent right behind it could hide the tail. An empty tail matches at once and
                // nothing is read.
                QByteArray window;
                while (open && window != tail) {
                    const int n = SSL_read(ssl, buf.get(), kReadBuffer);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    // Atomic because every connection thread adds to the same total while
                    // bytesReceived() may read it.
                    m_received += n;
                    if (n >= tail.size())
                        window = QByteArray(buf.get() + n - tail.size(), tail.size());
                    else
                        window = (window + QByteArray(buf.get(), n)).right(tail.size());
                }
            }
            if (!open)
                break;
        }
    }
    SSL_free(ssl);
    // Close and removal share the lock with the destructor's shutdown loop, which therefore never
    // meets a number that has been closed and reused.
    std::lock_guard<std::mutex> lk(m_lock);
    ::close(fd);
    std::erase(m_connFds, fd);
}

KQBulkClient::KQBulkClient()
    : m_buffer(new char[kReadBuffer])
{}

KQBulkClient::~KQBulkClient()
{
    // Also cleans up after connectTo() has thrown: the members hold what was created up to then,
    // and the rest is still null or -1.
    if (m_ssl) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    SSL_CTX_free(m_ctx);
}

void KQBulkClient::connectTo(quint16 port)
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        throw std::runtime_error("no TLS client context");
    // As the program's connection: TLS 1.2 at the lowest; trust is not the floor's business.
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0)
        throw std::runtime_error("bare client: connect failed");
    KQBareTls_NoDelay(m_fd);
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
    if (SSL_connect(m_ssl) != 1)
        throw std::runtime_error("bare client: TLS handshake failed");
}

void KQBulkClient::playRound(const KQBulkRound &round)
{
    // Walks the same list as the peer with the roles swapped, which keeps both in step without any
    // length on the wire. Only bytes counts here; endsWith matters to the peer alone.
    for (const KQBulkStep &step : round) {
        if (step.fromClient)
            writeAll(step.bytes);
        else
            readCount(step.bytes.size());
    }
}

void KQBulkClient::writeAll(const QByteArray &bytes)
{
    if (!KQBareTls_WriteAll(m_ssl, bytes))
        throw std::runtime_error("bare client: write failed");
}

void KQBulkClient::readCount(qint64 count)
{
    while (count > 0) {
        // Never asks for more than the step still owes, so bytes of a following step stay unread.
        // For 300 KiB the first call asks for 256 KiB, and later ones for at most what is left.
        // The cap also makes the cast to int fit.
        const int n = SSL_read(m_ssl, m_buffer.get(), int(qMin<qint64>(count, kReadBuffer)));
        if (n <= 0)
            throw std::runtime_error("bare client: read failed");
        count -= n;
    }
}
