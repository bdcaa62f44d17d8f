// The real program on a private Xvfb display: a page the server planted in the editor page's place loads
// a big file of the editor's folder thirty times at once when the user clicks it. The program's resident
// peak meanwhile stays within a small margin of the idle editor's, every request gets the whole file, and
// a file past the editor's bound is refused.
#include "tests/e2e/e2e_web.h"
#include "tests/support/proc_status.h"

#include <QDir>

#include <iostream>

using namespace e2e;

namespace {

const QColor kIdleColour(0, 255, 0);            // the page, ready
const QColor kDoneColour(0, 0, 255);            // the page, once every request has ended
constexpr qint64 kFileBytes = qint64(16) << 20; // the largest file the editor's scheme answers
// A sanitizer's allocator keeps freed memory for a while (the engine's read buffers among them) and adds
// its own: there the margin is wider, still far below one copy per request.
#if defined(KQ_ASAN_BUILD) || defined(KQ_TSAN_BUILD)
constexpr qint64 kCopiesMargin = 6;
#else
constexpr qint64 kCopiesMargin = 2;
#endif

const QByteArray kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#00ff00;height:100%"><div style="height:2000px"></div>
<script>
var fertig = 0, fehler = 0, gestartet = false;
function lade(name, n) {
  var s = document.createElement('script');
  s.async = true;
  s.onload = function () { fertig++; ende(); };
  s.onerror = function () { fehler++; ende(); };
  s.src = name + '?' + n;
  document.head.appendChild(s);
}
function ende() { if (fertig + fehler == 60) document.body.style.background = '#0000ff'; }
document.addEventListener('mousedown', function () {
  if (gestartet) return;
  gestartet = true;
  for (var i = 0; i < 30; i++) { lade('gross.js', i); lade('riesig.js', i); }
});
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return 'Inhalt:' + fertig + ' ' + fehler + ' ' + window.geladen; } } };
</script></body></html>)";

class E2EWebEditorFilesMemory : public WebProgramTest
{
};

} // namespace

TEST_F(E2EWebEditorFilesMemory, ThirtyRequestsAtOnceOfABigFileCostTheProgramNoCopyOfIt)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    // The big files lie in the editor's folder of the work folder (how they came there does not matter
    // here): one at the bound, a script that counts itself, and one of 64 MiB, past it.
    const QString editorDir = m_home.path() + QStringLiteral("/vorlak/BIN/TINYMCE");
    ASSERT_TRUE(QDir().mkpath(editorDir));
    {
        const QByteArray tail = "*/ window.geladen = (window.geladen || 0) + 1;\n";
        QFile f(editorDir + QStringLiteral("/gross.js"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("/*");
        f.write(QByteArray(kFileBytes - 2 - tail.size(), 'x'));
        f.write(tail);
        QFile g(editorDir + QStringLiteral("/riesig.js"));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("/*");
        ASSERT_TRUE(g.resize(qint64(64) << 20));
    }

    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FILE_DOWNLOAD<02>*Bin*TINYMCE/kqHtmlEditor_Standard.html<03>"
              + QString::fromLatin1(kPage.toBase64()) + "<03><02><01>")
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>")
        .send("FUNK<02>EINGABE<02>Notiz<03><03>HTML<03><03><03><02><01>")
        .expect("FUNK<02>EINGABE<02>Inhalt:30 30 30<02><01>")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

    const QRect page = waitForColour(x, kIdleColour, 6, 2000, kWebWaitMs);
    ASSERT_FALSE(page.isNull()) << server.report().toStdString() << programOutput();
    const QPoint ok = inputBoxOkButton(x.grab(), page);
    ASSERT_FALSE(ok.isNull()) << "no footer found";
    QThread::msleep(1000); // the editor settles

    // The idle editor's resident size; the peak starts again from it.
    const qint64 pid = process.processId();
    ASSERT_TRUE(KQTest_ResetPeak(pid));
    const qint64 idleKb = KQTest_StatusKb("VmRSS", pid);
    ASSERT_GT(idleKb, 0);

    ASSERT_TRUE(x.click(page.center()));
    const QRect done = waitForColour(x, kDoneColour, 6, 2000, KQTest_BudgetMs(200000));
    ASSERT_FALSE(done.isNull()) << programOutput();
    const qint64 peakKb = KQTest_StatusKb("VmHWM", pid);
    keepShot(x, QStringLiteral("web_editor_files_memory"));

    // Every request of the file at the bound went through whole (the answer counts them).
    ASSERT_TRUE(x.click(ok));
    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
    // 30 requests of 16 MiB: less than two copies of the file above the idle editor.
    EXPECT_LT(peakKb - idleKb, kCopiesMargin * kFileBytes / 1024)
        << "idle " << idleKb << " kB, peak " << peakKb << " kB";
    std::cout << "[ NOTE     ] idle editor " << idleKb / 1024 << " MB, peak during the requests "
              << peakKb / 1024 << " MB\n";
}
