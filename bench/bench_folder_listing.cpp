// A recursive folder listing with file infos in a task, as the server's folder-content command runs it, with
// and without its progress on the status box shown at every step (the main thread shows it on a real status
// box meanwhile). "ratio" is the time with the progress over the time without it.
#include "bench/bench_support.h"

#include "foundation/folder_ops.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"
#include "shell/box_base.h"
#include "shell/status_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 1000;

struct Tree
{
    QTemporaryDir dir;
    Tree()
    {
        const QString work = dir.path() + QStringLiteral("/work/");
        for (int d = 0; d < kFolders; ++d) {
            const QString folder = work + QStringLiteral("Daten/liste/d%1/").arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                QFile file(folder + QStringLiteral("datei_%1.txt").arg(f));
                if (file.open(QIODevice::WriteOnly))
                    file.write("x");
            }
        }
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::Data, work + QStringLiteral("Daten/"));
    }
};

// Lists in a task while the main thread runs its hand-offs and events; answers the milliseconds taken.
double listOnce(double statusTime, qsizetype &lines)
{
    QStringList list;
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    std::thread task([&] {
        KQFile_ScanFolder(list, QStringLiteral("*Daten*liste"), true, true, statusTime);
        done = true;
    });
    while (!done) {
        KQTask_ProcessMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    task.join();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    lines = list.size();
    KQMain_SetStatusZusatz(QStringLiteral("*"));
    return ms;
}

void BM_FolderListingWithProgress(benchmark::State &state)
{
    static Tree tree;
    QWidget host;
    host.resize(900, 700);
    host.show();
    KQBox_SetHost(&host);
    CKQStatusBox box(&host);
    KQMain_Hooks().setStatus
        = [&box](const QString &text, const QString &action) { box.SetStatus(text, action); };
    KQMain_SetStatus(QStringLiteral("Ordner wird gelesen"));

    double plain = 0;
    double paced = 0;
    qsizetype lines = 0;
    for (auto _ : state) {
        plain += listOnce(0, lines);
        paced += listOnce(-1, lines);
    }
    const double n = double(state.iterations());
    state.counters["entries"] = double(lines);
    state.counters["plain_ms"] = plain / n;
    state.counters["progress_ms"] = paced / n;
    state.counters["ratio"] = plain > 0 ? paced / plain : 0;
    KQMain_SetStatus(QStringLiteral("*"));
    KQMain_Hooks().setStatus = nullptr;
    KQBox_SetHost(nullptr);
}
BENCHMARK(BM_FolderListingWithProgress)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return KQBench_WidgetMain(argc, argv);
}
