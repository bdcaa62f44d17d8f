// The main form and the on-screen keyboard: the 100-pixel rule with its debug lines, and the input
// method's signals reaching the object controller and the active window, with the delayed reset.
#include "shell/main_form.h"

#include "controls/window.h"
#include "foundation/debug_log.h"
#include "foundation/work_folder.h"
#include "shell/obj_ctrl.h"
#include "tests/shell/main_form_server_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QInputMethod>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A debug object that keeps the form's "VKB" lines, each from its "---->" on.
class VkbLines
{
public:
    explicit VkbLines(const QString &home)
    {
        const QString debugDir = home + QStringLiteral("/debug/");
        QDir().mkpath(debugDir);
        KQFile_SetFolder(KQFolder::Debug, debugDir);
        KQDebug_CreateObject();
        m_debug = KQDebug_Object();
        m_debug->setConsoleSink([this](const QString &, const QString &line) {
            const qsizetype at = line.indexOf(QStringLiteral("---->"));
            if (at >= 0)
                lines << line.mid(at);
        });
        m_debug->Debug_Start(QString());
        m_debug->OptionsReset();
        m_debug->Option_Set(QStringLiteral("VKB"), true);
    }
    ~VkbLines()
    {
        m_debug->Debug_Ende();
        m_debug.reset();
        KQDebug_FreeObject();
        KQFile_ResetFolders();
    }
    QStringList take()
    {
        QStringList l = lines;
        lines.clear();
        return l;
    }
    QStringList lines;

private:
    std::shared_ptr<CKQDebug> m_debug;
};

using ShellMainFormVkbRule = ShellMainFormFixture;

} // namespace

TEST_F(ShellMainFormVkbRule, KeyboardBoundsBelowAHundredPixelsKeepTheLastValidOnes)
{
    TMain &f = make();
    f.MarkStarted();
    VkbLines log(m_home.path());
    const QString shown = QStringLiteral("----> Keyboard anzeigen: ");
    const QString valid = QStringLiteral("----> Gültige Höhe erhalten: ");
    // Reported one after the other: what stays the last valid bounds, and the lines written.
    const struct
    {
        QRect reported;
        QRect lastValid;
        QStringList lines;
    } steps[] = {
        {QRect(0, 650, 800, 50), QRect(), {shown + QStringLiteral("50")}}, // none valid yet: zero
        {QRect(0, 601, 800, 99), QRect(), {shown + QStringLiteral("99")}},
        {QRect(0, 600, 800, 100),
         QRect(0, 600, 800, 100),
         {shown + QStringLiteral("100"), valid + QStringLiteral("100")}},
        {QRect(0, 400, 800, 300),
         QRect(0, 400, 800, 300),
         {shown + QStringLiteral("300"), valid + QStringLiteral("300")}},
        {QRect(0, 700, 800, 0), QRect(0, 400, 800, 300), {shown + QStringLiteral("0")}},
        {QRect(0, 601, 800, 99), QRect(0, 400, 800, 300), {shown + QStringLiteral("99")}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.reported.height());
        f.Main_Keyboard_Show(&f, true, s.reported);
        EXPECT_EQ(f.VKB_LastValidBounds(), s.lastValid);
        EXPECT_EQ(log.take(), s.lines);
    }
    EXPECT_TRUE(f.VKB_CheckValidBounds(&f, true, QRect(0, 0, 10, 5))) << "always answers true";
    f.Main_Keyboard_Hide(&f, false, QRect(0, 400, 800, 300));
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("----> Keyboard verstecken: 300")});
    EXPECT_TRUE(pumpUntil([&] { return f.KeyboardHidePasses() == 1; }));
}

namespace {

class ShellMainFormVkb : public ShellMainFormServerFixture
{
protected:
    // The input method as the form reads it; the test's signals announce each change.
    bool visible = false;
    QRect bounds;

    void report(void (QInputMethod::*signal)())
    {
        QInputMethod *im = QGuiApplication::inputMethod();
        ASSERT_NE(im, nullptr);
        emit(im->*signal)();
    }
};

} // namespace

// The input method's own signals (no test platform has an on-screen keyboard, so only its state is
// read through the form's seam) reach the object controller's keyboard values and the active window.
TEST_F(ShellMainFormVkb, TheInputMethodsSignalsReachTheControllerAndTheActiveWindow)
{
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>FENSTER_ERSTELLEN<02>W1<03>Eingabe<03><03><02><01>")
        .expect("FUNK<02>FENSTER_ERSTELLEN<02>OK<02><01>")
        .send("FUNK<02>FENSTER_ANZEIGEN<02>W1<03><02><01>")
        .expect("FUNK<02>FENSTER_ANZEIGEN<02>OK<02><01>")
        .send("Ign<02><01>");
    TMain &f = startAgainstServer();
    f.inputMethodState = [this](QRect &b) {
        b = bounds;
        return visible;
    };
    ASSERT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    CKQObjCtrl *oc = KQObjCtrl();
    ASSERT_NE(oc, nullptr);
    KQ_Fenster *w = oc->Window_Aktiv_Ptr();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return w->Scrollbox()->ContentSize().height() > 0; }));
    const qreal content = w->Scrollbox()->ContentSize().height();
    EXPECT_FALSE(KQObjCtrl_VKBShown());

    // Shown: the window makes room for the keyboard's height.
    visible = true;
    bounds = QRect(0, 400, 900, 300);
    report(&QInputMethod::visibleChanged);
    EXPECT_TRUE(KQObjCtrl_VKBShown());
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 300);
    EXPECT_EQ(oc->VKB_Bounds(), QRectF(bounds));
    EXPECT_EQ(oc->VKB_Window(), w);
    EXPECT_DOUBLE_EQ(w->Scrollbox()->ContentSize().height(), content + 300);

    // A rectangle below 100 pixels keeps the last valid one; a new valid one replaces it.
    bounds = QRect(0, 650, 900, 50);
    report(&QInputMethod::keyboardRectangleChanged);
    EXPECT_EQ(oc->VKB_Bounds(), QRectF(0, 400, 900, 300));
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 300);
    bounds = QRect(0, 450, 900, 250);
    report(&QInputMethod::keyboardRectangleChanged);
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 250);

    // Hidden: the controller resets after the delay and the window gives the room back.
    visible = false;
    report(&QInputMethod::visibleChanged);
    EXPECT_TRUE(KQObjCtrl_VKBShown()) << "the reset waits for the delay";
    ASSERT_TRUE(pumpUntil([&] { return !KQObjCtrl_VKBShown(); }));
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 0);
    EXPECT_EQ(oc->VKB_Bounds(), QRectF());
    EXPECT_TRUE(pumpUntil([&] { return w->Scrollbox()->ContentSize().height() == content; }));
    EXPECT_EQ(f.KeyboardHidePasses(), 1);

    // A hidden keyboard's rectangle changes report nothing more.
    report(&QInputMethod::keyboardRectangleChanged);
    EXPECT_FALSE(KQObjCtrl_VKBShown());

    // Hidden and at once shown again (focus moving to another input): the keyboard keeps its room.
    visible = true;
    report(&QInputMethod::visibleChanged);
    visible = false;
    report(&QInputMethod::visibleChanged);
    visible = true;
    report(&QInputMethod::visibleChanged);
    ASSERT_TRUE(pumpUntil([&] { return f.KeyboardHidePasses() == 2; }));
    EXPECT_TRUE(KQObjCtrl_VKBShown());
    EXPECT_DOUBLE_EQ(KQObjCtrl_VKBHeight(), 250);
    EXPECT_EQ(oc->VKB_Window(), w);
    pumpFor(200);
    EXPECT_EQ(f.KeyboardHidePasses(), 2) << "one hide reaction per hidden keyboard";
    EXPECT_TRUE(exits.empty());
}
