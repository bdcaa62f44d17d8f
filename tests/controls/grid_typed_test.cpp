// The server-typed tables "GRID" and "GRIDBOX": options, window flow, widths in objects, heights in
// percent of the usable client height, and errors for bad descriptions.
#include "controls/grid.h"
#include "controls/style_store.h"
#include "tests/controls/window_test_support.h"

#include <gtest/gtest.h>

namespace {

// Builds the typed tables from lists of text fields, as the server describes them, and checks what
// becomes of each field and option. A new table registers itself with the window's flow as the
// current content grid, so children added to the window afterwards land in its cells. Sizes are
// checked only after a layout of the window, since object widths and percent heights depend on it.
// Bad descriptions have to end in an error text and leave no widget in the flow. The last test
// covers the option parser alone.
CKQCtrl_Description desc(const QStringList &fields)
{
    return CKQCtrl_Description(fields);
}

class ControlsGridTyped : public WindowDimsTest
{
protected:
    void SetUp() override
    {
        // The window and its dimensions come from the base fixture, so it runs before the style is
        // loaded.
        WindowDimsTest::SetUp();
        LoadStyle("STANDARD");
    }
};

TEST_F(ControlsGridTyped, GridFromItsDescription)
{
    // Read before the table is built, because building it takes the next number from the window.
    const int tabBefore = m_win->TabOrder;
    auto *g = new KQ_Grid(m_win.get(),
                          desc({"W", "GRID", "g", "30;70;",
                                "ROWS=3;COLUMNS=2;FIXROWS=1;TABDOWN;RESIZABLE;RESIZE_LIVE;OHNE_RAND"}));
    EXPECT_EQ(g->objectName(), QStringLiteral("W_g"));
    EXPECT_EQ(g->AnzRows(), 3);
    EXPECT_EQ(g->AnzColumns(), 2);
    EXPECT_EQ(g->AnzFixZeilen(), 1);
    // FIXCOLUMNS is missing from the options and counts as 0, so the table has only a top and a
    // content part.
    EXPECT_EQ(g->AnzFixSpalten(), 0);
    EXPECT_TRUE(g->TabDown());
    EXPECT_TRUE(g->GridTop()->Grid()->TabDown());
    EXPECT_EQ(g->SpaltenBreiten(), (QVector<double>{30, 70}));
    EXPECT_TRUE(g->GridTop()->Grid()->Resizeable());
    EXPECT_TRUE(g->GridInhalt()->Grid()->ResizeLiveUpdate());
    // OHNE_RAND ends up as the border colour NONE in the cells of the parts.
    EXPECT_EQ(g->GridInhalt()->Grid()->ZellenRand(), QStringLiteral("NONE"));
    EXPECT_EQ(g->property("TabOrder").toInt(), tabBefore + 1);
    EXPECT_EQ(g->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(flow()->ContentGrid(), g);

    // The objects created next fill the table.
    auto *a = new FixedHeightCtrl(20);
    auto *b = new FixedHeightCtrl(20);
    auto *c = new FixedHeightCtrl(20);
    // The children are given to the window, not to the table; the content grid registered above
    // passes them on, row by row over two columns.
    for (auto *x : {a, b, c})
        m_win->KQ_AddChild(x);
    EXPECT_EQ(g->KQ_GetZelle(1, 1)->ZellenControl(), a);
    EXPECT_EQ(g->KQ_GetZelle(1, 2)->ZellenControl(), b);
    EXPECT_EQ(g->KQ_GetZelle(2, 1)->ZellenControl(), c);
    layout();
    EXPECT_GT(g->height(), 20);
}

TEST_F(ControlsGridTyped, GridWidthAndHeightInObjectsAndPercent)
{
    struct Case
    {
        const char *name;
        const char *options;
        qreal gridBreite, gridHoehe;
    };
    // 50 percent of the usable height 600 is 300. Two objects of 150 make a grid width of 300,
    // without the gap between them.
    const Case cases[] = {
        {"plain", "ROWS=2;COLUMNS=2", 0, 0},
        {"OBJHOEHE 50: half the usable height", "ROWS=2;COLUMNS=2;OBJHOEHE=50", 0, 300},
        {"OBJBREITE 2: two standard widths", "ROWS=2;COLUMNS=2;OBJBREITE=2", 300, 0},
    };
    for (const auto &c : cases) {
        auto *g = new KQ_Grid(m_win.get(), desc({"W", "GRID", "g", "", QString::fromLatin1(c.options)}));
        // Two rows of 400 need more than 800, so the height is decided by the limit: the set 300,
        // or else 0.9 x 600 = 540.
        for (int i = 0; i < 4; ++i)
            m_win->KQ_AddChild(new FixedHeightCtrl(400)); // taller than any limit: the table scrolls
        layout();
        EXPECT_EQ(g->GridBreite(), c.gridBreite) << c.name;
        EXPECT_EQ(g->GridHoehe(), c.gridHoehe) << c.name;
        EXPECT_EQ(g->height(), c.gridHoehe != 0 ? c.gridHoehe : 0.9 * 600) << c.name;
        if (c.gridBreite != 0) {
            // Unlike the grid width of 300, the place in the flow includes the gap of 5: 2 x 150 +
            // 5.
            EXPECT_EQ(g->width(), 305) << c.name; // the pass width: two objects with the gap
        }
        // The table is removed so that the next case is laid out in the flow without it.
        delete g;
    }
}

TEST_F(ControlsGridTyped, GridBoxFromItsDescription)
{
    // The fields after the name are the fold state, here "0" for closed, the header text, one left
    // empty here, and the options.
    auto *box = new KQ_GridBox(m_win.get(),
                               desc({"W", "GRIDBOX", "gb", "0", "Kopf", "", "ROWS=2;COLUMNS=3;OHNE_RAND"}));
    EXPECT_EQ(box->objectName(), QStringLiteral("W_gb"));
    EXPECT_EQ(box->KQ_Text()->Text(), QStringLiteral("Kopf"));
    EXPECT_EQ(box->KQ_Value(), QStringLiteral("0"));
    EXPECT_EQ(box->Grid()->AnzColumns(), 3);
    EXPECT_EQ(box->Grid()->ZellenRand(), QStringLiteral("NONE"));
    EXPECT_EQ(box->Grid()->KQ_Margins().left(), 2); // the frame distance of the fold box
    EXPECT_EQ(flow()->ContentGrid(), box->Grid());
    auto *a = new FixedHeightCtrl(20);
    // The window's child goes into the table of the box although the box is closed.
    m_win->KQ_AddChild(a);
    EXPECT_EQ(box->Grid()->KQ_GetZelle(1, 1)->ZellenControl(), a);
    box->KlappClick(); // a grid box sends no fold event
    EXPECT_TRUE(m_sink.events.isEmpty());
}

TEST_F(ControlsGridTyped, GridBoxObjectWidths)
{
    // 4 objects per row of 150: a box of 4 takes the available width, one of 6 too, while its table
    // keeps the width of 6 objects.
    struct Case
    {
        const char *name;
        int objBreite;
        qreal gridBreite; // 0: the available width
    };
    // The width of n objects is n x 150 plus n - 1 gaps of 5: two give 305, six give 900 + 25 =
    // 925.
    const Case cases[] = {
        {"equal to the objects per row", 4, 0},
        {"larger than the objects per row", 6, 6 * 150 + 5 * 5},
        {"two objects", 2, 305},
    };
    for (const auto &c : cases) {
        auto *box = new KQ_GridBox(m_win.get(),
                                   desc({"W", "GRIDBOX", "gb", "1", "Kopf", "",
                                         QStringLiteral("ROWS=1;COLUMNS=2;OBJBREITE=%1").arg(c.objBreite)}));
        layout();
        // Taken from the parent after the layout, as the available width is not known before.
        const qreal avail = KX_Ctrl_WidthInParent(box->parentWidget(), 0);
        const qreal want = c.gridBreite == 0 ? avail : c.gridBreite;
        EXPECT_EQ(box->Grid()->GridBreite(), want) << c.name;
        // The box never gets wider than its place; with six objects only the table inside keeps
        // the 925.
        EXPECT_EQ(box->width(), qRound(qMin(want, avail))) << c.name;
        delete box;
    }
}

TEST_F(ControlsGridTyped, BadDescriptionsAnswerErrors)
{
    // Each body only builds the object, so the error has to come from the constructor. The short
    // cases lack their last field, the options: four fields for a grid, six for a grid box. 5000 x
    // 400 asks for two million cells.
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"short grid",
         [this] {
             new KQ_Grid(m_win.get(), desc({"W", "GRID", "g", ""}));
         }},
        {"absurd rows",
         [this] {
             new KQ_Grid(m_win.get(), desc({"W", "GRID", "g", "", "ROWS=100000000;COLUMNS=3"}));
         }},
        {"absurd cells",
         [this] {
             new KQ_Grid(m_win.get(), desc({"W", "GRID", "g", "", "ROWS=5000;COLUMNS=400"}));
         }},
        {"absurd height",
         [this] {
             new KQ_Grid(m_win.get(), desc({"W", "GRID", "g", "", "ROWS=1;OBJHOEHE=99999"}));
         }},
        {"short grid box",
         [this] {
             new KQ_GridBox(m_win.get(), desc({"W", "GRIDBOX", "g", "1", "K", ""}));
         }},
        {"absurd grid box",
         [this] {
             new KQ_GridBox(m_win.get(), desc({"W", "GRIDBOX", "g", "1", "K", "", "COLUMNS=100000"}));
         }},
    };
    for (const auto &[name, body] : cases) {
        // The guard turns the exception into a text, so one bad description does not end the loop.
        const QString result = KQCtrl_RunGuarded(QStringLiteral("test"), body);
        EXPECT_TRUE(result.startsWith(QStringLiteral("FEHLER:"))) << name << ": " << result.toStdString();
    }
    // When a constructor throws, C++ destroys the base parts already built, and a QWidget leaves
    // its parent when destroyed. No half-built table may remain in the flow after the six cases.
    EXPECT_EQ(flow()->FlowLayout()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
}

TEST(ControlsGridTypedOptions, OptionTable)
{
    // Semicolons at both ends do no harm. RESIZABLE stands without a value and must not switch on
    // RESIZE_LIVE as well.
    const RKQGridOptionen o = KQGrid_OptionenParse(
        QStringLiteral(";ROWS=10;COLUMNS=5;FIXROWS=1;FIXCOLUMNS=2;OBJBREITE=3;OBJHOEHE=40;RESIZABLE;"));
    EXPECT_EQ(o.rows, 10);
    EXPECT_EQ(o.columns, 5);
    EXPECT_EQ(o.fixRows, 1);
    EXPECT_EQ(o.fixColumns, 2);
    EXPECT_EQ(o.objBreite, 3);
    EXPECT_EQ(o.objHoehe, 40);
    EXPECT_TRUE(o.resizable);
    EXPECT_FALSE(o.resizeLive);
    EXPECT_FALSE(o.tabDown);
    // A value that is no number and an empty one both give 0 instead of an error.
    const RKQGridOptionen bad = KQGrid_OptionenParse(QStringLiteral(";ROWS=x;COLUMNS=;"));
    EXPECT_EQ(bad.rows, 0);
    EXPECT_EQ(bad.columns, 0);
}

} // namespace
