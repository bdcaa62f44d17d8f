// Tooltip: placement below, above and shifted inside the main form, width, hint line, following the
// control every 300 ms and dropping a destroyed control.
#include "controls/style_store.h"
#include "controls/tooltip.h"
#include "foundation/work_folder.h"
#include "tests/controls/ctrl_test_print.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ControlsTooltip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQCtrl_ResetBaseHooks();
        KQFile_SetResourcesDir(QString());
        LoadStyle("STANDARD");
        form = new QWidget;
        form->resize(800, 600);
        KQTooltip_SetMainForm(form);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    void TearDown() override
    {
        KQTooltip_Set(nullptr, QString(), QString());
        delete KQTooltip_Instance();
        delete form;
        KQTooltip_SetMainForm(nullptr);
        KQCtrl_ResetBaseHooks();
    }
    QWidget *ctrlAt(const QRect &r)
    {
        auto *c = new CKQContent(form);
        c->setGeometry(r);
        c->show();
        return c;
    }

    QWidget *form = nullptr;
};

} // namespace

TEST_F(ControlsTooltip, PlacementAtTheEdgesTable)
{
    struct Case
    {
        const char *name;
        QRect ctrl;
        QPoint expected; // top-left of the tooltip; -1 = computed from the tooltip's size
        bool above;
        bool shifted;
    };
    const Case cases[] = {
        {"below, left-aligned", {100, 100, 120, 30}, {100, 132}, false, false},
        {"near the right edge: ends 2 inside", {700, 100, 80, 30}, {-1, 132}, false, true},
        {"near the bottom: above the control", {100, 560, 120, 30}, {100, -1}, true, false},
        {"bottom-right corner: both", {760, 570, 30, 20}, {-1, -1}, true, true},
    };
    for (const Case &c : cases) {
        QWidget *ctrl = ctrlAt(c.ctrl);
        KQTooltip_Set(ctrl, "Hilfe", QString());
        CKQTooltip *tip = KQTooltip_Instance();
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->isVisible()) << c.name;
        EXPECT_EQ(tip->width(), 300) << c.name;
        const int x = c.shifted ? 800 - 2 - tip->width() : c.expected.x();
        const int y = c.above ? c.ctrl.top() - 2 - tip->height() : c.expected.y();
        EXPECT_EQ(tip->pos(), QPoint(x, y)) << c.name;
        EXPECT_LE(tip->geometry().right(), 799) << c.name;
        delete ctrl;
    }
}

TEST_F(ControlsTooltip, WidthFollowsWiderControlsAndHintAlone)
{
    QWidget *wide = ctrlAt({10, 10, 450, 30});
    KQTooltip_Set(wide, QString(), "Nur ein Hinweis");
    CKQTooltip *tip = KQTooltip_Instance();
    EXPECT_EQ(tip->width(), 450);
    EXPECT_FALSE(tip->TextPart()->KQ_Sichtbar());
    EXPECT_TRUE(tip->HinweisPart()->KQ_Sichtbar());
    EXPECT_EQ(tip->HinweisPart()->FKQBase.StyleName, "Tooltip_Hinweis");
    EXPECT_EQ(tip->TextPart()->FKQBase.StyleName, "Tooltip_Text");

    const int oneLine = tip->height();
    KQTooltip_Set(wide, "Text", "Hinweis");
    EXPECT_GT(tip->height(), oneLine);

    KQTooltip_Set(wide, QString(), QString()); // empty texts hide it
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(tip->LinkedCtrl(), nullptr);
    EXPECT_FALSE(tip->Timer()->isActive());
}

TEST_F(ControlsTooltip, FollowsItsControlEvery300Ms)
{
    QWidget *ctrl = ctrlAt({100, 100, 120, 30});
    KQTooltip_Set(ctrl, "Hilfe", QString());
    CKQTooltip *tip = KQTooltip_Instance();
    EXPECT_EQ(tip->Timer()->interval(), 300);
    EXPECT_TRUE(tip->Timer()->isActive());
    ctrl->move(150, 200);
    EXPECT_EQ(tip->pos(), QPoint(100, 132)); // not before the tick
    QTest::qWait(400);
    EXPECT_EQ(tip->pos(), QPoint(150, ctrl->y() + ctrl->height() + 2));
}

TEST_F(ControlsTooltip, DestroyedControlHidesTheTooltip)
{
    QWidget *ctrl = ctrlAt({100, 100, 120, 30});
    KQTooltip_Set(ctrl, "Hilfe", QString());
    CKQTooltip *tip = KQTooltip_Instance();
    ASSERT_TRUE(tip->isVisible());
    delete ctrl;
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(tip->LinkedCtrl(), nullptr);
    EXPECT_FALSE(tip->Timer()->isActive());
}

TEST_F(ControlsTooltip, BaseHookReachesTheTooltip)
{
    KQTooltip_InstallHook();
    auto *ctrl = new CKQContent(form);
    ctrl->setGeometry(50, 50, 100, 20);
    ctrl->show();
    ctrl->KQ_Tooltip()->setText("Vom Steuerelement");
    ctrl->KQ_Tooltip_Anzeigen();
    ASSERT_NE(KQTooltip_Instance(), nullptr);
    EXPECT_EQ(KQTooltip_Instance()->LinkedCtrl(), ctrl);
    EXPECT_TRUE(KQTooltip_Instance()->isVisible());
    // The tooltip's own parts never become its linked control.
    KQTooltip_Set(KQTooltip_Instance()->TextPart(), "x", "y");
    EXPECT_FALSE(KQTooltip_Instance()->isVisible());
}
