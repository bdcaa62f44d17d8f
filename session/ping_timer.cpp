#include "session/ping_timer.h"

#include "session/send_transaction.h"
#include "session/shell_interface.h"
#include "session/transaction_context.h"

#include "foundation/box_hooks.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"

#include <QThread>

#include <cmath>

namespace {
const QString Cls = QStringLiteral("CTCP_vorlak_PingTimer.");

// Every read or write of the timer's fields runs on the main thread.
template <typename T, typename F> T onMain(const QString &name, F body)
{
    T result{};
    KQTask_SyncToMain(Cls + name, [&] { result = body(); });
    return result;
}

int roundSeconds(double seconds)
{
    return int(std::nearbyint(seconds));
}
} // namespace

CTCP_vorlak_PingTimer::CTCP_vorlak_PingTimer(CTCP_vorlak_SessionContext *context, KQPingTimerTiming timing)
    : m_context(context)
    , m_timing(std::move(timing))
{
    timer_start = now();
}

CTCP_vorlak_PingTimer::~CTCP_vorlak_PingTimer()
{
    Stop();
    // A task that outlived Stop's bounded wait must not run on a freed timer.
    if (m_stoppedTask)
        KQTask_Beenden(m_stoppedTask, 0);
}

CTCP_vorlak_SessionContext &CTCP_vorlak_PingTimer::ctx() const
{
    return m_context ? *m_context : KQSession_Context();
}

double CTCP_vorlak_PingTimer::now() const
{
    return m_timing.clock ? m_timing.clock() : KQUtils_ElapsedTime(3);
}

void CTCP_vorlak_PingTimer::Start()
{
    KQTask_SyncToMain(Cls + QStringLiteral("Start"), [this] {
        if (KQTask_IsRunning(FRunningTask))
            return;
        timer_start = now();
        // The first check counts from the start, however late the task's thread begins.
        const double startedAt = timer_start;
        FRunningTask = KQTask_NeuerTask(Cls + QStringLiteral("Start|TimerTask"),
                                        [this, startedAt] { TimerTask(startedAt); });
    });
}

void CTCP_vorlak_PingTimer::Stop()
{
    KQTask_SyncToMain(Cls + QStringLiteral("Stop"), [this] {
        if (!FRunningTask)
            return;
        IKQTaskPtr task = FRunningTask;
        FRunningTask = nullptr;
        KQTask_Beenden(task, 1000);
        if (task)
            m_stoppedTask = task; // still running; the destructor waits for it
    });
}

bool CTCP_vorlak_PingTimer::IsRunning()
{
    return onMain<bool>(QStringLiteral("IsRunning"), [this] { return KQTask_IsRunning(FRunningTask); });
}

void CTCP_vorlak_PingTimer::ResetTimer()
{
    KQTask_SyncToMain(Cls + QStringLiteral("ResetTimer"), [this] { timer_start = now(); });
}

void CTCP_vorlak_PingTimer::SendPingNow()
{
    FSendPingNow = true;
}

void CTCP_vorlak_PingTimer::SendResize(bool resize)
{
    KQTask_SyncToMain(Cls + QStringLiteral("SendResize"), [this, resize] {
        if (!resize) {
            ++send_resize_lfd;
            send_resize = false;
            return;
        }
        QString check = resizeInfos ? resizeInfos() : QString();
        // With an object controller only a change of the controls per row counts.
        if (KQShell_Exists())
            check = QStringLiteral("Obj_Pro_Zeile=") + QString::number(KQShell_CtrlsProZeile()) + QChar(0x8A);
        if (check == send_resize_check)
            return;
        send_resize = true;
        send_resize_check = check;
        send_resize_time = 0;
    });
}

void CTCP_vorlak_PingTimer::SendResizeAgain()
{
    KQTask_SyncToMain(Cls + QStringLiteral("SendResizeAgain"), [this] {
        if (!send_resize)
            return;
        ++send_resize_lfd;
        send_resize_time = 0;
    });
}

void CTCP_vorlak_PingTimer::SetTimeout(int settimeout)
{
    KQTask_SyncToMain(Cls + QStringLiteral("SetTimeout"), [this, settimeout] { timeout = settimeout; });
}

void CTCP_vorlak_PingTimer::SetServerTimeout(int settimeout)
{
    KQTask_SyncToMain(Cls + QStringLiteral("SetServerTimeout"),
                      [this, settimeout] { timeout_server = settimeout; });
}

int CTCP_vorlak_PingTimer::ZeitBisTimeout()
{
    return onMain<int>(QStringLiteral("ZeitBisTimeout"),
                       [this] { return roundSeconds(timeout - (now() - timer_start)); });
}

bool CTCP_vorlak_PingTimer::GetTimeLeft(int &left)
{
    int value = 0;
    const bool running = onMain<bool>(QStringLiteral("GetTimeLeft"), [this, &value] {
        if (!KQTask_IsRunning(FRunningTask))
            return false;
        value = roundSeconds(timeout - (now() - timer_start));
        return true;
    });
    if (running)
        left = value;
    return running;
}

int CTCP_vorlak_PingTimer::Timeout()
{
    return onMain<int>(QStringLiteral("Timeout"), [this] { return timeout; });
}

int CTCP_vorlak_PingTimer::ServerTimeout()
{
    return onMain<int>(QStringLiteral("ServerTimeout"), [this] { return timeout_server; });
}

bool CTCP_vorlak_PingTimer::ResizePending()
{
    return onMain<bool>(QStringLiteral("ResizePending"), [this] { return send_resize; });
}

int CTCP_vorlak_PingTimer::ResizeLfd()
{
    return onMain<int>(QStringLiteral("ResizeLfd"), [this] { return send_resize_lfd; });
}

// On the main thread: the number of the resize notice due now, 0 for none.
int CTCP_vorlak_PingTimer::send_resize_now()
{
    bool pending = send_resize;
    if (pending && (ctx().GetIsTCPFunkProcessing() || KQBoxHook_HasActive()))
        pending = false;
    if (pending && now() - send_resize_time >= m_timing.resizeRepeat) {
        send_resize_time = now();
        return send_resize_lfd;
    }
    return 0;
}

void CTCP_vorlak_PingTimer::TimerTask(double last)
{
    KQ_TRACE("CTCP_vorlak_PingTimer.TimerTask");
    for (;;) {
        QThread::msleep(m_timing.tickMs);
        const IKQTaskPtr self = TKQTask::CurrentTask();
        if (self && self->GetEndFlag())
            return;
        if (now() - last < m_timing.checkEvery)
            continue;
        last = now();
        const int idle
            = onMain<int>(QStringLiteral("Start"), [this] { return roundSeconds(now() - timer_start); });
        KQTask_QueueToMain(Cls + QStringLiteral("Start|NaviUpdate"), [] {
            if (KQShell_Exists())
                KQShell_NaviLogoutUpdate();
        });
        CheckPingPoll(idle);
    }
}

void CTCP_vorlak_PingTimer::CheckPingPoll(int idle)
{
    if (KQMain_Beenden())
        return;
    bool send = FSendPingNow;
    QString payload = QString::number(idle);

    if (ZeitBisTimeout() < 0) {
        // Past the session time-out every check pings, so the server learns the idle time.
        send = true;
    } else {
        const int n = onMain<int>(QStringLiteral("send_resize_now"), [this] { return send_resize_now(); });
        if (n != 0) {
            send = true;
            payload = QStringLiteral("RESIZE_") + QString::number(n);
        }
        if (idle >= kPingIntervall && idle % kPingIntervall == 0)
            send = true;
        if (!send) {
            send = onMain<bool>(QStringLiteral("CheckPingPoll|CheckTimeout"), [this, idle] {
                return timeout_server != 0 && idle >= timeout_server && idle % timeout_server == 0;
            });
        }
    }

    if (send) {
        const bool typing = onMain<bool>(QStringLiteral("CheckPingPoll|UserTyping"),
                                         [] { return KQShell_Exists() && KQShell_IsUserTyping(); });
        if (typing)
            send = false;
    }
    if (send && !ctx().GetTcpConnected(tstPing))
        send = false;
    if (!send)
        return;

    FSendPingNow = false;
    try {
        CTCP_vorlak_SendeVorgang ping(ctx(), KQWire::pingMessage(payload), tstPing, true);
    } catch (const std::exception &e) {
        KQLogException(QStringLiteral("TCP"), Cls + QStringLiteral("CheckPingPoll"), e, false);
    }
}
