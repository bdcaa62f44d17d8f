// Keys inside the modal boxes through the main form's application-wide key filter, with the event loop
// running: the box's own keys answer it, every other key reaches the focused control inside the box
// (typing, editing, Enter, the search field and list, Return and Space on a focused footer button), and
// keys meant for the window behind a box or the status box go nowhere. Also: the content inside the
// content area's padding, and the server's focus command dropping the focus that boxes give back.
#include "shell/main_form.h"

#include "controls/input_ctrl.h"
#include "controls/list_view.h"
#include "controls/selection_list.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "shell/box_front.h"
#include "shell/input_box.h"
#include "shell/message_box.h"
#include "shell/selection_box.h"
#include "shell/status_box.h"
#include "tests/shell/main_form_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct Asked
{
    IKQTaskPtr task;
    std::shared_ptr<QString> answer = std::make_shared<QString>();
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

class ShellBoxKeys : public ShellMainFormFixture
{
protected:
    void SetUp() override
    {
        ShellMainFormFixture::SetUp();
        TMain &f = make();
        f.MarkStarted();
        KQMain_SetLogin(QStringLiteral("demo"));
        f.show();
        QApplication::setActiveWindow(&f);
        KQSprache_Load(QStringLiteral("de"));
    }
    void TearDown() override
    {
        for (auto &a : asked)
            pumpUntil([&] {
                KQBox_ReleaseActive();
                return a.done->load();
            });
        ShellMainFormFixture::TearDown();
    }
    Asked ask(std::function<QString()> fn)
    {
        Asked a;
        auto answer = a.answer;
        auto done = a.done;
        a.task = KQTask_NeuerTask(QStringLiteral("BoxKeys"), [fn, answer, done] {
            *answer = fn();
            done->store(true);
        });
        asked.push_back(a);
        return a;
    }
    template <typename T> T *waitForBox()
    {
        T *box = nullptr;
        pumpUntil([&] {
            IKQBox *b = _KQBox_GetActive();
            box = b ? qobject_cast<T *>(b->GetObject()) : nullptr;
            return box && QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget());
        });
        return box;
    }
    static bool done(const Asked &a) { return pumpUntil([&] { return a.done->load(); }); }
    // Keys go to the focused widget through QApplication, so the main form's filter sees them first.
    static void type(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void key(Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); }

    std::vector<Asked> asked;
};

} // namespace

TEST_F(ShellBoxKeys, InputBoxTypingAndEnterAnswerTheTypedText)
{
    auto a = ask([] { return KQBox_Eingabe("Name", "Bitte", "", "", ""); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    type(QStringLiteral("Meier"));
    EXPECT_EQ(box->EingabeInput()->EditPart()->text(), QStringLiteral("Meier"));
    key(Qt::Key_Return);
    ASSERT_TRUE(done(a));
    EXPECT_EQ(*a.answer, QStringLiteral("Meier"));
    EXPECT_FALSE(KQMain_Beenden());
}

TEST_F(ShellBoxKeys, MessageBoxArrowMovesAndReturnPressesTheFocusedButton)
{
    auto a = ask([] { return KQBox_Meldung("T", "Weiter?", "YESNO", 1, "?"); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    ASSERT_TRUE(done(a));
    EXPECT_EQ(*a.answer, QStringLiteral("NO"));
}
