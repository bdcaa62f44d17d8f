// Layout pass of a window with 1,000 controls in nested containers after a width change (the main form
// resized between a wide and a narrow client), and the pure flow arithmetic on the same count.
#include "bench/bench_support.h"
#include "controls/text_ctrl.h"
#include "controls/typed_containers.h"
#include "controls/window.h"
#include "foundation/resources_init.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Dims
{
    int perRow = 4;
    qreal clientW = 800;
    qreal stdW = 150;
};
Dims g_dims;

void installDims()
{
    KQLayout_Dims().objectsPerRow = [] { return g_dims.perRow; };
    KQLayout_Dims().standardObjectWidth = [] { return g_dims.stdW; };
    KQLayout_Dims().clientWidth = [] { return g_dims.clientW; };
    KQLayout_Dims().usableClientHeight = [] { return qreal(600); };
}

CKQCtrl_Description desc(const QStringList &fields)
{
    return CKQCtrl_Description(fields);
}

// 20 group boxes, each with 40 texts and a vertical group holding a two-column element group of 10 texts:
// 1,000 texts in all.
std::unique_ptr<KQ_Fenster> buildWindow()
{
    auto win = std::make_unique<KQ_Fenster>(QStringLiteral("B"), QString(), QString());
    int n = 0;
    auto text = [&] {
        auto *t = new CKQText;
        t->KQ_Text()->setText(QStringLiteral("Objekt %1").arg(++n));
        t->setObjectName(QStringLiteral("T%1").arg(n));
        win->KQ_AddChild(t);
    };
    for (int g = 0; g < 20; ++g) {
        const QString id = QString::number(g);
        new KQ_GruppeBox(win.get(), desc({"B", "GRUPPEBOX", "gb" + id, "", "Gruppe " + id, "1"}));
        for (int i = 0; i < 40; ++i)
            text();
        new KQ_VertGruppe(win.get(), desc({"B", "VERTGRUPPE", "vg" + id, ""}));
        new KQ_ElGruppe(win.get(), desc({"B", "ELEMENTGRUPPE", "eg" + id, "2", "40;60;", ""}));
        for (int i = 0; i < 10; ++i)
            text();
        win->ContentFlowOf()->SetContentFlow(nullptr);
    }
    return win;
}

// Arg 0: the objects keep their width (standard width 150 fits both rows), only lines rewrap;
// Arg 1: the objects change width too (standard width 250: 250 wide at 800, 237 at 500), so every
// control is measured again.
void BM_WindowLayoutAfterWidthChange(benchmark::State &state)
{
    installDims();
    g_dims = Dims();
    g_dims.stdW = state.range(0) ? 250 : 150;
    auto win = buildWindow();
    CKQContentFlow *flow = win->ContentFlowOf();
    win->resize(800, 600);
    win->KQ_Resize(-1, -1); // the first pass creates every geometry
    bool wide = true;
    for (auto _ : state) {
        wide = !wide;
        g_dims.perRow = state.range(0) ? (wide ? 3 : 2) : (wide ? 4 : 3);
        g_dims.clientW = wide ? 800 : 500;
        win->resize(int(g_dims.clientW), 600);
        win->KQ_Resize(-1, -1);
        benchmark::DoNotOptimize(win->ScrollContent()->height());
    }
    // The pass really ran: the window flow follows the client width.
    if (flow->FlowLayout()->width() > g_dims.clientW)
        state.SkipWithError("layout did not follow the width");
    if (auto *t = win->findChild<CKQText *>(QStringLiteral("T1")))
        state.counters["text_width"] = t->width();
    state.counters["controls"] = 1000;
    win.reset();
    KQLayout_ResetDims();
}
BENCHMARK(BM_WindowLayoutAfterWidthChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FlowArrange1000(benchmark::State &state)
{
    QVector<RKQFlowItem> items(1000, RKQFlowItem{150, 40, false});
    for (int i = 50; i < items.size(); i += 50)
        items[i].lineBreak = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(KQFlow_Arrange(items, 780, 5, 5).height);
}
BENCHMARK(BM_FlowArrange1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    KQBench_Offscreen();
    QApplication app(argc, argv);
    kqInitResources();
    return KQBench_Run(argc, argv);
}
