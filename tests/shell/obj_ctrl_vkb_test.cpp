// Object controller: layout dimensions, on-screen keyboard state, logout countdown and the shell hooks.
#include "tests/shell/obj_ctrl_fixture.h"

#include "controls/window.h"
#include "foundation/number_utils.h"

#include <gtest/gtest.h>

TEST(ShellObjCtrlDims, ObjectsPerRowAndUsableHeight)
{
    const struct
    {
        qreal w, h, navi, info;
        int n;
        qreal def, usable, top;
    } cases[] = {
        {1000, 700, -1, -1, 2, 350, 696, 0}, // round(2.8) = 3 does not fit in 980
        {150, 700, -1, -1, 1, 200, 696, 0},  // the minimum width 200
        {1500, 700, 50, 20.5, 4, 350, 625, 53},
        {725, 300.7, -1, -1, 2, 350, 296, 0}, // 705 / 350 rounds to 2 and 705 fits
        {720, 300, -1, -1, 1, 350, 296, 0},   // 700 / 350 = 2, but 705 does not fit
        {380, 100, -1, -1, 1, 350, 96, 0},
    };
    for (const auto &c : cases) {
        const KQObjCtrlDims d = KQObjCtrl_CalcDims(c.w, c.h, c.navi, c.info, 350);
        EXPECT_EQ(d.objProZeile, c.n) << c.w;
        EXPECT_DOUBLE_EQ(d.defWidth, c.def) << c.w;
        EXPECT_DOUBLE_EQ(d.usableHeight, c.usable) << c.w;
        EXPECT_DOUBLE_EQ(d.topOffset, c.top) << c.w;
        EXPECT_DOUBLE_EQ(d.clientWidth, c.w);
    }
}

using ShellObjCtrlVkb = ObjCtrlFixture;

TEST_F(ShellObjCtrlVkb, TheControllerPublishesItsDimensionsThroughTheHooks)
{
    EXPECT_TRUE(KQShell_Exists());
    EXPECT_EQ(KQShell_CtrlsProZeile(), 2);
    EXPECT_EQ(ctrl->ctrls_pro_zeile, 2);
    KQObjCtrl_Env().clientSize = [] { return QSizeF(1500, 800); };
    ctrl->Window_Resize();
    EXPECT_EQ(KQShell_CtrlsProZeile(), 4);
    EXPECT_EQ(KQLayout_ObjProZeile(), 4);
    EXPECT_DOUBLE_EQ(KQLayout_ClientHoeheNutz(), 796);
    ctrl.reset();
    EXPECT_FALSE(KQShell_Exists());
    EXPECT_EQ(KQShell_CtrlsProZeile(), 0);
}

TEST_F(ShellObjCtrlVkb, AKeyboardShownWithoutWindowAdaptsTheNextWindowShown)
{
    ctrl->VKB_Set(QRect(0, 400, 1000, 300));
    EXPECT_TRUE(KQObjCtrl_VKBShown());
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 300);
    EXPECT_TRUE(ctrl->VKB_NeedOffsetChange()) << "pending until a window is shown";
    EXPECT_EQ(ctrl->VKB_Window(), nullptr);
    buildWindow({button(QStringLiteral("W1"), QStringLiteral("B1"))});
    EXPECT_EQ(ctrl->VKB_Window(), ctrl->GetActiveWindow());
    EXPECT_FALSE(ctrl->VKB_NeedOffsetChange());
    ctrl->VKB_Reset();
    EXPECT_FALSE(KQObjCtrl_VKBShown());
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 0);
    EXPECT_FALSE(ctrl->VKB_NeedOffsetChange());
    ctrl->VKB_RecalcBounds(); // keyboard hidden: nothing to do
}

TEST_F(ShellObjCtrlVkb, LogoutCountdownText)
{
    QStringList shown;
    KQObjCtrl_Env().menuLogoutTimer = [&](const QString &t) { shown << t; };
    KQShell_NaviLogoutUpdate(); // no session client: nothing
    EXPECT_TRUE(shown.isEmpty());
    int left = 125;
    bool running = true;
    KQObjCtrl_Env().sessionTimeout = [&](int &s) {
        s = left;
        return running;
    };
    KQShell_NaviLogoutUpdate();
    left = -1;
    KQShell_NaviLogoutUpdate();
    running = false;
    KQShell_NaviLogoutUpdate();
    EXPECT_EQ(shown, QStringList({KQUtils_DurationText(125, true), QStringLiteral("!TIMEOUT"), QString()}));
    KQMain_SetTestUmgebung(QStringLiteral("TEST"));
    running = true;
    left = 125;
    KQShell_NaviLogoutUpdate();
    EXPECT_EQ(shown.last(), KQUtils_DurationText(125, false));
    KQMain_SetTestUmgebung(QString());
}
