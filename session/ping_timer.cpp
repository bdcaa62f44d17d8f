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
    // Starting and ending the task stay on the main thread, so that a start and a stop never cross.
    KQTask_SyncToMain(Cls + QStringLiteral("Start"), [this] {
        double startedAt;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (KQTask_IsRunning(FRunningTask))
                return;
            timer_start = now();
            // The first check counts from the start, however late the task's thread begins.
            startedAt = timer_start;
        }
        IKQTaskPtr task = KQTask_NeuerTask(Cls + QStringLiteral("Start|TimerTask"),
                                           [this, startedAt] { TimerTask(startedAt); });
        std::lock_guard<std::mutex> lk(m_lock);
        FRunningTask = std::move(task);
    });
}

void CTCP_vorlak_PingTimer::Stop()
{
    KQTask_SyncToMain(Cls + QStringLiteral("Stop"), [this] {
        IKQTaskPtr task;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            task.swap(FRunningTask);
        }
        if (!task)
            return;
        KQTask_Beenden(task, 1000);
        if (task)
            m_stoppedTask = task; // still running; the destructor waits for it
    });
}

bool CTCP_vorlak_PingTimer::IsRunning()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return KQTask_IsRunning(FRunningTask);
}

void CTCP_vorlak_PingTimer::ResetTimer()
{
    const double t = now();
    std::lock_guard<std::mutex> lk(m_lock);
    timer_start = t;
}

void CTCP_vorlak_PingTimer::SendPingNow()
{
    FSendPingNow = true;
}

void CTCP_vorlak_PingTimer::SendResize(bool resize)
{
    if (!resize) {
        std::lock_guard<std::mutex> lk(m_lock);
        ++send_resize_lfd;
        send_resize = false;
        return;
    }
    // The resize infos and the controls per row are the main form's and the object controller's.
    QString check;
    KQTask_SyncToMain(Cls + QStringLiteral("SendResize"), [this, &check] {
        check = resizeInfos ? resizeInfos() : QString();
        // With an object controller only a change of the controls per row counts.
        if (KQShell_Exists())
            check = QStringLiteral("Obj_Pro_Zeile=") + QString::number(KQShell_CtrlsProZeile()) + QChar(0x8A);
    });
    std::lock_guard<std::mutex> lk(m_lock);
    if (check == send_resize_check)
        return;
    send_resize = true;
    send_resize_check.swap(check);
    send_resize_time = 0;
}

void CTCP_vorlak_PingTimer::SendResizeAgain()
{
    std::lock_guard<std::mutex> lk(m_lock);
    if (!send_resize)
        return;
    ++send_resize_lfd;
    send_resize_time = 0;
}

void CTCP_vorlak_PingTimer::SetTimeout(int settimeout)
{
    std::lock_guard<std::mutex> lk(m_lock);
    timeout = settimeout;
}

void CTCP_vorlak_PingTimer::SetServerTimeout(int settimeout)
{
    std::lock_guard<std::mutex> lk(m_lock);
    timeout_server = settimeout;
}

int CTCP_vorlak_PingTimer::ZeitBisTimeout()
{
    const double t = now();
    std::lock_guard<std::mutex> lk(m_lock);
    return roundSeconds(timeout - (t - timer_start));
}

bool CTCP_vorlak_PingTimer::GetTimeLeft(int &left)
{
    const double t = now();
    std::lock_guard<std::mutex> lk(m_lock);
    if (!KQTask_IsRunning(FRunningTask))
        return false;
    left = roundSeconds(timeout - (t - timer_start));
    return true;
}

int CTCP_vorlak_PingTimer::Timeout()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return timeout;
}

int CTCP_vorlak_PingTimer::ServerTimeout()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return timeout_server;
}

bool CTCP_vorlak_PingTimer::ResizePending()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return send_resize;
}

int CTCP_vorlak_PingTimer::ResizeLfd()
{
    std::lock_guard<std::mutex> lk(m_lock);
    return send_resize_lfd;
}

// The number of the resize notice due now, 0 for none.
int CTCP_vorlak_PingTimer::send_resize_now()
{
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!send_resize)
            return 0;
    }
    // Not while a command runs or a box waits; both questions are asked outside the lock.
    if (ctx().GetIsTCPFunkProcessing() || KQBoxHook_HasActive())
        return 0;
    const double t = now();
    std::lock_guard<std::mutex> lk(m_lock);
    if (send_resize && t - send_resize_time >= m_timing.resizeRepeat) {
        send_resize_time = t;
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
        int idle;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            idle = roundSeconds(last - timer_start);
        }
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
        const int n = send_resize_now();
        if (n != 0) {
            send = true;
            payload = QStringLiteral("RESIZE_") + QString::number(n);
        }
        if (idle >= kPingIntervall && idle % kPingIntervall == 0)
            send = true;
        if (!send) {
            std::lock_guard<std::mutex> lk(m_lock);
            send = timeout_server != 0 && idle >= timeout_server && idle % timeout_server == 0;
        }
    }

    if (send) {
        bool typing = false;
        // Whether the user types is the object controller's to say, on the main thread.
        KQTask_SyncToMain(Cls + QStringLiteral("CheckPingPoll|UserTyping"),
                          [&typing] { typing = KQShell_Exists() && KQShell_IsUserTyping(); });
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
