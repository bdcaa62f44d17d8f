// The zoom through the real program: a window with zooming on, shown by the scripted TLS test server on
// a private Xvfb display. "1+2" typed into its input (the "+" needs Shift on the display's US layout)
// arrives as "1+2"; Ctrl + "+", Ctrl + "-" and Ctrl + "0" typed through the window system scale the
// controls on screen and back; the zoom indicator shows at the window's top right and follows; a click on
// the scaled button reaches the server as that button's event.
#include "tests/e2e/e2e_program.h"

using namespace e2e;

namespace {

constexpr int kSettleMs = 400;

// Fill colours the server gives the controls so that the test finds them on screen; the button's style
// draws its fill as a gradient that only starts near the colour.
const QColor kInputColour(255, 0, 255);
const QColor kTextColour(255, 255, 0); // a text: never focused or hovered, so its fill stays
const QColor kButtonColour(0, 255, 255);
constexpr int kButtonTolerance = 40;
// The indicator's style ("NaviTop" of the built-in style).
const QColor kIndicatorColour(100, 100, 100);

// The indicator: rows in the right half of the screen where a run of 100 to 260 pixels has its colour
// (the navigation bar's rows, in the same colour, are as wide as the window). Its box, or null.
QRect findIndicator(const QImage &shot)
{
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        int count = 0;
        int minX = img.width();
        int maxX = -1;
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            if (qAbs(c.red() - kIndicatorColour.red()) <= 3 && qAbs(c.green() - kIndicatorColour.green()) <= 3
                && qAbs(c.blue() - kIndicatorColour.blue()) <= 3) {
                ++count;
                minX = qMin(minX, x);
                maxX = qMax(maxX, x);
            }
        }
        if (count >= 100 && maxX - minX <= 260 && minX > img.width() / 2)
            box |= QRect(minX, y, maxX - minX + 1, 1);
    }
    return box.height() >= 20 ? box : QRect();
}

class E2EZoom : public ProgramTest
{
protected:
    // Waits until the box of the colour on screen satisfies pred; the last box seen.
    QRect waitForBox(const E2EXDisplay &x, const QColor &colour, int tolerance,
                     const std::function<bool(const QRect &)> &pred)
    {
        QRect found;
        waitUntil(
            [&] {
                found = E2E_FindColour(x.grab(), colour, tolerance);
                return (!found.isNull() && pred(found)) || !running();
            },
            20000);
        return found;
    }
};

} // namespace

TEST_F(E2EZoom, ZoomKeysScaleTheWindowAndAClickOnTheScaledButtonReachesTheServer)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    KQTestServer server(serverOptions());
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>GET_SETTINGS<02>RESIZE_INFOS<03><02><01>")
        .expectPrefix("FUNK<02>GET_SETTINGS<02>ClientSize=")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>Z<03>Zoom<03>ZOOM=J<03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>"
              "Z<03>EINGABE<03>E1<03><03>TEXT<03>50<03>Rechnung<03><03><03>255 0 255<03><03><03><03><04>"
              "Z<03>BUTTON<03>B1<03><03>Weiter<03><03><03><03>0 255 255<03><03><04>"
              "Z<03>TEXT<03>T1<03>Summe<03><03><03>255 255 0<03><03><03><04><02><01>")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>Z<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("Ign<02><01>")
        // "+" typed with Shift stays a character of the input.
        .expect("OC<02>Z_E1<02>1+2<02><02><01>")
        .send("Ign<02><01>")
        // The click on the zoomed button.
        .expect("OC<02>Z_B1<02><02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    ASSERT_TRUE(
        KQTestServer_WriteClientIni(m_home.path(), server, KQTestServer_Certificate().sha256Hex, QString()));
    startProgram(x.name());

    const QRect input = waitForColour(x, kInputColour);
    ASSERT_FALSE(input.isNull()) << "the window did not show\n" << server.report().toStdString();
    const QRect button0 = waitForColour(x, kButtonColour, kButtonTolerance);
    ASSERT_FALSE(button0.isNull()) << "the button did not show";
    const QRect text = waitForColour(x, kTextColour);
    ASSERT_FALSE(text.isNull()) << "the text did not show";
    QThread::msleep(kSettleMs);

    // Typing stays typing: xdotool presses Shift for "+" on the display's US layout.
    ASSERT_TRUE(x.click(input.center()));
    QThread::msleep(kSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("1+2")));
    // Return sends the value (the input stays the only tab stop).
    ASSERT_TRUE(x.key(QStringLiteral("Return")));
    const QByteArray typed = KQTestBytes(QStringLiteral("OC<02>Z_E1<02>1+2<02><02><01>"));
    ASSERT_TRUE(waitUntil([&] { return server.received().contains(typed) || !running(); }))
        << server.report().toStdString();
    QThread::msleep(kSettleMs);
    // Sizes are read off the text's solid fill.
    const QRect input0 = waitForBox(x, kTextColour, 6, [](const QRect &) { return true; });
    ASSERT_FALSE(input0.isNull());
    EXPECT_EQ(input0.size(), text.size()) << "typing \"+\" zoomed the window";

    // The indicator is at the window's top right while zooming is on.
    const QRect indicatorAt100 = findIndicator(x.grab());
    ASSERT_FALSE(indicatorAt100.isNull()) << "no zoom indicator on screen";
    const QImage partAt100 = x.grab().copy(indicatorAt100);

    // Ctrl + "+" twice: 110 %.
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+plus")));
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+plus")));
    const QRect zoomed
        = waitForBox(x, kTextColour, 6, [&](const QRect &b) { return b.width() >= input0.width() * 1.08; });
    EXPECT_NEAR(zoomed.width(), input0.width() * 1.10, 3) << "Ctrl + \"+\" did not scale the text";
    EXPECT_NEAR(zoomed.height(), input0.height() * 1.10, 3);
    const QRect indicatorAt110 = findIndicator(x.grab());
    ASSERT_FALSE(indicatorAt110.isNull());
    EXPECT_NE(x.grab().copy(indicatorAt100), partAt100) << "the indicator did not follow the zoom";

    // Ctrl + "-": 105 %.
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+minus")));
    const QRect smaller
        = waitForBox(x, kTextColour, 6, [&](const QRect &b) { return b.width() < zoomed.width(); });
    EXPECT_NEAR(smaller.width(), input0.width() * 1.05, 3) << "Ctrl + \"-\" did not scale the text down";

    // The click on the zoomed button reaches the server as the button's event.
    const QRect button = waitForBox(x, kButtonColour, kButtonTolerance,
                                    [&](const QRect &b) { return b.width() >= button0.width() * 1.03; });
    EXPECT_NEAR(button.width(), button0.width() * 1.05, 3) << "the button is not drawn at 105 %";
    keepShot(x, QStringLiteral("zoom_e2e_105"));
    ASSERT_TRUE(x.click(button.center()));
    ASSERT_TRUE(server.waitDone(kWaitMs)) << server.report().toStdString();

    // Ctrl + "0": back to 100 %.
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+0")));
    const QRect back
        = waitForBox(x, kTextColour, 6, [&](const QRect &b) { return b.width() <= input0.width(); });
    EXPECT_EQ(back.size(), input0.size()) << "Ctrl + \"0\" did not return to 100 %";
    QThread::msleep(kSettleMs);
    EXPECT_EQ(x.grab().copy(indicatorAt100), partAt100) << "the indicator does not read 100 % again";

    keepShot(x, QStringLiteral("zoom_e2e_100"));
    EXPECT_TRUE(running());
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
}
