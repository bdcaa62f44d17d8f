// Zoom of a scroll box: the rules of the zoom setter as one table (rounding, limits, the start value,
// the minimum scale, the placement of a narrow content, the wheel step, the indicator), the content
// scaled as a whole (geometry, pixels, clicks and keys at the new places), the scroll range and the
// viewport following, every layout returning to the start value, the pinch gesture, the slider, the
// window's zoom options and the key rule of the zoom keys.
#include "controls/event_sink.h"
#include "controls/style_store.h"
#include "controls/typed_controls.h"
#include "controls/zoom.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QGestureEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QChar F(0x02);

// A control of fixed height that takes the width it is given, stacked at the top of its container.
class Block : public CKQCtrl_Base
{
public:
    explicit Block(qreal h, const QString &fill = QString())
        : m_h(h)
    {
        if (fill.isEmpty())
            KQ_Frame()->Hide();
        else
            KQ_Frame()->setFuellFarbe(fill);
        KQ_SetAlign(TKQAlign::Top);
    }
    qreal KQ_DoResize() override { return m_h; }

private:
    qreal m_h;
};

// The bounding box of the pixels of one colour (exact match).
QRect colourBounds(const QImage &image, const QColor &colour)
{
    QRect r;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == colour)
                r |= QRect(x, y, 1, 1);
    return r;
}

CKQCtrl_Description desc(std::initializer_list<QString> fields)
{
    return CKQCtrl_Description(QStringList(fields));
}

SKQGestureFlags flags(TKQGestureFlag f)
{
    SKQGestureFlags s;
    s += f;
    return s;
}

void wheel(QWidget *w, int delta, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

class ControlsZoom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQScrollbox_ResetHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        top.resize(1000, 800);
    }
    void TearDown() override
    {
        KQCtrl_ResetBaseHooks();
        KQScrollbox_ResetHooks();
    }

    // A box of w x h without paddings; content laid out contentW wide (0: the box's width), holding
    // blocks of 100 so that the content is contentH high.
    // A box filling a host of w x h, as a window fills the main form.
    CKQScrollbox *newBox(qreal w, qreal h)
    {
        auto *host = new CKQContent(&top);
        host->setGeometry(0, 0, int(w), int(h));
        auto *box = new CKQScrollbox(host);
        box->KQ_SetAlign(TKQAlign::Client);
        host->KQ_Realign();
        return box;
    }
    CKQScrollbox *makeBox(qreal w, qreal h, qreal contentW, bool enabled, bool resetMin, qreal contentH = 300)
    {
        auto *box = newBox(w, h);
        box->Zoom().Enabled = enabled;
        box->Zoom().ResetToMinScale = resetMin;
        box->SetManuelleContentBreite(contentW);
        for (qreal y = 0; y < contentH; y += 100)
            box->KQ_AddChild(new Block(100));
        box->KQ_Resize(w, h);
        return box;
    }

    QWidget top;
};

struct ZoomRow
{
    const char *name;
    qreal boxW;
    qreal contentW; // fixed content width, 0: the box's
    bool enabled;
    bool resetMin;
    std::function<void(CKQScrollbox &)> act;
    qreal scale;
    qreal contentScale;
    int bounds = -1;         // 0 none, 1 min, 2 max, 3 both; -1 not checked
    qreal minScale = -1;     // not checked when -1
    qreal contentX = -1;     // not checked when -1
    const char *indicator{}; // the indicator's text; "" hidden; null not checked
};

} // namespace

TEST_F(ControlsZoom, SetterRulesAsOneTable)
{
    const auto set = [](qreal v) { return [v](CKQScrollbox &b) { b.SetZoomFaktor(v); }; };
    const auto seq = [](std::initializer_list<std::function<void(CKQScrollbox &)>> steps) {
        std::vector<std::function<void(CKQScrollbox &)>> v(steps);
        return [v](CKQScrollbox &b) {
            for (const auto &s : v)
                s(b);
        };
    };
    const auto wheelBy
        = [](int delta) { return [delta](CKQScrollbox &b) { wheel(&b, delta, Qt::ControlModifier); }; };
    const auto nothing = [](CKQScrollbox &) {};

    const std::vector<ZoomRow> rows = {
        {"rounds to two decimals", 600, 0, true, false, set(1.237), 1.24, 1.24, 0, -1, -1, "Zoom: 124%"},
        {"a second call in the same hundredth changes nothing", 600, 0, true, false,
         seq({set(1.237), set(1.2449)}), 1.24, 1.24},
        {"zoom off at scale 1: nothing", 600, 0, false, false, set(1.5), 1.0, 1.0, -1, -1, -1, ""},
        {"zoom off while scaled: back to 1", 600, 0, true, false,
         seq({set(1.5), [](CKQScrollbox &b) { b.Zoom().Enabled = false; }, set(1.3)}), 1.0, 1.0, -1, -1, -1,
         ""},
        {"above the maximum: 2.0, bound max", 600, 0, true, false, set(3), 2.0, 2.0, 2},
        {"below the minimum: 0.5, bound min", 600, 1200, true, false, set(0.1), 0.5, 0.5, 1, 0.5},
        {"-1 without ResetToMinScale: 1.0", 600, 800, true, false, seq({set(1.5), set(-1)}), 1.0, 1.0},
        {"-1 with ResetToMinScale: MinScale", 600, 800, true, true, seq({set(1.5), set(-1)}), 0.75, 0.75, 1},
        {"a content laid out at the box's width cannot zoom out", 600, 0, true, false, wheelBy(-120), 1.0,
         1.0, 1, 1.0},
        {"limits that meet report both bounds", 600, 500, true, false,
         [](CKQScrollbox &b) { b.Zoom().MaxScale = 1.0; }, 1.0, 1.0, 3, 1.0},
        {"600 box, 800 content: MinScale 0.75", 600, 800, true, false, nothing, 1.0, 1.0, 0, 0.75},
        {"600 box, 500 content: MinScale 1.0", 600, 500, true, false, nothing, 1.0, 1.0, 1, 1.0},
        {"400 content at 0.5 in a 600 view sits at X 200", 600, 400, true, false,
         seq({[](CKQScrollbox &b) { b.Zoom().MinScale = 0.5; }, set(0.5)}), 0.5, 0.5, 1, -1, 200},
        {"Ctrl + wheel down at 1.00: 0.95", 600, 800, true, false, wheelBy(-120), 0.95, 0.95, -1, -1, -1,
         "Zoom: 95%"},
        {"a large wheel delta is still one step", 600, 800, true, false, wheelBy(-1200), 0.95, 0.95},
        {"Ctrl + wheel up: 1.05", 600, 0, true, false, wheelBy(120), 1.05, 1.05, -1, -1, -1, "Zoom: 105%"},
        {"Ctrl + wheel with zooming off: nothing", 600, 0, false, false, wheelBy(-120), 1.0, 1.0},
        {"back at 1.0 the indicator reads 100%", 600, 0, true, false, seq({set(1.5), set(1.0)}), 1.0, 1.0, -1,
         -1, -1, "Zoom: 100%"},
        {"the start value with zooming on shows the indicator", 600, 0, true, false, nothing, 1.0, 1.0, -1,
         -1, -1, "Zoom: 100%"},
    };
    for (const ZoomRow &r : rows) {
        SCOPED_TRACE(r.name);
        auto *box = makeBox(r.boxW, 400, r.contentW, r.enabled, r.resetMin);
        r.act(*box);
        EXPECT_DOUBLE_EQ(box->ZoomScale(), r.scale);
        EXPECT_DOUBLE_EQ(box->ContentScale(), r.contentScale);
        EXPECT_EQ(box->ScrollContent()->KQ_PaintScale(), r.contentScale);
        if (r.bounds >= 0) {
            const SKQZoomBounds b = box->GetZoomBounds();
            EXPECT_EQ(b.contains(tkqzb_min), (r.bounds & 1) != 0);
            EXPECT_EQ(b.contains(tkqzb_max), (r.bounds & 2) != 0);
        }
        if (r.minScale >= 0) {
            EXPECT_DOUBLE_EQ(box->Zoom().MinScale, r.minScale);
        }
        if (r.contentX >= 0) {
            EXPECT_EQ(box->ScrollContent()->x(), r.contentX);
        }
        if (r.indicator) {
            const bool shown = *r.indicator != '\0';
            EXPECT_EQ(box->ZoomStrg()->KQ_Sichtbar(), shown);
            if (shown) {
                EXPECT_EQ(box->ZoomStrg()->ZoomText()->KQ_Text()->Text(), QString::fromUtf8(r.indicator));
            }
        }
        delete box->parentWidget();
    }
}

TEST_F(ControlsZoom, TheContentIsScaledAsAWholeAndDrawnAtTheNewScale)
{
    auto *box = newBox(600, 400);
    box->Zoom().Enabled = true;
    // Small enough to fit the view zoomed, so no bar narrows the layout.
    auto *red = new Block(40, QStringLiteral("255 0 0"));
    auto *blue = new Block(60, QStringLiteral("0 0 255"));
    box->KQ_AddChild(red);
    box->KQ_AddChild(blue);
    top.show();
    box->KQ_Resize(600, 400);
    QApplication::processEvents();
    const QRect redBefore = red->geometry();
    const QRect blueBefore = blue->geometry();
    const QRect shotBefore = colourBounds(box->grab().toImage(), QColor(255, 0, 0));

    box->SetZoomFaktor(1.5);
    QApplication::processEvents();
    const auto scaled = [](const QRect &r) {
        return QRect(QPoint(qRound(r.x() * 1.5), qRound(r.y() * 1.5)),
                     QPoint(qRound((r.x() + r.width()) * 1.5) - 1, qRound((r.y() + r.height()) * 1.5) - 1));
    };
    EXPECT_EQ(red->geometry(), scaled(redBefore));
    EXPECT_EQ(blue->geometry(), scaled(blueBefore));
    EXPECT_EQ(red->KQ_PaintScale(), 1.5);
    EXPECT_EQ(red->KQ_LogicalRect().size(), QSizeF(redBefore.size()));
    // On screen the red fill is half as high and wide again (what the view shows of it).
    const QRect shotAfter = colourBounds(box->grab().toImage(), QColor(255, 0, 0));
    EXPECT_NEAR(shotAfter.height(), shotBefore.height() * 1.5, 2);

    // The next layout pass draws it unzoomed again.
    box->KQ_ResizeNow(false);
    EXPECT_EQ(red->geometry(), redBefore);
    EXPECT_EQ(red->KQ_PaintScale(), 1.0);
    EXPECT_EQ(box->ZoomScale(), 1.0);
}

TEST_F(ControlsZoom, TheScrollRangeFollowsAndTheViewportMovesByHalfTheChange)
{
    CKQScrollbox *box = makeBox(600, 400, 0, true, false, 800);
    box->ScrollToPoint(0, 100);
    const QSizeF before = box->Scrollbox()->ContentSize();
    ASSERT_EQ(box->ViewportPosition(), QPointF(0, 100));
    box->SetZoomFaktor(1.2);
    const QSizeF after = box->Scrollbox()->ContentSize();
    EXPECT_NEAR(after.width(), std::trunc(before.width() * 1.2), 1);
    EXPECT_NEAR(after.height(), before.height() * 1.2, 1);
    EXPECT_NEAR(box->ViewportPosition().x(), 0 + (after.width() - before.width()) / 2, 0.01);
    EXPECT_NEAR(box->ViewportPosition().y(), 100 + (after.height() - before.height()) / 2, 0.01);
    // Bars and bounds are the zoomed content's.
    EXPECT_TRUE(box->NeedScrollbarHorz());
    EXPECT_FALSE(box->GetScrollBounds().contains(tkqsb_bottom));
}

TEST_F(ControlsZoom, EveryLayoutReturnsToTheStartValue)
{
    CKQScrollbox *box = makeBox(600, 400, 800, true, false);
    box->SetZoomFaktor(1.6);
    box->KQ_ResizeNow(false);
    EXPECT_EQ(box->ZoomScale(), 1.0);
    EXPECT_EQ(box->ContentScale(), 1.0);

    // The fit-width start: the content's width fits the box.
    CKQScrollbox *fit = makeBox(600, 400, 800, true, true);
    EXPECT_EQ(fit->ZoomScale(), 0.75);
    EXPECT_EQ(fit->ScrollContent()->width(), 600);
    fit->SetZoomFaktor(1.3);
    fit->KQ_ResizeNow(false);
    EXPECT_EQ(fit->ZoomScale(), 0.75);
    EXPECT_EQ(fit->ScrollContent()->width(), 600);
    EXPECT_EQ(fit->ScrollContent()->x(), 0);
}

TEST_F(ControlsZoom, PinchScalesByTheRatioOfTheDistances)
{
    CKQScrollbox *box = makeBox(600, 400, 0, true, false);
    RKQGestureEventInfo g;
    g.GestureID = TKQGestureKind::Zoom;
    bool handled = false;
    // The beginning only records the distance.
    g.Flags = flags(tkqgf_Begin);
    g.Distance = 100;
    box->KQ_OnGesture(box, g, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(box->ZoomScale(), 1.0);
    g.Flags = SKQGestureFlags();
    g.Distance = 120;
    box->KQ_OnGesture(box, g, handled);
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.2);
    g.Distance = 150;
    box->KQ_OnGesture(box, g, handled);
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.5);
    // The end records, no scaling.
    g.Flags = flags(tkqgf_End);
    g.Distance = 300;
    box->KQ_OnGesture(box, g, handled);
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.5);
    EXPECT_EQ(box->Zoom().LastDistance, 300);

    // A gesture that began at distance 0 leaves the scale alone for that event.
    g.Flags = flags(tkqgf_Begin);
    g.Distance = 0;
    box->KQ_OnGesture(box, g, handled);
    g.Flags = SKQGestureFlags();
    g.Distance = 80;
    box->KQ_OnGesture(box, g, handled);
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.5);

    // Qt's pinch gesture reaches the box as a gesture event; its scale factor is the distance.
    box->KQ_ResizeNow(false);
    QPinchGesture pinch;
    pinch.setTotalScaleFactor(1.0);
    box->Zoom().LastDistance = 0; // a new gesture
    QGestureEvent first(QList<QGesture *>{&pinch});
    QApplication::sendEvent(box, &first);
    pinch.setTotalScaleFactor(1.25);
    QGestureEvent second(QList<QGesture *>{&pinch});
    QApplication::sendEvent(box, &second);
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.25);

    // With zooming off the pinch goes the control base's way and zooms nothing.
    CKQScrollbox *off = makeBox(600, 400, 0, false, false);
    g.Flags = flags(tkqgf_Begin);
    g.Distance = 100;
    off->KQ_OnGesture(off, g, handled);
    g.Flags = SKQGestureFlags();
    g.Distance = 200;
    off->KQ_OnGesture(off, g, handled);
    EXPECT_EQ(off->ZoomScale(), 1.0);
}

TEST_F(ControlsZoom, TheSliderZoomsAndFollowsWithoutFeedback)
{
    CKQScrollbox *box = makeBox(600, 400, 800, true, false);
    CKQZoomStrg *strg = box->ZoomStrg();
    ASSERT_TRUE(strg->KQ_Sichtbar());
    QSlider *slider = strg->ZoomTracker();
    EXPECT_EQ(slider->minimum(), 75);
    EXPECT_EQ(slider->maximum(), 200);
    EXPECT_EQ(strg->pos(), QPoint(600 - 205, 5));
    EXPECT_EQ(strg->width(), 200);
    EXPECT_GE(strg->height(), strg->ZoomText()->height() + 10 + slider->height());

    slider->setValue(150); // as the user's drag does
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.5);
    EXPECT_EQ(strg->ZoomText()->KQ_Text()->Text(), QStringLiteral("Zoom: 150%"));
    // A value between the steps snaps to the next 0.05.
    slider->setValue(137);
    EXPECT_EQ(slider->value(), 135);
    EXPECT_DOUBLE_EQ(box->ZoomScale(), 1.35);

    // The zoom moves the slider; the slider's change reaches no one meanwhile.
    int calls = 0;
    strg->SetZoomLevelChangeProc([&](qreal) { ++calls; });
    RKQCtrl_Zoom z = box->Zoom();
    z.Scale = 0.9;
    strg->ZoomUpdate(z);
    EXPECT_EQ(slider->value(), 90);
    EXPECT_EQ(calls, 0);
    z.Enabled = false;
    strg->ZoomUpdate(z);
    EXPECT_FALSE(strg->KQ_Sichtbar());
}

TEST_F(ControlsZoom, ClicksAndKeysReachTheRightControlsOfAZoomedWindow)
{
    struct Sink : IKQCtrl_EventSink
    {
        QStringList events;
        void Ctrl_SendOnChangeEvent(QWidget *, const QString &oc) override { events << oc; }
    } sink;
    KQCtrl_SetEventSink(&sink);
    auto win = std::make_unique<KQ_Fenster>(QStringLiteral("W"), QStringLiteral("Titel"),
                                            QStringLiteral("ZOOM=J"));
    ASSERT_TRUE(win->ZoomActive());
    auto *b1 = new KQ_Button(win.get(), desc({"W", "BUTTON", "B1", "", "Eins", "", "", "", "", ""}));
    auto *b2 = new KQ_Button(win.get(), desc({"W", "BUTTON", "B2", "", "Zwei", "", "", "", "", ""}));
    auto *e = new KQ_Eingabe(win.get(), desc({"W", "EINGABE", "E1", "", "", "0"}));
    e->NoEnterTabOut = true;
    win->resize(800, 600);
    win->show();
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    win->KQ_Resize(800, 600);
    QApplication::processEvents();
    QWidget *content = win->ScrollContent();
    const QRect b2Logical(b2->mapTo(content, QPoint(0, 0)), b2->size());
    auto *edit = qobject_cast<QLineEdit *>(e->InputObj());
    ASSERT_NE(edit, nullptr);
    const qreal fontBefore = edit->font().pointSizeF();

    win->SetZoomFaktor(1.2);
    QApplication::processEvents();
    const QRect b2Real(b2->mapTo(content, QPoint(0, 0)), b2->size());
    EXPECT_NEAR(b2Real.x(), b2Logical.x() * 1.2, 1);
    EXPECT_NEAR(b2Real.y(), b2Logical.y() * 1.2, 1);
    EXPECT_NEAR(b2Real.width(), b2Logical.width() * 1.2, 1);
    EXPECT_NEAR(b2Real.height(), b2Logical.height() * 1.2, 1);
    EXPECT_NEAR(edit->font().pointSizeF(), fontBefore * 1.2, 0.01);

    // Clicks through the window find the buttons at their scaled places (Qt's own hit test). The zoom
    // moved the viewport by half the growth; back at the left edge the indicator covers neither.
    win->ScrollToStart();
    const auto clickAt = [&](QWidget *target) {
        // The visible part of the button, left of the indicator in the top right corner.
        QRect r = QRect(target->mapTo(win.get(), QPoint(0, 0)), target->size()) & win->rect();
        const QRect ind = win->ZoomStrg()->geometry();
        if (r.intersects(ind))
            r.setRight(qMin(r.right(), ind.left() - 1));
        ASSERT_FALSE(r.isEmpty());
        const QPoint p = r.center();
        QWidget *at = win->childAt(p);
        ASSERT_TRUE(at == target || target->isAncestorOf(at))
            << p.x() << "," << p.y() << " " << (at ? at->metaObject()->className() : "null") << " "
            << (at ? at->objectName().toStdString() : std::string()) << " target "
            << QRect(target->mapTo(win.get(), QPoint()), target->size()).x() << " vp "
            << win->ViewportPosition().x();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {}, p);
        QApplication::processEvents();
    };
    clickAt(b2);
    clickAt(b1);
    EXPECT_EQ(sink.events, (QStringList{QStringLiteral("W_B2") + F, QStringLiteral("W_B1") + F}));

    // Typing reaches the input; "+" stays a character.
    e->KQ_Focus_Set();
    QTest::keyClicks(edit, QStringLiteral("1+2"));
    EXPECT_EQ(edit->text(), QStringLiteral("1+2"));

    // Back to 100 %: the editor's own font and the logical places return.
    win->SetZoomFaktor(1.0);
    EXPECT_EQ(QRect(b2->mapTo(content, QPoint(0, 0)), b2->size()), b2Logical);
    EXPECT_DOUBLE_EQ(edit->font().pointSizeF(), fontBefore);
    win.reset();
    KQCtrl_SetEventSink(nullptr);
}

// A button's hover style ending does not re-lay the window out, so the user's zoom stays.
TEST_F(ControlsZoom, LeavingAHoveredButtonKeepsTheZoom)
{
    auto win = std::make_unique<KQ_Fenster>(QStringLiteral("W"), QStringLiteral("Titel"),
                                            QStringLiteral("ZOOM=J"));
    auto *b1 = new KQ_Button(win.get(), desc({"W", "BUTTON", "B1", "", "Eins", "", "", "", "", ""}));
    win->resize(800, 600);
    win->show();
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    win->KQ_Resize(800, 600);
    QTest::qWait(60); // the delayed layouts of the build are done
    win->resize(800, 600);
    win->KQ_Resize(800, 600);
    QApplication::processEvents();
    win->SetZoomFaktor(1.2);
    win->ScrollToStart();
    QTest::qWait(60);
    ASSERT_DOUBLE_EQ(win->Zoom().Scale, 1.2);

    const QPoint over = b1->mapTo(win.get(), QPoint(5, b1->height() / 2));
    for (int i = 0; i < 2; ++i) {
        QTest::mouseMove(win->windowHandle(), over);
        QTest::qWait(60); // past the delayed layout's 20 ms
        EXPECT_TRUE(b1->FKQBase.State.contains(tkqbs_hovered));
        EXPECT_DOUBLE_EQ(win->Zoom().Scale, 1.2) << "hovered, round " << i;
        QTest::mouseMove(win->windowHandle(), QPoint(790, 590));
        QTest::qWait(60);
        EXPECT_FALSE(b1->FKQBase.State.contains(tkqbs_hovered));
        EXPECT_DOUBLE_EQ(win->Zoom().Scale, 1.2) << "left, round " << i;
    }
}

TEST_F(ControlsZoom, WindowOptionsSwitchZoomAndTheStartValue)
{
    struct Case
    {
        const char *options;
        bool enabled;
        bool resetMin;
    };
    const Case cases[] = {
        {"", false, false},
        {"ZOOM=J", true, false},
        {"ZOOM=J;ZOOM_STARTORIG=N", true, true},
        {"ZOOM=J;ZOOM_STARTORIG=J", true, false},
        {"ZOOM=j;ZOOM_STARTORIG=n", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        KQ_Fenster win(QStringLiteral("W"), QString(), QString::fromUtf8(c.options));
        EXPECT_EQ(win.ZoomActive(), c.enabled);
        EXPECT_EQ(win.Zoom().ResetToMinScale, c.resetMin);
        win.SetManuelleContentBreite(1000);
        win.resize(800, 600);
        win.KQ_Resize(800, 600);
        // The start value: 100 %, or the level at which the content's width fits.
        EXPECT_DOUBLE_EQ(win.ZoomScale(), c.resetMin ? 0.8 : 1.0);
        EXPECT_EQ(win.ZoomStrg()->KQ_Sichtbar(), c.enabled);
    }
}

TEST_F(ControlsZoom, KeyRuleKeepsTypingWithShift)
{
    struct Case
    {
        const char *name;
        int key;
        char ch;
        Qt::KeyboardModifiers mods;
        bool input;
        qreal step;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"Ctrl + '+' zooms in", 0, '+', ctrl, false, -98},
        {"Ctrl + '+' zooms in also in an input", 0, '+', ctrl, true, -98},
        {"Ctrl + Shift + '+' (US layout) zooms in", 0, '+', ctrl | shift, true, -98},
        {"Ctrl + '-' zooms out", 0, '-', ctrl, true, -99},
        {"Ctrl + '0' resets", 0, '0', ctrl, true, 1.0},
        {"Ctrl + keypad plus", Qt::Key_Plus, 0, ctrl, false, -98},
        {"Ctrl + keypad 0", Qt::Key_0, 0, ctrl, false, 1.0},
        {"Ctrl + cursor up", Qt::Key_Up, 0, ctrl, false, -98},
        {"Ctrl + cursor down", Qt::Key_Down, 0, ctrl, true, -99},
        {"'+' alone types", 0, '+', Qt::NoModifier, false, 0},
        {"Shift + '+' outside an input zooms", 0, '+', shift, false, -98},
        {"Shift + '+' in an input types '+'", 0, '+', shift, true, 0},
        {"Shift + '0' in an input types '0'", 0, '0', shift, true, 0},
        {"Shift + keypad minus in an input types", Qt::Key_Minus, 0, shift, true, 0},
        {"Shift + cursor up zooms also in an input", Qt::Key_Up, 0, shift, true, -98},
        {"Ctrl + other character: nothing", 0, 'a', ctrl, false, 0},
        {"Ctrl + '=' is no zoom key", 0, '=', ctrl, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KQZoom_KeyStep(c.key, c.ch ? QChar(QLatin1Char(c.ch)) : QChar(), c.mods, c.input), c.step);
    }

    QLineEdit line;
    EXPECT_TRUE(KQZoom_FocusTakesText(&line));
    line.setReadOnly(true);
    EXPECT_FALSE(KQZoom_FocusTakesText(&line));
    QPlainTextEdit memo;
    EXPECT_TRUE(KQZoom_FocusTakesText(&memo));
    QWidget plain;
    EXPECT_FALSE(KQZoom_FocusTakesText(&plain));
    EXPECT_FALSE(KQZoom_FocusTakesText(nullptr));
}

TEST(ControlsZoomRound, TwoDecimalsHalvesToEven)
{
    EXPECT_DOUBLE_EQ(KQZoom_Round(1.237), 1.24);
    EXPECT_DOUBLE_EQ(KQZoom_Round(1.2449), 1.24);
    EXPECT_DOUBLE_EQ(KQZoom_Round(0.125), 0.12);
    EXPECT_DOUBLE_EQ(KQZoom_Round(-1), -1);
}
