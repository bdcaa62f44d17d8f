// A big window as the program opens it: the server's command texts ("FENSTER_ERSTELLEN", then
// "FENSTER_OBJEKTE_ERSTELLEN" with 1,000 buttons, texts and inputs in turn, then "FENSTER_ANZEIGEN"),
// split and dispatched from a task as the session does, through the object controller and its
// main-thread hand-offs, to the first painted frame of the window (the main loop runs all the while).
// The floor: the same number of bare Qt widgets (push buttons, labels, line edits) created, placed
// and painted in a scroll area of the same host, measured the same way.
//   BM_Window1000Warm: program and floor in turn in one process, after a warm-up; ratio of medians.
//   BM_Window1000Cold: the first window of a fresh process: each sample is a child process of this
//                      program (program and floor in turn); ratio of medians.
//   BM_List10000Open:  a window with a selection list of 10,000 entries shown as a list: the time to
//                      the first painted frame and the longest time the main thread did not come back
//                      to its event loop while it opened (longest_gap_ms); the floor is a bare list view
//                      with the same rows.
#include "bench/bench_support.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/window.h"
#include "foundation/main_hooks.h"
#include "foundation/resources_init.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "session/shell_interface.h"
#include "shell/obj_ctrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStringListModel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kControls = 1000;
constexpr int kListRows = 10000;
constexpr int kHostWidth = 1200;
constexpr int kHostHeight = 800;

const QChar kFieldSep(0x02);
const QChar kParamSep(0x03);
const QChar kObjSep(0x04);

// ---- Command texts ----------------------------------------------------------------------------------

QString fields(const QStringList &values, QChar sep)
{
    return values.join(sep) + sep;
}

// One server message ("FUNK", the command word, its parameter field) without the end byte.
QString funk(const QString &command, const QString &params)
{
    return fields({QStringLiteral("FUNK"), command, params}, kFieldSep);
}

QString objectDescription(const QString &win, int i)
{
    const QString name = QStringLiteral("O%1").arg(i);
    switch (i % 3) {
    case 0:
        return fields({win, QStringLiteral("BUTTON"), name, QString(), QStringLiteral("Knopf %1").arg(i),
                       QString(), QString(), QString(), QString(), QString()},
                      kParamSep);
    case 1:
        return fields({win, QStringLiteral("TEXT"), name, QStringLiteral("Text %1").arg(i), QString(),
                       QString(), QString(), QString(), QString()},
                      kParamSep);
    default:
        return fields({win, QStringLiteral("EINGABE"), name, QStringLiteral("%1").arg(i),
                       QStringLiteral("TEXT"), QStringLiteral("40")},
                      kParamSep);
    }
}

QStringList windowMessages(const QString &win, const QStringList &objects)
{
    return {funk(QStringLiteral("FENSTER_ERSTELLEN"),
                 fields({win, QStringLiteral("Bench"), QString()}, kParamSep)),
            funk(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), fields(objects, kObjSep)),
            funk(QStringLiteral("FENSTER_ANZEIGEN"), fields({win}, kParamSep))};
}

QStringList controlsWindow()
{
    QStringList objects;
    for (int i = 0; i < kControls; ++i)
        objects << objectDescription(QStringLiteral("W1"), i);
    return windowMessages(QStringLiteral("W1"), objects);
}

QStringList listRows()
{
    QStringList rows;
    rows.reserve(kListRows);
    for (int i = 0; i < kListRows; ++i)
        rows << QStringLiteral("Eintrag %1 mit etwas Text").arg(i);
    return rows;
}

QStringList listWindow()
{
    QString data;
    const QStringList rows = listRows();
    for (int i = 0; i < rows.size(); ++i)
        data += QStringLiteral("K%1").arg(i) + QChar(0x9C) + rows.at(i) + QChar(0x9B);
    const QString list = fields({QStringLiteral("L1"), QStringLiteral("AUSWAHL"), QStringLiteral("A1"),
                                 QString(), data, QStringLiteral("ART=LISTE;FULLSIZE")},
                                kParamSep);
    return windowMessages(QStringLiteral("L1"), {list});
}

const QString kDelete = funk(QStringLiteral("FENSTER_LOESCHEN"), QStringLiteral("W1") + kParamSep);

// What a transaction does with one message: split it, split the parameter field, dispatch the word.
QString dispatch(const QString &message)
{
    const QStringList f = KQUtils_Split(message);
    QStringList params = KQUtils_Split(f.value(2));
    if (params.isEmpty())
        params.append(QString());
    return KQShell_TCPFunctions(f.value(1), params);
}

// ---- The host and the first painted frame ---------------------------------------------------------

QWidget *g_host = nullptr;

// The main form's client area, shown and painted before the first window, as in the program.
struct Bench
{
    QWidget host;
    std::unique_ptr<CKQObjCtrl> ctrl;

    Bench()
    {
        KQMain_Hooks().beenden = [] { return false; };
        KQObjCtrl_ResetEnv();
        KQObjCtrlEnv &env = KQObjCtrl_Env();
        env.clientSize = [] { return QSizeF(kHostWidth, kHostHeight); };
        env.sendEvent = [](const QString &) {};
        env.mainForm = [this]() -> QWidget * { return &host; };
        g_host = &host;
        host.resize(kHostWidth, kHostHeight);
        host.show();
        settle(50);
        ctrl = std::make_unique<CKQObjCtrl>();
    }
    ~Bench()
    {
        ctrl.reset();
        settle(10);
    }
    static void settle(int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            KQTask_ProcessMainQueue();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (t.elapsed() < ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Waits in the main loop until the first paint of a widget that `isTarget` picks has finished and the
// work has said it is done. Records the longest time between two turns of the main loop.
class FirstFrame : public QObject
{
public:
    // isTarget picks the widget whose paint counts; shows, asked right after such a paint, tells whether
    // the frame showed what counts (a list its rows); when it says no, the next paint is waited for.
    explicit FirstFrame(std::function<bool(QObject *)> isTarget, std::function<bool(QObject *)> shows = {})
        : m_isTarget(std::move(isTarget))
        , m_shows(std::move(shows))
    {
        qApp->installEventFilter(this);
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, [this] { noteTurn(); });
    }
    ~FirstFrame() override { qApp->removeEventFilter(this); }

    // Starts the clock; run the work from a task (through `done`) or on the main thread before wait().
    void start()
    {
        m_clock.start();
        m_lastTurn = 0;
        m_tick.start();
    }
    void workDone()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_workDone = true;
                finishIfReady();
            },
            Qt::QueuedConnection);
    }
    // Milliseconds from start() to the end of the first frame; -1 when nothing was painted in time.
    double wait(int timeoutMs = 30000)
    {
        QTimer::singleShot(timeoutMs, &m_loop, [this] { m_loop.quit(); });
        if (!(m_painted && m_workDone))
            m_loop.exec();
        m_tick.stop();
        if (m_painted && !qEnvironmentVariableIsEmpty("KQ_BENCH_SHOTS")) {
            Bench::settle(500);
            shot("settled");
        }
        return m_painted ? m_frameMs : -1;
    }
    double longestGapMs() const { return m_longestGap / 1e6; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painting && !m_checking && !m_painted
            && m_isTarget(watched)) {
            m_painting = true;
            // Posted events run once the current one (the whole repaint of the window) is over.
            QPointer<QObject> target(watched);
            QMetaObject::invokeMethod(
                this,
                [this, target] {
                    if (m_painted)
                        return;
                    const double frameMs = m_clock.nsecsElapsed() / 1e6;
                    noteTurn();
                    m_painting = false;
                    // The check's own time is not the program's.
                    m_checking = true;
                    const bool shown = !m_shows || (target && m_shows(target));
                    m_checking = false;
                    m_lastTurn = m_clock.nsecsElapsed();
                    if (!shown)
                        return;
                    m_frameMs = frameMs;
                    shot("first");
                    m_painted = true;
                    finishIfReady();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    // With KQ_BENCH_SHOTS set to a folder, the host as it stands is saved there (to look at the frame).
    static void shot(const char *what)
    {
        const QString dir = qEnvironmentVariable("KQ_BENCH_SHOTS");
        if (dir.isEmpty() || !g_host)
            return;
        static int n = 0;
        g_host->grab().save(QStringLiteral("%1/%2-%3.png").arg(dir).arg(n++).arg(QLatin1String(what)));
    }
    void noteTurn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestGap = std::max(m_longestGap, now - m_lastTurn);
        m_lastTurn = now;
    }
    void finishIfReady()
    {
        if (m_painted && m_workDone)
            m_loop.quit();
    }

    std::function<bool(QObject *)> m_isTarget;
    std::function<bool(QObject *)> m_shows;
    QElapsedTimer m_clock;
    QTimer m_tick;
    QEventLoop m_loop;
    qint64 m_lastTurn = 0;
    qint64 m_longestGap = 0;
    double m_frameMs = -1;
    bool m_painting = false;
    bool m_checking = false;
    bool m_painted = false;
    bool m_workDone = false;
};

struct Sample
{
    double ms = -1;
    double gapMs = 0;
    QString error;
};

// The program: the messages are dispatched from a task while the main loop runs.
// The measured part of a program window: from the command texts to the first frame.
[[gnu::noinline]] Sample openWindow(const QStringList &messages, std::function<bool(QObject *)> isTarget,
                                    std::function<bool(QObject *)> shows)
{
    Sample s;
    if (!isTarget)
        isTarget = [](QObject *o) { return qobject_cast<KQ_Fenster *>(o) != nullptr; };
    FirstFrame frame(isTarget, shows);
    auto errors = std::make_shared<QString>();
    frame.start();
    KQTask_NeuerTask(
        QStringLiteral("Bench.Session"),
        [messages, errors, &frame] {
            for (const QString &m : messages) {
                const QString r = dispatch(m);
                if (r != QLatin1String("OK"))
                    *errors += r + QLatin1Char(' ');
            }
            frame.workDone();
        },
        {}, true);
    s.ms = frame.wait();
    s.gapMs = frame.longestGapMs();
    s.error = *errors;
    if (s.ms < 0 && s.error.isEmpty())
        s.error = QStringLiteral("no frame was painted");
    return s;
}

Sample programWindow(Bench &bench, const QStringList &messages, std::function<bool(QObject *)> isTarget = {},
                     std::function<bool(QObject *)> shows = {})
{
    const Sample s = openWindow(messages, std::move(isTarget), std::move(shows));
    const QString win = KQUtils_Split(KQUtils_Split(messages.first()).value(2)).value(0);
    bench.ctrl->TCPFunctions(QStringLiteral("FENSTER_LOESCHEN"), {win});
    Bench::settle(5);
    return s;
}

// The floor: bare widgets of the same kinds, created, placed in three columns and painted.
Sample floorWindow(Bench &bench)
{
    Sample s;
    QScrollArea *area = nullptr;
    FirstFrame frame([&area](QObject *o) { return o == area; });
    frame.start();
    area = new QScrollArea(&bench.host);
    area->setGeometry(bench.host.rect());
    auto *content = new QWidget;
    const int columnWidth = 350;
    int y = 0;
    int rowHeight = 0;
    for (int i = 0; i < kControls; ++i) {
        QWidget *w = nullptr;
        switch (i % 3) {
        case 0:
            w = new QPushButton(QStringLiteral("Knopf %1").arg(i), content);
            break;
        case 1:
            w = new QLabel(QStringLiteral("Text %1").arg(i), content);
            break;
        default:
            w = new QLineEdit(QStringLiteral("%1").arg(i), content);
            break;
        }
        const int column = i % 3;
        const int h = w->sizeHint().height();
        w->setGeometry(5 + column * (columnWidth + 5), y, columnWidth, h);
        rowHeight = std::max(rowHeight, h);
        if (column == 2) {
            y += rowHeight + 5;
            rowHeight = 0;
        }
    }
    content->resize(3 * (columnWidth + 5) + 5, y + rowHeight);
    area->setWidget(content);
    area->show();
    frame.workDone();
    s.ms = frame.wait();
    s.gapMs = frame.longestGapMs();
    if (s.ms < 0)
        s.error = QStringLiteral("no frame was painted");
    delete area;
    Bench::settle(5);
    return s;
}

// The viewport of a list view (a widget whose parent is a QListView).
bool isListViewport(QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    auto *view = w ? qobject_cast<QListView *>(w->parentWidget()) : nullptr;
    return view && view->viewport() == w;
}

// The list's first rows are painted: the top of the viewport, drawn as it stands, is not one plain fill.
bool showsRows(QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    if (!w || w->width() < 10 || w->height() < 10)
        return false;
    const QImage top = w->grab(QRect(0, 0, w->width(), std::min(w->height(), 60))).toImage();
    const QRgb first = top.pixel(0, 0);
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x)
            if (top.pixel(x, y) != first)
                return true;
    return false;
}

Sample floorList(Bench &bench, const QStringList &rows)
{
    Sample s;
    QListView *view = nullptr;
    FirstFrame frame([&view](QObject *o) { return view && o == view->viewport(); }, showsRows);
    frame.start();
    view = new QListView(&bench.host);
    view->setUniformItemSizes(true);
    view->setModel(new QStringListModel(rows, view));
    view->setGeometry(bench.host.rect());
    view->show();
    frame.workDone();
    s.ms = frame.wait();
    s.gapMs = frame.longestGapMs();
    if (s.ms < 0)
        s.error = QStringLiteral("no frame was painted");
    delete view;
    Bench::settle(5);
    return s;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- Benchmarks -------------------------------------------------------------------------------------

constexpr int kWarmUp = 3;

void BM_Window1000Warm(benchmark::State &state)
{
    Bench bench;
    const QStringList messages = controlsWindow();
    for (int i = 0; i < kWarmUp; ++i) {
        programWindow(bench, messages);
        floorWindow(bench);
    }
    std::vector<double> program, floor;
    bool programFirst = true;
    for (auto _ : state) {
        Sample p, f;
        // Alternating order, so that a drift of the machine's load hits both alike.
        if (programFirst) {
            p = programWindow(bench, messages);
            f = floorWindow(bench);
        } else {
            f = floorWindow(bench);
            p = programWindow(bench, messages);
        }
        programFirst = !programFirst;
        if (!p.error.isEmpty() || !f.error.isEmpty()) {
            state.SkipWithError((p.error + f.error).toUtf8().constData());
            return;
        }
        program.push_back(p.ms);
        floor.push_back(f.ms);
        state.SetIterationTime(p.ms / 1000);
    }
    state.counters["program_ms"] = median(program);
    state.counters["floor_ms"] = median(floor);
    state.counters["ratio"] = median(program) / median(floor);
    state.counters["aim"] = 2;
}
BENCHMARK(BM_Window1000Warm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

QString g_self;

// One cold sample: a child process that opens one window (or the floor's) and prints its time.
double coldSample(const char *kind, QString &error)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(g_self, {QStringLiteral("--cold-sample=") + QLatin1String(kind)});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        error = QStringLiteral("cold sample failed: ") + QLatin1String(kind);
        child.kill();
        return -1;
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    bool ok = false;
    const double ms = out.split('\n').last().toDouble(&ok);
    if (!ok)
        error = QStringLiteral("cold sample gave no time: ") + QString::fromLatin1(out);
    return ok ? ms : -1;
}

void BM_Window1000Cold(benchmark::State &state)
{
    std::vector<double> program, floor;
    bool programFirst = true;
    for (auto _ : state) {
        QString error;
        double p, f;
        if (programFirst) {
            p = coldSample("program", error);
            f = coldSample("floor", error);
        } else {
            f = coldSample("floor", error);
            p = coldSample("program", error);
        }
        programFirst = !programFirst;
        if (!error.isEmpty()) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        program.push_back(p);
        floor.push_back(f);
        state.SetIterationTime(p / 1000);
    }
    state.counters["program_ms"] = median(program);
    state.counters["floor_ms"] = median(floor);
    state.counters["ratio"] = median(program) / median(floor);
}
BENCHMARK(BM_Window1000Cold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_List10000Open(benchmark::State &state)
{
    Bench bench;
    const QStringList messages = listWindow();
    const QStringList rows = listRows();
    programWindow(bench, messages, isListViewport, showsRows);
    floorList(bench, rows);
    std::vector<double> program, floor, gaps, floorGaps;
    for (auto _ : state) {
        const Sample p = programWindow(bench, messages, isListViewport, showsRows);
        const Sample f = floorList(bench, rows);
        if (!p.error.isEmpty() || !f.error.isEmpty()) {
            state.SkipWithError((p.error + f.error).toUtf8().constData());
            return;
        }
        program.push_back(p.ms);
        floor.push_back(f.ms);
        gaps.push_back(p.gapMs);
        floorGaps.push_back(f.gapMs);
        state.SetIterationTime(p.ms / 1000);
    }
    state.counters["program_ms"] = median(program);
    state.counters["floor_ms"] = median(floor);
    state.counters["ratio"] = median(program) / median(floor);
    state.counters["longest_gap_ms"] = median(gaps);
    state.counters["floor_gap_ms"] = median(floorGaps);
}
BENCHMARK(BM_List10000Open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Opens the program's window n times and nothing else (for a profiler: openWindow is the measured part).
int runProgramOnly(int n)
{
    Bench bench;
    const QStringList messages = controlsWindow();
    for (int i = 0; i < n; ++i) {
        const Sample s = programWindow(bench, messages);
        if (!s.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", s.error.toUtf8().constData());
            return 1;
        }
        std::printf("%.3f\n", s.ms);
    }
    return 0;
}

// The child's side of a cold sample: prints the milliseconds of its one window.
int runColdSample(const char *kind)
{
    Bench bench;
    const bool program = std::strcmp(kind, "program") == 0;
    const Sample s = program ? programWindow(bench, controlsWindow()) : floorWindow(bench);
    if (!s.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", s.error.toUtf8().constData());
        return 1;
    }
    std::printf("%.3f\n", s.ms);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    KQBench_Offscreen();
    const char *coldKind = nullptr;
    int programOnly = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cold-sample=", 14) == 0)
            coldKind = argv[i] + 14;
        if (std::strncmp(argv[i], "--program-only=", 15) == 0)
            programOnly = std::atoi(argv[i] + 15);
    }
    QApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    KQBench_WidgetLook();
    if (coldKind)
        return runColdSample(coldKind);
    if (programOnly > 0)
        return runProgramOnly(programOnly);
    return KQBench_Run(argc, argv);
}
