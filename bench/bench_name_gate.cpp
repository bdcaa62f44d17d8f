// What one server command with a name far longer than any real name costs: "FILE_DOWNLOAD" whose file
// name has the given number of characters, played over loopback TLS against the scripted test server
// as the program reads, dispatches and answers it. The client refuses the name where the message is
// read and answers a short error.
//
// Counters: "peak_MB" (the resident peak above the resident size before the message, /proc/self/status
// VmHWM after a reset through /proc/self/clear_refs), "message_MB" (the message's bytes on the wire,
// the floor), "ratio" (peak / message), "answer_B" (the client's answer) and "aim": the peak stays
// within four times the message.
#include "bench/bench_support.h"
#include "session/command_dispatch.h"
#include "session/file_commands.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "tests/support/proc_status.h"

#include "foundation/main_hooks.h"

#include "tests/support/session_loopback.h"
#include "tests/support/test_server.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>


namespace {

const QByteArray kEvent("OC\x02"
                        "BTN_OK\x02"
                        "K\x02\x01");
constexpr double kAim = 4;

void BM_LongFileName(benchmark::State &state)
{
    const qsizetype size = qsizetype(state.range(0));
    const QByteArray message = QByteArray("FUNK\x02"
                                          "FILE_DOWNLOAD\x02")
                               + QByteArray(size, 'n') + "\x03QUJD\x03\x02\x01";
    KQMain_Hooks().beenden = [] { return false; };
    KQFileCommands_Install();
    KQTestServer server;
    for (qint64 i = 0; i < state.max_iterations; ++i)
        server.script()
            .expectBytes(kEvent)
            .sendBytes(message)
            .expectPrefix(QStringLiteral("FUNK<02>FILE_DOWNLOAD<02>"))
            .send(QStringLiteral("Ign<02><01>"));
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
    double peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KQTest_ResetPeak();
        const double before = double(KQTest_StatusKb("VmRSS"));
        state.ResumeTiming();
        {
            CTCP_vorlak_SendeVorgang v(ctx, event, tstOCDaten, false);
            v.Sende();
        }
        state.PauseTiming();
        peakKb = qMax(peakKb, double(KQTest_StatusKb("VmHWM")) - before);
        state.ResumeTiming();
    }
    if (!server.waitDone(10000)) {
        state.SkipWithError(server.report().toStdString().c_str());
        return;
    }
    qsizetype answer = 0;
    for (const QByteArray &m : server.received())
        if (m.startsWith("FUNK\x02"))
            answer = qMax(answer, m.size());
    const double messageMb = double(message.size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peakKb / 1024.0;
    state.counters["message_MB"] = messageMb;
    state.counters["ratio"] = peakKb / 1024.0 / messageMb;
    state.counters["answer_B"] = double(answer);
    state.counters["aim"] = kAim;
    KQCommand_Handlers() = {};
}
BENCHMARK(BM_LongFileName)
    ->Arg(10 * 1000 * 1000)
    ->Arg(60 * 1000 * 1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return KQBench_Run(argc, argv);
}
