// The switch: value words, reports on click, Return and arrow keys, no report on leaving unchanged,
// the layout without caption and the tab position it takes from its window.
#include "controls/event_sink.h"
#include "controls/switch_ctrl.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives a switch control inside a real window and checks what it reports through a sink that
// records each data string. The fixture owns sink and window, and the window owns the controls
// built by make(). Tests that send clicks or keys call show() first, because focus changes need an
// active window. Expected reports are put together from the control's object name and its value,
// with F closing each part.
const QChar F(0x02);

class FakeSink : public IKQCtrl_EventSink
{
public:
    QStringList events;
    void Ctrl_SendOnChangeEvent(QWidget *, const QString &oc_data) override { events << oc_data; }
};

class ControlsSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before the window is built and cleared only after the window is gone, so a
        // control has a sink for its whole life.
        KQCtrl_SetEventSink(&sink);
        win = std::make_unique<KQ_Fenster>(QStringLiteral("W"), QString(), QString());
        win->resize(600, 400);
    }
    void TearDown() override
    {
        win.reset();
        KQCtrl_SetEventSink(nullptr);
    }
    KQ_Switch *make(const QString &caption, const QString &value)
    {
        // The window is the parent and deletes the switch. The record is read by position: the
        // third entry ends up in the object name, the ninth is the value.
        return new KQ_Switch(
            win.get(), CKQCtrl_Description(QStringList{"W", "SWITCH", "S1", caption, "", "", "", "", value}));
    }
    void show()
    {
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
        win->KQ_Resize(600, 400);
        QApplication::processEvents();
    }
    FakeSink sink;
    std::unique_ptr<KQ_Fenster> win;
};

TEST_F(ControlsSwitch, ValueWords)
{
    KQ_Switch *sw = make(QStringLiteral("An"), QStringLiteral("0"));
    // The whole word counts, not its first letter: "J" switches on, but "ja" does not.
    const struct
    {
        const char *in;
        bool on;
    } cases[]
        = {{"1", true}, {"J", true}, {"j", true}, {"0", false}, {"", false}, {"ja", false}, {"N", false}};
    for (const auto &c : cases) {
        sw->SetValue(QString::fromLatin1(c.in));
        EXPECT_EQ(sw->switch_->isChecked(), c.on) << c.in;
        // last_value holds the normalised state, not the input: "j" is kept as "1".
        EXPECT_EQ(sw->last_value, c.on ? QStringLiteral("1") : QStringLiteral("0")) << c.in;
    }
    EXPECT_TRUE(sink.events.isEmpty()) << "setting a value sends nothing";
    EXPECT_EQ(sw->objectName(), QStringLiteral("W_S1"));
    EXPECT_EQ(sw->kqtxt->objectName(), QStringLiteral("W_S1_txt"));
}

TEST_F(ControlsSwitch, ClickReturnAndExit)
{
    KQ_Switch *sw = make(QStringLiteral("Aktiv"), QStringLiteral("j"));
    auto *other = new QLineEdit(win.get());
    show();
    EXPECT_TRUE(sw->switch_->isChecked());
    EXPECT_TRUE(sink.events.isEmpty());
    QTest::mouseClick(sw->switch_, Qt::LeftButton, {}, sw->switch_->rect().center());
    const QString off = QStringLiteral("W_S1") + F + "0" + F;
    EXPECT_EQ(sink.events, QStringList{off});
    sw->switch_->setFocus();
    // Return does not toggle. The click has already switched off, so the same "0" report arrives a
    // second time.
    QTest::keyClick(sw->switch_, Qt::Key_Return);
    EXPECT_EQ(sink.events, (QStringList{off, off})) << "Return reports even an unchanged state";
    EXPECT_TRUE(sw->GlowEffect->isEnabled());
    // Moving the focus to the line edit makes the switch lose it, which ends the glow.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(sink.events.size(), 2) << "leaving unchanged sends nothing";
    EXPECT_FALSE(sw->GlowEffect->isEnabled());
}

TEST_F(ControlsSwitch, ArrowAndSpaceKeys)
{
    KQ_Switch *sw = make(QStringLiteral("Aktiv"), QStringLiteral("1"));
    show();
    sw->switch_->setFocus();
    QTest::keyClick(sw->switch_, Qt::Key_Right);
    EXPECT_TRUE(sink.events.isEmpty()) << "right on a switch that is on changes nothing";
    // Left switches off and space toggles back, so the reports read "0" and then "1".
    QTest::keyClick(sw->switch_, Qt::Key_Left);
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("W_S1") + F + "0" + F});
    QTest::keyClick(sw->switch_, Qt::Key_Space);
    EXPECT_EQ(sink.events.last(), QStringLiteral("W_S1") + F + "1" + F);
    EXPECT_TRUE(sw->switch_->isChecked());
}

TEST_F(ControlsSwitch, LayoutAndTabOrder)
{
    // Set before the switch is built: from 5 the new control gets 6.
    win->TabOrder = 5;
    KQ_Switch *sw = make(QString(), QStringLiteral("0"));
    EXPECT_EQ(sw->switch_->property("TabOrder").toInt(), 6);
    sw->resize(300, 10);
    const qreal h = sw->KQ_Resize(300, -1);
    EXPECT_FALSE(sw->kqtxt->isVisible());
    EXPECT_EQ(h, qMax<qreal>(10, sw->switch_->height()));
    EXPECT_GE(sw->switchlayout->width(), 70) << "a narrow switch part is widened to 70";
}

} // namespace
