// The registered event sink of the controls.
#include "controls/event_sink.h"

#include <atomic>

namespace {
std::atomic<IKQCtrl_EventSink *> g_sink{nullptr};
}

IKQCtrl_EventSink *KQCtrl_EventSink()
{
    return g_sink.load();
}

void KQCtrl_SetEventSink(IKQCtrl_EventSink *sink)
{
    g_sink.store(sink);
}

bool KQCtrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data)
{
    // The pointer is loaded once, so the null test and the call use the same sink even if another
    // thread changes the registration in between.
    IKQCtrl_EventSink *sink = g_sink.load();
    if (!sink)
        return false;
    sink->Ctrl_SendOnChangeEvent(oc_ctrl, oc_data);
    return true;
}
