// Connection layer benchmarks on loopback: set-up (TLS handshake, pin check, cluster selection) against a
// bare OpenSSL handshake, and bulk throughput of the connection against a bare OpenSSL socket pair.
#include "bench/bench_support.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"
#include "session/tcp_client.h"
#include "tests/support/test_server.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Client and server both count to this size, since the exchange carries no length; a change has to
// reach both sides.
constexpr int kBlock = 1 << 20;

// Returns a connected blocking socket that the caller must close, or -1 when the connect fails.
int tcpConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

SSL_CTX *bareClientContext()
{
    // Built on first use and kept for the whole process, so the bare benchmarks share one context
    // and the handshake loop does not pay for a new one in each iteration.
    static SSL_CTX *ctx = [] {
        SSL_CTX *c = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
        SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
        return c;
    }();
    return ctx;
}

// A bulk peer with the test server's certificate: per connection, "S" + one block is acknowledged with
// "K"; "R" is answered with one block.
class BulkServer
{
public:
    BulkServer()
    {
        const KQTestCertificate &cert = KQTestServer_Certificate();
        m_ctx = SSL_CTX_new(TLS_server_method());
        // A memory BIO reads the caller's bytes in place without copying them, so the PEM data has
        // to stay alive until both parses are done.
        BIO *cb = BIO_new_mem_buf(cert.certPem.constData(), int(cert.certPem.size()));
        X509 *x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO *kb = BIO_new_mem_buf(cert.keyPem.constData(), int(cert.keyPem.size()));
        EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(m_ctx, x);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        // The context took its own references to certificate and key, so these local ones can be
        // dropped.
        X509_free(x);
        EVP_PKEY_free(key);
        BIO_free(cb);
        BIO_free(kb);
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
        ::listen(m_listen, 4);
        socklen_t len = sizeof sin;
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&sin), &len);
        m_port = ntohs(sin.sin_port);
        // Started last: the thread uses the context and the listener as soon as it runs.
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes a blocked accept, which then fails and ends the thread. A thread that is
    // still serving a connection ends only after that client has closed it, so the join waits for
    // this.
    ~BulkServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
        SSL_CTX_free(m_ctx);
    }
    quint16 port() const { return m_port; }

private:
    // Handles one connection at a time on a single thread. A second client can connect at TCP
    // level but gets no handshake until the first has closed, so a benchmark must let go of its
    // connection before the next one can start.
    void serve()
    {
        // Serves both as the sink for "S" and as the payload for "R". An earlier "S" leaves its
        // bytes in here, which does not matter because the clients only count what they receive.
        std::vector<char> block(kBlock, 'x');
        for (;;) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            SSL *ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                char cmd;
                while (SSL_read(ssl, &cmd, 1) == 1) {
                    if (cmd == 'S') {
                        int got = 0;
                        while (got < kBlock) {
                            // Each read overwrites the start of the buffer, as the content is not
                            // needed. Asking for no more than kBlock - got keeps the next command
                            // byte out of the block.
                            const int n = SSL_read(ssl, block.data(), kBlock - got);
                            if (n <= 0)
                                break;
                            got += n;
                        }
                        SSL_write(ssl, "K", 1);
                    } else if (cmd == 'R') {
                        SSL_write(ssl, block.data(), kBlock);
                    }
                }
            }
            SSL_free(ssl);
            ::close(fd);
            // OpenSSL keeps its error queue per thread, and this thread goes on to the next
            // connection, so errors of the last one must not linger.
            ERR_clear_error();
        }
    }

    SSL_CTX *m_ctx = nullptr;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Work folder, hooks and the test server for the connection object.
struct Environment
{
    // The members exist before this body runs and are destroyed in reverse order, so the temporary
    // folder set as work folder here is removed only after the server has gone.
    Environment()
    {
        KQMain_Hooks().beenden = [] { return false; };
        KQFile_SetFolder(KQFolder::Work, dir.path());
        server.start();
        install = std::make_shared<KQTcpInstallation>(KQTcpInstallation::defaults());
        install->serverHost = QStringLiteral("127.0.0.1");
        const KQTestCertificate &cert = KQTestServer_Certificate();
        // The expected serial number and hashes are taken from the very certificate the test
        // server uses, so the client's pin check has matching values to compare.
        install->cert = {cert.serialHex, cert.md5Hex, cert.sha256Hex};
    }
    QTemporaryDir dir;
    KQTestServer server;
    std::shared_ptr<KQTcpInstallation> install;
};

Environment &env()
{
    // Created on the first call and then shared, so the handshake and connect benchmarks all talk
    // to the same server.
    static Environment e;
    return e;
}

std::unique_ptr<CTCP_Client> makeClient()
{
    KQTcpClientEnv e;
    e.installation = env().install;
    // Fixed names keep the lookup of the real host and user out of the measured connect.
    e.hostName = [] { return QStringLiteral("bench"); };
    e.userName = [] { return QStringLiteral("bench"); };
    auto client = std::make_unique<CTCP_Client>(QStringLiteral("vorlak"), env().server.portTable(), e);
    client->ConnectSSL = true;
    return client;
}

// The floor for the connection's handshake. The timed part is a new TCP connect, the TLS handshake
// and the teardown; the context is made only once, in the first iteration that asks for it.
void BM_BareOpenSslHandshake(benchmark::State &state)
{
    const quint16 port = env().server.port();
    for (auto _ : state) {
        const int fd = tcpConnect(port);
        SSL *ssl = SSL_new(bareClientContext());
        SSL_set_fd(ssl, fd);
        // This only marks the run as failed and stops further iterations. The rest of the body
        // still runs, so the session and the socket are released on this path too.
        if (SSL_connect(ssl) != 1)
            state.SkipWithError("handshake failed");
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    }
}
// Wall time is reported because much of the work happens in the server's thread and in waiting for
// it, which the CPU time of this thread would leave out. The same holds for the other benchmarks
// here.
BENCHMARK(BM_BareOpenSslHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConnectionHandshake(benchmark::State &state)
{
    const quint16 port = env().server.port();
    // One object is reused for all iterations, so its construction is not measured, while connect,
    // peer details and disconnect are.
    CKQTcpConnection conn;
    KQConnectOptions options;
    for (auto _ : state) {
        conn.connectTo(QStringLiteral("127.0.0.1"), port, options);
        benchmark::DoNotOptimize(conn.peerDetails());
        conn.disconnect();
    }
}
BENCHMARK(BM_ConnectionHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole connect of the session: handshake, details, pin check and cluster selection. The
// selection answer ends with its end byte, after which the client waits for a short quiet spell.
void BM_ClientVerbinden(benchmark::State &state)
{
    // Made before the loop, so that only the connect and the return to a state fit for the next
    // one are timed.
    auto client = makeClient();
    for (auto _ : state) {
        if (client->ClientVerbinden(3.0, false) != QLatin1String("OK"))
            state.SkipWithError("connect failed");
        client->ClientTrennen();
        client->ClientReset();
    }
}
BENCHMARK(BM_ClientVerbinden)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the selection (a direct connect to a known cluster).
void BM_ClientVerbindenDirect(benchmark::State &state)
{
    auto client = makeClient();
    // Set once before the loop and valid for every iteration, so the difference to
    // BM_ClientVerbinden comes from the selection and from the ClientReset() call that is absent
    // here.
    client->SetClusterSelect(false);
    for (auto _ : state) {
        if (client->ClientVerbinden(3.0, false) != QLatin1String("OK"))
            state.SkipWithError("connect failed");
        client->ClientTrennen();
    }
}
BENCHMARK(BM_ClientVerbindenDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

BulkServer &bulk()
{
    // Started by the first throughput benchmark that needs it; the handshake benchmarks use the
    // test server instead.
    static BulkServer s;
    return s;
}

void BM_BareSend(benchmark::State &state)
{
    const int fd = tcpConnect(bulk().port());
    SSL *ssl = SSL_new(bareClientContext());
    SSL_set_fd(ssl, fd);
    SSL_connect(ssl);
    // One command byte plus the payload: 1,048,577 bytes, of which the server counts 1,048,576
    // after the "S". Sending both in one write avoids a separate small record for the command.
    QByteArray data(kBlock + 1, 'y');
    data[0] = 'S';
    for (auto _ : state) {
        SSL_write(ssl, data.constData(), int(data.size()));
        char ack;
        // Waiting for the acknowledgement makes an iteration cover the delivery of the block.
        // Without it the loop would partly measure how fast the socket buffers fill.
        SSL_read(ssl, &ack, 1);
    }
    // Counts the payload alone; the command and the acknowledgement are left out here and in the
    // connection's variant, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * kBlock);
    // Ending the connection also frees the single server thread for the next benchmark.
    SSL_free(ssl);
    ::close(fd);
}
BENCHMARK(BM_BareSend)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConnectionSend(benchmark::State &state)
{
    CKQTcpConnection conn;
    conn.connectTo(QStringLiteral("127.0.0.1"), bulk().port(), KQConnectOptions());
    QByteArray data(kBlock + 1, 'y');
    data[0] = 'S';
    for (auto _ : state) {
        // The same bytes and the same one-byte answer as in BM_BareSend, so what differs is the
        // cost of the connection class.
        conn.write(data);
        benchmark::DoNotOptimize(conn.read(1, 5000));
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConnectionSend)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareReceive(benchmark::State &state)
{
    const int fd = tcpConnect(bulk().port());
    SSL *ssl = SSL_new(bareClientContext());
    SSL_set_fd(ssl, fd);
    SSL_connect(ssl);
    std::vector<char> buf(kBlock);
    for (auto _ : state) {
        SSL_write(ssl, "R", 1);
        int got = 0;
        // A TLS record holds at most 16 KiB of data, so 1 MiB arrives in at least 64 records and
        // one SSL_read cannot be relied on to return it all. The offset appends each part, so buf
        // ends up holding the whole block.
        while (got < kBlock) {
            const int n = SSL_read(ssl, buf.data() + got, kBlock - got);
            if (n <= 0)
                break;
            got += n;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
    SSL_free(ssl);
    ::close(fd);
}
BENCHMARK(BM_BareReceive)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConnectionReceive(benchmark::State &state)
{
    CKQTcpConnection conn;
    conn.connectTo(QStringLiteral("127.0.0.1"), bulk().port(), KQConnectOptions());
    for (auto _ : state) {
        conn.write(QByteArray("R"));
        // Asks for the whole block in one call, where the bare variant has to loop itself.
        benchmark::DoNotOptimize(conn.read(kBlock, 5000));
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConnectionReceive)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The session protocol reads a message one byte at a time; the connection buffers underneath.
void BM_ConnectionReceiveByteReads(benchmark::State &state)
{
    CKQTcpConnection conn;
    conn.connectTo(QStringLiteral("127.0.0.1"), bulk().port(), KQConnectOptions());
    for (auto _ : state) {
        conn.write(QByteArray("R"));
        // Makes 1,048,576 read calls for the block that BM_ConnectionReceive fetches in one. The
        // transfer is the same, so the gap between the two shows the cost per call.
        for (int i = 0; i < kBlock; ++i)
            benchmark::DoNotOptimize(conn.read(1, 5000));
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConnectionReceiveByteReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return KQBench_Run(argc, argv);
}
