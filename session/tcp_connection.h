// The blocking byte connection under the session: a POSIX socket with optional TLS (OpenSSL 3),
// exact-count reads with a time-out that keep what already arrived, writes, and a disconnect that any
// thread may call and that wakes a reader blocked in another thread. Also the connection layer's
// exception classes.
#pragma once

#include "foundation/error_handler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
class IKQNameResolver;

// --- Exceptions ---------------------------------------------------------------------------------------
// Every failure of the connection layer raises one of these. className() is the text that result texts
// and logs carry ("class name" + 0x8A + message); callers compare it, so it never changes.

class EKQTCP_Exception : public EKQ_Exception
{
public:
    explicit EKQTCP_Exception(const QString &message,
                              const QString &className = QStringLiteral("EKQTCP_Exception"))
        : EKQ_Exception(message, className)
    {}
};

#define KQ_TCP_EXCEPTION(Name, Base)                                                                         \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(const QString &message, const QString &className = QStringLiteral(#Name))              \
            : Base(message, className)                                                                       \
        {}                                                                                                   \
    };

// No usable IPv6 address for a table entry (raised and handled inside the address preparation).
KQ_TCP_EXCEPTION(EKQTCP_Exception_ResolveDNS, EKQTCP_Exception)
// The host name of a connect does not resolve.
KQ_TCP_EXCEPTION(EKQTCP_ResolveError, EKQTCP_Exception)
// Socket-level failure: refused, unreachable, reset, write on a dead socket.
KQ_TCP_EXCEPTION(EKQTCP_SocketError, EKQTCP_Exception)
// The TCP connect did not complete within the connect time-out.
KQ_TCP_EXCEPTION(EKQTCP_ConnectTimeout, EKQTCP_Exception)
// The TLS handshake failed (for example the server offers no version the client accepts).
KQ_TCP_EXCEPTION(EKQTCP_TLSError, EKQTCP_Exception)
// No byte arrived for the read time-out. Bytes received before stay buffered for the next read.
KQ_TCP_EXCEPTION(EKQTCP_ReadTimeout, EKQTCP_Exception)
// The peer closed the connection (or it was closed locally while reading).
KQ_TCP_EXCEPTION(EKQTCP_ConnClosedGracefully, EKQTCP_Exception)
// Read or write without an established connection.
KQ_TCP_EXCEPTION(EKQTCP_NotConnected, EKQTCP_Exception)

// --- Peer certificate and session details ---------------------------------------------------------------

// Raw details of the current TLS session, taken under the connection's lock. The connection-details
// record of the client (tls_check.h) is formatted from this.
struct KQTlsPeerDetails
{
    bool tls = false;          // the connection runs over TLS and the handshake finished
    bool hasPeerCert = false;  // the server presented a certificate
    QString protocol;          // version name of the current cipher ("TLSv1.2")
    QString cipherDescription; // one-line cipher description
    QByteArray sessionId;      // TLS session id bytes
    QByteArray serial;         // certificate serial number, big-endian bytes
    QString subject;           // one-line subject
    QString issuer;            // one-line issuer
    QString notBefore;         // "yyyy/MM/dd hh:mm:ss" (UTC)
    QString notAfter;          // same format
    QByteArray md5;            // MD5 digest of the certificate (16 bytes)
    QByteArray sha256;         // SHA-256 digest of the certificate (32 bytes)
};

// --- Connection -----------------------------------------------------------------------------------------

enum class KQAddressFamily { Any, IPv4, IPv6 };
enum class KQUseTls { No, Yes };

struct KQConnectOptions
{
    KQUseTls tls = KQUseTls::Yes;
    // The family to try first. Addresses of the other family (when the name has any) are tried after
    // all addresses of the preferred family failed.
    KQAddressFamily preferred = KQAddressFamily::Any;
    int connectTimeoutMs = 3000;   // per address, TCP connect only
    int handshakeTimeoutMs = 3000; // the TLS handshake after the TCP connect
    // Tried (IPv4 first) when every address of the host failed to connect: the name an IPv6 text was
    // resolved from, so that a server reachable only over IPv4 is still found. Empty = none.
    QString fallbackHost;
    // Name look-up for connects; null = the operating system's getaddrinfo.
    std::shared_ptr<IKQNameResolver> resolver;
};

// One connection at a time; reconnecting after disconnect() is allowed. connect/read/write may be called
// from any thread, one thread at a time for each direction; disconnect() from any thread at any moment.
// Every OpenSSL call runs under one lock; blocking waits happen in poll() outside it.
class CKQTcpConnection
{
public:
    CKQTcpConnection();
    ~CKQTcpConnection();
    CKQTcpConnection(const CKQTcpConnection &) = delete;
    CKQTcpConnection &operator=(const CKQTcpConnection &) = delete;

    // Resolves host, connects (TCP_NODELAY) and, with TLS, runs the handshake with TLS 1.2 as the lowest
    // version and no chain verification (trust is decided by the certificate check afterwards).
    // Raises EKQTCP_ResolveError, EKQTCP_SocketError, EKQTCP_ConnectTimeout or EKQTCP_TLSError.
    // A connection that still stands is closed first.
    void connectTo(const QString &host, quint16 port, const KQConnectOptions &options);

    // Reads exactly count bytes (count < 1 reads 1). The time-out runs from the last byte received: while
    // bytes keep coming, the read goes on. Raises EKQTCP_ReadTimeout (what arrived stays buffered and comes
    // first in the next read), EKQTCP_ConnClosedGracefully, EKQTCP_SocketError or EKQTCP_NotConnected.
    QByteArray read(int count, int timeoutMs);
    // Reads what is buffered or arrives within the time-out, at least one byte and at most maxCount.
    // Same exceptions as read().
    QByteArray readSome(int maxCount, int timeoutMs);
    // Writes all bytes. Raises EKQTCP_SocketError, EKQTCP_ConnClosedGracefully or EKQTCP_NotConnected.
    void write(const QByteArray &data);

    // Closes the connection: shuts the socket down first so that a reader or writer blocked in another
    // thread returns (with EKQTCP_ConnClosedGracefully), waits until they have left, then frees the TLS
    // object and closes the socket. Never raises; harmless when not connected.
    void disconnect();

    bool isConnected() const;
    bool usesTls() const;
    QString host() const; // as given to connectTo
    quint16 port() const;
    QString peerAddress() const; // numeric address actually connected to
    bool peerIsIPv6() const;
    int bufferedBytes() const; // received but not yet read

    KQTlsPeerDetails peerDetails() const;

    // Makes sure the TLS client context exists; raises EKQTCP_TLSError when OpenSSL cannot provide it.
    static void prepareTls();
    // Initialises the TLS library, its random generator and the client context on a thread of its own
    // (once per process), so that neither the start sequence nor the first connect waits for them.
    // Whoever starts it calls waitWarmUp before the program ends.
    static void warmUpInBackground();
    static void waitWarmUp();
    // The text of the current OpenSSL error queue, emptied ("" when none).
    static QString takeOpenSslErrors();

private:
    struct IoGuard;
    void connectAddress(const QString &address, int family, quint16 port, const KQConnectOptions &options);
    void handshake(int timeoutMs);
    int fillBuffer(int timeoutMs);                  // bytes added; raises on close / error / time-out
    int readRaw(char *buf, int max, int timeoutMs); // at least one byte; raises like fillBuffer
    void closeLocked();

    mutable std::mutex m_lock;        // every OpenSSL call and the state below
    std::condition_variable m_ioDone; // signalled when a blocked reader or writer leaves
    int m_fd = -1;
    SSL *m_ssl = nullptr;
    SSL_CTX *m_ctx = nullptr;
    bool m_connected = false;
    bool m_closing = false;
    int m_activeIo = 0;
    quint64 m_disconnects = 0;
    QByteArray m_rxBuffer;
    QString m_host;
    quint16 m_port = 0;
    QString m_peerAddress;
    bool m_peerIPv6 = false;
};
