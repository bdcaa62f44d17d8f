// The HTML viewer: the time from creating a viewer to its first painted frame, against the floor of a
// plain text control painting its text in the same run; and the resident memory of the program with one
// viewer open, the web engine's own processes counted.
// The editor's files: the program's resident peak while a page loads thirty scripts of the largest file
// the editor's scheme answers at once ("peak_MB", /proc/self/status VmHWM after a reset through
// /proc/self/clear_refs, above the idle editor), against the floor of reading that file once whole in the
// same run ("ratio"; "aim": less than one such copy for all thirty requests together).
#include "bench_support.h"
#include "tests/support/proc_status.h"

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/text_ctrl.h"
#include "foundation/resources_init.h"
#include "foundation/work_folder.h"
#include "web/content_browser.h"
#include "web/editor_scheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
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

// The editor's folder in a temporary work folder, with a script of the largest size answered and a page
// that loads it thirty times at once when asked.
struct EditorFolder
{
    QTemporaryDir home;
    QString dir;
    bool ok = false;

    EditorFolder()
    {
        const QString work = QDir(home.path()).canonicalPath() + QStringLiteral("/work/");
        dir = work + QStringLiteral("BIN/TINYMCE");
        if (!QDir().mkpath(dir))
            return;
        KQFile_SetFolder(KQFolder::Work, work);
        KQFile_SetFolder(KQFolder::ProgramData, work + QStringLiteral("BIN/"));
        const QByteArray tail = "*/ window.geladen = (window.geladen || 0) + 1;\n";
        QByteArray script = "/*";
        script += QByteArray(KQ_EDITOR_FILE_MAX_BYTES - script.size() - tail.size(), 'x');
        script += tail;
        ok = write(QStringLiteral("gross.js"), script)
             && write(QStringLiteral("kqHtmlEditor_Standard.html"), R"(<!DOCTYPE html><html><body><script>
var fertig = 0;
function los() {
  for (var i = 0; i < 30; i++) {
    var s = document.createElement('script');
    s.async = true;
    s.onload = s.onerror = function () { fertig++; };
    s.src = 'gross.js?' + Math.random();
    document.head.appendChild(s);
  }
}
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return ''; } } };
</script></body></html>)");
    }
    ~EditorFolder() { KQFile_ResetFolders(); }
    bool write(const QString &name, const QByteArray &data) const
    {
        QFile f(dir + QLatin1Char('/') + name);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};

double g_floorCopyKb = 0;

// The floor: the peak of reading the file once whole, as one request used to cost.
void BM_Floor_EditorFileReadWhole(benchmark::State &state)
{
    EditorFolder folder;
    if (!folder.ok) {
        state.SkipWithError("no editor folder");
        return;
    }
    qint64 peakKb = 0;
    for (auto _ : state) {
        KQTest_ResetPeak();
        const qint64 before = KQTest_StatusKb("VmRSS");
        QFile f(folder.dir + QStringLiteral("/gross.js"));
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the file");
            return;
        }
        const QByteArray whole = f.readAll();
        benchmark::DoNotOptimize(whole.constData());
        peakKb = qMax(peakKb, KQTest_StatusKb("VmHWM") - before);
    }
    g_floorCopyKb = double(peakKb);
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
}
BENCHMARK(BM_Floor_EditorFileReadWhole)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditorFiles_ThirtyRequestsAtOncePeak(benchmark::State &state)
{
    EditorFolder folder;
    if (!folder.ok) {
        state.SkipWithError("no editor folder");
        return;
    }
    QWidget top;
    top.resize(500, 400);
    top.show();
    auto *b = new CKQContentBrowser(&top, QStringLiteral("EDITOR"));
    b->setGeometry(0, 0, 400, 300);
    b->show();
    QElapsedTimer wait;
    wait.start();
    while (b->KQ_JSEval(QStringLiteral("typeof los")) != QLatin1String("function") && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    qint64 peakKb = 0;
    for (auto _ : state) {
        KQTest_ResetPeak();
        const qint64 idle = KQTest_StatusKb("VmRSS");
        b->KQ_JSEval(QStringLiteral("fertig = 0; window.geladen = 0; los(); 'ok'"));
        wait.start();
        while (b->KQ_JSEval(QStringLiteral("fertig")) != QLatin1String("30") && wait.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (b->KQ_JSEval(QStringLiteral("window.geladen")) != QLatin1String("30")) {
            state.SkipWithError("the scripts did not all load");
            break;
        }
        peakKb = qMax(peakKb, KQTest_StatusKb("VmHWM") - idle);
    }
    delete b;
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    if (g_floorCopyKb > 0) {
        state.counters["ratio"] = double(peakKb) / g_floorCopyKb;
        state.counters["aim"] = 1;
    }
}
BENCHMARK(BM_EditorFiles_ThirtyRequestsAtOncePeak)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return KQBench_WidgetMain(argc, argv);
}
