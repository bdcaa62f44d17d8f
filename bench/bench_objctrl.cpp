// The object controller's window build: "FENSTER_OBJEKTE_ERSTELLEN" with 1,000 controls (buttons,
// texts and inputs in turn) from the command text (each description split from its wire form), then
// "FENSTER_ANZEIGEN" and the first painted frame of the window. Run offscreen; the aim is under 150 ms.
#include "bench/bench_support.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/window.h"
#include "foundation/main_hooks.h"
#include "foundation/resources_init.h"
#include "foundation/tasks.h"
#include "shell/obj_ctrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

QString field(const QStringList &fields)
{
    return fields.join(QChar(0x03)) + QChar(0x03);
}

QStringList windowObjects(const QString &win, int count)
{
    QStringList objects;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("O%1").arg(i);
        switch (i % 3) {
        case 0:
            objects << field({win, QStringLiteral("BUTTON"), name, QString(),
                              QStringLiteral("Knopf %1").arg(i), QString(), QString(), QString(), QString(),
                              QString()});
            break;
        case 1:
            objects << field({win, QStringLiteral("TEXT"), name, QStringLiteral("Text %1").arg(i), QString(),
                              QString(), QString(), QString(), QString()});
            break;
        default:
            objects << field({win, QStringLiteral("EINGABE"), name, QStringLiteral("%1").arg(i),
                              QStringLiteral("TEXT"), QStringLiteral("40")});
        }
    }
    return objects;
}

void BM_WindowWith1000Controls(benchmark::State &state)
{
    KQObjCtrl_ResetEnv();
    KQObjCtrl_Env().clientSize = [] { return QSizeF(1200, 800); };
    KQObjCtrl_Env().sendEvent = [](const QString &) {};
    auto ctrl = std::make_unique<CKQObjCtrl>();
    const int count = int(state.range(0));
    const QStringList objects = windowObjects(QStringLiteral("W1"), count);
    // Where the time goes, in ms per iteration: creation, showing (layout), first paint.
    double createMs = 0, showMs = 0, paintMs = 0;
    QElapsedTimer phase;
    for (auto _ : state) {
        phase.start();
        ctrl->TCPFunctions(QStringLiteral("FENSTER_ERSTELLEN"),
                           {QStringLiteral("W1"), QStringLiteral("Bench"), QString()});
        const QString made = ctrl->TCPFunctions(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), objects);
        createMs += phase.nsecsElapsed() / 1e6;
        phase.start();
        const QString shown = ctrl->TCPFunctions(QStringLiteral("FENSTER_ANZEIGEN"), {QStringLiteral("W1")});
        showMs += phase.nsecsElapsed() / 1e6;
        if (made != QLatin1String("OK") || shown != QLatin1String("OK")) {
            state.SkipWithError((made + QStringLiteral(" / ") + shown).toUtf8().constData());
            break;
        }
        phase.start();
        KQ_Fenster *w = ctrl->Window_Aktiv_Ptr();
        const QPixmap frame = w->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        paintMs += phase.nsecsElapsed() / 1e6;
        state.PauseTiming();
        ctrl->TCPFunctions(QStringLiteral("FENSTER_LOESCHEN"), {QStringLiteral("W1")});
        KQTask_ProcessMainQueue();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    ctrl.reset();
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["create_ms"] = createMs / n;
    state.counters["show_ms"] = showMs / n;
    state.counters["paint_ms"] = paintMs / n;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WindowWith1000Controls)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    KQBench_Offscreen();
    QApplication app(argc, argv);
    kqInitResources();
    KX_Font_Init();
    LoadStyle(QStringLiteral("STANDARD"));
    KQMain_Hooks().beenden = [] { return false; };
    return KQBench_Run(argc, argv);
}
