// Inner parts of the input control: the Caps Lock warning in the tooltip (saved and restored, an empty
// tooltip coming back empty), the counter that never re-lays its owner out, and the missing native picker.
#include "controls/input_ctrl.h"
#include "tests/controls/ctrl_test_print.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

class ControlsInnerEditors : public ::testing::Test
{
protected:
    void TearDown() override { KQEingabe_SetCapsLockProbe(nullptr); }
};

TEST_F(ControlsInnerEditors, CapsLockHintIsSavedAndRestored)
{
    const struct
    {
        const char *tooltip;
        bool password;
        bool number;
        bool caps;
        bool warned;
    } cases[] = {{"Hilfe", true, false, true, true},
                 {"", true, false, true, true},
                 {"Hilfe", false, true, true, true},
                 {"Hilfe", false, false, true, false},
                 {"Hilfe", true, false, false, false}};
    for (const auto &c : cases) {
        CKQCtrl_Tooltip_Props tip;
        tip.setText(QString::fromLatin1(c.tooltip));
        tip.setHinweis(QStringLiteral("Hinweis"));
        QString savedText, savedHinweis;
        KQEingabe_UpdateHintTooltip(tip, savedText, savedHinweis, c.password, c.number, c.caps);
        EXPECT_EQ(tip.Text() == QString::fromUtf8(KQ_CAPSLOCK_TEXT), c.warned) << c.tooltip;
        if (c.warned) {
            EXPECT_FALSE(tip.Hinweis().isEmpty());
        }
        // Caps Lock released: the next update brings the old tooltip back, an empty one empty.
        KQEingabe_UpdateHintTooltip(tip, savedText, savedHinweis, c.password, c.number, false);
        EXPECT_EQ(tip.Text(), QString::fromLatin1(c.tooltip));
        EXPECT_EQ(tip.Hinweis(), QStringLiteral("Hinweis"));
        EXPECT_TRUE(savedText.isEmpty());
    }
}

TEST_F(ControlsInnerEditors, PasswordFieldWarnsOnFocusWithCapsLock)
{
    bool caps = true;
    KQEingabe_SetCapsLockProbe([&] { return caps; });
    CKQEingabe input;
    input.KQ_SetFormat(QStringLiteral("PASSWORD"));
    input.KQ_Tooltip()->setText(QStringLiteral("Kennwort"));
    input.KQ_UpdateInputHint();
    EXPECT_EQ(input.KQ_Tooltip()->Text(), QString::fromUtf8(KQ_CAPSLOCK_TEXT));
    caps = false;
    input.KQ_UpdateInputHint();
    EXPECT_EQ(input.KQ_Tooltip()->Text(), QStringLiteral("Kennwort"));
}

TEST_F(ControlsInnerEditors, CounterKeepsItsResizeToItself)
{
    CKQContent outer;
    auto *counter = new _CKQEdit_AnzeigeTxt(&outer);
    outer.KQ_Resize(200, -1);
    ASSERT_FALSE(outer.FKQBase.State.contains(tkqbs_needResize));
    counter->KQ_SetNeedResize();
    EXPECT_TRUE(counter->FKQBase.State.contains(tkqbs_needResize));
    EXPECT_FALSE(outer.FKQBase.State.contains(tkqbs_needResize));
}

TEST_F(ControlsInnerEditors, NoNativePickerOnThisPlatform)
{
    EXPECT_FALSE(KQEingabe_CreateNativePicker(0));
    EXPECT_FALSE(KQEingabe_CreateNativePicker(1));
    CKQEingabe input;
    input.KQ_SetFormat(QStringLiteral("DATUM"));
    EXPECT_EQ(input.FKQFormat.FormatCheckType, teefc_KeyInputs) << "dates are typed through the mask";
}

} // namespace

namespace {

// The editors inside an input draw neither border nor background (the input does), without a style
// sheet of their own: a style sheet per editor makes each one slow to create, polish and paint.
TEST(ControlsInnerEditorsLook, EditorsHaveNoFrameNoBackgroundAndNoStyleSheet)
{
    _CKQEdit edit;
    _CKQMemo memo;
    for (QWidget *w : {static_cast<QWidget *>(&edit), static_cast<QWidget *>(&memo), memo.viewport()}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_TRUE(w->styleSheet().isEmpty());
        EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::Base).alpha(), 0);
        EXPECT_EQ(w->palette().color(QPalette::Inactive, QPalette::Base).alpha(), 0);
        EXPECT_FALSE(w->autoFillBackground());
    }
    EXPECT_FALSE(edit.hasFrame());
    EXPECT_EQ(memo.frameShape(), QFrame::NoFrame);

    // Drawn on a red parent, an empty editor leaves the red showing.
    QWidget parent;
    parent.resize(120, 40);
    QPalette red = parent.palette();
    red.setColor(QPalette::Window, Qt::red);
    parent.setPalette(red);
    parent.setAutoFillBackground(true);
    auto *onRed = new _CKQEdit(&parent);
    onRed->setGeometry(10, 5, 100, 30);
    const QImage img = parent.grab().toImage();
    EXPECT_EQ(QColor(img.pixel(60, 20)), QColor(Qt::red));
}

} // namespace
