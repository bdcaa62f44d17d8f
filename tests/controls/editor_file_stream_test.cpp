// The editor's files reach the engine as streams from the descriptor that was checked: a page that asks
// for a big file many times at once costs the program no copy per request, at most a bounded number of
// files is open at once, and a file past the bound is refused. On the real web engine.
#include "tests/support/proc_status.h"
#include "web/content_browser.h"
#include "web/editor_scheme.h"
#include "web/local_file_guard.h"

#include "foundation/work_folder.h"
#include "tests/session/tsan_build.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>

namespace {

// A sanitizer's allocator keeps freed memory for a while (the engine's read buffers among them) and adds
// its own: there the margin is wider, still far below one copy per request.
#if defined(KQ_ASAN_BUILD) || defined(KQ_TSAN_BUILD)
constexpr qint64 kCopiesMargin = 6;
#else
constexpr qint64 kCopiesMargin = 2;
#endif

class EditorFileStream : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
        home = QDir(m_home.path()).canonicalPath();
        const QString bin = home + "/work/BIN/";
        editorDir = bin + "TINYMCE";
        ASSERT_TRUE(QDir().mkpath(editorDir));
        KQFile_SetFolder(KQFolder::Work, home + "/work/");
        KQFile_SetFolder(KQFolder::ProgramData, bin);
        top.resize(800, 700);
    }
    void TearDown() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
    }
    void writeFile(const QString &name, const QByteArray &data)
    {
        QFile f(editorDir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }

    QString home, editorDir;
    QWidget top;
};

} // namespace

TEST_F(EditorFileStream, TheStreamGivesTheFileAsItWasWhenOpenedAndEndsWhenItIsCut)
{
    writeFile("f.js", "0123456789");
    KQFd fd;
    qint64 size = -1;
    ASSERT_EQ(KQWeb_OpenEditorFile(editorDir, "f.js", fd, size), 0);
    EXPECT_EQ(size, 10);
    KQEditorFileDevice device(std::move(fd), size);
    EXPECT_TRUE(device.isOpen());
    EXPECT_FALSE(device.isSequential());
    EXPECT_EQ(device.read(4), "0123");
    // The engine may seek (a range request) and read on from there.
    ASSERT_TRUE(device.seek(7));
    EXPECT_EQ(device.read(100), "789");
    EXPECT_TRUE(device.atEnd());
    EXPECT_EQ(device.read(100), QByteArray());

    // A file that grows after it was opened gives no more than it held then.
    {
        QFile f(editorDir + "/f.js");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(1000, 'x'));
    }
    ASSERT_TRUE(device.seek(0));
    EXPECT_EQ(device.readAll(), "0123456789");

    // One cut short meanwhile ends in an error, never in a wait for bytes that do not come.
    KQFd fd2;
    ASSERT_EQ(KQWeb_OpenEditorFile(editorDir, "f.js", fd2, size), 0);
    EXPECT_EQ(size, 1010);
    KQEditorFileDevice cut(std::move(fd2), size);
    ASSERT_TRUE(QFile::resize(editorDir + "/f.js", 5));
    char buf[64];
    EXPECT_EQ(cut.read(buf, sizeof buf), 5);
    EXPECT_EQ(cut.read(buf, sizeof buf), -1);

    // The bound of one file: the editor's largest file is about 1 MiB.
    EXPECT_GE(KQ_EDITOR_FILE_MAX_BYTES, qint64(8) << 20);
    ASSERT_TRUE(QFile::resize(editorDir + "/f.js", KQ_EDITOR_FILE_MAX_BYTES));
    KQFd atBound, pastBound;
    EXPECT_EQ(KQWeb_OpenEditorFile(editorDir, "f.js", atBound, size), 0);
    EXPECT_TRUE(atBound.valid());
    ASSERT_TRUE(QFile::resize(editorDir + "/f.js", KQ_EDITOR_FILE_MAX_BYTES + 1));
    EXPECT_EQ(KQWeb_OpenEditorFile(editorDir, "f.js", pastBound, size), EFBIG);
    EXPECT_FALSE(pastBound.valid());
}

TEST_F(EditorFileStream, ThirtyRequestsAtOnceOfBigFilesCostThePageNoCopyOfThem)
{
    // A script of the largest size answered (a comment around a counter), and one of 64 MiB, past it.
    const QByteArray tail = "*/ window.geladen = (window.geladen || 0) + 1;\n";
    QByteArray script = "/*";
    script += QByteArray(KQ_EDITOR_FILE_MAX_BYTES - script.size() - tail.size(), 'x');
    script += tail;
    ASSERT_NO_FATAL_FAILURE(writeFile("gross.js", script));
    script.clear();
    ASSERT_NO_FATAL_FAILURE(writeFile("riesig.js", "/*"));
    ASSERT_TRUE(QFile::resize(editorDir + "/riesig.js", qint64(64) << 20));
    ASSERT_NO_FATAL_FAILURE(writeFile("kqHtmlEditor_Standard.html", R"(<!DOCTYPE html><html><head>
<meta charset="utf-8"></head><body style="margin:0;background:#00ff00"><script>
var fertig = 0, fehler = 0;
function lade(name, n) {
  var s = document.createElement('script');
  s.async = true;
  s.onload = function () { fertig++; };
  s.onerror = function () { fehler++; };
  s.src = name + '?' + n;
  document.head.appendChild(s);
}
function los() { for (var i = 0; i < 30; i++) { lade('gross.js', i); lade('riesig.js', i); } }
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return ''; } } };
</script></body></html>)"));

    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    KQEditorSchemeHandler *files = KQWeb_EditorFiles();
    for (int i = 0; i < 300 && b->KQ_JSEval("typeof los") != "function"; ++i)
        QTest::qWait(100);
    ASSERT_EQ(b->KQ_JSEval("typeof los"), "function");
    QTest::qWait(500);
    ASSERT_EQ(files->OpenFiles(), 0);

    // The idle editor's memory, and the peak from here on.
    KQTest_ResetPeak();
    const qint64 idleKb = KQTest_StatusKb("VmRSS");
    ASSERT_GT(idleKb, 0);
    b->KQ_JSEval("los(); 'ok'");
    int mostOpen = 0;
    bool waited = false;
    // The renderer parses 480 MiB of scripts: slow on a loaded machine, whatever the program does.
    QElapsedTimer clock;
    clock.start();
    while (b->KQ_JSEval("fertig + fehler") != "60" && clock.elapsed() < KQTest_BudgetMs(200000)) {
        mostOpen = qMax(mostOpen, files->OpenFiles());
        waited = waited || files->WaitingRequests() > 0;
        QTest::qWait(50);
    }
    const qint64 peakKb = KQTest_StatusKb("VmHWM");
    // Every request of the file at the bound ran its script whole; every one past it was refused.
    EXPECT_EQ(b->KQ_JSEval("fertig + ' ' + fehler + ' ' + window.geladen"), "30 30 30");
    EXPECT_LE(mostOpen, KQ_EDITOR_FILES_OPEN_MAX);
    EXPECT_GT(mostOpen, 0);
    // The requests came faster than they ended: some waited for a file to end.
    EXPECT_TRUE(waited);
    // Thirty requests of a 16 MiB file went through; not even two copies of it were held at once.
    EXPECT_LT(peakKb - idleKb, kCopiesMargin * KQ_EDITOR_FILE_MAX_BYTES / 1024)
        << "idle " << idleKb << " kB, peak " << peakKb << " kB";
    QTest::qWait(200);
    EXPECT_EQ(files->OpenFiles(), 0);
    EXPECT_EQ(files->WaitingRequests(), 0);
}
