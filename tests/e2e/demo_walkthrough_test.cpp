// The README's walk through the demo, step by step, with the real vorlak program on a private Xvfb
// display against the demo's own server script (tools/demo.script): a wrong password brings a message
// and a second try, the login message, typing into the overview's inputs, the switch off and on, a
// colour picked in the list, "Eins" and "Zwei" with their boxes answered by Return, Space and Escape,
// the menu opened and closed with Escape and its "Einstellungen" entry, and "Abmelden" with the release
// message. After the pick in the list the focus moves on to the next input with its text selected. The
// server checks every event byte for byte; the session must never end on its own.
#include "tests/e2e/e2e_program.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace e2e;

// Colours of the built-in style and pictures by which the test finds the demo's controls on screen
// (the demo gives its controls no colours of their own).
const QColor kInputColour(255, 255, 255);            // an input's fill
const QColor kButtonBandColour(210, 210, 210);       // a band near the foot of a button's gradient
const QColor kListBandColour(227, 227, 227);         // a band at the foot of a selection list's gradient
const QColor kSwitchOnColour(31, 187, 166);          // a switch that is on
const QColor kChosenEntryColour(172, 204, 225);      // the chosen entry of a selection box
const QColor kMenuRowColour(240, 240, 240);          // every second row of the menu
const QColor kLogoutPictureColour(0xcc, 0x33, 0x33); // the menu's logout entry
const QColor kInfoIconColour(47, 111, 181);          // a message box's information icon
const QColor kWarningIconColour(224, 161, 0);        // a message box's warning icon

// The boxes of the connected areas of pixels within tolerance of colour, each of at least minPixels,
// ordered top to bottom, then left to right.
QList<QRect> colourAreas(const QImage &shot, const QColor &colour, int tolerance, int minPixels)
{
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    const int w = img.width();
    const int h = img.height();
    auto match = [&](int x, int y) {
        const QRgb p = reinterpret_cast<const QRgb *>(img.constScanLine(y))[x];
        return std::abs(qRed(p) - colour.red()) <= tolerance
               && std::abs(qGreen(p) - colour.green()) <= tolerance
               && std::abs(qBlue(p) - colour.blue()) <= tolerance;
    };
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<QPoint> todo;
    QList<QRect> out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || !match(x, y))
                continue;
            int left = x, right = x, top = y, bottom = y, pixels = 0;
            seen[size_t(y) * w + x] = 1;
            todo.push_back(QPoint(x, y));
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                ++pixels;
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
                const QPoint next[]
                    = {{p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
                for (const QPoint &n : next) {
                    if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h || seen[size_t(n.y()) * w + n.x()])
                        continue;
                    if (!match(n.x(), n.y()))
                        continue;
                    seen[size_t(n.y()) * w + n.x()] = 1;
                    todo.push_back(n);
                }
            }
            if (pixels >= minPixels)
                out << QRect(QPoint(left, top), QPoint(right, bottom));
        }
    }
    std::sort(out.begin(), out.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return out;
}

// The areas at least minHeight high.
QList<QRect> tallAreas(const QList<QRect> &areas, int minHeight)
{
    QList<QRect> out;
    for (const QRect &r : areas)
        if (r.height() >= minHeight)
            out << r;
    return out;
}

class E2EDemoWalk : public ProgramTest
{
protected:
    // How often the server has received this message so far.
    static int count(const KQTestServer &server, const QString &readable)
    {
        return int(server.received().count(KQTestBytes(readable)));
    }
    // Waits until the server has received the message more often than before.
    bool arrived(const KQTestServer &server, const QString &readable, int before = 0)
    {
        return waitUntil([&] { return count(server, readable) > before || !running(); }) && running();
    }
    // Waits until the areas of a colour found by find come to at least n; gives them.
    QList<QRect> waitAreas(const E2EXDisplay &x, const std::function<QList<QRect>(const QImage &)> &find,
                           int n)
    {
        QList<QRect> areas;
        waitUntil([&] {
            areas = find(x.grab());
            return areas.size() >= n || !running();
        });
        return areas;
    }
    // Answers the box that shows the icon of that colour with the key; true when the server has the
    // answer "OK" and the box has gone.
    bool answerBox(E2EXDisplay &x, const KQTestServer &server, const QColor &icon, const QString &key)
    {
        const int before = count(server, QStringLiteral("FUNK<02>MELDUNG<02>OK<02><01>"));
        // The box gives its button the focus after it shows; a key before that would reach the window.
        QThread::msleep(kFocusSettleMs);
        return x.key(key) && arrived(server, QStringLiteral("FUNK<02>MELDUNG<02>OK<02><01>"), before)
               && waitForColourGone(x, icon, 10);
    }
    void shot(const E2EXDisplay &x, const char *name) { keepShot(x, QString::fromLatin1(name)); }
};

} // namespace

TEST_F(E2EDemoWalk, TheReadmeWalkThroughTheDemoRunsStepByStepWithoutEndingTheSession)
{
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;
    QFile f(QStringLiteral(VORLAK_SOURCE_DIR "/tools/demo.script"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    KQTestServer server(serverOptions());
    QString error;
    ASSERT_TRUE(KQTestScript::parse(QString::fromUtf8(f.readAll()), server.script(), &error))
        << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));
    auto report = [&] {
        QString events;
        for (const QByteArray &e : server.receivedEvents())
            events += KQTestReadable(e) + QLatin1Char('\n');
        keepShot(x, QStringLiteral("demo_failed"));
        return "\nevents:\n" + events.toStdString() + server.report().toStdString() + programOutput();
    };
    auto inputs = [](const QImage &s) { return tallAreas(colourAreas(s, kInputColour, 2, 400), 15); };

    // The login window: the name input above right, the password input below left, "Anmelden" under
    // the name input.
    QList<QRect> fields = waitAreas(x, inputs, 2);
    ASSERT_EQ(fields.size(), 2) << "the login window did not show" << report();
    shot(x, "demo_01_login");
    const QRect name = fields.at(0);
    const QRect password = fields.at(1);
    const QPoint anmelden(name.center().x(), password.center().y());

    // Name, Tab, a wrong password, "Anmelden": a message says so.
    ASSERT_TRUE(x.click(name.center()));
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("demo")));
    ASSERT_TRUE(x.key(QStringLiteral("Tab")));
    // Keys typed while the name's event is still in its exchange can get lost: wait for it, as a
    // person who reads the screen would.
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>LOGIN_NAME<02>demo<02><02><01>"))) << report();
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("falsch")));
    ASSERT_TRUE(x.click(anmelden) && x.move(kAway));
    ASSERT_FALSE(waitForColour(x, kWarningIconColour, 10).isNull())
        << "no wrong-password message" << report();
    shot(x, "demo_02_wrong_password");
    ASSERT_TRUE(answerBox(x, server, kWarningIconColour, QStringLiteral("Return"))) << report();

    // The second try: the click into the password input selects what it holds.
    ASSERT_TRUE(x.click(password.center()));
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("demo")));
    ASSERT_TRUE(x.click(anmelden) && x.move(kAway));
    ASSERT_FALSE(waitForColour(x, kInfoIconColour, 10).isNull()) << "no login message" << report();
    shot(x, "demo_03_logged_in");
    ASSERT_TRUE(answerBox(x, server, kInfoIconColour, QStringLiteral("space"))) << report();

    // The overview: the note input above right, the number input below left, the switch (on), the
    // buttons "Eins", "Zwei" and "Abmelden", the list beside "Abmelden".
    const QList<QRect> buttons = waitAreas(
        x, [](const QImage &s) { return tallAreas(colourAreas(s, kButtonBandColour, 4, 300), 2); }, 3);
    ASSERT_EQ(buttons.size(), 3) << "the overview did not show" << report();
    fields = inputs(x.grab());
    ASSERT_EQ(fields.size(), 2) << report();
    // The navigation bar's pictures share the switch's colour; they are small.
    const QList<QRect> switches = colourAreas(x.grab(), kSwitchOnColour, 10, 300);
    ASSERT_EQ(switches.size(), 1) << report();
    const QRect switchOn = switches.first();
    shot(x, "demo_04_overview");
    const QRect eins = buttons.at(0);
    const QRect zwei = buttons.at(1);
    const QRect abmelden = buttons.at(2);
    QRect list;
    for (const QRect &r : colourAreas(x.grab(), kListBandColour, 2, 300))
        if (std::abs(r.left() - zwei.left()) < 10 && r.top() > zwei.bottom())
            list = r;
    ASSERT_FALSE(list.isNull()) << "the list beside Abmelden" << report();

    // Typing into the inputs; leaving one sends its text.
    ASSERT_TRUE(x.click(fields.at(0).center()));
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("Hallo Welt")));
    ASSERT_TRUE(x.key(QStringLiteral("Tab")));
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>MAIN_E1<02>Hallo Welt<02><02><01>"))) << report();
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("7")));

    // The switch off and on again.
    ASSERT_TRUE(x.click(switchOn.center()) && x.move(kAway));
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>MAIN_E2<02>7<02><02><01>"))) << report();
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>MAIN_SW1<02>0<02><02><01>"))) << report();
    ASSERT_TRUE(waitUntil([&] { return colourAreas(x.grab(), kSwitchOnColour, 10, 300).isEmpty(); }))
        << "the switch did not show off" << report();
    shot(x, "demo_05_typed_switch_off");
    ASSERT_TRUE(x.click(switchOn.center()) && x.move(kAway));
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>MAIN_SW1<02>1<02><02><01>"))) << report();

    // "Blau" from the list: its box shows the entries with the current one chosen; "Blau" is below.
    // The band lies at the list's foot: click a little above it.
    ASSERT_TRUE(x.click(QPoint(list.center().x(), list.top() - 6)) && x.move(kAway));
    const QRect chosen = waitForColour(x, kChosenEntryColour, 3);
    ASSERT_FALSE(chosen.isNull()) << "the list's box did not show" << report();
    QThread::msleep(kFocusSettleMs);
    shot(x, "demo_06_list");
    ASSERT_TRUE(x.click(chosen.center() + QPoint(0, chosen.height())) && x.move(kAway));
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>MAIN_A1<02>Blau<02><02><01>"))) << report();
    ASSERT_TRUE(waitForColourGone(x, kChosenEntryColour, 3)) << report();
    // The pick moves the focus on to the next input, the note at the top, with its text selected:
    // what is typed on replaces "Hallo Welt".
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.type(QStringLiteral("Neu")));
    ASSERT_TRUE(x.key(QStringLiteral("Tab")));
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>MAIN_E1<02>Neu<02><02><01>"))) << report();

    // "Eins" and "Zwei": a message box each, answered by Escape and by Return.
    ASSERT_TRUE(x.click(eins.center()) && x.move(kAway));
    ASSERT_FALSE(waitForColour(x, kInfoIconColour, 10).isNull()) << "no box for Eins" << report();
    shot(x, "demo_07_eins");
    ASSERT_TRUE(answerBox(x, server, kInfoIconColour, QStringLiteral("Escape"))) << report();
    ASSERT_TRUE(x.click(zwei.center()) && x.move(kAway));
    ASSERT_FALSE(waitForColour(x, kInfoIconColour, 10).isNull()) << "no box for Zwei" << report();
    ASSERT_TRUE(answerBox(x, server, kInfoIconColour, QStringLiteral("Return"))) << report();

    // Escape opens and closes the menu; its "Einstellungen" (the last row) answers with a message.
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    QRect logout = waitForColour(x, kLogoutPictureColour, 10);
    ASSERT_FALSE(logout.isNull()) << "the menu did not open" << report();
    shot(x, "demo_08_menu");
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForColourGone(x, kLogoutPictureColour, 10)) << "the menu did not close" << report();
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    logout = waitForColour(x, kLogoutPictureColour, 10);
    ASSERT_FALSE(logout.isNull()) << "the menu did not open again" << report();
    QThread::msleep(kFocusSettleMs);
    QList<QRect> rows;
    for (const QRect &r : colourAreas(x.grab(), kMenuRowColour, 1, 2000))
        if (r.left() >= logout.left() - 20 && r.top() >= logout.top() - 20)
            rows << r;
    ASSERT_GE(rows.size(), 2) << "the menu's rows" << report();
    ASSERT_TRUE(x.click(rows.last().center()) && x.move(kAway));
    ASSERT_TRUE(arrived(server, QStringLiteral("OC<02>FENSTER:MAIN:*NAVI:CONFIG<02><01>"))) << report();
    ASSERT_FALSE(waitForColour(x, kInfoIconColour, 10).isNull()) << "no box for Einstellungen" << report();
    shot(x, "demo_09_settings");
    ASSERT_TRUE(answerBox(x, server, kInfoIconColour, QStringLiteral("Escape"))) << report();

    // "Abmelden": the release message, answered, ends the program.
    ASSERT_TRUE(x.click(abmelden.center()) && x.move(kAway));
    ASSERT_TRUE(server.waitDone(kWaitMs)) << report();
    ASSERT_FALSE(waitForColour(x, kInfoIconColour, 10).isNull()) << "no release message" << report();
    shot(x, "demo_10_release");
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    ASSERT_TRUE(process.waitForFinished(kWaitMs)) << programOutput();
    EXPECT_EQ(process.exitCode(), 0) << programOutput();

    EXPECT_TRUE(server.failures().isEmpty()) << report();
    QStringList events;
    for (const QByteArray &e : server.receivedEvents())
        events << KQTestReadable(e);
    EXPECT_EQ(events, QStringList({
                          QStringLiteral("OC<02>LOGIN_NAME<02>demo<02><02><01>"),
                          QStringLiteral("OC<02>LOGIN_PWD<02>falsch<02><02><01>"),
                          QStringLiteral("OC<02>LOGIN_ANMELDEN<02><02><01>"),
                          QStringLiteral("OC<02>LOGIN_PWD<02>demo<02><02><01>"),
                          QStringLiteral("OC<02>LOGIN_ANMELDEN<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_E1<02>Hallo Welt<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_E2<02>7<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_SW1<02>0<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_SW1<02>1<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_A1<02>Blau<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_E1<02>Neu<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_B1<02><02><01>"),
                          QStringLiteral("OC<02>MAIN_B2<02><02><01>"),
                          QStringLiteral("OC<02>FENSTER:MAIN:*NAVI:CONFIG<02><01>"),
                          QStringLiteral("OC<02>MAIN_ENDE<02><02><01>"),
                      }))
        << events.join(QLatin1Char('\n')).toStdString();
}
