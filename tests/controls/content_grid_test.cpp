// The content grid: column-width and row-height arithmetic, cell order, joins, placing children, layout
// and the bound on its size; column resizing by the drag handles; cells taking their control's border.
#include "controls/content_grid.h"
#include "tests/controls/window_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct WidthCase
{
    const char *name;
    QVector<double> values;
    int columns;
    QVector<double> expected;
};

TEST(ControlsContentGrid, ColumnWidthTable)
{
    const WidthCase cases[] = {
        {"one value, rest shared", {30}, 3, {30, 35, 35}},
        {"value above the rest is cut", {50, 60}, 3, {50, 50, 0}},
        {"rest shared by the non-zero columns", {20, 20, 20}, 3, {100.0 / 3, 100.0 / 3, 100.0 / 3}},
        {"no values", {}, 4, {25, 25, 25, 25}},
        {"zero column stays zero", {0, 50}, 2, {0, 100}},
        {"more values than columns", {10, 20, 30}, 2, {45, 55}},
    };
    for (const auto &c : cases) {
        const QVector<double> w = KQGrid_ColumnWidths(c.values, c.columns);
        ASSERT_EQ(w.size(), c.expected.size()) << c.name;
        for (int i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], c.expected[i], 1e-9) << c.name << " column " << i + 1;
    }
}

TEST(ControlsContentGrid, ColumnWidthsFromText)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(1, 3);
    grid.KQ_SetColumnsWidth(QStringLiteral("30;"));
    EXPECT_EQ(grid.SpaltenBreiten(), (QVector<double>{30, 35, 35}));
    grid.KQ_SetColumnsWidth(QStringLiteral("50.5;20;"));
    EXPECT_EQ(grid.SpaltenBreiten(), (QVector<double>{50.5, 20, 29.5}));
}

TEST(ControlsContentGrid, RowHeightTable)
{
    const std::pair<double, double> cases[] = {{2.3, 5}, {7.2, 8}, {0, 5}, {32, 32}, {40.01, 41}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(KQGrid_RowHeight(in), out) << in;
}

QStringList cellNames(const CKQContentGrid &grid)
{
    QStringList names;
    for (auto *cell : grid.Zellen())
        names << cell->objectName();
    return names;
}

TEST(ControlsContentGrid, CellOrderAcrossAndDown)
{
    CKQContentGrid across;
    across.setObjectName(QStringLiteral("g"));
    across.KQ_SetDimension(2, 3);
    EXPECT_EQ(cellNames(across), (QStringList{"g_cell_r1c1", "g_cell_r1c2", "g_cell_r1c3", "g_cell_r2c1",
                                              "g_cell_r2c2", "g_cell_r2c3"}));
    CKQContentGrid down;
    down.setObjectName(QStringLiteral("g"));
    down.SetTabDown(true);
    down.KQ_SetDimension(2, 3);
    EXPECT_EQ(cellNames(down), (QStringList{"g_cell_r1c1", "g_cell_r2c1", "g_cell_r1c2", "g_cell_r2c2",
                                            "g_cell_r1c3", "g_cell_r2c3"}));
}

TEST(ControlsContentGrid, JoinSpansAndFillOrder)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(1, 3);
    grid.KQ_DefZeile(QStringLiteral("A;Join;B;"), QStringLiteral("1"));
    CKQContentGridZelle *first = grid.KQ_GetZellenItem(1, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ColumnSpan(), 2);
    EXPECT_EQ(grid.KQ_GetZelle(1, 2), first);
    EXPECT_EQ(grid.KQ_GetZellenItem(1, 2), nullptr);

    auto *a = new FixedHeightCtrl(10);
    auto *b = new FixedHeightCtrl(10);
    grid.KQ_AddChild(a);
    grid.KQ_AddChild(b);
    EXPECT_EQ(first->ZellenControl(), a);
    EXPECT_EQ(grid.KQ_GetZelle(1, 3)->ZellenControl(), b);

    auto *c = new FixedHeightCtrl(10); // every cell is filled: dropped
    grid.KQ_AddChild(c);
    EXPECT_EQ(c->parentWidget(), nullptr);
    delete c;
}

TEST(ControlsContentGrid, DefZeileIgnoresBadRowsAndRaisesOnWrongFormat)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(2, 3);
    for (const char *row : {"0", "x", "3"}) {
        EXPECT_NO_THROW(grid.KQ_DefZeile(QStringLiteral("A;Join;B;"), QString::fromLatin1(row)));
        EXPECT_EQ(grid.KQ_GetZellenItem(1, 1)->ColumnSpan(), 1) << row;
    }
    try {
        grid.KQ_DefZeile(QStringLiteral("A;B;C;D;"), QStringLiteral("1"));
        FAIL() << "no exception";
    } catch (const EKQ_Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("CKQContentGrid.KQ_AddZeile: Übergebenes Spaltenformat 'A;B;C;D;' "
                                 "für Zeile '1' entspricht nicht aktuelles Grid (#Spalten:3)!"));
    }
}

TEST(ControlsContentGrid, AddZeileAppendsAndDefinesTheRow)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(1, 2);
    grid.KQ_AddZeile(QStringLiteral("A;Join;"));
    EXPECT_EQ(grid.AnzRows(), 2);
    EXPECT_EQ(grid.KQ_GetZellenItem(2, 1)->ColumnSpan(), 2);
    EXPECT_EQ(grid.AddCurrRow(), 2);
    EXPECT_EQ(grid.AddCurrColumn(), 1);
}

TEST(ControlsContentGrid, RemovingTheLastColumnFreesItsCells)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(4, 2);
    QPointer<QWidget> ctrl = new FixedHeightCtrl(10);
    grid.KQ_SetZellenCtrl(3, 2, ctrl);
    QPointer<CKQContentGridZelle> cell = grid.KQ_GetZelle(3, 2);
    grid.KQ_SetDimension(-1, 1);
    EXPECT_EQ(grid.AnzColumns(), 1);
    EXPECT_EQ(grid.Zellen().size(), 4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cell.isNull());
    EXPECT_TRUE(ctrl.isNull());
}

TEST(ControlsContentGrid, LayoutRowsAndCells)
{
    CKQContentGrid empty;
    EXPECT_EQ(empty.KQ_Resize(300, -1), 10);

    CKQContentGrid grid;
    grid.KQ_SetDimension(2, 2);
    grid.KQ_SetColumnsWidth(QStringLiteral("25;75;"));
    auto *a = new FixedHeightCtrl(20.4);
    auto *b = new FixedHeightCtrl(40);
    auto *c = new FixedHeightCtrl(2);
    grid.KQ_AddChild(a);
    grid.KQ_AddChild(b);
    grid.KQ_AddChild(c);
    EXPECT_EQ(grid.KQ_Resize(400, -1), 45); // rows 40 and 5
    EXPECT_EQ(grid.height(), 45);
    CKQContentGridZelle *r1c2 = grid.KQ_GetZelle(1, 2);
    EXPECT_EQ(r1c2->geometry(), QRect(100, 0, 300, 40));
    EXPECT_EQ(grid.KQ_GetZelle(2, 1)->geometry(), QRect(0, 40, 100, 5));
    EXPECT_EQ(b->width(), 300);
    EXPECT_EQ(a->width(), 100);
}

TEST(ControlsContentGrid, AbsurdDimensionsAnswerAnError)
{
    CKQContentGrid grid;
    EXPECT_THROW(grid.KQ_SetDimension(KQ_GRID_MAX_ROWS + 1, 1), EKQLayout_Limit);
    EXPECT_THROW(grid.KQ_SetDimension(1, KQ_GRID_MAX_COLUMNS + 1), EKQLayout_Limit);
    EXPECT_THROW(grid.KQ_SetDimension(KQ_GRID_MAX_ROWS, KQ_GRID_MAX_COLUMNS), EKQLayout_Limit);
    EXPECT_EQ(grid.AnzRows(), 0);
    EXPECT_EQ(grid.Zellen().size(), 0);
}

TEST(ControlsContentGrid, BorderColourIsTheCellDefault)
{
    CKQContentGrid grid;
    grid.KQ_Frame()->setRandFarbe(QStringLiteral("000 000 000"));
    grid.KQ_Frame()->setFuellFarbe(QStringLiteral("255 255 255"));
    EXPECT_EQ(grid.ZellenRand(), QStringLiteral("000 000 000"));
    EXPECT_EQ(grid.ZellenBackColor(), QStringLiteral("255 255 255"));
    EXPECT_EQ(grid.KQ_Frame()->RandFarbe(), QStringLiteral("000 000 000"));
}

// ---- Column resizing
// ----------------------------------------------------------------------------------------

void ExpectWidths(const QVector<double> &got, const QVector<double> &want, const char *name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (int i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << name << " column " << i + 1;
}

TEST(ControlsContentGridResize, MinimumColumnWidth)
{
    const std::pair<qreal, double> cases[] = {{480, 10}, {960, 5}, {1000, 4.8}, {700, 6.857}};
    for (const auto &[w, minP] : cases)
        EXPECT_DOUBLE_EQ(KQGrid_MinColumnPercent(w), minP) << w;
}

struct ResizeCase
{
    const char *name;
    QVector<double> widths;
    int column;
    double factor;
    QVector<double> expected;
};

TEST(ControlsContentGridResize, ColumnWalkTable)
{
    // Grid width 480: minP 10.
    const ResizeCase cases[] = {
        {"grow, right neighbour gives", {30, 40, 30}, 1, 40.0 / 30, {40, 30, 30}},
        {"shrink below minP, nothing left", {20, 40, 40}, 1, -0.5, {10, 50, 40}},
        {"grow over several right columns", {40, 12, 12, 36}, 1, 1.5, {60, 10, 10, 20}},
        {"shrink below minP, left column gives", {30, 20, 50}, 2, 0.25, {25, 10, 65}},
        {"last column takes its rest back", {30, 40, 30}, 3, 1.5, {30, 40, 30}},
    };
    for (const auto &c : cases) {
        const RKQGridColumnResize r = KQGrid_ResizeColumn(c.widths, c.column, c.factor, 480);
        ExpectWidths(r.widths, c.expected, c.name);
        double sum = 0;
        for (double v : r.widths)
            sum += v;
        EXPECT_NEAR(sum, 100, 1e-6) << c.name;
    }
    const RKQGridColumnResize left = KQGrid_ResizeColumn({30, 20, 50}, 2, 0.25, 480);
    ASSERT_EQ(left.trace.size(), 3); // PRE, AFTER_L, AFTER
    EXPECT_EQ(left.trace[0].first, QStringLiteral("CKQContentGrid.ResizeColumn(PRE)"));
    EXPECT_EQ(left.trace[1].first, QStringLiteral("CKQContentGrid.ResizeColumn(AFTER_L)"));
    EXPECT_TRUE(left.trace[0].second.startsWith(
        QStringLiteral("proz_min: 10 - proz_neu: 10 - proz_abg_l: -5 - proz_abg_r: 15")))
        << left.trace[0].second.toStdString();
    EXPECT_TRUE(left.trace[2].second.contains(QStringLiteral("Column: 3 - 65")));
}

// A resizable one-row grid of 480 with three columns, laid out.
class ControlsContentGridResizeGrid : public ::testing::Test
{
protected:
    void build(const QString &widths, bool live)
    {
        grid = std::make_unique<CKQContentGrid>();
        grid->KQ_SetDimension(1, 3);
        grid->KQ_SetColumnsWidth(widths);
        grid->SetResizeable(true);
        grid->SetResizeLiveUpdate(live);
        for (int i = 0; i < 3; ++i)
            grid->KQ_AddChild(new FixedHeightCtrl(20));
        grid->SetOnColumnResized([this](CKQContentGrid *) { ++resized; });
        grid->KQ_Resize(480, -1);
    }
    int x(int column) const { return grid->KQ_GetZelle(1, column)->x(); }
    std::unique_ptr<CKQContentGrid> grid;
    int resized = 0;
};

TEST_F(ControlsContentGridResizeGrid, AbsoluteSteps)
{
    build(QStringLiteral("20;40;40;"), true);
    EXPECT_FALSE(grid->ResizeColumnByAbsolut(30, 0)); // the left handle of the first column
    EXPECT_FALSE(grid->ResizeColumnByAbsolut(30, 4));
    ExpectWidths(grid->SpaltenBreiten(), {20, 40, 40}, "unchanged");
    EXPECT_EQ(resized, 0);
    // The left handle of column 2 moves the border after column 1.
    EXPECT_TRUE(grid->ResizeColumnByAbsolut(-144, 1));
    ExpectWidths(grid->SpaltenBreiten(), {10, 50, 40}, "left handle of column 2");
    EXPECT_EQ(resized, 1);
}

TEST_F(ControlsContentGridResizeGrid, HandleKindsPerColumn)
{
    build(QStringLiteral("30;40;30;"), false);
    const TKQContentGridSplitter kinds[] = {tkqcgs_right, tkqcgs_both, tkqcgs_left};
    for (int c = 1; c <= 3; ++c) {
        CKQContentGridZelle *cell = grid->KQ_GetZelle(1, c);
        EXPECT_EQ(cell->Splitter(), kinds[c - 1]) << c;
        EXPECT_EQ(cell->SplitterL() != nullptr, c > 1) << c;
        EXPECT_EQ(cell->SplitterR() != nullptr, c < 3) << c;
    }
    ASSERT_NE(grid->KQ_GetZelle(1, 1)->SplitterR(), nullptr);
    EXPECT_EQ(grid->KQ_GetZelle(1, 1)->SplitterR()->width(), 8);
    EXPECT_EQ(grid->KQ_GetZelle(1, 1)->SplitterR()->cursor().shape(), Qt::SizeHorCursor);
    // The cell's control fills the cell under the handles.
    auto *ctrl = qobject_cast<CKQCtrl_Base *>(grid->KQ_GetZelle(1, 2)->ZellenControl());
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->KQ_Align(), TKQAlign::Contents);

    grid->KQ_SetDimension(2, -1);
    EXPECT_EQ(grid->KQ_GetZelle(2, 2)->Splitter(), tkqcgs_none); // only the first row
    grid->SetResizeable(false);
    EXPECT_EQ(grid->KQ_GetZelle(1, 2)->Splitter(), tkqcgs_none);
    EXPECT_EQ(grid->KQ_GetZelle(1, 2)->SplitterL(), nullptr);

    CKQContentGrid one;
    one.KQ_SetDimension(1, 1);
    one.SetResizeable(true);
    EXPECT_EQ(one.KQ_GetZelle(1, 1)->Splitter(), tkqcgs_one_column);
    EXPECT_EQ(one.KQ_GetZelle(1, 1)->SplitterL(), nullptr);
    EXPECT_EQ(one.KQ_GetZelle(1, 1)->SplitterR(), nullptr);
}

TEST_F(ControlsContentGridResizeGrid, LiveUpdateMovesAtOnceOtherwiseOnRelease)
{
    for (const bool live : {true, false}) {
        build(QStringLiteral("30;40;30;"), live);
        ASSERT_EQ(x(2), 144);
        CKQContentGridZelle *first = grid->KQ_GetZelle(1, 1);
        EXPECT_TRUE(grid->ResizeColumnByAbsolut(48, 1));
        ExpectWidths(grid->SpaltenBreiten(), {40, 30, 30}, live ? "live" : "on release");
        EXPECT_EQ(x(2), live ? 192 : 144) << live;
        first->SplitterMouseUp(first->SplitterR(), Qt::LeftButton, {}, 0, 0);
        EXPECT_EQ(x(2), 192) << live;
        EXPECT_EQ(x(3), 336) << live;
    }
}

TEST_F(ControlsContentGridResizeGrid, DraggingTheRealHandle)
{
    build(QStringLiteral("30;40;30;"), false);
    QWidget top;
    top.resize(600, 100);
    grid->setParent(&top);
    grid->move(0, 0);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QWidget *handle = grid->KQ_GetZelle(1, 1)->SplitterR();
    ASSERT_NE(handle, nullptr);
    auto move = [handle](int x) {
        QMouseEvent ev(QEvent::MouseMove, QPointF(x, 5), handle->mapToGlobal(QPointF(x, 5)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &ev);
    };
    move(30); // not pressed: nothing
    ExpectWidths(grid->SpaltenBreiten(), {30, 40, 30}, "hover");
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(4, 5));
    move(13); // 9 units: below a step
    ExpectWidths(grid->SpaltenBreiten(), {30, 40, 30}, "below 10");
    move(52); // 48 units from the press
    ExpectWidths(grid->SpaltenBreiten(), {40, 30, 30}, "after the step");
    EXPECT_EQ(x(2), 144); // not live: laid out on release
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(52, 5));
    EXPECT_EQ(x(2), 192);
    grid->setParent(nullptr);
}

// ---- Cells take their control's border
// ----------------------------------------------------------------------

TEST(ControlsContentGridCell, ControlBorderMovesToTheCell)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(1, 3);
    grid.KQ_Frame()->setRandFarbe(QStringLiteral("000 000 000"));
    grid.KQ_Frame()->setFuellFarbe(QStringLiteral("255 255 255"));
    auto *none = new FixedHeightCtrl(10);
    none->KQ_Frame()->setRandFarbe(QStringLiteral("NONE"));
    auto *red = new FixedHeightCtrl(10);
    red->KQ_Frame()->setRandFarbe(QStringLiteral("255 000 000"));
    red->KQ_Frame()->setRandDicke(QStringLiteral("2"));
    red->KQ_Frame()->setFuellFarbe(QStringLiteral("000 255 000"));
    auto *plain = new FixedHeightCtrl(10);
    for (auto *c : {none, red, plain})
        grid.KQ_AddChild(c);
    grid.KQ_Resize(300, -1);

    struct Case
    {
        const char *name;
        FixedHeightCtrl *ctrl;
        int column;
        const char *cellRand, *ctrlRand, *cellDicke, *cellFuell, *ctrlFuell;
    };
    const Case cases[] = {
        {"NONE: no border on the control, the grid's on the cell", none, 1, "000 000 000", "NONE", "",
         "255 255 255", ""},
        {"a border moves to the cell", red, 2, "255 000 000", "", "2", "000 255 000", "000 255 000"},
        {"nothing set: the grid's defaults", plain, 3, "000 000 000", "", "", "255 255 255", ""},
    };
    for (const auto &c : cases) {
        CKQContentGridZelle *cell = grid.KQ_GetZelle(1, c.column);
        EXPECT_EQ(cell->KQ_Frame()->RandFarbe(), QString::fromLatin1(c.cellRand)) << c.name;
        EXPECT_EQ(c.ctrl->KQ_Frame()->RandFarbe(), QString::fromLatin1(c.ctrlRand)) << c.name;
        EXPECT_EQ(cell->KQ_Frame()->RandDicke(), QString::fromLatin1(c.cellDicke)) << c.name;
        EXPECT_TRUE(c.ctrl->KQ_Frame()->RandDicke().isEmpty()) << c.name;
        EXPECT_EQ(cell->KQ_Frame()->FuellFarbe(), QString::fromLatin1(c.cellFuell)) << c.name;
        EXPECT_EQ(c.ctrl->KQ_Frame()->FuellFarbe(), QString::fromLatin1(c.ctrlFuell)) << c.name;
        EXPECT_EQ(c.ctrl->KQ_Frame()->BaseCtrl(), static_cast<IKQCtrl_Base *>(cell)) << c.name;
        EXPECT_TRUE(cell->KQ_FrameLook().stroke) << c.name;
    }

    // A later change of the control's frame reaches the cell and keeps the border that moved.
    red->KQ_Frame()->setFuellFarbe(QStringLiteral("000 000 255"));
    CKQContentGridZelle *redCell = grid.KQ_GetZelle(1, 2);
    EXPECT_TRUE(redCell->FKQBase.State.contains(tkqbs_NeedApplyChanges));
    grid.KQ_Resize(300, -1);
    EXPECT_EQ(redCell->KQ_Frame()->FuellFarbe(), QStringLiteral("000 000 255"));
    EXPECT_EQ(redCell->KQ_Frame()->RandFarbe(), QStringLiteral("255 000 000"));
    EXPECT_EQ(redCell->KQ_Frame()->RandDicke(), QStringLiteral("2"));
}

TEST(ControlsContentGridCell, NoApplyOfChildKeepsTheControlsFrame)
{
    CKQContentGrid grid;
    grid.KQ_SetDimension(1, 1);
    grid.KQ_Frame()->setRandFarbe(QStringLiteral("000 000 000"));
    auto *ctrl = new FixedHeightCtrl(10);
    ctrl->KQ_Frame()->setRandFarbe(QStringLiteral("255 000 000"));
    grid.KQ_AddChild(ctrl);
    grid.KQ_GetZelle(1, 1)->NoApplyOfChild = true;
    grid.KQ_Resize(100, -1);
    EXPECT_EQ(ctrl->KQ_Frame()->RandFarbe(), QStringLiteral("255 000 000"));
    EXPECT_TRUE(grid.KQ_GetZelle(1, 1)->KQ_Frame()->RandFarbe().isEmpty());
}

} // namespace
