// A page's dialogs and prints on the real web engine: alert, confirm and prompt are answered at once and
// show nothing, a file dialog neither, a page prints nothing of its own accord, the program's print dialog
// opens without a nested event loop and goes with its browser. A viewer shows a text of any accepted size
// through its own scheme, which answers only each viewer's current text.
#include "web/content_browser.h"
#include "web/local_file_guard.h"
#include "web/viewer_scheme.h"

#include "foundation/work_folder.h"
#include "tests/session/tsan_build.h"
#include "tests/support/debug_capture.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The engine starts slowly on a loaded machine, and a sanitizer slows what the program does around it.
constexpr int kEngineWaitMs = KQTest_BudgetMs(60000);

// An editor page in place of the real one: ready at once, with a file input over all of it.
const QByteArray kStubPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><input id="datei" type="file" onclick="window.geklickt = true"
  style="position:fixed;left:0;top:0;width:100%;height:100%">
<script>
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return ''; } } };
</script></body></html>)";

// Every dialog that shows while it runs, closed at once so that a nested loop cannot hold the test.
class DialogWatch
{
public:
    DialogWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(w);
                if (dialog && dialog->isVisible()) {
                    m_seen << QString::fromLatin1(dialog->metaObject()->className());
                    dialog->reject();
                }
            }
        });
        m_timer.start();
    }
    QStringList seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};

// The program's print dialog while it is open, or null.
QPrintDialog *openPrintDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QPrintDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class ContentBrowserDialogs : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
        ASSERT_EQ(KQTest_EditorWorkFolder(m_home.path(), kStubPage), QString());
        top.resize(800, 700);
        top.show();
    }
    void TearDown() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
    }
    CKQContentBrowser *viewer(const QString &html)
    {
        auto *b = new CKQContentBrowser(&top, "VIEWER");
        b->setGeometry(10, 10, 600, 500);
        b->show();
        b->SetHTML(html);
        EXPECT_TRUE(b->WaitUntilReady(kEngineWaitMs));
        return b;
    }
    QWidget top;
};

} // namespace

TEST_F(ContentBrowserDialogs, APagesDialogsAreAnsweredAtOnceAndItsOwnPrintIsRefused)
{
    KQDebugCapture capture;
    ASSERT_TRUE(capture.start());
    int printed = 0;
    KQContentBrowser_Hooks().print = [&](CKQContentBrowser *) { ++printed; };
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    b->setGeometry(0, 0, 700, 500);
    b->show();
    ASSERT_TRUE(b->WaitUntilReady(kEngineWaitMs));
    DialogWatch watch;
    struct Case
    {
        const char *script, *answer, *logged;
    } cases[] = {
        {"alert('Achtung'); 'weiter'", "weiter", "SafePage.alert"},
        {"String(confirm('Wirklich?'))", "false", "SafePage.confirm"},
        {"String(prompt('Kennwort?', 'vorgabe'))", "null", "SafePage.prompt"},
        {"print(); 'weiter'", "weiter", "CKQContentBrowser.printRequested"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(b->KQ_JSEval(QString::fromLatin1(c.script)), QString::fromLatin1(c.answer));
    }
    // A refused print comes later than the script's answer: give it the time it takes.
    KQTest_PumpFor(500);
    EXPECT_EQ(printed, 0);
    EXPECT_TRUE(watch.seen().isEmpty()) << watch.seen().join(", ").toStdString();
    b.reset();

    QString all;
    ASSERT_TRUE(capture.finish(&all));
    for (const Case &c : cases)
        EXPECT_TRUE(all.contains(QString::fromLatin1(c.logged))) << c.logged << "\n" << all.toStdString();
    EXPECT_TRUE(all.contains("Dialog der Seite nicht gezeigt: Kennwort?")) << all.toStdString();
}

TEST_F(ContentBrowserDialogs, AFileInputOfAPageOpensNoFileDialog)
{
    KQDebugCapture capture;
    ASSERT_TRUE(capture.start());
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    b->setGeometry(0, 0, 700, 500);
    b->show();
    ASSERT_TRUE(b->WaitUntilReady(kEngineWaitMs));
    ASSERT_TRUE(KQTest_WaitFor([&] { return b->Browser()->isVisible() && b->Browser()->focusProxy(); },
                               kEngineWaitMs));
    DialogWatch watch;
    // A user's click on the file input (the page's whole area) is what asks for the chooser.
    QWidget *target = b->Browser()->focusProxy();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 100));
    // The click reached the page; the chooser it asks for is answered by then or a moment later (the
    // log below shows it was).
    ASSERT_TRUE(KQTest_WaitForEq([&] { return b->KQ_JSEval("String(window.geklickt)"); },
                                 QStringLiteral("true"), kEngineWaitMs));
    KQTest_PumpFor(500);
    EXPECT_TRUE(watch.seen().isEmpty()) << watch.seen().join(", ").toStdString();
    EXPECT_EQ(b->KQ_JSEval("String(document.getElementById('datei').files.length)"), "0");
    b.reset();
    QString all;
    ASSERT_TRUE(capture.finish(&all));
    EXPECT_TRUE(all.contains("SafePage.chooseFiles")) << all.toStdString();
}

TEST_F(ContentBrowserDialogs, ThePrintDialogOpensWithoutANestedLoopAndGoesWithItsBrowser)
{
    QPointer<CKQContentBrowser> b(viewer("<h1>Druck</h1>"));
    ASSERT_FALSE(b.isNull());
    // Were the dialog run in a loop of its own, KQ_Print would return only once it closed; the deletion
    // below would then free the dialog under that loop.
    QTimer::singleShot(3000, [&] { delete b.data(); });
    b->KQ_Print();
    ASSERT_TRUE(KQTest_WaitFor([] { return openPrintDialog() != nullptr; }, kEngineWaitMs));
    QPointer<QPrintDialog> dialog(openPrintDialog());
    EXPECT_FALSE(b.isNull()); // KQ_Print came back with the dialog open
    EXPECT_TRUE(KQTest_WaitFor([&] { return b.isNull(); }, 10000));
    EXPECT_TRUE(KQTest_WaitFor([&] { return dialog.isNull(); }, 10000));
}

TEST_F(ContentBrowserDialogs, AnAcceptedPrintDialogPrintsTheView)
{
    const QString pdf = m_home.path() + "/druck.pdf";
    std::unique_ptr<CKQContentBrowser> b(viewer("<h1>Druck</h1>"));
    b->KQ_Print();
    ASSERT_TRUE(KQTest_WaitFor([] { return openPrintDialog() != nullptr; }, kEngineWaitMs));
    QPrintDialog *dialog = openPrintDialog();
    QSignalSpy finished(b->Browser(), &QWebEngineView::printFinished);
    // What the user would type as the file of the dialog's "print to file" (no printer on this machine).
    auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
    ASSERT_NE(file, nullptr);
    file->setText(pdf);
    dialog->accept();
    ASSERT_TRUE(KQTest_WaitFor([&] { return finished.count() > 0; }, kEngineWaitMs));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_EQ(openPrintDialog(), nullptr);
}

TEST_F(ContentBrowserDialogs, AViewerShowsATextOfAnySizeWhole)
{
    const QString head
        = QStringLiteral("<p id='anfang'>Anfang ") + QChar(0xE4) + QChar(0x20AC) + QStringLiteral("</p>");
    const QString tail = QStringLiteral("<p id='ende'>Ende</p>");
    // Up to 1 MB went through a data address before; from about 1.9 MB on the view stayed empty. The
    // middle is text in a block that is not laid out: the engine gets all of it, and a loaded machine
    // does not spend minutes on laying out a third of a million lines.
    for (const int size : {100, 1900000, 10 << 20}) {
        SCOPED_TRACE(size);
        QString filler;
        const QString line = QStringLiteral("Zeile mit etwas Text\n");
        filler.reserve(size + line.size());
        while (filler.size() < size)
            filler += line;
        std::unique_ptr<CKQContentBrowser> b(viewer(head
                                                    + QStringLiteral("<div id='mitte' style='display:none'>")
                                                    + filler + QStringLiteral("</div>") + tail));
        EXPECT_EQ(b->KQ_JSEval("document.getElementById('ende').textContent"), "Ende");
        EXPECT_EQ(b->KQ_JSEval("document.getElementById('anfang').textContent"),
                  QStringLiteral("Anfang ") + QChar(0xE4) + QChar(0x20AC));
        EXPECT_EQ(b->KQ_JSEval("String(document.getElementById('mitte').textContent.length)"),
                  QString::number(filler.size()));
    }
}

TEST_F(ContentBrowserDialogs, TheViewersSchemeAnswersOnlyEachViewersCurrentText)
{
    KQViewerSchemeHandler *texts = KQWeb_ViewerTexts();
    ASSERT_NE(texts, nullptr);
    const int before = texts->Count();
    std::unique_ptr<CKQContentBrowser> a(viewer("<p id='p'>eins</p>"));
    const QUrl first = a->Browser()->url();
    EXPECT_TRUE(KQWeb_IsViewerUrl(first)) << first.toString().toStdString();
    a->SetHTML("<p id='p'>zwei</p>");
    ASSERT_TRUE(a->WaitUntilReady(kEngineWaitMs));
    EXPECT_EQ(a->KQ_JSEval("document.getElementById('p').textContent"), "zwei");
    EXPECT_NE(a->Browser()->url(), first);
    EXPECT_EQ(texts->Count(), before + 1); // the first text is forgotten

    std::unique_ptr<CKQContentBrowser> other(viewer("<p id='p'>fremd</p>"));
    EXPECT_EQ(texts->Count(), before + 2);
    QSignalSpy refused(texts, &KQViewerSchemeHandler::refused);
    // Addresses that name no current text: the first text, another path of the viewer, the other viewer's
    // text with a wrong token, a query.
    QUrl wrongToken = other->Browser()->url();
    wrongToken.setPath(wrongToken.path().left(wrongToken.path().size() - 4) + "0000");
    QUrl withQuery = a->Browser()->url();
    withQuery.setQuery("x=1");
    QUrl otherPath = a->Browser()->url();
    otherPath.setPath(otherPath.path() + "/bild.png");
    for (const QUrl &url : {first, wrongToken, withQuery, otherPath}) {
        SCOPED_TRACE(url.toString().toStdString());
        const int seen = int(refused.count());
        QSignalSpy loaded(a->Browser()->page(), &QWebEnginePage::loadFinished);
        a->Browser()->setUrl(url);
        ASSERT_TRUE(KQTest_WaitFor([&] { return loaded.count() > 0; }, kEngineWaitMs));
        EXPECT_FALSE(loaded.at(0).at(0).toBool());
        EXPECT_EQ(refused.count(), seen + 1);
    }
    other.reset();
    a.reset();
    EXPECT_EQ(texts->Count(), before);
}
