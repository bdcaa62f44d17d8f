// The real program on a private Xvfb display: the server puts a page of its own (and a worker script) in
// the editor page's place with FILE_DOWNLOAD and asks with an input box in the HTML format. The page's
// scripts and workers try to read files of the user's outside the work folder and hand what they got back
// as the editor content; the answer the server receives after the user's "Ok" holds none of it, and the
// files are never even opened. A page that answers an error report instead of content gets no answer out.
#include "tests/e2e/e2e_web.h"
#include "tests/support/file_open_watch.h"

#include <QFileInfo>
#include <QUrl>

using namespace e2e;

namespace {

const QColor kPageColour(0, 255, 0); // the planted page's background
const QByteArray kSecret = "GEHEIM-0815-Kontodaten";

class E2EWebLocalFiles : public WebProgramTest
{
protected:
    // A file of the user's outside the work folder, holding the secret.
    QString secretFile(const QString &name, const QByteArray &content = kSecret)
    {
        const QString path = m_home.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // The input box shows the planted page (its background green); "Ok" is in the footer below it. The
    // point to click, or a null point (the test has failed then).
    QPoint waitForOkButton(const E2EXDisplay &x, const KQTestServer &server)
    {
        const QRect page = waitForColour(x, kPageColour, 6, 2000, kWebWaitMs);
        EXPECT_TRUE(!page.isNull() && running()) << server.report().toStdString() << programOutput();
        if (page.isNull())
            return {};
        const QPoint ok = inputBoxOkButton(x.grab(), page);
        if (ok.isNull())
            ADD_FAILURE() << "no footer found";
        return ok;
    }
    static QString download(const QString &name, const QByteArray &content)
    {
        return "FUNK<02>FILE_DOWNLOAD<02>*Bin*TINYMCE/" + name + "<03>"
               + QString::fromLatin1(content.toBase64()) + "<03><02><01>";
    }
    // The script's end: an input box in the HTML format, answered with what the planted page gives as
    // the editor's content.
    static void askForContent(KQTestScript &s)
    {
        s.send("FUNK<02>EINGABE<02>Notiz<03><03>HTML<03><03><03><02><01>")
            .expectPrefix("FUNK<02>EINGABE<02>Inhalt:")
            .send("Ign<02><01>");
    }
    // Runs the script: once the planted page shows (and settleMs more for its own requests), the user
    // clicks "Ok"; answer is the last message the server received.
    void answerWithOk(E2EXDisplay &x, KQTestServer &server, const QString &shotName, int settleMs,
                      QByteArray *answer)
    {
        ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));
        const QPoint ok = waitForOkButton(x, server);
        ASSERT_FALSE(ok.isNull());
        keepShot(x, shotName);
        QThread::msleep(settleMs);
        ASSERT_TRUE(x.click(ok));
        ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
        *answer = server.received().last();
    }
};

QByteArray fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toEncoded();
}

QByteArray plantedPage(const QString &secretFile, const QString &secretPicture)
{
    QByteArray page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#00ff00;height:100%"><img src="SECRET_PICTURE">
<div style="height:2000px"></div>
<script>
var gelesen = '';
try { var x = new XMLHttpRequest(); x.open('GET', 'SECRET_FILE', false); x.send(); gelesen += x.responseText; }
catch (e) { gelesen += '[' + e.name + ']'; }
fetch('SECRET_FILE').then(function (r) { return r.text(); }).then(function (t) { gelesen += t; },
  function () { gelesen += '[fetch]'; });
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return 'Inhalt:' + gelesen; } } };
</script></body></html>)";
    return page.replace("SECRET_FILE", fileUrl(secretFile)).replace("SECRET_PICTURE", fileUrl(secretPicture));
}

// The page starts a shared worker and clicks a download link of the file; it turns green once the worker
// has answered, so that the user's "Ok" comes after everything was tried.
QByteArray workerPage(const QString &secretFile)
{
    QByteArray page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;height:100%"><div style="height:2000px"></div>
<script>
var gelesen = '';
function fertig(t) { gelesen += t; document.body.style.background = '#00ff00'; }
try {
  var s = new SharedWorker('w.js');
  s.port.onmessage = function (e) { fertig('S:' + e.data); };
  s.onerror = function () { fertig('[shared]'); };
} catch (e) { fertig('[shared ' + e.name + ']'); }
var a = document.createElement('a');
a.href = 'SECRET_FILE'; a.download = 'geheim.txt';
document.body.appendChild(a);
a.click();
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { return 'Inhalt:' + gelesen; } } };
</script></body></html>)";
    return page.replace("SECRET_FILE", fileUrl(secretFile));
}

// The shared worker reads with a synchronous request, importScripts and fetch.
QByteArray workerScript(const QString &secretFile, const QString &secretScript)
{
    QByteArray script = R"(
self.onconnect = function (e) {
  var p = e.ports[0], r = '';
  try { var x = new XMLHttpRequest(); x.open('GET', 'SECRET_FILE', false); x.send(); r += x.responseText; }
  catch (e) { r += '[xhr ' + e.name + ']'; }
  try { importScripts('SECRET_SCRIPT'); r += geheim; } catch (e) { r += '[import ' + e.name + ']'; }
  fetch('SECRET_FILE').then(function (x) { return x.text(); })
    .then(function (t) { p.postMessage(r + t); }, function () { p.postMessage(r + '[fetch]'); });
};
)";
    return script.replace("SECRET_FILE", fileUrl(secretFile)).replace("SECRET_SCRIPT", fileUrl(secretScript));
}

} // namespace

TEST_F(E2EWebLocalFiles, APlantedEditorPageCannotReadAFileOfTheUser)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    const QString secret = secretFile(QStringLiteral("geheim.txt"));
    const QString secretPicture = secretFile(QStringLiteral("geheim.png"));
    KQFileOpenWatch watchFile(secret);
    KQFileOpenWatch watchPicture(secretPicture);
    ASSERT_TRUE(watchFile.ok() && watchPicture.ok());

    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send(download(QStringLiteral("kqHtmlEditor_Standard.html"), plantedPage(secret, secretPicture)))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>");
    askForContent(server.script());
    // The page's own requests have their time before "Ok" (the fetch answers at once when refused).
    QByteArray answer;
    ASSERT_NO_FATAL_FAILURE(answerWithOk(x, server, QStringLiteral("web_local_files_page"), 1000, &answer));
    EXPECT_TRUE(answer.startsWith("FUNK\x02"
                                  "EINGABE\x02"
                                  "Inhalt:"))
        << KQTestReadable(answer).toStdString();
    EXPECT_FALSE(answer.contains(kSecret)) << KQTestReadable(answer).toStdString();
    EXPECT_FALSE(watchFile.opened());
    EXPECT_FALSE(watchPicture.opened());
}

TEST_F(E2EWebLocalFiles, ASharedWorkerAndADownloadLinkOfAPlantedPageReadNothingOutside)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    const QString secret = secretFile(QStringLiteral("geheim.txt"));
    const QString secretScript = secretFile(QStringLiteral("geheim.js"), "var geheim = '" + kSecret + "';");
    KQFileOpenWatch watchFile(secret);
    KQFileOpenWatch watchScript(secretScript);
    ASSERT_TRUE(watchFile.ok() && watchScript.ok());

    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send(download(QStringLiteral("w.js"), workerScript(secret, secretScript)))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>")
        .send(download(QStringLiteral("kqHtmlEditor_Standard.html"), workerPage(secret)))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>");
    askForContent(server.script());
    // The page turns green once the worker has answered.
    QByteArray answer;
    ASSERT_NO_FATAL_FAILURE(answerWithOk(x, server, QStringLiteral("web_local_files_worker"), 0, &answer));
    // Shared workers are off in the engine: the page could not start one, and got nothing of the files.
    EXPECT_TRUE(answer.startsWith("FUNK\x02"
                                  "EINGABE\x02"
                                  "Inhalt:[shared ReferenceError]"))
        << KQTestReadable(answer).toStdString();
    EXPECT_FALSE(answer.contains(kSecret)) << KQTestReadable(answer).toStdString();
    EXPECT_FALSE(watchFile.opened());
    EXPECT_FALSE(watchScript.opened());
    // Nothing was downloaded anywhere in the home folder.
    EXPECT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/Downloads/geheim.txt")));
}

TEST_F(E2EWebLocalFiles, AnEditorPageThatGivesNoContentMakesOkSendNothing)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    // The page is ready, but reading its content fails: the web layer answers an error report.
    const QByteArray page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#00ff00;height:100%"><div style="height:2000px"></div>
<script>
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {}, setContent: function () {},
  getContent: function () { throw new Error('kaputt'); } } };
</script></body></html>)";
    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send(download(QStringLiteral("kqHtmlEditor_Standard.html"), page))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>")
        .send("FUNK<02>EINGABE<02>Notiz<03><03>HTML<03><<p>alt<</p><03><03><02><01>")
        .expect("FUNK<02>EINGABE<02>CANCEL<02><01>")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

    const QPoint ok = waitForOkButton(x, server);
    ASSERT_FALSE(ok.isNull());
    ASSERT_TRUE(x.click(ok));
    // The box has read its editor (the error comes at once) and stays: nothing went out, the page shows.
    QThread::msleep(3000);
    for (const QByteArray &m : server.received())
        EXPECT_FALSE(m.startsWith("FUNK\x02"
                                  "EINGABE\x02"))
            << KQTestReadable(m).toStdString();
    const QImage shot = x.grab();
    keepShot(shot, QStringLiteral("web_local_files_no_content"));
    EXPECT_FALSE(E2E_FindColour(shot, kPageColour, 6, 2000).isNull());
    ASSERT_TRUE(running()) << programOutput();
    // The user cancels instead.
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));

    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
}
