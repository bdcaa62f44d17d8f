// Memory over a long session: a 200-control window is created, filled, shown, changed, focused and
// deleted over and over, as the server does it. Each cycle starts with a click on the shown window's
// button: the object controller queues the event, its task sends "OC" in a transaction, and the
// server's answer carries the window commands, which the command dispatch hands to the object
// controller (main thread running its event loop, deferred deletions processed). An idle ping follows.
// The server is played in memory by a byte link, so nothing of the peer grows in this process. Captions
// and texts carry the window's name, as a server's data differ from window to window.
//
// After a warm-up, the resident memory and the heap in use are read, the cycles run, the program idles
// until its delayed tasks are over, and both are read again. Counters: "kB_per_cycle" (resident
// growth per cycle), "growth_kB" (in total), "heap_kB_per_cycle" (heap in use), "ratio" (growth / the
// 2 MB budget for 1,000 cycles, scaled to the cycles run) and "aim" = 1.
#include "bench/bench_support.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/typed_controls.h"
#include "controls/window.h"
#include "foundation/main_hooks.h"
#include "foundation/resources_init.h"
#include "foundation/tasks.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "session/transaction_context.h"
#include "session/wire_format.h"
#include "shell/obj_ctrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace {

constexpr int kControls = 200;
constexpr int kWarmup = 100;
constexpr double kBudgetKb = 2048; // for 1,000 cycles
constexpr int kBudgetCycles = 1000;

QString fields(const QStringList &f)
{
    return f.join(QChar(0x03)) + QChar(0x03);
}

QString winName(int n)
{
    return QStringLiteral("W%1").arg(n);
}

// The command "FUNK" 0x02 word 0x02 parameter field 0x02 0x01, as the server sends it.
QByteArray funk(const QString &word, const QString &paramField)
{
    return KQWire::encode(QStringLiteral("FUNK") + QChar(0x02) + word + QChar(0x02) + paramField + QChar(0x02)
                          + QChar(0x01));
}

// One object description per control: buttons, texts, inputs, selection lists, switches and a fold box
// around every twentieth group, separated by 0x04.
QString windowObjects(const QString &win)
{
    QString out;
    auto add = [&out](const QStringList &f) { out += fields(f) + QChar(0x04); };
    for (int i = 0; i < kControls; ++i) {
        const QString name = QStringLiteral("O%1").arg(i);
        if (i % 20 == 10)
            add({win, QStringLiteral("GRUPPEBOX"), QStringLiteral("G%1").arg(i), QString(),
                 QStringLiteral("Gruppe %1").arg(i), QStringLiteral("1")});
        switch (i % 6) {
        case 0:
            add({win, QStringLiteral("BUTTON"), name, QString(),
                 QStringLiteral("Knopf %1 %2").arg(i).arg(win), QString(), QString(), QString(), QString(),
                 QString()});
            break;
        case 1:
        case 4:
            add({win, QStringLiteral("TEXT"), name, QStringLiteral("Text %1 %2").arg(i).arg(win), QString(),
                 QString(), QString(), QString(), QString()});
            break;
        case 2:
        case 5:
            add({win, QStringLiteral("EINGABE"), name, QString::number(i), QStringLiteral("TEXT"),
                 QStringLiteral("40")});
            break;
        default:
            if (i % 12 == 3)
                add({win, QStringLiteral("AUSWAHL"), name, QString(), QString(), QString()});
            else
                add({win, QStringLiteral("SWITCH"), name, QStringLiteral("An"), QString(), QString(),
                     QString(), QString(), QStringLiteral("J")});
        }
        if (i % 20 == 19)
            add({win, QStringLiteral("GRUPPEBOX_ENDE")});
    }
    return out;
}

// The server of one cycle: window n+1 is built, shown, changed and focused, window n deleted.
std::deque<QByteArray> cycleCommands(int n)
{
    const QString w = winName(n + 1);
    std::deque<QByteArray> out;
    out.push_back(
        funk(QStringLiteral("FENSTER_ERSTELLEN"), fields({w, QStringLiteral("Fenster ") + w, QString()})));
    out.push_back(funk(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), windowObjects(w)));
    out.push_back(funk(QStringLiteral("FENSTER_ANZEIGEN"), fields({w})));
    // Texts take a new content and colour, inputs a new value.
    for (int i = 1; i < kControls; i += 24) {
        const QString props = QStringLiteral("INHALT") + QChar(0x05) + QStringLiteral("neu %1").arg(n)
                              + QChar(0x04) + QStringLiteral("TEXTFARBE") + QChar(0x05)
                              + QStringLiteral("255 0 0") + QChar(0x04);
        out.push_back(
            funk(QStringLiteral("OBJEKT_AENDERN"), fields({w, QStringLiteral("O%1").arg(i), props})));
        const QString value = QStringLiteral("INHALT") + QChar(0x05) + QString::number(n) + QChar(0x04);
        out.push_back(
            funk(QStringLiteral("OBJEKT_AENDERN"), fields({w, QStringLiteral("O%1").arg(i + 1), value})));
    }
    out.push_back(funk(QStringLiteral("OBJEKT_SET_FOKUS"), fields({w, QStringLiteral("O2")})));
    out.push_back(funk(QStringLiteral("OBJEKT_GET_INHALT"), fields({w, QStringLiteral("O5")})));
    if (n > 0)
        out.push_back(funk(QStringLiteral("FENSTER_LOESCHEN"), fields({winName(n)})));
    return out;
}

// The server side of the line, in memory: a client message is answered at once with the next command
// of the running exchange, "Ign" at its end; a ping is answered with "Ign". Only the bytes not read yet
// are kept.
class FakeServerLink : public IKQWireLink
{
public:
    void Write(const QByteArray &bytes) override
    {
        std::lock_guard lock(m_mutex);
        m_in += bytes;
        qsizetype end;
        while ((end = m_in.indexOf('\x01')) >= 0) {
            const QByteArray msg = m_in.left(end);
            m_in.remove(0, end + 1);
            answer(msg);
        }
    }
    QByteArray Read(double timeoutSec, int count) override
    {
        const int n = qMax(count, 1);
        {
            std::lock_guard lock(m_mutex);
            if (m_out.size() >= n) {
                QByteArray chunk = m_out.left(n);
                m_out.remove(0, n);
                return chunk;
            }
        }
        QThread::msleep(qBound(1, int(timeoutSec * 1000), 20));
        throw EKQTCP_ReadTimeout(QStringLiteral("Read timed out."));
    }
    bool Check_KQ_SSLZert() override { return true; }

    void setNextCycle(int n)
    {
        std::lock_guard lock(m_mutex);
        m_cycle = n;
    }
    int exchangesDone() const { return m_done.load(); }
    QString failure()
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    void answer(const QByteArray &msg)
    {
        static const QByteArray kIgn = QByteArrayLiteral("Ign\x02\x01");
        if (msg.startsWith("*\x02")) {
            m_out += kIgn;
            m_done.fetch_add(1);
            return;
        }
        if (msg.startsWith("OC\x02")) {
            m_pending = cycleCommands(m_cycle);
        } else if (msg.startsWith("FUNK\x02")) {
            // "FUNK" 0x02 word 0x02 answer 0x02; every command of the cycle answers with something other
            // than an error ("OBJEKT_GET_INHALT" answers the value).
            if (msg.contains("FEHLER") && m_failure.isEmpty())
                m_failure = QString::fromLatin1(msg.left(300));
        }
        if (m_pending.empty()) {
            m_out += kIgn;
            m_done.fetch_add(1);
            return;
        }
        m_out += m_pending.front();
        m_pending.pop_front();
    }

    std::mutex m_mutex;
    QByteArray m_in;
    QByteArray m_out;
    std::deque<QByteArray> m_pending;
    int m_cycle = 0;
    std::atomic<int> m_done{0};
    QString m_failure;
};

double residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

double heapKb()
{
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / 1024.0;
}

// Serves the event loop until cond holds; false after ms.
bool runLoopUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void runLoopFor(int ms)
{
    QElapsedTimer t;
    t.start();
    runLoopUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}

struct Session
{
    Session()
    {
        ctx.timing.pollMs = 2;
        ctx.timing.endPauseMs = 0;
        ctx.setLink(&link);
        ctx.SetConnected(true);
    }
    ~Session() { ctx.SetConnected(false); }
    FakeServerLink link;
    CTCP_vorlak_SessionContext ctx;
};

// One cycle: the shown window's button is clicked (the first cycle sends its event from a task, as
// there is no window yet), the exchange runs, then an idle ping.
bool runCycle(Session &s, CKQObjCtrl &ctrl, int n, QString &error)
{
    s.link.setNextCycle(n);
    const int before = s.link.exchangesDone();
    if (n == 0) {
        KQTask_NeuerTask(QStringLiteral("Bench.Start"), [&s] {
            CTCP_vorlak_SendeVorgang v(
                s.ctx, QStringLiteral("OC") + QChar(0x02) + QStringLiteral("START") + QChar(0x02), tstOCDaten,
                true);
        });
    } else {
        auto *button = qobject_cast<KQ_Button *>(
            ctrl.GetObjektByName(winName(n) + QStringLiteral("_O0"), ctrl.Window_Aktiv_Ptr()));
        if (!button) {
            error = QStringLiteral("no button in window ") + winName(n);
            return false;
        }
        KQ_Button::SendClick(button);
    }
    if (!runLoopUntil([&] { return s.link.exchangesDone() > before && ctrl.OCE_Count() == 0; }, 30000)) {
        error = QStringLiteral("the exchange of cycle %1 did not end").arg(n);
        return false;
    }
    const int pinged = s.link.exchangesDone();
    KQTask_NeuerTask(QStringLiteral("Bench.Ping"), [&s] {
        CTCP_vorlak_SendeVorgang ping(s.ctx, KQWire::pingMessage(QString()), tstPing, true);
    });
    if (!runLoopUntil([&] { return s.link.exchangesDone() > pinged; }, 30000)) {
        error = QStringLiteral("the ping of cycle %1 did not end").arg(n);
        return false;
    }
    if (!s.link.failure().isEmpty()) {
        error = s.link.failure();
        return false;
    }
    return true;
}

void BM_WindowCyclesMemory(benchmark::State &state)
{
    // KQ_BENCH_CYCLES shortens a run by hand (looking for a leak); the table uses 1,000.
    const int cycles = qEnvironmentVariableIntValue("KQ_BENCH_CYCLES") > 0
                           ? qEnvironmentVariableIntValue("KQ_BENCH_CYCLES")
                           : int(state.range(0));
    KQObjCtrl_ResetEnv();
    QWidget form;
    form.resize(1200, 800);
    form.show();
    KQObjCtrlEnv &env = KQObjCtrl_Env();
    env.mainForm = [&form] { return &form; };
    env.clientSize = [] { return QSizeF(1200, 800); };
    env.pingResetTimer = [] {};
    auto session = std::make_unique<Session>();
    env.sendEvent = [&session](const QString &message) {
        CTCP_vorlak_SendeVorgang v(session->ctx, message, tstOCDaten, true);
    };
    auto ctrl = std::make_unique<CKQObjCtrl>();

    double rssBefore = 0, heapBefore = 0, rssAfter = 0, heapAfter = 0;
    QString error;
    for (auto _ : state) {
        int n = 0;
        for (; n < kWarmup && error.isEmpty(); ++n)
            runCycle(*session, *ctrl, n, error);
        runLoopFor(500);
        rssBefore = residentKb();
        heapBefore = heapKb();
        for (int i = 0; i < cycles && error.isEmpty(); ++i, ++n)
            runCycle(*session, *ctrl, n, error);
        runLoopFor(500);
        rssAfter = residentKb();
        heapAfter = heapKb();
    }
    if (!error.isEmpty())
        state.SkipWithError(error.toUtf8().constData());
    ctrl.reset();
    session.reset();
    KQObjCtrl_ResetEnv();

    const double growth = rssAfter - rssBefore;
    state.counters["kB_per_cycle"] = growth / cycles;
    state.counters["growth_kB"] = growth;
    state.counters["heap_kB_per_cycle"] = (heapAfter - heapBefore) / cycles;
    state.counters["ratio"] = growth / (kBudgetKb * cycles / kBudgetCycles);
    state.counters["aim"] = 1;
}
BENCHMARK(BM_WindowCyclesMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    KQBench_Offscreen();
    QApplication app(argc, argv);
    KQBench_WidgetLook();
    KQMain_Hooks().beenden = [] { return false; };
    return KQBench_Run(argc, argv);
}
