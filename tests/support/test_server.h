// The scripted TLS test server: a real TLS server on 127.0.0.1 and ::1 that answers the cluster
// selection and plays a script of expected client messages and its own replies byte for byte. Used by
// the session tests over loopback and, as the program vorlak_test_server, by the demo.
//
// Script format (text; one step per line; blanks at the start of a line are ignored; a line starting
// with "#" is a comment; empty lines are ignored):
//
//   C: <bytes>           Expect one client message: the server reads up to and including the next 0x01
//                        and compares byte for byte (an expectation without a final <01> reads exactly
//                        its own length). A mismatch is recorded as a failure (expected vs got, readable)
//                        and the connection is closed; the script stops.
//   S: <bytes>           Send the bytes in one write.
//   S[split=N]: <bytes>  Send in writes of N bytes ...
//   S[split=N,delay=M]:  ... with M ms between the writes.
//   S[hold]: <bytes>     Keep the bytes and send them together with the next S step, in one write
//                        (coalesced writes; several messages arrive in one TLS record).
//   DELAY: <ms>          Pause.
//   DROP                 Close the connection cleanly (TLS close_notify, then close).
//   RESET                Abort the connection (TCP reset, no close_notify).
//   STALL                Hold the connection open but read, answer and process nothing until the client
//                        gives it up (bytes it sends meanwhile are thrown away); then wait for the next.
//                        S:, DROP and RESET wait for a connection when there is none; on a fresh
//                        connection they first give the client up to 0.5 s to send its cluster
//                        selection (answered as below), since the server never speaks first otherwise.
//   PING: <bytes>        From here on, answer a client ping with these bytes (default "Ign<02><01>").
//   WHILE: <bytes>       Starts a nested exchange that belongs to the next C: step: while the server
//     ...                waits there, a client message equal to <bytes> runs the steps up to END (they
//   END                  may expect and send themselves); then the server waits on. Each WHILE runs once.
//   ON: <bytes>          A rule that belongs to the next C: step like WHILE, but runs every time a client
//     ...                message equal to <bytes> arrives while the server waits there, in any order
//   END                  with the other rules. ON[prefix]: matches every message that begins with <bytes>
//                        (events whose value the user chooses). The step's own bytes and its WHILE
//                        blocks are tried first, then the rules in the order written.
//   CLUSTER: stay                 For the next cluster selection: answer "stay on this connection".
//   CLUSTER: redirect <port#>     Answer with this server's extra listening port number <port#>
//                                 (1, 2, ...) on the address the client used.
//   CLUSTER: raw <bytes>          Answer exactly these bytes (malformed answers, padding tests).
//   CLUSTER: raw[split=N,delay=M] <bytes>   ... trickled: writes of N bytes, M ms apart.
//   CLUSTER: none                 Do not answer (the client runs into its read time-out).
//   CLUSTER: drop                 Close the connection instead of answering (clean close).
//   CLUSTER: reset                Abort the connection instead of answering (TCP reset).
//   ACCEPT               Wait for the next connection (the previous one is closed first). Also implied:
//                        a step that needs a connection when the current one is gone waits for the next.
//
// Two more steps exist in the C++ builder only:
//   expectPrefix(bytes)  Like C:, but any client message that begins with these bytes matches (answers
//                        whose tail the server cannot know, such as the client's window sizes).
//   pings(n)             Wait until the client has sent n more pings, each answered with the ping reply;
//                        any other client message is a failure.
//   expectUpload(content[, dropAfter])
//                        An upload stream: "FILESEND_START" <01>, any number of "FILESEND_DATEN:" Base64
//                        <01> lines of any sizes, "FILESEND_ENDE" <01>; the decoded lines must give
//                        content. The decoded size of each line is kept (uploadBlocks()). With dropAfter
//                        >= 0 the server closes the connection once it has taken that many file bytes
//                        (the rest of the stream is not expected). Pings in front are answered.
//   expectUploadSize(n)  The same without the content: only the total of n decoded bytes is checked,
//                        and nothing is decoded (for benchmarks).
//   gate(ready)          Wait (reading nothing) until ready() answers true, at most the wait time; lets a
//                        test hold a cut back until the client has reached a named point of its own.
//
// Bytes are written readably: characters stand for themselves (Latin-1; the script text itself is
// UTF-8, so "ä" is the byte 0xE4), "<XX>" is the byte with the two hex digits XX (<01> <02> <03> <8A>),
// "<<" is a literal "<". Every client message ends with <01>; C: and S: never add it.
//
// Cluster selection: when a connection's first message begins with "CL_SEL" <02>, the server answers it
// before the script goes on (default "stay": "CL_CONN" <02> <02> "0" <02> <01>) and keeps the request
// (clusterRequests()). Pings: while a C: step waits for something else, a client message "*" <02> ...
// <01> is answered with the ping reply and counted (pingCount()). When the client closes the connection
// while a C: step waits, the step waits on for the client's next connection (reconnects). After the
// last step the server keeps answering selections and pings; any other message is a failure.
//
// The client pins the server with KQTestServer_Certificate() (serial, MD5 and SHA-256 below).
//
// Typical use in a test:
//   KQTestServer server;
//   server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>");
//   ASSERT_TRUE(server.start());
//   ... connect the client to server.port() ...
//   EXPECT_TRUE(server.waitDone(5000)) << server.report();
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Readable script bytes <-> raw bytes. KQTestBytes sets *error (when given) on a malformed text.
QByteArray KQTestBytes(const QString &readable, QString *error = nullptr);
QString KQTestReadable(const QByteArray &bytes);

struct KQTestStep;

// A repeatable exchange of an expect step (ON in the text format).
struct KQTestRule
{
    QByteArray bytes;
    bool prefix = false; // the message need only begin with bytes
    QList<KQTestStep> steps;
};

struct KQTestStep
{
    enum Kind { Expect, Send, Delay, Drop, Reset, PingReply, Cluster, Accept, Pings, Upload, Stall, Gate };
    enum ClusterMode { Stay, Redirect, Raw, NoAnswer, CutDrop, CutReset };

    Kind kind = Expect;
    QByteArray bytes;
    int splitSize = 0; // Send: bytes per write (0 = one write)
    int delayMs = 0;   // Send: pause between writes; Delay: the pause
    bool hold = false; // Send: coalesce with the next Send
    ClusterMode clusterMode = Stay;
    int redirectPort = 0; // Cluster/Redirect: index of the extra listening port (1, 2, ...)
    QList<QPair<QByteArray, QList<KQTestStep>>> nested; // Expect: WHILE blocks
    QList<KQTestRule> rules;                            // Expect: ON rules, in order
    int line = 0;                                       // script line (0 when built in C++)
    bool prefix = false;                                // Expect: the message need only begin with bytes
    int count = 0;                                      // Pings: how many
    qint64 uploadSize = -1;                             // Upload: the size only (bytes unused)
    qint64 dropAfter = -1;                              // Upload: close after this many file bytes
    std::function<bool()> ready;                        // Gate: the condition waited for
};

// A script built in C++ or parsed from text. Byte arguments use the readable notation.
class KQTestScript
{
public:
    KQTestScript &expect(const QString &readable);
    KQTestScript &expectBytes(const QByteArray &bytes);
    KQTestScript &expectPrefix(const QString &readable); // a message that begins with these bytes
    KQTestScript &pings(int count);                      // wait for count more pings
    KQTestScript &expectUpload(const QByteArray &content, qint64 dropAfter = -1);
    KQTestScript &expectUploadSize(qint64 size);
    KQTestScript &send(const QString &readable, int splitSize = 0, int delayMs = 0);
    KQTestScript &sendBytes(const QByteArray &bytes, int splitSize = 0, int delayMs = 0);
    KQTestScript &hold(const QString &readable); // coalesced with the next send
    KQTestScript &delay(int ms);
    KQTestScript &drop();
    KQTestScript &reset();
    KQTestScript &stall();
    KQTestScript &gate(std::function<bool()> ready);
    KQTestScript &pingReply(const QString &readable);
    KQTestScript &clusterStay();
    KQTestScript &clusterRedirect(int extraPortIndex);
    // splitSize > 0 trickles the answer: writes of that many bytes with delayMs between them.
    KQTestScript &clusterRaw(const QString &readable, int splitSize = 0, int delayMs = 0);
    KQTestScript &clusterNoAnswer();
    KQTestScript &clusterDrop();  // close instead of answering
    KQTestScript &clusterReset(); // abort instead of answering
    KQTestScript &accept();
    // A nested exchange for the next expect(): when the client sends trigger while the server waits
    // there, body runs first.
    KQTestScript &whileWaiting(const QString &trigger, const KQTestScript &body);
    // A rule for the next expect(): every message equal to trigger (or, with prefix, beginning with it)
    // that arrives while the server waits there runs body, as often as it comes.
    KQTestScript &onEach(const QString &trigger, const KQTestScript &body, bool prefix = false);

    // Parses the text format above; false with *error ("line N: ...") on a malformed script.
    static bool parse(const QString &text, KQTestScript &out, QString *error);

    const QList<KQTestStep> &steps() const { return m_steps; }
    bool isEmpty() const { return m_steps.isEmpty(); }
    // Malformed byte texts given to the builder; start() refuses a script with errors.
    QStringList errors() const { return m_errors; }

private:
    QByteArray bytes(const QString &readable);
    QList<KQTestStep> m_steps;
    QStringList m_errors;
    QList<QPair<QByteArray, QList<KQTestStep>>> m_pendingNested;
    QList<KQTestRule> m_pendingRules;
};

struct KQTestServerOptions
{
    int extraPorts = 0;    // more listening ports (cluster redirect targets)
    bool ipv4 = true;      // listen on 127.0.0.1
    bool ipv6 = true;      // listen on ::1 (same port number as on 127.0.0.1 when both)
    quint16 port = 0;      // main port; 0 = ephemeral
    int tlsMinVersion = 0; // OpenSSL version constants; 0 = library default
    int tlsMaxVersion = 0;
    int waitTimeoutMs = 10000; // how long a step waits for a client message or a connection
    bool autoCluster = true;   // answer "CL_SEL" requests automatically
    bool verbose = false;      // every step and byte to stderr (also: KQ_TEST_SERVER_VERBOSE=1)
};

// The server certificate: always the same (fixed key, serial, names and validity), so a client
// configuration can pin it. Hex texts in the client's configured format (lower case, no separators).
struct KQTestCertificate
{
    QByteArray certPem;
    QByteArray keyPem;
    QString serialHex; // 16 digits
    QString md5Hex;    // 32 digits
    QString sha256Hex; // 64 digits
};
const KQTestCertificate &KQTestServer_Certificate();

typedef struct ssl_ctx_st SSL_CTX;
// A TLS server context that presents the test certificate, as the scripted server's own; null when
// OpenSSL cannot make one. The caller frees it with SSL_CTX_free. Bare TLS peers of the benchmarks
// use it.
SSL_CTX *KQTestServer_NewTlsContext();

class KQTestServer;
// Writes "<home>/vorlak/vorlak.ini" so that the client connects to server over loopback and pins its
// certificate (sha256 empty: the test certificate's own digest); extra is appended as it stands (more
// sections). False when the file cannot be written.
bool KQTestServer_WriteClientIni(const QString &home, const KQTestServer &server, const QString &sha256 = {},
                                 const QString &extra = {});

class KQTestServer
{
public:
    explicit KQTestServer(KQTestServerOptions options = {});
    ~KQTestServer(); // stops
    KQTestServer(const KQTestServer &) = delete;
    KQTestServer &operator=(const KQTestServer &) = delete;

    // The script must be complete before start(); steps run in order across connections.
    KQTestScript &script() { return m_script; }
    void setScript(const KQTestScript &script) { m_script = script; }

    // Binds the listening sockets and starts the server thread. False (and lastError()) when a port
    // cannot be bound.
    bool start();
    void stop();

    quint16 port(int index = 0) const; // 0 = main port, 1.. = extra ports
    // Seven entries for the client's port table, all the main port.
    QList<int> portTable() const;

    // Waits until the script has been played to the end (or failed). True when it ended without failure.
    bool waitDone(int timeoutMs);
    // Waits until the current connection has been closed by the client (or the server).
    bool waitDisconnected(int timeoutMs);
    bool done() const;
    QStringList failures() const;
    QString report() const; // failures and the last received messages, for assertion messages

    QList<QByteArray> received() const;        // every client message, in order (cluster ones too)
    QList<QByteArray> clusterRequests() const; // the "CL_SEL" requests
    // The client's messages as the application behind the server takes them: complete messages only,
    // without the transport (cluster selections, pings, the reconnect request and its security id
    // answer), "REPEAT" prefixes taken off, and a resend of the message that had already arrived on an
    // earlier connection counted once (the server processes a repeated message only when it is new).
    QList<QByteArray> logicalMessages() const;
    // The control events ("OC") among them, in order.
    QList<QByteArray> receivedEvents() const;
    int pingCount() const;
    // The decoded size of every data line of each upload stream taken so far, in order.
    QList<QList<int>> uploadBlocks() const;
    int connectionCount() const;   // connections accepted so far (handshake failures too)
    int handshakeFailures() const; // connections whose TLS handshake failed
    QString lastError() const;

private:
    struct Conn;
    void run();
    bool runSteps(const QList<KQTestStep> &steps, std::unique_ptr<Conn> &conn, int depth);
    bool runUpload(const KQTestStep &step, const QString &where, std::unique_ptr<Conn> &conn);
    bool ensureConnection(std::unique_ptr<Conn> &conn);
    std::unique_ptr<Conn> acceptOne(int timeoutMs);
    bool readMessage(Conn &conn, QByteArray &msg, int exactLength);
    bool handleCluster(Conn &conn, const QByteArray &msg);
    void closeConn(std::unique_ptr<Conn> &conn, bool abort);
    bool sleepMs(int ms); // false when the server is stopping
    void settleFirstMessage(Conn &conn);
    void cutAfterCluster(std::unique_ptr<Conn> &conn);
    bool writeAll(Conn &conn, const QByteArray &bytes);
    void fail(const QString &text);
    void log(const QString &text) const;
    bool logging() const; // texts for log() are built only when it says so (bulk transfers)

    KQTestServerOptions m_options;
    KQTestScript m_script;
    QList<int> m_listenFds; // pairs per port: ipv4, ipv6 (-1 when not used)
    QList<quint16> m_ports;
    void *m_ctx = nullptr; // SSL_CTX
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_done = false;
    bool m_connOpen = false;
    QStringList m_failures;
    QList<QByteArray> m_received;
    QList<int> m_receivedConn; // the connection (1, 2, ...) each message came on
    QList<QByteArray> m_clusterRequests;
    int m_pingCount = 0;
    QList<QList<int>> m_uploadBlocks;
    int m_connectionCount = 0;
    int m_handshakeFailures = 0;
    QString m_lastError;
    QByteArray m_pingReply;
    QList<KQTestStep> m_clusterQueue; // pending CLUSTER answers
    QByteArray m_holdBuffer;
};
