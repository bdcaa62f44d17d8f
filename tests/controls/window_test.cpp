// The window: options, pass size, content kinds, nested containers laid out at two widths, and hiding
// and showing with scroll position and focus.
#include "controls/typed_containers.h"
#include "controls/window.h"
#include "tests/controls/window_test_support.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>

namespace {

CKQCtrl_Description desc(std::initializer_list<const char *> fields)
{
    QStringList l;
    for (const char *f : fields)
        l << QString::fromUtf8(f);
    return CKQCtrl_Description(l);
}

TEST(ControlsWindowOptions, ParseTable)
{
    struct Case
    {
        const char *options;
        bool back, logout, menu, settings, top, fix;
        int zoom, startOrig, fixBreite;
    };
    const Case cases[] = {
        {"", true, true, true, true, true, false, -1, -1, 0},
        {"NOCLOSE;NOLOGOUT", false, false, true, true, true, false, -1, -1, 0},
        {"NOMENU;NOSETTINGS;NOTOP", true, true, false, false, false, false, -1, -1, 0},
        {"ZOOM=J;ZOOM_STARTORIG=N", true, true, true, true, true, false, 1, 0, 0},
        {"ZOOM=N;ZOOM_STARTORIG=J", true, true, true, true, true, false, 0, 1, 0},
        {"ZOOM=j;ZOOM_STARTORIG=ja", true, true, true, true, true, false, -1, -1, 0},
        {"FIXKOORD;FIXBREITE=900", true, true, true, true, true, true, -1, -1, 900},
        {"FIXBREITE=breit;noclose", true, true, true, true, true, false, -1, -1, 0},
    };
    for (const auto &c : cases) {
        const RKQFensterOptionen o = KQ_Fenster_Optionen_Parse(QString::fromLatin1(c.options));
        EXPECT_EQ(o.NaviBack, c.back) << c.options;
        EXPECT_EQ(o.NaviLogout, c.logout) << c.options;
        EXPECT_EQ(o.NaviMenu, c.menu) << c.options;
        EXPECT_EQ(o.NaviSettings, c.settings) << c.options;
        EXPECT_EQ(o.ShowTopBT, c.top) << c.options;
        EXPECT_EQ(o.FixKoord, c.fix) << c.options;
        EXPECT_EQ(o.Zoom, c.zoom) << c.options;
        EXPECT_EQ(o.ZoomStartOrig, c.startOrig) << c.options;
        EXPECT_EQ(o.FixBreite, c.fixBreite) << c.options;
    }
}

TEST(ControlsWindowOptions, PassSizeTable)
{
    const std::tuple<qreal, qreal, qreal, qreal, QSizeF> cases[] = {
        {60, 60, 800, 600, QSizeF(100, 100)},
        {0, 0, 800, 600, QSizeF(800, 600)},
        {0, 0, 0, 0, QSizeF(100, 100)},
        {500, 300, 800, 600, QSizeF(500, 300)},
    };
    for (const auto &[w, h, cw, ch, expected] : cases)
        EXPECT_EQ(KQ_Fenster_PassGroesse(w, h, cw, ch), expected);
}

class ControlsWindow : public LayoutDimsTest
{
};

TEST_F(ControlsWindow, DefaultWindow)
{
    KQ_Fenster w(QStringLiteral("W1"), QStringLiteral("Titel"), QString());
    EXPECT_EQ(w.objectName(), QStringLiteral("W1"));
    EXPECT_EQ(w.Titel, QStringLiteral("Titel"));
    EXPECT_TRUE(w.F_NaviBack && w.F_NaviLogout && w.F_NaviMenu && w.F_NaviSettings);
    EXPECT_TRUE(w.ShowTopBT());
    EXPECT_FALSE(w.Zoom().Enabled);
    EXPECT_FALSE(w.Zoom().ResetToMinScale);
    EXPECT_NE(w.ContentFlowOf(), nullptr);
    EXPECT_EQ(w.GetActiveContent(), w.ScrollContent());
    EXPECT_EQ(w.TabOrder, 5);
    EXPECT_EQ(w.NextTabOrder(), 6);
    EXPECT_TRUE(w.isHidden());
    EXPECT_TRUE(w.VKBContentAdd());
    EXPECT_FALSE(w.FDeleting);
}

TEST_F(ControlsWindow, OptionsTakeEffect)
{
    KQ_Fenster z(QStringLiteral("Z"), QString(),
                 QStringLiteral("ZOOM=J;ZOOM_STARTORIG=N;NOTOP;NOCLOSE;FIXBREITE=900"));
    EXPECT_TRUE(z.Zoom().Enabled);
    EXPECT_TRUE(z.Zoom().ResetToMinScale);
    EXPECT_FALSE(z.ShowTopBT());
    EXPECT_FALSE(z.F_NaviBack);
    EXPECT_EQ(z.ManuelleContentBreite(), 900);

    KQ_Fenster lower(QStringLiteral("L"), QString(), QStringLiteral("ZOOM=j"));
    EXPECT_FALSE(lower.Zoom().Enabled);

    KQ_Fenster fix(QStringLiteral("F"), QString(), QStringLiteral("FIXKOORD"));
    EXPECT_TRUE(fix.FFix_Koord);
    EXPECT_EQ(fix.ContentFlowOf(), nullptr);
    EXPECT_EQ(fix.GetActiveContent(), fix.ScrollContent());
}

TEST_F(ControlsWindow, NarrowPassIsLaidOutHundredWide)
{
    KQ_Fenster w(QStringLiteral("W"), QString(), QString());
    w.resize(50, 300);
    w.KQ_Resize(60, -1);
    EXPECT_EQ(w.width(), 100);
}

TEST_F(ControlsWindow, ActiveContentIsTheOpenNestedFlow)
{
    KQ_Fenster w(QStringLiteral("W"), QString(), QString());
    auto *gb = new KQ_GruppeBox(&w, desc({"W", "GRUPPEBOX", "gb", "", "K", "1"}));
    EXPECT_EQ(w.GetActiveContent(), gb->ContentFlow());
    w.ContentFlowOf()->SetContentFlow(nullptr);
    EXPECT_EQ(w.GetActiveContent(), w.ScrollContent());
}

// A window as the server would build it: three objects; a group box with five objects and a vertical
// group holding an element group of two columns; after the box is closed, one object on a new line.
struct NestedWindow
{
    std::unique_ptr<KQ_Fenster> win;
    QList<FixedHeightCtrl *> line1, inBox, inGrid;
    FixedHeightCtrl *last = nullptr;
    KQ_GruppeBox *box = nullptr;
    KQ_VertGruppe *vert = nullptr;
    KQ_ElGruppe *grid = nullptr;

    NestedWindow()
    {
        win = std::make_unique<KQ_Fenster>(QStringLiteral("N"), QString(), QString());
        for (int i = 0; i < 3; ++i) {
            line1 << new FixedHeightCtrl(40);
            win->KQ_AddChild(line1.last());
        }
        box = new KQ_GruppeBox(win.get(), desc({"N", "GRUPPEBOX", "gb", "", "Kopf", "1"}));
        box->KQ_Frame()->setRandAbstand(5);
        box->KlappButton()->SetIgnoreMinHoehe(true);
        for (int i = 0; i < 5; ++i) {
            inBox << new FixedHeightCtrl(30);
            win->KQ_AddChild(inBox.last());
        }
        vert = new KQ_VertGruppe(win.get(), desc({"N", "VERTGRUPPE", "vg", ""}));
        grid = new KQ_ElGruppe(win.get(), desc({"N", "ELEMENTGRUPPE", "eg", "2", "50;50;", ""}));
        for (int i = 0; i < 2; ++i) {
            inGrid << new FixedHeightCtrl(25);
            win->KQ_AddChild(inGrid.last());
        }
        // The end keywords close the containers.
        win->ContentFlowOf()->SetContentFlow(nullptr);
        win->ContentFlowOf()->FlowNeueZeile();
        last = new FixedHeightCtrl(40);
        win->KQ_AddChild(last);
    }
};

TEST_F(ControlsWindow, NestedContainersAtTwoWidths)
{
    NestedWindow n;
    CKQContentFlow *flow = n.win->ContentFlowOf();

    SetDims(4, 150, 800, 400);
    n.win->resize(800, 400);
    n.win->KQ_Resize(-1, -1); // a width change arrives as a pass at the client width
    const int F = flow->FlowLayout()->width();
    ASSERT_GE(F, 615);
    const int off1 = qRound((F - 460) / 2.0);
    EXPECT_EQ(PosIn(n.line1[0], flow), QPoint(off1, 0));
    EXPECT_EQ(PosIn(n.line1[2], flow), QPoint(off1 + 310, 0));
    EXPECT_EQ(n.box->pos(), QPoint(0, 45)); // a line of its own, the full width
    EXPECT_EQ(n.box->width(), F);
    // In the box the objects are one standard width wide; the line takes as many as fit (five here),
    // and the vertical group wraps to the next line.
    EXPECT_EQ(n.inBox[0]->width(), 150);
    EXPECT_EQ(n.inBox[4]->y(), n.inBox[0]->y());
    EXPECT_EQ(n.inBox[4]->x() - n.inBox[3]->x(), 155);
    // The vertical group (with the element group in it) went into the open box, after its five objects;
    // the grid's two cells split the group's width in halves.
    EXPECT_EQ(n.vert->parentWidget(), n.box->ContentFlow()->FlowLayout());
    EXPECT_EQ(n.grid->parentWidget(), n.vert);
    EXPECT_EQ(n.vert->y(), n.inBox[0]->y() + 35);
    const int gridW = n.grid->width();
    EXPECT_EQ(gridW, 150);
    EXPECT_EQ(n.inGrid[0]->width(), gridW / 2);
    EXPECT_EQ(PosIn(n.inGrid[1], n.grid).x(), gridW / 2);
    EXPECT_EQ(PosIn(n.last, flow).x(), qRound((F - 150) / 2.0));
    const int lastY800 = PosIn(n.last, flow).y();
    EXPECT_EQ(lastY800, n.box->geometry().bottom() + 1 + 5);

    SetDims(3, 150, 500, 400);
    n.win->resize(500, 400);
    n.win->KQ_Resize(-1, -1);
    const int F2 = flow->FlowLayout()->width();
    ASSERT_LT(F2, 615);
    ASSERT_GE(F2, 460);
    EXPECT_EQ(PosIn(n.line1[0], flow), QPoint(qRound((F2 - 460) / 2.0), 0));
    EXPECT_EQ(n.box->width(), F2);
    // Three per row in the box now: the fourth wraps.
    EXPECT_EQ(n.inBox[3]->y(), n.inBox[0]->y() + 35);
    EXPECT_EQ(n.inBox[4]->y(), n.inBox[3]->y());
    EXPECT_EQ(n.vert->y(), n.inBox[3]->y());
    EXPECT_EQ(PosIn(n.last, flow).x(), qRound((F2 - 150) / 2.0));
    EXPECT_EQ(PosIn(n.last, flow).y(), n.box->geometry().bottom() + 1 + 5);
}

class ControlsWindowHideShow : public LayoutDimsTest
{
protected:
    void SetUp() override
    {
        LayoutDimsTest::SetUp();
        SetDims(1, 300, 400, 300);
        m_win = std::make_unique<KQ_Fenster>(QStringLiteral("H"), QString(), QString());
        m_win->resize(400, 300);
        for (int i = 0; i < 30; ++i) {
            if (i == 7) {
                // The focused control sits inside the view at position 240 (one object per line, 45 apart).
                m_edit = new QLineEdit;
                m_win->KQ_AddChild(m_edit);
            }
            auto *c = new FixedHeightCtrl(40);
            m_win->KQ_AddChild(c);
            m_objs << c;
        }
        m_win->show();
        m_win->KQ_Resize(-1, -1);
    }
    void TearDown() override
    {
        m_win.reset();
        LayoutDimsTest::TearDown();
    }
    std::unique_ptr<KQ_Fenster> m_win;
    QList<FixedHeightCtrl *> m_objs;
    QLineEdit *m_edit = nullptr;
};

TEST_F(ControlsWindowHideShow, KeepsScrollPositionAndFocus)
{
    m_win->ScrollToY(240);
    ASSERT_EQ(m_win->ViewportPosition(), QPointF(0, 240));
    KQ_Fenster_Hooks().focusedControl = [this] { return m_edit; };
    m_win->Fenster_Save();
    m_win->hide();
    EXPECT_EQ(m_win->FLastViewPos, 240);
    EXPECT_EQ(m_win->LastCtrlFocus.data(), m_edit);

    // Meanwhile the window moved and lost its focus child.
    m_win->ScrollToY(0);
    m_objs[0]->setFocus();
    m_win->show();
    m_win->Fenster_Restore();
    EXPECT_EQ(m_win->ViewportPosition(), QPointF(0, 240));
    EXPECT_EQ(m_win->focusWidget(), m_edit);
}

TEST_F(ControlsWindowHideShow, PositionIsRestoredAfterTheLayout)
{
    // Content that shrank to nothing while hidden (as before its first pass) would clamp a position set
    // before the layout.
    m_win->Scrollbox()->SetContentSize(QSizeF(0, 0));
    m_win->FLastViewPos = 240;
    m_win->Fenster_Restore();
    EXPECT_EQ(m_win->ViewportPosition(), QPointF(0, 240));
}

TEST_F(ControlsWindowHideShow, FocusOutsideTheWindowIsNotKept)
{
    QLineEdit elsewhere;
    KQ_Fenster_Hooks().focusedControl = [&] { return &elsewhere; };
    m_win->Fenster_Save();
    EXPECT_EQ(m_win->LastCtrlFocus.data(), nullptr);
    m_edit->setFocus();
    m_win->Fenster_Restore();
    EXPECT_EQ(m_win->focusWidget(), m_edit); // the focus did not move

    // A saved control that died meanwhile is simply not focused.
    KQ_Fenster_Hooks().focusedControl = [this] { return m_objs[5]; };
    m_win->Fenster_Save();
    delete m_objs[5];
    EXPECT_NO_THROW(m_win->Fenster_Restore());
    EXPECT_EQ(m_win->focusWidget(), m_edit);
}

} // namespace
