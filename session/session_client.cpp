/*
 * Owns the client side of a session: connecting, the first exchange, reconnecting after a loss,
 * and closing down. Transactions reach the connection through KQSessionLink, which admits one
 * message writer and one reader at a time and lets a watchdog thread break a stuck write.
 * CTCP_vorlak_Client hangs its callbacks and that link into the session context, so a transaction
 * can ask for a disconnect without knowing the client. Start opens the connection in a task;
 * Disconnect then either starts the reconnect loop or ends the session, depending on the context.
 * Connection flags live in the context, and the task handles are set on the main thread.
 */
#include "session/session_client.h"

#include "session/device_info.h"
#include "session/send_transaction.h"
#include "session/shell_interface.h"

#include "foundation/box_hooks.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {
const QString Cls = QStringLiteral("CTCP_vorlak_Client.");
// Not owning. The constructor sets it and the destructor clears it, so KQSession_Client gives null
// before the first client and after the current one is gone.
CTCP_vorlak_Client *g_client = nullptr;

QString lb()
{
    return QString(QChar(KQWire::LineBreak));
}

void debugLine(const QString &category, const QString &source, const QString &text)
{
    KQDebug_Write(category, source, text, false);
}

// A pause of the main thread that keeps serving the hand-offs of tasks.
void pauseServing(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // A task waiting in KQTask_SyncToMain would otherwise stand still for the whole pause.
        // Called on another thread, this only sleeps in 5 ms slices, so the pause can run slightly
        // over ms.
        if (KQTask_IsMainThread())
            KQTask_ProcessMainQueue();
        QThread::msleep(5);
    }
}
} // namespace

CTCP_vorlak_Client *KQSession_Client()
{
    return g_client;
}

// --- KQSessionLink ------------------------------------------------------------------------------------

KQSessionLink::KQSessionLink(CTCP_Client &client)
    : m_client(client)
{
    // The thread uses m_client, so the CTCP_Client must outlive this object; the client's
    // destructor resets the link first for that reason.
    m_watchdog = std::thread([this] { watchdog(); });
}

KQSessionLink::~KQSessionLink()
{
    {
        // The flag is set under the lock so the watchdog cannot test it and fall asleep between
        // the setting and the notify, which would leave the join hanging.
        std::lock_guard<std::mutex> lk(m_lock);
        m_stop = true;
    }
    m_watchCv.notify_all();
    m_watchdog.join();
}

// Sleeps until a write is armed, then until its deadline, and closes the connection if that write
// is still armed by then. m_watchWake tells Write how long this thread means to sleep, so that
// most writes need not wake it.
void KQSessionLink::watchdog()
{
    std::unique_lock<std::mutex> lk(m_lock);
    while (!m_stop) {
        if (!m_armed) {
            // The farthest possible time means "asleep without a limit": the deadline of the next
            // write is earlier than that, so Write will notify.
            m_watchWake = std::chrono::steady_clock::time_point::max();
            m_watchCv.wait(lk);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_deadline) {
            // Writes that end before this wake-up leave the watchdog asleep; a later one is looked at
            // when it comes, and only an earlier deadline wakes it sooner.
            m_watchWake = m_deadline;
            // Example: a write armed with deadline 10 s ends at once, and a second one is armed
            // with deadline 13 s. The second does not notify, as 13 is not before 10; the wake-up
            // at 10 finds the new deadline and sleeps on until 13.
            m_watchCv.wait_until(lk, m_watchWake);
            continue;
        }
        // The peer takes no bytes: close the connection so the blocked writer returns.
        m_timedOut = true;
        // Disarmed so the next round goes back to sleep instead of disconnecting again. The lock
        // is given up during the disconnect because the writer it releases needs it to read
        // m_timedOut, which is already set by then.
        m_armed = false;
        lk.unlock();
        m_client.TCPClient().disconnect();
        lk.lock();
    }
}

// Frees the line from a message left unfinished on a connection that has ended, which would
// otherwise make the writes of other threads fail on the new one. A write still running keeps its
// ownership and gives it up itself when it returns.
void KQSessionLink::ResetMessageState()
{
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!m_ownerWriting)
            m_owner = std::thread::id();
    }
    m_lineCv.notify_all();
}

// Sends one piece of a message. The calling thread owns the line from its first piece until a
// piece ending in the end byte has gone out, so messages of two threads are never mixed. Throws
// EKQTCP_SocketError when the line cannot be had or the time runs out; other write errors pass
// through unchanged.
void KQSessionLink::Write(const QByteArray &bytes)
{
    const std::thread::id me = std::this_thread::get_id();
    const int limitMs = KQTask_IsMainThread() ? mainWriteTimeoutMs : writeTimeoutMs;
    // One deadline covers both the wait for the line and the write itself: with a limit of 10000
    // ms, a caller that waited 4000 ms has 6000 ms left for its bytes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool wakeWatchdog = false;
    {
        std::unique_lock<std::mutex> lk(m_lock);
        while (m_owner != std::thread::id() && m_owner != me) {
            // A message of another exchange is unfinished. While its writer is still at work, wait;
            // an abandoned one can never be completed, and sending now would splice into it.
            if (!m_ownerWriting)
                throw EKQTCP_SocketError(
                    QStringLiteral("Nachricht eines anderen Vorgangs unvollständig; nicht gesendet."));
            // The owner is tested again after a time-out, since the line may have been freed at
            // the very last moment; then the write still goes ahead.
            if (m_lineCv.wait_until(lk, deadline) == std::cv_status::timeout && m_owner != std::thread::id()
                && m_owner != me)
                throw EKQTCP_SocketError(QStringLiteral("Zeitüberschreitung beim Warten auf die Leitung."));
        }
        m_owner = me;
        m_ownerWriting = true;
        m_armed = true;
        // Cleared for each write, so an earlier time-out is not blamed for a later failure.
        m_timedOut = false;
        m_deadline = deadline;
        // Read under the lock together with the deadline. Only a deadline before the planned
        // wake-up needs a notify, which can happen because the main thread has a limit of its own.
        wakeWatchdog = deadline < m_watchWake;
    }
    if (wakeWatchdog)
        m_watchCv.notify_all();
    m_lineCv.notify_all();

    bool ok = false;
    try {
        m_client.WriteBytes(bytes);
        ok = true;
    } catch (...) {
        // The watchdog's disconnect shows up here as an ordinary write error; m_timedOut tells the
        // two apart and turns it into the time-out message. The line is freed even in mid-message,
        // so waiting threads are not held up by a failed writer.
        std::unique_lock<std::mutex> lk(m_lock);
        const bool timedOut = m_timedOut;
        m_owner = std::thread::id();
        m_ownerWriting = false;
        m_armed = false;
        m_timedOut = false;
        lk.unlock();
        m_lineCv.notify_all();
        if (timedOut)
            throw EKQTCP_SocketError(QStringLiteral("Zeitüberschreitung beim Senden der Daten."));
        throw;
    }
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_ownerWriting = false;
        m_armed = false;
        // A piece without the end byte at its end leaves the line with this thread, though no
        // longer as writing. Another thread that calls Write in that gap gets the "unvollständig"
        // error at once instead of waiting.
        if (ok && !bytes.isEmpty() && bytes.endsWith(char(KQWire::EndByte)))
            m_owner = std::thread::id();
    }
    m_lineCv.notify_all();
}

// Waits for its turn as a reader, then reads with the full time-out. With 0.25 s that is up to 250
// ms of waiting plus a read of up to 0.25 s, so a call can take about twice timeoutSec. Very small
// values still wait 1 ms.
QByteArray KQSessionLink::Read(double timeoutSec, int count)
{
    // One reader at a time; a second one waits no longer than its own read would.
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(1, int(timeoutSec * 1000)));
    std::unique_lock<std::mutex> lk(m_readLock, std::try_to_lock);
    while (!lk.owns_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw EKQTCP_ReadTimeout(QStringLiteral("Read timed out."));
        // std::mutex has no timed lock, so the turn is polled. Giving up raises the same
        // EKQTCP_ReadTimeout that the reading loop of a transaction already treats as "nothing
        // yet".
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lk.try_lock();
    }
    return m_client.ReadBytes(timeoutSec, count);
}

bool KQSessionLink::Check_KQ_SSLZert()
{
    return m_client.Check_KQ_SSLZert();
}

QString KQSessionLink::ConnProt() const
{
    return m_client.ConnProtokoll();
}

// --- CTCP_vorlak_Client -------------------------------------------------------------------------------

CTCP_vorlak_Client::CTCP_vorlak_Client(const QList<int> &ports, KQTcpClientEnv env,
                                       KQPingTimerTiming pingTiming)
{
    // The link is built on the client and the ping timer on the context, so the order here is
    // fixed. The context and the global pointer are published last, when all callbacks are in
    // place.
    KQ_TRACE("CTCP_vorlak_Client.Create");
    Client = std::make_unique<CTCP_Client>(QStringLiteral("vorlak"), ports, std::move(env));
    Client->ConnectSSL = true;
    if (CDeviceInfo *info = KQDevInfo_Instance())
        Client->ConnectClusterInfos = info->Text();
    m_link = std::make_unique<KQSessionLink>(*Client);
    m_ctx.setLink(m_link.get());
    PingTimer = std::make_unique<CTCP_vorlak_PingTimer>(&m_ctx, std::move(pingTiming));
    PingTimer->resizeInfos = [this] { return GetResizeInfos(); };

    m_ctx.disconnect = [this] { Disconnect(); };
    m_ctx.pingResetTimer = [this] {
        if (PingTimer)
            PingTimer->ResetTimer();
    };
    m_ctx.pingStart = [this] {
        if (PingTimer)
            PingTimer->Start();
    };
    m_ctx.pingStop = [this] {
        if (PingTimer)
            PingTimer->Stop();
    };
    m_ctx.pingSendResizeAgain = [this] {
        if (PingTimer)
            PingTimer->SendResizeAgain();
    };
    KQSession_SetContext(&m_ctx);
    g_client = this;
}

CTCP_vorlak_Client::~CTCP_vorlak_Client()
{
    KQ_TRACE("CTCP_vorlak_Client.Destroy");
    // No ping goes out over the connection that is about to close.
    if (PingTimer)
        PingTimer->Stop();
    // The id is emptied before Disconnect, because Disconnect asks the context whether it should
    // start a reconnect.
    m_ctx.SetReconnect(QString());
    Disconnect();
    // The tasks reach the ping timer through the context (every command restarts its idle clock, and a
    // good start starts it): they end before it goes.
    KQTask_Beenden(FStartTask, 0);
    KQTask_Beenden(FReconnectTask, 0);
    PingTimer.reset();
    // Only this client's own entry is cleared; if a newer client has registered meanwhile, its
    // pointer stays. The same holds for the session context below.
    if (g_client == this)
        g_client = nullptr;
    if (&KQSession_Context() == &m_ctx)
        KQSession_SetContext(nullptr);
    // These callbacks capture this, so they must not outlive the object. The link is taken out of
    // the context before it is destroyed, and destroyed before the client it refers to.
    m_ctx.disconnect = nullptr;
    m_ctx.pingResetTimer = nullptr;
    m_ctx.pingStart = nullptr;
    m_ctx.pingStop = nullptr;
    m_ctx.pingSendResizeAgain = nullptr;
    m_ctx.setLink(nullptr);
    m_link.reset();
    Client.reset();
}

void CTCP_vorlak_Client::Start()
{
    KQ_TRACE("CTCP_vorlak_Client.Start");
    KQMain_SetVertProg(QStringLiteral("TCP_Start"));
    // The old state is cleared before the task exists, so nothing the task sets can be wiped
    // afterwards. FStartTask is assigned on the main thread, and IsStarting reads it there too,
    // which spares a lock.
    KQTask_SyncToMain(Cls + QStringLiteral("Start_VarsInit"), [this] {
        m_ctx.SetConnected(false);
        m_ctx.SetReconnect(QString());
        m_ctx.ClearActive();
        FStartTask = KQTask_NeuerTask(Cls + QStringLiteral("Start|Init"), [this] { Start_TCPInit(); });
    });
}

bool CTCP_vorlak_Client::IsStarting()
{
    bool running = false;
    KQTask_SyncToMain(Cls + QStringLiteral("IsStarting"), [&] { running = KQTask_IsRunning(FStartTask); });
    return running;
}

// One connection attempt, used by both the start and the reconnect loop. Gives "OK" or the error
// text for the user.
QString CTCP_vorlak_Client::TCPClientConnect()
{
    KQ_TRACE("CTCP_vorlak_Client.TCPClientConnect");
    // The protocol then holds this attempt only; a failed read during the connect exchange adds it
    // to its error text.
    Client->ConnProtokollReset();
    const QString result = Client->ClientVerbinden(timing.connectTimeout, true);
    if (result == QLatin1String("OK")) {
        // Must come before the connected flag is set: from then on transactions may write, and an
        // owner left from the previous connection would make them fail.
        m_link->ResetMessageState();
        KQTask_SyncToMain(Cls + QStringLiteral("TCPClientConnect|Connected"), [this] {
            m_ctx.SetConnected(true);
            DevInfo_Aktualisieren();
        });
    }
    return result;
}

// Body of the start task: connect, exchange the init message, start the ping timer. A failure in
// either of the first two steps ends the session with a message. After each slow step the task
// leaves quietly if KQMain_Beenden reports the end.
void CTCP_vorlak_Client::Start_TCPInit()
{
    KQ_TRACE("CTCP_vorlak_Client.Start_TCPInit");
    QString result = TCPClientConnect();
    if (KQMain_Beenden())
        return;
    debugLine(QString(), Cls + QStringLiteral("Start_TCPInit"),
              QStringLiteral(" >>> connect_meld : ") + result);

    if (result != QLatin1String("OK")) {
        // The connection layer names its exceptions EKQTCP_*; the classic names are accepted as well.
        if (result.contains(QLatin1String("EIdSocketError"))
            || result.contains(QLatin1String("EIdResolveError"))
            || result.contains(QLatin1String("EKQTCP_SocketError"))
            || result.contains(QLatin1String("EKQTCP_ResolveError")))
            result += lb() + lb()
                      + QStringLiteral(">> Keine Internetverbindung o. DNS-Server falsch konfiguriert.")
                      + lb() + QStringLiteral(">> Ziel-Port nicht erreichbar!");
        QString host = Client->Installation().serverHost;
        const QString text = KQSprache_GetText(QStringLiteral("CONNECT_ERR"), host,
                                               QStringLiteral("20110-20130"), result, QString());
        const QString titel = KQSprache_GetText(QStringLiteral("COMM_ERR"), QStringLiteral("Connect-1"));
        KQMain_BeendeSession(titel, text, true);
        return;
    }

    m_ctx.SetConnected(true);
    KQMain_SetStatus(KQSprache_GetText(QStringLiteral("INITIALIZING"), QStringLiteral("SESSION")));

    bool ok = false;
    // An exception is logged and leaves ok false, so it ends the session just as a refused init
    // does.
    try {
        CTCP_vorlak_SendeVorgang init(m_ctx, KQWire::initMessage(), tstConnect, false);
        ok = init.Sende();
    } catch (const std::exception &e) {
        KQLogException(QStringLiteral("TCP"), Cls + QStringLiteral("Start_TCPInit"), e, false);
    }
    if (KQMain_Beenden())
        return;

    if (ok) {
        KQTask_SyncToMain(QStringLiteral("PingTimer_Start"), [this] {
            if (PingTimer)
                PingTimer->Start();
        });
        debugLine(QString(), Cls + QStringLiteral("Start_TCPInit"),
                  QStringLiteral(">>> Sitzung erfolgreich initialisiert !!! Beende nun Debug-Modus, falls "
                                 "vorhanden !!!!"));
        if (auto dbg = KQDebug_Object())
            dbg->Debug_Ende();
        return;
    }
    KQMain_BeendeSession(KQSprache_GetText(QStringLiteral("COMM_ERR"), QStringLiteral("Connect-2")),
                         QStringLiteral("Sitzung konnte nicht initialisiert werden!"), true);
}

// Also serves as the context's disconnect callback, so a transaction can trigger it. The connected
// flag is cleared before the reconnect decision, so the loop started here does not take the old
// connection for a live one.
void CTCP_vorlak_Client::Disconnect()
{
    KQ_TRACE("CTCP_vorlak_Client.Disconnect");
    debugLine(QStringLiteral("TCP"), Cls + QStringLiteral("Disconnect"), QStringLiteral("!!!-> Disconnect"));
    if (Client)
        Client->ClientTrennen();
    if (m_link)
        m_link->ResetMessageState();
    m_ctx.SetConnected(false);
    DevInfo_Aktualisieren();
    if (m_ctx.GetTryReconnect()) {
        TCPClientTryReconnect();
        return;
    }
    debugLine(QStringLiteral("TCP"), QStringLiteral("CTCP_Ctrl.TCPClientOnDisconnected"),
              QStringLiteral(" !! keine erneute Verbindung"));
    if (!KQMain_Beenden())
        KQMain_BeendeSession(KQSprache_GetText(QStringLiteral("DISCONNECTED")) + QStringLiteral(" (OnDisc)"),
                             KQSprache_GetText(QStringLiteral("LOGOUT_DISC")), true);
}

// Starts the reconnect loop as a task unless one is running. The first test is only a quick exit;
// the one that counts is made on the main thread.
void CTCP_vorlak_Client::TCPClientTryReconnect()
{
    if (!m_ctx.GetTryReconnect() || KQMain_Beenden() || m_ctx.GetIsReconnecting())
        return;
    KQTask_SyncToMain(Cls + QStringLiteral("TCPClientTryReconnect|SyncTask"), [this] {
        // The test and the setting are one step: two broken sends racing to this point start one loop.
        if (!m_ctx.TestAndSetReconnecting())
            return;
        KQTask_Beenden(FReconnectTask, 500);
        // The last callback clears the flag as well; if it stayed set, no later disconnect could
        // start a loop.
        FReconnectTask = KQTask_NeuerTask(
            Cls + QStringLiteral("TCPClientTryReconnect"), [this] { TCPClientOnDisconnected(); },
            [this](const QString &) { m_ctx.SetIsReconnecting(false); });
    });
}

// The reconnect request on the new connection; true when the server resumed the session.
bool CTCP_vorlak_Client::ReconnectExchange()
{
    try {
        CTCP_vorlak_SendeVorgang vorgang(m_ctx, KQWire::reconnectRequest(KQMain_SessionID()), tstReconnect,
                                         false);
        return vorgang.Sende();
    } catch (const std::exception &e) {
        KQLogException(QStringLiteral("TCP"), Cls + QStringLiteral("TCPClientOnDisconnected"), e, false);
    }
    return false;
}

// The reconnect loop, run as a task: connect, then ask the server to resume the session. After a
// failure of either step the user chooses between another round and the end of the session. Every
// way out is a break, so the flag at the end is always cleared.
void CTCP_vorlak_Client::TCPClientOnDisconnected()
{
    KQ_TRACE("CTCP_vorlak_Client.TCPClientOnDisconnected");
    const IKQTaskPtr task = TKQTask::CurrentTask();
    const auto taskEnded = [&task] { return task && task->GetEndFlag(); };
    const QString src = Cls + QStringLiteral("TCPClientOnDisconnected");
    const QString retry = QStringLiteral("RETRY");

    KQMain_SetStatus(KQSprache_GetText(QStringLiteral("RECOVERING"), QStringLiteral("SESSION")));
    for (;;) {
        if (taskEnded() || KQMain_Beenden() || !m_ctx.GetTryReconnect())
            break;
        debugLine(QStringLiteral("TCP"), src, QStringLiteral("Versuche Reconnect..."));
        const QString result = TCPClientConnect();
        // The attempt may have taken long; by now the session can have been ended or reconnecting
        // switched off, and then no box should appear.
        if (KQMain_Beenden() || !m_ctx.GetTryReconnect())
            break;

        if (result != QLatin1String("OK")) {
            const QString text = KQSprache_GetText(QStringLiteral("TRY_RECONNECT"), result);
            const QString titel
                = KQSprache_GetText(QStringLiteral("COMM_ERR"), QStringLiteral("DISCONNECTED"));
            if (KQBoxHook_Meldung(titel, text, QStringLiteral("RETRYCANCEL"), 1, QString()) == retry)
                continue;
            KQMain_BeendeSession(QString(), QString(), true);
            break;
        }

        // Waits until the context accepts a reconnect transaction. The end flags are tested too,
        // or a cancelled task would poll forever.
        while (!m_ctx.GetTcpConnected(tstReconnect) && !KQMain_Beenden() && !taskEnded())
            m_ctx.pause(timing.reconnectPollMs);
        if (ReconnectExchange())
            break;
        if (KQMain_Beenden())
            break;

        const QString text
            = KQSprache_GetText(QStringLiteral("TRY_RECONNECT"), QStringLiteral("DISCONNECTED"));
        const QString titel
            = KQSprache_GetText(QStringLiteral("COMM_ERR"),
                                KQSprache_GetText(QStringLiteral("RECOVERING"), QStringLiteral("SESSION")));
        if (KQBoxHook_Meldung(titel, text, QStringLiteral("SYSTEM,RETRYCANCEL"), 1, QString()) == retry) {
            // The refused connection goes first; reconnect is on and this loop runs, so Disconnect
            // starts no second one.
            if (m_ctx.GetTcpConnected(tstReconnect))
                Disconnect();
            continue;
        }
        if (!KQMain_Beenden())
            KQMain_BeendeSession(QString(), QString(), true);
        break;
    }
    m_ctx.SetIsReconnecting(false);
}

void CTCP_vorlak_Client::Reset()
{
    KQ_TRACE("CTCP_vorlak_Client.Reset");
    if (PingTimer)
        PingTimer->Stop();
    // Read before the next line empties the id; it decides whether the server is sent a release.
    const bool hadId = !m_ctx.GetReconnectSecID().isEmpty();
    m_ctx.SetReconnect(QString());
    if (hadId && m_ctx.GetTcpConnected(tstRelease)) {
        // Whatever exchange was running is abandoned; its unfinished message (if any) keeps the
        // release from going out rather than being spliced (KQSessionLink).
        m_ctx.ClearActive();
        try {
            // No Sende call follows: unlike the init and reconnect transactions, which pass false
            // and call Sende themselves, this one passes true.
            CTCP_vorlak_SendeVorgang release(m_ctx, KQWire::releaseMessage(), tstRelease, true);
        } catch (const std::exception &e) {
            KQLogException(QStringLiteral("TCP"), Cls + QStringLiteral("Reset"), e, false);
        }
        // Leaves time between the release and the disconnect. A pause function set in timing
        // replaces the built-in wait.
        if (timing.pause)
            timing.pause(timing.releasePauseMs);
        else
            pauseServing(timing.releasePauseMs);
    }
    Disconnect();
    // The tasks are stopped only after the disconnect, so one that is blocked on the connection
    // has a chance to return within taskWaitMs.
    KQTask_SyncToMain(Cls + QStringLiteral("Reset|Tasks"), [this] {
        KQTask_Beenden(FStartTask, timing.taskWaitMs);
        KQTask_Beenden(FReconnectTask, timing.taskWaitMs);
    });
    Client->ClientReset();
}

int CTCP_vorlak_Client::GetNewCommID()
{
    return m_ctx.GetNewCommID();
}

bool CTCP_vorlak_Client::GetTcpConnected(CTCP_vorlak_Send_Typ check_type)
{
    return m_ctx.GetTcpConnected(check_type);
}

bool CTCP_vorlak_Client::GetTryReconnect()
{
    return m_ctx.GetTryReconnect();
}

bool CTCP_vorlak_Client::GetIsReconnecting()
{
    return m_ctx.GetIsReconnecting();
}

bool CTCP_vorlak_Client::GetIsTCPFunkProcessing()
{
    return m_ctx.GetIsTCPFunkProcessing();
}

void CTCP_vorlak_Client::SetIsTCPFunkProcessing(bool value)
{
    m_ctx.SetIsTCPFunkProcessing(value);
}

QString CTCP_vorlak_Client::GetReconnectSecID()
{
    return m_ctx.GetReconnectSecID();
}

void CTCP_vorlak_Client::SetReconnect(const QString &SecID)
{
    m_ctx.SetReconnect(SecID);
}

CTCP_vorlak_SendeVorgang *CTCP_vorlak_Client::GetActiveVorgang()
{
    return m_ctx.GetActiveVorgang();
}

bool CTCP_vorlak_Client::SetActiveVorgang(CTCP_vorlak_SendeVorgang *vorgang, bool kz_setzen)
{
    return m_ctx.SetActiveVorgang(vorgang, kz_setzen);
}

bool CTCP_vorlak_Client::KommuniziertGerade()
{
    return m_ctx.KommuniziertGerade();
}

// All flags come from a single snapshot, so they belong to the same moment; separate getter calls
// could mix the states before and after a disconnect.
CTCP_ControlVar CTCP_vorlak_Client::CVar()
{
    const CTCP_vorlak_SessionContext::ControlVars now = m_ctx.Snapshot();
    CTCP_ControlVar v;
    v.connected = now.connected;
    v.reconnect = now.reconnect;
    v.IsReconnecting = now.isReconnecting;
    v.reconnect_secure = now.reconnectSecure;
    // True only if all four conditions hold: a session that was resumed but has lost its
    // connection again (reconnected true, connected false) reports false.
    v.reconnected = now.reconnect && now.connected && now.reconnected && !KQMain_Beenden();
    v.IsTCPFunkProcessing = now.funkProcessing && !KQMain_Beenden();
    return v;
}

void CTCP_vorlak_Client::DevInfo_Aktualisieren()
{
    if (!Client)
        return;
    // The device info is fetched and changed on the main thread, whichever thread connected or
    // disconnected; without an instance nothing happens.
    KQTask_SyncToMain(Cls + QStringLiteral("DevInfo_Aktualisieren"), [this] {
        CDeviceInfo *info = KQDevInfo_Instance();
        if (!info)
            return;
        info->SetConnectionDetails(Client->ConnProtokoll(), Client->SSLInfo(),
                                   Client->Proxy().ProtokollText());
    });
}

// Without a ping timer the answer is false and timeout keeps the caller's value.
bool CTCP_vorlak_Client::GetTimeout(int &timeout)
{
    if (!PingTimer)
        return false;
    return PingTimer->GetTimeLeft(timeout);
}
