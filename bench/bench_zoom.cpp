// One zoom step (Ctrl + "+" or Ctrl + "-") of a shown window with 1,000 controls in nested containers,
// against the floor measured in the same run: every widget of the same tree moved to its scaled place
// with one setGeometry each from a ready list, the least any zoom of a widget tree costs. Printed: the
// time per step, the floor and their ratio. The aim is one frame (16 ms) per step.
#include "bench/bench_support.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/text_ctrl.h"
#include "controls/typed_containers.h"
#include "controls/window.h"
#include "foundation/resources_init.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

CKQCtrl_Description desc(const QStringList &fields)
{
    return CKQCtrl_Description(fields);
}

// 20 group boxes, each with 40 texts and a vertical group holding a two-column element group of 10 texts.
std::unique_ptr<KQ_Fenster> buildWindow()
{
    auto win = std::make_unique<KQ_Fenster>(QStringLiteral("B"), QString(), QStringLiteral("ZOOM=J"));
    int n = 0;
    auto text = [&] {
        auto *t = new CKQText;
        t->KQ_Text()->setText(QStringLiteral("Objekt %1").arg(++n));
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

void collect(QWidget *w, std::vector<QWidget *> &out)
{
    for (QObject *c : w->children())
        if (c->isWidgetType()) {
            out.push_back(static_cast<QWidget *>(c));
            collect(static_cast<QWidget *>(c), out);
        }
}

void BM_ZoomStep1000Controls(benchmark::State &state)
{
    KQLayout_Dims().objectsPerRow = [] { return 4; };
    KQLayout_Dims().standardObjectWidth = [] { return qreal(150); };
    KQLayout_Dims().clientWidth = [] { return qreal(800); };
    KQLayout_Dims().usableClientHeight = [] { return qreal(600); };
    auto win = buildWindow();
    win->resize(800, 600);
    win->show();
    win->KQ_Resize(800, 600);
    QApplication::processEvents();

    // The floor: the same tree's widgets set to their places 5 % larger and back, from ready lists.
    std::vector<QWidget *> widgets;
    collect(win->ScrollContent(), widgets);
    std::vector<QRect> small, large;
    for (QWidget *w : widgets) {
        small.push_back(w->geometry());
        const QRect g = w->geometry();
        large.push_back(QRect(qRound(g.x() * 1.05), qRound(g.y() * 1.05), qRound(g.width() * 1.05),
                              qRound(g.height() * 1.05)));
    }
    constexpr int kFloorPasses = 40;
    const auto f0 = Clock::now();
    for (int pass = 0; pass < kFloorPasses; ++pass) {
        const std::vector<QRect> &to = pass % 2 ? small : large;
        for (size_t i = 0; i < widgets.size(); ++i)
            widgets[i]->setGeometry(to[i]);
    }
    const double floorMs
        = std::chrono::duration<double, std::milli>(Clock::now() - f0).count() / kFloorPasses;

    // Steps between 105 % and 110 %: each one takes the tree from one scale to another.
    win->SetZoomFaktor(1.05);
    double stepsMs = 0;
    bool in = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        win->SetZoomFaktor(win->ZoomScale() + (in ? 0.05 : -0.05));
        stepsMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        in = !in;
    }
    if (win->ZoomLayer().PlacedCount() < 1000 || win->ContentScale() < 1.05)
        state.SkipWithError("the zoom did not place the tree");
    const double perStep = stepsMs / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["step_ms"] = perStep;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = floorMs > 0 ? perStep / floorMs : 0;
    state.counters["widgets"] = double(widgets.size());
    win.reset();
    KQLayout_ResetDims();
}
BENCHMARK(BM_ZoomStep1000Controls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return KQBench_WidgetMain(argc, argv);
}
