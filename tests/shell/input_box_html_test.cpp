// The input box's HTML modes on the real web engine: the viewer shows its text and prints it (into a PDF
// file here), and its print dialog goes with the box released under it; the HTML format edits through the
// editor page and answers its content, and a page that gives no content answers nothing.
#include "box_test_support.h"

#include "foundation/work_folder.h"
#include "shell/content_browser_shell.h"
#include "shell/input_box.h"
#include "web/content_browser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The web engine starts slowly on a loaded machine; these limits only matter when something hangs.
constexpr int kEngineWaitMs = 60000;

class ShellInputBoxHtml : public ShellBoxFixture
{
protected:
    void SetUp() override
    {
        ShellBoxFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        // The BIN folder inside the work folder tree, both this test's: a work folder left by an earlier
        // test would leave BIN outside it, and its placeholder unresolved.
        KQFile_SetFolder(KQFolder::Work, tmp.path() + "/");
        KQFile_SetFolder(KQFolder::ProgramData, tmp.path() + "/BIN/");
        ASSERT_EQ(KQContentBrowser_InstallEditorFiles(QStringLiteral(VORLAK_EDITOR_BUILD_DIR)).toStdString(),
                  "OK");
        KQContentBrowser_InstallShellHooks(&KQContentBrowser_InstallHooks);
    }
    void TearDown() override
    {
        CKQContentBrowser::SetEditorReadyLimit(savedReadyLimit);
        ShellBoxFixture::TearDown();
        KQContentBrowser_ResetHooks();
        KQText_HtmlViewerHooks() = KQTextHtmlViewerHooks();
        KQEingabe_HtmlEditorHooks() = KQEingabeHtmlEditorHooks();
        KQEingabeBox_SetPrintHandler({});
        KQFile_ResetFolders();
    }
    QTemporaryDir tmp;
    const int savedReadyLimit = CKQContentBrowser::EditorReadyLimit();
};

} // namespace

TEST_F(ShellInputBoxHtml, ViewerShowsTextAndPrintButtonPrints)
{
    const QString pdf = tmp.path() + "/druck.pdf";
    bool pdfDone = false;
    KQContentBrowser_Hooks().print = [&](CKQContentBrowser *b) {
        QObject::connect(b->Browser()->page(), &QWebEnginePage::pdfPrintingFinished,
                         [&](const QString &, bool ok) { pdfDone = ok; });
        b->Browser()->page()->printToPdf(pdf);
    };
    auto a = ask([] { return KQBox_Eingabe("T", "<p id='t'>Hallo Welt</p>", "HTMLVIEWER", "", ""); });
    auto *box = waitForBox<CKQEingabeBox>(kEngineWaitMs);
    ASSERT_NE(box, nullptr);
    auto *viewer = qobject_cast<CKQContentBrowser *>(box->EingabeText()->HtmlViewerBrowser());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->WaitUntilReady());
    EXPECT_EQ(viewer->KQ_JSEval("document.getElementById('t').textContent"), "Hallo Welt");
    // The box is the active modal box and holds the viewer: its view shows.
    ASSERT_TRUE(pumpUntil([&] { return viewer->Browser()->isVisible(); }, kEngineWaitMs));
    CKQButton *print = box->Button(1);
    QTest::mouseClick(print, Qt::LeftButton, {}, QPoint(print->width() / 2, print->height() / 2));
    ASSERT_TRUE(pumpUntil([&] { return pdfDone; }, kEngineWaitMs));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_FALSE(a.done->load()); // printing keeps the box open
    int key = Qt::Key_Escape;
    QChar ch(0x1b);
    EXPECT_TRUE(KQBox_KeyUp(nullptr, key, ch, {}));
    ASSERT_TRUE(waitDone(a, kEngineWaitMs));
    EXPECT_EQ(*a.answer, "CANCEL");
}

TEST_F(ShellInputBoxHtml, HtmlFormatEditsThroughTheEditorAndAnswersItsContent)
{
    auto a = ask([] { return KQBox_Eingabe("T", "", "HTML", QStringLiteral("<p>alt</p>"), ""); });
    auto *box = waitForBox<CKQEingabeBox>(kEngineWaitMs);
    ASSERT_NE(box, nullptr);
    auto *editor = qobject_cast<CKQContentBrowser *>(box->EingabeInput()->HtmlEditorBrowser());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Art(), "EDITOR");
    EXPECT_EQ(editor->HTML(), "<p>alt</p>");
    editor->KQ_JSExecute(QStringLiteral("tinyMCE.activeEditor.setContent('<p>neu ") + QChar(0xFC)
                         + QStringLiteral("</p>');"));
    CKQButton *ok = box->Button(1);
    QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(ok->width() / 2, ok->height() / 2));
    ASSERT_TRUE(waitDone(a, kEngineWaitMs));
    EXPECT_EQ(*a.answer, "<p>neu &#252;</p>");
}

TEST_F(ShellInputBoxHtml, AnEditorPageThatGivesNoContentMakesOkAnswerNothing)
{
    // Pages in the editor's place that never give content: one never gets ready, one fails to read.
    struct Case
    {
        const char *name;
        QByteArray page;
    } cases[] = {
        {"never ready", "<!DOCTYPE html><html><body><p>nie bereit</p></body></html>"},
        {"read fails",
         "<!DOCTYPE html><html><body><script>window.tinyMCE = { activeEditor: { initialized: true, "
         "focus: function () {}, setContent: function () {}, getContent: function () { throw new "
         "Error('kaputt'); } } };</script></body></html>"},
    };
    // The page that never gets ready is given up after this (no real page comes near the real limit).
    CKQContentBrowser::SetEditorReadyLimit(1500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile page(tmp.path() + "/BIN/TINYMCE/kqHtmlEditor_Standard.html");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write(c.page);
        page.close();
        auto a = ask([] { return KQBox_Eingabe("T", "", "HTML", QStringLiteral("<p>alt</p>"), ""); });
        auto *box = waitForBox<CKQEingabeBox>(kEngineWaitMs);
        ASSERT_NE(box, nullptr);
        auto *editor = qobject_cast<CKQContentBrowser *>(box->EingabeInput()->HtmlEditorBrowser());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return editor->Browser()->url().isValid(); }, kEngineWaitMs));
        CKQButton *ok = box->Button(1);
        QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(ok->width() / 2, ok->height() / 2));
        // The reading has ended (its error is in hand); the box gave no answer and is still up.
        EXPECT_TRUE(box->EingabeInput()->HtmlEditorReadFailed());
        pumpUntil([&] { return a.done->load(); }, 500);
        EXPECT_FALSE(a.done->load()) << a.answer->toStdString();
        ASSERT_NE(_KQBox_GetActive(), nullptr);
        ASSERT_EQ(_KQBox_GetActive()->GetObject(), box);
        // The user can still cancel.
        int key = Qt::Key_Escape;
        QChar ch(0x1b);
        EXPECT_TRUE(KQBox_KeyUp(nullptr, key, ch, {}));
        ASSERT_TRUE(waitDone(a, kEngineWaitMs));
        EXPECT_EQ(*a.answer, "CANCEL");
        ASSERT_TRUE(pumpUntil([] { return _KQBox_GetActive() == nullptr; }, kEngineWaitMs));
    }
}

TEST_F(ShellInputBoxHtml, ThePrintDialogOfTheViewerGoesWithTheBoxReleasedUnderIt)
{
    // No print hook: the platform's print dialog.
    auto a = ask([] { return KQBox_Eingabe("T", "<p>Hallo Welt</p>", "HTMLVIEWER", "", ""); });
    auto *box = waitForBox<CKQEingabeBox>(kEngineWaitMs);
    ASSERT_NE(box, nullptr);
    auto *viewer = qobject_cast<CKQContentBrowser *>(box->EingabeText()->HtmlViewerBrowser());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->WaitUntilReady());
    ASSERT_TRUE(pumpUntil([&] { return viewer->Browser()->isVisible(); }, kEngineWaitMs));
    // The box is released (the program's end, the object controller's reset) while the dialog is open;
    // a dialog run in a loop of its own would be freed under that loop.
    QPointer<QPrintDialog> dialog;
    QTimer release;
    release.setInterval(50);
    QObject::connect(&release, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible()) {
                dialog = d;
                release.stop();
                KQBox_ReleaseActive();
            }
    });
    release.start();
    CKQButton *print = box->Button(1);
    QTest::mouseClick(print, Qt::LeftButton, {}, QPoint(print->width() / 2, print->height() / 2));
    ASSERT_TRUE(waitDone(a, kEngineWaitMs));
    EXPECT_EQ(*a.answer, "!RELEASE!");
    EXPECT_FALSE(release.isActive()); // the dialog was open when the box went
    EXPECT_TRUE(pumpUntil([&] { return dialog.isNull(); }, kEngineWaitMs));
}
