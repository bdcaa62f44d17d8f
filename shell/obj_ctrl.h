// CKQObjCtrl: the single object controller. It turns the server's window and object commands into
// windows and controls (obj_ctrl.cpp: commands and windows; obj_ctrl_create.cpp: creation and changes),
// queues the controls' events and sends them to the server strictly in order, one task per event
// (obj_ctrl_events.cpp), and keeps the layout quantities, the on-screen keyboard state and the logout
// countdown (obj_ctrl_vkb.cpp). All window and control state lives on the main thread.
#pragma once

#include "controls/event_sink.h"
#include "controls/typed_controls.h"

#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

class KQ_Fenster;

// One control event.
struct CObj_OC_Event
{
    int Idx = 0;
    int Lfd = 0;
    QString Kennung;
    QPointer<QWidget> Ctrl;
    QString Daten;
    // The text carries the value of a password input: it is masked in every log while it is sent.
    bool Secret = false;

    void CopyFrom(const CObj_OC_Event &source) { *this = source; }
};

// What the controller needs of the main form, the navigation bar, the main menu and the session
// client. The main form fills it when it creates them; tests fill it with fakes. Unset slots mean
// "not there" (no navigation bar, no main menu, no session client).
struct KQObjCtrlEnv
{
    std::function<QWidget *()> mainForm;                 // parent of shown windows
    std::function<QSizeF()> clientSize;                  // the main form's client size
    std::function<qreal()> naviHeight;                   // navigation bar height (unset: none)
    std::function<qreal()> infoHeight;                   // bottom info text height (unset: none)
    std::function<void(const QString &title)> naviTitle; // navigation bar title
    std::function<void(bool back)> naviBack;             // navigation bar back button
    std::function<void(bool visible)> naviVisible;       // show / hide (and lay out) the bar
    std::function<void(bool logout, bool menu, bool settings)> menuFlags; // main-menu availability
    std::function<void(const QString &text)> menuLogoutTimer;             // main-menu countdown
    std::function<void()> showPriority;                                   // the main form's priority display
    // The session client's seconds until the time-out (false without ping timer). Unset: no client.
    std::function<bool(int &secondsLeft)> sessionTimeout;
    // Restarts the session time-out (default: the session context's ping-timer hook).
    std::function<void()> pingResetTimer;
    // Sends one event message ("OC" 0x02 text 0x02) in a transaction of type tstOCDaten with immediate
    // sending (default: CTCP_vorlak_SendeVorgang). Returns when the exchange is over.
    std::function<void(const QString &message)> sendEvent;
    // True while a pointer button is held down on a control (default: a widget grabs the mouse).
    std::function<bool()> pointerCaptured;
};
KQObjCtrlEnv &KQObjCtrl_Env();
void KQObjCtrl_ResetEnv();

// Program-wide values of the controller (main thread unless stated).
struct KQObjCtrlDims
{
    qreal clientWidth = 0;  // the main form's client width
    qreal usableHeight = 0; // client height less navigation bar, info text and 4
    qreal topOffset = 0;    // navigation bar height + 3, 0 without bar
    int objProZeile = 1;    // objects per row, at least 1
    qreal defWidth = 350;   // default object width
};
const KQObjCtrlDims &KQObjCtrl_Dims();
bool KQObjCtrl_VKBShown();
qreal KQObjCtrl_VKBHeight();
// The native date and time pickers switch (any thread).
bool KQObjCtrl_NativePickers();

// The pure arithmetic of the dimension calculation: width, height of the client; navigation bar and
// info text heights (negative: absent); the standard object width.
KQObjCtrlDims KQObjCtrl_CalcDims(qreal width, qreal height, qreal naviHeight, qreal infoHeight,
                                 qreal stdWidth);

// The registry handler of the "KQOBJCTRL_" functions.
void KQObjCtrl_Function(QString &result, const QString &name, const QStringList &params);

class CKQObjCtrl : public IKQCtrl_EventSink, public IKQCtrl_LastInput
{
public:
    static constexpr int kMaxEvents = 5;   // events per queue
    static constexpr int kNoticeAfter = 3; // from the 4th event on the status shows the notice
    static constexpr int kMaxQueueIdx = 100000;
    // Bounds of what a server may have built: descriptions in one "FENSTER_OBJEKTE_ERSTELLEN" and
    // controls created in one window. Past either, creation answers one error and stops.
    static constexpr int kMaxObjekteProNachricht = 10000;
    static constexpr int kMaxObjekteProFenster = 10000;
    // A big message is built in main-thread hand-offs of at most this many milliseconds each (in order),
    // so that the window keeps answering in between.
    static constexpr int kErstellenScheibeMs = 25;

    CKQObjCtrl();
    ~CKQObjCtrl() override;
    CKQObjCtrl(const CKQObjCtrl &) = delete;
    CKQObjCtrl &operator=(const CKQObjCtrl &) = delete;

    // ---- Commands and windows (obj_ctrl.cpp) -----------------------------------------------------------
    void Reset();
    QString TCPFunctions(const QString &befehl, const QStringList &params);
    int Fenster_Index(const QString &name) const;
    KQ_Fenster *GetActiveWindow();
    void SetActiveWindow(KQ_Fenster *window);
    QString GetActiveWindowName();
    QWidget *GetObjektByName(const QString &name, QWidget *root);
    QWidget *GetObjektByName(const QString &name);
    void Window_Show();
    void Window_Hide();
    void Window_Resize();
    void Window_ChangeZoom(qreal faktor);
    void Navi_Update();
    int Window_Anz() const { return int(Window_Liste.size()); }
    KQ_Fenster *Window(int idx) const;
    // The active window without a hand-off (main thread only).
    KQ_Fenster *Window_Aktiv_Ptr() const { return Window_Aktiv.data(); }

    QString Fenster_Erstellen(const QStringList &params);
    QString Fenster_Anzeigen(const QString &name);
    QString Fenster_Loeschen(const QStringList &params);
    void Fenster_Loeschen(int idx);

    // ---- Creation and changes (obj_ctrl_create.cpp) ----------------------------------------------------
    QString Fenster_Objekte_Erstellen(const QStringList &params);
    QString Objekt_Erstellen(const QStringList &description);
    QString Fenster_Objekte_Aendern(const QStringList &params);
    QString Objekt_Aendern(const QStringList &description);
    QString Objekt_Fokus(const QStringList &params);
    QString Objekt_Get_Inhalt(const QStringList &params);
    // Property setters: "" on success, else the error text (also reported to the log).
    static QString Ctrl_SetValue(QWidget *ctrl, const QString &value);
    static QString Ctrl_SetBild(QWidget *ctrl, const QString &value);
    static QString Ctrl_SetTextColor(QWidget *ctrl, const QString &value);
    static QString Ctrl_SetBackColor(QWidget *ctrl, const QString &value);
    static QString Ctrl_SetBadge(QWidget *ctrl, const QString &value);
    void Ctrl_CheckResize(QWidget *ctrl);
    static void Ctrl_SetParent(QWidget *parent, QWidget *ctrl);
    static void Ctrl_Check_View_Pos(QWidget *ctrl);
    static KQ_Fenster *Ctrl_GetPositionToFenster(QWidget *ctrl, QPointF &position);
    static void Ctrl_Get_KQParent(QWidget *&ctrl);
    // True while the window collects objects without painting (ended when it is shown).
    bool InUpdate(KQ_Fenster *window) const;

    // ---- Event queue (obj_ctrl_events.cpp) -------------------------------------------------------------
    void Ctrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data) override;
    bool OC_GetNewOC(CObj_OC_Event &oc);
    void OC_DoTask(const CObj_OC_Event &oc);
    bool OC_SetProcOC(const CObj_OC_Event &oc, const CObj_OC_Event &mode);
    CObj_OC_Event OC_GetLastOC();
    void OC_ResetQueue();
    void SetLastInputControl(QWidget *ctrl) override;
    bool IsUserTyping();
    // Inspection (main thread).
    int OCE_Idx() const { return m_OCE_Idx; }
    int OCE_Count() const { return m_OCE_Count; }
    int OCE_Lfd() const { return m_OCE_Lfd; }
    CObj_OC_Event OCE_Akt_OC() const { return m_OCE_Akt_OC; }
    // Sets the queue number (tests of the wrap-around).
    void SetOCE_Idx(int idx) { m_OCE_Idx = idx; }
    // Seconds since program start; tests replace it to drive the typing guard.
    std::function<double()> clock;

    // ---- Keyboard, dimensions, logout (obj_ctrl_vkb.cpp) -----------------------------------------------
    void Ctrl_CalcDimensions();
    void VKB_Set(const QRect &bounds);
    void VKB_Reset();
    void VKB_RecalcBounds();
    void VKB_Check();
    void Navi_Logout_Update();
    QRectF VKB_Bounds() const { return m_VKB_Bounds; }
    bool VKB_NeedOffsetChange() const { return m_VKB_NeedOffsetChange; }
    KQ_Fenster *VKB_Window() const;

    // Public fields of the controller.
    qreal Obj_Std_Width = 350;
    QMarginsF Img_Margins{3, 3, 3, 3};
    qreal KQ_Button_Hoehe = 0;
    qreal NaviTitel_TextHoehe = 0;
    int ctrls_pro_zeile = 1;
    qreal ctrls_def_width = 350;

private:
    QString dispatchMainThread(const QString &befehl, const QStringList &params);
    QString typeSwitch(KQ_Fenster *window, const QStringList &description, const QString &type);
    void beginUpdate(KQ_Fenster *window);
    void endUpdate(KQ_Fenster *window);
    void taskBody(CObj_OC_Event oc);
    void ocFinished(const CObj_OC_Event &oc);
    void notifyQueue();
    quint64 queueGeneration();
    // Sleeps until the queue changed or ms passed (no polling faster than that).
    void waitQueueChange(quint64 seen, int ms);
    // Waits (running hand-offs) until no event task is left, at most ms.
    void waitForTasks(int ms);
    double now() const;
    void loseFocus();

    // Windows.
    QRectF m_VKB_Bounds;
    bool m_VKB_NeedOffsetChange = false;
    QPointer<KQ_Fenster> m_VKB_Window;
    std::vector<KQ_Fenster *> Window_Liste;
    QPointer<KQ_Fenster> Window_Aktiv;
    std::set<KQ_Fenster *> m_inUpdate;

    // Event queue (main thread).
    int m_OCE_Idx = 0;
    int m_OCE_Count = 0;
    int m_OCE_Lfd = 0;
    CObj_OC_Event m_OCE_Last_OC;
    CObj_OC_Event m_OCE_Akt_OC;
    const CObj_OC_Event m_OCE_Empty_OC;
    // Positions of the current queue that finished without becoming the last finished event yet (a
    // dropped event before the one being sent); the last finished position moves over them.
    std::set<int> m_doneLfd;
    // Wakes the event tasks when the queue changed instead of letting them poll blindly.
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;
    quint64 m_queueGeneration = 0;
    std::atomic<int> m_runningTasks{0};
    std::atomic<bool> m_destroying{false};

    // Creation progress.
    // Set by the type switch when a bound is reached: the running batch stops there.
    bool m_createStop = false;
    double create_last_tick = 0;
    double create_tick_check = 0.5;
    QString create_last_info;

    // Typing guard.
    QPointer<QWidget> last_input_ctrl;
    QString last_input_value;
    double last_input_time = 0;

    friend class CKQObjCtrlTestAccess;
};

// The single instance (null before the start sequence created it and after it was freed).
CKQObjCtrl *KQObjCtrl();
// Fills the session's hook table (KQShell_Hooks), the registry slot "KQOBJCTRL_", and the toolkit's
// hooks into the controller (active window, object lookup, layout values, keyboard state). The slots
// reach the controller through KQObjCtrl(), so they answer sensibly while none exists. The main form
// calls it once at start; the controller's constructor calls it too.
void KQObjCtrl_InstallHooks();
// The exact result texts shared by the command files.
QString KQObjCtrl_UndefText(const QString &befehl);
