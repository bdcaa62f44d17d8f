// Selection list with long lists: loading a payload of 100,000 entries into the inline list (data,
// rows, layout) and filtering it step by step as the user types a search text.
#include "bench/bench_support.h"
#include "controls/selection_list.h"
#include "controls/style_store.h"
#include "foundation/resources_init.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

const QChar kB(0x009B);
const QChar kC(0x009C);

QString makePayload(int n)
{
    static const char *const words[]
        = {"Apfel", "Birne", "Kirsche", "Pflaume", "Traube", "Melone", "Zitrone", "Feige"};
    QString s;
    s.reserve(n * 40);
    for (int i = 0; i < n; ++i) {
        s += QStringLiteral("K%1").arg(i);
        s += kC;
        s += QStringLiteral("%1 %2 Nummer %3")
                 .arg(QLatin1String(words[i % 8]), QLatin1String(words[(i / 8) % 8]))
                 .arg(i);
        s += kB;
    }
    return s;
}

void BM_LoadList(benchmark::State &state)
{
    const QString payload = makePayload(int(state.range(0)));
    for (auto _ : state) {
        QWidget window;
        window.resize(400, 600);
        auto *a = new CKQAuswahl(&window);
        a->SucheImmerSichtbar = true;
        a->KQ_SetAuswahlAnzeige(QStringLiteral("LISTE"));
        a->KQ_SetData(payload);
        a->KQ_Resize(400, 600);
        // The first showing lays the rows out and paints them.
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(a->ListView()->Model()->rowCount());
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadList)->Arg(100000)->Unit(benchmark::kMillisecond);

// One iteration types the search text one character at a time and clears it again; the time per
// character is the filter step.
void BM_FilterTyping(benchmark::State &state)
{
    QWidget window;
    window.resize(400, 600);
    auto *a = new CKQAuswahl(&window);
    a->SucheImmerSichtbar = true;
    a->KQ_SetAuswahlAnzeige(QStringLiteral("LISTE"));
    a->KQ_SetData(makePayload(int(state.range(0))));
    a->KQ_Resize(400, 600);
    window.show();
    QLineEdit *search = a->SuchEingabe();
    const QString typed = QStringLiteral("kirsche apfel 12");
    qint64 steps = 0;
    qint64 totalNs = 0;
    qint64 maxNs = 0;
    for (auto _ : state) {
        QString text;
        for (const QChar c : typed) {
            text += c;
            QElapsedTimer t;
            t.start();
            search->setText(text);
            QApplication::processEvents();
            const qint64 ns = t.nsecsElapsed();
            totalNs += ns;
            maxNs = std::max(maxNs, ns);
            ++steps;
        }
        benchmark::DoNotOptimize(a->ListView()->Model()->rowCount());
        state.PauseTiming();
        search->clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["step_mean_ms"] = steps ? double(totalNs) / steps / 1e6 : 0;
    state.counters["step_max_ms"] = double(maxNs) / 1e6;
}
BENCHMARK(BM_FilterTyping)->Arg(100000)->Unit(benchmark::kMillisecond);

// A list of three entries, the middle one of a million characters, as it stands on the screen: the time
// of one repaint of the list against the floor of the same list with a short middle entry, measured in
// the same run.
double listRepaintMs(const QString &middle, int repaints)
{
    QWidget window;
    window.resize(400, 600);
    auto *a = new CKQAuswahl(&window);
    a->KQ_SetAuswahlAnzeige(QStringLiteral("LISTE"));
    a->KQ_SetData(QStringLiteral("K0") + kC + QStringLiteral("Erste") + kB + QStringLiteral("K1") + kC
                  + middle + kB + QStringLiteral("K2") + kC + QStringLiteral("Letzte") + kB);
    a->KQ_Resize(400, 600);
    window.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repaints; ++i)
        a->ListView()->viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6 / repaints;
}

void BM_ListWithAHugeEntryRepaint(benchmark::State &state)
{
    QString words;
    for (int i = 0; words.size() < state.range(0); ++i)
        words += QStringLiteral("Wort%1 ").arg(i);
    const double floor = listRepaintMs(QStringLiteral("Kurz"), 20);
    double ms = 0;
    for (auto _ : state) {
        ms = listRepaintMs(words, 5);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["chars"] = double(words.size());
    state.counters["repaint_ms"] = ms;
    state.counters["floor_ms"] = floor;
    state.counters["ratio"] = floor > 0 ? ms / floor : 0;
}
BENCHMARK(BM_ListWithAHugeEntryRepaint)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    KQBench_Offscreen();
    QApplication app(argc, argv);
    kqInitResources();
    LoadStyle(QStringLiteral("STANDARD"));
    return KQBench_Run(argc, argv);
}
