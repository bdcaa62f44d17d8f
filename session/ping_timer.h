// The ping timer of the session: a task that wakes every 100 ms and once a second decides whether to
// ping the server (idle seconds, a resize notice, a forced ping, the session time-out), feeds the
// logout countdown, and measures the session time-out. Its state is guarded by one lock, so exchanges
// restart the idle clock from their own threads; the task is started and ended on the main thread.
#pragma once

#include "foundation/tasks.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class CTCP_vorlak_SessionContext;

// Intervals and the clock; tests shorten the tick and drive the clock by hand.
struct KQPingTimerTiming
{
    int tickMs = 100;          // the task's sleep per turn
    double checkEvery = 1.0;   // seconds between checks
    double resizeRepeat = 3.0; // a pending resize notice goes again after this many seconds
    // Seconds on a monotonic clock; null = seconds since program start (KQUtils_ElapsedTime mode 3).
    std::function<double()> clock;
};

class CTCP_vorlak_PingTimer
{
public:
    static constexpr int kPingIntervall = 1;

    // context null = the program's session context (KQSession_Context()).
    explicit CTCP_vorlak_PingTimer(CTCP_vorlak_SessionContext *context = nullptr,
                                   KQPingTimerTiming timing = {});
    ~CTCP_vorlak_PingTimer();
    CTCP_vorlak_PingTimer(const CTCP_vorlak_PingTimer &) = delete;
    CTCP_vorlak_PingTimer &operator=(const CTCP_vorlak_PingTimer &) = delete;

    void Start();
    void Stop();
    void ResetTimer();
    void SendPingNow();
    void SendResize(bool resize);
    void SendResizeAgain();
    void SetTimeout(int settimeout);
    void SetServerTimeout(int settimeout);
    int ZeitBisTimeout();
    bool GetTimeLeft(int &timeout);
    bool IsRunning();

    // The ping decision of one check (runs on the timer task's thread; public for tests).
    void CheckPingPoll(int idle);

    // The client's resize infos text; the session client fills it.
    std::function<QString()> resizeInfos;

    // Inspection (tests).
    int Timeout();
    int ServerTimeout();
    bool ResizePending();
    int ResizeLfd();

private:
    double now() const;
    void TimerTask(double last);
    int send_resize_now();
    CTCP_vorlak_SessionContext &ctx() const;

    CTCP_vorlak_SessionContext *m_context;
    KQPingTimerTiming m_timing;

    // Under m_lock (FSendPingNow is atomic; m_stoppedTask is the main thread's).
    mutable std::mutex m_lock;
    int timeout = 600;
    int timeout_server = 0;
    double timer_start = 0;
    std::atomic<bool> FSendPingNow{false};
    bool send_resize = false;
    int send_resize_lfd = 1;
    double send_resize_time = 0;
    IKQTaskPtr FRunningTask;
    IKQTaskPtr m_stoppedTask; // a task that outlived Stop's wait
    QString send_resize_check;
};
