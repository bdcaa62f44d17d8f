// The box front end: the procedures wait in their task, refuse on the main thread, serialise boxes
// through the one active slot, and the queue reset releases the box that holds the slot.
#include "box_test_support.h"

#include "shell/input_box.h"
#include "shell/message_box.h"
#include "shell/selection_box.h"

#include "foundation/box_hooks.h"

#include <QLineEdit>

using ShellBoxFront = ShellBoxFixture;

TEST_F(ShellBoxFront, MainThreadCallsRefuseWithoutWaiting)
{
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(KQBox_Meldung("T", "X", "OK", 0, ""), KQBOX_RELEASE);
    EXPECT_EQ(KQBox_Eingabe("T", "X", "", "", ""), KQBOX_RELEASE);
    EXPECT_EQ(KQBox_Auswahl("T", "a\x9b", "", "", ""), KQBOX_RELEASE);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(_KQBox_GetActive(), nullptr);
    EXPECT_EQ(KQBox_MainThreadText("KQBox_Meldung"),
              QStringLiteral("KQBox_Meldung darf nicht im Hauptthread ausgeführt werden!"));
    EXPECT_EQ(KQBox_MainThreadText("KQBox_Eingabe"),
              QStringLiteral("KQBox_Eingabe darf nicht im Hauptthread ausgeführt werden!"));
    EXPECT_EQ(KQBox_MainThreadText("KQBox_Auswahl"),
              QStringLiteral("KQBox_Auswahl darf nicht im Hauptthread ausgeführt werden!"));
}

TEST_F(ShellBoxFront, MessageBoxAnsweredByClickFromTask)
{
    auto a = ask([] { return KQBox_Meldung("Titel", "Text", "YESNO", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), host.get());
    CKQButton *no = box->Slot(3).Button;
    ASSERT_NE(no, nullptr);
    QTest::mouseClick(no, Qt::LeftButton, {}, QPoint(no->width() / 2, no->height() / 2));
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("NO"));
    // Deleted and freed: the slot is free again.
    EXPECT_EQ(_KQBox_GetSlot(), nullptr);
}

TEST_F(ShellBoxFront, HooksReachTheFrontEnd)
{
    KQBox_InstallHooks();
    auto a = ask([] { return KQBoxHook_Meldung("T", "X", "OK", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(KQBoxHook_HasActive());
    QTest::keyClick(box->Slot(2).Button, Qt::Key_Return);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("OK"));
    EXPECT_FALSE(KQBoxHook_HasActive());
    KQBox_Hooks() = KQBoxHooks();
}

TEST_F(ShellBoxFront, TwoTasksAreServedOneAfterTheOther)
{
    auto a = ask([] { return KQBox_Meldung("Eins", "1", "OK", 0, ""); });
    auto *first = waitForBox<CKQMessageBox>();
    ASSERT_NE(first, nullptr);
    auto b = ask([] { return KQBox_Meldung("Zwei", "2", "CANCEL", 0, ""); });
    QTest::qWait(100);
    // The second box waits hidden while the first holds the slot.
    EXPECT_EQ(_KQBox_GetActive()->GetObject(), first);
    EXPECT_FALSE(b.done->load());
    QTest::keyClick(first->Slot(2).Button, Qt::Key_Return);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("OK"));

    CKQMessageBox *second = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        second = waitForBox<CKQMessageBox>(50);
        return second && second != first;
    }));
    EXPECT_EQ(second->Slot(3).Kennung, QStringLiteral("CANCEL"));
    QTest::keyClick(second->Slot(3).Button, Qt::Key_Return);
    ASSERT_TRUE(waitDone(b));
    EXPECT_EQ(*b.answer, QStringLiteral("CANCEL"));
}

TEST_F(ShellBoxFront, ResetReleasesTheOpenBoxAndTheNextIsShown)
{
    auto a = ask([] { return KQBox_Meldung("Alt", "", "OK", 0, ""); });
    ASSERT_NE(waitForBox<CKQMessageBox>(), nullptr);
    // The session resets the queue before its next box command.
    EXPECT_TRUE(KQBox_ReleaseActive());
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, KQBOX_RELEASE);

    auto b = ask([] { return KQBox_Eingabe("Neu", "", "", "x", ""); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    box->Accept();
    ASSERT_TRUE(waitDone(b));
    EXPECT_EQ(*b.answer, QStringLiteral("x"));
}

TEST_F(ShellBoxFront, ResetReachesABoxThatHoldsTheSlotButIsNotShownYet)
{
    // The waiting task has taken the slot; its show step has not run yet when the reset comes.
    auto *box = new CKQMessageBox("T", "X", "OK", 0, "");
    ASSERT_TRUE(_KQBox_SetActive(box, box));
    EXPECT_EQ(_KQBox_GetActive(), nullptr); // not shown: not reported
    EXPECT_TRUE(KQBox_ReleaseActive());
    box->ShowBox();
    // Showing keeps the answer already given.
    EXPECT_EQ(box->BoxAntwort(), KQBOX_RELEASE);
    box->DeleteBox();
    EXPECT_EQ(_KQBox_GetSlot(), nullptr);
    // Shown again after its deletion, a box starts without answer.
    box->ShowBox();
    EXPECT_TRUE(box->BoxAntwort().isEmpty());
    box->DeleteBox();
    delete box;
}

TEST_F(ShellBoxFront, ResetWithoutBoxDoesNothing)
{
    EXPECT_FALSE(KQBox_ReleaseActive());
}

TEST_F(ShellBoxFront, ReleaseOnTaskEnd)
{
    auto a = ask([] { return KQBox_Meldung("T", "X", "OK", 0, ""); });
    ASSERT_NE(waitForBox<CKQMessageBox>(), nullptr);
    IKQTaskPtr t = a.task;
    t->SetEndFlag();
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, KQBOX_RELEASE);
    EXPECT_EQ(_KQBox_GetSlot(), nullptr);
}

TEST_F(ShellBoxFront, EndingProgramReleasesButSystemBoxStays)
{
    auto a = ask([] { return KQBox_Meldung("T", "X", "SYSTEM,OK", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->SystemBox());
    KQMain_Hooks().beenden = [] { return true; };
    QTest::qWait(100);
    EXPECT_FALSE(a.done->load());
    QTest::keyClick(box->Slot(2).Button, Qt::Key_Return);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("OK"));

    auto b = ask([] { return KQBox_Meldung("T", "X", "OK", 0, ""); });
    ASSERT_TRUE(waitDone(b));
    EXPECT_EQ(*b.answer, KQBOX_RELEASE);
}

TEST_F(ShellBoxFront, KeysGoToTheActiveBoxOnly)
{
    int key = Qt::Key_Escape;
    QChar ch(0x1b);
    EXPECT_FALSE(KQBox_KeyUp(nullptr, key, ch, {}));
    EXPECT_EQ(key, int(Qt::Key_Escape));

    auto a = ask([] { return KQBox_Meldung("T", "X", "OK", 0, ""); });
    ASSERT_NE(waitForBox<CKQMessageBox>(), nullptr);
    key = Qt::Key_A;
    ch = QLatin1Char('x');
    EXPECT_TRUE(KQBox_KeyDown(nullptr, key, ch, {}));
    EXPECT_EQ(key, 0); // swallowed
    key = Qt::Key_Escape;
    ch = QChar(0x1b);
    EXPECT_TRUE(KQBox_KeyUp(nullptr, key, ch, {}));
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("OK"));
}

TEST_F(ShellBoxFront, SetActiveRules)
{
    // Boxes that are never shown: only the slot's rules are exercised.
    auto *b1 = new CKQMessageBox("1", "", "OK", 0, "");
    auto *b2 = new CKQMessageBox("2", "", "OK", 0, "");
    EXPECT_FALSE(_KQBox_SetActive(nullptr, nullptr));
    EXPECT_FALSE(_KQBox_SetActive(b1, nullptr));
    EXPECT_TRUE(_KQBox_SetActive(b1, b1));
    EXPECT_TRUE(_KQBox_SetActive(b1, b1));
    EXPECT_FALSE(_KQBox_SetActive(b2, b2));
    EXPECT_EQ(_KQBox_GetSlot(), b1);
    // Not shown: not reported as active.
    EXPECT_EQ(_KQBox_GetActive(), nullptr);
    // Deleting a box that is not active leaves the slot.
    b2->DeleteBox();
    EXPECT_EQ(_KQBox_GetSlot(), b1);
    EXPECT_TRUE(_KQBox_SetActive(b1, nullptr));
    EXPECT_EQ(_KQBox_GetSlot(), nullptr);
    delete b1;
    delete b2;
}

TEST_F(ShellBoxFront, FreedBoxLeavesTheSlot)
{
    auto *b1 = new CKQMessageBox("1", "", "OK", 0, "");
    EXPECT_TRUE(_KQBox_SetActive(b1, b1));
    delete b1;
    EXPECT_EQ(_KQBox_GetSlot(), nullptr);
}

TEST_F(ShellBoxFront, BringToFrontAndLogoutUpdate)
{
    EXPECT_FALSE(KQBox_BringToFront());
    auto a = ask([] { return KQBox_Meldung("T", "X", "OK", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    auto *other = new QWidget(host.get());
    other->show();
    other->raise();
    EXPECT_TRUE(KQBox_BringToFront());
    EXPECT_EQ(host->children().last(), box);
    QString seen;
    box->SetOnLogoutUpdate([&](const QString &t) { seen = t; });
    KQBox_LogoutUpdate(QStringLiteral("4m"));
    EXPECT_EQ(seen, QStringLiteral("4m"));
    box->SetBoxAntwort("OK");
    ASSERT_TRUE(waitDone(a));
}

TEST_F(ShellBoxFront, CheckResizeFollowsTheHost)
{
    auto a = ask([] { return KQBox_Meldung("T", "X", "OK", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    host->resize(1000, 700);
    KQBox_CheckResize();
    EXPECT_EQ(box->size(), QSize(1000, 700));
    const QRect r = box->BoxRahmen()->geometry();
    EXPECT_NEAR(r.center().x(), 500, 2);
    EXPECT_NEAR(r.center().y(), 350, 2);
    box->SetBoxAntwort("OK");
    ASSERT_TRUE(waitDone(a));
}

TEST_F(ShellBoxFront, FocusCheckPutsTheFocusBackIntoTheBox)
{
    auto *outside = new QLineEdit(host.get());
    outside->show();
    auto a = ask([] { return KQBox_Meldung("T", "X", "OK", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == box->Slot(2).Button; }, 2000));
    for (int i = 0; i < 5; ++i) {
        outside->setFocus();
        KQBox_CheckFokus();
    }
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == box->Slot(2).Button; }, 2000));
    box->SetBoxAntwort("OK");
    ASSERT_TRUE(waitDone(a));
}
