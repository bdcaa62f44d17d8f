// The scrollable table fills its width when no scroll bar shows, and gives up the bar's room only when
// its rows need a vertical bar.
#include "controls/grid.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "tests/controls/window_test_support.h"

#include <gtest/gtest.h>

namespace {

class ControlsGridWidth : public LayoutDimsTest
{
protected:
    void SetUp() override
    {
        LayoutDimsTest::SetUp();
        LoadStyle("STANDARD");
    }
    // The widths of the content part's table and of the part's visible inside.
    static QPair<int, int> widths(CKQGrid &grid)
    {
        CKQGridScroll *inhalt = grid.GridInhalt();
        return {inhalt->Grid()->width(), qRound(KX_Ctrl_InnerWidth(inhalt, inhalt->width()))};
    }
};

} // namespace

TEST_F(ControlsGridWidth, AThreeColumnTableWithAHeaderRowFillsItsWidthWithoutABar)
{
    CKQGrid grid;
    grid.KQ_SetDimension(3, 3, 1, 0);
    grid.KQ_SetColumnsWidth(QStringLiteral("30;40;30;"));
    for (int i = 0; i < 9; ++i)
        grid.KQ_AddChild(new FixedHeightCtrl(20));
    grid.KQ_Resize(600, -1);
    CKQGridScroll *inhalt = grid.GridInhalt();
    ASSERT_FALSE(inhalt->NeedScrollbarVert());
    EXPECT_FALSE(inhalt->NeedScrollbarHorz());
    const auto [table, visible] = widths(grid);
    EXPECT_GE(table, visible - 1) << "an empty strip at the right edge";
    EXPECT_LE(table, visible);
    // The header row stays as wide as the content below it.
    EXPECT_EQ(grid.GridTop()->Grid()->width(), table);
}

TEST_F(ControlsGridWidth, ATableThatScrollsLeavesRoomForItsBar)
{
    CKQGrid grid;
    grid.KQ_SetDimension(40, 3, 1, 0);
    grid.KQ_SetColumnsWidth(QStringLiteral("30;40;30;"));
    for (int i = 0; i < 120; ++i)
        grid.KQ_AddChild(new FixedHeightCtrl(20));
    grid.KQ_Resize(600, -1);
    CKQGridScroll *inhalt = grid.GridInhalt();
    ASSERT_TRUE(inhalt->NeedScrollbarVert());
    EXPECT_FALSE(inhalt->NeedScrollbarHorz());
    const auto [table, visible] = widths(grid);
    EXPECT_LE(table, visible - 8);
    EXPECT_EQ(grid.GridTop()->Grid()->width(), table);
}
