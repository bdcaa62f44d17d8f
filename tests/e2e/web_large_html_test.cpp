// The real program on a private Xvfb display shows an HTML text of 3 MB in a window: the web engine draws
// its first block and the block its last element places at the view's foot, so the whole text was read;
// the window's creation is answered "OK" and the program answers on.
#include "tests/e2e/e2e_web.h"
#include "tests/support/pump.h"

namespace {

using namespace e2e;

const QColor kFirst(255, 0, 255); // the text's first block
const QColor kLast(0, 255, 0);    // its last element, fixed at the foot of the view
constexpr int kBlockPixels = 2000;

class E2EWebLargeHtml : public WebProgramTest
{
};

// The HTML text, at least size bytes: a coloured first block, lines of text, and a coloured last element.
QByteArray largeHtml(qsizetype size)
{
    QByteArray html = "<div style='background:#ff00ff;width:300px;height:90px'>Anfang</div>";
    for (int i = 0; html.size() < size; ++i)
        html += "<p>Zeile " + QByteArray::number(i) + " eines langen Textes aus dem Server</p>\n";
    html += "<div "
            "style='position:fixed;left:0;bottom:0;width:300px;height:60px;background:#00ff00'>Ende</div>";
    return html;
}

} // namespace

TEST_F(E2EWebLargeHtml, AThreeMegabyteHtmlTextIsShownWhole)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    const QByteArray html = largeHtml(3 << 20);
    KQTestServer server(serverOptions(kWebWaitMs));
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>MAIN<03>Gross<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .sendBytes("FUNK\x02"
                   "FENSTER_OBJEKTE_ERSTELLEN\x02MAIN\x03TEXT\x03H1\x03"
                   + html + "\x03\x03\x03\x03\x03HTML\x03\x04\x02\x01")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>MAIN<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("FUNK<02>GET_SETTINGS<02>RESIZE_INFOS<03><02><01>")
        .expectPrefix("FUNK<02>GET_SETTINGS<02>ClientSize=")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

    QImage shot;
    QRect first, last;
    ASSERT_TRUE(waitUntil(
        [&] {
            shot = x.grab();
            first = E2E_FindColour(shot, kFirst, 6, kBlockPixels);
            last = E2E_FindColour(shot, kLast, 6, kBlockPixels);
            return (!first.isNull() && !last.isNull()) || !running();
        },
        kWebWaitMs))
        << "first block " << KQTest_Show(first) << ", last element " << KQTest_Show(last)
        << server.report().toStdString() << programOutput();
    keepShot(shot, QStringLiteral("web_large_html"));
    ASSERT_TRUE(running()) << programOutput();
    EXPECT_GE(first.width(), 290);
    EXPECT_GE(last.width(), 290);
    EXPECT_GT(last.top(), first.bottom()); // the last element at the foot, below the first block
    ASSERT_NO_FATAL_FAILURE(expectScriptDone(server, kWebWaitMs));
    EXPECT_TRUE(running()) << programOutput();
}
