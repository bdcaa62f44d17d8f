// The web views' reach on the disk, on the real web engine: no view loads a "file:" address by any route
// (page, frames, dedicated, shared and service workers, downloads); the editor gets the files of its
// page's folder through its own scheme, which answers regular files of that folder only, reached without
// a link. A page planted in the editor's place gets nothing of a file outside, and that file is never even
// opened.
#include "web/content_browser.h"
#include "web/editor_scheme.h"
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
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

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
        writeFile(home + "/geheim.js", "var geheim = '" + kSecret + "';");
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

TEST_F(LocalFileGuard, NoViewMayRequestAFileAddressAndEachViewOnlyItsOwnScheme)
{
    const QString inside = fileUrl(editorDir + "/innen.png");
    struct Case
    {
        QString url;
        bool editor, viewer;
    } cases[] = {
        {inside, false, false}, // the editor's own folder as well: its files come through its scheme
        {fileUrl(editorDir), false, false},
        {fileUrl(home + "/geheim.txt"), false, false},
        {"file:///etc/passwd", false, false},
        {"FILE:///etc/passwd", false, false},
        {"file://andererhost" + editorDir + "/innen.png", false, false},
        {"kqeditor://editor/kqHtmlEditor_Standard.html", true, false},
        {"kqeditor://editor/tinymce/skins/ui/oxide/skin.min.css", true, false},
        {"KQEDITOR://EDITOR/innen.png", true, false},
        {"kqeditor://anderer/innen.png", false, false},
        {"kqeditor://editor:8080/innen.png", false, false},
        {"kqeditor://jemand@editor/innen.png", false, false},
        {"kqviewer://text/1/0123456789abcdef0123456789abcdef", false, true}, // a viewer's text
        {"KQVIEWER://TEXT/1/0123", false, true},
        {"kqviewer://anderer/1/0123", false, false},
        {"kqviewer://text:8080/1/0123", false, false},
        {"kqviewer://jemand@text/1/0123", false, false},
        {"data:text/html,<p>x</p>", true, true},
        {"blob:kqeditor://editor/0c5b0a1e-1111-4222-8333-944455556666", true, true},
        {"about:blank", true, true},
        {"qrc:/lang/kqsprache_de.lang", false, false}, // the program's own resources are no web content
        {"http://127.0.0.1/x.png", false, false},
        {"https://example.invalid/", false, false},
        {"filesystem:file:///temporary/x", false, false},
        {"ftp://127.0.0.1/x", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KQWeb_RequestAllowed(QUrl(c.url), KQWebView::Editor), c.editor) << c.url.toStdString();
        EXPECT_EQ(KQWeb_RequestAllowed(QUrl(c.url), KQWebView::Viewer), c.viewer) << c.url.toStdString();
    }
    EXPECT_EQ(KQWeb_EditorGuard()->View(), KQWebView::Editor);
    EXPECT_EQ(KQWeb_ViewerGuard()->View(), KQWebView::Viewer);
}

TEST_F(LocalFileGuard, TheEditorSchemeAnswersOnlyRegularFilesOfItsFolderReachedWithoutALink)
{
    ASSERT_TRUE(QDir().mkpath(editorDir + "/skins"));
    writeFile(editorDir + "/skins/s.css", "p{}");
    writeFile(editorDir + "/gross.js", QByteArray(2000, 'x'));
    ASSERT_TRUE(QDir().mkpath(bin + "TINYMCE_x"));
    writeFile(bin + "TINYMCE_x/nah.txt", "x");
    ASSERT_TRUE(QFile::link(home + "/geheim.txt", editorDir + "/link.txt"));
    ASSERT_TRUE(QFile::link(home, editorDir + "/heim"));
    ASSERT_TRUE(QFile::link(editorDir + "/skins/s.css", editorDir + "/innen_link.css"));
    ASSERT_TRUE(QFile::link(editorDir + "/skins", editorDir + "/skins_link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(editorDir + "/rohr").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(editorDir, home + "/editor_link"));
    const QString root = QFileInfo(editorDir).canonicalFilePath();
    struct Case
    {
        QString root, path;
        int rc;
        QByteArray data;
    } cases[] = {
        {root, "/skins/s.css", 0, "p{}"},
        {root, "skins/s.css", 0, "p{}"},
        {root, "/gross.js", 0, QByteArray(2000, 'x')},
        {root, "/link.txt", ELOOP, {}},          // a link to a file outside
        {root, "/innen_link.css", ELOOP, {}},    // a link at all, even one that stays inside
        {root, "/heim/geheim.txt", ENOTDIR, {}}, // through a linked folder
        {root, "/skins_link/s.css", ENOTDIR, {}},
        {root, "/../../../geheim.txt", EINVAL, {}},
        {root, "/skins/../skins/s.css", EINVAL, {}},
        {root, "/./skins/s.css", EINVAL, {}},
        {root, "/skins//s.css", EINVAL, {}},
        {root, QString("/skins/s.css") + QChar(0) + "x", EINVAL, {}},
        {root, "/", EINVAL, {}},
        {root, "/skins", EISDIR, {}}, // a folder is no file
        {root, "/rohr", EISDIR, {}},  // neither is a pipe (and opening it does not wait)
        {root, "/fehlt.js", ENOENT, {}},
        {bin + "TINYMCE_x", "/../TINYMCE/skins/s.css", EINVAL, {}},
        {home + "/editor_link", "/skins/s.css", ENOTDIR, {}}, // a root reached through a link
        {home + "/gibt_es_nicht", "/skins/s.css", ENOENT, {}},
        {QString(), "/skins/s.css", ENOENT, {}},
        {"/", "/etc/passwd", ENOENT, {}},
        {"relativ", "/skins/s.css", ENOENT, {}},
    };
    for (const Case &c : cases) {
        QByteArray data = "alt";
        EXPECT_EQ(KQWeb_ReadEditorFile(c.root, c.path, data), c.rc)
            << c.root.toStdString() << " " << c.path.toStdString();
        EXPECT_EQ(data, c.data) << c.path.toStdString();
    }
    // A file past the bound is not answered.
    QByteArray data;
    EXPECT_EQ(KQWeb_ReadEditorFile(root, "/gross.js", data, 1999), EFBIG);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(KQWeb_ReadEditorFile(root, "/gross.js", data, 2000), 0);

    // The handler takes its folder by the canonical path; a folder that does not exist answers nothing.
    KQEditorSchemeHandler handler;
    handler.SetRoot(home + "/editor_link");
    EXPECT_EQ(handler.Root(), root);
    handler.SetRoot(home + "/gibt_es_nicht");
    EXPECT_EQ(handler.Root(), QString());
    handler.SetRoot("/");
    EXPECT_EQ(handler.Root(), QString());
}

TEST_F(LocalFileGuard, EditorFilesGoOutWithTheTypesTheEngineChecks)
{
    struct Case
    {
        QString name;
        QByteArray type;
    } cases[] = {
        {"/kqHtmlEditor_Standard.html", "text/html"},
        {"/tinymce/tinymce.min.js", "text/javascript"},
        {"/tinymce/skins/ui/oxide/skin.min.CSS", "text/css"},
        {"/tinymce/license.txt", "text/plain"},
        {"/innen.png", "image/png"},
        {"/x.svg", "image/svg+xml"},
        {"/font.woff2", "font/woff2"},
        {"/ohne_endung", "application/octet-stream"},
        {"/ordner.js/ohne", "application/octet-stream"},
        {"/.js", "application/octet-stream"},
        {"/x.exe", "application/octet-stream"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KQWeb_EditorMimeType(c.name), c.type) << c.name.toStdString();
}

TEST_F(LocalFileGuard, APlantedEditorPageGetsNothingOfAFileOutsideByAnyRouteOfTheEngine)
{
    const QString secretUrl = fileUrl(home + "/geheim.txt");
    // The page, its frame, its workers of every kind and a download link try every way to a file
    // outside; the page answers all it got as its editor content.
    const QString page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<img id="aussen" src="AUSSEN_PNG"><img id="innen" src="innen.png">
<iframe id="rahmen" src="SECRET_URL"></iframe>
<script>
var gelesen = '', offen = 4;
function fertig(t) { gelesen += t; offen--; }
function lies(url) {
  try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send(); gelesen += x.responseText; }
  catch (e) { gelesen += '[' + e.name + ']'; }
}
lies('SECRET_URL');
lies('../../../geheim.txt');
fetch('SECRET_URL').then(function (r) { return r.text(); }).then(fertig, function () { fertig('[fetch]'); });
try {
  var s = new SharedWorker('w.js');
  s.port.onmessage = function (e) { fertig('S:' + e.data); };
  s.onerror = function () { fertig('[shared]'); };
} catch (e) { fertig('[shared ' + e.name + ']'); }
try {
  var d = new Worker('w.js');
  d.onmessage = function (e) { fertig('D:' + e.data); };
  d.onerror = function () { fertig('[worker]'); };
} catch (e) { fertig('[worker ' + e.name + ']'); }
if (navigator.serviceWorker)
  navigator.serviceWorker.register('w.js').then(function () { fertig('[service-registered]'); },
    function () { fertig('[service]'); });
else
  fertig('[no service]');
var a = document.createElement('a');
a.href = 'SECRET_URL'; a.download = 'geheim.txt';
document.body.appendChild(a);
a.click();
function rahmen() {
  try { return document.getElementById('rahmen').contentDocument.body.innerText; } catch (e) { return ''; }
}
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return 'Inhalt:' + gelesen + rahmen(); } } };
</script></body></html>)";
    // The worker reads with a synchronous request, fetch and importScripts, as a shared and as a
    // dedicated worker.
    const QString worker = R"(
function alles(antwort) {
  var r = '';
  try { var x = new XMLHttpRequest(); x.open('GET', 'SECRET_URL', false); x.send(); r += x.responseText; }
  catch (e) { r += '[xhr ' + e.name + ']'; }
  try { importScripts('SECRET_JS'); r += geheim; } catch (e) { r += '[import ' + e.name + ']'; }
  fetch('SECRET_URL').then(function (x) { return x.text(); })
    .then(function (t) { antwort(r + t); }, function () { antwort(r + '[fetch]'); });
}
self.onconnect = function (e) { var p = e.ports[0]; alles(function (t) { p.postMessage(t); }); };
if (typeof SharedWorkerGlobalScope === 'undefined') alles(function (t) { postMessage(t); });
)";
    writeFile(editorDir + "/kqHtmlEditor_Standard.html",
              QString(page)
                  .replace("SECRET_URL", secretUrl)
                  .replace("AUSSEN_PNG", fileUrl(home + "/geheim.png"))
                  .toUtf8());
    writeFile(editorDir + "/w.js", QString(worker)
                                       .replace("SECRET_URL", secretUrl)
                                       .replace("SECRET_JS", fileUrl(home + "/geheim.js"))
                                       .toUtf8());
    KQFileOpenWatch watchText(home + "/geheim.txt");
    KQFileOpenWatch watchScript(home + "/geheim.js");
    KQFileOpenWatch watchPicture(home + "/geheim.png");
    ASSERT_TRUE(watchText.ok() && watchScript.ok() && watchPicture.ok());

    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    ASSERT_TRUE(waitFor(*b, "document.getElementById('innen').complete && "
                            "document.getElementById('aussen').complete && offen == 0"))
        << b->KQ_JSEval("offen + ' ' + gelesen").toStdString();
    EXPECT_TRUE(b->Browser()->url().toString().startsWith("kqeditor://editor/"))
        << b->Browser()->url().toString().toStdString();
    EXPECT_FALSE(
        b->Browser()->page()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    // The picture of its own folder loads; the one outside does not.
    EXPECT_NE(b->KQ_JSEval("document.getElementById('innen').naturalWidth"), "0");
    EXPECT_EQ(b->KQ_JSEval("document.getElementById('aussen').naturalWidth"), "0");
    // What the input box would answer the server.
    const QString answer = b->HTML();
    EXPECT_TRUE(answer.startsWith("Inhalt:")) << answer.toStdString();
    EXPECT_FALSE(answer.contains(kSecret)) << answer.toStdString();
    // The dedicated worker ran (its script came through the editor's scheme) and got nothing; shared
    // workers are off in the engine; no service worker.
    EXPECT_TRUE(answer.contains("[shared ReferenceError]")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("D:[xhr ")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("[service-registered]")) << answer.toStdString();
    QTest::qWait(500); // the download link's click has had its time
    EXPECT_FALSE(watchText.opened());
    EXPECT_FALSE(watchScript.opened());
    EXPECT_FALSE(watchPicture.opened());
}

TEST_F(LocalFileGuard, DownloadsAreRefusedInBothProfiles)
{
    const QString downloads = home + "/Downloads";
    ASSERT_TRUE(QDir().mkpath(downloads));
    for (QWebEngineProfile *profile : {KQWeb_EditorProfile(), KQWeb_ViewerProfile()}) {
        profile->setDownloadPath(downloads);
        QWebEnginePage page(profile);
        // A handler after the profile's own one finds the request refused already: accepting it then
        // downloads nothing (the request is the engine's to free afterwards).
        QList<QWebEngineDownloadRequest::DownloadState> asked;
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, &page,
                         [&](QWebEngineDownloadRequest *d) {
                             asked << d->state();
                             d->setDownloadDirectory(downloads);
                             d->accept();
                         });
        page.download(QUrl("data:text/plain,inhalt"), "x.txt");
        for (int i = 0; i < 300 && asked.isEmpty(); ++i)
            QTest::qWait(50);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.at(0), QWebEngineDownloadRequest::DownloadCancelled);
        QTest::qWait(1000); // an accepted download of a few bytes is written by now
        EXPECT_TRUE(QDir(downloads).entryList(QDir::Files).isEmpty())
            << QDir(downloads).entryList(QDir::Files).join(' ').toStdString();
    }
}

TEST_F(LocalFileGuard, EditorContentNamingAFileAddressLoadsNothingButItsFolderComesThroughItsScheme)
{
    ASSERT_EQ(KQContentBrowser_InstallEditorFiles(kEditorFiles), "OK");
    KQFileOpenWatch watch(home + "/geheim.png");
    KQFileOpenWatch watchInside(editorDir + "/innen.png");
    ASSERT_TRUE(watch.ok() && watchInside.ok());
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    b->SetHTML("<p><img src='" + fileUrl(home + "/geheim.png") + "'><img src='"
               + fileUrl(editorDir + "/innen.png") + "'><img src='innen.png'></p>");
    const QString img = "tinyMCE.activeEditor.getDoc().images";
    ASSERT_TRUE(waitFor(*b, img + ".length == 3 && " + img + "[0].complete && " + img + "[1].complete && "
                                + img + "[2].complete"));
    EXPECT_EQ(b->KQ_JSEval(img + "[0].naturalWidth"), "0");
    EXPECT_EQ(b->KQ_JSEval(img + "[1].naturalWidth"), "0");  // a file address, even of the editor's folder
    EXPECT_EQ(b->KQ_JSEval(img + "[2].naturalWidth"), "16"); // the same picture through the editor's scheme
    EXPECT_FALSE(watch.opened());
    // The content itself keeps the addresses: only the reading is refused.
    EXPECT_TRUE(b->HTML().contains("geheim.png"));
}

TEST_F(LocalFileGuard, AViewerReadsNoLocalFile)
{
    KQFileOpenWatch watch(editorDir + "/innen.png");
    KQFileOpenWatch watchText(home + "/geheim.txt");
    ASSERT_TRUE(watch.ok() && watchText.ok());
    std::unique_ptr<CKQContentBrowser> v(new CKQContentBrowser(&top, "VIEWER"));
    v->SetHTML("<img id='i' src='" + fileUrl(editorDir + "/innen.png") + "'><img id='k' src='"
               + "kqeditor://editor/innen.png'><iframe id='f' src='" + fileUrl(home + "/geheim.txt")
               + "'></iframe><p id='p'>p</p>");
    ASSERT_TRUE(v->WaitUntilReady());
    EXPECT_FALSE(
        v->Browser()->page()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    ASSERT_TRUE(
        waitFor(*v, "document.getElementById('i').complete && document.getElementById('k').complete"));
    EXPECT_EQ(v->KQ_JSEval("document.getElementById('i').naturalWidth"), "0");
    EXPECT_EQ(v->KQ_JSEval("document.getElementById('k').naturalWidth"), "0"); // the editor's scheme neither
    EXPECT_EQ(v->KQ_JSEval("document.getElementById('p').textContent"), "p");
    EXPECT_FALSE(watch.opened());
    EXPECT_FALSE(watchText.opened());
}

TEST_F(LocalFileGuard, TheEngineStartsWithItsWayOutClosedAndProgramsStartedLaterDoNotInheritIt)
{
    // The program's switches follow any given ones, and so win.
    const QStringList closed = KQContentBrowser_ClosedNetworkSwitches();
    ASSERT_FALSE(closed.isEmpty());
    struct Case
    {
        QByteArray given, start;
    } cases[] = {{"", closed.first().toLatin1()},
                 {"  ", closed.first().toLatin1()},
                 {"--eigener-schalter", "--eigener-schalter " + closed.first().toLatin1()}};
    for (const Case &c : cases) {
        const QByteArray flags = KQContentBrowser_EngineSwitches(c.given);
        EXPECT_TRUE(flags.startsWith(c.start)) << flags.toStdString();
        EXPECT_TRUE(flags.endsWith(closed.last().toLatin1())) << flags.toStdString();
        EXPECT_EQ(flags.count(' '), closed.size() - 1 + (c.start.startsWith("--eigener") ? 1 : 0));
    }
    // Once the engine has started, the variable holds what it held before, for programs started later.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--eigener-schalter");
    writeFile(editorDir + "/kqHtmlEditor_Standard.html",
              "<!DOCTYPE html><html><body><script>window.tinyMCE = { activeEditor: { initialized: true, "
              "focus: function () {}, setContent: function () {}, getContent: function () { return ''; } } };"
              "</script></body></html>");
    std::unique_ptr<CKQContentBrowser> b(new CKQContentBrowser(&top, "EDITOR"));
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--eigener-schalter");
    // The engine runs with the switches all the same: a page has no shared workers and no WebTransport,
    // while WebRTC and dedicated workers are still there.
    ASSERT_TRUE(waitFor(*b, "typeof window.tinyMCE == 'object'"));
    EXPECT_EQ(b->KQ_JSEval("typeof SharedWorker + ' ' + typeof WebTransport + ' ' + typeof Worker + ' ' + "
                           "typeof RTCPeerConnection"),
              "undefined undefined function function");
}
