// An editor page that loads but never gets ready, on the real web engine: it is asked whether it is ready
// only until the ready limit, which ends with a debug line; from then on a reading answers the error
// report at once, without asking the page again.
#include "web/content_browser.h"

#include "foundation/work_folder.h"
#include "tests/support/debug_capture.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr int kEngineWaitMs = 60000; // the engine starts slowly on a loaded machine
constexpr int kReadyLimitMs = 1500;

// The page counts how often it is asked for its editor: every readiness check reads "tinyMCE" once.
const QByteArray kNeverReadyPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p>nie bereit</p>
<script>
window.abfragen = 0;
Object.defineProperty(window, 'tinyMCE', { get: function () { window.abfragen++; return undefined; } });
</script></body></html>)";

class ContentBrowserReady : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
        ASSERT_EQ(KQTest_EditorWorkFolder(m_home.path(), kNeverReadyPage), QString());
        CKQContentBrowser::SetEditorReadyLimit(kReadyLimitMs);
        top.resize(800, 700);
    }
    void TearDown() override
    {
        CKQContentBrowser::SetEditorReadyLimit(savedLimit);
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
    }
    // How often the page was asked, read past the control's own script calls (which wait for the
    // editor); -1 without an answer.
    static int asked(CKQContentBrowser &b)
    {
        // The answer may come after the wait gave up: it writes into a value that outlives this call.
        auto n = std::make_shared<std::optional<int>>();
        b.Browser()->page()->runJavaScript(QStringLiteral("window.abfragen"),
                                           [n](const QVariant &v) { *n = v.isValid() ? v.toInt() : -1; });
        if (!KQTest_WaitUntil([&] { return n->has_value(); }, kEngineWaitMs))
            return -1;
        return **n;
    }

    const int savedLimit = CKQContentBrowser::EditorReadyLimit();
    QWidget top;
};

} // namespace

TEST_F(ContentBrowserReady, APageThatNeverGetsReadyIsAskedOnlyUntilTheLimit)
{
    KQDebugCapture capture;
    ASSERT_TRUE(capture.start());
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    // The page loaded and is being asked.
    ASSERT_TRUE(KQTest_WaitUntil([&] { return asked(*b) > 0; }, kEngineWaitMs));
    // Past the limit the asking stops: the count stands still over several poll intervals.
    int before = -1, after = -2;
    ASSERT_TRUE(KQTest_WaitUntil(
        [&] {
            before = asked(*b);
            QTest::qWait(500);
            after = asked(*b);
            return before == after;
        },
        kEngineWaitMs))
        << before << " " << after;
    // A reading now answers the error report without asking the page again.
    EXPECT_FALSE(b->WaitUntilReady());
    const QString html = b->HTML();
    EXPECT_TRUE(html.startsWith(QLatin1String(KQ_BROWSER_ANSWER_PREFIX))) << html.toStdString();
    EXPECT_EQ(asked(*b), after);
    b.reset();

    QString all;
    ASSERT_TRUE(capture.finish(&all));
    EXPECT_TRUE(all.contains("CKQContentBrowser.PollEditorReady")) << all.toStdString();
    EXPECT_TRUE(all.contains("nicht bereit")) << all.toStdString();
}

TEST_F(ContentBrowserReady, ANewLoadOfThePageGetsItsOwnLimit)
{
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    ASSERT_TRUE(KQTest_WaitUntil([&] { return asked(*b) > 0; }, kEngineWaitMs));
    EXPECT_FALSE(b->WaitUntilReady());
    // The same page, now with an editor that gets ready a little later, loaded once more.
    QFile page(m_home.path() + "/work/BIN/TINYMCE/kqHtmlEditor_Standard.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    page.write(R"(<!DOCTYPE html><html><body><script>
setTimeout(function () {
  window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
    getContent: function () { return '<p>da</p>'; } } };
}, 300);
</script></body></html>)");
    page.close();
    b->Browser()->page()->triggerAction(QWebEnginePage::Reload);
    // The new document counts nothing.
    ASSERT_TRUE(KQTest_WaitUntil([&] { return asked(*b) == -1; }, kEngineWaitMs));
    EXPECT_TRUE(b->WaitUntilReady());
    EXPECT_EQ(b->HTML(), "<p>da</p>");
}
