// The HTML viewer: the time from creating a viewer to its first painted frame, against the floor of a
// plain text control painting its text in the same run; and the resident memory of the program with one
// viewer open, the web engine's own processes counted.
#include "bench_support.h"

#include "web/content_browser.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/text_ctrl.h"
#include "foundation/resources_init.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QWebEngineView>

#include <unistd.h>

namespace {

double g_floorSeconds = 0;

const QString kPage = QStringLiteral("<body style='margin:0;background:#ff0000'><p>Benchmark</p></body>");

// Resident kilobytes of a process from /proc.
qint64 rssKb(const QString &pid)
{
    QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QString parentOf(const QString &pid)
{
    QFile f(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("PPid:"))
            return QString::fromLatin1(line.mid(5).trimmed());
    return QString();
}

// This process and every process started below it (the web engine's renderer and helpers).
qint64 treeRssKb()
{
    const QString self = QString::number(getpid());
    qint64 total = rssKb(self);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool num = false;
        pid.toInt(&num);
        if (!num || pid == self)
            continue;
        for (QString p = parentOf(pid); !p.isEmpty() && p != QLatin1String("0") && p != QLatin1String("1");
             p = parentOf(p))
            if (p == self) {
                total += rssKb(pid);
                break;
            }
    }
    return total;
}

// Waits until the view has painted the page's red background.
bool waitFirstFrame(CKQContentBrowser *b)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!b->Browser()->isVisible())
            continue;
        const QImage img = b->Browser()->grab().toImage();
        if (img.width() > 20 && img.height() > 20) {
            const QColor c = img.pixelColor(img.width() / 2, img.height() - 5);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    }
    return false;
}

void BM_Floor_TextControlFirstFrame(benchmark::State &state)
{
    QWidget top;
    top.resize(500, 400);
    top.show();
    QElapsedTimer clock;
    qint64 total = 0;
    for (auto _ : state) {
        clock.start();
        auto *text = new CKQText(&top);
        text->setGeometry(0, 0, 400, 300);
        text->KQ_Text()->setText(QStringLiteral("Benchmark"));
        text->show();
        text->KQ_ApplyChanges();
        benchmark::DoNotOptimize(text->grab().toImage().pixel(1, 1));
        total += clock.nsecsElapsed();
        delete text;
    }
    g_floorSeconds = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_Floor_TextControlFirstFrame)->Unit(benchmark::kMillisecond);

void BM_HtmlViewer_FirstFrame(benchmark::State &state)
{
    QWidget top;
    top.resize(500, 400);
    top.show();
    QElapsedTimer clock;
    qint64 total = 0;
    for (auto _ : state) {
        clock.start();
        auto *b = new CKQContentBrowser(&top, QStringLiteral("VIEWER"));
        b->setGeometry(0, 0, 400, 300);
        b->show();
        b->SetHTML(kPage);
        if (!waitFirstFrame(b))
            state.SkipWithError("no frame painted");
        total += clock.nsecsElapsed();
        delete b;
    }
    const double mean = double(total) / 1e9 / double(qMax<qint64>(1, state.iterations()));
    if (g_floorSeconds > 0)
        state.counters["ratio"] = mean / g_floorSeconds;
}
// The first iteration starts the engine itself; later ones show the per-viewer cost.
BENCHMARK(BM_HtmlViewer_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HtmlViewer_ResidentMemory(benchmark::State &state)
{
    QWidget top;
    top.resize(500, 400);
    top.show();
    const qint64 before = treeRssKb();
    auto *b = new CKQContentBrowser(&top, QStringLiteral("VIEWER"));
    b->setGeometry(0, 0, 400, 300);
    b->show();
    b->SetHTML(kPage);
    if (!waitFirstFrame(b))
        state.SkipWithError("no frame painted");
    qint64 with = 0;
    for (auto _ : state)
        with = treeRssKb();
    state.counters["rss_MB_one_viewer"] = double(with) / 1024.0;
    state.counters["rss_MB_without_viewer"] = double(before) / 1024.0;
    delete b;
}
BENCHMARK(BM_HtmlViewer_ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return KQBench_WidgetMain(argc, argv);
}
