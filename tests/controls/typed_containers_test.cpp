// The server-typed containers: option reading, widths in objects, header and frame rules, fold events,
// nesting in the window's flow, coordinate layouts and bounded sizes.
#include "controls/typed_containers.h"
#include "tests/controls/window_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QChar kSep(0x02);

CKQCtrl_Description desc(std::initializer_list<const char *> fields)
{
    QStringList l;
    for (const char *f : fields)
        l << QString::fromUtf8(f);
    return CKQCtrl_Description(l);
}

TEST(ControlsTypedContainersArithmetic, ObjBreiteFromOptionText)
{
    const std::pair<const char *, int> cases[] = {
        {"OBJBREITE=2;", 2},
        {"NO_SPACE;OBJBREITE=3;X;", 3},
        {"OBJBREITE=6", 6},
        {"OBJBREITE=abc;", 0},
        {"", 0},
        {"OBJBREITE=;", 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(KQ_ObjBreiteAusText(QString::fromLatin1(text)), expected) << text;
    EXPECT_THROW(KQ_ObjBreiteAusText(QStringLiteral("OBJBREITE=100000;")), EKQLayout_Limit);
}

TEST(ControlsTypedContainersArithmetic, GroupBoxWidthTable)
{
    struct Case
    {
        qreal avail;
        int objBreite;
        int perRow;
        qreal passBreite;
        int anz;
    };
    const Case cases[] = {
        {615, 2, 4, 305, 2}, // two objects wide, flows two per row
        {615, 6, 4, 615, 4}, // wider than the row: the full width, four per row
        {615, 4, 4, 615, 4}, // exactly the row
        {615, 0, 4, 615, 0}, // no width given: full width, the program's objects per row
        {150, 1, 1, 150, 1},
    };
    for (const auto &c : cases) {
        const RKQGruppeBoxBreite b = KQGruppeBox_Breite(c.avail, c.objBreite, c.perRow, 150);
        EXPECT_EQ(b.passBreite, c.passBreite) << c.objBreite;
        EXPECT_EQ(b.anzCtrlsProZeile, c.anz) << c.objBreite;
    }
}

TEST(ControlsTypedContainersArithmetic, ObjBreitePassWidthTable)
{
    // pass width, objBreite, per row, parent's available width -> pass width (standard width 150)
    const std::tuple<qreal, int, int, qreal, qreal> cases[] = {
        {150, 3, 4, 400, 400},  // limited by the parent, not 460
        {150, 2, 4, 1000, 305}, // two objects
        {150, 6, 4, 1000, 615}, // at most the objects per row
        {170, 0, 4, 1000, 170}, // no width given: unchanged
    };
    for (const auto &[pass, ob, perRow, avail, expected] : cases)
        EXPECT_EQ(KQ_ObjBreite_PassBreite(pass, ob, perRow, 150, avail), expected) << ob;
}

TEST(ControlsTypedContainersArithmetic, CoordinateNumbers)
{
    const std::pair<const char *, double> cases[] = {
        {"10", 10}, {"20.5", 20.5}, {"1200", 1200}, {"-3.25", -3.25}, {"keine Zahl", 1.0}, {"", 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(KQKoord_Zahl(QString::fromUtf8(text)), expected) << text;
}

class ControlsTypedContainers : public WindowDimsTest
{
};

TEST_F(ControlsTypedContainers, GroupBoxTwoObjectsWide)
{
    auto *gb = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "gb", "OBJBREITE=2;", "Kopf", "1"}));
    EXPECT_EQ(gb->objectName(), QStringLiteral("W_gb"));
    EXPECT_EQ(flow()->ContentFlow(), gb->ContentFlow()); // objects created next go into the box
    QList<FixedHeightCtrl *> objs;
    for (int i = 0; i < 3; ++i) {
        objs << new FixedHeightCtrl(30);
        m_win->KQ_AddChild(objs.last());
        EXPECT_EQ(objs.last()->parentWidget(), gb->ContentFlow()->FlowLayout());
    }
    layout(800);
    EXPECT_EQ(gb->width(), 305);
    EXPECT_EQ(gb->ContentFlow()->ObjAnzahl(), 2);
    EXPECT_EQ(objs[0]->y(), objs[1]->y());
    EXPECT_GT(objs[2]->y(), objs[0]->y()); // the third wraps
}

TEST_F(ControlsTypedContainers, GroupBoxWiderThanTheRowTakesTheFullWidth)
{
    auto *gb = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "gb", "OBJBREITE=6;", "Kopf", "1"}));
    layout(800);
    EXPECT_EQ(gb->width(), flow()->FlowLayout()->width());
    EXPECT_EQ(gb->ContentFlow()->ObjAnzahl(), 4);
}

TEST_F(ControlsTypedContainers, GroupBoxesNeverNest)
{
    auto *a = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "a", "", "A", "1"}));
    auto *b = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "b", "", "B", "1"}));
    EXPECT_EQ(a->parentWidget(), flow()->FlowLayout());
    EXPECT_EQ(b->parentWidget(), flow()->FlowLayout());
    EXPECT_EQ(flow()->GrpLfd(), 2);
}

TEST_F(ControlsTypedContainers, HeaderKeywordsHideButtonAndFrame)
{
    auto *nb = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "nb", "", "**NO_BUTTON**", "0"}));
    EXPECT_TRUE(nb->KlappButton()->isHidden());
    EXPECT_NE(nb->KQ_Frame()->RandFarbe(), QStringLiteral("NONE"));
    EXPECT_EQ(nb->KQ_Value(), QStringLiteral("0")); // the state "0" still closes it

    auto *c = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "c", "", "**CONTAINER**", ""}));
    EXPECT_TRUE(c->KlappButton()->isHidden());
    EXPECT_EQ(c->KQ_Frame()->RandFarbe(), QStringLiteral("NONE"));
    EXPECT_EQ(c->KQ_Value(), QStringLiteral("1"));

    auto *v = new KQ_VertGruppeBox(m_win.get(), desc({"W", "VERTGRUPPEBOX", "v", "", "**CONTAINER**", "1"}));
    EXPECT_TRUE(v->IsContainer);
    auto *h = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "h", "NO_HEADERSPACE;", "Kopf", "1"}));
    EXPECT_EQ(h->KlappButton()->KQ_Margins().bottom(), 0);
}

TEST_F(ControlsTypedContainers, NoSpaceRemovesTheGaps)
{
    auto *gb = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "gb", "NO_SPACE;", "Kopf", "1"}));
    EXPECT_EQ(gb->ContentFlow()->FlowLayout()->HorizontalGap, 0);
    EXPECT_EQ(gb->ContentFlow()->FlowLayout()->VerticalGap, 0);
    auto *vg = new KQ_VertGruppe(m_win.get(), desc({"W", "VERTGRUPPE", "vg", "NO_SPACE;"}));
    EXPECT_EQ(vg->VerticalCap, 0);
}

TEST_F(ControlsTypedContainers, FoldEventsByClickAndByFocus)
{
    auto *gb = new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "gb", "", "Kopf", "1"}));
    auto *inner = new FixedHeightCtrl(20);
    m_win->KQ_AddChild(inner);
    gb->KlappClick();
    ASSERT_EQ(m_sink.events.size(), 1);
    EXPECT_EQ(m_sink.events[0], QStringLiteral("W_gb") + kSep + "0" + kSep);
    // Focus moving into the closed box opens it; the server hears of it like a click.
    inner->KQ_CheckIfChildIsInView(nullptr);
    EXPECT_TRUE(gb->IsOpen());
    ASSERT_EQ(m_sink.events.size(), 2);
    EXPECT_EQ(m_sink.events[1], QStringLiteral("W_gb") + kSep + "1" + kSep);
    // A state set by the server sends nothing.
    gb->KQ_SetValue(QStringLiteral("0"));
    EXPECT_EQ(m_sink.events.size(), 2);

    auto *vb = new KQ_VertGruppeBox(m_win.get(), desc({"W", "VERTGRUPPEBOX", "vb", "", "Kopf", "1"}));
    vb->KlappClick();
    EXPECT_EQ(m_sink.events.last(), QStringLiteral("W_vb") + kSep + "0" + kSep);
}

TEST_F(ControlsTypedContainers, VerticalGroupBoxLimitedByItsParent)
{
    SetDims(4, 150, 420);
    auto *vb
        = new KQ_VertGruppeBox(m_win.get(), desc({"W", "VERTGRUPPEBOX", "vb", "OBJBREITE=3;", "K", "1"}));
    layout(420);
    const int avail = flow()->width();
    ASSERT_LT(avail, 460);
    EXPECT_EQ(vb->width(), avail);
}

TEST_F(ControlsTypedContainers, VerticalGroupStacksTheNextObjects)
{
    auto *vg = new KQ_VertGruppe(m_win.get(), desc({"W", "VERTGRUPPE", "vg", ""}));
    EXPECT_EQ(flow()->ContentVert(), vg);
    auto *a = new FixedHeightCtrl(20);
    auto *b = new FixedHeightCtrl(30);
    m_win->KQ_AddChild(a);
    m_win->KQ_AddChild(b);
    EXPECT_EQ(a->parentWidget(), vg);
    layout(800);
    EXPECT_EQ(b->y(), 23);
    EXPECT_EQ(vg->height(), 53);
}

TEST_F(ControlsTypedContainers, ElementGroupOptions)
{
    auto *eg = new KQ_ElGruppe(m_win.get(), desc({"W", "ELEMENTGRUPPE", "eg", "3", "20;",
                                                  "ADJUSTHEIGHT;NOSAMEHEIGHT;BORDER;MAXBREITE"}));
    EXPECT_FALSE(eg->AdjustHeight);
    EXPECT_TRUE(eg->MaxBreite);
    EXPECT_EQ(eg->ZellenRand(), QStringLiteral("000 000 000"));
    EXPECT_EQ(eg->AnzRows(), 1);
    EXPECT_EQ(eg->AnzColumns(), 3);
    EXPECT_EQ(eg->SpaltenBreiten(), (QVector<double>{20, 40, 40}));
    EXPECT_EQ(flow()->ContentGrid(), eg);
    auto *a = new FixedHeightCtrl(20);
    m_win->KQ_AddChild(a);
    EXPECT_EQ(eg->KQ_GetZelle(1, 1)->ZellenControl(), a);
    layout(800);
    EXPECT_EQ(eg->width(), flow()->FlowLayout()->width()); // MAXBREITE: the full width
    EXPECT_EQ(eg->x(), 0);

    auto *plain = new KQ_ElGruppe(m_win.get(), desc({"W", "ELEMENTGRUPPE", "p", "2", "", ""}));
    EXPECT_TRUE(plain->AdjustHeight);
}

TEST_F(ControlsTypedContainers, BadDescriptionsAnswerErrors)
{
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"short group box",
         [this] {
             new KQ_GruppeBox(m_win.get(), desc({"W", "GRUPPEBOX", "x", ""}));
         }},
        {"column count not a number",
         [this] {
             new KQ_ElGruppe(m_win.get(), desc({"W", "ELEMENTGRUPPE", "x", "drei", "", ""}));
         }},
        {"absurd column count",
         [this] {
             new KQ_ElGruppe(m_win.get(), desc({"W", "ELEMENTGRUPPE", "x", "100000000", "", ""}));
         }},
        {"absurd coordinate size",
         [this] {
             new KQ_KoordLayout(m_win.get(), desc({"W", "KOORD_LAYOUT", "k", "0", "0", "1e12", "10"}));
         }},
        {"absurd object width",
         [this] {
             new KQ_VertGruppeBox(m_win.get(), desc({"W", "VERTGRUPPEBOX", "x", "OBJBREITE=5000;", "", ""}));
         }},
    };
    for (const auto &[name, body] : cases) {
        const QString result = KQCtrl_RunGuarded(QStringLiteral("test"), body);
        EXPECT_TRUE(result.startsWith(QStringLiteral("FEHLER:"))) << name << ": " << result.toStdString();
    }
    EXPECT_EQ(flow()->FlowLayout()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
}

TEST_F(ControlsTypedContainers, CoordinateLayoutInFixedAndFlowingWindows)
{
    KQ_Fenster fix(QStringLiteral("F"), QString(), QStringLiteral("FIXKOORD"));
    fix.resize(800, 600);
    auto *k = new KQ_KoordLayout(&fix, desc({"F", "KOORD_LAYOUT", "k", "10", "20", "300", "40"}));
    EXPECT_EQ(k->objectName(), QStringLiteral("F_k"));
    auto *inner = new FixedHeightCtrl(5);
    k->AddChild(inner);
    fix.KQ_Resize(800, 600);
    EXPECT_EQ(k->geometry(), QRect(10, 20, 300, 40));
    EXPECT_EQ(inner->geometry(), QRect(0, 0, 300, 40));

    auto *f = new KQ_KoordLayout(m_win.get(), desc({"W", "KOORD_LAYOUT", "k", "10", "20.5", "1200", "x"}));
    EXPECT_EQ(f->height(), 1);
    auto *g = new KQ_KoordLayout(m_win.get(), desc({"W", "KOORD_LAYOUT", "g", "10", "20", "300", "40"}));
    layout(800);
    EXPECT_EQ(g->parentWidget(), flow()->FlowLayout());
    EXPECT_EQ(g->height(), 40);
    EXPECT_EQ(g->width(), 150);
    EXPECT_NE(g->pos(), QPoint(10, 20));
}

} // namespace
