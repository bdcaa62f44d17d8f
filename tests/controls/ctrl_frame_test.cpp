// Frame appearance: record and style combined into fill, gradient, border, sides, opacity and padding,
// and the painted pixels of a grab.
#include "controls/ctrl_base.h"
#include "controls/ctrl_frame.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks how a control's frame record and its named style combine into a look, and how that look
// is painted. The table tests call ComputeStyleState and KQFrame_Compute directly, the others go
// through a control: change the record, run KQ_ApplyChanges, then read padding, state or the
// pixels of a grab. Hooks, resources folder and loaded style are shared by the whole process, so
// SetUp puts them back to a known state before every test.
class ControlsFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
    }
};

// One table row: style name and hover state, the values set on the record, then the expected look.
// An expected fillColor counts only if fill is not None, and sides only if stroke is true.
struct FrameCase
{
    const char *name;
    const char *styleName;
    bool hovered;
    // record
    const char *fuell, *verlauf, *randFarbe, *randSichtbar, *randDicke;
    // A spacing of -1 means unset and lets the computation choose the padding, while 0 is an
    // explicit value. Transparency is a percentage, so 40 gives an opacity of 0.6.
    int randAbstand, transparenz;
    // expected
    RKQFrameLook::Fill fill;
    QRgb fillColor;
    bool stroke;
    quint8 sides; // bits: top 1, left 2, bottom 4, right 8
    qreal opacity;
    qreal padding;
};

// Lets a failing case print its name instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const FrameCase &c)
{
    return os << c.name;
}

class ControlsFrameCompute : public ControlsFrame, public ::testing::WithParamInterface<FrameCase>
{
};

TEST_P(ControlsFrameCompute, RecordAndStyle)
{
    const FrameCase c = GetParam();
    CKQCtrl_Frame_Props rec(nullptr);
    rec.setFuellFarbe(c.fuell);
    rec.setFuellFarbeVerlauf(c.verlauf);
    rec.setRandFarbe(c.randFarbe);
    rec.setRandSichtbar(c.randSichtbar);
    rec.setRandDicke(c.randDicke);
    rec.setRandAbstand(c.randAbstand);
    rec.setTransparenz(c.transparenz);
    RKQCtrl_Base style;
    style.StyleName = c.styleName;
    // The hover flag has to be in the state before ComputeStyleState runs, because the style
    // values are worked out for the state found there.
    if (c.hovered)
        style.State += tkqbs_hovered;
    ComputeStyleState(style);
    RKQFrameLook look;
    // The look is filled through the reference, while the padding comes back as the return value.
    const qreal padding = KQFrame_Compute(rec, style, look);
    EXPECT_EQ(look.fill, c.fill);
    if (c.fill != RKQFrameLook::Fill::None) {
        EXPECT_EQ(look.fillColor.rgba(), c.fillColor);
    }
    EXPECT_EQ(look.stroke, c.stroke);
    if (c.stroke) {
        EXPECT_EQ(look.sides.bits(), c.sides);
    }
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    EXPECT_DOUBLE_EQ(padding, c.padding);
}

using F = RKQFrameLook::Fill;
// With spacing unset, the padding is 2 as soon as there is a fill or a border and 0 when there is
// neither. Fill "NONE" beats both the style fill and the hover fill, and the opacity of 0.3 that
// comes with the style fill then falls away too. Side letters are case-sensitive: "OU" gives top
// and bottom, 1 | 4 = 5, whereas "lour" matches no side and leaves a stroke with no sides.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsFrameCompute,
    ::testing::Values(
        FrameCase{"EmptyUnderBasisTakesNothing", "Basis", false, "", "", "", "", "", -1, 0, F::None, 0, false,
                  0, 1, 0},
        FrameCase{"NoneFillIgnoresStyleTransparency", "Box_Overlayed", false, "NONE", "", "", "", "", -1, 0,
                  F::None, 0, true, 15, 1, 2},
        FrameCase{"StyleFillWithTransparency", "Box_Overlayed", false, "", "", "", "", "", -1, 0, F::Solid,
                  qRgb(0, 0, 0), true, 15, 0.3, 2},
        FrameCase{"SolidFill", "Basis", false, "200 200 200", "NONE", "", "", "", -1, 0, F::Solid,
                  qRgb(200, 200, 200), false, 0, 1, 2},
        FrameCase{"GradientFill", "Basis", false, "200 200 200", "034 187 170", "", "", "", -1, 0,
                  F::Gradient, qRgb(200, 200, 200), false, 0, 1, 2},
        FrameCase{"TopAndBottomOnly", "Basis", false, "", "", "0 0 0", "OU", "", -1, 0, F::None, 0, true,
                  1 | 4, 1, 2},
        FrameCase{"LowerCaseSidesGiveNone", "Basis", false, "", "", "0 0 0", "lour", "", -1, 0, F::None, 0,
                  true, 0, 1, 2},
        FrameCase{"ZeroSpacingWithBorder", "Basis", false, "", "", "0 0 0", "", "", 0, 0, F::None, 0, true,
                  15, 1, 0},
        FrameCase{"ServerTransparency", "Basis", false, "10 20 30", "", "", "", "", 5, 40, F::Solid,
                  qRgb(10, 20, 30), false, 0, 0.6, 5},
        // A hovered control shows the hover fill even over the server's own fill, but not over "NONE".
        FrameCase{"HoverFillWins", "GridBox_Button", true, "010 010 010", "", "", "", "", -1, 0, F::Solid,
                  qRgb(201, 245, 241), false, 0, 1, 2},
        FrameCase{"HoverKeepsNone", "GridBox_Button", true, "NONE", "", "", "", "", -1, 0, F::None, 0, false,
                  0, 1, 0},
        FrameCase{"NormalKeepsServerFill", "GridBox_Button", false, "010 010 010", "", "", "", "", -1, 0,
                  F::Solid, qRgb(10, 10, 10), false, 0, 1, 2}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

TEST_F(ControlsFrame, ThicknessFromRecord)
{
    // An empty or unreadable thickness falls back to 1, so a malformed record still gets a visible
    // line.
    for (auto [dicke, expected] : {std::pair{"", 1.0}, {"2.5", 2.5}, {"abc", 1.0}}) {
        CKQCtrl_Frame_Props rec(nullptr);
        rec.setRandFarbe("0 0 0");
        rec.setRandDicke(dicke);
        RKQCtrl_Base style;
        style.StyleName = "Basis";
        RKQFrameLook look;
        KQFrame_Compute(rec, style, look);
        EXPECT_DOUBLE_EQ(look.strokeThickness, expected) << dicke;
    }
}

TEST_F(ControlsFrame, FrameRandRoundsHalvesToEven)
{
    CKQCtrl_Base c;
    c.KQ_ApplyChanges();
    // The margins are added before rounding: 2.5 + 2.5 is 5, where rounding each one first would
    // give 4 or 6.
    c.KQ_SetPadding(QMarginsF(0, 2.5, 0, 2.5));
    EXPECT_EQ(c.KQ_Frame_Rand(), 5);
    // The sum 2.5 lies halfway and goes to the even neighbour 2, not up to 3.
    c.KQ_SetPadding(QMarginsF(0, 1.25, 0, 1.25));
    EXPECT_EQ(c.KQ_Frame_Rand(), 2);
}

TEST_F(ControlsFrame, SpacingChangeRequestsLayout)
{
    CKQCtrl_Base c;
    c.KQ_Resize(50, -1);
    c.KQ_Frame()->setRandAbstand(4);
    c.KQ_ApplyChanges();
    EXPECT_EQ(c.KQ_Padding(), QMarginsF(4, 4, 4, 4));
    // New padding changes the room left for the content, so the apply pass leaves the control
    // marked for another layout.
    EXPECT_TRUE(c.FKQBase.State.contains(tkqbs_needResize));
}

TEST_F(ControlsFrame, PaintedPixels)
{
    CKQCtrl_Base c;
    c.resize(40, 30);
    c.KQ_Frame()->setFuellFarbe("200 000 000");
    c.KQ_Frame()->setRandFarbe("000 000 255");
    c.KQ_Frame()->setRandSichtbar("OU");
    c.KQ_Frame()->setRandDicke("2");
    c.KQ_ApplyChanges();
    const QImage img = c.grab().toImage();
    // With thickness 2 the top border covers rows 0 and 1, so row 2 is the first to show the fill.
    // The bottom border ends on row 29, the last of the 30.
    EXPECT_EQ(img.pixelColor(20, 0), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(20, 1), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(20, 2), QColor(200, 0, 0));
    EXPECT_EQ(img.pixelColor(20, 29), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(0, 15), QColor(200, 0, 0)); // no left border
    EXPECT_EQ(img.pixelColor(39, 15), QColor(200, 0, 0));
}

TEST_F(ControlsFrame, GradientRunsFromTopToBottom)
{
    CKQCtrl_Base c;
    c.resize(20, 100);
    c.KQ_Frame()->setFuellFarbe("255 255 255");
    c.KQ_Frame()->setFuellFarbeVerlauf("000 000 000");
    c.KQ_ApplyChanges();
    const QImage img = c.grab().toImage();
    // The bounds leave some slack because the end rows are sampled slightly inside the gradient
    // and so need not hold the pure end colours.
    EXPECT_GT(img.pixelColor(10, 0).red(), 245);
    EXPECT_LT(img.pixelColor(10, 99).red(), 10);
    EXPECT_NEAR(img.pixelColor(10, 50).red(), 128, 8);
}

TEST_F(ControlsFrame, RoundedCornersLeaveCornerPixelsUnpainted)
{
    CKQCtrl_Base parent;
    parent.resize(60, 60);
    parent.KQ_Frame()->setFuellFarbe("255 255 255");
    auto *c = new CKQCtrl_Base(&parent);
    c->setGeometry(10, 10, 40, 40);
    c->KQ_Frame()->setFuellFarbe("000 128 000");
    // Radius 10 applies to the top left corner alone. The child covers parent pixels 10 to 49 both
    // ways, so (10, 10) is its rounded corner and (49, 10) its square top right one.
    c->KQ_SetCorners(10, 10, SKQCorners{tkqcorner_TopLeft});
    parent.KQ_ApplyChanges();
    const QImage img = parent.grab().toImage();
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 255, 255)); // rounded away
    EXPECT_EQ(img.pixelColor(49, 10), QColor(0, 128, 0));     // square corner
    EXPECT_EQ(img.pixelColor(30, 30), QColor(0, 128, 0));
}

TEST_F(ControlsFrame, TransparencyAppliesToControlAndContent)
{
    CKQCtrl_Base parent;
    parent.resize(40, 40);
    parent.KQ_Frame()->setFuellFarbe("255 255 255");
    auto *c = new CKQCtrl_Base(&parent);
    c->setGeometry(0, 0, 40, 40);
    c->KQ_Frame()->setFuellFarbe("255 000 000");
    c->KQ_Frame()->setTransparenz(50);
    parent.KQ_ApplyChanges();
    // The opacity value is known right after the apply pass; the effect that shows it follows once
    // events have been processed.
    EXPECT_DOUBLE_EQ(c->KQ_Opacity(), 0.5);
    QApplication::processEvents(); // the opacity effect is set from the event loop, never in a paint
    ASSERT_NE(c->graphicsEffect(), nullptr);
    const QImage img = parent.grab().toImage();
    // Half red over white keeps red at 255, and green becomes 255 * 0.5, about 128. The tolerance
    // covers rounding in the blending.
    const QColor px = img.pixelColor(20, 20);
    EXPECT_EQ(px.red(), 255);
    EXPECT_NEAR(px.green(), 128, 3);

    c->KQ_Frame()->setTransparenz(0);
    c->KQ_Frame()->setFuellFarbe("255 000 001");
    c->KQ_ApplyChanges();
    QApplication::processEvents();
    // At full opacity the effect is removed altogether, not kept with a value of 1.
    EXPECT_EQ(c->graphicsEffect(), nullptr);
}

} // namespace
