// The real program on a private Xvfb display. A page the server plants in the editor page's place calls
// alert, confirm, prompt or print in a window's HTML input, and the server deletes that window: each call
// is answered at once and shows nothing, the page's print prints nothing, and the program lives on and
// answers the next command. The input box's own print dialog ("Drucken") opens, prints once the user
// accepts it, and the box answers on.
#include "tests/e2e/e2e_web.h"

#include <QDirIterator>

namespace {

using namespace e2e;

const QColor kCalling(0, 255, 0);  // the page is about to call its dialog
const QColor kAnswered(0, 0, 255); // the call came back with the answer of no dialog
const QColor kWrong(255, 0, 0);    // the call came back with another answer
const QColor kButton(0, 255, 255); // the window's button
constexpr int kButtonTolerance = 40;
constexpr int kPagePixels = 2000;

// The planted page: the content the program gives it names the call to make; it turns green, makes the
// call a moment later and turns blue when the answer is the one of a page whose dialogs show nothing.
const QByteArray kDialogPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;height:100%;background:#ffffff"><div style="height:2000px"></div>
<script>
function farbe(c) { document.body.style.background = c; }
function probe(art) {
  var ok = false;
  if (art == 'alert') ok = alert('Achtung') === undefined;
  else if (art == 'confirm') ok = confirm('Wirklich?') === false;
  else if (art == 'prompt') ok = prompt('Kennwort?', 'vorgabe') === null;
  else if (art == 'print') ok = print() === undefined;
  farbe(ok ? '#0000ff' : '#ff0000');
}
window.tinyMCE = { activeEditor: { initialized: true, focus: function () {},
  setContent: function (html) {
    var m = /(alert|confirm|prompt|print)/.exec(html);
    if (!m) return;
    farbe('#00ff00');
    setTimeout(function () { probe(m[1]); }, 1500);
  },
  getContent: function () { return ''; } } };
</script></body></html>)";

QString download(const QString &name, const QByteArray &content)
{
    return "FUNK<02>FILE_DOWNLOAD<02>*Bin*TINYMCE/" + name + "<03>" + QString::fromLatin1(content.toBase64())
           + "<03><02><01>";
}

// Whether a window of the platform's print dialog is mapped on the display.
bool printDialogShown(const E2EXDisplay &x)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.name());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^(Print|Drucken)$")});
    return p.waitForFinished(5000) && p.exitCode() == 0 && !p.readAllStandardOutput().trimmed().isEmpty();
}

class E2EWebDialogs : public WebProgramTest
{
protected:
    int countReceived(const KQTestServer &server, const QByteArray &message) const
    {
        int n = 0;
        for (const QByteArray &m : server.received())
            n += m == message ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(E2EWebDialogs, APagesDialogsShowNothingAndTheProgramOutlivesTheirWindow)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    const QStringList kinds{QStringLiteral("alert"), QStringLiteral("confirm"), QStringLiteral("prompt"),
                            QStringLiteral("print")};
    KQTestServer server(serverOptions(kWebWaitMs));
    KQTestScript &s = server.script();
    s.expect("INIT<02>vorlak_app<02><01>")
        .send(download(QStringLiteral("kqHtmlEditor_Standard.html"), kDialogPage))
        .expect("FUNK<02>FILE_DOWNLOAD<02>OK<02><01>");
    // One window per call; the server deletes it while the page is (or was) in the call, and the next
    // window's commands are the next ones the program has to answer.
    for (int i = 0; i < kinds.size(); ++i) {
        const QString w = QStringLiteral("W%1").arg(i);
        s.send("FUNK<02>FENSTER_ERSTELLEN<02>" + w + "<03>Seite<03><03><02><01>")
            .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
            .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>" + w
                  + "<03>BUTTON<03>B<03><03>Los<03><03><03><03>0 255 255<03><03><04>" + w
                  + "<03>EINGABE<03>H<03><<p>" + kinds.at(i)
                  + "<</p><03>HTML<03><03><03><03><03><03><03><03><03><04><02><01>")
            .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
            .send("FUNK<02>FENSTER_ANZEIGEN<02>" + w + "<03><02><01>")
            .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
            .send("Ign<02><01>")
            .expect("OC<02>" + w + "_B<02><02><01>")
            // The page makes its call 1.5 s after it turned green, which came before the click.
            .delay(4000)
            .send("FUNK<02>FENSTER_LOESCHEN<02>" + w + "<03><02><01>")
            .expect("FUNK<02>FENSTER_LOESCHEN<02>OK<02><01>");
    }
    s.send("FUNK<02>GET_SETTINGS<02>RESIZE_INFOS<03><02><01>")
        .expectPrefix("FUNK<02>GET_SETTINGS<02>ClientSize=")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

    for (int i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds.at(i).toStdString());
        const QRect page = waitForColour(x, kCalling, 6, kPagePixels, kWebWaitMs);
        ASSERT_FALSE(page.isNull()) << server.report().toStdString() << programOutput();
        const QRect button = waitForColour(x, kButton, kButtonTolerance, 40);
        if (button.isNull())
            keepShot(x, QStringLiteral("web_dialogs_no_button"));
        ASSERT_FALSE(button.isNull()) << server.report().toStdString() << programOutput();
        // From the second window on, the window is the answer to the previous window's click: until that
        // click's event has finished on the program's side, the window's show keeps new events refused
        // (as a user's click at that moment would be). A click that sent nothing is made again.
        const QByteArray clicked = "OC\x02W" + QByteArray::number(i) + "_B\x02\x02\x01";
        for (int attempt = 1;; ++attempt) {
            ASSERT_TRUE(x.click(button.center()));
            // Off the button, so that the next window's button is drawn unhovered.
            ASSERT_TRUE(x.move(QPoint(5, x.grab().height() - 5)));
            if (waitUntil([&] { return countReceived(server, clicked) > 0 || !running(); },
                          KQTest_BudgetMs(5000)))
                break;
            ASSERT_LT(attempt, 3) << "the button's clicks sent nothing\n"
                                  << server.report().toStdString() << programOutput();
        }
        // The call comes back at once with the answer of no dialog: blue, before the window goes.
        const QByteArray deleted("FUNK\x02"
                                 "FENSTER_LOESCHEN\x02"
                                 "OK\x02\x01");
        bool answered = false, wrong = false;
        waitUntil(
            [&] {
                const QImage shot = x.grab();
                answered = !E2E_FindColour(shot, kAnswered, 6, kPagePixels).isNull();
                wrong = !E2E_FindColour(shot, kWrong, 6, kPagePixels).isNull();
                if (answered)
                    keepShot(shot, QStringLiteral("web_dialogs_") + kinds.at(i));
                return answered || wrong || countReceived(server, deleted) > i || !running();
            },
            kWebWaitMs);
        EXPECT_TRUE(answered && !wrong) << "answered " << answered << ", wrong answer " << wrong;
        // The window is deleted and the program answers on.
        ASSERT_TRUE(waitUntil([&] { return countReceived(server, deleted) > i || !running(); }, kWebWaitMs))
            << server.report().toStdString() << programOutput();
        ASSERT_TRUE(running()) << programOutput();
    }
    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
    EXPECT_TRUE(running()) << programOutput();
}

TEST_F(E2EWebDialogs, TheInputBoxPrintsThroughItsDialogAndAnswersOn)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    const QColor kText(255, 0, 255);
    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>EINGABE<02>Druck<03><<div style='background:#ff00ff;height:120px'>Text<</div><03>"
              "HTMLVIEWER<03><03><03><02><01>")
        .expect("FUNK<02>EINGABE<02>CANCEL<02><01>")
        .send("FUNK<02>GET_SETTINGS<02>RESIZE_INFOS<03><02><01>")
        .expectPrefix("FUNK<02>GET_SETTINGS<02>ClientSize=")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

    const QRect text = waitForColour(x, kText, 6, kPagePixels, kWebWaitMs);
    ASSERT_FALSE(text.isNull()) << server.report().toStdString() << programOutput();
    const QPoint print = inputBoxOkButton(x.grab(), text);
    ASSERT_FALSE(print.isNull()) << "no footer found";
    ASSERT_TRUE(x.click(print));
    // The platform's print dialog comes up as a window of its own.
    ASSERT_TRUE(waitUntil([&] { return printDialogShown(x) || !running(); }, kWebWaitMs)) << programOutput();
    ASSERT_TRUE(running()) << programOutput();
    keepShot(x, QStringLiteral("web_dialogs_print_dialog"));
    // Its "Print" (the default button): with no printer here it writes a PDF file, after the dialog has
    // gone, from the printer the browser keeps until the view is done.
    ASSERT_TRUE(x.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return !printDialogShown(x) || !running(); })) << programOutput();
    QString pdf;
    ASSERT_TRUE(waitUntil(
        [&] {
            QDirIterator it(m_home.path(), {QStringLiteral("print.pdf")}, QDir::Files,
                            QDirIterator::Subdirectories);
            pdf = it.hasNext() ? it.next() : QString();
            return (!pdf.isEmpty() && QFileInfo(pdf).size() > 100) || !running();
        },
        kWebWaitMs))
        << programOutput();
    ASSERT_TRUE(running()) << programOutput();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    // The box is still there (printing keeps it): Escape answers it.
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
    EXPECT_TRUE(running()) << programOutput();
}
