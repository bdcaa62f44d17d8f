// Text control: measured heights with the bundled font, sizes, colours and flags from record and style,
// alignment letters and the line limit.
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/text_ctrl.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QFontInfo>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Sets values on a text control's record, applies them, and reads the result from the inner label
// or from the height that KQ_Resize returns. The control combines its record with the named style,
// so the tests vary one or the other. Label values follow the record only after KQ_ApplyChanges,
// which make() calls once and a test must call again after further changes. Expected heights are
// whole pixels that depend on the bundled font, with 14 for one line.
class ControlsText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        // The resources folder and the loaded style are shared by the whole process, so each test
        // starts by setting them again, the folder before the style.
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
    }
    void TearDown() override { KQCtrl_ResetBaseHooks(); }

    CKQText *make(const QString &text, const QString &style = "Text")
    {
        // Owned by top, so tests never delete the control.
        auto *t = new CKQText(&top);
        t->KQ_SetStyleName(style);
        t->KQ_Text()->setText(text);
        t->KQ_ApplyChanges();
        return t;
    }

    // As a fixture member it is destroyed after TearDown, so the controls are still alive while
    // the hooks are reset.
    QWidget top;
};

} // namespace

TEST_F(ControlsText, BundledFontIsInUse)
{
    EXPECT_EQ(KX_Font_Init(), "DejaVu Sans");
    // QFontInfo gives the font actually matched. QFont::family() would only repeat the requested
    // name and hide a fallback.
    EXPECT_EQ(QFontInfo(KX_DefaultFont()).family(), "DejaVu Sans");
    EXPECT_NEAR(KX_Font_Size(KX_DefaultFont()), 12.0, 0.01);
}

// Heights of a text at given widths with the bundled DejaVu Sans 12 (one line is 14 high).
TEST_F(ControlsText, MeasuredHeightsForWidthsTable)
{
    const QString text = "Der schnelle braune Fuchs springt über den faulen Hund";
    struct Case
    {
        qreal width;
        qreal height;
    };
    // Each height is a multiple of the 14 high line: 28 is two lines, 56 is four and 112 is eight.
    const Case cases[] = {{1000, 14}, {400, 14}, {200, 28}, {120, 56}, {60, 112}};
    CKQText *t = make(text);
    for (const Case &c : cases) {
        EXPECT_EQ(t->KQ_Resize(c.width, -1), c.height) << c.width;
        // The control gives the label's own measurement (no frame on a plain text).
        EXPECT_EQ(KX_Ctrl_TextHeight(t->GetLabelCtrl(), QString(KX_OWN_TEXT), c.width), c.height);
    }
    // Height and width are passed by reference. With width 0 going in, the text's natural width
    // comes back in w.
    qreal h = 0, w = 0, line = 0;
    KX_Text_Measure(h, w, line, "AXgj", nullptr, TKXTextAlign::Leading, TKXTextAlign::Leading, false,
                    TKXTextTrimming::None);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(line, 19); // sample height + 5
    EXPECT_NEAR(w, 27.36, 0.5);
}

TEST_F(ControlsText, EmptyTextIsTenHighPlusFrame)
{
    CKQText *t = make("");
    EXPECT_EQ(t->KQ_Resize(200, -1), 10 + t->KQ_Frame_Rand());
    CKQText *framed = make("", "Titel"); // the title style has a fill and a border
    EXPECT_GT(framed->KQ_Frame_Rand(), 0);
    EXPECT_EQ(framed->KQ_Resize(200, -1), 10 + framed->KQ_Frame_Rand());
}

TEST_F(ControlsText, SizeFactorsAndPoints)
{
    struct Case
    {
        QString groesse;
        qreal size;
    };
    // A positive number is a factor on the base size of 12, so "1.1" gives 13.2. A negative one is
    // the size itself, so "-14" gives 14. A word that is no number leaves 12.
    const Case cases[] = {{"1.1", 13.2}, {"-14", 14}, {"2", 24}, {"kein", 12}};
    for (const Case &c : cases) {
        CKQText *t = make("x");
        t->KQ_Text()->setGroesse(c.groesse);
        t->KQ_ApplyChanges();
        EXPECT_NEAR(t->GetLabelCtrl()->Size(), c.size, 0.001) << c.groesse.toStdString();
        EXPECT_NEAR(KX_Font_Size(t->GetLabelCtrl()->Font()), c.size, 0.01);
    }
    // Under the title style ("Text_Groesse=1.1") an empty record size takes the style's factor.
    CKQText *titel = make("x", "Titel");
    EXPECT_NEAR(titel->GetLabelCtrl()->Size(), 13.2, 0.001);
}

TEST_F(ControlsText, ColourAndBoldFromStyleOrRecord)
{
    CKQText *titel = make("x", "Titel");
    EXPECT_EQ(titel->GetLabelCtrl()->Color(), QColor(255, 255, 255));
    EXPECT_TRUE(titel->GetLabelCtrl()->Bold());

    CKQText *plain = make("x");
    EXPECT_EQ(plain->GetLabelCtrl()->Color(), QColor(Qt::black));
    EXPECT_FALSE(plain->GetLabelCtrl()->Bold());

    // Three decimal numbers for red, green and blue. The leading zero is only padding: "034" is
    // 34.
    plain->KQ_Text()->setFarbe("034 187 170");
    plain->KQ_Text()->setKursiv(true);
    plain->KQ_ApplyChanges();
    EXPECT_EQ(plain->GetLabelCtrl()->Color(), QColor(34, 187, 170));
    EXPECT_TRUE(plain->GetLabelCtrl()->Italic());
    // The flag and the font are checked separately, since the flag alone would not show that the
    // font follows it.
    EXPECT_TRUE(plain->GetLabelCtrl()->Font().italic());
}

TEST_F(ControlsText, StyleFlagJIsOnAndNIsOff)
{
    TempHome home;
    QDir().mkpath(home.path() + "/res");
    QFile f(home.path() + "/res/kqstyle_probe.style");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line names a style, a key and a value. Klein has factor 0.9, so its size is 0.9 * 12 =
    // 10.8.
    f.write(
        "*STAND\nFettJ*..*.StyleAktiv=J\nFettJ*..*Text_Fett=J\nFettN*..*.StyleAktiv=J\nFettN*..*Text_Fett=N\n"
        "Klein*..*.StyleAktiv=J\nKlein*..*Text_Groesse=0.9\n");
    // Closing flushes the buffered text to disk before LoadStyle reads it.
    f.close();
    KQFile_SetResourcesDir(home.path() + "/res/");
    // The name "probe" is looked up as kqstyle_probe.style in the folder set just before.
    ASSERT_TRUE(LoadStyle("probe"));
    EXPECT_TRUE(make("x", "FettJ")->GetLabelCtrl()->Bold());
    EXPECT_FALSE(make("x", "FettN")->GetLabelCtrl()->Bold());
    EXPECT_NEAR(make("x", "Klein")->GetLabelCtrl()->Size(), 10.8, 0.001);
    LoadStyle("STANDARD");
    KQFile_SetResourcesDir(QString());
}

TEST_F(ControlsText, AlignmentLettersTable)
{
    struct Case
    {
        QString h, v;
        TKXTextAlign eh, ev;
    };
    // Vertical letters do not follow English: "H" is the leading edge and "T" the trailing one.
    // Empty letters give leading.
    const Case cases[] = {
        {"L", "H", TKXTextAlign::Leading, TKXTextAlign::Leading},
        {"C", "M", TKXTextAlign::Center, TKXTextAlign::Center},
        {"R", "T", TKXTextAlign::Trailing, TKXTextAlign::Trailing},
        {"", "", TKXTextAlign::Leading, TKXTextAlign::Leading},
    };
    for (const Case &c : cases) {
        CKQText *t = make("x");
        t->KQ_Text()->setAusrichtung(c.h);
        t->KQ_Text()->setVertAusrichtung(c.v);
        t->KQ_ApplyChanges();
        EXPECT_EQ(t->GetLabelCtrl()->HorzAlign(), c.eh) << c.h.toStdString();
        EXPECT_EQ(t->GetLabelCtrl()->VertAlign(), c.ev) << c.v.toStdString();
    }
    // An unknown letter leaves the alignment as it was.
    CKQText *t = make("x");
    // Centred first, because with the default leading alignment a kept value and a reset one would
    // look the same.
    t->KQ_Text()->setAusrichtung("C");
    t->KQ_ApplyChanges();
    t->KQ_Text()->setAusrichtung("Q");
    t->KQ_ApplyChanges();
    EXPECT_EQ(t->GetLabelCtrl()->HorzAlign(), TKXTextAlign::Center);
}

TEST_F(ControlsText, LineLimitTable)
{
    // 300 characters, which at width 100 wrap to far more than three lines.
    const QString longText = QString("Wort ").repeated(60);
    // The expected limit is measured from three short sample lines in a label of the same style
    // and rounded up, so it follows the font.
    const qreal three = std::ceil(KX_Ctrl_TextHeight(make("")->GetLabelCtrl(), "Ajgh\nAjgh\nAjgh", 100));
    struct Case
    {
        int limit;
        bool wrap;
        TKXTextTrimming trimming;
        qreal maxHeight; // 0: no limit
    };
    // Limit 1 also turns wrapping off, while 3 keeps it and cuts the height. Both 0 and -1 mean no
    // limit and no trimming.
    const Case cases[] = {
        {1, false, TKXTextTrimming::Character, 14},
        {3, true, TKXTextTrimming::Character, three},
        {0, true, TKXTextTrimming::None, 0},
        {-1, true, TKXTextTrimming::None, 0},
    };
    for (const Case &c : cases) {
        CKQText *t = make(longText);
        t->KQ_Text()->setZeilenBegrenzung(c.limit);
        t->KQ_ApplyChanges();
        EXPECT_EQ(t->GetLabelCtrl()->WordWrap(), c.wrap) << c.limit;
        EXPECT_EQ(t->GetLabelCtrl()->Trimming(), c.trimming) << c.limit;
        const qreal h = t->KQ_Resize(100, -1);
        // Without a limit only a lower bound is checked: over 100 means more than seven lines of
        // 14.
        if (c.maxHeight > 0)
            EXPECT_EQ(h, c.maxHeight) << c.limit;
        else
            EXPECT_GT(h, 100) << c.limit;
    }
    // A short text stays at least 10 high under a limit.
    CKQText *shortText = make("");
    shortText->KQ_Text()->setZeilenBegrenzung(3);
    shortText->KQ_ApplyChanges();
    EXPECT_EQ(shortText->KQ_Resize(100, -1), 10);
}

TEST_F(ControlsText, HtmlDisplayUsesTheRegisteredViewer)
{
    QString shown;
    // A plain CKQContent serves as the viewer, so the test needs no real HTML widget. The text
    // given to it is caught by the second hook.
    KQText_HtmlViewerHooks().create = [](QWidget *owner) {
        auto *v = new CKQContent(owner);
        return static_cast<CKQCtrl_Base *>(v);
    };
    KQText_HtmlViewerHooks().setHtml = [&](CKQCtrl_Base *, const QString &html) { shown = html; };
    CKQText *t = make("");
    // Named before the viewer is made, because the viewer's name is this one plus "_browser".
    t->setObjectName("W_T");
    t->SetHtmlAnzeige(true);
    t->KQ_Text()->setText("<b>fett</b>");
    t->KQ_ApplyChanges();
    EXPECT_EQ(shown, "<b>fett</b>");
    ASSERT_NE(t->HtmlViewerBrowser(), nullptr);
    EXPECT_EQ(t->HtmlViewerBrowser()->objectName(), "W_T_browser");
    EXPECT_FALSE(t->GetLabelCtrl()->Visible());
    // The setHtml hook refers to the local variable shown, so it must not outlive this test.
    KQText_HtmlViewerHooks() = {};
}
