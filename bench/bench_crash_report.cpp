// What a malformed server message costs: a message whose first field is neither a command nor an
// answer is reported to the central error handler, which writes a crash report and ends the session.
// Each run plays one such message (an unknown word, then a field of 0x03 bytes of the given size) over
// loopback TLS against the scripted test server, as the program reads and dispatches it, and measures
// the crash report it leaves and the memory peak of the process while it runs.
//
// Counters: "report_kB" (the report file), "peak_MB" (the resident peak above the resident size before
// the message, /proc/self/status VmHWM after a reset through /proc/self/clear_refs), "ratio" (report
// size / the report of a five-byte malformed message in the same run) and "aim": a report stays within
// a few tens of KiB whatever the message's size.
#include "bench/bench_support.h"
#include "session/command_dispatch.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "tests/support/proc_status.h"

#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"

#include "tests/support/session_loopback.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


namespace {

const QByteArray kEvent("OC\x02"
                        "BTN_OK\x02"
                        "K\x02\x01");
constexpr double kAim = 4; // a few tens of KiB: at most four times the report of a five-byte message

double g_floorReportBytes = 0;

// "XYZ" 0x02, then size bytes 0x03 and 0x02: the first field is no command word.
QByteArray malformed(qsizetype size)
{
    return QByteArray("XYZ\x02") + QByteArray(size, '\x03') + "\x02\x01";
}

void runMalformed(benchmark::State &state, const QByteArray &message, bool floor)
{
    QTemporaryDir errors;
    KQMain_Hooks().beenden = [] { return false; };
    KQFile_SetFolder(KQFolder::Error, errors.path());
    KQTestServer server;
    for (qint64 i = 0; i < state.max_iterations; ++i)
        server.script().expectBytes(kEvent).sendBytes(message);
    CKQTcpConnection conn;
    KQWireLink_Connection link(conn);
    CTCP_vorlak_SessionContext ctx;
    const QString failure = KQTest_ConnectSession(server, conn, link, ctx);
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toStdString().c_str());
        return;
    }
    ctx.timing.endPauseMs = 0;
    const QString event = QString::fromLatin1(kEvent.chopped(1));
    double reportBytes = 0;
    double peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QFileInfo &f : QDir(errors.path()).entryInfoList(QDir::Files))
            QFile::remove(f.filePath());
        KQTest_ResetPeak();
        const double before = double(KQTest_StatusKb("VmRSS"));
        state.ResumeTiming();
        {
            CTCP_vorlak_SendeVorgang v(ctx, event, tstOCDaten, false);
            v.Sende();
        }
        state.PauseTiming();
        peakKb = qMax(peakKb, double(KQTest_StatusKb("VmHWM")) - before);
        const QFileInfoList reports = QDir(errors.path()).entryInfoList({QStringLiteral("appcrash_*.txt")});
        if (reports.size() != 1) {
            state.SkipWithError("no crash report");
            break;
        }
        reportBytes = qMax(reportBytes, double(reports.first().size()));
        state.ResumeTiming();
    }
    if (floor)
        g_floorReportBytes = reportBytes;
    state.counters["report_kB"] = reportBytes / 1024.0;
    state.counters["peak_MB"] = peakKb / 1024.0;
    if (g_floorReportBytes > 0) {
        state.counters["ratio"] = reportBytes / g_floorReportBytes;
        state.counters["aim"] = kAim;
    }
    KQFile_SetFolder(KQFolder::Error, QString());
}

// The floor: a malformed message of five bytes.
void BM_MalformedMessageFloor(benchmark::State &state)
{
    runMalformed(state, QByteArray("HALLO\x02\x01"), true);
}
BENCHMARK(BM_MalformedMessageFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MalformedMessage(benchmark::State &state)
{
    runMalformed(state, malformed(qsizetype(state.range(0))), false);
}
BENCHMARK(BM_MalformedMessage)
    ->Arg(1000)
    ->Arg(10 * 1024 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
