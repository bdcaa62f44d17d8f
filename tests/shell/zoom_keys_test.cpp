// The zoom of the active window through the object controller's step values and the main form's zoom
// keys: -98 steps in, -99 out, any other value is the new level; the window's limits hold.
#include "shell/main_form.h"
#include "tests/shell/obj_ctrl_fixture.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class ShellZoom : public ObjCtrlFixture
{
protected:
    // A zoomable window W1 shown with a few objects; its content is wider than the client when fixed
    // (FIXBREITE), so the window can also zoom out.
    KQ_Fenster *showZoomWindow(const QString &options)
    {
        EXPECT_EQ(
            cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("T"), options}),
            QStringLiteral("OK"));
        EXPECT_EQ(cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"),
                      {button(QStringLiteral("W1"), QStringLiteral("B1")),
                       text(QStringLiteral("W1"), QStringLiteral("T1"), QStringLiteral("Hallo"))}),
                  QStringLiteral("OK"));
        EXPECT_EQ(cmd(QStringLiteral("FENSTER_ANZEIGEN"), {QStringLiteral("W1")}), QStringLiteral("OK"));
        return ctrl->GetActiveWindow();
    }
};

} // namespace

TEST_F(ShellZoom, StepValuesOfTheObjectController)
{
    KQ_Fenster *w = showZoomWindow(QStringLiteral("ZOOM=J;FIXBREITE=2000"));
    ASSERT_NE(w, nullptr);
    ASSERT_DOUBLE_EQ(w->ZoomScale(), 1.0);
    struct Step
    {
        qreal faktor;
        qreal scale;
    };
    // -98 three times raises the scale by 0.15 in all; the limits clamp; 1.0 resets.
    const Step steps[] = {{-98, 1.05},  {-98, 1.10}, {-98, 1.15}, {-99, 1.10}, {1.0, 1.0}, {-99, 0.95},
                          {1.97, 1.97}, {-98, 2.0},  {-98, 2.0},  {0.2, 0.5},  {-99, 0.5}, {1.234, 1.23}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.faktor);
        ctrl->Window_ChangeZoom(s.faktor);
        EXPECT_DOUBLE_EQ(w->ZoomScale(), s.scale);
        EXPECT_DOUBLE_EQ(w->ContentScale(), s.scale);
    }
}

TEST_F(ShellZoom, ChangeZoomWithoutActiveWindowOrWithZoomOffChangesNothing)
{
    ctrl->Window_ChangeZoom(-98); // no window: nothing, no crash
    KQ_Fenster *w = showZoomWindow(QString());
    ASSERT_NE(w, nullptr);
    ctrl->Window_ChangeZoom(-98);
    ctrl->Window_ChangeZoom(1.5);
    EXPECT_DOUBLE_EQ(w->ZoomScale(), 1.0);
    EXPECT_DOUBLE_EQ(w->ContentScale(), 1.0);
    EXPECT_FALSE(w->ZoomStrg()->KQ_Sichtbar());
}

TEST_F(ShellZoom, TheMainFormsZoomKeysStepTheActiveWindow)
{
    KQ_Fenster *w = showZoomWindow(QStringLiteral("ZOOM=J;FIXBREITE=2000"));
    ASSERT_NE(w, nullptr);
    TMain form;
    form.destroySleepMs = 0;
    form.MarkStarted();
    struct Key
    {
        int key;
        char ch;
        Qt::KeyboardModifiers mods;
        bool used;
        qreal scale;
    };
    const Key keys[] = {
        {0, '+', Qt::ControlModifier, true, 1.05},
        {0, '+', Qt::ControlModifier | Qt::ShiftModifier, true, 1.10},
        {Qt::Key_Up, 0, Qt::ControlModifier, true, 1.15},
        {0, '-', Qt::ControlModifier, true, 1.10},
        {Qt::Key_Down, 0, Qt::ShiftModifier, true, 1.05},
        {0, '+', Qt::NoModifier, false, 1.05},
        {0, '0', Qt::ControlModifier, true, 1.0},
        {Qt::Key_Minus, 0, Qt::ControlModifier, true, 0.95},
        {Qt::Key_0, 0, Qt::ControlModifier, true, 1.0},
    };
    for (const Key &k : keys) {
        int key = k.key;
        QChar ch = k.ch ? QChar(QLatin1Char(k.ch)) : QChar();
        SCOPED_TRACE(std::string(1, k.ch) + " " + std::to_string(k.key));
        EXPECT_EQ(form.Main_KeyDown(&form, key, ch, k.mods), k.used);
        EXPECT_DOUBLE_EQ(w->ZoomScale(), k.scale);
        if (k.used) {
            EXPECT_EQ(key, 0);
            EXPECT_TRUE(ch.isNull());
        }
    }
}
