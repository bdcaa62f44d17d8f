// The flow container: object width and line arithmetic, breaks, nested containers and the size bound.
#include "controls/content_grid.h"
#include "controls/flow_container.h"
#include "controls/fold_box.h"
#include "tests/controls/window_test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks the flow container, first its width and line arithmetic as plain functions, then real
// widgets. An object count and the line width give one common object width; KQFlow_Arrange then
// breaks the items into centred lines. In the widget, KQ_AddChild passes a new object to whichever
// nested container is open, and KQ_Resize applies the arithmetic to the children and returns the
// height.
struct ObjBreiteCase
{
    qreal inner;
    int wanted;
    int perRow;
    qreal stdWidth;
    qreal expected;
};

TEST(ControlsFlowContainer, ObjectWidthTable)
{
    const ObjBreiteCase cases[] = {
        {520, 3, 3, 200, 170}, // three per line, narrower than the standard width
        {520, 3, 3, 150, 150}, // capped at the standard width
        {520, 0, 3, 200, 170}, // 0 uses the objects per row
        {520, 9, 3, 200, 170}, // above the objects per row uses the objects per row
        {301, 2, 4, 350, 148}, // (inner - 5) / 2, truncated
        {4, 3, 3, 350, 1},     // never below 1
    };
    for (const auto &c : cases) {
        // A wanted count of 0 or one above the objects per row becomes the objects per row, so 9
        // wanted with 3 per row gives 3.
        const int n = KQFlow_ObjAnzahl(c.wanted, c.perRow);
        EXPECT_EQ(KQFlow_ObjBreite(c.inner, n, KQ_FlowGapHorz, c.stdWidth), c.expected)
            << "inner " << c.inner << " wanted " << c.wanted;
    }
}

TEST(ControlsFlowContainer, WidthOfObjects)
{
    // The gaps lie between objects only: four of 350 take 4 * 350 + 3 * 5 = 1415.
    EXPECT_EQ(KQLayout_BreiteVonObjekten(1, 150), 150);
    EXPECT_EQ(KQLayout_BreiteVonObjekten(2, 150), 305);
    EXPECT_EQ(KQLayout_BreiteVonObjekten(4, 350), 1415);
}

struct ArrangeCase
{
    const char *name;
    // An item is given as width, height and an optional flag that makes it a forced break.
    QVector<RKQFlowItem> items;
    qreal width;
    QVector<QPointF> pos;
    qreal height;
};

TEST(ControlsFlowContainer, ArrangeTable)
{
    // Leftover width is split evenly per line: three items of 150 with two gaps take 460 of 520,
    // so the line starts at 30. Two items take 305 and start at 107.5. The next line begins at the
    // height of the tallest item plus the gap, 40 + 5 = 45. Breaks keep the position (0, 0), and
    // an item wider than the line starts at 0 instead of moving to a negative x.
    const ArrangeCase cases[] = {
        {"full line", {{170, 40}, {170, 40}, {170, 40}}, 520, {{0, 0}, {175, 0}, {350, 0}}, 40},
        {"centred line", {{150, 40}, {150, 40}, {150, 40}}, 520, {{30, 0}, {185, 0}, {340, 0}}, 40},
        {"wraps and centres each line",
         {{150, 40}, {150, 40}, {150, 40}, {150, 20}, {150, 20}},
         520,
         {{30, 0}, {185, 0}, {340, 0}, {107.5, 45}, {262.5, 45}},
         65},
        {"forced break", {{100, 20}, {0, 0, true}, {100, 30}}, 300, {{100, 0}, {0, 0}, {100, 25}}, 55},
        {"break on an empty line adds nothing", {{0, 0, true}, {100, 30}}, 300, {{0, 0}, {100, 0}}, 30},
        {"too wide keeps its line", {{600, 10}, {50, 10}}, 300, {{0, 0}, {125, 15}}, 25},
        {"nothing", {}, 300, {}, 0},
    };
    for (const auto &c : cases) {
        const RKQFlowResult r = KQFlow_Arrange(c.items, c.width, 5, 5);
        EXPECT_EQ(r.pos, c.pos) << c.name;
        EXPECT_EQ(r.height, c.height) << c.name;
    }
}

class ControlsFlowContainerWidget : public LayoutDimsTest
{
};

TEST_F(ControlsFlowContainerWidget, EmptyFlowIsTenHigh)
{
    CKQContentFlow flow;
    EXPECT_EQ(flow.KQ_Resize(500, -1), 10);
}

TEST_F(ControlsFlowContainerWidget, ObjectsGetOneWidthAndWrap)
{
    SetDims(3, 200);
    CKQContentFlow flow;
    QList<FixedHeightCtrl *> objs;
    for (int i = 0; i < 4; ++i) {
        objs << new FixedHeightCtrl(40);
        flow.KQ_AddChild(objs.last());
    }
    // At 170 wide, three objects and two gaps fill 520 exactly, so the fourth wraps: 40 + 5 + 40 =
    // 85.
    EXPECT_EQ(flow.KQ_Resize(520, -1), 85);
    EXPECT_EQ(flow.ObjBreite(), 170);
    for (auto *o : objs)
        EXPECT_EQ(o->width(), 170);
    EXPECT_EQ(objs[2]->pos(), QPoint(350, 0));
    EXPECT_EQ(objs[3]->pos(), QPoint(175, 45)); // the second line is centred

    // The dimensions are read again on the next resize, so the same width of 520 now gives
    // narrower, centred objects.
    SetDims(3, 150);
    flow.KQ_Resize(520, -1);
    EXPECT_EQ(objs[0]->width(), 150);
    EXPECT_EQ(objs[0]->pos(), QPoint(30, 0));
}

TEST_F(ControlsFlowContainerWidget, AnzCtrlsProZeileNarrowsTheLine)
{
    SetDims(4, 350);
    CKQContentFlow flow;
    // The container's own count takes the place of the 4 set above: (301 - 5) / 2 = 148.
    flow.AnzCtrlsProZeile = 2;
    auto *a = new FixedHeightCtrl(20);
    flow.KQ_AddChild(a);
    flow.KQ_Resize(301, -1);
    EXPECT_EQ(a->width(), 148);
}

TEST_F(ControlsFlowContainerWidget, BreaksAreNamedAndNeverObjects)
{
    CKQContentFlow flow;
    // Break names are built from the object name and a running number, so the name is set before
    // the first break.
    flow.setObjectName(QStringLiteral("F"));
    auto *a = new FixedHeightCtrl(20);
    flow.KQ_AddChild(a);
    flow.FlowNeueZeile();
    auto *b = new FixedHeightCtrl(30);
    flow.KQ_AddChild(b);
    flow.FlowNeueZeile();
    EXPECT_EQ(flow.GrpLfd(), 2);
    EXPECT_NE(flow.findChild<CKQContentFlow_Zeile *>(QStringLiteral("F_grp1")), nullptr);
    EXPECT_NE(flow.findChild<CKQContentFlow_Zeile *>(QStringLiteral("F_grp2")), nullptr);
    // With room for four per line, the break still puts b on the second line.
    EXPECT_EQ(flow.KQ_Resize(800, -1), 55);
    // The second line starts at 20 + 5 = 25 and ends at 55. The trailing break opens no further
    // line and adds no height.
    EXPECT_EQ(b->y(), 25);
    EXPECT_EQ(a->width(), 150);
}

TEST_F(ControlsFlowContainerWidget, NewLineInsideOpenNestedFlow)
{
    CKQContentFlow flow;
    auto *nested = new CKQContentFlow;
    flow.KQ_AddChild(nested);
    flow.SetContentFlow(nested);
    auto *vert = new CKQContentVertical;
    nested->KQ_AddChild(vert);
    flow.SetContentVert(vert);

    // With a nested flow open, the break goes into that flow and closes the open stack, but the
    // nested flow itself stays open.
    flow.FlowNeueZeile();
    EXPECT_EQ(flow.ContentFlow(), nested);
    EXPECT_EQ(flow.ContentVert(), nullptr);
    EXPECT_EQ(nested->GrpLfd(), 1);
    EXPECT_EQ(flow.GrpLfd(), 0);

    flow.SetContentVert(vert);
    // Closing the nested flow closes the stack along with it, so no later object lands in a
    // container that belonged to it.
    flow.SetContentFlow(nullptr);
    EXPECT_EQ(flow.ContentVert(), nullptr);
    flow.SetContentVert(vert);
    flow.FlowNeueZeile();
    EXPECT_EQ(flow.ActiveContent(), nullptr); // a new line closes every nested container
    EXPECT_EQ(flow.GrpLfd(), 1);
}

TEST_F(ControlsFlowContainerWidget, NewObjectGoesToGridThenStackThenNestedFlowThenLine)
{
    CKQContentFlow flow;
    auto *nested = new CKQContentFlow;
    flow.KQ_AddChild(nested);
    auto *vert = new CKQContentVertical;
    flow.KQ_AddChild(vert);
    auto *grid = new CKQContentGrid;
    flow.KQ_AddChild(grid);
    // A single cell is filled by the first object, which makes the next one fall through to the
    // stack although the grid is still set.
    grid->KQ_SetDimension(1, 1);

    flow.SetContentFlow(nested);
    flow.SetContentVert(vert);
    flow.SetContentGrid(grid);
    EXPECT_EQ(flow.ActiveContent(), grid);

    auto *inGrid = new FixedHeightCtrl(10);
    flow.KQ_AddChild(inGrid);
    EXPECT_EQ(grid->KQ_GetZelle(1, 1)->ZellenControl(), inGrid);

    auto *inVert = new FixedHeightCtrl(10); // the grid is full
    flow.KQ_AddChild(inVert);
    EXPECT_EQ(inVert->parentWidget(), vert);

    flow.SetContentVert(nullptr);
    auto *inNested = new FixedHeightCtrl(10);
    flow.KQ_AddChild(inNested);
    // Objects become children of the inner layout widget, not of the flow container itself.
    EXPECT_EQ(inNested->parentWidget(), nested->FlowLayout());

    flow.SetContentFlow(nullptr);
    auto *onLine = new FixedHeightCtrl(10);
    flow.KQ_AddChild(onLine);
    EXPECT_EQ(onLine->parentWidget(), flow.FlowLayout());
}

TEST_F(ControlsFlowContainerWidget, TooManyObjectsAnswerAnError)
{
    CKQContentFlow flow;
    // The widgets are created directly in the layout widget, which brings it to its limit without
    // going through KQ_AddChild.
    while (flow.FlowLayout()->children().size() < KQ_LAYOUT_MAX_FLOW_CHILDREN)
        new QWidget(flow.FlowLayout());
    auto *extra = new QWidget;
    EXPECT_THROW(flow.KQ_AddChild(extra), EKQLayout_Limit);
    // The limit is checked before the object changes parent, so after the exception the caller
    // still owns it and has to delete it.
    EXPECT_EQ(extra->parentWidget(), nullptr);
    delete extra;
}

TEST(ControlsFlowContainer, BoundCheck)
{
    EXPECT_NO_THROW(KQLayout_CheckBound(QStringLiteral("x"), 5, 0, 10));
    EXPECT_THROW(KQLayout_CheckBound(QStringLiteral("x"), 11, 0, 10), EKQLayout_Limit);
    EXPECT_THROW(KQLayout_CheckBound(QStringLiteral("x"), -1, 0, 10), EKQLayout_Limit);
    // Comparisons with NaN are false, so testing merely for below the minimum or above the maximum
    // would let it pass; it has to be rejected as well.
    EXPECT_THROW(KQLayout_CheckBound(QStringLiteral("x"), std::nan(""), 0, 10), EKQLayout_Limit);
}

} // namespace
