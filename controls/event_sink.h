// How controls hand their events to the object controller. The controls cannot include the shell, so the
// object controller registers itself here when it is created (KQCtrl_SetEventSink) and removes itself when
// it is destroyed; tests register a fake sink.
#pragma once

#include <QString>

class QWidget;

class IKQCtrl_EventSink
{
public:
    virtual ~IKQCtrl_EventSink() = default;
    // Queues an event text ("*RKLICK*" U+0002 name U+0002, a click, a value ...) for the server.
    // Callable from any thread; the sink drops an event it cannot queue.
    virtual void Ctrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data) = 0;
};

// The registered sink, null until the object controller exists. The sink must outlive its registration.
IKQCtrl_EventSink *KQCtrl_EventSink();
void KQCtrl_SetEventSink(IKQCtrl_EventSink *sink);

// The program-wide event hook: hands the event to the registered sink; false (and nothing sent) when no
// sink is registered.
bool KQCtrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data);
