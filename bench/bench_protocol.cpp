// Cost of a download through "FILESEND_DATEN" lines over loopback TLS against the scripted test server,
// versus the same bytes read bare. The pause after the end of an exchange is set to 0 here. (The
// exchange itself is measured from a task by bench_exchange.)
#include "bench/bench_support.h"
#include "session/command_dispatch.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"

#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"

#include "tests/support/session_loopback.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times the same scripted download twice: through the session's transaction code, which decodes
// the lines and answers the closing FUNK request, and as plain reads from the connection. Both
// load the server script with one exchange per iteration before connecting, so connection setup
// stays outside the timed loop. The literals are split because a hex escape swallows following hex
// digits: "\x02B" would be a single escape.
const QByteArray kEvent("OC\x02"
                        "BTN_OK\x02"
                        "K\x02\x01");
const QByteArray kEnd("Ign\x02\x01");

struct Env
{
    Env()
    {
        // Members are initialised before this body runs, so tmp already has its path although it
        // is declared below.
        KQMain_Hooks().beenden = [] { return false; };
        KQFile_SetFolder(KQFolder::TempBase, tmp.path());
        // The returned text becomes the answer the script waits for: only "OK" matches, so a
        // download that left no file cannot pass as a good run.
        KQCommand_Handlers().fileDownload = [](CTCP_vorlak_SendeVorgang &v, const QStringList &) {
            return v.fileStreamDatei().isEmpty() ? QStringLiteral("!FEHLER!") : QStringLiteral("OK");
        };
    }
    QTemporaryDir tmp;
};

void connectTo(KQTestServer &server, CKQTcpConnection &conn)
{
    if (!server.start())
        throw std::runtime_error("test server does not start");
    KQConnectOptions options;
    options.preferred = KQAddressFamily::IPv4;
    conn.connectTo(QStringLiteral("127.0.0.1"), server.port(), options);
}

// A session context on a connection to server whose transactions end without the closing pause.
void connectSession(KQTestServer &server, CKQTcpConnection &conn, KQWireLink_Connection &link,
                    CTCP_vorlak_SessionContext &ctx)
{
    const QString failure = KQTest_ConnectSession(server, conn, link, ctx);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    ctx.timing.endPauseMs = 0;
}

// Returns the message without its \x01 and keeps whatever followed it in rest for the next call.
// "Ign\x02\x01" gives "Ign\x02" and an empty rest.
QByteArray readUntilEnd(CKQTcpConnection &conn, QByteArray &rest)
{
    for (;;) {
        const qsizetype p = rest.indexOf('\x01');
        if (p >= 0) {
            const QByteArray msg = rest.left(p);
            rest.remove(0, p + 1);
            return msg;
        }
        rest += conn.readSome(65536, 5000);
    }
}

constexpr int kDownloadBytes = 4 * 1024 * 1024;
constexpr int kPart = 4096;
// Sets both the scripted exchanges and the iterations; the two must stay equal, as each iteration
// uses up one exchange.
constexpr int kDownloads = 10;

QByteArray downloadStream()
{
    QByteArray content(kDownloadBytes, Qt::Uninitialized);
    // The fixed seed gives both benchmarks identical content.
    QRandomGenerator rng(7);
    for (char &c : content)
        c = char(rng.bounded(256));
    QByteArray out = "FILESEND_START\x02" + QByteArray::number(kDownloadBytes) + '\x02'
                     + QByteArray::number(kPart) + "\x02\x01";
    // Each part is encoded separately: 4096 bytes become 5464 base64 characters, padding included,
    // and 4 MiB makes 1024 lines.
    for (int pos = 0; pos < content.size(); pos += kPart)
        out += "FILESEND_DATEN\x02" + content.mid(pos, kPart).toBase64() + "\x02\x01";
    out += "FILESEND_ENDE\x02\x01"
           "FUNK\x02"
           "FILE_DOWNLOAD\x02"
           "z\x03"
           "FILESTREAM\x03\x02\x01";
    return out;
}

void BM_DownloadTransaction(benchmark::State &state)
{
    // Declared first, so the temporary folder outlives the session and connection.
    Env env;
    const QByteArray stream = downloadStream();
    KQTestServer server;
    for (int i = 0; i < kDownloads; ++i)
        server.script()
            .expectBytes(kEvent)
            .sendBytes(stream)
            .expectBytes("FUNK\x02"
                         "FILE_DOWNLOAD\x02OK\x02\x01")
            .sendBytes(kEnd);
    CKQTcpConnection conn;
    KQWireLink_Connection link(conn);
    CTCP_vorlak_SessionContext ctx;
    connectSession(server, conn, link, ctx);
    // The script expects the event with its \x01, which the transaction appends itself, so it is
    // cut off here.
    const QString event = QString::fromLatin1(kEvent.chopped(1));
    for (auto _ : state) {
        CTCP_vorlak_SendeVorgang v(ctx, event, tstOCDaten, false);
        if (!v.Sende())
            state.SkipWithError("download failed");
    }
    // Counts decoded content, not the longer base64 stream; the bare benchmark does likewise,
    // keeping the rates comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * kDownloadBytes);
}
BENCHMARK(BM_DownloadTransaction)->Iterations(kDownloads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadBareTls(benchmark::State &state)
{
    const QByteArray stream = downloadStream();
    KQTestServer server;
    for (int i = 0; i < kDownloads; ++i)
        server.script()
            .expectBytes(kEvent)
            .sendBytes(stream)
            .expectBytes("FUNK\x02"
                         "FILE_DOWNLOAD\x02OK\x02\x01")
            .sendBytes(kEnd);
    CKQTcpConnection conn;
    connectTo(server, conn);
    for (auto _ : state) {
        conn.write(kEvent);
        qsizetype got = 0;
        // The server sends nothing past the stream until it is answered, so the count ends exactly
        // on its last byte and rest can start empty.
        while (got < stream.size())
            got += conn.readSome(65536, 5000).size();
        conn.write("FUNK\x02"
                   "FILE_DOWNLOAD\x02OK\x02\x01");
        QByteArray rest;
        benchmark::DoNotOptimize(readUntilEnd(conn, rest));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDownloadBytes);
}
// Wall time is used because much of an exchange is spent waiting on the socket, which CPU time
// would miss.
BENCHMARK(BM_DownloadBareTls)->Iterations(kDownloads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
