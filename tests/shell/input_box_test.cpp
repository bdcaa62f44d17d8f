// The input box: answers typed from the keyboard (Enter, the OK button), "<leer>" for an empty entry,
// "CANCEL" by button and keys, the viewer format's print button, and its width for HTML formats.
#include "box_test_support.h"

#include "shell/input_box.h"

using ShellInputBox = ShellBoxFixture;

namespace {

// Picks the widget that takes the typed keys: the memo part when it exists and is visible,
// otherwise the edit part. The result is null when the box has no input control, as in the viewer
// format.
QWidget *editorOf(CKQEingabeBox *box)
{
    CKQEingabe *in = box->EingabeInput();
    if (!in)
        return nullptr;
    if (in->MemoPart() && in->MemoPart()->isVisible())
        return in->MemoPart();
    return in->EditPart();
}

} // namespace

TEST_F(ShellInputBox, TypedTextAndEnterFromTask)
{
    // KQBox_Eingabe returns only once the box is answered, so it runs in a task while this thread
    // pumps events and plays the user.
    auto a = ask([] { return KQBox_Eingabe("Name", "Bitte den Namen eingeben", "", "", "Name"); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->EingabeText(), nullptr);
    EXPECT_EQ(box->EingabeInput()->KQ_Prompt, QStringLiteral("Name"));
    QWidget *ed = editorOf(box);
    ASSERT_NE(ed, nullptr);
    QTest::keyClicks(ed, QStringLiteral("Meier"));
    QTest::keyClick(ed, Qt::Key_Return);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("Meier"));
}

TEST_F(ShellInputBox, PresetValueAcceptedByOkButton)
{
    auto a = ask([] { return KQBox_Eingabe("T", "", "", "vorher", ""); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->EingabeText(), nullptr); // no text, no text control
    CKQButton *ok = box->Button(1);
    EXPECT_EQ(ok->KQ_Text()->Text(), QStringLiteral("Ok"));
    EXPECT_EQ(box->Button(2)->KQ_Text()->Text(), QStringLiteral("Abbruch"));
    EXPECT_LT(ok->x(), box->Button(2)->x());
    // Nothing is typed before the click, so the answer can only come from the preset in the fourth
    // argument.
    QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(ok->width() / 2, ok->height() / 2));
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("vorher"));
}

TEST_F(ShellInputBox, EmptyEntryAnswersLeer)
{
    auto a = ask([] { return KQBox_Eingabe("T", "", "", "", ""); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(editorOf(box), Qt::Key_Return);
    ASSERT_TRUE(waitDone(a));
    // An accepted empty entry comes back as this marker, which keeps it distinct from an empty
    // string and from "CANCEL".
    EXPECT_EQ(*a.answer, QStringLiteral("<leer>"));
}

TEST_F(ShellInputBox, CancelByButtonAndKeys)
{
    struct Case
    {
        int key; // 0: the cancel button
    };
    for (const Case c : {Case{0}, Case{Qt::Key_Escape}, Case{Qt::Key_F4}}) {
        SCOPED_TRACE(c.key);
        // The preset is not empty, so a cancel that passed the entry on would answer "abc" and
        // fail the check below.
        auto a = ask([] { return KQBox_Eingabe("T", "", "", "abc", ""); });
        auto *box = waitForBox<CKQEingabeBox>();
        ASSERT_NE(box, nullptr);
        if (c.key == 0) {
            CKQButton *bt = box->Button(2);
            QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
        } else {
            QTest::keyClick(editorOf(box), Qt::Key(c.key));
        }
        ASSERT_TRUE(waitDone(a));
        EXPECT_EQ(*a.answer, QStringLiteral("CANCEL"));
        // The task can report its answer before the box has left its slot. Waiting here keeps the
        // next round from starting while the old box still holds it.
        ASSERT_TRUE(pumpUntil([] { return _KQBox_GetSlot() == nullptr; }));
    }
}

TEST_F(ShellInputBox, MultiLineShowsItsFullHeight)
{
    auto a = ask([] { return KQBox_Eingabe("T", "", "MEHRZEILIG", "a", ""); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->EingabeInput()->MaxZeilen(), 15);
    EXPECT_TRUE(box->EingabeInput()->MehrzeiligAlwaysMax);
    const int lineH = box->EingabeInput()->fontMetrics().lineSpacing();
    // The value "a" fills one line, so only the always-max setting explains a taller input. With a
    // line spacing of 16, for example, the height must exceed 80.
    EXPECT_GT(box->EingabeInput()->height(), 5 * lineH);
    box->Accept();
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("a"));
}

TEST_F(ShellInputBox, HtmlFormatsAreWide)
{
    // These boxes are built directly and not shown: no task waits for them and the fixture does
    // not know them, so the test deletes them itself.
    auto *html = new CKQEingabeBox("T", "", "HTML", "<p>x</p>", "");
    EXPECT_EQ(html->MaxDesktopBreite(), 1200);
    auto *plain = new CKQEingabeBox("T", "", "", "", "");
    EXPECT_EQ(plain->MaxDesktopBreite(), 650);
    delete html;
    delete plain;
}

TEST_F(ShellInputBox, ViewerPrintsWithoutClosing)
{
    int printed = 0;
    KQEingabeBox_SetPrintHandler([&](CKQText *) { ++printed; });
    auto a = ask([] { return KQBox_Eingabe("T", "<b>Hallo</b>", "HTMLVIEWER", "", ""); });
    auto *box = waitForBox<CKQEingabeBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->EingabeInput(), nullptr);
    EXPECT_TRUE(box->EingabeText()->HtmlAnzeige());
    // Button 1, the OK button in the entry formats, is the print button here.
    CKQButton *print = box->Button(1);
    EXPECT_EQ(print->KQ_Text()->Text(), QStringLiteral("Drucken"));
    QTest::mouseClick(print, Qt::LeftButton, {}, QPoint(print->width() / 2, print->height() / 2));
    // Gives a box that wrongly closed on printing time to finish its task; without the wait, the
    // check that the task is still running would prove little.
    QTest::qWait(50);
    EXPECT_EQ(printed, 1);
    EXPECT_FALSE(a.done->load());
    int key = Qt::Key_Escape;
    QChar ch(0x1b);
    // The viewer has no input control to type into, so Escape goes straight to the box key
    // handling, with no widget named.
    EXPECT_TRUE(KQBox_KeyUp(nullptr, key, ch, {}));
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("CANCEL"));
    // The handler holds a reference to the local counter, so it is cleared before the counter goes
    // out of scope.
    KQEingabeBox_SetPrintHandler({});
}
