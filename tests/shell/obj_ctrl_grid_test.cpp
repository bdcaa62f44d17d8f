// Object controller with tables: "GRID" and "GRIDBOX" creation, the next objects filling the cells,
// "GRID_ZEILE_DEF" joining cells and "GRID_ENDE" closing the table.
#include "tests/shell/obj_ctrl_fixture.h"

#include "controls/grid.h"
#include "controls/typed_controls.h"

#include <gtest/gtest.h>

namespace {

class ShellObjCtrlGrid : public ObjCtrlFixture
{
};

TEST_F(ShellObjCtrlGrid, GridIsFilledDefinedAndClosed)
{
    const QString w = QStringLiteral("W1");
    buildWindow({
        desc({w, QStringLiteral("GRID"), QStringLiteral("G"), QStringLiteral("20;40;40;"),
              QStringLiteral("ROWS=3;COLUMNS=3;FIXROWS=1;FIXCOLUMNS=1")}),
        text(w, QStringLiteral("K1"), QStringLiteral("Kopf 1")),
        text(w, QStringLiteral("K2"), QStringLiteral("Kopf 2")),
        text(w, QStringLiteral("K3"), QStringLiteral("Kopf 3")),
        desc({w, QStringLiteral("GRID_ZEILE_DEF"), QStringLiteral("x"), QStringLiteral("A;B;Join;"),
              QStringLiteral("3")}),
        text(w, QStringLiteral("Z1"), QStringLiteral("links")),
        text(w, QStringLiteral("Z2"), QStringLiteral("breit")),
        desc({w, QStringLiteral("GRID_ENDE")}),
        text(w, QStringLiteral("D"), QStringLiteral("danach")),
    });
    auto *g = qobject_cast<KQ_Grid *>(find("W1_G"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->KQ_GetZelle(1, 1)->ZellenControl(), find("W1_K1"));
    EXPECT_EQ(g->KQ_GetZelle(1, 3)->ZellenControl(), find("W1_K3"));
    // Row 3 joins columns 2 and 3: the next objects go to (3, 1) and to the joined cell.
    EXPECT_EQ(g->KQ_GetZelle(3, 1)->ZellenControl(), find("W1_Z1"));
    EXPECT_EQ(g->GridInhalt()->Grid()->KQ_GetZellenItem(2, 1)->ColumnSpan(), 2);
    EXPECT_EQ(g->KQ_GetZelle(3, 3)->ZellenControl(), find("W1_Z2"));
    // After the end the next object goes to the window's flow, not into the table.
    QWidget *d = find("W1_D");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(g->isAncestorOf(d));
}

TEST_F(ShellObjCtrlGrid, GridBoxFillsItsInnerGridAndBadTablesAnswerErrors)
{
    const QString w = QStringLiteral("W1");
    buildWindow({
        desc({w, QStringLiteral("GRIDBOX"), QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("Kopf"),
              QString(), QStringLiteral("ROWS=1;COLUMNS=2")}),
        text(w, QStringLiteral("T1"), QStringLiteral("eins")),
        text(w, QStringLiteral("T2"), QStringLiteral("zwei")),
        desc({w, QStringLiteral("GRID_ENDE")}),
    });
    auto *box = qobject_cast<KQ_GridBox *>(find("W1_B"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Grid()->KQ_GetZelle(1, 2)->ZellenControl(), find("W1_T2"));

    const QString answer = cmd(QStringLiteral("OBJEKT_ERSTELLEN"),
                               KQUtils_Split(desc({w, QStringLiteral("GRID"), QStringLiteral("X"), QString(),
                                                   QStringLiteral("ROWS=100000000;COLUMNS=100000000")})));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("FEHLER:"))) << answer.toStdString();
    EXPECT_EQ(find("W1_X"), nullptr);
    EXPECT_EQ(sessionEnds, 0);
}

} // namespace
