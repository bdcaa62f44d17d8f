// File transfers as the program runs them, each against the floor of bare OpenSSL bulk transfer of the
// same bytes on loopback, measured in the same run:
// - a 64 MiB download through the file stream ("FILESEND_DATEN" lines of 4 KiB parts, taken over by
//   "FILE_DOWNLOAD" into the data folder), and
// - a 64 MiB upload ("FILE_UPLOAD" answered with "FILESTREAM", streamed in "FILESEND_DATEN:" lines).
// The exchange runs in a control event's task while the main thread runs its event loop, as in the
// program; the peer is a fast bare TLS server that plays the prepared wire bytes (not the scripted
// test server, which would be the bottleneck). The floor is a bare OpenSSL client moving the same
// bytes against the same peer. Program and floor alternate in pairs, so that each pair meets the same
// load on a shared machine; "ratio" = the median over the pairs of program seconds / bare seconds,
// "aim" = the limit (at least 60% of bare throughput, 1 / 0.6).
#include "bench/bare_tls_bulk.h"
#include "bench/bench_support.h"
#include "session/file_commands.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "session/wire_format.h"

#include "foundation/file_ctrl.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr qsizetype kBytes = 64LL * 1024 * 1024;
constexpr int kPart = 4096;
constexpr int kRepeats = 21;
constexpr double kAim = 1.0 / 0.6;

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

const QByteArray &content()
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

// What a server sends for a download of content() and the command that takes it over.
QByteArray downloadStream()
{
    const QByteArray &c = content();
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

// The upload's lines as the client sends them in its first seconds (1024 file bytes each), which is
// how the whole of a fast upload goes out.
QByteArray uploadStream()
{
    const QByteArray &c = content();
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

// The program's side: its connection object and the session context of its transactions.
struct ProgramSession
{
    explicit ProgramSession(quint16 port)
        : link(conn)
    {
        KQConnectOptions options;
        options.preferred = KQAddressFamily::IPv4;
        conn.connectTo(QStringLiteral("127.0.0.1"), port, options);
        ctx.setLink(&link);
        ctx.SetConnected(true);
        // The fixed pause at the end of an exchange is no part of the transfer.
        ctx.timing.endPauseMs = 0;
    }
    CKQTcpConnection conn;
    KQWireLink_Connection link;
    CTCP_vorlak_SessionContext ctx;
};

// One control event's exchange as the object controller runs it: in a task of its own, while the
// main thread runs its event loop and the exchange's hand-offs. Seconds, or -1 when it failed.
double runEventTask(CTCP_vorlak_SessionContext &ctx)
{
    const QString event = QString::fromLatin1(kEvent.chopped(1));
    QEventLoop loop;
    std::atomic<bool> ok{false};
    QElapsedTimer timer;
    timer.start();
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("CKQObjCtrl.OC_Event|Bench"), [&] {
        {
            CTCP_vorlak_SendeVorgang v(ctx, event, tstOCDaten, false);
            ok = v.Sende();
        }
        KQTask_QueueToMain(QStringLiteral("bench|done"), [&loop] { loop.quit(); });
    });
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    KQTask_Beenden(task, 0);
    return ok ? seconds : -1;
}

double bareRound(KQBulkClient &bare, const KQBulkRound &round)
{
    QElapsedTimer timer;
    timer.start();
    bare.playRound(round);
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Alternates floor and program (each order half of the time) after one unmeasured run of each.
// The iteration time is the program's; "ratio" is the median of the pairs' ratios.
void measure(benchmark::State &state, const KQBulkRound &round, const char *what,
             const std::function<bool(qint64 sentBytes)> &check)
{
    KQBulkPeer peer(round);
    if (!peer.start()) {
        state.SkipWithError(qPrintable(peer.error()));
        return;
    }
    KQBulkClient bare;
    bare.connectTo(peer.port());
    ProgramSession program(peer.port());
    bareRound(bare, round);
    qint64 before = peer.bytesReceived();
    if (runEventTask(program.ctx) < 0 || !check(peer.bytesReceived() - before)) {
        state.SkipWithError("the transfer failed");
        return;
    }
    std::vector<double> bareTimes, programTimes;
    qint64 lastSent = 0;
    for (auto _ : state) {
        const bool bareFirst = bareTimes.size() % 2 == 0;
        if (bareFirst)
            bareTimes.push_back(bareRound(bare, round));
        before = peer.bytesReceived();
        const double p = runEventTask(program.ctx);
        lastSent = peer.bytesReceived() - before;
        if (!bareFirst)
            bareTimes.push_back(bareRound(bare, round));
        if (p < 0 || lastSent <= 0) {
            state.SkipWithError("the transfer failed");
            return;
        }
        programTimes.push_back(p);
        state.SetIterationTime(p);
    }
    if (!check(lastSent))
        state.SkipWithError("the transfer did not arrive whole");
    std::vector<double> ratios;
    for (size_t i = 0; i < programTimes.size(); ++i)
        ratios.push_back(programTimes[i] / bareTimes[i]);
    const double ratio = median(ratios);
    const double b = median(bareTimes);
    const double p = median(programTimes);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
    state.counters["ratio"] = ratio;
    state.counters["aim"] = kAim;
    state.counters["bare_ms"] = b * 1000;
    state.counters["program_ms"] = p * 1000;
    std::printf("%s: %.0f ms, bare TLS %.0f ms (medians of %zu pairs): %.1f%% of bare TLS bulk\n", what,
                p * 1000, b * 1000, programTimes.size(), ratio > 0 ? 100.0 / ratio : 0.0);
}

void BM_DownloadFileStream(benchmark::State &state)
{
    env();
    const KQBulkRound round{
        {true, kEvent}, {false, downloadStream()}, {true, kDownloadAnswer}, {false, kEnd}};
    const QString target = KQFile_DataDir() + QStringLiteral("ziel.bin");
    measure(state, round, "download via file stream", [&target](qint64) {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) && f.readAll() == content();
    });
}
BENCHMARK(BM_DownloadFileStream)
    ->Iterations(kRepeats)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();

void BM_UploadFileStream(benchmark::State &state)
{
    env();
    const KQBulkRound round{{true, kEvent},
                            {false, kUploadCommand},
                            {true, uploadStream(), KQWire::uploadEndLine() + kUploadAnswer},
                            {false, kEnd}};
    // The peer takes the stream without decoding it: at least the Base64 of every file byte came.
    measure(state, round, "upload via file stream", [](qint64 sent) { return sent >= kBytes / 3 * 4; });
}
BENCHMARK(BM_UploadFileStream)
    ->Iterations(kRepeats)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
