// Keys typed at machine speed (a scanner, an auto-type tool, a fast typist: 5 ms a key) go where the user
// put the focus: Tab and Shift+Tab move it at once, and what is typed after them lands in the input they
// moved to, not in the one an earlier move had entered. The real vorlak program on a private Xvfb
// display, driven with xdotool; the scripted test server checks every input's event byte for byte.
#include "tests/e2e/e2e_program.h"

namespace {

using namespace e2e;

const QColor kFirstColour(255, 0, 255);

struct Row
{
    const char *name;
    const char *typedFirst; // appended to the first input after the click, at a person's pace
    QStringList keys;       // then xdotool key names, 5 ms apart
    QStringList events;     // the control events the server must receive, in order, and no other
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

// The xdotool key names of a text's characters.
QStringList keysOf(const QString &text)
{
    QStringList keys;
    for (QChar c : text)
        keys << (c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c));
    return keys;
}

QString eventOf(const char *input, const QString &value)
{
    return QStringLiteral("OC<02>W_") + QLatin1String(input) + QStringLiteral("<02>") + value
           + QStringLiteral("<02><02><01>");
}

// The events as they arrive, in bytes.
QList<QByteArray> wire(const QStringList &events)
{
    QList<QByteArray> out;
    for (const QString &e : events)
        out << KQTestBytes(e);
    return out;
}

// Presses the keys one after the other, 5 ms apart, in one run of xdotool.
bool pressFast(const E2EXDisplay &x, const QStringList &keys)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.name());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("5")} + keys);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class E2EMachineSpeedKeys : public ProgramTest, public ::testing::WithParamInterface<Row>
{
};

} // namespace

TEST_P(E2EMachineSpeedKeys, EveryKeyStaysInTheInputTheFocusWasMovedTo)
{
    const Row &row = GetParam();
    E2EXDisplay x;
    std::string skip;
    if (!startDisplay(x, &skip))
        GTEST_SKIP() << skip;

    // The window W: a long text input A, a short one B (10 characters, as a number field of the demo)
    // and C, in this tab order.
    KQTestServer server(serverOptions());
    KQTestScript &s = server.script();
    s.expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>W<03>Fenster<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>"
              "W<03>EINGABE<03>A<03>Beispiel<03>TEXT<03>50<03>Notiz<03><03><03>255 0 255<03><03><03><03><04>"
              "W<03>EINGABE<03>B<03>42<03>TEXT<03>10<03>Zahl<03><03><03><03><03><03><03><04>"
              "W<03>EINGABE<03>C<03>Drittes<03>TEXT<03>50<03>Drei<03><03><03><03><03><03><03><04><02><01>")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>W<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("Ign<02><01>");
    for (const QString &event : row.events)
        s.expect(event).send("Ign<02><01>");
    ASSERT_NO_FATAL_FAILURE(startWithServer(server, x.name()));
    const QRect first = waitForColour(x, kFirstColour);
    ASSERT_FALSE(first.isNull()) << "the window did not show\n" << server.report().toStdString();

    ASSERT_TRUE(x.click(first.center()) && x.move(kAway));
    QThread::msleep(kFocusSettleMs);
    if (*row.typedFirst) {
        ASSERT_TRUE(x.key(QStringLiteral("End")));
        ASSERT_TRUE(x.type(QString::fromUtf8(row.typedFirst)));
        QThread::msleep(kFocusSettleMs);
    }
    ASSERT_TRUE(pressFast(x, row.keys));
    ASSERT_NO_FATAL_FAILURE(expectScriptDoneRunning(server)) << server.report().toStdString();
    // Nothing else follows: a key that went astray would change another input's value and its event
    // would come when that input is left.
    QThread::msleep(kFocusSettleMs);
    ASSERT_TRUE(x.key(QStringLiteral("Tab")));
    QThread::msleep(kFocusSettleMs);
    EXPECT_EQ(server.receivedEvents(), wire(row.events));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, E2EMachineSpeedKeys,
    ::testing::Values(Row{"TabDigitsShiftTabTextTab",
                          "alpha",
                          QStringList{QStringLiteral("Tab")} + keysOf(QStringLiteral("123"))
                              + QStringList{QStringLiteral("shift+Tab")}
                              + keysOf(QStringLiteral("beta gamma")) + QStringList{QStringLiteral("Tab")},
                          {eventOf("A", QStringLiteral("Beispielalpha")), eventOf("B", QStringLiteral("123")),
                           eventOf("A", QStringLiteral("beta gamma"))}},
                      Row{"FirstInputUnchanged",
                          "",
                          QStringList{QStringLiteral("Tab")} + keysOf(QStringLiteral("123"))
                              + QStringList{QStringLiteral("shift+Tab")}
                              + keysOf(QStringLiteral("beta gamma")) + QStringList{QStringLiteral("Tab")},
                          {eventOf("B", QStringLiteral("123")), eventOf("A", QStringLiteral("beta gamma"))}},
                      Row{"TwoTabsThenText",
                          "",
                          QStringList{QStringLiteral("Tab"), QStringLiteral("Tab")}
                              + keysOf(QStringLiteral("dritter wert hier"))
                              + QStringList{QStringLiteral("Tab")},
                          {eventOf("C", QStringLiteral("dritter wert hier"))}}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
