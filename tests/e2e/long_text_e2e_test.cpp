// The real vorlak program with server texts of a million characters and more: a message box with such a
// text is painted and its "Ok" answers a click through the window system; a window with such a text
// control is shown, FENSTER_ANZEIGEN is answered and a button beside the text still takes a click; a
// selection box with an entry of a million characters is shown and that entry is picked with the keys.
// The scripted test server checks every answer byte for byte.
#include "tests/e2e/e2e_program.h"

namespace {

using namespace e2e;

const QColor kTextColour(255, 0, 255); // the text control's fill, given by the server
const QColor kButtonColour(0, 255, 255);
constexpr int kButtonTolerance = 40;

// The server texts, n characters on the wire, in the script's readable form: words with a line break
// mark now and then, or one run of letters without a blank (a line may then break anywhere, which the old
// layout paid for dearly).
struct TextKind
{
    const char *name;
    qsizetype size;
    bool blanks;
};

// The start of a script: a window with one button, shown.
KQTestScript &windowWithAButton(KQTestScript &s)
{
    return s.expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>W<03>Fenster<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>"
              "W<03>BUTTON<03>B<03><03>Los<03><03><03><03>0 255 255<03><03><04><02><01>")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>W<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("Ign<02><01>");
}

QString serverText(const TextKind &k)
{
    if (!k.blanks)
        return QString(k.size, QLatin1Char('x'));
    QString s;
    s.reserve(k.size + 32);
    qsizetype wire = 0;
    for (int i = 0; wire < k.size; ++i) {
        const QString w = QStringLiteral("Wort%1").arg(i % 1000);
        s += w;
        wire += w.size();
        if (i % 97 == 96) {
            s += QStringLiteral("<8A>");
        } else {
            s += QLatin1Char(' ');
        }
        ++wire;
    }
    return s;
}

// Dark pixels (text) inside r of the shot.
int darkPixels(const QImage &shot, const QRect &r)
{
    int n = 0;
    const QRect area = r.intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                ++n;
        }
    return n;
}

class E2ELongText : public ProgramTest
{
protected:
    // Waits until the server has the message n times in all.
    bool received(KQTestServer &server, const QString &readable, qsizetype n = 1)
    {
        const QByteArray bytes = KQTestBytes(readable);
        return waitUntil([&] { return server.received().count(bytes) >= n || !running(); }) && running();
    }
};

} // namespace

TEST_F(E2ELongText, AMessageOfAMillionCharactersIsPaintedAndItsOkAnswersAClick)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;
    const TextKind kinds[] = {{"words", 1000000, true}, {"no blank", 1000000, false}};
    KQTestServer server(serverOptions());
    // A window with one button; each click brings the next message (the click also makes the window
    // active, so that the box's button takes the focus).
    windowWithAButton(server.script());
    for (const TextKind &k : kinds)
        server.script()
            .expect("OC<02>W_B<02><02><01>")
            .send(QStringLiteral("FUNK<02>MELDUNG<02>Lang<03>") + serverText(k)
                  + QStringLiteral("<03>OK<03>0<03>I<03><02><01>"))
            .expect("FUNK<02>MELDUNG<02>OK<02><01>")
            .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));
    const QRect button = waitForColour(x, kButtonColour, kButtonTolerance);
    ASSERT_FALSE(button.isNull()) << "the window did not show\n" << programOutput();

    qsizetype answered = 0;
    for (const TextKind &k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(x.click(button.center()));
        ASSERT_TRUE(x.move(kAway));

        // The box is painted: its "Ok" has the focus, and the text above it is drawn. The window's button
        // at the top shows the same colour while it has the focus: the box's is looked for well below it.
        QRect ok;
        waitUntil([&] {
            const QImage shot = x.grab();
            const QRect below(0, button.top() + 100, shot.width(), shot.height());
            ok = E2E_FindColour(shot.copy(below), kFocusedButtonColour);
            if (!ok.isNull())
                ok.translate(below.topLeft());
            return !ok.isNull() || !running();
        });
        ASSERT_FALSE(ok.isNull()) << "the box was not painted\n"
                                  << server.report().toStdString() << programOutput();
        QThread::msleep(kFocusSettleMs);
        const QImage shot = x.grab();
        keepShot(shot, QStringLiteral("long_message_") + QString::fromLatin1(k.name).replace(' ', '_'));
        const QRect textArea(ok.center().x() - 300, 0, 600, ok.top() - 10);
        EXPECT_GT(darkPixels(shot, textArea), 2000) << "no text in the box";

        ASSERT_TRUE(x.click(ok.center()));
        ASSERT_TRUE(x.move(kAway));
        ASSERT_TRUE(received(server, "FUNK<02>MELDUNG<02>OK<02><01>", ++answered))
            << server.report().toStdString();
        // The window is back before the next click: its button shows undimmed, with the focus given back.
        const auto windowBack = [&] {
            const QImage part = x.grab().copy(button);
            return !E2E_FindColour(part, kFocusedButtonColour, 6, 20).isNull()
                   || !E2E_FindColour(part, kButtonColour, kButtonTolerance, 20).isNull() || !running();
        };
        ASSERT_TRUE(waitUntil(windowBack) && running()) << programOutput();
    }
    expectScriptDoneRunning(server);
}

TEST_F(E2ELongText, AWindowWithAHugeTextIsShownAnsweredAndTakesClicks)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;
    const TextKind kinds[]
        = {{"words", 1000000, true}, {"no blank", 1000000, false}, {"ten million", 10000000, true}};
    for (const TextKind &k : kinds) {
        SCOPED_TRACE(k.name);
        KQTestServer server(serverOptions());
        server.script()
            .expect("INIT<02>vorlak_app<02><01>")
            .send("FUNK<02>FENSTER_ERSTELLEN<02>W<03>Fenster<03><03><02><01>")
            .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
            .send(QStringLiteral("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>"
                                 "W<03>BUTTON<03>B<03><03>Los<03><03><03><03>0 255 255<03><03><04>"
                                 "W<03>TEXT<03>T<03>")
                  + serverText(k) + QStringLiteral("<03><03><03>255 0 255<03><03><03><04><02><01>"))
            .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
            .send("FUNK<02>FENSTER_ANZEIGEN<02>W<03><02><01>")
            .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
            .send("Ign<02><01>")
            .expect("OC<02>W_B<02><02><01>")
            .send("Ign<02><01>");
        ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));

        ASSERT_TRUE(received(server, "FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>"))
            << server.report().toStdString() << programOutput();
        const QRect text = waitForColour(x, kTextColour);
        const QRect button = waitForColour(x, kButtonColour, kButtonTolerance);
        ASSERT_FALSE(text.isNull()) << "the text was not painted\n" << programOutput();
        ASSERT_FALSE(button.isNull()) << "the button was not painted\n" << programOutput();
        const QImage shot = x.grab();
        keepShot(shot, QStringLiteral("long_text_") + QString::fromLatin1(k.name).replace(' ', '_'));
        EXPECT_GT(darkPixels(shot, text), 2000) << "no text in the text control";

        ASSERT_TRUE(x.click(button.center()));
        ASSERT_TRUE(x.move(kAway));
        expectScriptDoneRunning(server);
        endThroughWindow(x);
    }
}

TEST_F(E2ELongText, ASelectionBoxWithAHugeEntryIsShownAndItsEntryPicked)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;
    QString words;
    for (int i = 0; words.size() < 1000000; ++i)
        words += QStringLiteral("Wort%1 ").arg(i % 1000);
    KQTestServer server(serverOptions());
    windowWithAButton(server.script())
        .expect("OC<02>W_B<02><02><01>")
        .send(QStringLiteral("FUNK<02>AUSWAHL<02>Wahl<03>gross<9C>") + words
              + QStringLiteral("<9B>klein<9C>Klein<9B><03><03><03><03><02><01>"))
        .expect("FUNK<02>AUSWAHL<02>gross<02><01>")
        .send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));
    const QRect button = waitForColour(x, kButtonColour, kButtonTolerance);
    ASSERT_FALSE(button.isNull()) << "the window did not show\n" << programOutput();

    ASSERT_TRUE(x.click(button.center()));
    ASSERT_TRUE(x.move(kAway));
    // The box dims the window, and its list shows the huge entry's text below the button, where the
    // window alone shows no text (the screen beyond the window is black: it is not looked at).
    const QRect listArea(button.left(), button.bottom() + 40, button.width(), 400);
    ASSERT_TRUE(waitUntil([&] {
                    const QImage shot = x.grab();
                    return (E2E_FindColour(shot, kButtonColour, kButtonTolerance).isNull()
                            && darkPixels(shot, listArea) > 2000)
                           || !running();
                })
                && running())
        << "the box was not painted\n"
        << server.report().toStdString() << programOutput();
    QThread::msleep(kFocusSettleMs);
    keepShot(x, QStringLiteral("long_selection_entry"));
    // From the search field into the list, on its first entry, and chosen.
    ASSERT_TRUE(x.key(QStringLiteral("Down")));
    ASSERT_TRUE(x.key(QStringLiteral("Return")));
    expectScriptDoneRunning(server);
}
