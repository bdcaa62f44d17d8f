// The delayed focus request of the real main form's controls is the program's one request, and what takes
// the focus ends it first: a message box, the status display and the menu drawer. Otherwise the request
// would run 50 ms later and put the focus into the input behind them. The window and its inputs come
// from the scripted TLS test server.
#include "controls/ctrl_base.h"
#include "controls/gui_helpers.h"
#include "controls/input_ctrl.h"
#include "foundation/main_hooks.h"
#include "shell/main_form.h"
#include "shell/main_menu.h"
#include "shell/message_box.h"
#include "shell/status_box.h"
#include "tests/shell/main_form_server_fixture.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Taker { MessageBox, Status, Drawer };

struct Row
{
    const char *name;
    Taker taker;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class ShellMainFormFocus : public ShellMainFormServerFixture, public ::testing::WithParamInterface<Row>
{
};

} // namespace

TEST_P(ShellMainFormFocus, WhatTakesTheFocusEndsThePendingRequest)
{
    const Row &row = GetParam();
    KQTestScript &s = server.script();
    s.expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>W<03>Fenster<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>"
              "W<03>EINGABE<03>A<03>Erstes<03>TEXT<03>50<03>Eins<03><03><03><03><03><03><03><04>"
              "W<03>EINGABE<03>B<03>Zweites<03>TEXT<03>50<03>Zwei<03><03><03><03><03><03><03><04><02><01>")
        .expect("FUNK<02>FENSTER_OBJEKTE_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>W<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        // The server takes the window's size: no resize notice follows, whose end ("Ign") would clear
        // the status that the test shows.
        .send("FUNK<02>GET_SETTINGS<02>RESIZE_INFOS<03><02><01>")
        .expectPrefix("FUNK<02>GET_SETTINGS<02>ClientSize=")
        .send("Ign<02><01>");
    TMain &f = startAgainstServer();
    ASSERT_TRUE(pumpUntil([this] { return server.done(); })) << server.report().toStdString();
    auto *a = f.findChild<CKQEingabe *>(QStringLiteral("W_A"));
    auto *b = f.findChild<CKQEingabe *>(QStringLiteral("W_B"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(pumpUntil([&] { return a->isVisible() && b->isVisible(); }));
    // The end of the exchange clears the status and the start screen goes; a status shown before that
    // would be cleared with it.
    ASSERT_TRUE(pumpUntil([&] { return !f.StartScreenVisible(); }));
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(pumpUntil([&] { return f.isActiveWindow(); }));

    // The user is in B; its own request has run.
    b->KQ_Focus_Set();
    ASSERT_TRUE(pumpUntil([&] { return b->InputObj()->hasFocus() && !KX_Ctrl_Focus_TaskPending(); }));
    // A control asks for the focus (as an input does that refused its entry), and at once something takes
    // the focus.
    KQCtrl_BaseHooks().focusTask(QStringLiteral("Test"), a);
    ASSERT_TRUE(KX_Ctrl_Focus_TaskPending()) << "the control base's request is the program's one";

    std::unique_ptr<CKQMessageBox> box;
    switch (row.taker) {
    case Taker::MessageBox:
        box = std::make_unique<CKQMessageBox>(QStringLiteral("Hinweis"), QString(), QStringLiteral("OK"), 0,
                                              QString());
        box->ShowBox();
        break;
    case Taker::Status:
        KQMain_SetStatus(QStringLiteral("Bitte warten"));
        ASSERT_NE(f.StatusBox(), nullptr);
        ASSERT_TRUE(f.StatusBox()->isVisible());
        ASSERT_EQ(f.StatusText(), QStringLiteral("Bitte warten"));
        break;
    case Taker::Drawer:
        ASSERT_NE(f.MainMenue(), nullptr);
        f.MainMenue()->ShowMenue();
        ASSERT_TRUE(f.MainMenue()->IsOpen());
        break;
    }
    // Ended before the focus was taken: its task finishes without the main thread, which a request that
    // still ran would need for its focusing.
    EXPECT_TRUE(KQTest_WaitHoldingMain([] { return !KX_Ctrl_Focus_TaskPending(); }, 2000));

    pumpFor(200); // past the request's 50 ms
    QWidget *focused = QApplication::focusWidget();
    EXPECT_FALSE(a->InputObj()->hasFocus()) << "the request for A ran";
    switch (row.taker) {
    case Taker::MessageBox:
        EXPECT_TRUE(focused && box->isAncestorOf(focused)) << "the box keeps the focus";
        box->DeleteBox();
        break;
    case Taker::Status:
        // The status leaves an input being typed into its focus.
        EXPECT_TRUE(b->InputObj()->hasFocus());
        KQMain_SetStatus(QString());
        break;
    case Taker::Drawer:
        EXPECT_TRUE(focused && f.MainMenue()->isAncestorOf(focused)) << "the drawer keeps the focus";
        f.MainMenue()->HideMenue();
        break;
    }
    // Whatever took the focus gives it back to B.
    EXPECT_TRUE(pumpUntil([&] { return b->InputObj()->hasFocus(); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Takers, ShellMainFormFocus,
                         ::testing::Values(Row{"MessageBox", Taker::MessageBox}, Row{"Status", Taker::Status},
                                           Row{"Drawer", Taker::Drawer}),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.name);
                         });
