// Long texts: a label shows the head and tail of a text past its bound while the record keeps the whole
// text, lays its text out once per change (not at every paint or layout pass), and the measuring's tables
// stay bounded however long the texts are.
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/text_ctrl.h"
#include "controls/text_field.h"
#include "controls/tooltip.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kEllipsis = QStringLiteral(" \u2026 ");

// Words with line breaks now and then, n characters long.
QString longText(qsizetype n, QChar seed = QLatin1Char('a'))
{
    QString s;
    s.reserve(n + 16);
    for (int i = 0; s.size() < n; ++i) {
        s += QString(seed) + QString::number(i);
        s += i % 23 == 22 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    s.truncate(n);
    return s;
}

QString boundedShape(const QString &text)
{
    return text.left(KX_TEXT_SHOWN_HEAD) + kEllipsis + text.right(KX_TEXT_SHOWN_TAIL);
}

class ControlsTextLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        top.resize(400, 300);
    }
    void TearDown() override { KQCtrl_ResetBaseHooks(); }

    CKQText *make(const QString &text)
    {
        auto *t = new CKQText(&top);
        t->KQ_Text()->setText(text);
        t->KQ_ApplyChanges();
        t->show();
        return t;
    }

    QWidget top;
};

} // namespace

TEST(ControlsTextHeadTail, ALabelShowsALongTextByItsHeadAndTailOnly)
{
    const QString huge = longText(1000000);
    const QString shown = KX_Text_Shown(huge);
    EXPECT_EQ(shown.size(), KX_TEXT_SHOWN_HEAD + 3 + KX_TEXT_SHOWN_TAIL);
    EXPECT_EQ(shown, boundedShape(huge));
    const QString atBound = huge.left(KX_TEXT_SHOWN_HEAD + 3 + KX_TEXT_SHOWN_TAIL);
    EXPECT_EQ(KX_Text_Shown(atBound), atBound);
}

TEST_F(ControlsTextLayout, TheRecordKeepsTheWholeTextAndTheLabelShowsItsHeadAndTail)
{
    const QString whole = longText(1000000);
    CKQText *t = make(whole);
    EXPECT_EQ(t->KQ_Text()->Text(), whole);
    EXPECT_EQ(t->GetLabelCtrl()->Text(), boundedShape(whole));
    EXPECT_EQ(t->KX_OwnText(), boundedShape(whole));

    // A text within the bound is shown whole.
    const QString fits = longText(KX_TEXT_SHOWN_HEAD + 3 + KX_TEXT_SHOWN_TAIL);
    t->KQ_Text()->setText(fits);
    t->KQ_ApplyChanges();
    EXPECT_EQ(t->GetLabelCtrl()->Text(), fits);
}

// The height the label answers from its kept layout is the measuring's for the same text.
TEST_F(ControlsTextLayout, KeptLayoutHeightIsTheMeasuredHeightTable)
{
    struct Case
    {
        const char *name;
        QString text;
        bool wrap;
    };
    const Case cases[] = {
        {"one word", "Wort", true},
        {"wrapped sentence", "Der schnelle braune Fuchs springt über den faulen Hund", true},
        {"line breaks", "eins\nzwei\n\ndrei", true},
        {"line breaks without wrap", "eins\nzwei\ndrei", false},
        {"server line break marks", QString("eins") + QChar(0x008A) + "zwei", true},
        {"empty", "", true},
        {"long", longText(5000), true},
    };
    for (const Case &c : cases) {
        _CKQLabel label;
        label.SetText(c.text);
        label.SetWordWrap(c.wrap);
        const QFont font = label.Font();
        for (qreal width : {60.0, 200.0, 1000.0}) {
            qreal h = 0, w = width, line = 0;
            KX_Text_Measure(h, w, line, c.text, &font, TKXTextAlign::Leading, TKXTextAlign::Leading, c.wrap,
                            TKXTextTrimming::None);
            EXPECT_EQ(KX_Ctrl_TextHeight(&label, QString(KX_OWN_TEXT), width),
                      h == 0 ? KX_TEXT_EMPTY_HEIGHT : h)
                << c.name << " at " << width;
        }
    }
}

TEST_F(ControlsTextLayout, ATextIsLaidOutOncePerChangeNotAtEveryPaintOrPass)
{
    CKQText *t = make(longText(200000));
    t->KQ_Resize(300, -1);
    QPixmap shot = t->grab(QRect(0, 0, 300, 200));
    ASSERT_FALSE(shot.isNull());
    const _CKQLabel *label = t->GetLabelCtrl();
    const int settled = label->LayoutPasses();
    EXPECT_GE(settled, 1);
    EXPECT_LE(settled, 2); // the layout pass's width and the painted width may differ by rounding

    // Paints, layout passes at the same width and measuring the own text: nothing is laid out again.
    for (int i = 0; i < 5; ++i) {
        t->grab(QRect(0, 200 * i, 300, 200));
        t->KQ_Resize(300, -1);
        t->KQ_SetNeedResize();
        t->KQ_Resize(300, -1);
        KX_Ctrl_TextHeight(label, QString(KX_OWN_TEXT), 300);
    }
    EXPECT_EQ(label->LayoutPasses(), settled);

    // The same text again is no change.
    t->KQ_Text()->setText(longText(200000));
    t->KQ_ApplyChanges();
    t->KQ_Resize(300, -1);
    t->grab(QRect(0, 0, 300, 200));
    EXPECT_EQ(label->LayoutPasses(), settled);

    struct Change
    {
        const char *name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"text", [&] { t->KQ_Text()->setText(longText(200000, QLatin1Char('b'))); }},
        {"size", [&] { t->KQ_Text()->setGroesse("1.5"); }},
        {"bold", [&] { t->KQ_Text()->setFett(true); }},
        {"line limit", [&] { t->KQ_Text()->setZeilenBegrenzung(1); }},
    };
    for (const Change &c : changes) {
        const int before = label->LayoutPasses();
        c.apply();
        t->KQ_ApplyChanges();
        t->KQ_Resize(300, -1);
        t->grab(QRect(0, 0, 300, 200));
        EXPECT_GE(label->LayoutPasses(), before + 1) << c.name;
        EXPECT_LE(label->LayoutPasses(), before + 2) << c.name;
        // ... and once laid out, it stays.
        const int after = label->LayoutPasses();
        t->grab(QRect(0, 0, 300, 200));
        t->KQ_SetNeedResize();
        t->KQ_Resize(300, -1);
        EXPECT_EQ(label->LayoutPasses(), after) << c.name;
    }
}

TEST_F(ControlsTextLayout, ATextFieldWithAMillionCharactersScrollsTheCutTextAndKeepsTheWholeOne)
{
    const QString whole = longText(1000000);
    auto *f = new CKQTextFeld(&top);
    f->KQ_Text()->setText(whole);
    f->KQ_SetNeedApplyChanges();
    f->show();
    const qreal h = f->KQ_Resize(380, 0);
    EXPECT_TRUE(f->Scrolling());
    EXPECT_LT(h, 200); // five lines high
    EXPECT_EQ(f->KQ_Text()->Text(), whole);
    EXPECT_EQ(f->TextPart()->KQ_Text()->Text(), whole);
    const _CKQLabel *label = f->TextPart()->GetLabelCtrl();
    EXPECT_EQ(label->Text(), boundedShape(whole));
    // The text is as tall as its shown part: thousands of lines, not the million characters' hundreds of
    // thousands.
    EXPECT_GT(f->TextPart()->height(), 5000);
    EXPECT_LT(f->TextPart()->height(), 100000);

    f->grab();
    const int settled = label->LayoutPasses();
    EXPECT_LE(settled, 3);
    for (int i = 0; i < 5; ++i) {
        f->KQ_SetNeedResize();
        f->KQ_Resize(380, 0);
        f->grab();
    }
    EXPECT_EQ(label->LayoutPasses(), settled);
}

TEST_F(ControlsTextLayout, TheTooltipShowsTheCutTextAndLaysItOutOnceForRepeatedHovers)
{
    auto *form = new QWidget;
    form->resize(800, 600);
    KQTooltip_SetMainForm(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    auto *ctrl = new CKQContent(form);
    ctrl->setGeometry(10, 10, 200, 30);
    ctrl->show();

    const QString whole = longText(1000000);
    KQTooltip_Set(ctrl, whole, "Hinweis");
    CKQTooltip *tip = KQTooltip_Instance();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->TextPart()->KQ_Text()->Text(), whole);
    EXPECT_EQ(tip->TextPart()->GetLabelCtrl()->Text(), boundedShape(whole));
    tip->grab();
    const int settled = tip->TextPart()->GetLabelCtrl()->LayoutPasses();
    for (int i = 0; i < 5; ++i) {
        KQTooltip_Set(ctrl, whole, "Hinweis");
        tip->grab();
    }
    EXPECT_EQ(tip->TextPart()->GetLabelCtrl()->LayoutPasses(), settled);

    KQTooltip_Set(nullptr, QString(), QString());
    delete KQTooltip_Instance();
    delete form;
    KQTooltip_SetMainForm(nullptr);
}

// However long the texts measured, the measuring's tables hold a bounded number of characters in all,
// and they still answer right afterwards. Texts with line breaks are kept by font, wrap and width; a
// single line that fits by its natural width: the bound holds for both tables together.
TEST_F(ControlsTextLayout, MeasuringTablesStayBoundedForLongTexts)
{
    const QFont font = KX_DefaultFont();
    auto measure = [&](const QString &text, qreal width) {
        qreal h = 0, w = width, line = 0;
        KX_Text_Measure(h, w, line, text, &font, TKXTextAlign::Leading, TKXTextAlign::Leading, true,
                        TKXTextTrimming::None);
        return h;
    };
    const qreal oneLine = measure(QStringLiteral("x"), 1000);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(measure(longText(200000, QChar('a' + i % 26)) + QString::number(i), 300), 1000);
        EXPECT_LE(KX_Text_MeasureCacheChars(), KX_TEXT_MEASURE_CACHE_CHARS);
        // Single lines a few thousand characters long, each one line high at the widest width.
        for (int j = 0; j < 20; ++j) {
            QString single = longText(5000, QChar('A' + j % 26)) + QString::number(i * 20 + j);
            single.replace(QLatin1Char('\n'), QLatin1Char(' '));
            ASSERT_EQ(measure(single, 0), oneLine);
        }
        EXPECT_LE(KX_Text_MeasureCacheChars(), KX_TEXT_MEASURE_CACHE_CHARS);
    }
    EXPECT_EQ(measure(QStringLiteral("eins\nzwei"), 1000), 28);
}
