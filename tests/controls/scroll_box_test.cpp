// Scroll box: available space and scroll-bar decisions, scroll bounds, bringing a child into view, the
// scroll-to-top button, drag and wheel scrolling with the hand-over to the enclosing box.
#include "controls/scroll_box.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A control of fixed height that takes the width it is given.
class Block : public CKQCtrl_Base
{
public:
    // The parent may be left out, since KQ_AddChild puts the block under the box's scroll content.
    explicit Block(qreal h, QWidget *parent = nullptr)
        : CKQCtrl_Base(parent)
        , m_h(h)
    {
        KQ_Frame()->Hide();
    }
    // The returned value becomes the laid-out height. It does not depend on the width, so a scroll
    // bar that narrows the block leaves the content height unchanged and the expected numbers stay
    // simple.
    qreal KQ_DoResize() override { return m_h; }
    void setBlockHeight(qreal h)
    {
        // This marks the block as needing layout; the test then calls KQ_Resize on the box before
        // it checks the new sizes.
        m_h = h;
        KQ_SetNeedResize();
    }
    qreal lastWidth() const { return width(); }

private:
    qreal m_h;
};

class ControlsScrollbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Hooks belong to the program, not to a box, so they are reset before widgets are built as
        // well as after the test.
        KQCtrl_ResetBaseHooks();
        KQScrollbox_ResetHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        top.resize(800, 600);
        host = new CKQContent(&top);
        host->setGeometry(0, 0, 300, 200);
    }
    void TearDown() override
    {
        // KeyboardRoomIsAddedOnlyForMarkedBoxes installs a hook that refers to a local variable of
        // the test. Without the reset that hook would outlive the variable.
        KQCtrl_ResetBaseHooks();
        KQScrollbox_ResetHooks();
    }

    // A box filling a host of w x h, holding one block of the given height.
    CKQScrollbox *makeBox(qreal w, qreal h, qreal blockHeight, Block **block = nullptr)
    {
        // The host gets its size first, so that KQ_Realign can stretch the Client-aligned box over
        // it.
        host->setGeometry(0, 0, int(w), int(h));
        auto *box = new CKQScrollbox(host);
        box->KQ_SetAlign(TKQAlign::Client);
        host->KQ_Realign();
        auto *b = new Block(blockHeight);
        // The box takes over the block. A pointer handed out through the block parameter is valid
        // only as long as the box lives.
        box->KQ_AddChild(b);
        if (block)
            *block = b;
        // The layout runs after the child is added, so that the content size and the scroll-bar
        // decision take the block into account.
        box->KQ_Resize(w, h);
        return box;
    }

    QWidget top;
    // Owned by top as its Qt parent, so it needs no delete; boxes created on the host go with it.
    CKQContent *host = nullptr;
};

} // namespace

TEST_F(ControlsScrollbox, ContentAsTallAsViewNeedsNoBarOneMoreNeedsOne)
{
    Block *b = nullptr;
    CKQScrollbox *box = makeBox(300, 200, 200, &b);
    EXPECT_FALSE(box->NeedScrollbarVert());
    EXPECT_EQ(b->width(), 300);
    EXPECT_EQ(box->Scrollbox()->Padding().right(), 0);

    b->setBlockHeight(201);
    // At 200 the content just fits, at 201 it is one too tall. The bar then takes 8 from the
    // width, 300 - 8 = 292, and the same 8 appears as right padding.
    box->KQ_Resize(300, 200);
    EXPECT_TRUE(box->NeedScrollbarVert());
    EXPECT_EQ(b->width(), 292); // laid out 8 narrower
    EXPECT_EQ(box->Scrollbox()->Padding().right(), 8);
    EXPECT_EQ(box->Scrollbox()->ContentSize(), QSizeF(292, 201));
    EXPECT_TRUE(box->Scrollbox()->ShowScrollbars());
}

TEST_F(ControlsScrollbox, PaddingComesFromFrameDistanceAndGrowsOnBarSide)
{
    host->setGeometry(0, 0, 300, 200);
    auto *box = new CKQScrollbox(host);
    box->KQ_SetAlign(TKQAlign::Client);
    host->KQ_Realign();
    // The distance set on the box's frame is handed on to the inner scroll view as padding, and
    // the frame then reports -1. Keeping it in both places would indent the content twice.
    box->KQ_Frame()->setRandAbstand(10);
    EXPECT_EQ(box->KQ_Frame()->RandAbstand(), -1); // the box itself stays unpadded
    auto *b = new Block(500);
    box->KQ_AddChild(b);
    box->KQ_Resize(300, 200);
    // ohne_SB = 300 - 2*10 = 280; with a vertical bar 272.
    EXPECT_EQ(box->ContentAvDimOhneSB(), QPointF(280, 180));
    EXPECT_EQ(b->width(), 272);
    // The right side is the distance of 10 plus 8 for the vertical bar; the other three sides keep
    // 10.
    EXPECT_EQ(box->Scrollbox()->Padding(), QMarginsF(10, 10, 18, 10));
    EXPECT_EQ(b->parentWidget(), box->ScrollContent());
    EXPECT_EQ(box->ScrollContent()->pos(), QPoint(10, 10));

    // A style with fill and border never pads the box itself.
    box->KQ_SetStyleName("TextFeld");
    box->KQ_ApplyChanges();
    EXPECT_TRUE(box->KQ_Padding().isNull());
    EXPECT_EQ(box->Scrollbox()->Padding().left(), 10);
}

TEST_F(ControlsScrollbox, NeverScrollbarsAndManualContentWidth)
{
    host->setGeometry(0, 0, 300, 200);
    auto *box = new CKQScrollbox(host);
    box->KQ_SetAlign(TKQAlign::Client);
    host->KQ_Realign();
    // Set before the layout, so the block of 900 in a view of 200 keeps the full width of 300 with
    // no room taken for a bar.
    box->SetNeverScrollbars(true);
    auto *b = new Block(900);
    box->KQ_AddChild(b);
    box->KQ_Resize(300, 200);
    EXPECT_FALSE(box->NeedScrollbarVert());
    EXPECT_FALSE(box->Scrollbox()->ShowScrollbars());
    EXPECT_EQ(b->width(), 300);

    auto *box2 = new CKQScrollbox(&top);
    box2->setGeometry(0, 0, 300, 200);
    box2->SetManuelleContentBreite(900);
    auto *b2 = new Block(50);
    box2->KQ_AddChild(b2);
    // This box is not aligned in the host, so its size comes from setGeometry and
    // RefreshContentSize does the layout. The manual width of 900 against a view of 300 is what
    // calls for the horizontal bar.
    box2->RefreshContentSize();
    EXPECT_EQ(b2->width(), 900);
    EXPECT_TRUE(box2->NeedScrollbarHorz());
}

TEST_F(ControlsScrollbox, ScrollToPointRaisesNegativesAndScrollToTopKeepsX)
{
    host->setGeometry(0, 0, 300, 200);
    auto *box = new CKQScrollbox(host);
    box->KQ_SetAlign(TKQAlign::Client);
    host->KQ_Realign();
    // A content wider than the view is needed for x to move; without it ScrollToTop, which keeps x
    // at 40, could not be told from ScrollToStart, which sets both to 0.
    box->SetManuelleContentBreite(600);
    box->KQ_AddChild(new Block(1000));
    box->KQ_Resize(300, 200);
    box->ScrollToPoint(-30, 50);
    EXPECT_EQ(box->ViewportPosition(), QPointF(0, 50));
    box->ScrollToPoint(40, 120);
    box->ScrollToTop();
    EXPECT_EQ(box->ViewportPosition(), QPointF(40, 0));
    box->ScrollToStart();
    EXPECT_EQ(box->ViewportPosition(), QPointF(0, 0));
    box->ScrollToPoint(5000, 5000); // the view clamps the upper end
    EXPECT_EQ(box->ViewportPosition(), box->Scrollbox()->MaxViewport());
}

// Bounds for a 300 x 200 view over content 600 x 1000 (no paddings).
TEST_F(ControlsScrollbox, ScrollBoundsTable)
{
    host->setGeometry(0, 0, 300, 200);
    auto *box = new CKQScrollbox(host);
    box->KQ_SetAlign(TKQAlign::Client);
    host->KQ_Realign();
    box->SetManuelleContentBreite(600);
    box->KQ_AddChild(new Block(1000));
    box->KQ_Resize(300, 200);
    ASSERT_EQ(box->Scrollbox()->ContentSize(), QSizeF(600, 1000));
    // The paddings are read from the view because the bars change them. The furthest position is
    // content plus padding minus view: with a right padding of 8, maxX would be 600 + 8 - 300 =
    // 308.
    const qreal padR = box->Scrollbox()->Padding().right();
    const qreal padB = box->Scrollbox()->Padding().bottom();
    const qreal maxY = 1000 + padB - 200;
    const qreal maxX = 600 + padR - 300;
    struct Case
    {
        QPointF at;
        SKQScrollBounds expected;
    };
    // The last two rows fix the rounding. With no bottom padding maxY is 800: at 799.5 the lower
    // edge is 999.5, which rounds up to 1000 and counts as bottom, while at 799 it is 999 and does
    // not.
    const Case cases[] = {
        {{0, 0}, {tkqsb_top, tkqsb_left}},
        {{0, 100}, {tkqsb_left}},
        {{50, 100}, {}},
        {{50, 0}, {tkqsb_top}},
        {{0, maxY}, {tkqsb_left, tkqsb_bottom}},
        {{maxX, 100}, {tkqsb_right}},
        {{maxX, maxY}, {tkqsb_right, tkqsb_bottom}},
        {{0, maxY - 0.5}, {tkqsb_left, tkqsb_bottom}}, // Ceil of the viewport edge counts
        {{0, maxY - 1}, {tkqsb_left}},
    };
    for (const Case &c : cases) {
        box->Scrollbox()->SetViewportPosition(c.at);
        // Comparing the bits checks the whole set, so a bound reported in excess fails as well as
        // a missing one.
        EXPECT_EQ(box->GetScrollBounds().bits(), c.expected.bits()) << c.at.x() << "," << c.at.y();
    }
}

// Bring into view in a 300 x 200 view; children are placed in the content at (x, y) with a size.
TEST_F(ControlsScrollbox, BringChildIntoViewTable)
{
    struct Case
    {
        const char *name;
        QPointF viewport;
        QRect child; // in content coordinates
        QPointF expected;
    };
    // Scrolling down or right leaves 25 beyond the child: 400 + 40 + 25 - 200 = 265 and 400 + 100
    // + 25 - 300 = 225. Scrolling up or left puts the child's edge on the view's edge. In the
    // fourth row x drops from 50 to 0 although the child, at 60 to 160, was already visible
    // across.
    const Case cases[] = {
        {"visible child scrolls nothing", {0, 0}, {10, 50, 100, 40}, {0, 0}},
        {"below the view: bottom 25 above the view's bottom", {0, 0}, {10, 400, 100, 40}, {0, 265}},
        {"above the view: at the view's top", {0, 500}, {10, 300, 100, 40}, {0, 300}},
        {"below while scrolled right: x follows the adjustment", {50, 0}, {60, 400, 100, 40}, {0, 265}},
        {"reaching the view's bottom edge counts as outside", {0, 0}, {10, 160, 100, 40}, {0, 25}},
        {"right of the view", {0, 0}, {400, 50, 100, 40}, {225, 0}},
        {"left of the view", {300, 0}, {100, 50, 100, 40}, {100, 0}},
    };
    for (const Case &c : cases) {
        host->setGeometry(0, 0, 300, 200);
        auto *box = new CKQScrollbox(host);
        box->KQ_SetAlign(TKQAlign::Client);
        host->KQ_Realign();
        // Without bars the view keeps its full 300 x 200, which the expected positions are worked
        // out from.
        box->SetNeverScrollbars(true);
        box->SetManuelleContentBreite(1000);
        auto *filler = new Block(1000);
        box->KQ_AddChild(filler);
        box->KQ_Resize(300, 200);
        // The child goes straight under the scroll content after the layout has run, so its place
        // comes from setGeometry and not from the box. The filler of 1000 and the manual width
        // provide the room to scroll.
        auto *child = new Block(c.child.height(), box->ScrollContent());
        child->setGeometry(c.child);
        box->Scrollbox()->SetViewportPosition(c.viewport);
        // A start position that the view had clamped would make the row test something else, so it
        // is checked first.
        ASSERT_EQ(box->ViewportPosition(), c.viewport) << c.name;
        box->KQ_CheckIfChildIsInView(child);
        EXPECT_EQ(box->ViewportPosition(), c.expected) << c.name;
        // The next row puts a new Client-aligned box on the same host; this one must be gone by
        // then. The filler and the child are deleted with it.
        delete box;
    }
}

TEST_F(ControlsScrollbox, ChildBelowEndsAt135InView)
{
    CKQScrollbox *box = makeBox(300, 200, 1000);
    auto *child = new Block(40, box->ScrollContent());
    child->setGeometry(0, 500, 100, 40);
    box->KQ_CheckIfChildIsInView(child);
    // The child's real position is measured here, not the viewport number: 200 - 25 - 40 = 135.
    EXPECT_EQ(child->mapTo(box->Scrollbox(), QPoint(0, 0)).y(), 135);
}

TEST_F(ControlsScrollbox, NestedBoxesBothBringTheChildIntoView)
{
    CKQScrollbox *outer = makeBox(300, 200, 10);
    auto *inner = new CKQScrollbox(outer->ScrollContent());
    inner->setGeometry(0, 600, 280, 150);
    inner->SetManuelleContentBreite(200);
    inner->KQ_AddChild(new Block(800));
    inner->RefreshContentSize();
    // The outer layout knows only its block of 10. The inner box was placed by hand and reaches
    // down to 600 + 150 = 750, so the scroll range that covers it is set by hand too.
    outer->Scrollbox()->SetContentSize(QSizeF(300, 1000));
    auto *child = new Block(30, inner->ScrollContent());
    child->setGeometry(0, 500, 100, 30);
    // One call on the inner box has to move both: the child at 500 lies below the inner view of
    // 150, and the inner box at 600 lies below the outer view of 200.
    inner->KQ_CheckIfChildIsInView(child);
    EXPECT_GT(inner->ViewportPosition().y(), 0);
    EXPECT_GT(outer->ViewportPosition().y(), 0);
}

TEST_F(ControlsScrollbox, TopButtonShowsAboveHeightPlus100)
{
    CKQScrollbox *box = makeBox(300, 200, 2000);
    CKQButton *bt = box->TopButton();
    EXPECT_FALSE(bt->KQ_Sichtbar()); // hidden until the user scrolled down
    // The limit is the button's height plus 100, so a height of 40 puts it at 140. The height is
    // set again once the button has been shown, to keep the limit there.
    bt->resize(bt->width(), 40);
    box->SetShowTopBT(true);
    box->ScrollToY(139);
    EXPECT_FALSE(bt->KQ_Sichtbar());
    box->ScrollToY(141);
    EXPECT_TRUE(bt->KQ_Sichtbar());
    bt->resize(bt->width(), 40);
    box->ScrollToY(140);
    EXPECT_TRUE(bt->KQ_Sichtbar()); // 140 leaves it as it is
    box->ScrollToY(139);
    EXPECT_FALSE(bt->KQ_Sichtbar());
    // The same position as before gives the opposite result, because the button was hidden at 139.
    // Leaving 140 neutral stops it from flickering at the limit.
    box->ScrollToY(140);
    EXPECT_FALSE(bt->KQ_Sichtbar());

    box->SetShowTopBT(false);
    box->ScrollToY(500);
    EXPECT_FALSE(bt->KQ_Sichtbar());
}

TEST_F(ControlsScrollbox, TopButtonClickScrollsToTopAndAfterScrollReports)
{
    CKQScrollbox *box = makeBox(300, 200, 2000);
    QList<QPointF> moves;
    // Each report adds two entries, the new position and the distance moved. Two scrolls therefore
    // make four: entries 0 and 1 for the way down to 400, entries 2 and 3 for the click that goes
    // back.
    box->SetOnAfterScroll([&](CKQScrollbox *sb, QPointF pos, QPointF by) {
        EXPECT_EQ(sb, box);
        moves << pos << by;
    });
    box->SetShowTopBT(true);
    box->ScrollToY(400);
    ASSERT_TRUE(box->TopButton()->KQ_Sichtbar());
    EXPECT_EQ(box->TopButton()->y(), 5);
    EXPECT_LE(box->TopButton()->width(), 300);
    top.show();
    // The click is sent to a real widget, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QTest::mouseClick(box->TopButton(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(box->ViewportPosition().y(), 0);
    // This must be an ASSERT, because the lines below index into the list.
    ASSERT_EQ(moves.size(), 4);
    EXPECT_EQ(moves[0], QPointF(0, 400));
    EXPECT_EQ(moves[1], QPointF(0, 400));
    EXPECT_EQ(moves[3], QPointF(0, -400));
}

TEST_F(ControlsScrollbox, NamesFollowTheBox)
{
    auto *box = new CKQScrollbox(&top);
    box->setObjectName("W1");
    EXPECT_EQ(box->Scrollbox()->objectName(), "W1_scBox");
    EXPECT_EQ(box->ScrollContent()->objectName(), "W1_scContent");
    auto *child = new Block(10);
    // KQ_AddChild does not make the block a direct child of the box: it goes into the scroll
    // content, which itself sits in the scroll view.
    box->KQ_AddChild(child);
    EXPECT_EQ(child->parentWidget(), box->ScrollContent());
    EXPECT_EQ(box->ScrollContent()->parentWidget(), box->Scrollbox());
}

// A drag 40 down and 10 left in an inner box at its top but not at its right edge: the inner box
// moves 10 right, the outer box takes the vertical part.
TEST_F(ControlsScrollbox, DragHandsTheBlockedAxisToTheEnclosingBox)
{
    CKQScrollbox *outer = makeBox(300, 200, 10);
    outer->SetNeverScrollbars(true);
    auto *inner = new CKQScrollbox(outer->ScrollContent());
    inner->setGeometry(0, 0, 280, 150);
    inner->SetNeverScrollbars(true);
    // The inner content is wider than its view, 600 against 280, but its block of 100 is lower
    // than the 150 of the view. So it can move sideways and not vertically.
    inner->SetManuelleContentBreite(600);
    auto *b = new Block(100);
    inner->KQ_AddChild(b);
    inner->RefreshContentSize();
    outer->Scrollbox()->SetContentSize(QSizeF(300, 1000));
    // The outer box starts away from its top, as it needs room to take the 40: 300 - 40 = 260.
    outer->Scrollbox()->SetViewportPosition(QPointF(0, 300));
    inner->Scrollbox()->SetViewportPosition(QPointF(0, 0));
    ASSERT_TRUE(inner->GetScrollBounds().contains(tkqsb_top));

    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    const QPoint start(100, 50);
    QTest::mousePress(b, Qt::LeftButton, {}, start);
    // A move event carries no button of its own, hence NoButton; the held left button is in the
    // second argument, the button state.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-10, 40)),
                     b->mapToGlobal(QPointF(start + QPoint(-10, 40))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(b, &move);
    // The content follows the pointer, so 10 to the left raises the inner x by 10.
    EXPECT_EQ(inner->ViewportPosition(), QPointF(10, 0));
    EXPECT_EQ(outer->ViewportPosition(), QPointF(0, 260));
    QTest::mouseRelease(b, Qt::LeftButton, {}, start + QPoint(-10, 40));
    // DragActive is asked of the class, not of one box, so a drag left open here would still count
    // for other boxes.
    EXPECT_FALSE(CKQScrollbox::DragActive());
}

TEST_F(ControlsScrollbox, WheelAtInnerBottomReachesOuterBox)
{
    CKQScrollbox *outer = makeBox(300, 200, 10);
    outer->SetNeverScrollbars(true);
    auto *inner = new CKQScrollbox(outer->ScrollContent());
    inner->setGeometry(0, 0, 280, 150);
    inner->SetNeverScrollbars(true);
    auto *b = new Block(400);
    inner->KQ_AddChild(b);
    inner->KQ_Resize(280, 150);
    inner->resize(280, 150);
    outer->Scrollbox()->SetContentSize(QSizeF(300, 1000));
    // A target far beyond the content is clamped to the end, which puts the inner box at its
    // bottom bound without working out the number.
    inner->ScrollToY(10000);
    const QPointF innerEnd = inner->ViewportPosition();
    ASSERT_TRUE(inner->GetScrollBounds().contains(tkqsb_bottom));

    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    // An angle delta of -120 is one wheel notch downwards and scrolls by 60. It is sent to the
    // block, and with the inner box at its end the outer one moves from 0 to 60.
    QWheelEvent wheel(QPointF(20, 20), b->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(b, &wheel);
    EXPECT_EQ(inner->ViewportPosition(), innerEnd);
    EXPECT_EQ(outer->ViewportPosition(), QPointF(0, 60));

    // Not at its bound, the inner box takes the wheel itself.
    QWheelEvent up(QPointF(20, 20), b->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(b, &up);
    EXPECT_EQ(inner->ViewportPosition(), innerEnd - QPointF(0, 60));
    EXPECT_EQ(outer->ViewportPosition(), QPointF(0, 60));
}

TEST_F(ControlsScrollbox, PanGestureScrollsAndHandsOverAtBound)
{
    CKQScrollbox *outer = makeBox(300, 200, 10);
    outer->SetNeverScrollbars(true);
    outer->Scrollbox()->SetContentSize(QSizeF(300, 1000));
    auto *inner = new CKQScrollbox(outer->ScrollContent());
    inner->setGeometry(0, 0, 280, 150);
    inner->SetNeverScrollbars(true);
    inner->KQ_AddChild(new Block(400));
    inner->KQ_Resize(280, 150);
    inner->resize(280, 150);

    bool handled = false;
    RKQGestureEventInfo info;
    info.GestureID = TKQGestureKind::Pan;
    info.Location = QPointF(50, 100);
    // The Begin event sets the point from which the next one is measured: from y 100 to y 60 is
    // 40. The gesture is passed to the method directly, so no window has to be shown.
    info.Flags = {tkqgf_Begin};
    inner->KQ_OnGesture(inner, info, handled);
    info.Flags = {};
    info.Location = QPointF(50, 60); // finger up 40: content moves up
    inner->KQ_OnGesture(inner, info, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(inner->ViewportPosition(), QPointF(0, 40));
    EXPECT_EQ(outer->ViewportPosition(), QPointF(0, 0));

    // At the top, panning further down goes to the outer box as well.
    inner->ScrollToY(0);
    outer->ScrollToY(100);
    info.Location = QPointF(50, 60);
    // A new Begin is needed after the jump to the top; otherwise the next distance would be
    // measured from the earlier pan.
    info.Flags = {tkqgf_Begin};
    inner->KQ_OnGesture(inner, info, handled);
    info.Flags = {};
    info.Location = QPointF(50, 90);
    inner->KQ_OnGesture(inner, info, handled);
    info.Location = QPointF(50, 120);
    inner->KQ_OnGesture(inner, info, handled);
    EXPECT_EQ(inner->ViewportPosition(), QPointF(0, 0));
    // Just the direction is checked: panning down has to bring the outer box nearer to its top, by
    // whatever amount.
    EXPECT_LT(outer->ViewportPosition().y(), 100);
}

TEST_F(ControlsScrollbox, KeyboardRoomIsAddedOnlyForMarkedBoxes)
{
    bool shown = true;
    // The variable is captured by reference, so the test can hide the keyboard later without
    // setting the hook again.
    KQScrollbox_Hooks().vkbShown = [&] { return shown; };
    KQScrollbox_Hooks().vkbHeight = [] { return qreal(250); };
    CKQScrollbox *box = makeBox(300, 200, 300);
    // The keyboard already counts as shown here, yet the height stays 300 because the box is not
    // marked.
    EXPECT_EQ(box->Scrollbox()->ContentSize().height(), 300);
    box->SetVKBContentAdd(true);
    box->VKB_AdjustContent();
    EXPECT_EQ(box->Scrollbox()->ContentSize().height(), 550);
    box->VKB_AdjustContent(); // added once only
    EXPECT_EQ(box->Scrollbox()->ContentSize().height(), 550);
    shown = false;
    box->VKB_AdjustContent();
    // The added 250 is taken off again in full, so showing and hiding the keyboard returns to the
    // starting height.
    EXPECT_EQ(box->Scrollbox()->ContentSize().height(), 300);
}

// A bar shorter than the thumb's least length (a text field of one line) keeps its thumb inside it, at
// the top, at the bottom and in between.
TEST_F(ControlsScrollbox, ThumbStaysInsideABarShorterThanItsLeastLength)
{
    for (const int h : {6, 12, 19, 20, 21, 200}) {
        Block *b = nullptr;
        // A content of 3 * h + 50 is taller than the view at any of these heights, 68 for a view
        // of 6 and 650 for one of 200, so a bar is needed and there is a range to scroll.
        CKQScrollbox *box = makeBox(300, h, 3 * h + 50, &b);
        ASSERT_TRUE(box->NeedScrollbarVert()) << h;
        _CKQScrollBox_Presented *view = box->Scrollbox();
        const QPointF max = view->MaxViewport();
        ASSERT_GT(max.y(), 0) << h;
        for (const qreal y : {0.0, max.y() / 2, max.y()}) {
            view->SetViewportPosition(QPointF(0, y));
            EXPECT_TRUE(view->ThumbsInsideBars()) << "height " << h << " position " << y;
        }
        // The boxes share one host, so the old one has to go before the next height is laid out.
        delete box;
    }
}
