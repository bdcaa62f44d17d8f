// The fold box (state, header image, height arithmetic, frame distance, opening by focus) and the
// vertical container.
#include "controls/fold_box.h"
#include "tests/controls/window_test_support.h"

#include <gtest/gtest.h>

namespace {

// Sets the state of a fold box by value, by header click and by focus, and checks that the stored
// "0" or "1", the visibility of the content and the height agree. The height rule is also tested
// alone, as a function that gets the content's height from a callback. Most tests work on a box
// built on the stack, with fixed-height children where a height or a focus target is needed. The
// last test leaves the box aside and checks how a vertical container stacks its children.
class ControlsFoldBox : public LayoutDimsTest
{
};

TEST_F(ControlsFoldBox, StateShowsAndHidesTheContent)
{
    CKQKlappbox box;
    // An empty value reads back as "1", so a box without a stored state counts as open.
    box.KQ_SetValue(QString());
    EXPECT_EQ(box.KQ_Value(), QStringLiteral("1"));

    box.KQ_SetValue(QStringLiteral("0"));
    // The visibility and the header image are checked only after the pending changes are applied;
    // the value alone is not what the test relies on.
    box.KQ_ApplyChanges();
    EXPECT_TRUE(box.Content()->isHidden());
    EXPECT_EQ(box.KlappButton()->KQ_BildAligned()->Bild(), QStringLiteral("IW_KQ_BOX_AUF_64"));

    box.KQ_SetValue(QStringLiteral("1"));
    box.KQ_ApplyChanges();
    EXPECT_FALSE(box.Content()->isHidden());
    EXPECT_EQ(box.KlappButton()->KQ_BildAligned()->Bild(), QStringLiteral("IW_KQ_BOX_ZU_64"));
}

TEST_F(ControlsFoldBox, HiddenHeaderKeepsTheBoxOpen)
{
    CKQKlappbox box;
    box.SetHeaderSichtbar(false);
    // With the header hidden the box does not take the "0": it still reads back "1".
    box.KQ_SetValue(QStringLiteral("0"));
    EXPECT_EQ(box.KQ_Value(), QStringLiteral("1"));
}

TEST(ControlsFoldBoxArithmetic, HeightTable)
{
    // A headerH of -1 stands for a box without a header, and a passH of 0 for a pass without a
    // height limit.
    struct Case
    {
        const char *name;
        qreal headerH;
        qreal margin;
        bool open;
        qreal passH;
        qreal contentH;
        qreal expected;
        qreal expectedAvail; // what the content was given; -1: not laid out
    };
    // Open height is header + 2 x margin + content: 30 + 10 + 100 = 140. Under a limit of 100 the
    // content is offered 100 - 30 - 10 = 60, and only its real 50 counts, giving 90. A limit of 20
    // would leave -20, so 10 is offered instead. A missing header adds 0, not -1.
    const Case cases[] = {
        {"closed", 30, 5, false, 0, 100, 30, -1},
        {"open, no limit", 30, 5, true, 0, 100, 140, 0},
        {"open, limited", 30, 5, true, 100, 50, 90, 60},
        {"limit never below 10", 30, 5, true, 20, 10, 50, 10},
        {"no header, empty content", -1, 5, true, 0, 0, 10, 0},
        {"no header, closed", -1, 5, false, 0, 0, 10, -1},
    };
    for (const auto &c : cases) {
        // The callback overwrites this start value, so a remaining -1 proves that a closed box
        // never asks its content for a height.
        qreal avail = -1;
        const qreal h = KQKlappbox_Hoehe(c.headerH, c.margin, c.open, c.passH, [&](qreal a) {
            avail = a;
            return c.contentH;
        });
        EXPECT_EQ(h, c.expected) << c.name;
        EXPECT_EQ(avail, c.expectedAvail) << c.name;
    }
}

TEST_F(ControlsFoldBox, LayoutPassUsesHeaderAndContent)
{
    CKQKlappbox box;
    box.KQ_Frame()->setRandAbstand(5);
    auto *inner = new FixedHeightCtrl(100);
    box.KQ_AddChild(inner);
    EXPECT_EQ(inner->parentWidget(), box.Content());
    const qreal headerH = box.KlappButton()->KQ_Resize(300, -1);
    // A header of height 0 would let the closed-height check below pass without proving anything.
    ASSERT_GT(headerH, 0);
    box.KQ_SetValue(QStringLiteral("1"));
    const qreal open = box.KQ_Resize(300, -1);
    box.KQ_SetValue(QStringLiteral("0"));
    // The value alone does not lay the box out again, so a resize is asked for; closed, the box
    // loses the content and the doubled distance with it.
    box.KQ_ResizeNow(false);
    EXPECT_EQ(box.height(), qRound(headerH));
    EXPECT_EQ(open, headerH + 2 * 5 + 100); // header, twice the distance under it, content
}

TEST_F(ControlsFoldBox, FrameDistanceIsSpaceUnderHeaderAndBesideContent)
{
    CKQKlappbox box;
    box.KQ_Frame()->setRandAbstand(8);
    EXPECT_EQ(box.KlappButton()->KQ_Margins(), QMarginsF(0, 0, 0, 8));
    EXPECT_EQ(box.Content()->KQ_Margins(), QMarginsF(8, 0, 8, 0));
    // The distance is handed on to the header and content margins, and the frame itself then
    // reports 0.
    EXPECT_EQ(box.KQ_Frame()->RandAbstand(), 0);
}

TEST_F(ControlsFoldBox, HeaderClickTogglesAndCallsTheHandler)
{
    CKQKlappbox box;
    box.KQ_SetValue(QStringLiteral("1"));
    int calls = 0;
    box.SetOnKlappChanged([&] { ++calls; });
    // Unlike a set value, the click is followed by no KQ_ApplyChanges here: the content must be
    // hidden at once.
    box.KlappClick();
    EXPECT_EQ(box.KQ_Value(), QStringLiteral("0"));
    EXPECT_TRUE(box.Content()->isHidden());
    box.KlappClick();
    EXPECT_EQ(box.KQ_Value(), QStringLiteral("1"));
    EXPECT_EQ(calls, 2);
    // A value set by the server calls no handler.
    box.KQ_SetValue(QStringLiteral("0"));
    EXPECT_EQ(calls, 2);
}

TEST_F(ControlsFoldBox, FocusInsideAClosedBoxOpensItAndReports)
{
    CKQKlappbox box;
    auto *inner = new FixedHeightCtrl(20);
    box.KQ_AddChild(inner);
    box.KQ_SetValue(QStringLiteral("0"));
    box.KQ_ApplyChanges();
    int calls = 0;
    box.SetOnKlappChanged([&] { ++calls; });

    box.KQ_CheckIfChildIsInView(box.KlappButton()); // the header itself opens nothing
    EXPECT_EQ(box.KQ_Value(), QStringLiteral("0"));

    // The request starts at the inner control and has to reach the box around it, which then
    // opens, shows its content and calls the handler once.
    inner->KQ_CheckIfChildIsInView(nullptr);
    EXPECT_EQ(box.KQ_Value(), QStringLiteral("1"));
    EXPECT_FALSE(box.Content()->isHidden());
    EXPECT_EQ(calls, 1);
    inner->KQ_CheckIfChildIsInView(nullptr); // already open: nothing more to report
    EXPECT_EQ(calls, 1);
}

TEST_F(ControlsFoldBox, VerticalContainerStacksWithItsCap)
{
    CKQContentVertical vert;
    QList<FixedHeightCtrl *> kids;
    for (qreal h : {20, 30, 40}) {
        kids << new FixedHeightCtrl(h);
        vert.KQ_AddChild(kids.last());
    }
    vert.KQ_Resize(200, -1);
    // Each child starts 3 below the end of the one before: 0 + 20 + 3 = 23, then 23 + 30 + 3 = 56.
    // The gap is a bottom margin, which the last child has as well.
    EXPECT_EQ(kids[0]->geometry(), QRect(0, 0, 200, 20));
    EXPECT_EQ(kids[1]->geometry(), QRect(0, 23, 200, 30));
    EXPECT_EQ(kids[2]->geometry(), QRect(0, 56, 200, 40));
    EXPECT_EQ(kids[2]->KQ_Margins().bottom(), 3);

    CKQContentVertical tight;
    tight.VerticalCap = 0;
    auto *a = new FixedHeightCtrl(20);
    auto *b = new FixedHeightCtrl(20);
    tight.KQ_AddChild(a);
    tight.KQ_AddChild(b);
    tight.KQ_Resize(100, -1);
    EXPECT_EQ(b->y(), 20);
}

} // namespace
