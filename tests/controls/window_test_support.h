// Helpers for the window and container tests: a toolkit control of fixed height, a recording event sink
// and a fixture that sets the object controller's layout quantities.
#pragma once

#include "controls/ctrl_base.h"
#include "controls/event_sink.h"
#include "controls/flow_container.h"
#include "controls/window.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <memory>

// A control that is always h high, whatever width it is given.
class FixedHeightCtrl : public CKQCtrl_Base
{
public:
    explicit FixedHeightCtrl(qreal h, QWidget *owner = nullptr)
        : CKQCtrl_Base(owner)
        , m_h(h)
    {}
    qreal KQ_DoResize() override { return m_h; }
    qreal m_h;
};

class RecordingSink : public IKQCtrl_EventSink
{
public:
    void Ctrl_SendOnChangeEvent(QWidget *, const QString &oc_data) override { events << oc_data; }
    QStringList events;
};

// Objects per row, standard width and client size as the object controller would give them.
class LayoutDimsTest : public ::testing::Test
{
protected:
    void SetDims(int perRow, qreal stdWidth, qreal clientW = 800, qreal clientH = 600)
    {
        m_perRow = perRow;
        m_std = stdWidth;
        m_clientW = clientW;
        m_clientH = clientH;
        KQLayout_Dims().objectsPerRow = [this] { return m_perRow; };
        KQLayout_Dims().standardObjectWidth = [this] { return m_std; };
        KQLayout_Dims().clientWidth = [this] { return m_clientW; };
        KQLayout_Dims().usableClientHeight = [this] { return m_clientH; };
    }
    void SetUp() override
    {
        SetDims(4, 150);
        KQCtrl_SetEventSink(&m_sink);
    }
    void TearDown() override
    {
        KQCtrl_SetEventSink(nullptr);
        KQLayout_ResetDims();
        KQ_Fenster_ResetHooks();
    }

    int m_perRow = 4;
    qreal m_std = 150;
    qreal m_clientW = 800;
    qreal m_clientH = 600;
    RecordingSink m_sink;
};

// A window "W" of 800 x 600 for the server-typed containers, with the layout quantities above.
class WindowDimsTest : public LayoutDimsTest
{
protected:
    void SetUp() override
    {
        LayoutDimsTest::SetUp();
        m_win = std::make_unique<KQ_Fenster>(QStringLiteral("W"), QStringLiteral("Titel"), QString());
        m_win->resize(800, 600);
    }
    void TearDown() override
    {
        m_win.reset();
        LayoutDimsTest::TearDown();
    }
    CKQContentFlow *flow() const { return m_win->ContentFlowOf(); }
    void layout(qreal width = 800) { m_win->KQ_Resize(width, 600); }

    std::unique_ptr<KQ_Fenster> m_win;
};

// Position of w in the coordinates of ancestor.
inline QPoint PosIn(QWidget *w, QWidget *ancestor)
{
    return w->mapTo(ancestor, QPoint(0, 0));
}
