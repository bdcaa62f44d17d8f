// The blocking TCP/TLS connection. The socket is non-blocking underneath: every OpenSSL call runs under
// m_lock and returns at once, and the waiting happens in poll() with the lock released, so a disconnect
// from another thread can always take the lock, shut the socket down and wake the waiter.
#include "session/tcp_connection.h"

#include "foundation/task_result.h"
#include "session/name_resolution.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Both the size of the stack buffer for small reads and the limit in read(): from this many
// missing bytes on, data goes straight into the result without an extra copy.
constexpr int kChunk = 16 * 1024;
constexpr size_t kReadAhead = 256 * 1024;

// One client context for all connections: TLS 1.2 at the lowest, no chain verification (the
// certificate check pins the server afterwards).
SSL_CTX *clientContext()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the warm-up thread and a first connect may race here. The later one waits for the lambda to
    // finish. The outcome is kept for the whole process, a null result included.
    static SSL_CTX *ctx = [] {
        // Writes on a socket the peer has closed must fail with EPIPE, not kill the program.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX *c = SSL_CTX_new(TLS_client_method());
        if (c) {
            SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
            SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
            // Partial writes let SSL_write report progress after part of the data, which write()
            // adds to its offset. The moving-buffer mode allows a retry from a different address,
            // as long as the bytes are the same.
            SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        }
        return c;
    }();
    return ctx;
}

// Rounds down to whole milliseconds and never goes below 0, because poll() takes a negative
// time-out as "wait forever". With 0.6 ms left the result is 0, which callers treat as expired.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Takes the error number as an argument so that the caller fixes errno before any other call can
// change it. The character 0x8A separates the number from the system's text.
QString errnoText(int err)
{
    return QStringLiteral("Socket Error # %1").arg(err) + QChar(0x8A)
           + QString::fromLocal8Bit(std::strerror(err));
}

QString timeText(const ASN1_TIME *t)
{
    struct tm tmv = {};
    // The null test has to come first: ASN1_TIME_to_tm fills in the current time for a null
    // pointer, which would pass for a real certificate date.
    if (!t || ASN1_TIME_to_tm(t, &tmv) != 1)
        return QString();
    // struct tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 prints as
    // 2025/01.
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                             tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
}

QString nameText(const X509_NAME *name)
{
    if (!name)
        return QString();
    char buf[1024];
    // With a buffer supplied, X509_NAME_oneline writes into it and allocates nothing, so there is
    // nothing to free. A name longer than the buffer is cut off.
    return QString::fromLatin1(X509_NAME_oneline(name, buf, sizeof buf));
}

// Sets family only when it returns true. A host name fails both parses and leaves the caller's
// value untouched.
bool isNumeric(const QString &host, int &family)
{
    const QByteArray h = host.toLatin1();
    unsigned char buf[sizeof(in6_addr)];
    if (inet_pton(AF_INET, h.constData(), buf) == 1) {
        family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, h.constData(), buf) == 1) {
        family = AF_INET6;
        return true;
    }
    return false;
}

} // namespace

// Counts a thread that works with the socket so that disconnect() waits until it has left before it
// frees the TLS object and closes the descriptor.
struct CKQTcpConnection::IoGuard
{
    // Checks and counts under one lock, so disconnect() either sees this thread in m_activeIo or
    // has already set m_closing and the constructor throws. After a throw the destructor does not
    // run, and the count is rightly unchanged. connectAddress passes false because m_connected is
    // set only at its very end.
    IoGuard(CKQTcpConnection *c, bool needConnected)
        : conn(c)
    {
        std::lock_guard<std::mutex> lk(conn->m_lock);
        if (needConnected && (!conn->m_connected || conn->m_fd < 0))
            throw EKQTCP_NotConnected(QStringLiteral("Not Connected"));
        if (conn->m_closing)
            throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
        ++conn->m_activeIo;
    }
    ~IoGuard()
    {
        // Takes m_lock, which is not recursive. Whoever holds an IoGuard must therefore have
        // released the lock by the time the guard is destroyed; a lock_guard declared after it in
        // the same scope does so, since destruction runs in reverse order.
        std::lock_guard<std::mutex> lk(conn->m_lock);
        --conn->m_activeIo;
        conn->m_ioDone.notify_all();
    }
    CKQTcpConnection *conn;
};

CKQTcpConnection::CKQTcpConnection() = default;

CKQTcpConnection::~CKQTcpConnection()
{
    disconnect();
}

QString CKQTcpConnection::takeOpenSslErrors()
{
    QStringList parts;
    unsigned long e;
    // ERR_get_error removes the oldest entry each time, so the loop ends with an empty queue. The
    // queue belongs to the calling thread: call this on the thread where the OpenSSL call failed.
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        parts << QString::fromLatin1(buf);
    }
    return parts.join(QStringLiteral("; "));
}

namespace {
std::mutex g_warmUpLock;
KQTask_Result<bool> g_warmUp;
} // namespace

void CKQTcpConnection::warmUpInBackground()
{
    std::lock_guard<std::mutex> lk(g_warmUpLock);
    // Protected by g_warmUpLock and never reset, so later calls return at once, even after
    // waitWarmUp has taken the task away.
    static bool started = false;
    if (started)
        return;
    started = true;
    g_warmUp = KQTask_Result<bool>::start(QStringLiteral("TlsWarmUp"), [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        unsigned char seed = 0;
        RAND_bytes(&seed, 1);
        const bool ready = clientContext() != nullptr;
        // Clears the queue of the worker thread only; errors of other threads are not touched.
        ERR_clear_error();
        return ready;
    });
}

void CKQTcpConnection::waitWarmUp()
{
    KQTask_Result<bool> pending;
    {
        std::lock_guard<std::mutex> lk(g_warmUpLock);
        // The task is moved out under the lock and waited for after the lock is released, so
        // another caller of either warm-up function is not held up for the length of the warm-up.
        pending = std::move(g_warmUp);
    }
    pending.wait();
}

void CKQTcpConnection::prepareTls()
{
    if (!clientContext())
        throw EKQTCP_TLSError(QStringLiteral("TLS context: ") + takeOpenSslErrors());
}

void CKQTcpConnection::connectTo(const QString &host, quint16 port, const KQConnectOptions &options)
{
    disconnect();
    quint64 generation;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // Read after the disconnect() above, which itself raises the counter. A different value
        // later therefore means that someone else called disconnect() during this connect.
        generation = m_disconnects;
        m_host = host;
        m_port = port;
    }

    // Addresses: a numeric host as it is; a name through the resolver, the preferred family first.
    struct Candidate
    {
        QString address;
        int family;
    };
    auto resolver = options.resolver ? options.resolver : KQDNS_Resolver();
    // Builds the ordered address list for one name. For a numeric host the preferred family plays
    // no part. For a name both families are looked up, and any preference other than IPv4 puts
    // IPv6 first.
    auto candidates = [&resolver](const QString &name, KQAddressFamily preferredFamily) {
        QList<Candidate> first, second;
        int numericFamily = 0;
        if (isNumeric(name, numericFamily)) {
            first << Candidate{name, numericFamily};
            // An IPv4-mapped IPv6 address can still be reached over IPv4 when IPv6 is unavailable.
            if (numericFamily == AF_INET6 && name.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive)) {
                // The prefix "::ffff:" is 7 characters long, so the rest is the dotted IPv4 text.
                // It is checked again because the tail may also be written in hexadecimal groups,
                // and then no IPv4 candidate is added.
                const QString v4 = name.mid(7);
                int f = 0;
                if (isNumeric(v4, f) && f == AF_INET)
                    second << Candidate{v4, AF_INET};
            }
            return first + second;
        }
        QList<Candidate> c6, c4;
        for (const QString &a : resolver->resolve(name, KQAddressFamily::IPv6))
            c6 << Candidate{a, AF_INET6};
        for (const QString &a : resolver->resolve(name, KQAddressFamily::IPv4))
            c4 << Candidate{a, AF_INET};
        return preferredFamily == KQAddressFamily::IPv4 ? c4 + c6 : c6 + c4;
    };
    QList<Candidate> list = candidates(host, options.preferred);
    if (!options.fallbackHost.isEmpty() && options.fallbackHost != host) {
        // Fallback addresses go to the end and only if their text is not listed yet, so an address
        // that both names share is not tried twice.
        for (const Candidate &c : candidates(options.fallbackHost, KQAddressFamily::IPv4)) {
            bool known = false;
            for (const Candidate &k : list)
                known = known || k.address == c.address;
            if (!known)
                list << c;
        }
    }
    if (list.isEmpty())
        throw EKQTCP_ResolveError(QStringLiteral("Could not resolve host '%1'").arg(host));

    // Each address in turn. A TLS failure means the server was reached: no other address is tried.
    QString lastClass, lastMessage;
    // Remembers the kind of the latest failure only. If the first address times out and the second
    // is refused, the caller gets EKQTCP_SocketError with the second message.
    bool lastTimeout = false;
    for (const Candidate &c : list) {
        try {
            connectAddress(c.address, c.family, port, options);
            return;
        } catch (const EKQTCP_ConnectTimeout &e) {
            lastTimeout = true;
            lastMessage = e.message();
        } catch (const EKQTCP_SocketError &e) {
            lastTimeout = false;
            lastMessage = e.message();
        }
        {
            std::lock_guard<std::mutex> lk(m_lock);
            // m_closing alone is not enough: closeLocked() resets it, so a disconnect() that has
            // already finished shows only in the changed counter.
            if (m_closing || m_disconnects != generation)
                break; // disconnect() from another thread aborts the remaining addresses
        }
    }
    if (lastTimeout)
        throw EKQTCP_ConnectTimeout(lastMessage);
    // The text "Connect aborted" stands in when the last failure carried no message.
    throw EKQTCP_SocketError(lastMessage.isEmpty() ? QStringLiteral("Connect aborted") : lastMessage);
}

void CKQTcpConnection::connectAddress(const QString &address, int family, quint16 port,
                                      const KQConnectOptions &options)
{
    sockaddr_storage ss = {};
    socklen_t len = 0;
    const QByteArray a = address.toLatin1();
    if (family == AF_INET) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        inet_pton(AF_INET, a.constData(), &sin->sin_addr);
        len = sizeof(sockaddr_in);
    } else {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        inet_pton(AF_INET6, a.constData(), &sin6->sin6_addr);
        len = sizeof(sockaddr_in6);
    }

    // Non-blocking from the start, so connect() normally returns EINPROGRESS and the time-out can
    // be enforced by poll().
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw EKQTCP_SocketError(errnoText(errno));
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // The descriptor is not in m_fd yet, so nobody else would close it; it has to be closed
        // here before the throw.
        if (m_closing) {
            ::close(fd);
            throw EKQTCP_SocketError(QStringLiteral("Connect aborted"));
        }
        m_fd = fd;
    }

    try {
        // Lives inside the try block on purpose. On an exception it is destroyed before the
        // handler runs, so its destructor can take m_lock and a waiting disconnect() sees the
        // count fall.
        IoGuard guard(this, false);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0) {
            if (errno != EINPROGRESS)
                throw EKQTCP_SocketError(errnoText(errno));
            pollfd p{fd, POLLOUT, 0};
            // A time-out of 0 or less waits without limit here, unlike in handshake(), where it
            // selects 3000 ms.
            const int r = ::poll(&p, 1, options.connectTimeoutMs > 0 ? options.connectTimeoutMs : -1);
            if (r == 0)
                throw EKQTCP_ConnectTimeout(QStringLiteral("Connect timed out."));
            int err = 0;
            socklen_t el = sizeof err;
            // poll() also reports a failed connect as ready, so only SO_ERROR tells success (0)
            // from a refusal or an unreachable host.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
            {
                std::lock_guard<std::mutex> lk(m_lock);
                // The shutdown in disconnect() also ends the poll. Testing m_closing before the
                // socket error makes that case report an abort and not whatever error the shutdown
                // left behind.
                if (m_closing)
                    throw EKQTCP_SocketError(QStringLiteral("Connect aborted"));
            }
            if (r < 0 || err != 0)
                throw EKQTCP_SocketError(errnoText(r < 0 ? errno : err));
        }
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_peerAddress = address;
            m_peerIPv6 = family == AF_INET6;
            m_rxBuffer.clear();
        }
        if (options.tls == KQUseTls::Yes)
            handshake(options.handshakeTimeoutMs);
        std::lock_guard<std::mutex> lk(m_lock);
        // Set last, after the handshake, so read() and write() refuse the connection until it is
        // fully usable. The lock was declared after the guard and is released before the guard's
        // destructor needs it.
        m_connected = true;
    } catch (...) {
        std::lock_guard<std::mutex> lk(m_lock);
        // Each member is tested first, because a disconnect() that was waiting for the guard may
        // already have freed the TLS object and closed the socket. Resetting them prevents a
        // second release.
        if (m_ssl) {
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        throw;
    }
}

void CKQTcpConnection::handshake(int timeoutMs)
{
    // One deadline covers the whole handshake, however many round trips it takes; it is not
    // restarted for each step.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 3000);
    int fd;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        SSL_CTX *ctx = clientContext();
        if (!ctx)
            throw EKQTCP_TLSError(QStringLiteral("TLS context: ") + takeOpenSslErrors());
        ERR_clear_error();
        // Stored in the member at once, so when a later step throws, the handler in connectAddress
        // frees it.
        m_ssl = SSL_new(ctx);
        if (!m_ssl)
            throw EKQTCP_TLSError(QStringLiteral("TLS object: ") + takeOpenSslErrors());
        SSL_set_fd(m_ssl, m_fd);
        // Records are taken from the socket in large reads, not header and body one by one.
        SSL_set_read_ahead(m_ssl, 1);
        SSL_set_default_read_buffer_len(m_ssl, kReadAhead);
        int f = 0;
        // The server name extension carries host names, not address literals, so a numeric host
        // sends none. The name comes from m_host, which stays as given to connectTo even when a
        // fallback address is being tried.
        if (!isNumeric(m_host, f) && !m_host.isEmpty())
            SSL_set_tlsext_host_name(m_ssl, m_host.toLatin1().constData());
        fd = m_fd;
    }
    for (;;) {
        short events = 0;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (m_closing)
                throw EKQTCP_SocketError(QStringLiteral("Connect aborted"));
            // SSL_get_error also looks at the thread's error queue, so an old entry left in it
            // could turn a plain "want read" into a failure. The same clearing precedes the reads
            // and writes below.
            ERR_clear_error();
            const int r = SSL_connect(m_ssl);
            if (r == 1)
                return;
            const int err = SSL_get_error(m_ssl, r);
            if (err == SSL_ERROR_WANT_READ)
                events = POLLIN;
            else if (err == SSL_ERROR_WANT_WRITE)
                events = POLLOUT;
            else {
                QString text = takeOpenSslErrors();
                if (text.isEmpty())
                    text = err == SSL_ERROR_SYSCALL && errno ? QString::fromLocal8Bit(std::strerror(errno))
                                                             : QStringLiteral("connection closed by peer");
                throw EKQTCP_TLSError(QStringLiteral("TLS handshake failed: ") + text);
            }
        }
        // The lock is free during this wait. An interrupted poll returns -1, which is not a
        // time-out; the loop then calls SSL_connect again with the time that is left.
        const int left = msLeft(deadline);
        pollfd p{fd, events, 0};
        if (left == 0 || ::poll(&p, 1, left) == 0)
            throw EKQTCP_TLSError(QStringLiteral("TLS handshake timed out."));
    }
}

// Reads one chunk without the lock held around the wait, then appends it. If readRaw throws, the
// buffer stays as it was.
int CKQTcpConnection::fillBuffer(int timeoutMs)
{
    char buf[kChunk];
    const int n = readRaw(buf, kChunk, timeoutMs);
    std::lock_guard<std::mutex> lk(m_lock);
    m_rxBuffer.append(buf, n);
    return n;
}

// Tries to read first and polls only when nothing is available. This order matters with TLS:
// read-ahead may have placed whole records inside OpenSSL, and poll() would not see them on the
// socket. The caller must hold an IoGuard, which keeps the descriptor open while it is polled
// outside the lock.
int CKQTcpConnection::readRaw(char *buf, int max, int timeoutMs)
{
    // A time-out of 0 or less still makes one read attempt and raises EKQTCP_ReadTimeout only if
    // that finds nothing.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        short events = POLLIN;
        int fd;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (m_closing || m_fd < 0)
                throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
            fd = m_fd;
            if (m_ssl) {
                ERR_clear_error();
                const int n = SSL_read(m_ssl, buf, max);
                if (n > 0)
                    return n;
                const int err = SSL_get_error(m_ssl, n);
                if (err == SSL_ERROR_WANT_READ)
                    events = POLLIN;
                else if (err == SSL_ERROR_WANT_WRITE)
                    events = POLLOUT;
                else if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && errno == 0))
                    throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
                else if (err == SSL_ERROR_SYSCALL && (errno == ECONNRESET || errno == EPIPE))
                    throw EKQTCP_SocketError(errnoText(errno));
                else {
                    // An abrupt end without close_notify counts as the peer closing.
                    const QString text = takeOpenSslErrors();
                    if (text.contains(QLatin1String("unexpected eof")))
                        throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
                    throw EKQTCP_SocketError(QStringLiteral("TLS read failed: ") + text);
                }
            } else {
                const ssize_t n = ::recv(m_fd, buf, size_t(max), 0);
                if (n > 0)
                    return int(n);
                if (n == 0)
                    throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
                // These three codes mean "nothing yet" and lead to the poll below; any other error
                // ends the read.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    throw EKQTCP_SocketError(errnoText(errno));
            }
        }
        const int left = msLeft(deadline);
        pollfd p{fd, events, 0};
        const int r = left == 0 ? 0 : ::poll(&p, 1, left);
        if (r == 0)
            throw EKQTCP_ReadTimeout(QStringLiteral("Read timed out."));
    }
}

QByteArray CKQTcpConnection::read(int count, int timeoutMs)
{
    if (count < 1)
        count = 1;
    IoGuard guard(this, true);
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_rxBuffer.size() >= count) {
            QByteArray out = m_rxBuffer.left(count);
            m_rxBuffer.remove(0, count);
            return out;
        }
    }
    // Large reads go straight into the result; what a time-out interrupts goes back to the buffer.
    QByteArray out;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // Takes the buffered bytes as the start of the result, so bufferedBytes() reports 0 for
        // them while the read runs. They are fewer than count, given that only one thread reads at
        // a time.
        out.swap(m_rxBuffer);
    }
    // Must be noted before the resize: from here on out.size() is the target, and only the first
    // have bytes hold data.
    qsizetype have = out.size();
    out.resize(count);
    try {
        while (have < count) {
            const qsizetype missing = count - have;
            // Example with count 40000, an empty buffer and records of 16384 bytes: two direct
            // reads leave 7232 missing. That is below kChunk, so the third goes through buf; 7232
            // bytes complete the result and the other 9152 wait in m_rxBuffer. Each readRaw call
            // starts its own time-out.
            if (missing >= kChunk) {
                have += readRaw(out.data() + have, int(qMin<qsizetype>(missing, 1 << 20)), timeoutMs);
                continue;
            }
            char buf[kChunk];
            const int n = readRaw(buf, kChunk, timeoutMs);
            const int use = int(qMin<qsizetype>(n, missing));
            memcpy(out.data() + have, buf, size_t(use));
            have += use;
            if (n > use) {
                std::lock_guard<std::mutex> lk(m_lock);
                m_rxBuffer.append(buf + use, n - use);
            }
        }
    } catch (...) {
        // Cuts off the part not yet filled, which would otherwise be handed out later as received
        // data. The guard is still alive here, so disconnect() cannot clear the buffer in between.
        out.resize(have);
        std::lock_guard<std::mutex> lk(m_lock);
        m_rxBuffer.prepend(out);
        throw;
    }
    return out;
}

QByteArray CKQTcpConnection::readSome(int maxCount, int timeoutMs)
{
    if (maxCount < 1)
        maxCount = 1;
    IoGuard guard(this, true);
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_rxBuffer.isEmpty()) {
            // fall through to wait
        } else {
            QByteArray out = m_rxBuffer.left(maxCount);
            m_rxBuffer.remove(0, out.size());
            return out;
        }
    }
    // Returns after one successful read, even if that brings fewer than maxCount bytes. Anything
    // beyond maxCount stays buffered for the next call.
    fillBuffer(timeoutMs);
    std::lock_guard<std::mutex> lk(m_lock);
    QByteArray out = m_rxBuffer.left(maxCount);
    m_rxBuffer.remove(0, out.size());
    return out;
}

void CKQTcpConnection::write(const QByteArray &data)
{
    IoGuard guard(this, true);
    // Moves on only by what was accepted, so after a wait the same bytes are offered again, as
    // OpenSSL requires of a repeated SSL_write. Empty data skips the loop, but the guard has still
    // checked the connection.
    qsizetype offset = 0;
    while (offset < data.size()) {
        short events = POLLOUT;
        int fd;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (m_closing || m_fd < 0)
                throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
            fd = m_fd;
            // Limits one call to 1048576 bytes, which also keeps the length within int. 2500000
            // bytes need at least three calls: two full ones and one of 402848.
            const int len = int(qMin<qsizetype>(data.size() - offset, 1 << 20));
            if (m_ssl) {
                ERR_clear_error();
                const int n = SSL_write(m_ssl, data.constData() + offset, len);
                if (n > 0) {
                    offset += n;
                    continue;
                }
                const int err = SSL_get_error(m_ssl, n);
                if (err == SSL_ERROR_WANT_WRITE)
                    events = POLLOUT;
                else if (err == SSL_ERROR_WANT_READ)
                    events = POLLIN;
                else if (err == SSL_ERROR_ZERO_RETURN)
                    throw EKQTCP_ConnClosedGracefully(QStringLiteral("Connection Closed Gracefully."));
                else if (err == SSL_ERROR_SYSCALL && errno != 0)
                    throw EKQTCP_SocketError(errnoText(errno));
                else
                    throw EKQTCP_SocketError(QStringLiteral("TLS write failed: ") + takeOpenSslErrors());
            } else {
                // MSG_NOSIGNAL is needed because a connection without TLS may never have run
                // clientContext(), where SIGPIPE is ignored.
                const ssize_t n = ::send(m_fd, data.constData() + offset, len, MSG_NOSIGNAL);
                if (n > 0) {
                    offset += n;
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    throw EKQTCP_SocketError(errnoText(errno));
            }
        }
        // Waits without a time limit: a peer that stops reading holds the writer here until the
        // socket is ready again or disconnect() shuts it down.
        pollfd p{fd, events, 0};
        ::poll(&p, 1, -1);
    }
}

void CKQTcpConnection::disconnect()
{
    std::unique_lock<std::mutex> lk(m_lock);
    // Counted before the early return, so a call that finds no socket between two connect attempts
    // is still noticed by connectTo.
    ++m_disconnects;
    if (m_fd < 0 && !m_ssl)
        return;
    // Skipped while a handshake is unfinished, since m_connected is still false then, and when
    // another disconnect() has already begun.
    if (m_ssl && m_connected && !m_closing) {
        // Best effort close_notify; the socket is non-blocking, so this never waits.
        ERR_clear_error();
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
    // Set before the wait below releases the lock, so threads woken by the shutdown find it and
    // leave, and new ones are turned away by IoGuard.
    m_closing = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    // Closing the descriptor earlier would let the system give its number to another socket while
    // a thread still polls it. A thread must not call disconnect() while it holds an IoGuard
    // itself, or this wait never ends.
    m_ioDone.wait(lk, [this] { return m_activeIo == 0; });
    closeLocked();
}

// The caller holds m_lock and has made sure that no thread is counted in m_activeIo. A second call
// finds nothing left to free. Host, port and peer address are kept and can still be queried
// afterwards.
void CKQTcpConnection::closeLocked()
{
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_connected = false;
    m_closing = false;
    m_rxBuffer.clear();
}

bool CKQTcpConnection::isConnected() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_connected;
}

bool CKQTcpConnection::usesTls() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    // Already true during the handshake, because the TLS object exists before m_connected is set.
    return m_ssl != nullptr;
}

QString CKQTcpConnection::host() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_host;
}

quint16 CKQTcpConnection::port() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_port;
}

QString CKQTcpConnection::peerAddress() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_peerAddress;
}

bool CKQTcpConnection::peerIsIPv6() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_peerIPv6;
}

int CKQTcpConnection::bufferedBytes() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return int(m_rxBuffer.size());
}

KQTlsPeerDetails CKQTcpConnection::peerDetails() const
{
    KQTlsPeerDetails d;
    std::lock_guard<std::mutex> lk(m_lock);
    // Without a finished TLS connection the caller gets the default record, with tls false and all
    // fields empty.
    if (!m_ssl || !m_connected)
        return d;
    d.tls = true;
    if (const SSL_CIPHER *cipher = SSL_get_current_cipher(m_ssl)) {
        d.protocol = QString::fromLatin1(SSL_CIPHER_get_version(cipher));
        char buf[1024];
        d.cipherDescription = QString::fromLatin1(SSL_CIPHER_description(cipher, buf, sizeof buf)).trimmed();
    }
    if (const SSL_SESSION *session = SSL_get_session(m_ssl)) {
        unsigned int len = 0;
        // The pointer belongs to the session, so the bytes are copied into the record and nothing
        // is freed.
        const unsigned char *id = SSL_SESSION_get_id(session, &len);
        d.sessionId = QByteArray(reinterpret_cast<const char *>(id), int(len));
    }
    // This call adds a reference to the certificate, which X509_free below gives back. The names,
    // dates and serial number fetched from it are borrowed and must be used before that.
    X509 *cert = SSL_get1_peer_certificate(m_ssl);
    if (!cert)
        return d;
    d.hasPeerCert = true;
    if (const ASN1_INTEGER *serial = X509_get0_serialNumber(cert)) {
        BIGNUM *bn = ASN1_INTEGER_to_BN(serial, nullptr);
        if (bn) {
            QByteArray bytes(BN_num_bytes(bn), '\0');
            BN_bn2bin(bn, reinterpret_cast<unsigned char *>(bytes.data()));
            // A serial number of zero has a length of 0 bytes in BIGNUM form; it is stored as one
            // zero byte so that it differs from a missing serial.
            d.serial = bytes.isEmpty() ? QByteArray(1, '\0') : bytes;
            BN_free(bn);
        }
    }
    d.subject = nameText(X509_get_subject_name(cert));
    d.issuer = nameText(X509_get_issuer_name(cert));
    d.notBefore = timeText(X509_get0_notBefore(cert));
    d.notAfter = timeText(X509_get0_notAfter(cert));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    if (X509_digest(cert, EVP_md5(), md, &mdLen) == 1)
        d.md5 = QByteArray(reinterpret_cast<const char *>(md), int(mdLen));
    // The digest buffer is used again here; the MD5 bytes were already copied into the record.
    if (X509_digest(cert, EVP_sha256(), md, &mdLen) == 1)
        d.sha256 = QByteArray(reinterpret_cast<const char *>(md), int(mdLen));
    X509_free(cert);
    ERR_clear_error();
    return d;
}
