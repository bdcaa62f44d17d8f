#include "shell/navi_bar.h"

#include "navi_test_support.h"
#include "obj_ctrl_fixture.h"

#include "controls/button_ctrl.h"
#include "controls/text_ctrl.h"
#include "foundation/error_handler.h"

namespace {

class ShellNaviBar : public ShellNaviFixture
{
protected:
    void SetUp() override
    {
        ShellNaviFixture::SetUp();
        bar = new CKQNaviTop(host.get());
        bar->show();
        bar->KQ_Resize(800, -1);
    }
    void TearDown() override
    {
        delete bar.data();
        ShellNaviFixture::TearDown();
    }
    QPointer<CKQNaviTop> bar;
};

TEST_F(ShellNaviBar, NeedsTheMainForm)
{
    try {
        CKQNaviTop orphan(nullptr);
        FAIL() << "built without main form";
    } catch (const EKQ_Exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("MainForm not defined for CKQNaviTop"));
    }
}

TEST_F(ShellNaviBar, PartsTitleAndPublishedMenuButton)
{
    EXPECT_EQ(bar->objectName(), QStringLiteral("NaviTop"));
    EXPECT_EQ(bar->BackButton()->objectName(), QStringLiteral("NaviTop_Back"));
    EXPECT_EQ(bar->TitelCtrl()->objectName(), QStringLiteral("NaviTop_Titel"));
    EXPECT_EQ(bar->MenueButton()->objectName(), QStringLiteral("NaviTop_Menue"));
    EXPECT_EQ(bar->Titel(), QStringLiteral("Navi wird geladen..."));
    EXPECT_EQ(KQMainMenue_MenueButton(), bar->MenueButton());
    bar->SetTitel(QStringLiteral("Kunden"));
    EXPECT_EQ(bar->Titel(), QStringLiteral("Kunden"));
    EXPECT_DOUBLE_EQ(bar->BTBreite(), 3 * bar->BTHoehe());
}

TEST_F(ShellNaviBar, BadgeOnTheMenuButton)
{
    const struct
    {
        QString badge;
        bool shown;
        QString text;
    } cases[] = {{QStringLiteral("3"), true, QStringLiteral("3")},
                 {QStringLiteral("12"), true, QStringLiteral("9+")},
                 {QStringLiteral("0"), false, QString()},
                 {QStringLiteral("x"), false, QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.badge.toStdString());
        bar->SetBadge(c.badge);
        KQ_Badge *b = bar->MenueButton()->Badge();
        const bool shown = b && b->KQ_Sichtbar();
        EXPECT_EQ(shown, c.shown);
        if (c.shown) {
            EXPECT_EQ(b->KQ_Text()->Text(), c.text);
        }
    }
}

TEST_F(ShellNaviBar, HiddenBackButtonKeepsTheTitlePlace)
{
    const QRect before = bar->TitelCtrl()->geometry();
    bar->SetBack(false);
    bar->KQ_Resize(800, -1);
    EXPECT_FALSE(bar->Back());
    EXPECT_TRUE(bar->BackButton()->isHidden());
    EXPECT_EQ(bar->TitelCtrl()->geometry().left(), before.left());
    EXPECT_EQ(bar->TitelCtrl()->geometry().width(), before.width());
}

TEST_F(ShellNaviBar, WindowOptionsSetBackAndMenuFlags)
{
    const struct
    {
        const char *options;
        bool back, logout, verteiler, settings;
    } cases[] = {
        {"", true, true, true, true},
        {";NOCLOSE;", false, true, true, true},
        {";NOMENU;", true, true, false, true},
        {";NOLOGOUT;NOSETTINGS;", true, false, true, false},
        {";NOTOP;", true, true, true, true},
        {";NOCLOSE;NOLOGOUT;NOMENU;NOSETTINGS;", false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        bar->SetFensterOptionen(QString::fromLatin1(c.options));
        EXPECT_EQ(bar->Back(), c.back);
        const RKQMainMenue_Settings s = KQMainMenue_Settings();
        EXPECT_EQ(s.Logout, c.logout);
        EXPECT_EQ(s.Verteiler, c.verteiler);
        EXPECT_EQ(s.Settings, c.settings);
    }
}

TEST_F(ShellNaviBar, BackClickSendsTheNavigationEvent)
{
    KQNavi_InstallMenueAction();
    QTest::mouseClick(bar->BackButton(), Qt::LeftButton);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].text, QStringLiteral("*NAVI:BACK"));
    EXPECT_EQ(sink.events[0].ctrl.data(), window.data()) << "raised on the active window";
}

TEST_F(ShellNaviBar, WithoutActionTheBackButtonDoesNothing)
{
    QTest::mouseClick(bar->BackButton(), Qt::LeftButton);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(ShellNaviBar, CommandsBecomeEventsAndLogoutAsks)
{
    int fragen = 0;
    KQNavi_Env().beendenFrage = [&] { ++fragen; };
    const QString keys[] = {QStringLiteral("BACK"), QStringLiteral("VERTEILER"), QStringLiteral("CONFIG"),
                            QStringLiteral("KUNDE_42")};
    for (const QString &k : keys)
        KQNavi_SendCommand(k);
    KQNavi_SendCommand(QStringLiteral("LOGOUT"));
    EXPECT_EQ(eventTexts(),
              std::vector<QString>({QStringLiteral("*NAVI:BACK"), QStringLiteral("*NAVI:VERTEILER"),
                                    QStringLiteral("*NAVI:CONFIG"), QStringLiteral("*NAVI:KUNDE_42")}));
    EXPECT_EQ(fragen, 1);
}

// The whole road through the real object controller: the event is rewritten for the active window.
class ShellNaviBarServer : public ObjCtrlFixture
{
};

TEST_F(ShellNaviBarServer, BackClickReachesTheServerAsWindowEvent)
{
    buildWindow({button(QStringLiteral("W1"), QStringLiteral("B1"))});
    ASSERT_NE(ctrl->GetActiveWindow(), nullptr);
    QWidget host;
    host.resize(800, 600);
    host.show();
    CKQNaviTop bar(&host);
    bar.show();
    bar.KQ_Resize(800, -1);
    KQNavi_Env() = KQNaviEnv();
    KQNavi_InstallMenueAction();
    QTest::mouseClick(bar.BackButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return wire.messages().size() == 1 && ctrl->OCE_Count() == 0; }));
    EXPECT_EQ(wire.messages().value(0),
              QStringLiteral("OC") + QChar(0x02) + QStringLiteral("FENSTER:W1:*NAVI:BACK") + QChar(0x02));
    KQMainMenue_SetAction({});
}

} // namespace
