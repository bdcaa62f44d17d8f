// Control base input: right click to the server or the clipboard, hover and focus choosing the style
// state, the delayed exit check, the guarded internal focus, wheel and pan hand-over, and exceptions that
// never leave an event handler.
#include "controls/ctrl_base.h"
#include "controls/event_sink.h"
#include "controls/style_store.h"
#include "foundation/main_hooks.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QGesture>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct SentEvent
{
    QWidget *ctrl;
    QString data;
};

class FakeSink : public IKQCtrl_EventSink
{
public:
    QList<SentEvent> events;
    void Ctrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data) override
    {
        events << SentEvent{oc_ctrl, oc_data};
    }
};

// Records what reaches it from inside.
class Recorder : public CKQCtrl_Base
{
public:
    using CKQCtrl_Base::CKQCtrl_Base;
    QStringList seen;
    QList<RKQGestureEventInfo> gestures;
    int exits = 0;
    int focusCalls = 0;
    bool takeWheel = false;
    bool reenterFocus = false;
    bool throwOnMouseDown = false;

    void KQ_OnMouseDown(QObject *s, Qt::MouseButton b, Qt::KeyboardModifiers m, qreal x, qreal y) override
    {
        if (throwOnMouseDown)
            throw std::runtime_error("kaputt");
        seen << "down:" + s->objectName();
        CKQCtrl_Base::KQ_OnMouseDown(s, b, m, x, y);
    }
    void KQ_OnMouseUp(QObject *s, Qt::MouseButton b, Qt::KeyboardModifiers m, qreal x, qreal y) override
    {
        seen << "up:" + s->objectName();
        CKQCtrl_Base::KQ_OnMouseUp(s, b, m, x, y);
    }
    void KQ_DoMouseWheel(Qt::KeyboardModifiers, int delta, bool &handled) override
    {
        seen << QString("wheel:%1").arg(delta);
        handled = takeWheel;
    }
    void KQ_OnGesture(QObject *s, const RKQGestureEventInfo &e, bool &handled) override
    {
        gestures << e;
        CKQCtrl_Base::KQ_OnGesture(s, e, handled);
    }
    void KQ_DoExit(QObject *) override { ++exits; }
    void KQ_DoFocus() override
    {
        ++focusCalls;
        if (reenterFocus)
            KQ_Focus_Set();
    }
};

// A control with scroll bounds set by the test.
class Scroller : public Recorder, public IKQCtrl_ScrollBounds
{
public:
    using Recorder::Recorder;
    SKQScrollBounds bounds;
    SKQScrollBounds GetScrollBounds() override { return bounds; }
};

// A text control with a text record.
class TextCtrl : public Recorder, public IKQCtrl_Text
{
public:
    explicit TextCtrl(QWidget *parent)
        : Recorder(parent)
        , m_text(std::make_unique<CKQCtrl_Text_Props>(this))
    {}
    CKQCtrl_Text_Props *KQ_Text() const override { return m_text.get(); }
    void KQ_SetText(const CKQCtrl_Text_Props *t) override { m_text->Assign(t); }
    void KQ_Text_ApplyChanges() override {}

private:
    std::unique_ptr<CKQCtrl_Text_Props> m_text;
};

class ControlsBaseInput : public TempHomeTest
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        KQCtrl_SetEventSink(&sink);
        auto &hooks = KQCtrl_BaseHooks();
        hooks.focusTask = [this](const QString &reason, QWidget *w) {
            focusRequests << reason;
            Q_UNUSED(w);
        };
        hooks.tooltipSet = [this](QWidget *w, const QString &t, const QString &h) {
            // What the tooltip shows: nothing without a control or without texts.
            tooltips << (w && !(t + h).isEmpty() ? w->objectName() + "|" + t + "|" + h : QString("hide"));
        };
        hooks.clipboardWrite = [this](const QString &t) {
            clipboard = t;
            return QString("OK");
        };
        hooks.infoMessage = [this](const QString &t) { messages << t; };

        window.resize(300, 200);
        window.setObjectName("W1");
        outer = new Recorder(&window);
        outer->setObjectName("W1_outer");
        outer->setGeometry(0, 0, 300, 200);
    }
    void TearDown() override
    {
        KQCtrl_SetEventSink(nullptr);
        KQCtrl_ResetBaseHooks();
    }
    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    static RKQGestureEventInfo pan(QPointF at, SKQGestureFlags flags = {})
    {
        RKQGestureEventInfo e;
        e.GestureID = TKQGestureKind::Pan;
        e.Location = at;
        e.Flags = flags;
        return e;
    }

    FakeSink sink;
    QStringList focusRequests, tooltips, messages;
    QString clipboard;
    QWidget window;
    Recorder *outer = nullptr;
};

} // namespace

TEST_F(ControlsBaseInput, RightClickSendsEventAndStopsThere)
{
    auto *btn = new Recorder(outer);
    btn->setObjectName("W1_Btn");
    btn->setGeometry(10, 10, 50, 20);
    btn->FKQBase.AssignPropString("RKLICK;", false);
    showWindow();
    QTest::mouseClick(btn, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(sink.events.size(), 1);
    EXPECT_EQ(sink.events[0].ctrl, btn);
    EXPECT_EQ(sink.events[0].data, QString("*RKLICK*") + QChar(2) + "W1_Btn" + QChar(2));
    EXPECT_TRUE(outer->seen.contains("down:W1_Btn"));
    EXPECT_FALSE(outer->seen.contains("up:W1_Btn"));
}

TEST_F(ControlsBaseInput, RightClickWithoutOptionReachesEnclosingControl)
{
    auto *btn = new Recorder(outer);
    btn->setObjectName("W1_Btn");
    btn->setGeometry(10, 10, 50, 20);
    showWindow();
    QTest::mouseClick(btn, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sink.events.isEmpty());
    EXPECT_TRUE(outer->seen.contains("up:W1_Btn"));
}

TEST_F(ControlsBaseInput, RightClickWithoutSinkIsNotHandled)
{
    KQCtrl_SetEventSink(nullptr);
    auto *btn = new Recorder(outer);
    btn->setObjectName("W1_Btn");
    btn->FKQBase.SendRKlickToServer = true;
    bool handled = true;
    btn->KQ_OnRechtsKlick(btn, handled);
    EXPECT_FALSE(handled);
}

TEST_F(ControlsBaseInput, RightClickCopiesTextWhenExportIsOn)
{
    auto *text = new TextCtrl(outer);
    text->setObjectName("W1_Txt");
    text->setGeometry(10, 10, 50, 20);
    text->KQ_Text()->setText(QString("Zeile 1") + QChar(0x8A) + "Zeile 2");
    text->KQ_Text()->RK_Export = true;
    showWindow();
    QTest::mouseClick(text, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clipboard, "Zeile 1\nZeile 2");
    EXPECT_EQ(messages, QStringList{"Text wurde in Zwischenspeicher kopiert:\nZeile 1\nZeile 2"});
    EXPECT_FALSE(outer->seen.contains("up:W1_Txt"));

    // A refused clipboard shows nothing but still handles the click.
    KQCtrl_BaseHooks().clipboardWrite
        = [](const QString &) { return QString("ClipBoard wird nicht unterstützt"); };
    messages.clear();
    QTest::mouseClick(text, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(outer->seen.contains("up:W1_Txt"));

    text->KQ_Text()->RK_Export = false;
    QTest::mouseClick(text, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(outer->seen.contains("up:W1_Txt"));
}

TEST_F(ControlsBaseInput, LongTapIsARightClick)
{
    auto *btn = new Recorder(outer);
    btn->setObjectName("W1_Btn");
    btn->FKQBase.SendRKlickToServer = true;
    RKQGestureEventInfo tap;
    tap.GestureID = TKQGestureKind::LongTap;
    bool handled = false;
    btn->KQ_OnGesture(btn, tap, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(sink.events.size(), 1);
}

TEST_F(ControlsBaseInput, HoverChoosesHoverSectionAndShowsTooltip)
{
    auto *btn = new Recorder(outer);
    btn->setObjectName("W1_Btn");
    btn->setGeometry(10, 10, 80, 30);
    btn->KQ_SetStyleName("Button");
    btn->KQ_Tooltip()->setText("Tipp");
    btn->KQ_Tooltip()->setHinweis("Hinweis");
    showWindow();
    QTest::mouseMove(&window, QPoint(200, 150));
    QTest::mouseMove(btn, QPoint(20, 10));
    EXPECT_TRUE(btn->FKQBase.State.contains(tkqbs_hovered));
    EXPECT_EQ(btn->FKQBase.StyleZusatz, ".h");
    EXPECT_EQ(btn->KQ_FrameLook().gradientColor, QColor(34, 187, 170));
    EXPECT_FALSE(outer->FKQBase.State.contains(tkqbs_hovered));
    EXPECT_TRUE(tooltips.contains("W1_Btn|Tipp|Hinweis"));

    QTest::mouseMove(&window, QPoint(200, 150));
    EXPECT_FALSE(btn->FKQBase.State.contains(tkqbs_hovered));
    EXPECT_EQ(btn->FKQBase.StyleZusatz, "..");
    EXPECT_EQ(btn->KQ_FrameLook().gradientColor, QColor(200, 200, 200));
    EXPECT_EQ(tooltips.last(), "hide");
}

TEST_F(ControlsBaseInput, HoverWithoutHoverSectionAppliesNothingButShowsTooltip)
{
    auto *edit = new Recorder(outer);
    edit->setObjectName("W1_Ein");
    edit->setGeometry(10, 10, 80, 30);
    edit->KQ_SetStyleName("Eingabe");
    edit->KQ_Tooltip()->setText("T");
    showWindow();
    QTest::mouseMove(&window, QPoint(200, 150));
    QTest::mouseMove(edit, QPoint(20, 10));
    EXPECT_FALSE(edit->FKQBase.State.contains(tkqbs_hovered));
    EXPECT_TRUE(tooltips.contains("W1_Ein|T|"));
    EXPECT_EQ(edit->FKQBase.StyleZusatz, "..");
}

TEST_F(ControlsBaseInput, FocusOfRoutedEditorChoosesFocusSectionAndExitRestores)
{
    auto *ctrl = new Recorder(outer);
    ctrl->setObjectName("W1_Ein");
    ctrl->setGeometry(10, 10, 200, 30);
    ctrl->KQ_SetStyleName("Eingabe");
    auto *editor = new QLineEdit(ctrl);
    editor->setObjectName("editor");
    editor->setGeometry(2, 2, 150, 26);
    ctrl->KQ_AddChild(editor);
    auto *elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(10, 150, 100, 25);
    showWindow();
    elsewhere->setFocus();
    ctrl->exits = 0;

    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(editor->hasFocus());
    EXPECT_TRUE(ctrl->FKQBase.State.contains(tkqbs_focussed));
    EXPECT_EQ(ctrl->FKQBase.StyleZusatz, "f.");
    EXPECT_EQ(ctrl->KQ_FrameLook().fillColor, QColor(255, 255, 225));
    EXPECT_EQ(focusRequests, QStringList{"CKQCtrl_Base.CKQCtrl_Base.KQ_CheckInternFocus"});
    EXPECT_TRUE(outer->seen.contains("down:editor"));

    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(ctrl->FKQBase.State.contains(tkqbs_focussed));
    EXPECT_EQ(ctrl->FKQBase.StyleZusatz, "..");
    EXPECT_EQ(ctrl->KQ_FrameLook().fillColor, QColor(255, 255, 255));
    EXPECT_EQ(ctrl->exits, 1);
}

TEST_F(ControlsBaseInput, DelayedExitIgnoresFocusMovingInside)
{
    auto *ctrl = new Recorder(outer);
    ctrl->setGeometry(10, 10, 250, 30);
    ctrl->FKQFocus.NeedExitDelay = true;
    auto *a = new QLineEdit(ctrl);
    auto *b = new QLineEdit(ctrl);
    a->setGeometry(0, 0, 100, 30);
    b->setGeometry(120, 0, 100, 30);
    ctrl->KQ_AddChild(a);
    ctrl->KQ_AddChild(b);
    auto *elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(10, 150, 100, 25);
    showWindow();

    a->setFocus();
    b->setFocus();
    QTest::qWait(80);
    EXPECT_EQ(ctrl->exits, 0);
    elsewhere->setFocus();
    EXPECT_EQ(ctrl->exits, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ctrl->exits > 0; }, 2000));
    QTest::qWait(60);
    EXPECT_EQ(ctrl->exits, 1);
}

TEST_F(ControlsBaseInput, FocusSetDoesNotReenter)
{
    auto *ctrl = new Recorder(outer);
    ctrl->reenterFocus = true;
    ctrl->KQ_Focus_Set();
    EXPECT_EQ(ctrl->focusCalls, 1);
    EXPECT_FALSE(ctrl->FKQFocus.DoingInternFocus);
    ctrl->KQ_Focus_Set();
    EXPECT_EQ(ctrl->focusCalls, 2);
}

TEST_F(ControlsBaseInput, BaseFocusGoesToNextChildOrItself)
{
    auto *ctrl = new CKQCtrl_Base(outer);
    ctrl->setGeometry(0, 0, 100, 30);
    auto *editor = new QLineEdit(ctrl);
    ctrl->KQ_AddChild(editor);
    showWindow();
    ctrl->FKQFocus.NextChildFocus = editor;
    ctrl->KQ_Focus_Set();
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(ctrl->FKQFocus.NextChildFocus, nullptr);
    EXPECT_EQ(ctrl->KQ_Focussed_Child(), editor);
    ctrl->KQ_Focus_Set();
    EXPECT_TRUE(ctrl->hasFocus());
}

struct WheelCase
{
    quint8 bounds; // bits: top 1, left 2, bottom 4, right 8
    int delta;
    bool shift;
    bool reachesOuter;
};

static void PrintTo(const WheelCase &c, std::ostream *os)
{
    *os << "bounds " << int(c.bounds) << " delta " << c.delta << (c.shift ? " shift" : "");
}

class ControlsBaseInputWheel : public ControlsBaseInput, public ::testing::WithParamInterface<WheelCase>
{
};

TEST_P(ControlsBaseInputWheel, HandOverAtScrollBound)
{
    const WheelCase c = GetParam();
    auto *list = new Scroller(outer);
    list->setGeometry(10, 10, 100, 100);
    for (auto [bit, bound] : {std::pair{1, tkqsb_top}, {2, tkqsb_left}, {4, tkqsb_bottom}, {8, tkqsb_right}})
        if (c.bounds & bit)
            list->bounds += bound;
    outer->takeWheel = true;
    showWindow();
    const QPoint angle = c.shift ? QPoint(0, c.delta) : QPoint(0, c.delta);
    QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton,
                      c.shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
    EXPECT_EQ(outer->seen.contains(QString("wheel:%1").arg(c.delta)), c.reachesOuter);
    // The list scrolls itself when the wheel was not handed over.
    EXPECT_EQ(list->seen.contains(QString("wheel:%1").arg(c.delta)), !c.reachesOuter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlsBaseInputWheel,
                         ::testing::Values(WheelCase{1, 120, false, true}, WheelCase{0, 120, false, false},
                                           WheelCase{1, 120, true, false}, WheelCase{2, 120, true, true},
                                           WheelCase{4, -120, false, true}, WheelCase{1, -120, false, false},
                                           WheelCase{8, -120, true, true}, WheelCase{15, 0, false, false}));

TEST_F(ControlsBaseInput, PlainControlWheelGoesOutwardsUntilTaken)
{
    auto *mid = new Recorder(outer);
    auto *inner = new Recorder(mid);
    outer->takeWheel = true;
    bool handled = false;
    inner->KQ_OnMouseWheel(inner, Qt::NoModifier, -120, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(mid->seen, QStringList{"wheel:-120"});
    EXPECT_EQ(outer->seen, QStringList{"wheel:-120"});
}

TEST_F(ControlsBaseInput, PanReachingTopHandsOverWithBeginAndEnd)
{
    auto *list = new Scroller(outer);
    list->setGeometry(0, 0, 100, 100);
    bool handled = false;
    list->KQ_OnGesture(list, pan({10, 50}, {tkqgf_Begin}), handled);
    list->KQ_OnGesture(list, pan({10, 40}), handled); // scrolling inside the list
    EXPECT_TRUE(outer->gestures.isEmpty());

    list->bounds += tkqsb_top;
    list->KQ_OnGesture(list, pan({10, 60}), handled); // finger moves down at the top
    ASSERT_EQ(outer->gestures.size(), 2);
    EXPECT_TRUE(outer->gestures[0].Flags.contains(tkqgf_Begin));
    EXPECT_FALSE(outer->gestures[1].Flags.contains(tkqgf_Begin));

    list->KQ_OnGesture(list, pan({10, 70}), handled);
    EXPECT_EQ(outer->gestures.size(), 3);

    list->KQ_OnGesture(list, pan({10, 50}), handled); // reverses: the list can scroll again
    ASSERT_EQ(outer->gestures.size(), 4);
    EXPECT_TRUE(outer->gestures[3].Flags.contains(tkqgf_End));
}

TEST_F(ControlsBaseInput, PlainControlHandsEveryPanOn)
{
    auto *plain = new Recorder(outer);
    plain->setGeometry(20, 30, 50, 50);
    bool handled = false;
    plain->KQ_OnGesture(plain, pan({5, 5}, {tkqgf_Begin}), handled);
    plain->KQ_OnGesture(plain, pan({5, 9}), handled);
    ASSERT_EQ(outer->gestures.size(), 3); // begin copy, the begin event itself, the movement
    EXPECT_TRUE(outer->gestures[0].Flags.contains(tkqgf_Begin));
    EXPECT_EQ(outer->gestures[2].Location, QPointF(25, 39)); // in the receiver's coordinates
}

// A long press becomes a long tap of the control under the pointer (or, for a routed plain child, of the
// control it belongs to, with the child as sender), also for controls added after the window was shown.
TEST_F(ControlsBaseInput, LongPressReachesTheControlUnderThePointerAlsoWhenAddedLater)
{
    struct ShortHold
    {
        int old = QTapAndHoldGesture::timeout();
        ShortHold() { QTapAndHoldGesture::setTimeout(30); }
        ~ShortHold() { QTapAndHoldGesture::setTimeout(old); }
    } shortHold;
    showWindow();
    auto *inner = new Recorder(outer);
    inner->setObjectName("W1_inner");
    inner->setGeometry(20, 20, 100, 50);
    inner->show();
    auto *holder = new Recorder(outer);
    holder->setObjectName("W1_holder");
    holder->setGeometry(20, 100, 200, 60);
    holder->show();
    auto *edit = new QLineEdit;
    edit->setObjectName("W1_edit");
    holder->KQ_AddChild(edit);
    edit->setGeometry(10, 10, 150, 30);

    struct Case
    {
        QWidget *pressed;
        Recorder *receiver;
        QWidget *sender;
    };
    for (const Case &c : {Case{inner, inner, inner}, Case{edit, holder, edit}}) {
        SCOPED_TRACE(c.pressed->objectName().toStdString());
        outer->gestures.clear();
        c.receiver->gestures.clear();
        QTest::mousePress(c.pressed, Qt::LeftButton, {}, QPoint(12, 8));
        const bool arrived = QTest::qWaitFor([&] { return !c.receiver->gestures.isEmpty(); }, 3000);
        QTest::mouseRelease(c.pressed, Qt::LeftButton, {}, QPoint(12, 8));
        ASSERT_TRUE(arrived);
        const RKQGestureEventInfo &g = c.receiver->gestures.first();
        EXPECT_EQ(g.GestureID, TKQGestureKind::LongTap);
        EXPECT_EQ(g.Location.toPoint(), QPoint(12, 8)); // in the sender's coordinates
        EXPECT_TRUE(outer->gestures.isEmpty());
    }
}

TEST_F(ControlsBaseInput, ExceptionInHandlerNeverLeavesTheEventHandler)
{
    QStringList reports;
    KQMain_Hooks().beenden = [] { return false; };
    KQMain_Hooks().errorReport = [&](const QString &t, const QString &x, bool) { reports << t + x; };
    auto *btn = new Recorder(outer);
    btn->setGeometry(10, 10, 50, 20);
    btn->throwOnMouseDown = true;
    showWindow();
    QTest::mouseClick(btn, Qt::LeftButton, {}, QPoint(5, 5));
    KQMain_Hooks() = KQMainHooks();
    EXPECT_FALSE(reports.isEmpty());
}

TEST_F(ControlsBaseInput, CtrlGotMovedAfterScroll)
{
    auto *btn = new Recorder(outer);
    btn->setGeometry(10, 10, 50, 20);
    showWindow();
    QTest::mousePress(btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(btn->KQ_CtrlGotMoved());
    btn->move(10, 30);
    EXPECT_TRUE(btn->KQ_CtrlGotMoved());
    QTest::mouseRelease(btn, Qt::LeftButton, {}, QPoint(5, 5));
}
