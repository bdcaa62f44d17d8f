// The content grid: column-width and row-height arithmetic, cell order, joins, placing children, layout
// and the bound on its size.
#include "controls/content_grid.h"
#include "tests/controls/window_test_support.h"

#include <QCoreApplication>
#include <QEvent>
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

} // namespace
