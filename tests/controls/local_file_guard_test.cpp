// The web views' reach on the disk, on the real web engine: the editor reads only the files of its page's
// folder (links resolved), whatever the page or its content asks for; a viewer reads none. A page planted in
// the editor's place gets nothing of a file outside, and that file is never even opened.
#include "web/content_browser.h"
#include "web/local_file_guard.h"

#include "foundation/work_folder.h"
#include "tests/support/file_open_watch.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kEditorFiles = QStringLiteral(VORLAK_EDITOR_BUILD_DIR);
const QByteArray kSecret = "GEHEIM-4711";

class LocalFileGuard : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
        home = QDir(m_home.path()).canonicalPath();
        bin = home + "/work/BIN/";
        editorDir = bin + "TINYMCE";
        ASSERT_TRUE(QDir().mkpath(editorDir));
        KQFile_SetFolder(KQFolder::Work, home + "/work/");
        KQFile_SetFolder(KQFolder::ProgramData, bin);
        writeFile(home + "/geheim.txt", kSecret);
        ASSERT_TRUE(picture(Qt::red).save(home + "/geheim.png"));
        ASSERT_TRUE(picture(Qt::blue).save(editorDir + "/innen.png"));
        top.resize(800, 700);
    }
    void TearDown() override
    {
        KQContentBrowser_ResetHooks();
        KQFile_ResetFolders();
    }
    static QImage picture(Qt::GlobalColor colour)
    {
        QImage img(16, 12, QImage::Format_RGB32);
        img.fill(colour);
        return img;
    }
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QString fileUrl(const QString &path) { return QUrl::fromLocalFile(path).toString(); }
    static bool sawRefused(const QSignalSpy &spy, const QString &path)
    {
        for (const QList<QVariant> &call : spy)
            if (call.at(0).toUrl().toLocalFile() == path)
                return true;
        return false;
    }
    // Waits until the script's answer is "ja".
    static bool waitFor(CKQContentBrowser &b, const QString &condition)
    {
        for (int i = 0; i < 300; ++i) {
            if (b.KQ_JSEval("(" + condition + ") ? 'ja' : 'nein'") == "ja")
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QString home, bin, editorDir;
    QWidget top;
};

} // namespace

TEST_F(LocalFileGuard, OnlyFilesInsideTheFolderPassWithLinksResolved)
{
    ASSERT_TRUE(QDir().mkpath(editorDir + "/skins"));
    writeFile(editorDir + "/skins/s.css", "p{}");
    ASSERT_TRUE(QDir().mkpath(bin + "TINYMCE_x"));
    writeFile(bin + "TINYMCE_x/nah.txt", "x");
    ASSERT_TRUE(QFile::link(home + "/geheim.txt", editorDir + "/link.txt"));
    ASSERT_TRUE(QFile::link(home, editorDir + "/heim"));
    ASSERT_TRUE(QFile::link(editorDir + "/skins/s.css", editorDir + "/innen_link.css"));
    const QString root = QFileInfo(editorDir).canonicalFilePath();
    struct Case
    {
        QString url;
        bool allowed;
    } cases[] = {
        {fileUrl(editorDir + "/innen.png"), true},
        {fileUrl(editorDir + "/skins/s.css"), true},
        {fileUrl(editorDir), true},
        {fileUrl(editorDir + "/innen_link.css"), true}, // a link that stays inside
        {fileUrl(home + "/geheim.txt"), false},
        {fileUrl(editorDir + "/../../../geheim.txt"), false},
        {"file://" + editorDir + "/%2E%2E/%2E%2E/%2E%2E/geheim.txt", false},
        {fileUrl(editorDir + "/link.txt"), false},        // a link to a file outside
        {fileUrl(editorDir + "/heim/geheim.txt"), false}, // through a linked folder
        {fileUrl(bin + "TINYMCE_x/nah.txt"), false},      // a sibling sharing the name's start
        {fileUrl(bin), false},
        {fileUrl(editorDir + "/fehlt.js"), false},
        {"file://andererhost" + editorDir + "/innen.png", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<p>x</p>", true},
        {"blob:file:///0c5b0a1e-1111-4222-8333-944455556666", true},
        {"about:blank", true},
        {"qrc:/lang/kqsprache_de.lang", false}, // the program's own resources are no web content
        {"http://127.0.0.1/x.png", false},
        {"https://example.invalid/", false},
        {"filesystem:file:///temporary/x", false},
        {"ftp://127.0.0.1/x", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KQWeb_RequestAllowed(QUrl(c.url), root), c.allowed) << c.url.toStdString();
        // A viewer reads no local file at all.
        if (c.url.startsWith("file:")) {
            EXPECT_FALSE(KQWeb_RequestAllowed(QUrl(c.url), QString())) << c.url.toStdString();
        }
    }
    // The folder is taken by its resolved path, so a folder reached through a link is the same folder.
    ASSERT_TRUE(QFile::link(editorDir, home + "/editor_link"));
    KQLocalFileGuard guard;
    guard.SetRoot(home + "/editor_link");
    EXPECT_EQ(guard.Root(), root);
    EXPECT_TRUE(KQWeb_RequestAllowed(QUrl::fromLocalFile(home + "/editor_link/innen.png"), guard.Root()));
    guard.SetRoot(home + "/gibt_es_nicht");
    EXPECT_EQ(guard.Root(), QString());
}

TEST_F(LocalFileGuard, APlantedEditorPageGetsNothingOfAFileOutsideItsFolder)
{
    const QString secretUrl = fileUrl(home + "/geheim.txt");
    // The page reads the file by script in every way it can and answers it as its editor content.
    const QString page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<img id="aussen" src="AUSSEN_PNG"><img id="innen" src="innen.png">
<iframe id="rahmen" src="SECRET_URL"></iframe>
<script>
var gelesen = '';
function lies(url) {
  try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send(); gelesen += x.responseText; }
  catch (e) { gelesen += '[' + e.name + ']'; }
}
lies('SECRET_URL');
lies('../../../geheim.txt');
fetch('SECRET_URL').then(function (r) { return r.text(); }).then(function (t) { gelesen += t; },
  function () { gelesen += '[fetch]'; });
function rahmen() {
  try { return document.getElementById('rahmen').contentDocument.body.innerText; } catch (e) { return ''; }
}
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return 'Inhalt:' + gelesen + rahmen(); } } };
</script></body></html>)";
    writeFile(editorDir + "/kqHtmlEditor_Standard.html",
              QString(page)
                  .replace("SECRET_URL", secretUrl)
                  .replace("AUSSEN_PNG", fileUrl(home + "/geheim.png"))
                  .toUtf8());
    KQFileOpenWatch watchText(home + "/geheim.txt");
    KQFileOpenWatch watchPicture(home + "/geheim.png");
    ASSERT_TRUE(watchText.ok() && watchPicture.ok());
    QSignalSpy refused(KQWeb_EditorGuard(), &KQLocalFileGuard::refused);

    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    ASSERT_TRUE(waitFor(*b, "document.getElementById('innen').complete && "
                            "document.getElementById('aussen').complete && gelesen.indexOf('[fetch]') >= 0"));
    // The picture of its own folder loads; the one outside does not.
    EXPECT_NE(b->KQ_JSEval("document.getElementById('innen').naturalWidth"), "0");
    EXPECT_EQ(b->KQ_JSEval("document.getElementById('aussen').naturalWidth"), "0");
    // What the input box would answer the server.
    const QString answer = b->HTML();
    EXPECT_TRUE(answer.startsWith("Inhalt:")) << answer.toStdString();
    EXPECT_FALSE(answer.contains(kSecret)) << answer.toStdString();
    EXPECT_TRUE(sawRefused(refused, home + "/geheim.png"));
    EXPECT_TRUE(sawRefused(refused, home + "/geheim.txt")); // the frame
    EXPECT_FALSE(watchText.opened());
    EXPECT_FALSE(watchPicture.opened());
}

TEST_F(LocalFileGuard, EditorContentNamingAPictureOutsideDoesNotLoadIt)
{
    ASSERT_EQ(KQContentBrowser_InstallEditorFiles(kEditorFiles), "OK");
    KQFileOpenWatch watch(home + "/geheim.png");
    ASSERT_TRUE(watch.ok());
    QSignalSpy refused(KQWeb_EditorGuard(), &KQLocalFileGuard::refused);
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    b->SetHTML("<p><img src='" + fileUrl(home + "/geheim.png") + "'><img src='"
               + fileUrl(editorDir + "/innen.png") + "'></p>");
    const QString img = "tinyMCE.activeEditor.getDoc().images";
    ASSERT_TRUE(waitFor(*b, img + ".length == 2 && " + img + "[0].complete && " + img + "[1].complete"));
    EXPECT_EQ(b->KQ_JSEval(img + "[0].naturalWidth"), "0");
    EXPECT_EQ(b->KQ_JSEval(img + "[1].naturalWidth"), "16"); // a picture of the editor's folder does load
    EXPECT_TRUE(sawRefused(refused, home + "/geheim.png"));
    EXPECT_FALSE(watch.opened());
    // The content itself keeps the address: only the reading is refused.
    EXPECT_TRUE(b->HTML().contains("geheim.png"));
}

TEST_F(LocalFileGuard, AViewerReadsNoLocalFile)
{
    KQFileOpenWatch watch(editorDir + "/innen.png");
    KQFileOpenWatch watchText(home + "/geheim.txt");
    ASSERT_TRUE(watch.ok() && watchText.ok());
    std::unique_ptr<CKQContentBrowser> v(new CKQContentBrowser(&top, "VIEWER"));
    v->SetHTML("<img id='i' src='" + fileUrl(editorDir + "/innen.png") + "'><iframe id='f' src='"
               + fileUrl(home + "/geheim.txt") + "'></iframe><p id='p'>p</p>");
    ASSERT_TRUE(v->WaitUntilReady());
    ASSERT_TRUE(waitFor(*v, "document.getElementById('i').complete"));
    EXPECT_EQ(v->KQ_JSEval("document.getElementById('i').naturalWidth"), "0");
    EXPECT_EQ(v->KQ_JSEval("document.getElementById('p').textContent"), "p");
    EXPECT_FALSE(watch.opened());
    EXPECT_FALSE(watchText.opened());
}
