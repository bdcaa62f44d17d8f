/*
 * Exchanges messages that end in byte 0x01 over blocking TLS sockets, between a threaded server
 * and a client with one connection. An accept thread hands each new socket to a thread of its own,
 * which collects bytes, cuts them into messages and writes back what the reply function returns.
 * The socket list is shared between these threads under m_lock. Shutdown has a fixed order: accept
 * thread, then connections, then descriptors and context. The client has to connect before it can
 * write or read, and it keeps bytes that arrive past one message for the next read.
 */
#include "bench/bare_tls.h"

#include "tests/support/test_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sin;
}

} // namespace

void KQBareTls_NoDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool KQBareTls_WriteAll(SSL *ssl, const QByteArray &bytes)
{
    // SSL_write takes an int length, so the cap also keeps the cast below in range. 2.5 MiB goes
    // out as 1 MiB, 1 MiB and 0.5 MiB; an empty array makes no call and counts as written.
    constexpr qsizetype kChunk = 1 << 20;
    for (qsizetype pos = 0; pos < bytes.size();) {
        const int n = SSL_write(ssl, bytes.constData() + pos, int(qMin(kChunk, bytes.size() - pos)));
        if (n <= 0)
            return false;
        pos += n;
    }
    return true;
}

// --- Server ----------------------------------------------------------------------------------------

KQBareTlsServer::KQBareTlsServer(Reply reply)
    : m_reply(std::move(reply))
{}

KQBareTlsServer::~KQBareTlsServer()
{
    stop();
}

bool KQBareTlsServer::start()
{
    if (m_acceptThread.joinable())
        return true;
    // Writing to a socket the peer has closed would otherwise end the process; ignored, it shows
    // up as a failed SSL_write. The setting is process-wide.
    std::signal(SIGPIPE, SIG_IGN);
    m_ctx = KQTestServer_NewTlsContext();
    if (!m_ctx) {
        m_lastError = QStringLiteral("no TLS context with the test certificate");
        return false;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    sockaddr_in sin = loopback(0);
    socklen_t len = sizeof sin;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sin), &len) != 0
        || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_lastError = QStringLiteral("cannot listen on 127.0.0.1");
        stop();
        return false;
    }
    m_port = ntohs(sin.sin_port);
    // An earlier stop() left this true, and the accept loop would end at once if it were not
    // cleared before the thread starts.
    m_stop = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void KQBareTlsServer::stop()
{
    m_stop = true;
    // The accept thread polls without a timeout, so the flag alone would not wake it; a byte in
    // the pipe does.
    if (m_wakePipe[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &c, 1);
    }
    // Once this thread has ended no connection can be added, so m_connThreads can be walked below
    // without the lock.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        // A connection thread blocked in a read returns once its socket is shut down.
        std::lock_guard<std::mutex> lk(m_lock);
        for (int fd : m_connFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // The lock is released by now: each connection thread takes it at the end of serve(), and
    // joining while holding it would deadlock.
    for (std::thread &t : m_connThreads)
        t.join();
    m_connThreads.clear();
    m_connFds.clear();
    // The reset to -1 lets stop() run again, as it does in the destructor after an explicit call,
    // without closing a number twice.
    for (int *fd : {&m_listenFd, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
}

void KQBareTlsServer::acceptLoop()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // The wake byte is never read. m_stop was set before it was written, so going back to the
        // loop condition ends the loop.
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        KQBareTls_NoDelay(fd);
        // Held over both insertions, so a connection that ends at once still finds its descriptor
        // in the list when serve() takes the lock.
        std::lock_guard<std::mutex> lk(m_lock);
        m_connFds.push_back(fd);
        m_connThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void KQBareTlsServer::serve(int fd)
{
    SSL *ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        QByteArray pending;
        char buf[16384];
        for (;;) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0)
                break;
            pending.append(buf, n);
            // One read can bring part of a message or several: "a", 0x01, "b", 0x01, "c" yields
            // two messages and leaves "c" pending for the next read.
            qsizetype end;
            bool ok = true;
            while (ok && (end = pending.indexOf('\x01')) >= 0) {
                const QByteArray message = pending.left(end + 1);
                pending.remove(0, end + 1);
                const QByteArray answer = m_reply(message);
                ok = answer.isEmpty() || KQBareTls_WriteAll(ssl, answer);
            }
            if (!ok)
                break;
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    std::lock_guard<std::mutex> lk(m_lock);
    // Closing and marking happen under one lock, so stop() cannot shut down a number the kernel
    // has since given to another socket. The entry stays as -1, on which shutdown merely fails.
    for (int &c : m_connFds) {
        if (c == fd) {
            ::close(fd);
            c = -1;
        }
    }
}

// --- Client ----------------------------------------------------------------------------------------

KQBareTlsClient::~KQBareTlsClient()
{
    if (m_ssl) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    if (m_fd >= 0)
        ::close(m_fd);
    SSL_CTX_free(m_ctx);
}

bool KQBareTlsClient::connectTo(quint16 port)
{
    std::signal(SIGPIPE, SIG_IGN);
    m_ctx = SSL_CTX_new(TLS_client_method());
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Whatever was created before a failure stays in the members, and the destructor releases it.
    if (!m_ctx || m_fd < 0)
        return false;
    const sockaddr_in sin = loopback(port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) != 0)
        return false;
    KQBareTls_NoDelay(m_fd);
    // The peer is the test certificate's; this floor checks nothing beyond the handshake.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
    return SSL_connect(m_ssl) == 1;
}

bool KQBareTlsClient::write(const QByteArray &bytes)
{
    return m_ssl && KQBareTls_WriteAll(m_ssl, bytes);
}

QByteArray KQBareTlsClient::readMessage()
{
    char buf[16384];
    for (;;) {
        // Looks in the kept bytes before reading: if two messages arrived together, a read for the
        // second could block forever.
        const qsizetype end = m_rest.indexOf('\x01');
        if (end >= 0) {
            const QByteArray message = m_rest.left(end + 1);
            m_rest.remove(0, end + 1);
            return message;
        }
        const int n = m_ssl ? SSL_read(m_ssl, buf, sizeof buf) : 0;
        if (n <= 0)
            return QByteArray();
        m_rest.append(buf, n);
    }
}

QByteArray KQBareTlsClient::roundTrip(const QByteArray &request)
{
    return write(request) ? readMessage() : QByteArray();
}
