// The input control typed into with QTest: ENTER and EXIT rules, refused entries, masks and numbers as
// the user types them, multi-line keys, password secrecy, maximum length, and values the server set that
// the field could not show unchanged.
#include "controls/input_ctrl.h"
#include "foundation/debug_log.h"
#include "foundation/number_utils.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ControlsInputCtrl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQUtils_SetNumberSeparators(QLatin1Char('.'), QLatin1Char(','));
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        input = new CKQEingabe(host.get());
        input->setObjectName(QStringLiteral("W_E"));
        input->setGeometry(10, 10, 300, 40);
        other = new QLineEdit(host.get());
        other->setGeometry(10, 100, 100, 30);
        input->OnValueChanged
            = [this](QObject *, const QString &ev) { events << ev + ':' + input->KQ_Value(); };
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    void prepare(const QString &format, const QString &value)
    {
        input->KQ_SetFormat(format);
        input->KQ_SetValue(value);
        input->KQ_Resize(300, -1);
    }
    void focusInput()
    {
        input->KQ_Focus_Set();
        ASSERT_TRUE(input->InputObj()->hasFocus());
    }
    void leave()
    {
        other->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    QWidget *editor() const { return input->InputObj(); }
    // Types text like the keyboard does, also characters QTest has no key for.
    void typeText(const QString &text)
    {
        for (QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(editor(), QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, editor(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    QString shown() const { return input->KQ_GetInputText(); }

    std::unique_ptr<QWidget> host;
    CKQEingabe *input = nullptr;
    QLineEdit *other = nullptr;
    QStringList events;
};

TEST_F(ControlsInputCtrl, EnterSendsAValidEntryEvenUnchangedAndExitSendsOnlyAChange)
{
    prepare(QString(), QStringLiteral("abc"));
    EXPECT_EQ(shown(), QStringLiteral("abc"));
    focusInput();
    input->NoEnterTabOut = true;
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(events, QStringList{QStringLiteral("ENTER:abc")});
    leave();
    EXPECT_EQ(events.size(), 1) << "leaving an unchanged entry sends nothing";

    focusInput();
    QTest::keyClicks(editor(), QStringLiteral("xyz")); // replaces the selected text
    leave();
    EXPECT_EQ(events.last(), QStringLiteral("EXIT:xyz"));
    focusInput();
    leave();
    EXPECT_EQ(events.size(), 2);
}

TEST_F(ControlsInputCtrl, EnterMovesTheFocusOnUnlessNoEnterTabOut)
{
    prepare(QString(), QStringLiteral("a"));
    focusInput();
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_FALSE(editor()->hasFocus());

    input->NoEnterTabOut = true;
    focusInput();
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(editor()->hasFocus());
    EXPECT_EQ(events.size(), 2);
}

TEST_F(ControlsInputCtrl, AnEntryThatChangesOnTheWayIsRefusedOnce)
{
    prepare(QString(), QString());
    input->NoEnterTabOut = true;
    focusInput();
    typeText(QStringLiteral("Œuvre"));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(input->SendOk());
    EXPECT_EQ(shown(), QStringLiteral("OEuvre"));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(events, QStringList{QStringLiteral("ENTER:OEuvre")});
}

TEST_F(ControlsInputCtrl, AServerValueTheFieldCannotShowIsNotSentBackOnExit)
{
    const QString withBreak = QStringLiteral("a") + QChar(0x8A) + QStringLiteral("b");
    const struct
    {
        QString format;
        QString value;
        QString shown;
    } cases[] = {
        {QString(), QStringLiteral("Œuvre"), QStringLiteral("Œuvre")},
        {QString(), withBreak,
         QStringLiteral("a|b")}, // a one-line field keeps the line breaks it did not edit
        {QStringLiteral("DATUM"), QStringLiteral("20241399"), QStringLiteral("00.00.0000")},
    };
    for (const auto &c : cases) {
        events.clear();
        input->KQ_SetFormat(QStringLiteral("!"));
        prepare(c.format, c.value);
        EXPECT_EQ(shown(), c.shown);
        focusInput();
        leave();
        EXPECT_TRUE(events.isEmpty()) << c.shown.toStdString();
        EXPECT_EQ(input->KQ_Value(), c.value);
        input->NoEnterTabOut = true;
        focusInput();
        QTest::keyClick(editor(), Qt::Key_Return);
        EXPECT_EQ(events, QStringList{QStringLiteral("ENTER:") + c.value})
            << "ENTER sends the value unchanged";
        input->NoEnterTabOut = false;
        leave();
    }
}

TEST_F(ControlsInputCtrl, MultiLineKeys)
{
    prepare(QStringLiteral("MEHRZEILIG"), QString());
    ASSERT_EQ(editor(), input->MemoPart());
    EXPECT_TRUE(input->QueryActive()) << "a multi-line field has the return button";
    focusInput();
    QTest::keyClicks(editor(), QStringLiteral("a"));
    QTest::keyClick(editor(), Qt::Key_Return);
    QTest::keyClicks(editor(), QStringLiteral("b"));
    EXPECT_TRUE(events.isEmpty()) << "a plain Enter only breaks the line";
    input->NoEnterTabOut = true;
    QTest::keyClick(editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("a\nb")) << "Ctrl+Enter inserts nothing";
    EXPECT_EQ(events, QStringList{QStringLiteral("ENTER:a") + QChar(0x8A) + QStringLiteral("b")});
}

TEST_F(ControlsInputCtrl, FormatChangeSwapsTheEditorAndShowsTheValueAgain)
{
    prepare(QString(), QStringLiteral("x"));
    EXPECT_EQ(editor(), input->EditPart());
    input->KQ_SetFormat(QStringLiteral("MEHRZEILIG"));
    input->KQ_Resize(300, -1);
    EXPECT_EQ(editor(), input->MemoPart());
    EXPECT_FALSE(input->EditPart()->isVisible());
    EXPECT_EQ(shown(), QStringLiteral("x"));
}

TEST_F(ControlsInputCtrl, TypedDateTimeAndNumber)
{
    const struct
    {
        QString format;
        QString keys;
        QString shown;
        QString value;
    } cases[] = {
        {QStringLiteral("DATUM"), QStringLiteral("31122024"), QStringLiteral("31.12.2024"),
         QStringLiteral("20241231")},
        {QStringLiteral("ZEIT_MINUTEN"), QStringLiteral("73"), QStringLiteral("07:30"),
         QStringLiteral("450")},
        {QStringLiteral("#,##0.00"), QStringLiteral("123456"), QStringLiteral("1,234.56"),
         QStringLiteral("1,234.56")},
        {QStringLiteral("AA-00"), QStringLiteral("ab12"), QStringLiteral("AB-12"), QStringLiteral("AB-12")},
        // A format word the client does not know leaves a plain, editable field.
        {QStringLiteral("EMAIL"), QStringLiteral("a@b.de"), QStringLiteral("a@b.de"),
         QStringLiteral("a@b.de")},
    };
    input->NoEnterTabOut = true;
    for (const auto &c : cases) {
        events.clear();
        prepare(c.format, QString());
        focusInput();
        QTest::keyClicks(editor(), c.keys);
        EXPECT_EQ(shown(), c.shown) << c.format.toStdString();
        QTest::keyClick(editor(), Qt::Key_Return);
        EXPECT_EQ(events, QStringList{QStringLiteral("ENTER:") + c.value}) << c.format.toStdString();
        leave();
    }
}

TEST_F(ControlsInputCtrl, MaskKeysBackspaceAndPaste)
{
    prepare(QStringLiteral("DATUM"), QStringLiteral("20241231"));
    focusInput();
    input->EditPart()->setCursorPosition(6);
    QTest::keyClick(editor(), Qt::Key_Backspace);
    EXPECT_EQ(shown(), QStringLiteral("31.10.2024"));
    EXPECT_EQ(input->EditPart()->cursorPosition(), 4);

    QGuiApplication::clipboard()->setText(QStringLiteral("01022025"));
    input->EditPart()->selectAll();
    QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("01.02.2025"));

    input->EditPart()->selectAll();
    QTest::keyClick(editor(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(shown(), QStringLiteral("01.02.2025")) << "cut only copies in a mask";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("01.02.2025"));
}

TEST_F(ControlsInputCtrl, PasswordValueNeverReachesALog)
{
    prepare(QStringLiteral("PASSWORD"), QString());
    EXPECT_EQ(input->EditPart()->echoMode(), QLineEdit::Password);
    input->NoEnterTabOut = true;
    focusInput();
    QTest::keyClicks(editor(), QStringLiteral("geheim123"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(KQDebug_ScrubSecrets(QStringLiteral("Wert=geheim123;")), QStringLiteral("Wert=***;"));
    prepare(QString(), QString());
    delete input;
    input = nullptr;
    EXPECT_EQ(KQDebug_ScrubSecrets(QStringLiteral("geheim123")), QStringLiteral("geheim123"))
        << "the secret is released with the field";
}

TEST_F(ControlsInputCtrl, MaximumLengthAndCounter)
{
    input->AnzahlMaxZeichen = 3;
    prepare(QString(), QString());
    focusInput();
    EXPECT_TRUE(input->CounterPart()->isVisible());
    QTest::keyClicks(editor(), QStringLiteral("abcdef"));
    EXPECT_EQ(shown(), QStringLiteral("abc"));
    EXPECT_EQ(input->CounterPart()->KQ_Text()->Text(), QStringLiteral("0"));
    leave();
    EXPECT_FALSE(input->CounterPart()->isVisible());

    CKQEingabe plain(host.get());
    plain.KQ_Resize(200, -1);
    EXPECT_EQ(plain.FInputMaxLength, 1000);
    CKQEingabe multi(host.get());
    multi.KQ_SetFormat(QStringLiteral("MEHRZEILIG"));
    multi.KQ_Resize(200, -1);
    EXPECT_EQ(multi.FInputMaxLength, 10000);
}

TEST_F(ControlsInputCtrl, MultiLineCounterCountsLineBreaksTwice)
{
    input->AnzahlMaxZeichen = 5;
    prepare(QStringLiteral("MEHRZEILIG"), QString());
    focusInput();
    QTest::keyClicks(editor(), QStringLiteral("ab"));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(input->CounterPart()->KQ_Text()->Text(), QStringLiteral("1"));
    QTest::keyClicks(editor(), QStringLiteral("cd"));
    EXPECT_EQ(shown(), QStringLiteral("ab\nc")) << "nothing can be typed beyond the maximum";
    EXPECT_EQ(input->CounterPart()->KQ_Text()->Text(), QStringLiteral("0"));
}

TEST_F(ControlsInputCtrl, QueryButtonSendsAChangeThenTheQuery)
{
    QStringList order;
    input->OnValueChanged = [&](QObject *, const QString &ev) { order << ev; };
    input->OnQueryClicked = [&](QObject *) { order << QStringLiteral("QUERY"); };
    prepare(QString(), QString());
    input->KQ_Query_Set(QStringLiteral("IW_LUPE"));
    input->KQ_Resize(300, -1);
    focusInput();
    QTest::keyClicks(editor(), QStringLiteral("q"));
    ASSERT_TRUE(input->QueryButton()->isVisible());
    QTest::mouseClick(input->QueryButton(), Qt::LeftButton, {}, input->QueryButton()->rect().center());
    EXPECT_EQ(order, (QStringList{QStringLiteral("EXIT"), QStringLiteral("QUERY")}));
    EXPECT_TRUE(editor()->hasFocus()) << "the query button does not take the focus";
}

// The query button and the counter are made when first needed; made late, they work as before.
TEST_F(ControlsInputCtrl, QueryButtonAndCounterAreMadeOnFirstNeed)
{
    input->AnzahlMaxZeichen = 8;
    prepare(QString(), QStringLiteral("abc"));
    EXPECT_EQ(input->QueryButton(), nullptr);
    EXPECT_EQ(input->CounterPart(), nullptr);

    // The counter comes with the first focus and shows what is left of the entry at once.
    focusInput();
    ASSERT_NE(input->CounterPart(), nullptr);
    EXPECT_TRUE(input->CounterPart()->isVisible());
    EXPECT_EQ(input->CounterPart()->KQ_Text()->Text(), QStringLiteral("5"));
    EXPECT_EQ(input->CounterPart()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(input->CounterPart()->testAttribute(Qt::WA_TransparentForMouseEvents));
    leave();
    EXPECT_FALSE(input->CounterPart()->isVisible());

    // A query image set after the field was shown makes the button; the field makes room for it.
    const int wideEditor = input->EditPart()->width();
    input->KQ_Query_Set(QStringLiteral("IW_LUPE"));
    ASSERT_NE(input->QueryButton(), nullptr);
    EXPECT_TRUE(input->QueryActive());
    EXPECT_EQ(input->QueryButton()->KQ_Value(), QStringLiteral("{IW_LUPE}"));
    input->KQ_ResizeNow(false);
    focusInput();
    ASSERT_TRUE(input->QueryButton()->isVisible());
    EXPECT_LT(input->EditPart()->width(), wideEditor);
    EXPECT_LE(input->EditPart()->geometry().right(), input->QueryButton()->geometry().left());
    // The counter keeps clear of the button.
    EXPECT_LE(input->CounterPart()->geometry().right(), input->QueryButton()->geometry().left());
    QTest::keyClicks(editor(), QStringLiteral("x"));
    EXPECT_EQ(input->CounterPart()->KQ_Text()->Text(), QStringLiteral("7"));

    // Clearing the image hides the button again.
    input->KQ_Query_Set(QString());
    EXPECT_FALSE(input->QueryActive());
    EXPECT_TRUE(input->QueryButton()->isHidden());
}

TEST_F(ControlsInputCtrl, FormatsMakeOnlyThePartsTheyShow)
{
    struct Case
    {
        const char *format;
        bool queryButton; // the multi-line field's return button
        bool counter;     // shown while focused
    };
    const Case cases[] = {
        {"", false, true},
        {"MEHRZEILIG", true, true},
        {"PASSWORD", false, false},
        {"DATUM", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        auto *field = new CKQEingabe(host.get());
        field->setGeometry(10, 60, 300, 40);
        field->KQ_SetFormat(QLatin1String(c.format));
        field->KQ_Resize(300, -1);
        field->show();
        EXPECT_EQ(field->QueryButton() != nullptr, c.queryButton);
        if (c.queryButton) {
            EXPECT_EQ(field->QueryButton()->KQ_Value(), QStringLiteral("{IW_KQ_RETURN_64}"));
        }
        field->KQ_Focus_Set();
        ASSERT_TRUE(field->InputObj()->hasFocus());
        EXPECT_EQ(field->CounterPart() != nullptr, c.counter);
        if (c.queryButton) {
            EXPECT_TRUE(field->QueryButton()->isVisible());
        }
        leave();
        delete field;
    }
}

// The owner writes some options straight into fields (maximum, prompt, text colour). A pass that comes
// after such a write applies it, even when the field went through complete passes before.
TEST_F(ControlsInputCtrl, OptionsWrittenAfterAPassReachTheEditorOnTheNextPass)
{
    struct Case
    {
        const char *what;
        std::function<void(CKQEingabe *)> write;
        std::function<bool(QLineEdit *)> applied;
    };
    const Case cases[] = {
        {"maximum", [](CKQEingabe *e) { e->AnzahlMaxZeichen = 7; },
         [](QLineEdit *edit) { return edit->maxLength() == 7; }},
        {"prompt", [](CKQEingabe *e) { e->KQ_Prompt = QStringLiteral("Suchbegriff"); },
         [](QLineEdit *edit) { return edit->placeholderText() == QStringLiteral("Suchbegriff"); }},
        {"text colour", [](CKQEingabe *e) { e->KQ_TextFarbe = QStringLiteral("255 0 0"); },
         [](QLineEdit *edit) { return edit->palette().color(QPalette::Text) == QColor(255, 0, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *field = new CKQEingabe(host.get());
        field->setGeometry(10, 60, 300, 40);
        field->KQ_Resize(300, -1);
        field->show();
        // Passes with nothing new in between.
        field->KQ_ApplyChanges();
        field->KQ_Resize(300, -1);
        auto *edit = field->EditPart();
        ASSERT_FALSE(c.applied(edit));
        c.write(field);
        field->KQ_Resize(300, -1);
        EXPECT_TRUE(c.applied(edit));
        delete field;
    }
}

} // namespace

TEST_F(ControlsInputCtrl, ALayoutPassKeepsCaretSelectionAndUndoOfTheFieldBeingEdited)
{
    prepare(QString(), QString());
    focusInput();
    QTest::keyClicks(editor(), QStringLiteral("abcdef"));
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    edit->setSelection(1, 2);
    // Another control's change lays the window out again while the user types.
    input->KQ_SetNeedApplyChanges();
    input->KQ_Resize(280, -1);
    EXPECT_EQ(shown(), QStringLiteral("abcdef"));
    EXPECT_EQ(edit->selectionStart(), 1);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("bc"));
    EXPECT_TRUE(edit->isUndoAvailable());
}

// The HTML editor's content is set only for a new value: the entry read back from the editor is not
// written into it again by the next apply pass (setting it waits for the page in an event loop, which
// crashed when the box holding the editor closed meanwhile). A value from outside always goes in.
TEST(ControlsInputHtml, TheEntryReadBackIsNotWrittenIntoTheEditorAgain)
{
    KQEingabeHtmlEditorHooks &hooks = KQEingabe_HtmlEditorHooks();
    const KQEingabeHtmlEditorHooks saved = hooks;
    QStringList sets;
    QString editorHolds;
    hooks.create = [](QWidget *owner) -> CKQCtrl_Base * { return new CKQCtrl_Base(owner); };
    hooks.setHtml = [&](CKQCtrl_Base *, const QString &html) {
        sets << html;
        editorHolds = html;
    };
    hooks.html = [&](CKQCtrl_Base *) { return editorHolds; };
    {
        QWidget host;
        auto *input = new CKQEingabe(&host);
        input->KQ_SetFormat(QStringLiteral("HTML"));
        input->KQ_SetValue(QStringLiteral("<p>alt</p>"));
        input->KQ_Resize(300, -1);
        ASSERT_NE(input->HtmlEditorBrowser(), nullptr);
        EXPECT_EQ(sets, QStringList{QStringLiteral("<p>alt</p>")});

        editorHolds = QStringLiteral("<p>neu</p>"); // the user edits
        EXPECT_TRUE(input->KQ_CheckInput());
        EXPECT_EQ(input->KQ_Value(), QStringLiteral("<p>neu</p>"));
        input->KQ_ApplyChanges();
        EXPECT_EQ(sets.size(), 1) << sets.join(QLatin1Char('|')).toStdString();

        // After a further edit the server sets values, the last being the text the editor showed when
        // it was last read: it goes in all the same.
        editorHolds = QStringLiteral("<p>weiter</p>");
        input->KQ_SetValue(QStringLiteral("<p>zwischen</p>"));
        input->KQ_SetValue(QStringLiteral("<p>neu</p>"));
        input->KQ_ApplyChanges();
        EXPECT_EQ(sets.size(), 2);
        EXPECT_EQ(editorHolds, QStringLiteral("<p>neu</p>"));
    }
    hooks = saved;
}

// An error report of the web layer in place of the editor's content (the page gave no answer) is not
// taken for the user's entry: the value stays and nothing is sent.
TEST(ControlsInputHtml, AnEditorErrorReportIsNotTakenForTheEntry)
{
    KQEingabeHtmlEditorHooks &hooks = KQEingabe_HtmlEditorHooks();
    const KQEingabeHtmlEditorHooks saved = hooks;
    QString editorHolds;
    hooks.create = [](QWidget *owner) -> CKQCtrl_Base * { return new CKQCtrl_Base(owner); };
    hooks.setHtml = [&](CKQCtrl_Base *, const QString &html) { editorHolds = html; };
    hooks.html = [&](CKQCtrl_Base *) { return editorHolds; };
    {
        QWidget host;
        auto *input = new CKQEingabe(&host);
        QStringList sent;
        input->OnValueChanged = [&](QObject *, const QString &event) { sent << event; };
        input->KQ_SetFormat(QStringLiteral("HTML"));
        input->KQ_SetValue(QStringLiteral("<p>alt</p>"));
        input->KQ_Resize(300, -1);
        ASSERT_NE(input->HtmlEditorBrowser(), nullptr);

        editorHolds = QStringLiteral("!*uCEF*!no answer from the page");
        input->KQ_SendValueChanged(input, QStringLiteral("EXIT"));
        EXPECT_TRUE(input->SendOk());
        EXPECT_EQ(input->KQ_Value(), QStringLiteral("<p>alt</p>"));
        EXPECT_TRUE(sent.isEmpty());

        editorHolds = QStringLiteral("<p>neu</p>");
        input->KQ_SendValueChanged(input, QStringLiteral("EXIT"));
        EXPECT_EQ(input->KQ_Value(), QStringLiteral("<p>neu</p>"));
        EXPECT_EQ(sent, QStringList{QStringLiteral("EXIT")});
    }
    hooks = saved;
}

// The character counter has nothing to count in the HTML editor: it stays hidden with the focus, while a
// plain field shows it.
TEST(ControlsInputHtml, TheHtmlEditorShowsNoCharacterCounter)
{
    KQEingabeHtmlEditorHooks &hooks = KQEingabe_HtmlEditorHooks();
    const KQEingabeHtmlEditorHooks saved = hooks;
    hooks.create = [](QWidget *owner) -> CKQCtrl_Base * { return new CKQCtrl_Base(owner); };
    hooks.setHtml = [](CKQCtrl_Base *, const QString &) {};
    hooks.html = [](CKQCtrl_Base *) { return QString(); };
    for (const QString &format : {QStringLiteral("HTML"), QString()}) {
        QWidget host;
        auto *input = new CKQEingabe(&host);
        input->KQ_SetFormat(format);
        input->KQ_Resize(300, -1);
        input->KQ_DoFocus();
        const bool counterShown = input->CounterPart() && !input->CounterPart()->isHidden();
        EXPECT_EQ(counterShown, format.isEmpty()) << format.toStdString();
    }
    hooks = saved;
}

// The focus comes into the editor (Tab, a click) before the control's own delayed focus request runs.
// What the user types in between is kept where it was typed: the request selects only an untouched
// field, so the next key does not replace the first ones.
TEST_F(ControlsInputCtrl, KeysTypedBeforeTheDelayedFocusRequestAreNotSelected)
{
    struct Case
    {
        const char *name;
        const char *format;
        const char *value;
        const char *typedFirst; // before the request
        const char *typedAfter;
        const char *expected;
        Qt::FocusReason reason;
    };
    const Case cases[] = {
        {"empty field, Tab", "", "", "de", "fg", "defg", Qt::TabFocusReason},
        // Tab selects the old text at once (the editor's own rule): the typing replaces it.
        {"old text, Tab", "", "alt", "de", "fg", "defg", Qt::TabFocusReason},
        {"old text, click", "", "alt", "de", "fg", "altdefg", Qt::MouseFocusReason},
        {"password", "PASSWORD", "", "de", "mo", "demo", Qt::TabFocusReason},
        {"multi-line", "MEHRZEILIG", "alt", "de", "fg", "defgalt", Qt::MouseFocusReason},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        other->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        prepare(QString::fromLatin1(c.format), QString::fromLatin1(c.value));
        events.clear();
        QWidget *ed = editor();
        if (auto *memo = qobject_cast<QPlainTextEdit *>(ed))
            memo->moveCursor(QTextCursor::Start);
        if (auto *edit = qobject_cast<QLineEdit *>(ed); edit && c.reason == Qt::MouseFocusReason)
            edit->setCursorPosition(edit->text().size());
        ed->setFocus(c.reason);
        ASSERT_TRUE(ed->hasFocus());
        typeText(QString::fromLatin1(c.typedFirst));
        input->KQ_Focus_Set(); // the delayed focus request
        ASSERT_TRUE(ed->hasFocus());
        typeText(QString::fromLatin1(c.typedAfter));
        EXPECT_EQ(shown(), QString::fromLatin1(c.expected));
        leave();
        EXPECT_EQ(input->KQ_Value(), QString::fromLatin1(c.expected));
    }
}

// Without typing in between, the request selects what the field holds, so that typing replaces it.
TEST_F(ControlsInputCtrl, TheDelayedFocusRequestSelectsAnUntouchedField)
{
    prepare(QString(), QStringLiteral("alt"));
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    edit->setFocus(Qt::MouseFocusReason);
    edit->deselect();
    input->KQ_Focus_Set();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("alt"));
    // Typing, then the server's own focus request later on: selects again as before.
    typeText(QStringLiteral("neu"));
    input->KQ_Focus_Set();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("neu"));
}
