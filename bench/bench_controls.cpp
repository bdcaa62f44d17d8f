// Creating, laying out and painting 1,000 buttons in the toolkit's scroll box, against the floor of
// 1,000 plain QPushButtons placed with setGeometry in a QScrollArea. Run offscreen; compare the two
// times (the toolkit aims at no more than three times the floor).
#include "bench/bench_support.h"
#include "controls/button_ctrl.h"
#include "controls/gui_helpers.h"
#include "controls/scroll_box.h"
#include "controls/style_store.h"
#include "foundation/resources_init.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

#include <benchmark/benchmark.h>

namespace {

constexpr int kButtons = 1000;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

void BM_KQButtonsInScrollBox(benchmark::State &state)
{
    for (auto _ : state) {
        auto *top = new QWidget;
        top->resize(kWidth, kHeight);
        auto *box = new CKQScrollbox(top);
        box->setGeometry(0, 0, kWidth, kHeight);
        box->KQ_SetAlign(TKQAlign::Client);
        for (int i = 0; i < kButtons; ++i) {
            auto *bt = new CKQButton;
            bt->KQ_SetValue(QStringLiteral("Knopf ") + QString::number(i));
            box->KQ_AddChild(bt);
            bt->move(0, i * 40); // placed like the floor's buttons; the layout gives each its height
        }
        box->KQ_Resize(kWidth, kHeight);
        QPixmap shot = top->grab();
        benchmark::DoNotOptimize(shot);
        state.PauseTiming();
        delete top;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["buttons"] = kButtons;
}
BENCHMARK(BM_KQButtonsInScrollBox)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_QPushButtonsInScrollArea(benchmark::State &state)
{
    for (auto _ : state) {
        auto *top = new QWidget;
        top->resize(kWidth, kHeight);
        auto *area = new QScrollArea(top);
        area->setGeometry(0, 0, kWidth, kHeight);
        auto *inner = new QWidget;
        const int h = 40;
        for (int i = 0; i < kButtons; ++i) {
            auto *bt = new QPushButton(QStringLiteral("Knopf ") + QString::number(i), inner);
            bt->setGeometry(0, i * h, kWidth - 20, h);
        }
        inner->resize(kWidth - 20, kButtons * h);
        area->setWidget(inner);
        QPixmap shot = top->grab();
        benchmark::DoNotOptimize(shot);
        state.PauseTiming();
        delete top;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["buttons"] = kButtons;
}
BENCHMARK(BM_QPushButtonsInScrollArea)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return KQBench_WidgetMain(argc, argv);
}
