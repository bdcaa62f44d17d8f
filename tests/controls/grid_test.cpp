// The scrollable table: shape and mapping of table cells to the four parts, column-width split with the
// 40 % cap and the half-pass-width cap, spans across the fixed columns, one row height across the parts,
// scroll synchronisation, a header column drag reaching the content part, the pass-height cap, and the
// grid box's colours.
#include "controls/grid.h"
#include "controls/style_store.h"
#include "tests/controls/window_test_support.h"

#include <gtest/gtest.h>

namespace {

// Tests a table that is built from four scrollable parts (corner, top, left and content) but
// addressed as one, with rows and columns counted from 1. The first tests cover the pure
// arithmetic for the shape and the column widths. The later ones set a dimension, add children,
// run a resize and then compare the parts with each other and with the whole table. What must hold
// throughout is that the parts agree: in column widths, row heights, scroll positions, spans and
// colours. The last test checks the box around such a table, whose frame colours go on to the
// cells.
TEST(ControlsGridArithmetic, ShapeTable)
{
    struct Case
    {
        const char *name;
        int rows, columns, fixRows, fixColumns;
        RKQGridShape want;
    };
    // A fixed count that is not below its total is dropped to 0, and negative totals become 0. The
    // last two numbers are the outer grid: 2 where fixed lines exist beside scrolling ones, 1
    // where none do, 0 where there are no lines. So -2 rows with 1 fixed give no rows, no fixed
    // rows and no outer rows.
    const Case cases[] = {
        {"10 x 5 with 1 / 1", 10, 5, 1, 1, {10, 5, 1, 1, 2, 2}},
        {"no fixed parts", 4, 3, 0, 0, {4, 3, 0, 0, 1, 1}},
        {"fixed rows equal to the rows", 3, 3, 3, 1, {3, 3, 0, 1, 1, 2}},
        {"fixed columns above the columns", 3, 2, 1, 5, {3, 2, 1, 0, 2, 1}},
        {"negative counts", -2, 4, -1, 1, {0, 4, 0, 1, 0, 2}},
        {"empty", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const RKQGridShape s = KQGrid_Shape(c.rows, c.columns, c.fixRows, c.fixColumns);
        EXPECT_EQ(s.rows, c.want.rows) << c.name;
        EXPECT_EQ(s.columns, c.want.columns) << c.name;
        EXPECT_EQ(s.fixRows, c.want.fixRows) << c.name;
        EXPECT_EQ(s.fixColumns, c.want.fixColumns) << c.name;
        EXPECT_EQ(s.outerRows, c.want.outerRows) << c.name;
        EXPECT_EQ(s.outerColumns, c.want.outerColumns) << c.name;
    }
}

TEST(ControlsGridArithmetic, SplitAndOuterColumns)
{
    // The two fixed columns add up to 30 + 40 = 70, which is cut to 40; the scrolling side gets
    // the remaining 60, not its own 30.
    const RKQGridSplit capped = KQGrid_SplitSums({30, 40, 10, 20}, 2);
    EXPECT_EQ(capped.fixSum, 40);
    EXPECT_EQ(capped.scrollSum, 60);
    const RKQGridSplit plain = KQGrid_SplitSums({10, 20, 70}, 1);
    EXPECT_EQ(plain.fixSum, 10);
    EXPECT_EQ(plain.scrollSum, 90);

    // The widths are rescaled so that the chosen columns fill 100: 30 / 70 = 42.857 and 40 / 70 =
    // 57.143.
    EXPECT_EQ(KQGrid_WidthList({30, 40, 10, 20}, 1, 2, 70),
              QStringLiteral("42.8571428571429;57.1428571428571;"));
    // A sum of 0 cannot be divided by, so the columns share the 100 equally.
    EXPECT_EQ(KQGrid_WidthList({0, 0, 50, 50}, 1, 2, 0), QStringLiteral("50;50;"));

    // Grid width 1000, pass width 600, fixed columns worth 70 % (shown as 40): at most half the pass.
    const RKQGridOuterColumns half = KQGrid_OuterColumns(KQGrid_SplitSums({70, 30}, 1), true, 1000, 600);
    // 40 % of the grid width 1000 would be 400, but half of the pass width is 300 and wins. The
    // percentages refer to the pass: 300 of 600 is 50.
    EXPECT_EQ(half.wFix, 300);
    EXPECT_DOUBLE_EQ(half.pFix, 50);
    EXPECT_DOUBLE_EQ(half.pScroll, 50);
    // Grid width 0 means none is set, so the pass width counts: 20 % of 600 is 120, well below the
    // cap of 300.
    const RKQGridOuterColumns free = KQGrid_OuterColumns(KQGrid_SplitSums({20, 80}, 1), true, 0, 600);
    EXPECT_EQ(free.wFix, 120);
    const RKQGridOuterColumns none = KQGrid_OuterColumns(KQGrid_SplitSums({50, 50}, 0), false, 0, 600);
    EXPECT_EQ(none.wFix, 0);
}

class ControlsGrid : public LayoutDimsTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first; the style is loaded on top of it, before a test builds its
        // table.
        LayoutDimsTest::SetUp();
        LoadStyle("STANDARD");
    }
    // Gives columns first and rows second, the reverse of KQ_SetDimension, so a top part with 4
    // columns and 1 row compares as QSize(4, 1).
    static QSize dims(CKQGridScroll *p) { return QSize(p->Grid()->AnzColumns(), p->Grid()->AnzRows()); }
};

TEST_F(ControlsGrid, TenByFiveWithOneFixedRowAndColumn)
{
    CKQGrid grid;
    grid.setObjectName(QStringLiteral("t"));
    grid.KQ_SetDimension(10, 5, 1, 1);
    EXPECT_EQ(grid.AnzRows(), 10);
    EXPECT_EQ(grid.AnzColumns(), 5);
    EXPECT_EQ(dims(grid.GridCorner()), QSize(1, 1));
    EXPECT_EQ(dims(grid.GridTop()), QSize(4, 1));
    EXPECT_EQ(dims(grid.GridLeft()), QSize(1, 9));
    EXPECT_EQ(dims(grid.GridInhalt()), QSize(4, 9));
    // The scroll part and the grid inside it get their own names, both derived from the name of
    // the table.
    EXPECT_EQ(grid.GridTop()->objectName(), QStringLiteral("t_sT"));
    EXPECT_EQ(grid.GridTop()->Grid()->objectName(), QStringLiteral("t_gT"));

    struct Case
    {
        int row, column;
        CKQGridScroll *part;
        int partRow, partColumn;
    };
    // Inside a part the count starts at 1 again, so the fixed lines before it are subtracted: with
    // one fixed row and column, table cell (10, 5) is cell (9, 4) of the content, and (5, 1) is
    // row 4 of the left part.
    const Case cases[] = {
        {1, 1, grid.GridCorner(), 1, 1}, {2, 2, grid.GridInhalt(), 1, 1},  {1, 3, grid.GridTop(), 1, 2},
        {5, 1, grid.GridLeft(), 4, 1},   {10, 5, grid.GridInhalt(), 9, 4},
    };
    for (const auto &c : cases) {
        CKQContentGridZelle *cell = grid.KQ_GetZelle(c.row, c.column);
        ASSERT_NE(cell, nullptr) << c.row << "," << c.column;
        // The pointers are compared: the table hands out the part's own cell and not a second
        // object for the same place.
        EXPECT_EQ(cell, c.part->Grid()->KQ_GetZelle(c.partRow, c.partColumn)) << c.row << "," << c.column;
        EXPECT_EQ(grid.KQ_GetZellenItem(c.row, c.column), cell);
    }
    EXPECT_EQ(grid.KQ_GetZelle(11, 1), nullptr);

    // Children fill the table row by row across the parts.
    QList<FixedHeightCtrl *> ctrls;
    // Seven children cross the boundaries twice: the first five fill row 1 through corner and top,
    // the sixth starts row 2 in the left part and the seventh lands in the content.
    for (int i = 0; i < 7; ++i) {
        ctrls << new FixedHeightCtrl(10);
        grid.KQ_AddChild(ctrls.last());
    }
    EXPECT_EQ(grid.KQ_GetZelle(1, 1)->ZellenControl(), ctrls[0]);
    EXPECT_EQ(grid.KQ_GetZelle(1, 5)->ZellenControl(), ctrls[4]);
    EXPECT_EQ(grid.KQ_GetZelle(2, 1)->ZellenControl(), ctrls[5]);
    EXPECT_EQ(grid.KQ_GetZelle(2, 2)->ZellenControl(), ctrls[6]);
}

TEST_F(ControlsGrid, PartsUsedByTheShape)
{
    struct Case
    {
        const char *name;
        int rows, columns, fixRows, fixColumns;
        bool corner, top, left, inhalt;
        int outerCells;
    };
    const Case cases[] = {
        {"no fixed parts: the content only", 3, 3, 0, 0, false, false, false, true, 1},
        {"fixed rows only", 3, 3, 1, 0, false, true, false, true, 2},
        {"fixed columns only", 3, 3, 0, 1, false, false, true, true, 2},
        {"both", 3, 3, 1, 1, true, true, true, true, 4},
        {"fixed counts not below the counts are none", 3, 3, 3, 3, false, false, false, true, 1},
    };
    for (const auto &c : cases) {
        CKQGrid grid;
        grid.KQ_SetDimension(c.rows, c.columns, c.fixRows, c.fixColumns);
        EXPECT_EQ(!grid.GridCorner()->isHidden(), c.corner) << c.name;
        EXPECT_EQ(!grid.GridTop()->isHidden(), c.top) << c.name;
        EXPECT_EQ(!grid.GridLeft()->isHidden(), c.left) << c.name;
        EXPECT_EQ(!grid.GridInhalt()->isHidden(), c.inhalt) << c.name;
        // These are the cells of the outer grid that hold the parts, not the table's cells: one
        // for each part in use.
        EXPECT_EQ(grid.Zellen().size(), c.outerCells) << c.name;
        // The counts are read back from the table because it may have dropped the requested ones:
        // 3 fixed of 3 become 0 and the content keeps the full 3 x 3.
        EXPECT_EQ(dims(grid.GridInhalt()),
                  QSize(c.columns - grid.AnzFixSpalten(), c.rows - grid.AnzFixZeilen()))
            << c.name;
    }
    // Reshaping keeps the parts alive (an outer cell that goes away does not take its part along).
    CKQGrid grid;
    grid.KQ_SetDimension(4, 4, 1, 1);
    // A QPointer turns null when its object is deleted, so the check after the two reshapes
    // notices a part that was destroyed while it was not in use.
    QPointer<CKQGridScroll> top = grid.GridTop();
    grid.KQ_SetDimension(4, 4, 0, 0);
    grid.KQ_SetDimension(5, 4, 2, 1);
    ASSERT_FALSE(top.isNull());
    EXPECT_EQ(dims(grid.GridTop()), QSize(3, 2));
    EXPECT_FALSE(grid.GridTop()->isHidden());
}

TEST_F(ControlsGrid, AbsurdTableAnswersAnError)
{
    CKQGrid grid;
    EXPECT_THROW(grid.KQ_SetDimension(KQ_GRID_MAX_ROWS + 1, 2, 1, 1), EKQLayout_Limit);
    // A million cells are refused as well, not just too many rows.
    EXPECT_THROW(grid.KQ_SetDimension(1000, 1000, 0, 0), EKQLayout_Limit);
    // The error has to come before the table changes anything: no row is counted and no cell
    // exists afterwards.
    EXPECT_EQ(grid.AnzRows(), 0);
    EXPECT_EQ(grid.GridInhalt()->Grid()->Zellen().size(), 0);
}

TEST_F(ControlsGrid, ColumnWidthsSplitIntoTheParts)
{
    CKQGrid grid;
    grid.KQ_SetDimension(3, 4, 1, 2);
    grid.KQ_SetColumnsWidth(QStringLiteral("10;20;30;40;"));
    // The table keeps the widths as given. Each part gets its own share scaled to 100: 10 and 20
    // of 30 become 33.3 and 66.7, 30 of 70 becomes 42.86.
    EXPECT_EQ(grid.SpaltenBreiten(), (QVector<double>{10, 20, 30, 40}));
    const QVector<double> fix = grid.GridCorner()->Grid()->SpaltenBreiten();
    ASSERT_EQ(fix.size(), 2);
    EXPECT_NEAR(fix[0], 100.0 / 3, 1e-9);
    EXPECT_NEAR(fix[1], 200.0 / 3, 1e-9);
    EXPECT_EQ(grid.GridLeft()->Grid()->SpaltenBreiten(), fix);
    const QVector<double> scroll = grid.GridInhalt()->Grid()->SpaltenBreiten();
    ASSERT_EQ(scroll.size(), 2);
    EXPECT_NEAR(scroll[0], 300.0 / 7, 1e-9);
    // Top and content must hold identical lists, as corner and left do, or the header columns
    // would not line up with those below.
    EXPECT_EQ(grid.GridTop()->Grid()->SpaltenBreiten(), scroll);
}

TEST_F(ControlsGrid, FixedColumnsAboveFortyPercentAreShownInForty)
{
    CKQGrid grid;
    grid.KQ_SetDimension(3, 3, 0, 2);
    grid.KQ_SetColumnsWidth(QStringLiteral("35;35;30;"));
    grid.KQ_Resize(500, -1);
    // The parent of a part is its outer cell, and that is where the split shows: the fixed 35 + 35
    // = 70 % are cut to 40 %, so 500 divides into 200 and 300.
    const int fixW = grid.GridLeft()->parentWidget()->width();
    const int scrollW = grid.GridInhalt()->parentWidget()->width();
    EXPECT_EQ(fixW, 200);
    EXPECT_EQ(scrollW, 300);
}

TEST_F(ControlsGrid, FixedPartAtMostHalfThePassWidth)
{
    CKQGrid grid;
    grid.KQ_SetDimension(2, 2, 0, 1);
    grid.KQ_SetColumnsWidth(QStringLiteral("70;30;"));
    grid.SetGridBreite(1000);
    grid.KQ_Resize(600, -1);
    // The fixed column is first cut from 70 to 40 % of the grid width, which is 400, and then to
    // half of the pass width 600.
    EXPECT_EQ(grid.GridLeft()->parentWidget()->width(), 300);
    EXPECT_EQ(grid.GridLeft()->ManuelleContentBreite(), 298); // less the outer cell's padding
    // The content part's content keeps the rest of the grid width: it scrolls horizontally. Its two rows
    // need no vertical bar, so no room is kept for one.
    EXPECT_EQ(grid.GridInhalt()->ManuelleContentBreite(), 1000 - 300 - 2);
    // The content is 698 wide, but only the other half of the pass, about 300, is left to show it.
    EXPECT_TRUE(grid.GridInhalt()->NeedScrollbarHorz());
}

TEST_F(ControlsGrid, SpanAcrossTheFixedColumnsIsSplit)
{
    CKQGrid grid;
    grid.KQ_SetDimension(4, 5, 1, 2);
    // The span covers columns 1 to 3, and two of them are fixed: the left part gets 2 and the
    // content the remaining 1. Table row 3 is row 2 in both parts, because of the one header row.
    grid.KQ_SetZellenColumnSpan(3, 1, 3);
    EXPECT_EQ(grid.GridLeft()->Grid()->KQ_GetZellenItem(2, 1)->ColumnSpan(), 2);
    EXPECT_EQ(grid.GridInhalt()->Grid()->KQ_GetZellenItem(2, 1)->ColumnSpan(), 1);

    // Within the fixed columns nothing reaches the scrolling part (an existing span there stays).
    grid.KQ_SetZellenColumnSpan(1, 3, 2);
    // Corner and top are the parts of row 1, so this span could overwrite the one just set in the
    // top part; it has to stay 2.
    grid.KQ_SetZellenColumnSpan(1, 1, 2);
    EXPECT_EQ(grid.GridCorner()->Grid()->KQ_GetZellenItem(1, 1)->ColumnSpan(), 2);
    EXPECT_EQ(grid.GridTop()->Grid()->KQ_GetZellenItem(1, 1)->ColumnSpan(), 2);

    // "Join" over the boundary in a row definition, and the row span from the header down.
    grid.KQ_DefZeile(QStringLiteral("A;Join;Join;Join;B;"), QStringLiteral("4"));
    // A and its three joins cover four columns, which again divide at the boundary: two fixed and
    // two scrolling.
    EXPECT_EQ(grid.GridLeft()->Grid()->KQ_GetZellenItem(3, 1)->ColumnSpan(), 2);
    EXPECT_EQ(grid.GridInhalt()->Grid()->KQ_GetZellenItem(3, 1)->ColumnSpan(), 2);
    grid.KQ_SetZellenRowSpan(1, 5, 3);
    // The three rows start in the header: one stays in the top part and two go on in the content.
    // Column 5 is column 3 there.
    EXPECT_EQ(grid.GridTop()->Grid()->KQ_GetZellenItem(1, 3)->RowSpan(), 1);
    EXPECT_EQ(grid.GridInhalt()->Grid()->KQ_GetZellenItem(1, 3)->RowSpan(), 2);
}

TEST_F(ControlsGrid, OneRowHeightAcrossFixedAndScrollingColumns)
{
    CKQGrid grid;
    grid.KQ_SetDimension(3, 2, 1, 1);
    grid.KQ_SetColumnsWidth(QStringLiteral("30;70;"));
    // Read in pairs, one per row: (12, 20), (50, 10), (7, 33). The taller control of a pair
    // decides the row, and in row 2 it stands in the fixed column, in row 3 in the scrolling one.
    const double hs[] = {12, 20, 50, 10, 7, 33};
    for (double h : hs)
        grid.KQ_AddChild(new FixedHeightCtrl(h));
    const qreal total = grid.KQ_Resize(400, -1);
    // Every cell draws the table border (2 inside on each side); the outer cells add 1 on each side.
    EXPECT_EQ(grid.ZeilenHoeheFix(), 20 + 4);
    EXPECT_EQ(grid.ZeilenHoeheVari(), 54 + 37);
    // Header 24 and scrolling rows 54 + 37 = 91, each with 2 for its outer cell, make 119.
    EXPECT_EQ(total, 24 + 2 + 91 + 2);
    // Row 2 of the table is 50 (+4) high in the fixed and in the scrolling column.
    EXPECT_EQ(grid.KQ_GetZelle(2, 1)->height(), 54);
    EXPECT_EQ(grid.KQ_GetZelle(2, 2)->height(), 54);
    EXPECT_EQ(grid.KQ_GetZelle(3, 1)->height(), 37);
    // Positions count from the top of the part: row 3 is the second row of the content and starts
    // right below the 54 of the first.
    EXPECT_EQ(grid.KQ_GetZelle(3, 2)->y(), 54);
}

TEST_F(ControlsGrid, PassHeightCapAndScrolling)
{
    // The usable client height is 600: a table that needs more is cut to 0.9 x 600 and scrolls.
    CKQGrid tall;
    tall.KQ_SetDimension(40, 2, 1, 0);
    tall.KQ_SetColumnsWidth(QString());
    for (int i = 0; i < 80; ++i)
        tall.KQ_AddChild(new FixedHeightCtrl(20));
    // 40 rows of 20 + 4 need 960, far more than the 540 allowed.
    EXPECT_EQ(tall.KQ_Resize(400, -1), 540);
    EXPECT_TRUE(tall.GridInhalt()->NeedScrollbarVert());
    // The cut is taken from the content alone; the header row keeps its full 20 + 4.
    EXPECT_EQ(tall.GridTop()->height(), 24);

    CKQGrid small;
    small.KQ_SetDimension(3, 2, 1, 0);
    small.KQ_SetColumnsWidth(QString());
    for (int i = 0; i < 6; ++i)
        small.KQ_AddChild(new FixedHeightCtrl(20));
    EXPECT_EQ(small.KQ_Resize(400, -1), 24 + 2 + 48 + 2);
    EXPECT_FALSE(small.GridInhalt()->NeedScrollbarVert());

    // A set grid height wins.
    tall.SetGridHoehe(200);
    // The width 400 is the same as in the pass before, so the table is told that it needs a new
    // layout before it is resized again.
    tall.KQ_SetNeedResize();
    EXPECT_EQ(tall.KQ_Resize(400, -1), 200);
}

TEST_F(ControlsGrid, ScrollingStaysInStep)
{
    CKQGrid grid;
    grid.KQ_SetDimension(40, 4, 1, 1);
    grid.KQ_SetColumnsWidth(QStringLiteral("10;30;30;30;"));
    for (int i = 0; i < 160; ++i)
        grid.KQ_AddChild(new FixedHeightCtrl(20));
    // Both sizes are chosen to force scrolling: 1200 wide in a pass of 400, and 40 rows of 24 in a
    // height of 300.
    grid.SetGridBreite(1200);
    grid.SetGridHoehe(300);
    grid.KQ_Resize(400, -1);
    CKQGridScroll *inhalt = grid.GridInhalt();
    ASSERT_TRUE(inhalt->NeedScrollbarHorz());
    ASSERT_TRUE(inhalt->NeedScrollbarVert());

    inhalt->ScrollToPoint(40, 50);
    EXPECT_EQ(inhalt->ViewportPosition(), QPointF(40, 50));
    // Each part follows only in the direction it shares with the content: the top part takes x,
    // the left part y, the corner neither.
    EXPECT_EQ(grid.GridTop()->ViewportPosition(), QPointF(40, 0));
    EXPECT_EQ(grid.GridLeft()->ViewportPosition(), QPointF(0, 50));
    EXPECT_EQ(grid.GridCorner()->ViewportPosition(), QPointF(0, 0));

    grid.GridTop()->ScrollToX(20); // the header moves the content horizontally only
    EXPECT_EQ(inhalt->ViewportPosition(), QPointF(20, 50));
    EXPECT_EQ(grid.GridLeft()->ViewportPosition(), QPointF(0, 50));

    // The header and the fixed column reach as far as the content.
    inhalt->ScrollToPoint(100000, 100000);
    // The request goes far past the end, so the content stops at its limit. A part with a smaller
    // range would stop earlier and stand out of line.
    EXPECT_EQ(grid.GridTop()->ViewportPosition().x(), inhalt->ViewportPosition().x());
    EXPECT_EQ(grid.GridLeft()->ViewportPosition().y(), inhalt->ViewportPosition().y());
    // Without this the comparisons above would also hold if nothing had scrolled at all.
    EXPECT_GT(inhalt->ViewportPosition().x(), 0);
}

TEST_F(ControlsGrid, HeaderDragReachesTheContent)
{
    CKQGrid grid;
    grid.KQ_SetDimension(3, 4, 1, 1);
    grid.KQ_SetColumnsWidth(QStringLiteral("10;30;30;30;"));
    grid.SetResizeable(true);
    grid.SetResizeLiveUpdate(true);
    // Columns are dragged in the header parts, so only these become resizable; the content just
    // needs to know that it follows live.
    EXPECT_TRUE(grid.GridTop()->Grid()->Resizeable());
    EXPECT_TRUE(grid.GridCorner()->Grid()->Resizeable());
    EXPECT_FALSE(grid.GridInhalt()->Grid()->Resizeable());
    EXPECT_TRUE(grid.GridInhalt()->Grid()->ResizeLiveUpdate());
    for (int i = 0; i < 12; ++i)
        grid.KQ_AddChild(new FixedHeightCtrl(20));
    grid.KQ_Resize(500, -1);

    CKQContentGrid *top = grid.GridTop()->Grid();
    // The three scrolling columns have 30 of 90 each, shown as 33.3 in the top part; a factor of
    // 1.2 brings the first of them to 40.
    const double factor = 40.0 / (100.0 / 3);
    EXPECT_TRUE(top->ResizeColumnByPercent(1, factor));
    const QVector<double> w = top->SpaltenBreiten();
    EXPECT_NEAR(w[0], 40, 1e-3);
    EXPECT_EQ(grid.GridInhalt()->Grid()->SpaltenBreiten(), w);
    EXPECT_NEAR(grid.SpaltenBreiten()[1], 40 * 0.9, 1e-3); // table column 2 of the 90 scrolling percent
    // The drag redistributes only the scrolling columns; the fixed one keeps its 10.
    EXPECT_NEAR(grid.SpaltenBreiten()[0], 10, 1e-9);
    // The content part's cells moved with the header.
    EXPECT_EQ(grid.KQ_GetZelle(2, 3)->x(), grid.KQ_GetZelle(1, 3)->x());
}

TEST_F(ControlsGrid, CellColoursReachEveryPart)
{
    CKQGrid grid;
    grid.KQ_SetDimension(2, 2, 1, 1);
    EXPECT_EQ(grid.ZellenRand(), QStringLiteral("000 000 000")); // the table's default
    // The colours are set on the frame of the table itself, and each of the four parts has to pass
    // them to its cells.
    grid.KQ_Frame()->setRandFarbe(QStringLiteral("NONE"));
    grid.KQ_Frame()->setFuellFarbe(QStringLiteral("255 255 255"));
    for (CKQGridScroll *p : {grid.GridCorner(), grid.GridTop(), grid.GridLeft(), grid.GridInhalt()}) {
        EXPECT_EQ(p->Grid()->ZellenRand(), QStringLiteral("NONE"));
        EXPECT_EQ(p->Grid()->ZellenBackColor(), QStringLiteral("255 255 255"));
    }
}

TEST_F(ControlsGrid, GridBoxColoursAndStyle)
{
    CKQGridBox box;
    ASSERT_NE(box.Grid(), nullptr);
    EXPECT_EQ(box.FKQBase.StyleName, QStringLiteral("GridBox"));
    EXPECT_EQ(box.Grid()->FKQBase.StyleName, QStringLiteral("GridBox"));
    // The empty border colour took the box's style value, which is also the table's cell border.
    const QString styleRand = GetStyleProp(box.FKQBase, QStringLiteral("Frame_RandFarbe"), QString(), true);
    EXPECT_EQ(box.KQ_Frame()->RandFarbe(), styleRand);
    EXPECT_EQ(box.Grid()->ZellenRand(), styleRand);
    // The colour is set before the table has any cells, so a dimension set later must still take
    // it over. The fill colour below tests the other order.
    box.KQ_Frame()->setRandFarbe(QStringLiteral("010 020 030"));
    box.Grid()->KQ_SetDimension(2, 2, 1, 0);
    EXPECT_EQ(box.Grid()->GridInhalt()->Grid()->ZellenRand(), QStringLiteral("010 020 030"));
    box.KQ_Frame()->setFuellFarbe(QStringLiteral("200 200 200"));
    EXPECT_EQ(box.Grid()->GridTop()->Grid()->ZellenBackColor(), QStringLiteral("200 200 200"));
}

} // namespace
