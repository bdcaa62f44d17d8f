// Object controller: nothing of a window outlives it. A window is created, filled, shown, changed,
// focused, clicked and deleted over and over; afterwards no widget, no child of the application or of
// the main form, and no trace stack of an event task is left of it.
#include "tests/shell/obj_ctrl_fixture.h"

#include "controls/typed_controls.h"
#include "foundation/jump_history.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

QString props(const QStringList &entries)
{
    return entries.join(QChar(0x04)) + QChar(0x04);
}

class ShellObjCtrlLifetime : public ObjCtrlFixture
{
protected:
    void SetUp() override
    {
        ObjCtrlFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        host->show();
        KQObjCtrl_Env().mainForm = [this] { return host.get(); };
    }
    void TearDown() override
    {
        ObjCtrlFixture::TearDown();
        host.reset();
    }

    struct Counts
    {
        int widgets = 0;
        int appChildren = 0;
        int hostChildren = 0;
        int traceStacks = 0;
        bool operator==(const Counts &o) const
        {
            return widgets == o.widgets && appChildren == o.appChildren && hostChildren == o.hostChildren
                   && traceStacks == o.traceStacks;
        }
    };
    Counts counts() const
    {
        return {int(QApplication::allWidgets().size()), int(qApp->children().size()),
                int(host->children().size()), KQJumpH_StackCount()};
    }

    // One cycle: the window is built with every kind of control, shown, changed, focused, its button is
    // clicked (the event goes out in a task), and it is deleted.
    void cycle(int n, QPointer<QWidget> &window, QPointer<QWidget> &edit)
    {
        const QString w = QStringLiteral("W%1").arg(n);
        buildWindow(
            {button(w, QStringLiteral("B1")), text(w, QStringLiteral("T1"), QStringLiteral("Hallo")),
             input(w, QStringLiteral("E1"), QStringLiteral("abc")),
             desc({w, QStringLiteral("GRUPPEBOX"), QStringLiteral("G1"), QString(), QStringLiteral("Kopf"),
                   QStringLiteral("1")}),
             input(w, QStringLiteral("E2"), QStringLiteral("x"), QStringLiteral("EINGABE_PW")),
             desc({w, QStringLiteral("GRUPPEBOX_ENDE")}),
             desc({w, QStringLiteral("AUSWAHL"), QStringLiteral("A1"), QString(), QString(), QString()}),
             desc({w, QStringLiteral("SWITCH"), QStringLiteral("S1"), QStringLiteral("An"), QString(),
                   QString(), QString(), QString(), QStringLiteral("J")})},
            w);
        window = ctrl->GetActiveWindow();
        edit = find(w + QStringLiteral("_E1"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(cmd(QStringLiteral("OBJEKT_AENDERN"),
                      {w, QStringLiteral("T1"), props({QStringLiteral("INHALT") + QChar(0x05) + "neu"})}),
                  QStringLiteral("OK"));
        EXPECT_EQ(cmd(QStringLiteral("OBJEKT_SET_FOKUS"), {w, QStringLiteral("E1")}), QStringLiteral("OK"));
        const int sent = int(wire.messages().size());
        KQ_Button::SendClick(qobject_cast<KQ_Button *>(find(w + QStringLiteral("_B1"))));
        ASSERT_TRUE(pumpUntil([&] { return wire.messages().size() > sent && ctrl->OCE_Count() == 0; }));
        EXPECT_EQ(cmd(QStringLiteral("FENSTER_LOESCHEN"), {w}), QStringLiteral("OK"));
    }

    std::unique_ptr<QWidget> host;
};

TEST_F(ShellObjCtrlLifetime, DeletedWindowsLeaveNoWidgetNoChildOfTheAppOrFormAndNoTaskTraceStack)
{
    QPointer<QWidget> window;
    QPointer<QWidget> input;
    // The first window makes what lives for the program's run (the style, fonts, the focus timer).
    cycle(0, window, input);
    ASSERT_TRUE(pumpUntil([&] { return !window && !input; }));
    pumpFor(400);
    const Counts before = counts();

    for (int n = 1; n <= 5; ++n) {
        cycle(n, window, input);
        EXPECT_TRUE(pumpUntil([&] { return !window && !input; })) << "window " << n << " outlives its delete";
    }
    EXPECT_EQ(ctrl->Window_Anz(), 0);
    // Delayed work of the cycles (layout, repaint, focus, event tasks) ends on its own.
    const bool settled = pumpUntil([&] { return counts() == before; });
    const Counts after = counts();
    EXPECT_TRUE(settled);
    EXPECT_EQ(after.widgets, before.widgets) << "widgets outlive their window";
    EXPECT_EQ(after.appChildren, before.appChildren) << "objects are left on the application";
    EXPECT_EQ(after.hostChildren, before.hostChildren) << "children are left on the main form";
    EXPECT_EQ(after.traceStacks, before.traceStacks) << "trace stacks of ended event tasks are kept";
}

} // namespace
