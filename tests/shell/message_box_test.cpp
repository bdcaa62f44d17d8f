// The message box: options to button slots, captions, image letters, error markup and line breaks, keys,
// and answers given from a task by clicks and keys.
#include "box_test_support.h"

#include "shell/message_box.h"

namespace {

struct OptionCase
{
    const char *options;
    int defIn;
    const char *slot1;
    const char *slot2;
    const char *slot3;
    int defOut;
    bool system;
    int timeout;
};

const OptionCase kOptionCases[] = {
    {"", 0, "", "OK", "", 2, false, 0},
    {"OK", 1, "", "OK", "", 2, false, 0},
    {"YESNO", 2, "YES", "", "NO", 3, false, 0},
    {"YESNO", 1, "YES", "", "NO", 1, false, 0},
    {"YESNOCANCEL", 0, "YES", "NO", "CANCEL", 0, false, 0},
    {"CANCEL", 0, "OK", "", "CANCEL", 0, false, 0},
    {"RETRYCANCEL", 1, "RETRY", "", "CANCEL", 1, false, 0},
    {"SYSTEM,RETRYCANCEL", 1, "RETRY", "", "CANCEL", 1, true, 0},
    {"ABORT", 0, "ABORT", "RETRY", "IGNORE", 0, false, 0},
    {"YESNO,TIM=30", 0, "YES", "", "NO", 0, false, 30},
    {",TIM=5", 0, "", "OK", "", 2, false, 5},
    {",TIM=x", 0, "", "OK", "", 2, false, 0},
    {"SYSTEM,OK", 0, "", "OK", "", 2, true, 0},
    {"CUSTOM:BTN1=Eins;BTN3=Drei;", 0, "BTN1", "", "BTN3", 0, false, 0},
    {"CUSTOM:BTN2=Zwei;", 0, "", "BTN2", "", 0, false, 0},
    {"CUSTOM:BTN1=Eins;", 0, "", "BTN1", "", 2, false, 0},
    {"CUSTOM:BTN3=Drei;XYZ=1;", 0, "", "BTN3", "", 2, false, 0},
    {"yesno", 0, "", "OK", "", 2, false, 0},
};

} // namespace

TEST(ShellMessageBoxOptions, SlotsDefaultSystemAndTimeout)
{
    for (const auto &c : kOptionCases) {
        SCOPED_TRACE(c.options);
        const RKQMessageBoxOptions o = KQMessageBox_ParseOptions(QString::fromUtf8(c.options), c.defIn);
        EXPECT_EQ(o.bt[0].Kennung, QString::fromUtf8(c.slot1));
        EXPECT_EQ(o.bt[1].Kennung, QString::fromUtf8(c.slot2));
        EXPECT_EQ(o.bt[2].Kennung, QString::fromUtf8(c.slot3));
        EXPECT_EQ(o.defBtn, c.defOut);
        EXPECT_EQ(o.system, c.system);
        EXPECT_EQ(o.timeout, c.timeout);
    }
}

TEST(ShellMessageBoxOptions, CaptionsAndImages)
{
    const RKQMessageBoxOptions custom = KQMessageBox_ParseOptions("CUSTOM:BTN1=Eins;BTN3=Drei;", 0);
    EXPECT_EQ(custom.bt[0].CustomText, QStringLiteral("Eins"));
    EXPECT_EQ(custom.bt[2].CustomText, QStringLiteral("Drei"));
    const RKQMessageBoxOptions yesno = KQMessageBox_ParseOptions("YESNO", 0);
    EXPECT_EQ(yesno.bt[0].CustomText, QString(QChar(0x00FF)));

    EXPECT_EQ(KQMessageBox_BildName("X"), QStringLiteral("IP_32_CANCEL"));
    EXPECT_EQ(KQMessageBox_BildName("?"), QStringLiteral("IP_32_HELP"));
    EXPECT_EQ(KQMessageBox_BildName("I"), QStringLiteral("IP_32_INFORMATION"));
    EXPECT_EQ(KQMessageBox_BildName("!"), QStringLiteral("IP_32_EXCLAMATION"));
    EXPECT_EQ(KQMessageBox_BildName("IP_32_LIST"), QStringLiteral("IP_32_LIST"));
    EXPECT_EQ(KQMessageBox_BildName(""), QString());
}

class ShellMessageBox : public ShellBoxFixture
{
protected:
    void TearDown() override
    {
        for (auto *b : boxes) {
            b->DeleteBox();
            delete b;
        }
        boxes.clear();
        ShellBoxFixture::TearDown();
    }
    CKQMessageBox *shown(const QString &titel, const QString &text, const QString &options, int def,
                         const QString &bild = QString())
    {
        auto *b = new CKQMessageBox(titel, text, options, def, bild);
        boxes.push_back(b);
        b->ShowBox();
        return b;
    }
    static QString keyUp(CKQMessageBox *b, int key, QChar ch)
    {
        b->BoxOnKeyUp(nullptr, key, ch, {});
        EXPECT_EQ(key, 0); // every key is swallowed
        return b->BoxAntwort();
    }
    std::vector<CKQMessageBox *> boxes;
};

TEST_F(ShellMessageBox, ButtonsCaptionsAndDefaultFocus)
{
    auto *b = shown("T", "X", "ABORT", 0);
    EXPECT_EQ(b->ButtonCount(), 3);
    EXPECT_EQ(b->Slot(1).Button->KQ_Text()->Text(), QStringLiteral("Abbruch"));
    EXPECT_EQ(b->Slot(2).Button->KQ_Text()->Text(), QStringLiteral("Wiederholen"));
    EXPECT_EQ(b->Slot(3).Button->KQ_Text()->Text(), QStringLiteral("Ignorieren"));
    // left, centre, right
    EXPECT_LT(b->Slot(1).Button->x(), b->Slot(2).Button->x());
    EXPECT_LT(b->Slot(2).Button->x(), b->Slot(3).Button->x());
    // No default: the text field keeps the first focus.
    EXPECT_EQ(b->FirstFocus(), b->MessageObj());

    auto *yn = shown("T", "X", "YESNO", 2);
    EXPECT_EQ(yn->FirstFocus(), yn->Slot(3).Button);
    EXPECT_EQ(yn->CurButton(), 3);
}

TEST_F(ShellMessageBox, ErrorMarkupAndLineBreaks)
{
    auto *b = shown("<Error:no_success#devauth>", QString("Zeile1") + QChar(0x008A) + "Zeile2", "OK", 0, "?");
    const QString titel = b->TitelLabel()->KQ_Text()->Text();
    EXPECT_FALSE(titel.contains("<Error:"));
    EXPECT_FALSE(titel.isEmpty());
    EXPECT_EQ(b->MessageObj()->KQ_Text()->Text(), QStringLiteral("Zeile1\nZeile2"));
    EXPECT_EQ(b->TitelIcon()->KQ_Bild()->Bild(), QStringLiteral("IP_32_HELP"));
    EXPECT_TRUE(b->TitelIcon()->isVisible());
    auto *plain = shown("T", "X", "OK", 0, "");
    EXPECT_TRUE(plain->TitelIcon()->isHidden());
}

TEST_F(ShellMessageBox, KeyMapping)
{
    struct KeyCase
    {
        const char *options;
        int key;
        char ch;
        const char *answer;
    };
    const KeyCase cases[] = {
        {"YESNO", Qt::Key_Escape, 0x1b, ""},
        {"OK", Qt::Key_Escape, 0x1b, "OK"},
        {"CANCEL", Qt::Key_F4, 0, "CANCEL"},
        {"YESNOCANCEL", Qt::Key_Back, 0, "CANCEL"},
        {"YESNO", Qt::Key_J, 'j', "YES"},
        {"YESNO", Qt::Key_Y, 'y', "YES"},
        {"YESNO", Qt::Key_J, 'J', ""},
        {"YESNO", Qt::Key_N, 'n', "NO"},
        {"RETRYCANCEL", Qt::Key_W, 'w', "RETRY"},
        {"RETRYCANCEL", Qt::Key_R, 'r', "RETRY"},
        {"RETRYCANCEL", Qt::Key_A, 'a', "CANCEL"},
        {"RETRYCANCEL", Qt::Key_C, 'c', "CANCEL"},
        {"OK", Qt::Key_N, 'n', ""},
        {"CUSTOM:BTN2=Zwei;", Qt::Key_2, '2', "BTN2"},
        {"CUSTOM:BTN2=Zwei;", Qt::Key_1, '1', ""},
        {"CUSTOM:BTN1=A;BTN3=C;", Qt::Key_3, '3', "BTN3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.options) + " key " + std::to_string(c.key));
        auto *b = shown("T", "X", c.options, 0);
        EXPECT_EQ(keyUp(b, c.key, c.ch ? QChar(c.ch) : QChar()), QString::fromUtf8(c.answer));
    }
}

TEST_F(ShellMessageBox, ArrowsMoveTheFocusWithoutWrapping)
{
    auto *b = shown("T", "X", "YESNOCANCEL", 0);
    EXPECT_EQ(b->CurButton(), 0); // none yet: counts from the centre
    keyUp(b, Qt::Key_Right, QChar());
    EXPECT_EQ(b->CurButton(), 3);
    keyUp(b, Qt::Key_Right, QChar());
    EXPECT_EQ(b->CurButton(), 3);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == b->Slot(3).Button; }, 2000));
    keyUp(b, Qt::Key_Left, QChar());
    keyUp(b, Qt::Key_Left, QChar());
    keyUp(b, Qt::Key_Left, QChar());
    EXPECT_EQ(b->CurButton(), 1);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == b->Slot(1).Button; }, 2000));
    EXPECT_TRUE(b->BoxAntwort().isEmpty());
}

TEST_F(ShellMessageBox, FromTaskAnsweredByKeysOnTheFocusedButton)
{
    auto a = ask([] { return KQBox_Meldung("Frage", "Weiter?", "YESNO", 1, "?"); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == box->Slot(1).Button; }, 2000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, {}, -1);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("NO"));
}

TEST_F(ShellMessageBox, FromTaskEnterOnTheDefaultButton)
{
    auto a = ask([] { return KQBox_Meldung("T", "X", "RETRYCANCEL", 1, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == box->Slot(1).Button; }, 2000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("RETRY"));
}

TEST_F(ShellMessageBox, FromTaskCustomButtonClick)
{
    auto a = ask([] { return KQBox_Meldung("T", "X", "CUSTOM:BTN1=Links;BTN3=Rechts;", 0, ""); });
    auto *box = waitForBox<CKQMessageBox>();
    ASSERT_NE(box, nullptr);
    CKQButton *bt = box->Slot(1).Button;
    EXPECT_EQ(bt->KQ_Text()->Text(), QStringLiteral("Links"));
    QTest::mouseClick(bt, Qt::LeftButton, {}, QPoint(bt->width() / 2, bt->height() / 2));
    ASSERT_TRUE(waitDone(a));
    EXPECT_EQ(*a.answer, QStringLiteral("BTN1"));
}
