// The main form with its navigation bar, main menu and status box: the start sequence creates bar and
// menu, windows shown by the scripted TLS test server drive title, back button and menu entries, the
// back button, F4, the menu entries and Escape reach the server or the logout question, the badge
// reaches the bar, and the status box shows, runs and hides the status action.
#include "shell/main_form.h"

#include "controls/button_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/window.h"
#include "foundation/app_exit.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "shell/box_base.h"
#include "shell/box_front.h"
#include "shell/main_menu.h"
#include "shell/navi_bar.h"
#include "shell/obj_ctrl.h"
#include "shell/status_box.h"
#include "tests/shell/main_form_server_fixture.h"
#include "tests/support/test_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class ShellMainFormNavi : public ShellMainFormServerFixture
{
protected:
    // The script's end, while the main thread keeps serving the session's hand-offs.
    bool serverDone()
    {
        return pumpUntil([this] { return server.done(); }) && server.failures().isEmpty();
    }

    // The server creates and shows a window in one exchange.
    static void showWindow(KQTestScript &s, const QString &name, const QString &titel, const QString &options)
    {
        s.send(QStringLiteral("FUNK<02>FENSTER_ERSTELLEN<02>") + name + QStringLiteral("<03>") + titel
               + QStringLiteral("<03>") + options + QStringLiteral("<03><02><01>"))
            .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
            .send(QStringLiteral("FUNK<02>FENSTER_ANZEIGEN<02>") + name + QStringLiteral("<03><02><01>"))
            .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
            .send("Ign<02><01>");
    }
};

} // namespace

TEST_F(ShellMainFormNavi, WindowsDriveTheBarAndTheBackButtonF4AndBackKeyReachTheServer)
{
    KQTestScript &s = server.script();
    s.expect("INIT<02>vorlak_app<02><01>");
    showWindow(s, QStringLiteral("W1"), QStringLiteral("Kunden"), QStringLiteral(";NOMENU;"));
    // The back button, F4 and the hardware back key each send the same navigation event.
    s.expect("OC<02>FENSTER:W1:*NAVI:BACK<02><01>").send("Ign<02><01>");
    s.expect("OC<02>FENSTER:W1:*NAVI:BACK<02><01>").send("Ign<02><01>");
    s.expect("OC<02>FENSTER:W1:*NAVI:BACK<02><01>");
    showWindow(s, QStringLiteral("W2"), QStringLiteral("Start"),
               QStringLiteral(";NOCLOSE;NOLOGOUT;NOMENU;NOSETTINGS;"));
    TMain &f = startAgainstServer();
    CKQNaviTop *bar = f.NaviTop();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(f.MainMenue(), nullptr);
    EXPECT_EQ(KQMainMenue_Active(), f.MainMenue());
    EXPECT_EQ(f.MainMenue()->parentWidget(), f.centralWidget()) << "the drawer covers the form";
    EXPECT_EQ(bar->parentWidget(), f.centralWidget());

    // The first window: title, back button and menu entries from its options.
    ASSERT_TRUE(pumpUntil([&] { return !bar->isHidden() && bar->Titel() == QStringLiteral("Kunden"); }))
        << server.report().toStdString();
    EXPECT_TRUE(bar->Back());
    EXPECT_FALSE(bar->BackButton()->isHidden());
    const RKQMainMenue_Settings menu = KQMainMenue_Settings();
    EXPECT_TRUE(menu.Logout);
    EXPECT_FALSE(menu.Verteiler);
    EXPECT_TRUE(menu.Settings);
    EXPECT_FALSE(bar->MenueButton()->isHidden());
    EXPECT_EQ(f.MainMenue()->MasterButton(), bar->MenueButton());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("vorlak | Kunden"));
    KQ_Fenster *w1 = KQObjCtrl()->Window_Aktiv_Ptr();
    ASSERT_NE(w1, nullptr);
    EXPECT_GE(w1->mapTo(&f, QPoint(0, 0)).y(), bar->mapTo(&f, QPoint(0, 0)).y() + bar->height())
        << "the window lies below the bar";
    EXPECT_GT(bar->height(), 0);

    // The badge goes to the bar's menu button.
    KQMain_SetNotificationBadge(QStringLiteral("12"));
    EXPECT_EQ(badgeText(bar), QStringLiteral("9+"));
    KQMain_SetNotificationBadge(QStringLiteral("0"));
    EXPECT_EQ(badgeText(bar), QString());

    // While the menu is active the ping timer's countdown reaches the drawer through the session
    // client's time-out.
    int left = -1;
    ASSERT_TRUE(KQObjCtrl_Env().sessionTimeout);
    ASSERT_TRUE(pumpUntil([&] { return KQObjCtrl_Env().sessionTimeout(left); }))
        << "the ping timer runs once the opening exchange ended";
    EXPECT_GE(left, 0);
    const QString noCountdown = KQSprache_GetText(QStringLiteral("LOGOUT_TIMEOUT"), QString());
    ASSERT_TRUE(pumpUntil([&] {
        return !f.MainMenue()->LogoutTimer()->isHidden()
               && f.MainMenue()->LogoutTimer()->KQ_Text()->Text() != noCountdown;
    }));

    // A click on the back button, then F4, then the hardware back key.
    const auto sentEvents = [&] {
        int n = 0;
        for (const QByteArray &m : server.received())
            n += m.startsWith("OC") ? 1 : 0;
        return n;
    };
    QTest::mouseClick(bar->BackButton(), Qt::LeftButton, {},
                      QPoint(bar->BackButton()->width() / 2, bar->BackButton()->height() / 2));
    ASSERT_TRUE(pumpUntil([&] { return sentEvents() == 1 && KQObjCtrl()->OCE_Count() == 0; }))
        << server.report().toStdString();
    QTest::keyClick(&f, Qt::Key_F4);
    ASSERT_TRUE(pumpUntil([&] { return sentEvents() == 2 && KQObjCtrl()->OCE_Count() == 0; }))
        << server.report().toStdString();
    int key = Qt::Key_Back;
    QChar ch;
    EXPECT_TRUE(f.Main_KeyUp(&f, key, ch, Qt::NoModifier));
    EXPECT_EQ(key, 0);

    // The second window offers neither back button nor menu.
    ASSERT_TRUE(pumpUntil([&] { return bar->Titel() == QStringLiteral("Start"); }))
        << server.report().toStdString();
    EXPECT_TRUE(serverDone()) << server.report().toStdString();
    EXPECT_FALSE(bar->Back());
    EXPECT_TRUE(bar->BackButton()->isHidden());
    EXPECT_TRUE(bar->MenueButton()->isHidden());
    EXPECT_EQ(f.MainMenue()->MasterButton(), nullptr);
    const RKQMainMenue_Settings none = KQMainMenue_Settings();
    EXPECT_FALSE(none.Logout || none.Verteiler || none.Settings);
    // F4 without a back button sends nothing.
    QTest::keyClick(&f, Qt::Key_F4);
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(sentEvents(), 3);

    // The destroy handler leaves no menu, menu button or action behind.
    form.reset();
    EXPECT_EQ(KQMainMenue_Active(), nullptr);
    EXPECT_EQ(KQMainMenue_MenueButton(), nullptr);
    EXPECT_FALSE(KQMainMenue_Action());
    EXPECT_FALSE(KQObjCtrl_Env().naviVisible);
}

TEST_F(ShellMainFormNavi, MenuEntriesAndEscapeGoToTheServerOrTheLogoutQuestion)
{
    KQTestScript &s = server.script();
    s.expect("INIT<02>vorlak_app<02><01>");
    showWindow(s, QStringLiteral("W1"), QStringLiteral("Kunden"), QString());
    s.expect("OC<02>FENSTER:W1:*NAVI:VERTEILER<02><01>").send("Ign<02><01>");
    TMain &f = startAgainstServer();
    ASSERT_NE(f.NaviTop(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !f.NaviTop()->MenueButton()->isHidden(); }))
        << server.report().toStdString();
    CKQMainMenue *drawer = f.MainMenue();
    KQMain_SetLogin(QStringLiteral("demo"));

    // Escape with a visible menu button opens and closes the drawer instead of asking.
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(drawer->IsOpen());
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(drawer->IsOpen());
    EXPECT_EQ(_KQBox_GetActive(), nullptr);

    // An entry closes the drawer and goes to the server as the window's navigation event.
    drawer->ShowMenue();
    ASSERT_TRUE(drawer->IsOpen());
    drawer->EintragGewaehlt(QStringLiteral("VERTEILER"));
    EXPECT_FALSE(drawer->IsOpen());
    EXPECT_TRUE(serverDone()) << server.report().toStdString();

    // "LOGOUT" asks the question; "YES" ends the session and closes the program.
    drawer->EintragGewaehlt(QStringLiteral("LOGOUT"));
    ASSERT_TRUE(pumpUntil([] { return _KQBox_GetActive() != nullptr; }));
    auto *frage = dynamic_cast<CKQBox *>(_KQBox_GetActive());
    ASSERT_NE(frage, nullptr);
    EXPECT_EQ(frage->TitelLabel()->KQ_Text()->Text(),
              KQSprache_GetText(QStringLiteral("LOGOUT")) + QStringLiteral("?"));
    // A second request while the question is open asks nothing more.
    f.SendNaviCommand(QStringLiteral("LOGOUT"));
    EXPECT_EQ(_KQBox_GetActive(), frage);
    EXPECT_FALSE(KQMain_Beenden());
    frage->SetBoxAntwort(QStringLiteral("YES"));
    ASSERT_TRUE(pumpUntil([&] { return !exits.empty(); })) << "the session end closes the program";
    EXPECT_TRUE(KQMain_Beenden());
    EXPECT_TRUE(f.NaviTop()->isHidden()) << "the session end hides the bar";
    const RKQMainMenue_Settings menu = KQMainMenue_Settings();
    EXPECT_FALSE(menu.Logout || menu.Verteiler || menu.Settings);
}

TEST_F(ShellMainFormNavi, TheStatusBoxShowsTextAndActionAndItsButtonRunsTheAction)
{
    TMain &f = make();
    f.resize(900, 700);
    f.show();
    f.MarkStarted();
    KQMain_SetStatus(QString());
    ASSERT_FALSE(f.StartScreenVisible());
    EXPECT_EQ(f.StatusBox(), nullptr) << "created on first need";

    struct Case
    {
        QString text;
        QString action;
        QString shown;
        bool button;
    };
    const Case cases[] = {
        {QStringLiteral("Verbinde") + QChar(0x8A) + QStringLiteral("Server 2"), QStringLiteral("Abbruch"),
         QStringLiteral("Verbinde\nServer 2"), true},
        {QStringLiteral("Lade Daten"), QString(), QStringLiteral("Lade Daten"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        KQMain_SetStatus(c.text, c.action, [] {});
        CKQStatusBox *box = f.StatusBox();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isHidden());
        EXPECT_EQ(box->geometry(), f.centralWidget()->rect()) << "the box covers the form";
        EXPECT_EQ(f.StatusText(), c.shown);
        EXPECT_EQ(f.StatusActionVisible(), c.button);
        EXPECT_EQ(box->AbbruchButton()->KQ_Text()->Text(), c.action);
        EXPECT_TRUE(KQStatusBox_IsShown());
    }

    // The action button, clicked through the event delivery, runs the action and clears the status.
    int actions = 0;
    bool onMain = false;
    KQMain_SetStatus(QStringLiteral("Suche Geräte"), QStringLiteral("Suche stoppen"), [&] {
        ++actions;
        onMain = KQTask_IsMainThread();
    });
    CKQButton *bt = f.StatusBox()->AbbruchButton();
    ASSERT_TRUE(bt->isVisible());
    QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(f.StatusBox()->isHidden());
    EXPECT_FALSE(f.StatusActionVisible());
    EXPECT_FALSE(KQStatusBox_IsShown());

    // An empty status hides the box; the form still lives on with the same box.
    CKQStatusBox *same = f.StatusBox();
    KQMain_SetStatus(QStringLiteral("Bitte warten"));
    KQMain_SetStatus(QString());
    EXPECT_EQ(f.StatusBox(), same);
    EXPECT_TRUE(same->isHidden());
    EXPECT_EQ(actions, 1);
}

TEST_F(ShellMainFormNavi, WhileTheProgramEndsAStatusFallsBackToTheStartScreenAndTheBoxIsFreed)
{
    TMain &f = make();
    f.MarkStarted();
    KQMain_SetStatus(QString());
    KQMain_SetStatus(QStringLiteral("Arbeite"));
    QPointer<CKQStatusBox> box = f.StatusBox();
    ASSERT_FALSE(box.isNull());
    ASSERT_FALSE(f.StartScreenVisible());

    KQMain_BeendeSession(QString(), QString(), false);
    // The session end's own status calls run while the form is ending.
    ASSERT_TRUE(pumpUntil([&] { return f.ResetCount() == 1; }));
    EXPECT_TRUE(box.isNull()) << "the status box is deleted and freed";
    EXPECT_EQ(f.StatusBox(), nullptr);
    EXPECT_TRUE(f.StartScreenVisible());
}

TEST_F(ShellMainFormNavi, TheWelcomePageLiesOnTheStartScreenAndItsButtonStartsTheLogin)
{
    TMain &f = make();
    f.resize(900, 700);
    f.show();
    f.MarkStarted();
    f.WillkommenShow(false);
    CKQBox_Welcome *welcome = f.WelcomeBox();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(f.StartScreenVisible());
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->WelcomeText()->KQ_Text()->Text(), KQSprache_GetText(QStringLiteral("WELCOME_MSG")));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("vorlak | ") + KQSprache_GetText(QStringLiteral("WELCOME")));
    // Showing it again reuses the one box.
    f.WillkommenShow(false);
    EXPECT_EQ(f.WelcomeBox(), welcome);

    // "GO" runs the login; this form has no folder manager, so the login's check ends the session.
    CKQButton *go = welcome->WelcomeButton();
    QTest::mouseClick(go, Qt::LeftButton, {}, QPoint(go->width() / 2, go->height() / 2));
    EXPECT_EQ(f.BeendenTitel(), QStringLiteral("Systemfehler(ASF)"));
    EXPECT_TRUE(KQMain_Beenden());
    EXPECT_EQ(welcome->BoxAntwort(), QString()) << "the click does not answer \"GO\"";
}
