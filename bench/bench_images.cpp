// Forty picture controls naming one large picture file, until every one shows it (decoded off the main
// thread, shared), against the floor of decoding that file once with QImageReader. Run offscreen;
// compare the two times and the bytes held (the controls aim at one decode: about the floor).
#include "bench/bench_support.h"
#include "controls/gui_helpers.h"
#include "controls/image_cache.h"
#include "controls/image_ctrl.h"
#include "controls/style_store.h"
#include "foundation/resources_init.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"

#include <QApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kControls = 40;
// With height 1500 and four bytes per ARGB32 pixel, one decode holds 2000 * 1500 * 4 = 12,000,000
// bytes, about 11.44 MiB.
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

QString g_file;

void BM_PictureControlsSharingOneFile(benchmark::State &state)
{
    qint64 held = 0;
    for (auto _ : state) {
        QWidget top;
        std::vector<std::unique_ptr<CKQBild>> controls;
        for (int i = 0; i < kControls; ++i) {
            // The vector owns the controls although top is their Qt parent; they are deleted
            // before top, and a deleted child leaves its parent's list, so none is freed twice.
            auto b = std::make_unique<CKQBild>(&top);
            b->KQ_Bild()->setBild(g_file);
            b->KQ_ApplyChanges();
            controls.push_back(std::move(b));
        }
        // No event loop runs here, so each turn drains the main queue and Qt's events by hand
        // until no control reports a pending decode.
        for (;;) {
            KQTask_ProcessMainQueue();
            bool pending = false;
            for (const auto &b : controls)
                pending = pending || b->DecodePending();
            if (!pending)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // Read while the controls still exist; the counter keeps the last iteration's value.
        held = KXImageCache_Bytes();
        // Teardown stays out of the measured time, and the controls go before the trim so that
        // none still uses the picture then.
        state.PauseTiming();
        controls.clear();
        KXImageCache_Trim();
        state.ResumeTiming();
    }
    state.counters["controls"] = kControls;
    state.counters["MiB_held"] = double(held) / (1024 * 1024);
}
BENCHMARK(BM_PictureControlsSharingOneFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DecodeTheFileOnce(benchmark::State &state)
{
    qint64 held = 0;
    for (auto _ : state) {
        QImageReader reader(g_file);
        // The fixed format makes the size four bytes per pixel whatever format the reader
        // delivers.
        QImage img = reader.read().convertToFormat(QImage::Format_ARGB32);
        held = img.sizeInBytes();
        benchmark::DoNotOptimize(img);
    }
    state.counters["MiB_held"] = double(held) / (1024 * 1024);
}
BENCHMARK(BM_DecodeTheFileOnce)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction.
    KQBench_Offscreen();
    QApplication app(argc, argv);
    KQBench_WidgetLook();
    KQTask_OpenMainQueue();
    QTemporaryDir work;
    KQFile_SetFolder(KQFolder::Work, work.path() + QLatin1Char('/'));
    g_file = work.path() + QStringLiteral("/gross.png");
    QImage img(kWidth, kHeight, QImage::Format_ARGB32);
    // Pixel (300, 5), for example, becomes red 44, green 5, blue 41.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            img.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    if (!img.save(g_file, "PNG"))
        return 1;
    return KQBench_Run(argc, argv);
}
