// Text field: line-limited height, moving the text into the scroll box and back.
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/text_field.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Checks how a text field chooses between showing its text directly and moving it into a scroll
// box. KQ_Resize takes a width and a maximum height, compares the text's full height with the
// maximum, and moves the inner text part between the field and the scroll content. After a change,
// the tests call KQ_SetNeedResize before resizing again.
class ControlsTextFeld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
    }
    void TearDown() override { KQCtrl_ResetBaseHooks(); }

    static QString lines(int n)
    {
        QStringList l;
        for (int i = 1; i <= n; ++i)
            l << QString("Zeile %1").arg(i);
        // Joined without a trailing line break, so n lines measure as exactly n.
        return l.join('\n');
    }
    static qreal sampleHeight(CKQTextFeld &f, int n)
    {
        QStringList l;
        for (int i = 1; i <= n; ++i)
            l << QString("Beispielzeile %1: Ajgh").arg(i);
        // Measured on the field's own inner label at a width where no sample line wraps, so the
        // result follows the font.
        return std::ceil(KX_Ctrl_TextHeight(f.TextPart()->GetLabelCtrl(), l.join('\n'), 1000));
    }

    QWidget top;
};

} // namespace

TEST_F(ControlsTextFeld, WithoutLimitFiveSampleLinesAndRecordReadsFive)
{
    // Destroyed before its parent top, which therefore does not delete it again.
    CKQTextFeld f(&top);
    f.KQ_Text()->setText(lines(20));
    // With 0 as the maximum the field works it out from its line limit. No limit is set here, so
    // the pass also writes 5 into the record.
    const qreal h = f.KQ_Resize(300, 0);
    EXPECT_EQ(f.KQ_Text()->ZeilenBegrenzung(), 5);
    EXPECT_EQ(h, sampleHeight(f, 5));
    EXPECT_TRUE(f.Scrolling());
    EXPECT_TRUE(f.ScrollPart()->KQ_Sichtbar());
}

TEST_F(ControlsTextFeld, TwoLinesInThreeLineFieldStayDirect)
{
    CKQTextFeld f(&top);
    f.KQ_Text()->setZeilenBegrenzung(3);
    f.KQ_Text()->setText(lines(2));
    const qreal h = f.KQ_Resize(300, 0);
    // Two lines of 14 plus the frame: the height follows the text, not the three line limit.
    EXPECT_EQ(h, 28 + f.KQ_Frame_Rand());
    EXPECT_FALSE(f.Scrolling());
    EXPECT_FALSE(f.ScrollPart()->KQ_Sichtbar());
}

TEST_F(ControlsTextFeld, ExactlyTheMaximumScrolls)
{
    CKQTextFeld f(&top);
    f.KQ_Text()->setText(lines(2));
    f.KQ_Resize(300, 28); // the caller gives the maximum: the two lines need exactly that
    EXPECT_TRUE(f.Scrolling());
    f.KQ_SetNeedResize();
    // One more than the 28 needed is enough to leave the scroll box.
    f.KQ_Resize(300, 29);
    EXPECT_FALSE(f.Scrolling());
}

TEST_F(ControlsTextFeld, ShrinkingTextComesBackFromTheScrollBox)
{
    CKQTextFeld f(&top);
    f.KQ_Text()->setZeilenBegrenzung(3);
    f.KQ_Text()->setText(lines(10));
    f.KQ_Resize(300, 0);
    ASSERT_TRUE(f.Scrolling());
    EXPECT_EQ(f.TextPart()->parentWidget(), f.ScrollPart()->ScrollContent());
    EXPECT_TRUE(f.ScrollPart()->NeedScrollbarVert());
    f.KQ_Text()->setText(lines(1));
    f.KQ_SetNeedResize();
    f.KQ_Resize(300, 0);
    EXPECT_FALSE(f.Scrolling());
    EXPECT_EQ(f.TextPart()->parentWidget(), &f);
    EXPECT_FALSE(f.ScrollPart()->KQ_Sichtbar());
}

TEST_F(ControlsTextFeld, InnerTextIsNeverTrimmedOrLimited)
{
    CKQTextFeld f(&top);
    f.KQ_Text()->setZeilenBegrenzung(2);
    f.KQ_Text()->setText(lines(8));
    f.KQ_Resize(300, 0);
    // The limit of 2 stays on the outer record. The inner text has none, so it keeps its full
    // height of 8 * 14 = 112 for scrolling.
    EXPECT_EQ(f.TextPart()->KQ_Text()->ZeilenBegrenzung(), -1);
    EXPECT_EQ(f.TextPart()->GetLabelCtrl()->Trimming(), TKXTextTrimming::None);
    EXPECT_EQ(f.TextPart()->MaxTextHoehe(), 0);
    EXPECT_EQ(f.TextPart()->height(), 8 * 14);
}

TEST_F(ControlsTextFeld, StyleNamesAndFillColour)
{
    CKQTextFeld f(&top);
    f.KQ_SetStyleName("Titel");
    EXPECT_EQ(f.TextPart()->FKQBase.StyleName, "Titel");
    // The field's style name goes to the text part only; the scroll box keeps its own.
    EXPECT_EQ(f.ScrollPart()->FKQBase.StyleName, "TextFeld");
    f.KQ_Frame()->setFuellFarbe("010 020 030");
    f.FKQBase.SendRKlickToServer = true;
    f.KQ_ApplyChanges();
    EXPECT_EQ(f.ScrollPart()->KQ_Frame()->FuellFarbe(), "010 020 030");
    EXPECT_EQ(f.TextPart()->KQ_Frame()->FuellFarbe(), "010 020 030");
    EXPECT_TRUE(f.TextPart()->FKQBase.SendRKlickToServer);
}
