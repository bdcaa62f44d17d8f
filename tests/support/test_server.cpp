// The scripted TLS test server: certificate, listening sockets, and the thread that plays the script.
#include "tests/support/test_server.h"

#include "tests/support/test_server_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Writes two lowercase digits per byte with leading zeros, so 0x07 becomes "07" and the result has
// 2 * len characters.
QString hex(const unsigned char *data, unsigned int len)
{
    QString s;
    for (unsigned int i = 0; i < len; ++i)
        s += QString::asprintf("%02x", unsigned(data[i]));
    return s;
}

// Fixed key, serial, names and validity; RSA PKCS#1 v1.5 signatures are deterministic, so the
// certificate (and its digests) is the same in every run.
KQTestCertificate makeCertificate()
{
    // The fields are empty until the end. If the key does not parse, the empty result is returned,
    // KQTestServer_NewTlsContext() finds no certificate in it, and start() fails with an error.
    KQTestCertificate c;
    BIO *kb = BIO_new_mem_buf(kKQTestServerKeyPem, -1);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    X509 *x = X509_new();
    if (!key || !x)
        return c;
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(x, 2);
    const unsigned char serial[8] = {0x4b, 0x51, 0x54, 0x53, 0x00, 0x00, 0x00, 0x07};
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the certificate's own serial number object, so there is nothing to set
    // afterwards and the temporary number can go at once.
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    ASN1_TIME_set_string(X509_getm_notBefore(x), "20250101000000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(x), "20451231235959Z");
    // This pointer belongs to the certificate: the entries added below land in it directly, and it
    // must not be freed here.
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("DE"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("vorlak test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("vorlak-test-server"), -1, -1, 0);
    // The issuer is a copy of the subject, which makes the certificate self-signed. It has to
    // follow the last name entry, or the two names would differ.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    // The signature covers all the fields set above, so this comes last. A field changed after it
    // would make the signature invalid.
    X509_sign(x, key, EVP_sha256());

    BIO *cb = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cb, x);
    char *p = nullptr;
    // The pointer leads into the BIO's own memory. The bytes must be copied into the QByteArray
    // before BIO_free().
    long n = BIO_get_mem_data(cb, &p);
    c.certPem = QByteArray(p, int(n));
    BIO_free(cb);
    BIO *pb = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(pb, key, nullptr, nullptr, 0, nullptr, nullptr);
    n = BIO_get_mem_data(pb, &p);
    c.keyPem = QByteArray(p, int(n));
    BIO_free(pb);

    c.serialHex = hex(serial, sizeof serial);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The digests are taken over the binary (DER) form of the whole certificate, signature
    // included, and not over the PEM text.
    X509_digest(x, EVP_md5(), md, &len);
    c.md5Hex = hex(md, len);
    X509_digest(x, EVP_sha256(), md, &len);
    c.sha256Hex = hex(md, len);
    X509_free(x);
    EVP_PKEY_free(key);
    return c;
}

// Returns a listening socket on the loopback address, or -1. With port 0 the system picks a free
// number. boundPort is written on success only, so after a failure the caller's value is
// unchanged.
int listenOn(int family, quint16 port, quint16 *boundPort)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    // Lets a fixed port be bound again while connections of an earlier run still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss = {};
    socklen_t len;
    if (family == AF_INET) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(sockaddr_in);
    } else {
        // Keeps this socket to IPv6 whatever the system default is; IPv4 gets a socket of its own
        // with the same number.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        sin6->sin6_addr = in6addr_loopback;
        len = sizeof(sockaddr_in6);
    }
    // The system completes TCP connections up to the backlog by itself, so a client can already
    // connect before the server thread reaches accept4().
    if (::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t l = sizeof ss;
    // Reads the address back, because with port 0 the number is known only after bind().
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &l);
    *boundPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&ss)->sin_port
                                         : reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
    return fd;
}

// The prefix is measured up to its first zero byte, so it must not contain one.
bool startsWith(const QByteArray &a, const char *prefix)
{
    return a.startsWith(QByteArray(prefix));
}

} // namespace

// The certificate is built on the first call and kept until the process ends. C++ guarantees that
// the initialisation runs once even when threads race for it, so the server and the client's ini
// file use the same digests.
const KQTestCertificate &KQTestServer_Certificate()
{
    static const KQTestCertificate cert = makeCertificate();
    return cert;
}

// Call this after a successful start(): before that portTable() holds only zeros. An empty sha256
// writes the digest of the real certificate, any other value is written in its place. The extra
// text is appended unchanged, so it can add keys to [Installation] or open a section of its own.
bool KQTestServer_WriteClientIni(const QString &home, const KQTestServer &server, const QString &sha256,
                                 const QString &extra)
{
    const KQTestCertificate &cert = KQTestServer_Certificate();
    QStringList ports;
    for (int p : server.portTable())
        ports << QString::number(p);
    if (!QDir().mkpath(home + QStringLiteral("/vorlak")))
        return false;
    QFile f(home + QStringLiteral("/vorlak/vorlak.ini"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Installation]\nHost=localhost\nHostIP=127.0.0.1\nCertSerial=")
                         + cert.serialHex + QStringLiteral("\nCertMD5=") + cert.md5Hex
                         + QStringLiteral("\nCertSHA256=") + (sha256.isEmpty() ? cert.sha256Hex : sha256)
                         + QStringLiteral("\nPorts=") + ports.join(QLatin1Char(',')) + QStringLiteral("\n")
                         + extra;
    // write() may only fill the buffer of QFile, so flush() is needed to notice an error such as a
    // full disk.
    return f.write(text.toUtf8()) >= 0 && f.flush();
}

// One accepted client. The server thread owns it through a unique_ptr, and a reconnect gets a new
// object, so the flags below start afresh with each connection.
struct KQTestServer::Conn
{
    int fd = -1;
    SSL *ssl = nullptr;
    // Decrypted bytes that no step has taken yet: part of a message, or several messages at once.
    QByteArray buffer;
    // Index for port(), not the port number.
    int portIndex = 0;
    QString localAddress;
    bool first = true; // no message read yet (cluster selection comes first)
    // Set when a read or write fails or a cut was made in place. The socket itself stays open
    // until closeConn() destroys the object.
    bool closed = false;
    // A cluster answer asked to cut the connection instead of answering.
    enum class Cut { None, Drop, Reset } cut = Cut::None;

    // SSL_set_fd() leaves the descriptor with the caller, so SSL_free() does not close it and it
    // is closed here. No TLS close message is sent at this point; closeConn() does that
    // beforehand.
    ~Conn()
    {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }
};

// Builder steps that the text format does not have (see the header).
KQTestScript &KQTestScript::expectPrefix(const QString &readable)
{
    // The flag goes onto the last step in the list, so expect() is relied on to have appended its
    // step there.
    expect(readable);
    m_steps.last().prefix = true;
    return *this;
}

// runUpload() compares the decoded stream with content byte by byte. With dropAfter at 0 or more
// it cuts the connection once that many bytes have arrived, and then the content is not compared.
KQTestScript &KQTestScript::expectUpload(const QByteArray &content, qint64 dropAfter)
{
    KQTestStep s;
    s.kind = KQTestStep::Upload;
    s.bytes = content;
    s.dropAfter = dropAfter;
    m_steps << s;
    return *this;
}

// An uploadSize of 0 or more, 0 included, makes runUpload() compare only the byte count, so a
// large upload needs no copy in memory.
KQTestScript &KQTestScript::expectUploadSize(qint64 size)
{
    KQTestStep s;
    s.kind = KQTestStep::Upload;
    s.uploadSize = size;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::pings(int count)
{
    KQTestStep s;
    s.kind = KQTestStep::Pings;
    s.count = count;
    m_steps << s;
    return *this;
}

// Nothing is opened here, start() does that. The ping reply set below holds until a PingReply step
// replaces it.
KQTestServer::KQTestServer(KQTestServerOptions options)
    : m_options(options)
    , m_pingReply(QByteArray("Ign\x02\x01"))
{}

// Destroying a std::thread that is still joinable ends the process, so the thread has to be
// stopped first. Without a running thread stop() returns at once.
KQTestServer::~KQTestServer()
{
    stop();
}

// The environment is read once per process. Callers that log whole messages ask this first, to
// save building the readable text for nothing.
bool KQTestServer::logging() const
{
    static const bool fromEnv = qEnvironmentVariableIsSet("KQ_TEST_SERVER_VERBOSE");
    return m_options.verbose || fromEnv;
}

void KQTestServer::log(const QString &text) const
{
    if (logging())
        std::fprintf(stderr, "[test-server] %s\n", qPrintable(text));
}

// Must be called without m_mutex held, since the mutex is taken here and is not recursive. The
// failure is printed even when logging is off, and the wake-up lets waitDone() give up at once
// instead of sitting out its time.
void KQTestServer::fail(const QString &text)
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_failures << text;
    }
    std::fprintf(stderr, "[test-server] FAILURE: %s\n", qPrintable(text));
    m_cond.notify_all();
}

// The caller owns the returned context. It is null when the certificate or key cannot be loaded.
SSL_CTX *KQTestServer_NewTlsContext()
{
    const KQTestCertificate &cert = KQTestServer_Certificate();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return nullptr;
    BIO *cb = BIO_new_mem_buf(cert.certPem.constData(), int(cert.certPem.size()));
    X509 *x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO *kb = BIO_new_mem_buf(cert.keyPem.constData(), int(cert.keyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    const bool ok = x && key && SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds its own references by now, so these are dropped on success and on failure
    // alike. Both functions accept null.
    X509_free(x);
    EVP_PKEY_free(key);
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// The thread is started last, because it uses the script, the TLS context, the sockets and the
// wake pipe without a lock. The script must therefore be complete before this call. While the
// thread exists, another call returns true and changes nothing.
bool KQTestServer::start()
{
    if (m_thread.joinable())
        return true;
    if (!m_script.errors().isEmpty()) {
        m_lastError = QStringLiteral("script: ") + m_script.errors().join(QStringLiteral("; "));
        return false;
    }
    // Writing to a connection the client has closed would otherwise kill the whole process.
    // Ignored, the signal turns into a failed SSL_write() that writeAll() reports. The setting is
    // process-wide and remains after stop().
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX *ctx = KQTestServer_NewTlsContext();
    if (!ctx) {
        m_lastError = QStringLiteral("no TLS context with the test certificate");
        return false;
    }
    // A limit of 0 means none is set. The version constants rise with the version: TLS1_1_VERSION
    // enters this block, TLS1_2_VERSION does not.
    if (m_options.tlsMaxVersion && m_options.tlsMaxVersion < TLS1_2_VERSION) {
        // Old protocol versions are only offered at security level 0.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    if (m_options.tlsMinVersion)
        SSL_CTX_set_min_proto_version(ctx, m_options.tlsMinVersion);
    if (m_options.tlsMaxVersion)
        SSL_CTX_set_max_proto_version(ctx, m_options.tlsMaxVersion);
    m_ctx = ctx;

    // Each port on 127.0.0.1 and ::1 with the same number; an ephemeral port taken on ::1 is retried.
    for (int i = 0; i <= m_options.extraPorts; ++i) {
        bool bound = false;
        // An example with port 0: IPv4 gets 40001, then ::1 is asked for 40001 too. If that is
        // taken, the IPv4 socket is closed and the next attempt draws a new number.
        for (int attempt = 0; attempt < 20 && !bound; ++attempt) {
            // Only the first port can be fixed by the options; the extra ones are chosen by the
            // system. The value is set anew in each attempt, so a number that failed is not asked
            // for again by accident.
            quint16 port = (i == 0) ? m_options.port : 0;
            int fd4 = -1, fd6 = -1;
            if (m_options.ipv4) {
                fd4 = listenOn(AF_INET, port, &port);
                if (fd4 < 0)
                    continue;
            }
            if (m_options.ipv6) {
                quint16 p6 = port;
                fd6 = listenOn(AF_INET6, port, &p6);
                if (fd6 < 0) {
                    if (fd4 >= 0)
                        ::close(fd4);
                    // Another attempt helps only if the IPv4 bind can come up with a different
                    // number, which it cannot with a fixed port or with IPv4 switched off.
                    if (!m_options.ipv4 || (i == 0 && m_options.port))
                        break;
                    continue;
                }
                port = p6;
            }
            // Two entries per port, with -1 for a family that is off. acceptOne() relies on this
            // pairing: entries 4 and 5 belong to port index 2.
            m_listenFds << fd4 << fd6;
            m_ports << port;
            bound = true;
        }
        if (!bound) {
            m_lastError = QStringLiteral("cannot listen on port %1").arg(i == 0 ? m_options.port : 0);
            for (int fd : m_listenFds)
                if (fd >= 0)
                    ::close(fd);
            m_listenFds.clear();
            m_ports.clear();
            SSL_CTX_free(ctx);
            m_ctx = nullptr;
            return false;
        }
    }
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_lastError = QStringLiteral("pipe");
        return false;
    }
    // Cleared before the thread exists, or a restarted server would see the old stop request and
    // end at once.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

// The thread is joined before the sockets, the pipe and the context are released, since it uses
// them until it ends. The ports, messages and failures are kept and can still be queried.
void KQTestServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    const char c = 'x';
    // The byte is not read anywhere, so the pipe stays readable and each later poll() on it
    // returns at once, however deep in the script the thread is.
    if (::write(m_wakePipe[1], &c, 1) < 0) {
    }
    m_thread.join();
    for (int fd : m_listenFds)
        if (fd >= 0)
            ::close(fd);
    m_listenFds.clear();
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_wakePipe[0] = m_wakePipe[1] = -1;
    SSL_CTX_free(static_cast<SSL_CTX *>(m_ctx));
    m_ctx = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_done = true;
    }
    m_cond.notify_all();
}

// Gives 0 for an index out of range, and for every index before start().
quint16 KQTestServer::port(int index) const
{
    return index >= 0 && index < m_ports.size() ? m_ports.at(index) : 0;
}

// The first port seven times, so a client that picks any entry of the table reaches the same
// listener.
QList<int> KQTestServer::portTable() const
{
    return QList<int>(7, port(0));
}

// Returns early on the first failure. m_done alone says nothing about success, since run() sets it
// after a failed script too, so both are checked. A message that arrives unexpectedly after the
// script can turn a later call false.
bool KQTestServer::waitDone(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    m_cond.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                    [this] { return m_done || !m_failures.isEmpty(); });
    return m_done && m_failures.isEmpty();
}

// m_connOpen is set after the TLS handshake and cleared by closeConn(), so a client still in its
// handshake counts as disconnected.
bool KQTestServer::waitDisconnected(int timeoutMs)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return !m_connOpen; });
}

bool KQTestServer::done() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_done;
}

QStringList KQTestServer::failures() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_failures;
}

QString KQTestServer::report() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    QString r = m_done ? QStringLiteral("script done") : QStringLiteral("script NOT done");
    r += QStringLiteral("; %1 connection(s), %2 ping(s)").arg(m_connectionCount).arg(m_pingCount);
    for (const QString &f : m_failures)
        r += QStringLiteral("\n  failure: ") + f;
    // Only the last ten messages are shown, under their index in received(): of 23 messages these
    // are 13 to 22.
    const int from = qMax(0, int(m_received.size()) - 10);
    for (int i = from; i < m_received.size(); ++i)
        r += QStringLiteral("\n  received[%1]: ").arg(i) + KQTestReadable(m_received.at(i));
    return r;
}

QList<QByteArray> KQTestServer::received() const
{
    // A list of its own, not a shared copy: the server thread appends to m_received while the caller
    // drops its copy, and the list's share count is checked without ordering (relaxed) when it grows.
    std::lock_guard<std::mutex> lk(m_mutex);
    QList<QByteArray> out;
    out.reserve(m_received.size());
    for (const QByteArray &m : m_received)
        out.append(QByteArray(m.constData(), m.size()));
    return out;
}

namespace {
const QByteArray kRepeat("REPEAT\x02");

// Cluster selections, pings and reconnect requests concern the connection and not the
// conversation, so logicalMessages() leaves them out.
bool isTransport(const QByteArray &m)
{
    return m.startsWith("CL_SEL\x02") || m.startsWith("*\x02") || m.startsWith("GORVELAPP_RECONNECT\x8a");
}
} // namespace

// Returns the conversation as if the connection had never broken: transport messages, security id
// answers, cut-off parts and resends are filtered out, and REPEAT markers are stripped. It works
// on a copy, so received() still shows what really arrived.
QList<QByteArray> KQTestServer::logicalMessages() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    QList<QByteArray> out;
    QByteArray last;
    int lastConn = -1;
    for (int i = 0; i < m_received.size(); ++i) {
        QByteArray m = m_received.at(i);
        const int conn = m_receivedConn.value(i);
        if (!m.endsWith('\x01'))
            continue; // part of a message the server cut off
        // The first message after the reconnect request that is none of the protocol's own is the
        // security id answer.
        if (i > 0 && m_received.at(i - 1).startsWith("GORVELAPP_RECONNECT\x8a")
            && m_receivedConn.value(i - 1) == conn && !m.startsWith(kRepeat) && !m.startsWith("OC\x02")
            && !m.startsWith("FUNK\x02") && !isTransport(m))
            continue;
        // An example: FOO<01> arrives on connection 1, then REPEAT<02>FOO<01> on connection 2. The
        // marker is removed, the rest equals the last message kept, and it is dropped. Without the
        // marker, or on the same connection, it counts as a new message.
        bool repeated = false;
        while (m.startsWith(kRepeat)) {
            m.remove(0, kRepeat.size());
            repeated = true;
        }
        if (isTransport(m))
            continue;
        // A resend of what already arrived on an earlier connection is the same message.
        if (repeated && m == last && lastConn != conn) {
            // Moves on to this connection, so that one more resend on a third connection is
            // recognised as well.
            lastConn = conn;
            continue;
        }
        out << m;
        last = m;
        lastConn = conn;
    }
    return out;
}

// logicalMessages() takes the mutex itself, so it must not be held here.
QList<QByteArray> KQTestServer::receivedEvents() const
{
    QList<QByteArray> out;
    for (const QByteArray &m : logicalMessages())
        if (m.startsWith("OC\x02"))
            out << m;
    return out;
}

QList<QByteArray> KQTestServer::clusterRequests() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_clusterRequests;
}

int KQTestServer::pingCount() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_pingCount;
}

QList<QList<int>> KQTestServer::uploadBlocks() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_uploadBlocks;
}

// Reads an upload stream (see the header). Only the start and end lines are kept in received():
// the data lines would be the whole file again.
bool KQTestServer::runUpload(const KQTestStep &step, const QString &where, std::unique_ptr<Conn> &conn)
{
    static const QByteArray dataPrefix("FILESEND_DATEN:");
    // In this mode nothing is decoded or collected; only the sizes are added up.
    const bool sizeOnly = step.uploadSize >= 0;
    const qint64 expectedSize = sizeOnly ? step.uploadSize : step.bytes.size();
    QByteArray got;
    qint64 total = 0;
    // The decoded size of each data line, in order of arrival, for uploadBlocks().
    QList<int> blocks;
    bool started = false;
    for (;;) {
        // A new connection is accepted only until the start line has come. A break after that ends
        // the step with a failure below.
        if (!ensureConnection(conn)) {
            if (!m_stop)
                fail(where + QStringLiteral(": expected an upload stream, but no client connected"));
            return false;
        }
        QByteArray msg;
        if (!readMessage(*conn, msg, 0)) {
            if (conn->closed && !started)
                continue; // the client may come back on a new connection
            if (!m_stop)
                fail(where
                     + QStringLiteral(": upload stream broken off after %1 of %2 bytes")
                           .arg(total)
                           .arg(expectedSize));
            return false;
        }
        const bool first = conn->first;
        conn->first = false;
        if (!started) {
            if (logging())
                log(QStringLiteral("C: ") + KQTestReadable(msg));
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                m_received << msg;
            }
            if (first && m_options.autoCluster && startsWith(msg, "CL_SEL\x02")) {
                handleCluster(*conn, msg);
                continue;
            }
            // Pings are answered only ahead of FILESEND_START. Once the stream runs, a ping is not
            // a data line and fails the step.
            if (startsWith(msg, "*\x02")) {
                {
                    std::lock_guard<std::mutex> lk(m_mutex);
                    ++m_pingCount;
                }
                writeAll(*conn, m_pingReply);
                continue;
            }
            if (msg != "FILESEND_START\x01") {
                fail(where + QStringLiteral(": expected FILESEND_START<01>, got ") + KQTestReadable(msg));
                closeConn(conn, false);
                return false;
            }
            started = true;
            continue;
        }
        if (msg == "FILESEND_ENDE\x01") {
            log(QStringLiteral("C: FILESEND_DATEN x %1 (%2 bytes), FILESEND_ENDE<01>")
                    .arg(blocks.size())
                    .arg(total));
            std::lock_guard<std::mutex> lk(m_mutex);
            m_received << msg;
            m_uploadBlocks << blocks;
            break;
        }
        if (!msg.startsWith(dataPrefix)) {
            fail(where + QStringLiteral(": expected an upload data line, got ")
                 + KQTestReadable(msg.left(200)));
            closeConn(conn, false);
            return false;
        }
        // Cuts off the prefix and the closing 0x01. readMessage() returned a whole message, so
        // that last byte is there and the length cannot be negative.
        const QByteArrayView b64
            = QByteArrayView(msg).sliced(dataPrefix.size(), msg.size() - dataPrefix.size() - 1);
        qint64 size = 0;
        if (sizeOnly) {
            // Four characters stand for three bytes, less one for each padding sign: 8 characters
            // ending in "==" give 2 * 3 - 2 = 4 bytes.
            size = b64.size() / 4 * 3 - (b64.endsWith("==") ? 2 : b64.endsWith('=') ? 1 : 0);
        } else {
            const auto decoded
                = QByteArray::fromBase64Encoding(b64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
            // The length test also refuses text with its padding left out, for example 6
            // characters.
            if (!decoded || b64.size() % 4 != 0) {
                fail(where + QStringLiteral(": upload data line is no Base64: ")
                     + KQTestReadable(msg.left(200)));
                closeConn(conn, false);
                return false;
            }
            got += decoded.decoded;
            size = decoded.decoded.size();
        }
        total += size;
        blocks << int(size);
        // Checked after a whole data line, so the cut falls on a line boundary: with dropAfter
        // 1000 and lines of 600 bytes it comes at 1200. The step then counts as passed.
        if (step.dropAfter >= 0 && total >= step.dropAfter) {
            log(QStringLiteral("drop after %1 upload bytes").arg(total));
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                m_uploadBlocks << blocks;
            }
            // The lock above is released first, because closeConn() takes the same mutex.
            closeConn(conn, false);
            return true;
        }
    }
    if (total != expectedSize || (!sizeOnly && got != step.bytes)) {
        fail(where
             + QStringLiteral(": the upload differs: %1 bytes, expected %2").arg(total).arg(expectedSize));
        return false;
    }
    return true;
}

int KQTestServer::connectionCount() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_connectionCount;
}

int KQTestServer::handshakeFailures() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_handshakeFailures;
}

QString KQTestServer::lastError() const
{
    return m_lastError;
}

// --- Server thread --------------------------------------------------------------------------------------

std::unique_ptr<KQTestServer::Conn> KQTestServer::acceptOne(int timeoutMs)
{
    // One deadline for the whole call: a failed handshake or an interrupted poll() goes on with
    // the time that is left. The result is null on time-out and on stop.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        QList<pollfd> fds;
        QList<int> portOf;
        for (int i = 0; i < m_listenFds.size(); ++i) {
            if (m_listenFds.at(i) >= 0) {
                fds.append(pollfd{m_listenFds.at(i), POLLIN, 0});
                // Entries of -1 are skipped, so a position in fds no longer matches one in
                // m_listenFds. This list keeps the port index for each polled socket.
                portOf << i / 2;
            }
        }
        // The wake pipe goes last, where fds.last() finds it and the accept loop below leaves it
        // out.
        fds.append(pollfd{m_wakePipe[0], POLLIN, 0});
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || m_stop)
            return nullptr;
        if (::poll(fds.data(), nfds_t(fds.size()), int(left)) <= 0)
            continue;
        if (m_stop || fds.last().revents)
            return nullptr;
        for (int i = 0; i < fds.size() - 1; ++i) {
            if (!(fds.at(i).revents & POLLIN))
                continue;
            // One client is served at a time. Others stay in the listen backlog until a later
            // call.
            const int fd = ::accept4(fds.at(i).fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // From here on the socket has an owner, so the continue after a failed handshake also
            // closes it and frees the SSL object.
            auto conn = std::make_unique<Conn>();
            conn->fd = fd;
            conn->portIndex = portOf.at(i);
            const int one = 1;
            // Small writes go out at once and are not held back to be merged, which matters for
            // answers sent in pieces.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The sockets are blocking, so these limits keep a silent client from holding the
            // thread in the handshake, a read or a write for good. 2500 ms becomes 2 s and 500000
            // µs.
            timeval tv{m_options.waitTimeoutMs / 1000, (m_options.waitTimeoutMs % 1000) * 1000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            sockaddr_storage ss = {};
            socklen_t l = sizeof ss;
            getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &l);
            char buf[INET6_ADDRSTRLEN] = {};
            if (ss.ss_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&ss)->sin_addr, buf, sizeof buf);
            else
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_addr, buf, sizeof buf);
            conn->localAddress = QString::fromLatin1(buf);
            conn->ssl = SSL_new(static_cast<SSL_CTX *>(m_ctx));
            SSL_set_fd(conn->ssl, fd);
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                // Counted before the handshake, so connectionCount() includes the connections
                // whose handshake fails. The same counter serves as the connection number stored
                // with a message.
                ++m_connectionCount;
            }
            if (SSL_accept(conn->ssl) != 1) {
                log(QStringLiteral("handshake failed: ") + QString::number(ERR_peek_last_error(), 16));
                // SSL_get_error() looks at this thread's error queue, so an old entry would
                // distort the result for the next connection.
                ERR_clear_error();
                std::lock_guard<std::mutex> lk(m_mutex);
                ++m_handshakeFailures;
                continue;
            }
            log(QStringLiteral("connection on port %1 (%2)")
                    .arg(port(conn->portIndex))
                    .arg(conn->localAddress));
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                m_connOpen = true;
            }
            return conn;
        }
    }
}

// Destroys the connection and leaves conn null; a null conn is accepted. The socket is closed
// before m_connOpen is cleared, so once waitDisconnected() returns true the client has already
// been cut off.
void KQTestServer::closeConn(std::unique_ptr<Conn> &conn, bool abort)
{
    if (!conn)
        return;
    if (abort) {
        // Lingering with a time of zero makes close() send a TCP reset instead of an orderly end.
        linger lg{1, 0};
        setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    } else if (!conn->closed) {
        // Called once, this sends the TLS close message and does not wait for the client's own. On
        // a connection that already failed it is left out.
        SSL_shutdown(conn->ssl);
    }
    conn.reset();
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_connOpen = false;
    }
    m_cond.notify_all();
}

// Steps that need a client call this first. A closed connection is released, unread bytes
// included, and a new one is awaited for up to waitTimeoutMs. On false conn is null, either from a
// time-out or because the server is stopping.
bool KQTestServer::ensureConnection(std::unique_ptr<Conn> &conn)
{
    if (conn && !conn->closed)
        return true;
    closeConn(conn, false);
    conn = acceptOne(m_options.waitTimeoutMs);
    return conn != nullptr;
}

// Reads one client message (up to and including 0x01), or exactLength bytes when exactLength > 0.
// False when the connection closed or nothing complete arrived within the wait time.
bool KQTestServer::readMessage(Conn &conn, QByteArray &msg, int exactLength)
{
    // The limit is for the whole message, so a client that trickles single bytes cannot extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.waitTimeoutMs);
    for (;;) {
        // end is the index of the last byte wanted. With exactLength 5 and 7 bytes buffered it is
        // 4: five bytes are taken and two stay for the next call.
        const int end = exactLength > 0 ? (conn.buffer.size() >= exactLength ? exactLength - 1 : -1)
                                        : conn.buffer.indexOf('\x01');
        if (end >= 0) {
            msg = conn.buffer.left(end + 1);
            conn.buffer.remove(0, end + 1);
            return true;
        }
        if (conn.closed || m_stop)
            return false;
        // OpenSSL may hold decrypted bytes that poll() cannot see. Waiting on the socket then
        // could time out although data is already there.
        if (SSL_pending(conn.ssl) == 0) {
            pollfd fds[2] = {{conn.fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            const int r = ::poll(fds, 2, int(left));
            if (r == 0 || fds[1].revents)
                return false;
        }
        char buf[16384];
        const int n = SSL_read(conn.ssl, buf, sizeof buf);
        if (n <= 0) {
            const int err = SSL_get_error(conn.ssl, n);
            // No application data yet, for instance after a receive time-out; the deadline above
            // decides when to give up.
            if (err == SSL_ERROR_WANT_READ)
                continue;
            ERR_clear_error();
            conn.closed = true;
            log(QStringLiteral("client closed the connection"));
            return false;
        }
        conn.buffer.append(buf, n);
    }
}

// A failure of any kind, a send time-out included, marks the connection as closed. Callers may
// therefore ignore the result: the next ensureConnection() waits for a new client.
bool KQTestServer::writeAll(Conn &conn, const QByteArray &bytes)
{
    qsizetype off = 0;
    while (off < bytes.size()) {
        const int n = SSL_write(conn.ssl, bytes.constData() + off, int(bytes.size() - off));
        if (n <= 0) {
            ERR_clear_error();
            conn.closed = true;
            return false;
        }
        off += n;
    }
    return true;
}

bool KQTestServer::handleCluster(Conn &conn, const QByteArray &msg)
{
    KQTestStep answer;
    answer.clusterMode = KQTestStep::Stay;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_clusterRequests << msg;
        if (!m_clusterQueue.isEmpty())
            answer = m_clusterQueue.takeFirst();
    }
    QByteArray bytes;
    switch (answer.clusterMode) {
    case KQTestStep::Stay:
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the 0 would become part of \x02.
        bytes = QByteArray("CL_CONN\x02\x02"
                           "0\x02\x01");
        break;
    case KQTestStep::Redirect:
        bytes = "CL_CONN\x02" + conn.localAddress.toLatin1() + '\x02'
                + QByteArray::number(port(answer.redirectPort)) + "\x02\x01";
        break;
    case KQTestStep::Raw:
        bytes = answer.bytes;
        break;
    case KQTestStep::NoAnswer:
        log(QStringLiteral("cluster selection left unanswered"));
        // True, because the connection stays open and the script goes on with it.
        return true;
    case KQTestStep::CutDrop:
    case KQTestStep::CutReset:
        log(QStringLiteral("cluster selection cut"));
        conn.cut = answer.clusterMode == KQTestStep::CutDrop ? Conn::Cut::Drop : Conn::Cut::Reset;
        return false;
    }
    log(QStringLiteral("S (cluster): ") + KQTestReadable(bytes));
    // Without a split size all goes out in one write. Ten bytes with a split size of 4 go as 4, 4
    // and 2, with the delay before the second and third piece. For an empty answer chunk is 0, but
    // the loop body does not run.
    const int chunk = answer.splitSize > 0 ? answer.splitSize : int(bytes.size());
    for (qsizetype off = 0; off < bytes.size(); off += chunk) {
        if (off > 0 && !sleepMs(answer.delayMs))
            return false;
        if (!writeAll(conn, bytes.mid(off, chunk))) {
            log(QStringLiteral("cluster answer cut by the client after %1 bytes").arg(off));
            return false;
        }
    }
    return true;
}

// A step that sends or closes on a fresh connection first lets the cluster selection through: the
// client's first message, when it comes within a moment, is answered if it is a selection and kept for
// the next C: step otherwise.
void KQTestServer::settleFirstMessage(Conn &conn)
{
    if (!conn.first || !m_options.autoCluster)
        return;
    const int saved = m_options.waitTimeoutMs;
    // readMessage() takes its deadline from the options, so the limit is lowered for this one call
    // and put back before any return.
    m_options.waitTimeoutMs = 500;
    QByteArray msg;
    const bool got = readMessage(conn, msg, 0);
    m_options.waitTimeoutMs = saved;
    // The first flag stays set, so a selection that comes later is still answered by the step that
    // reads it.
    if (!got)
        return;
    conn.first = false;
    if (startsWith(msg, "CL_SEL\x02")) {
        if (logging())
            log(QStringLiteral("C: ") + KQTestReadable(msg));
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_received << msg;
            m_receivedConn << m_connectionCount;
        }
        // Only a reference is at hand here, not the caller's unique_ptr, so the connection cannot
        // be destroyed as in cutAfterCluster(). The socket is shut down in place and marked as
        // closed.
        if (!handleCluster(conn, msg) && conn.cut != Conn::Cut::None) {
            // The caller's step finds the connection gone and waits for the next one.
            linger lg{1, 0};
            if (conn.cut == Conn::Cut::Reset)
                setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            else
                SSL_shutdown(conn.ssl);
            ::shutdown(conn.fd, SHUT_RDWR);
            conn.closed = true;
        }
    } else {
        // Put back ahead of whatever else has arrived, so the order is kept and the next reading
        // step gets it as the first message again.
        conn.buffer.prepend(msg);
        conn.first = true;
    }
}

// Waits on the wake pipe instead of sleeping, so that stop() ends the pause early. False means the
// server is stopping. A value of 0 or less does not wait.
bool KQTestServer::sleepMs(int ms)
{
    pollfd p{m_wakePipe[0], POLLIN, 0};
    if (ms > 0)
        ::poll(&p, 1, ms);
    return !m_stop;
}

// Runs steps in order; false when the script failed or the server is stopping.
bool KQTestServer::runSteps(const QList<KQTestStep> &steps, std::unique_ptr<Conn> &conn, int depth)
{
    for (int i = 0; i < steps.size(); ++i) {
        if (m_stop)
            return false;
        const KQTestStep &step = steps.at(i);
        // Steps from a script text carry their line number. Others are named by position, counted
        // from 1 within their own list, as in "step 3 (nested)".
        const QString where = step.line ? QStringLiteral("line %1").arg(step.line)
                                        : QStringLiteral("step %1%2")
                                              .arg(i + 1)
                                              .arg(depth ? QStringLiteral(" (nested)") : QString());
        switch (step.kind) {
        case KQTestStep::Expect: {
            // Each nested exchange runs at most once per Expect step, while a rule may run any
            // number of times.
            QList<bool> nestedUsed(step.nested.size(), false);
            // A step that waits for a ping itself must see it, so the automatic reply is off for
            // that step.
            const bool expectPing = step.bytes.startsWith("*\x02");
            for (;;) {
                if (!ensureConnection(conn)) {
                    if (!m_stop)
                        fail(where + QStringLiteral(": expected ") + KQTestReadable(step.bytes)
                             + QStringLiteral(", but no client connected"));
                    return false;
                }
                QByteArray msg;
                // Bytes that do not end in 0x01 are part of a message: exactly that many are read,
                // and the rest stays for the next step. With the prefix flag the whole message is
                // read and only its start compared.
                const int exact = step.bytes.endsWith('\x01') || step.prefix ? 0 : int(step.bytes.size());
                if (!readMessage(*conn, msg, exact)) {
                    if (conn->closed)
                        continue; // the client may come back on a new connection
                    if (!m_stop)
                        fail(where + QStringLiteral(": expected ") + KQTestReadable(step.bytes)
                             + QStringLiteral(", got ")
                             + (conn->buffer.isEmpty()
                                    ? QStringLiteral("nothing (time-out)")
                                    : KQTestReadable(conn->buffer) + QStringLiteral(" (incomplete)")));
                    return false;
                }
                if (logging())
                    log(QStringLiteral("C: ") + KQTestReadable(msg));
                {
                    std::lock_guard<std::mutex> lk(m_mutex);
                    m_received << msg;
                    m_receivedConn << m_connectionCount;
                }
                const bool first = conn->first;
                conn->first = false;
                // The first message of a connection is answered here if it is a selection, unless
                // the script expects the selection itself.
                if (first && m_options.autoCluster && startsWith(msg, "CL_SEL\x02")
                    && !startsWith(step.bytes, "CL_SEL\x02")) {
                    if (!handleCluster(*conn, msg))
                        cutAfterCluster(conn);
                    continue;
                }
                // The order of the checks matters: the expected message, then pings, nested
                // exchanges and rules, and only then a failure. After each of the middle three the
                // step goes on waiting for its own message.
                if (msg == step.bytes || (step.prefix && msg.startsWith(step.bytes)))
                    break;
                if (!expectPing && startsWith(msg, "*\x02")) {
                    {
                        std::lock_guard<std::mutex> lk(m_mutex);
                        ++m_pingCount;
                    }
                    log(QStringLiteral("S (ping reply): ") + KQTestReadable(m_pingReply));
                    writeAll(*conn, m_pingReply);
                    continue;
                }
                bool nestedRan = false;
                for (int n = 0; n < step.nested.size() && !nestedRan; ++n) {
                    if (!nestedUsed.at(n) && step.nested.at(n).first == msg) {
                        nestedUsed[n] = true;
                        nestedRan = true;
                        log(QStringLiteral("nested exchange: ") + KQTestReadable(msg));
                        // The nested steps work on the same conn and may drop or replace it, which
                        // is why the loop starts again with ensureConnection().
                        if (!runSteps(step.nested.at(n).second, conn, depth + 1))
                            return false;
                    }
                }
                // The first rule that fits wins, and only when no nested exchange has taken the
                // message.
                for (const KQTestRule &rule : step.rules) {
                    if (nestedRan)
                        break;
                    if (rule.prefix ? msg.startsWith(rule.bytes) : msg == rule.bytes) {
                        nestedRan = true;
                        if (logging())
                            log(QStringLiteral("rule: ") + KQTestReadable(msg));
                        if (!runSteps(rule.steps, conn, depth + 1))
                            return false;
                    }
                }
                if (nestedRan)
                    continue;
                fail(where + QStringLiteral(": expected ") + KQTestReadable(step.bytes)
                     + QStringLiteral(", got ") + KQTestReadable(msg));
                closeConn(conn, false);
                return false;
            }
            break;
        }
        case KQTestStep::Send: {
            // Held bytes wait here for the next Send step without hold: a held AB followed by CD
            // goes out as ABCD in one write, if no split size is set. As a member the buffer also
            // carries over between nested and outer steps.
            m_holdBuffer += step.bytes;
            if (step.hold)
                break;
            if (!ensureConnection(conn)) {
                if (!m_stop)
                    fail(where + QStringLiteral(": no client connected to send to"));
                return false;
            }
            // Has to come before the write, or the script's bytes would reach the client ahead of
            // the cluster answer.
            settleFirstMessage(*conn);
            const QByteArray out = m_holdBuffer;
            m_holdBuffer.clear();
            if (logging())
                log(QStringLiteral("S: ") + KQTestReadable(out));
            const int chunk = step.splitSize > 0 ? step.splitSize : int(out.size());
            for (qsizetype off = 0; off < out.size(); off += chunk) {
                if (off > 0 && !sleepMs(step.delayMs))
                    return false;
                if (!writeAll(*conn, out.mid(off, chunk))) {
                    fail(where + QStringLiteral(": the client closed the connection before ")
                         + KQTestReadable(out.mid(off)) + QStringLiteral(" was sent"));
                    return false;
                }
            }
            break;
        }
        case KQTestStep::Delay:
            if (!sleepMs(step.delayMs))
                return false;
            break;
        case KQTestStep::Drop:
            if (!ensureConnection(conn)) {
                if (!m_stop)
                    fail(where + QStringLiteral(": no client connected"));
                return false;
            }
            settleFirstMessage(*conn);
            log(QStringLiteral("drop"));
            closeConn(conn, false);
            break;
        case KQTestStep::Reset:
            if (!ensureConnection(conn)) {
                if (!m_stop)
                    fail(where + QStringLiteral(": no client connected"));
                return false;
            }
            settleFirstMessage(*conn);
            log(QStringLiteral("reset"));
            closeConn(conn, true);
            break;
        case KQTestStep::Stall: {
            if (!ensureConnection(conn)) {
                if (!m_stop)
                    fail(where + QStringLiteral(": no client connected"));
                return false;
            }
            log(QStringLiteral("stall"));
            // Neither answer nor process anything until the client gives the connection up.
            const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.waitTimeoutMs);
            while (!conn->closed && !m_stop && Clock::now() < deadline) {
                QByteArray ignored;
                // What the client sends meanwhile is thrown away and does not show up in
                // received(). Reading goes on only to notice that the client closes.
                conn->buffer.clear();
                readMessage(*conn, ignored, 0);
            }
            if (!conn->closed) {
                if (!m_stop)
                    fail(where + QStringLiteral(": the client never gave the stalled connection up"));
                return false;
            }
            closeConn(conn, false);
            break;
        }
        case KQTestStep::Gate: {
            const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.waitTimeoutMs);
            // ready() is called on the server thread about every 5 ms, so it must cope with
            // running there. An empty function does not open the gate, and the step fails at the
            // deadline. Nothing is read meanwhile, so pings wait for their reply.
            while (!(step.ready && step.ready())) {
                if (Clock::now() >= deadline) {
                    fail(where + QStringLiteral(": the gate never opened"));
                    return false;
                }
                if (!sleepMs(5))
                    return false;
            }
            break;
        }
        case KQTestStep::PingReply:
            m_pingReply = step.bytes;
            break;
        case KQTestStep::Pings:
            // Only pings count. A cluster selection or a reconnect in between leaves seen as it
            // is, so the pings may be spread over several connections.
            for (int seen = 0; seen < step.count;) {
                if (!ensureConnection(conn)) {
                    if (!m_stop)
                        fail(where
                             + QStringLiteral(": expected %1 more ping(s), but no client connected")
                                   .arg(step.count - seen));
                    return false;
                }
                QByteArray msg;
                if (!readMessage(*conn, msg, 0)) {
                    if (conn->closed)
                        continue;
                    if (!m_stop)
                        fail(where
                             + QStringLiteral(": expected %1 more ping(s), got nothing (time-out)")
                                   .arg(step.count - seen));
                    return false;
                }
                if (logging())
                    log(QStringLiteral("C: ") + KQTestReadable(msg));
                {
                    std::lock_guard<std::mutex> lk(m_mutex);
                    m_received << msg;
                    m_receivedConn << m_connectionCount;
                }
                const bool first = conn->first;
                conn->first = false;
                if (first && m_options.autoCluster && startsWith(msg, "CL_SEL\x02")) {
                    if (!handleCluster(*conn, msg))
                        cutAfterCluster(conn);
                    continue;
                }
                if (!startsWith(msg, "*\x02")) {
                    fail(where + QStringLiteral(": expected a ping, got ") + KQTestReadable(msg));
                    closeConn(conn, false);
                    return false;
                }
                {
                    std::lock_guard<std::mutex> lk(m_mutex);
                    ++m_pingCount;
                }
                ++seen;
                log(QStringLiteral("S (ping reply): ") + KQTestReadable(m_pingReply));
                writeAll(*conn, m_pingReply);
            }
            break;
        case KQTestStep::Upload:
            if (!runUpload(step, where, conn))
                return false;
            break;
        // Only queues the answer, so the step must come before the one during which the selection
        // arrives. Several of them are used up in order, one per selection.
        case KQTestStep::Cluster: {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_clusterQueue << step;
            break;
        }
        // Drops the current connection, if any, so that the steps after it are certain to work
        // with a new one.
        case KQTestStep::Accept:
            closeConn(conn, false);
            if (!ensureConnection(conn)) {
                if (!m_stop)
                    fail(where + QStringLiteral(": no client connected"));
                return false;
            }
            break;
        }
    }
    return true;
}

// Carries out the cut that handleCluster() noted. If the answer merely failed to go out, cut is
// None and nothing happens here; ensureConnection() then deals with the closed connection.
void KQTestServer::cutAfterCluster(std::unique_ptr<Conn> &conn)
{
    if (!conn || conn->cut == Conn::Cut::None)
        return;
    closeConn(conn, conn->cut == Conn::Cut::Reset);
}

// Body of the server thread. The connection lives on this stack and is handled by this thread
// alone, so it needs no lock; what other threads query is guarded by m_mutex.
void KQTestServer::run()
{
    std::unique_ptr<Conn> conn;
    const bool ok = runSteps(m_script.steps(), conn, 0);
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        // Set after a failed script too. waitDone() tells the two apart by the failure list.
        m_done = true;
    }
    m_cond.notify_all();
    log(ok ? QStringLiteral("script done") : QStringLiteral("script ended"));
    // After the script: keep answering cluster selections and pings; anything else is unexpected.
    while (!m_stop) {
        if (!conn || conn->closed) {
            closeConn(conn, false);
            // A short wait is enough, because the loop comes straight back. Having no client is
            // normal at this stage and no failure.
            conn = acceptOne(200);
            continue;
        }
        QByteArray msg;
        // A time-out is no failure here either: an idle connection stays open and is read again.
        if (!readMessage(*conn, msg, 0)) {
            if (conn->closed)
                closeConn(conn, false);
            continue;
        }
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_received << msg;
            m_receivedConn << m_connectionCount;
        }
        const bool first = conn->first;
        conn->first = false;
        if (first && m_options.autoCluster && startsWith(msg, "CL_SEL\x02")) {
            if (!handleCluster(*conn, msg))
                cutAfterCluster(conn);
        } else if (startsWith(msg, "*\x02")) {
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                ++m_pingCount;
            }
            writeAll(*conn, m_pingReply);
        } else if (ok) {
            // Reported only if the script itself went through. After a failure the client is out
            // of step, and its further messages would only hide the first cause.
            fail(QStringLiteral("after the end of the script: unexpected ") + KQTestReadable(msg));
        }
    }
    // The SSL object is freed here, before stop() has joined the thread and releases the context.
    closeConn(conn, false);
}
