// Button and badge: caption prefixes, badge counts, layout rules, and clicks from the pointer and the
// keyboard, including the click swallowed after a drag.
#include "controls/button_ctrl.h"
#include "controls/gui_helpers.h"
#include "controls/scroll_box.h"
#include "controls/style_store.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ControlsButton : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQScrollbox_ResetHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        top.resize(600, 400);
    }
    void TearDown() override { KQCtrl_ResetBaseHooks(); }

    void show()
    {
        top.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    }

    QWidget top;
};

} // namespace

TEST_F(ControlsButton, CaptionPrefixesTable)
{
    struct Case
    {
        QString value;
        QString bild;
        QString text;
    };
    const Case cases[] = {
        {"OK", "", "OK"},
        {"{IW_A}Speichern", "IW_A", "Speichern"},
        {"{BADGE:3}Post", "", "Post"},
        {"{BADGE:3}{IW_A}Post", "IW_A", "Post"},
        {"{IW_A}{IW_B}Zwei", "IW_B", "Zwei"}, // the last image prefix wins
        {"{IW_A}", "IW_A", ""},
        {"{offen ohne Ende", "", "{offen ohne Ende"},
        {"{IW_A}{rest", "IW_A", "{rest"},
        {"Text {IW_A}", "", "Text {IW_A}"}, // prefixes only at the start
    };
    for (const Case &c : cases) {
        CKQButton bt(&top);
        bt.KQ_SetValue(c.value);
        EXPECT_EQ(bt.KQ_BildAligned()->Bild(), c.bild) << c.value.toStdString();
        EXPECT_EQ(bt.KQ_Text()->Text(), c.text) << c.value.toStdString();
        EXPECT_EQ(bt.KQ_Value(), "{" + c.bild + "}" + c.text);
    }
}

TEST_F(ControlsButton, BadgeCountsTable)
{
    struct Case
    {
        QString count;
        bool visible;
        QString text;
    };
    const Case cases[] = {{"9", true, "9"}, {"1", true, "1"}, {"10", true, "9+"}, {"250", true, "9+"},
                          {"0", false, ""}, {"", false, ""},  {"abc", false, ""}};
    for (const Case &c : cases) {
        CKQButton bt(&top);
        bt.SetBadge("5"); // a visible badge first, so hiding is tested too
        bt.SetBadge(c.count);
        ASSERT_NE(bt.Badge(), nullptr);
        EXPECT_EQ(bt.Badge()->KQ_Sichtbar(), c.visible) << c.count.toStdString();
        if (c.visible) {
            EXPECT_EQ(bt.Badge()->KQ_Text()->Text(), c.text);
            EXPECT_EQ(bt.Badge()->width(), bt.Badge()->height()); // a square
            EXPECT_EQ(bt.Badge()->pos(), QPoint(0, 0));
        }
    }
}

TEST_F(ControlsButton, ImagePrefixWithoutTextShowsIconAlone)
{
    CKQButton bt(&top);
    bt.KQ_SetValue("{IW_KQ_NAVI_TOP_64}");
    bt.KQ_Resize(200, -1);
    EXPECT_TRUE(bt.NurBildAnzeige());
    EXPECT_TRUE(bt.IconPart()->KQ_Sichtbar());
    EXPECT_FALSE(bt.TextPart()->KQ_Sichtbar());
    EXPECT_EQ(bt.IconPart()->KQ_Align(), TKQAlign::Client);
    EXPECT_FALSE(bt.IconPart()->Bitmap().isNull());
}

TEST_F(ControlsButton, NarrowButtonWithIconShowsOnlyTheIcon)
{
    CKQButton bt(&top);
    bt.KQ_SetValue("{IW_KQ_NAVI_TOP_64}Nach oben");
    bt.KQ_Resize(50, -1);
    EXPECT_TRUE(bt.NurBildAnzeige());
    bt.KQ_Resize(200, -1);
    EXPECT_FALSE(bt.NurBildAnzeige());
    EXPECT_TRUE(bt.TextPart()->KQ_Sichtbar());
    EXPECT_EQ(bt.IconPart()->KQ_Align(), TKQAlign::Left);
    bt.KQ_BildAligned()->setAusrichtung("R");
    bt.KQ_Resize(210, -1);
    EXPECT_EQ(bt.IconPart()->KQ_Align(), TKQAlign::Right);
}

TEST_F(ControlsButton, BadgePrefixAndTextShowsTextOnly)
{
    CKQButton bt(&top);
    bt.KQ_SetValue("{BADGE:4}Nachrichten");
    bt.KQ_Resize(200, -1);
    EXPECT_FALSE(bt.IconPart()->KQ_Sichtbar());
    EXPECT_TRUE(bt.TextPart()->KQ_Sichtbar());
    EXPECT_EQ(bt.TextPart()->GetLabelCtrl()->Text(), "Nachrichten");
}

TEST_F(ControlsButton, HeightLimits)
{
    CKQButton normal(&top);
    normal.KQ_SetValue("OK");
    const qreal h = normal.KQ_Resize(200, -1);
    EXPECT_GE(h - normal.KQ_Frame_Rand(), 32);

    CKQButton low(&top);
    low.SetIgnoreMinHoehe(true);
    low.KQ_Text()->setZeilenBegrenzung(3);
    low.KQ_SetValue("OK");
    EXPECT_LT(low.KQ_Resize(200, -1) - low.KQ_Frame_Rand(), 32);

    CKQButton tall(&top);
    tall.KQ_Text()->setZeilenBegrenzung(200);
    tall.KQ_SetValue(QString("Wort ").repeated(400));
    EXPECT_EQ(tall.KQ_Resize(100, -1), 500 + tall.KQ_Frame_Rand());
}

TEST_F(ControlsButton, LineLimitComesFromStyleAndOneLineAlignsTop)
{
    CKQButton bt(&top);
    bt.KQ_SetValue("OK");
    bt.KQ_Resize(200, -1);
    EXPECT_EQ(bt.KQ_Text()->ZeilenBegrenzung(), 2); // "Button*..*Text_ZeilenBegrenzung=2"
    EXPECT_EQ(bt.KQ_Text()->VertAusrichtung(), "M");
    CKQButton one(&top);
    one.KQ_Text()->setZeilenBegrenzung(1);
    one.KQ_SetValue("{IW_KQ_NAVI_TOP_64}OK");
    one.KQ_Resize(200, -1);
    EXPECT_EQ(one.KQ_Text()->VertAusrichtung(), "H");
    EXPECT_TRUE(one.IconPart()->Interpolation());
}

TEST_F(ControlsButton, MouseClickRaisesOneClick)
{
    auto *bt = new CKQButton(&top);
    bt->setGeometry(10, 10, 200, 40);
    bt->KQ_SetValue("OK");
    int clicks = 0;
    bt->SetOnButtonClick([&](CKQButton *b) {
        EXPECT_EQ(b, bt);
        ++clicks;
    });
    show();
    QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(bt->hasFocus());
    QTest::mouseClick(bt, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    // Released outside: no click.
    QTest::mousePress(bt, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(bt, Qt::LeftButton, {}, QPoint(250, 20));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsButton, EnterAndSpaceRaiseOneClickEach)
{
    auto *bt = new CKQButton(&top);
    bt->setGeometry(10, 10, 200, 40);
    bt->KQ_SetValue("OK");
    int clicks = 0;
    QList<int> otherKeys;
    bt->SetOnButtonClick([&](CKQButton *) { ++clicks; });
    bt->SetOnButtonKeyUp([&](QObject *, int &key, QChar &, Qt::KeyboardModifiers) { otherKeys << key; });
    show();
    bt->setFocus();
    QTest::keyClick(bt, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(bt, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(bt, Qt::Key_A);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(otherKeys, QList<int>{Qt::Key_A});
}

TEST_F(ControlsButton, DragOnButtonInScrollBoxRaisesNoClick)
{
    auto *box = new CKQScrollbox(&top);
    box->setGeometry(0, 0, 300, 200);
    box->SetNeverScrollbars(true);
    QList<CKQButton *> buttons;
    for (int i = 0; i < 20; ++i) {
        auto *bt = new CKQButton;
        bt->KQ_SetValue(QString("Knopf %1").arg(i));
        bt->KQ_SetAlign(TKQAlign::Top);
        box->KQ_AddChild(bt);
        buttons << bt;
    }
    box->RefreshContentSize();
    ASSERT_GT(box->Scrollbox()->ContentSize().height(), 400);
    int clicks = 0;
    for (auto *bt : buttons)
        bt->SetOnButtonClick([&](CKQButton *) { ++clicks; });
    show();
    CKQButton *bt = buttons[2];
    const QPoint start(50, 10);
    QTest::mousePress(bt, Qt::LeftButton, {}, start);
    for (int dy = 10; dy <= 60; dy += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(0, dy)),
                         bt->mapToGlobal(QPointF(start - QPoint(0, dy))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bt, &move);
    }
    const QPoint end = bt->mapFromGlobal(bt->mapToGlobal(start));
    EXPECT_GT(box->ViewportPosition().y(), 10);
    QTest::mouseRelease(bt, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks, 0);
    Q_UNUSED(end);

    // A press and release without movement still clicks.
    QTest::mouseClick(buttons[5], Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsButton, PartsAreNamedAfterTheButton)
{
    CKQButton bt(&top);
    bt.setObjectName("W_Knopf");
    EXPECT_EQ(bt.IconPart()->objectName(), "W_Knopf_bild");
    EXPECT_EQ(bt.TextPart()->objectName(), "W_Knopf_txt");
    bt.KQ_SetStyleName("NaviTop_Button");
    EXPECT_EQ(bt.TextPart()->FKQBase.StyleName, "NaviTop_Button");
}
