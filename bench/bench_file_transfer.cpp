// File transfers as the program runs them, over loopback TLS against the scripted test server, each as a
// ratio to bare TLS bulk of the same bytes measured in the same run: a 64 MiB download through the file
// stream ("FILESEND_DATEN" lines of 4 KiB, taken over by "FILE_DOWNLOAD" into the data folder) and a
// 64 MiB upload ("FILE_UPLOAD" answered with "FILESTREAM"). The bare runs come first; each transfer
// reports "ratio" (bare time / transfer time, 1.0 = as fast as bare TLS).
#include "bench/bench_support.h"
#include "session/file_commands.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "session/wire_format.h"

#include "foundation/file_ctrl.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include "tests/support/session_loopback.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr qsizetype kBytes = 64LL * 1024 * 1024;
constexpr int kPart = 4096;
constexpr int kRounds = 3;

const QByteArray kEvent("OC\x02"
                        "f\x02\x01");
const QByteArray kEnd("Ign\x02\x01");
const QByteArray kDownloadAnswer("FUNK\x02"
                                 "FILE_DOWNLOAD\x02OK\x02\x01");
const QByteArray kUploadCommand("FUNK\x02"
                                "FILE_UPLOAD\x02*Daten*hoch.bin\x03\x02\x01");
const QByteArray kUploadAnswer("FUNK\x02"
                               "FILE_UPLOAD\x02"
                               "FILESTREAM\x02\x01");

double g_bareDownload = 0;
double g_bareUpload = 0;

QByteArray content()
{
    static const QByteArray bytes = [] {
        QByteArray out(kBytes, Qt::Uninitialized);
        QRandomGenerator rng(11);
        for (qsizetype i = 0; i < out.size(); i += 4) {
            const quint32 v = rng.generate();
            memcpy(out.data() + i, &v, 4);
        }
        return out;
    }();
    return bytes;
}

QByteArray downloadStream()
{
    const QByteArray c = content();
    QByteArray out = "FILESEND_START\x02" + QByteArray::number(c.size()) + '\x02' + QByteArray::number(kPart)
                     + "\x02\x01";
    for (qsizetype pos = 0; pos < c.size(); pos += kPart)
        out += "FILESEND_DATEN\x02" + c.mid(pos, kPart).toBase64() + "\x02\x01";
    return out
           + "FILESEND_ENDE\x02\x01"
             "FUNK\x02"
             "FILE_DOWNLOAD\x02*Daten*ziel.bin\x03"
             "FILESTREAM\x03\x02\x01";
}

// The upload's lines as the client sends them in its first seconds (1024 file bytes each).
QByteArray uploadStream()
{
    const QByteArray c = content();
    QByteArray out = KQWire::uploadStartLine();
    for (qsizetype pos = 0; pos < c.size(); pos += 1024)
        out += KQWire::uploadDataLine(c.mid(pos, 1024));
    return out + KQWire::uploadEndLine() + kUploadAnswer;
}

// A program-like environment: a work folder in a temporary HOME with its folder manager, the file
// commands installed, and a program that is not ending.
struct Env
{
    Env()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        KQMain_Hooks().beenden = [] { return false; };
        // A failed transfer must show in the benchmark, not end the program.
        KQMain_Hooks().beendeSession = [](const QString &titel, const QString &txt, bool) {
            std::fprintf(stderr, "session end: %s %s\n", qPrintable(titel), qPrintable(txt));
        };
        fileCtrl = std::make_unique<CFileCtrl>();
        KQFileCommands_Install();
        QFile f(KQFile_DataDir() + QStringLiteral("hoch.bin"));
        if (f.open(QIODevice::WriteOnly))
            f.write(content());
    }
    QTemporaryDir home;
    std::unique_ptr<CFileCtrl> fileCtrl;
};

Env &env()
{
    static Env e;
    return e;
}

void connectBare(KQTestServer &server, CKQTcpConnection &conn)
{
    if (!server.start())
        throw std::runtime_error("test server does not start");
    KQConnectOptions options;
    options.preferred = KQAddressFamily::IPv4;
    conn.connectTo(QStringLiteral("127.0.0.1"), server.port(), options);
}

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

void BM_DownloadBareTls(benchmark::State &state)
{
    env();
    const QByteArray stream = downloadStream();
    KQTestServer server;
    for (int i = 0; i < kRounds; ++i)
        server.script().expectBytes(kEvent).sendBytes(stream).expectBytes(kDownloadAnswer).sendBytes(kEnd);
    CKQTcpConnection conn;
    connectBare(server, conn);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        conn.write(kEvent);
        qsizetype got = 0;
        while (got < stream.size())
            got += conn.readSome(1 << 20, 5000).size();
        conn.write(kDownloadAnswer);
        QByteArray rest;
        benchmark::DoNotOptimize(readUntilEnd(conn, rest));
    }
    g_bareDownload = timer.nsecsElapsed() / 1e9 / kRounds;
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_DownloadBareTls)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadFileStream(benchmark::State &state)
{
    env();
    const QByteArray stream = downloadStream();
    KQTestServer server;
    for (int i = 0; i < kRounds; ++i)
        server.script().expectBytes(kEvent).sendBytes(stream).expectBytes(kDownloadAnswer).sendBytes(kEnd);
    CKQTcpConnection conn;
    KQWireLink_Connection link(conn);
    CTCP_vorlak_SessionContext ctx;
    if (const QString failure = KQTest_ConnectSession(server, conn, link, ctx); !failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    ctx.timing.endPauseMs = 0;
    const QString event = QString::fromLatin1(kEvent.chopped(1));
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        CTCP_vorlak_SendeVorgang v(ctx, event, tstOCDaten, false);
        if (!v.Sende())
            state.SkipWithError("download failed");
    }
    const double seconds = timer.nsecsElapsed() / 1e9 / kRounds;
    if (QFileInfo(KQFile_DataDir() + QStringLiteral("ziel.bin")).size() != kBytes)
        state.SkipWithError("the download did not arrive whole");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
    state.counters["ratio"] = g_bareDownload > 0 ? g_bareDownload / seconds : 0;
    std::printf("download via file stream: %.1f%% of bare TLS bulk\n", 100.0 * g_bareDownload / seconds);
}
BENCHMARK(BM_DownloadFileStream)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadBareTls(benchmark::State &state)
{
    env();
    const QByteArray stream = uploadStream();
    KQTestServer server;
    for (int i = 0; i < kRounds; ++i)
        server.script()
            .expectBytes(kEvent)
            .sendBytes(kUploadCommand)
            .expectUploadSize(kBytes)
            .expectBytes(kUploadAnswer)
            .sendBytes(kEnd);
    CKQTcpConnection conn;
    connectBare(server, conn);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        conn.write(kEvent);
        QByteArray rest;
        benchmark::DoNotOptimize(readUntilEnd(conn, rest));
        for (qsizetype pos = 0; pos < stream.size(); pos += 1 << 20)
            conn.write(stream.mid(pos, 1 << 20));
        benchmark::DoNotOptimize(readUntilEnd(conn, rest));
    }
    g_bareUpload = timer.nsecsElapsed() / 1e9 / kRounds;
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_UploadBareTls)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadFileStream(benchmark::State &state)
{
    env();
    KQTestServer server;
    for (int i = 0; i < kRounds; ++i)
        server.script()
            .expectBytes(kEvent)
            .sendBytes(kUploadCommand)
            .expectUploadSize(kBytes)
            .expectBytes(kUploadAnswer)
            .sendBytes(kEnd);
    CKQTcpConnection conn;
    KQWireLink_Connection link(conn);
    CTCP_vorlak_SessionContext ctx;
    if (const QString failure = KQTest_ConnectSession(server, conn, link, ctx); !failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    ctx.timing.endPauseMs = 0;
    const QString event = QString::fromLatin1(kEvent.chopped(1));
    // The upload opens its file on the main thread: this thread runs the hand-offs while a task sends.
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread t([&] {
            {
                // Its destructor gives the line back through the main thread too.
                CTCP_vorlak_SendeVorgang v(ctx, event, tstOCDaten, false);
                ok = v.Sende();
            }
            done = true;
            KQTask_QueueToMain(QStringLiteral("bench|wake"), [] {});
        });
        // As the program's event loop: hand-offs wake it, it sleeps otherwise.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        t.join();
        KQTask_ProcessMainQueue();
        if (!ok)
            state.SkipWithError("upload failed");
    }
    const double seconds = timer.nsecsElapsed() / 1e9 / kRounds;
    if (!server.waitDone(10000))
        state.SkipWithError("the server did not take the whole upload");
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
    state.counters["ratio"] = g_bareUpload > 0 ? g_bareUpload / seconds : 0;
    std::printf("upload via file stream: %.1f%% of bare TLS bulk\n", 100.0 * g_bareUpload / seconds);
}
BENCHMARK(BM_UploadFileStream)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
