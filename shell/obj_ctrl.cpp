// The object controller's life cycle, its command dispatch, the window list and the active window.
#include "shell/obj_ctrl.h"

#include "controls/ctrl_base.h"
#include "controls/flow_container.h"
#include "controls/gui_helpers.h"
#include "controls/scroll_box.h"
#include "controls/window.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/tasks.h"
#include "session/device_info.h"
#include "session/function_registry.h"
#include "session/send_transaction.h"
#include "session/shell_interface.h"
#include "shell/box_base.h"

#include <QApplication>
#include <QThread>

#include <atomic>

namespace {

// Does not own the controller. It is atomic so that threads other than the main thread can read
// it; the constructor sets it and the destructor clears it.
std::atomic<CKQObjCtrl *> g_objCtrl{nullptr};

// Answers both cases: no controller exists, or the controller has no active window.
const QString kNoActive = QStringLiteral("- kein aktives Fenster -");

QString quoted(const QString &s)
{
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString missingWindowText(const QString &name)
{
    return QStringLiteral("FEHLER:Fenster ") + quoted(name) + QStringLiteral(" existiert nicht!");
}

const QString kBadCall = QStringLiteral("FEHLER:Ungültige Übergabe");

} // namespace

// ---- Environment
// -------------------------------------------------------------------------------------------

KQObjCtrlEnv &KQObjCtrl_Env()
{
    static KQObjCtrlEnv env;
    return env;
}

void KQObjCtrl_ResetEnv()
{
    // Assigns into the existing object, so references obtained earlier from KQObjCtrl_Env() stay
    // valid and see the emptied slots.
    KQObjCtrl_Env() = KQObjCtrlEnv();
}

CKQObjCtrl *KQObjCtrl()
{
    return g_objCtrl.load();
}

QString KQObjCtrl_UndefText(const QString &befehl)
{
    return QStringLiteral("FEHLER:Objekt-Steuerungsbefehl ") + quoted(befehl)
           + QStringLiteral(" nicht definiert!");
}

void KQObjCtrl_InstallHooks()
{
    // Each lambda looks the controller up when it is called and captures nothing, so the hooks can
    // be installed before a controller exists and outlive it. Installing them again only
    // overwrites the same slots with equal functions.
    KQShellHooks &sh = KQShell_Hooks();
    sh.tcpFunctions = [](const QString &command, const QStringList &params) {
        if (CKQObjCtrl *c = KQObjCtrl())
            return c->TCPFunctions(command, params);
        return KQObjCtrl_UndefText(command);
    };
    sh.ocResetQueue = [] {
        if (CKQObjCtrl *c = KQObjCtrl())
            c->OC_ResetQueue();
    };
    sh.isUserTyping = [] {
        CKQObjCtrl *c = KQObjCtrl();
        return c ? c->IsUserTyping() : false;
    };
    sh.naviLogoutUpdate = [] {
        if (CKQObjCtrl *c = KQObjCtrl())
            c->Navi_Logout_Update();
    };
    sh.exists = [] { return KQObjCtrl() != nullptr; };
    sh.ctrlsProZeile = [] {
        CKQObjCtrl *c = KQObjCtrl();
        return c ? c->ctrls_pro_zeile : 0;
    };

    KQFunctions_Slots().kqObjCtrl = KQObjCtrl_Function;

    KXGuiHooks &gh = KX_GuiHooks();
    gh.activeWindow = []() -> QWidget * {
        CKQObjCtrl *c = KQObjCtrl();
        return c ? c->GetActiveWindow() : nullptr;
    };
    gh.activeWindowName = [] {
        CKQObjCtrl *c = KQObjCtrl();
        return c ? c->GetActiveWindowName() : kNoActive;
    };
    gh.getObjektByName = [](const QString &name, QWidget *window) -> QWidget * {
        CKQObjCtrl *c = KQObjCtrl();
        return c ? c->GetObjektByName(name, window) : nullptr;
    };
    gh.isWindow = [](QWidget *w) { return qobject_cast<KQ_Fenster *>(w) != nullptr; };

    KQLayoutDims &ld = KQLayout_Dims();
    ld.objectsPerRow = [] { return KQObjCtrl_Dims().objProZeile; };
    ld.standardObjectWidth = [] {
        CKQObjCtrl *c = KQObjCtrl();
        // The fallback equals the width the constructor sets, so layout starts from the same value
        // with or without a controller.
        return c ? c->Obj_Std_Width : qreal(350);
    };
    ld.clientWidth = [] { return KQObjCtrl_Dims().clientWidth; };
    ld.usableClientHeight = [] { return KQObjCtrl_Dims().usableHeight; };
    KQCtrl_BaseHooks().usableClientHeight = [] { return KQObjCtrl_Dims().usableHeight; };

    KQScrollbox_Hooks().vkbShown = [] { return KQObjCtrl_VKBShown(); };
    KQScrollbox_Hooks().vkbHeight = [] { return KQObjCtrl_VKBHeight(); };
    KQBox_Env().vkbShown = [] { return KQObjCtrl_VKBShown(); };
    KQBox_Env().vkbHeight = [] { return KQObjCtrl_VKBHeight(); };
}

// ---- Life cycle
// --------------------------------------------------------------------------------------------

CKQObjCtrl::CKQObjCtrl()
{
    KQ_TRACE("CKQObjCtrl.Create");
    clock = [] { return KQUtils_ElapsedTime(3); };
    Obj_Std_Width = 350;
    Img_Margins = QMarginsF(3, 3, 3, 3);
    create_tick_check = 0.5;
    m_OCE_Last_OC = m_OCE_Empty_OC;
    m_OCE_Akt_OC = m_OCE_Empty_OC;
    Ctrl_CalcDimensions();
    // Needs the line before it: the objects per row are reported only after the dimensions have
    // been calculated.
    KQDevInfo_SetValue(QStringLiteral("Obj_Pro_Zeile"), QString::number(ctrls_pro_zeile));
    VKB_Reset();
    // The controller is published only after its own state is set up, so whoever finds it through
    // KQObjCtrl() or the event sink meets initialised fields.
    g_objCtrl.store(this);
    KQCtrl_SetEventSink(this);
    KQObjCtrl_InstallHooks();
}

CKQObjCtrl::~CKQObjCtrl()
{
    KQ_TRACE("CKQObjCtrl.Destroy");
    // Cut off first so that controls raise no further events here during the teardown. A sink that
    // someone else has installed is left alone.
    if (KQCtrl_EventSink() == this)
        KQCtrl_SetEventSink(nullptr);
    // Waiting event tasks see the reset and finish; they reach the controller only through hand-offs,
    // which run here while we wait for them.
    m_destroying = true;
    OC_ResetQueue();
    waitForTasks(5000);
    CKQObjCtrl *self = this;
    // Cleared only after the wait, because hand-offs of the finishing tasks may still look the
    // controller up. The exchange acts only if the pointer is still this one; it needs a variable
    // of its own because it writes to it on a mismatch.
    g_objCtrl.compare_exchange_strong(self, nullptr);
    // The controller owns the windows in its list, even those that have a host as their Qt parent,
    // so each is detached and deleted here.
    for (KQ_Fenster *w : Window_Liste) {
        w->setParent(nullptr);
        delete w;
    }
    Window_Liste.clear();
}

void CKQObjCtrl::Reset()
{
    KQ_TRACE("CKQObjCtrl.Reset");
    OC_ResetQueue();
    loseFocus();
    KX_VKB_Hide();
    // Deletes from the back so that each erase moves no other entry.
    while (Window_Anz() > 0)
        Fenster_Loeschen(Window_Anz() - 1);
    if (KQObjCtrl_Env().mainForm)
        if (QWidget *form = KQObjCtrl_Env().mainForm())
            form->window()->setWindowTitle(QStringLiteral("vorlak"));
}

void CKQObjCtrl::loseFocus()
{
    if (QWidget *w = QApplication::focusWidget())
        w->clearFocus();
}

// ---- Command dispatch -------------------------------------------------------------------------------------

QString CKQObjCtrl::TCPFunctions(const QString &befehl, const QStringList &params)
{
    KQ_TRACE("CKQObjCtrl.TCPFunctions");
    KQJumpH_Note(QStringLiteral("Befehl=") + befehl);
    // These commands run on the caller's thread instead of inside the single hand-off below. A big
    // build can then be cut into short main-thread slices with other work running in between.
    if (befehl == QLatin1String("FENSTER_OBJEKTE_ERSTELLEN"))
        return Fenster_Objekte_Erstellen(params);
    if (befehl == QLatin1String("FENSTER_OBJEKTE_AENDERN"))
        return Fenster_Objekte_Aendern(params);
    if (befehl == QLatin1String("OBJEKT_ERSTELLEN"))
        return Objekt_Erstellen(params);

    QString result = KQObjCtrl_UndefText(befehl);
    // Capturing locals by reference works because the call returns only after the lambda has run.
    // If the hand-off itself fails, the last lambda turns its error into the answer.
    KQTask_SyncToMain(
        QStringLiteral("CKQObjCtrl.TCPFunctions|") + befehl,
        [this, &result, &befehl, &params] {
            // Caught inside the hand-off, so an exception is logged on the main thread and reaches
            // the server as a "FEHLER:" text.
            try {
                const QString r = dispatchMainThread(befehl, params);
                // Tests for null, not for empty: a command may answer with an empty text, while an
                // unknown 'XYZ' returns a null string and keeps the "nicht definiert!" answer.
                if (!r.isNull())
                    result = r;
            } catch (const std::exception &e) {
                KQLogException(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.TCPFunctions"), e, false);
                result = QStringLiteral("FEHLER:") + KQException_Message(e);
            }
        },
        [&result](const QString &error) { result = QStringLiteral("FEHLER:") + error; });
    return result;
}

// A null text keeps the "nicht definiert!" default.
QString CKQObjCtrl::dispatchMainThread(const QString &befehl, const QStringList &params)
{
    if (befehl == QLatin1String("FENSTER_ERSTELLEN"))
        return Fenster_Erstellen(params);
    if (befehl == QLatin1String("FENSTER_ANZEIGEN")) {
        if (params.isEmpty())
            return kBadCall;
        // Showing a window counts as activity and restarts the session time-out, even if the name
        // then turns out to be unknown. The session's own hook is used only when the slot is
        // unset.
        const KQObjCtrlEnv &env = KQObjCtrl_Env();
        if (env.pingResetTimer)
            env.pingResetTimer();
        else if (const auto &h = KQSession_Context().pingResetTimer)
            h();
        return Fenster_Anzeigen(params.at(0));
    }
    if (befehl == QLatin1String("FENSTER_LOESCHEN"))
        return Fenster_Loeschen(params);
    if (befehl == QLatin1String("OBJEKT_AENDERN"))
        return Objekt_Aendern(params);
    if (befehl == QLatin1String("OBJEKT_SET_FOKUS"))
        return Objekt_Fokus(params);
    if (befehl == QLatin1String("OBJEKT_GET_INHALT"))
        return Objekt_Get_Inhalt(params);
    if (befehl == QLatin1String("OBJEKTCTRL_RESETOCQUEUE")) {
        OC_ResetQueue();
        return QStringLiteral("OK");
    }
    return QString();
}

// ---- Window list ------------------------------------------------------------------------------------------

int CKQObjCtrl::Fenster_Index(const QString &name) const
{
    // Compares names exactly and returns the first match; Fenster_Erstellen keeps names unique, so
    // there is no second one.
    for (size_t i = 0; i < Window_Liste.size(); ++i)
        if (Window_Liste[i]->objectName() == name)
            return int(i);
    return -1;
}

KQ_Fenster *CKQObjCtrl::Window(int idx) const
{
    // The range test comes before the cast, so the -1 of a failed Fenster_Index gives null instead
    // of a huge unsigned index.
    return idx >= 0 && idx < Window_Anz() ? Window_Liste[size_t(idx)] : nullptr;
}

KQ_Fenster *CKQObjCtrl::GetActiveWindow()
{
    KQ_Fenster *w = nullptr;
    // The active window is read on the main thread, where it is changed. The caller gets a bare
    // pointer, so work on the window itself still belongs on the main thread.
    KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.GetActiveWindow"), [this, &w] { w = Window_Aktiv.data(); });
    return w;
}

void CKQObjCtrl::SetActiveWindow(KQ_Fenster *window)
{
    KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.SetActiveWindow"), [this, window] {
        // Taken before the assignment overwrites it. A switch from A to B passes through null: the
        // first call reports A and "-", the second finds no active window and falls back on the
        // previous name already held, so the predecessor is not lost.
        const QString previous = Window_Aktiv ? Window_Aktiv->objectName() : KQMain_PreviousWindowName();
        Window_Aktiv = window;
        KQMain_SetActiveWindows(previous, window ? window->objectName() : QStringLiteral("-"));
    });
}

QString CKQObjCtrl::GetActiveWindowName()
{
    QString name = kNoActive;
    KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.GetActiveWindowName"), [this, &name] {
        if (Window_Aktiv)
            name = Window_Aktiv->objectName();
    });
    return name;
}

namespace {

QWidget *searchByName(const QString &name, QWidget *root, bool log)
{
    // The bracket stays open on purpose; each message that uses this text closes it with its own
    // ending.
    const QString head = QStringLiteral("Suche Obj ") + name + QStringLiteral(" @ ") + root->objectName()
                         + QStringLiteral(" (") + QString::fromLatin1(root->metaObject()->className());
    if (log)
        KQDebug_Write(QStringLiteral("GETOBJ"), QStringLiteral("CKQObjCtrl.GetObjektByName"),
                      head + QLatin1Char(')'), false);
    QWidget *found = nullptr;
    // Searches depth first and never compares the root itself. If the root has children a and x,
    // and a contains another x, the one inside a is found, because a is searched completely before
    // its sibling is looked at.
    const auto children = root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (log)
            KQDebug_Write(QStringLiteral("GETOBJ"), QStringLiteral("CKQObjCtrl.GetObjektByName"),
                          KQDebug_ObjInfo(QStringLiteral("..."), child), false);
        if (child->objectName() == name) {
            found = child;
            break;
        }
        if ((found = searchByName(name, child, log)))
            break;
    }
    if (log)
        KQDebug_Write(
            QStringLiteral("GETOBJ"), QStringLiteral("CKQObjCtrl.GetObjektByName"),
            head + (found ? QStringLiteral(") !!! GEFUNDEN !!!") : QStringLiteral(") -> Kein Erfolg")),
            false);
    return found;
}

} // namespace

QWidget *CKQObjCtrl::GetObjektByName(const QString &name, QWidget *root)
{
    // Widgets without a name have an empty objectName, so an empty search text would match the
    // first of them.
    if (name.isEmpty() || !root)
        return nullptr;
    // The log switch is read once and passed down, so one search is logged either completely or
    // not at all.
    return searchByName(name, root, KQDebug_IsOn(QStringLiteral("GETOBJ")));
}

QWidget *CKQObjCtrl::GetObjektByName(const QString &name)
{
    return GetObjektByName(name, GetActiveWindow());
}

// ---- Window commands --------------------------------------------------------------------------------------

QString CKQObjCtrl::Fenster_Erstellen(const QStringList &params)
{
    KQ_TRACE("CKQObjCtrl.Fenster_Erstellen");
    if (params.size() < 2)
        return kBadCall;
    const QString name = params.at(0);
    // Uniqueness matters because every command finds its window through the first name match.
    if (Fenster_Index(name) >= 0)
        return QStringLiteral("FEHLER:Fenster") + quoted(name) + QStringLiteral(" existiert bereits!");
    // Missing options count as none.
    auto *w = new KQ_Fenster(name, params.at(1), params.value(2));
    // The window is only listed here, neither shown nor active. Window_Show gives it the main form
    // as parent if it has none by then.
    Window_Liste.push_back(w);
    return QStringLiteral("OK");
}

QString CKQObjCtrl::Fenster_Anzeigen(const QString &name)
{
    KQ_TRACE("CKQObjCtrl.Fenster_Anzeigen");
    // The order matters: pending events are dropped before the old window goes, and hiding it
    // clears Window_Aktiv, which the check for an unknown name below relies on.
    OC_ResetQueue();
    Window_Hide();
    Navi_Update();
    const int idx = Fenster_Index(name);
    if (idx >= 0) {
        KQ_Fenster *w = Window_Liste[size_t(idx)];
        SetActiveWindow(w);
        // Ends the collecting phase before the window is shown, so it can paint again.
        if (InUpdate(w))
            endUpdate(w);
    }
    // Still null only if the name was not found. The previous window is already hidden by then, so
    // no window is active after this error.
    if (!Window_Aktiv) {
        if (KQObjCtrl_Env().naviTitle)
            KQObjCtrl_Env().naviTitle(QStringLiteral("!FEHLER!"));
        return missingWindowText(name);
    }
    Window_Show();
    QPointer<KQ_Fenster> shown = Window_Aktiv;
    KQTask_RunDelayed(
        QStringLiteral("CKQObjCtrl.Fenster_Anzeigen|Repaint"),
        [shown] {
            // Within the 200 ms the window may have been deleted, another one shown or the
            // controller destroyed; the guarded pointer and the fresh lookup cover all three, and
            // nothing is repainted then.
            if (shown && shown == (KQObjCtrl() ? KQObjCtrl()->Window_Aktiv_Ptr() : nullptr))
                shown->update(0, 0, shown->width(), shown->height());
        },
        200);
    return QStringLiteral("OK");
}

QString CKQObjCtrl::Fenster_Loeschen(const QStringList &params)
{
    if (params.isEmpty())
        return kBadCall;
    const int idx = Fenster_Index(params.at(0));
    if (idx < 0)
        return missingWindowText(params.at(0));
    Fenster_Loeschen(idx);
    return QStringLiteral("OK");
}

void CKQObjCtrl::Fenster_Loeschen(int idx)
{
    KQ_TRACE("CKQObjCtrl.Fenster_Loeschen(Idx)");
    KQ_Fenster *w = Window(idx);
    if (!w)
        return;
    bool wasActive = false;
    try {
        w->FDeleting = true;
        wasActive = (w == Window_Aktiv.data());
        // Done while the window is still listed and alive, because Window_Hide saves its state
        // before hiding it.
        if (wasActive) {
            OC_ResetQueue();
            loseFocus();
            KX_VKB_Hide();
            Window_Hide();
        }
        Window_Liste.erase(Window_Liste.begin() + idx);
        // The set holds bare pointers. A leftover entry could make a later window at the same
        // address look as if it were still collecting objects.
        m_inUpdate.erase(w);
        // Must be asked before the delete, while the window's child tree still exists.
        if (last_input_ctrl && w->isAncestorOf(last_input_ctrl))
            last_input_ctrl = nullptr;
        w->setParent(nullptr);
        delete w;
    } catch (const std::exception &e) {
        // A failure ends here in the log and is not passed on; the text notes whether the window
        // was the active one.
        const QString msg = KQException_Message(e) + QChar(0x8A) + w->objectName()
                            + (wasActive ? QStringLiteral(" .. war aktiv") : QString());
        KQLogException(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Fenster_Loeschen(Idx)"),
                       EKQ_Exception(msg), true);
    }
}

// ---- Showing and hiding
// -------------------------------------------------------------------------------------

void CKQObjCtrl::Window_Show()
{
    KQ_TRACE("CKQObjCtrl.Window_Show");
    KQ_Fenster *w = Window_Aktiv.data();
    if (!w)
        return;
    Navi_Update();
    const KQObjCtrlEnv &env = KQObjCtrl_Env();
    // A parent is assigned only once: a window that already has a host keeps it on later shows.
    if (!w->parentWidget() && env.mainForm)
        if (QWidget *form = env.mainForm())
            w->setParent(form);
    // A window on a plain host fills it; a toolkit host aligns it itself.
    if (QWidget *host = w->parentWidget()) {
        if (!dynamic_cast<CKQCtrl_Base *>(host))
            w->setGeometry(host->rect());
    } else {
        // Without a clientSize slot the height is 0, so the test below fails and the window keeps
        // its present size.
        const QSizeF sz = env.clientSize ? env.clientSize() : QSizeF(KQObjCtrl_Dims().clientWidth, 0);
        if (sz.width() > 0 && sz.height() > 0)
            w->resize(sz.toSize());
    }
    // The window's pending changes are applied and it is laid out while it is still hidden: a control
    // that changes on a shown window asks for a repaint of its own, and Qt weighs each such request
    // against all the control's siblings (thousands in a big window) before the next frame. The same
    // passes below, once it is shown, then find nothing left to change.
    if (!w->isVisible()) {
        w->KQ_ApplyChanges();
        // Recalculated between the two passes because the layout hooks read these values during
        // the resize.
        Ctrl_CalcDimensions();
        // Marks the layout as due, even if applying the changes did not ask for one.
        w->FKQBase.State += tkqbs_needResize;
        w->KQ_Resize(-1, -1);
    }
    w->setVisible(true);
    // Going through None makes the second call a real change of alignment, even for a window that
    // was already set to Client.
    w->KQ_SetAlign(TKQAlign::None);
    w->KQ_SetAlign(TKQAlign::Client);
    if (env.showPriority)
        env.showPriority();

    KQDebug_StopUhr_Start(QStringLiteral("Window_Show"));
    w->KQ_ApplyChanges();
    KQDebug_StopUhr_Zeit(QStringLiteral("ApplyChanges"), false);
    Ctrl_CalcDimensions();
    // Set before the restore so that the keyboard check at the end works out the offset anew for
    // this window.
    m_VKB_NeedOffsetChange = true;
    // Counterpart of Fenster_Save in Window_Hide. It can change controls again, hence the second
    // pass of KQ_ApplyChanges after it.
    w->Fenster_Restore();
    KQDebug_StopUhr_Zeit(QStringLiteral("Restore"), false);
    w->KQ_ApplyChanges();
    KQDebug_StopUhr_Zeit(QStringLiteral("ApplyAgain"), false);
    QString report;
    KQDebug_StopUhr(report, QStringLiteral("Window_Show"));
    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Window_Show"), report, false);
    VKB_Check();
}

void CKQObjCtrl::Window_Hide()
{
    KQ_TRACE("CKQObjCtrl.Window_Hide");
    // A local copy is needed because SetActiveWindow(nullptr) clears the member. The window stops
    // being active before it is saved and hidden, and the guarded pointer turns null if it is
    // deleted on the way.
    QPointer<KQ_Fenster> old = Window_Aktiv;
    if (old)
        SetActiveWindow(nullptr);
    if (old) {
        old->Fenster_Save();
        old->setVisible(false);
    }
    const KQObjCtrlEnv &env = KQObjCtrl_Env();
    // Runs even if no window was active, so bar and menu are off after every call.
    if (env.naviVisible)
        env.naviVisible(false);
    if (env.menuFlags)
        env.menuFlags(false, false, false);
    last_input_ctrl = nullptr;
}

void CKQObjCtrl::Window_Resize()
{
    KQ_TRACE("CKQObjCtrl.Window_Resize");
    Ctrl_CalcDimensions();
    if (KQ_Fenster *w = Window_Aktiv.data()) {
        // Follows the same rule as Window_Show: a plain host is filled, a toolkit host does the
        // aligning itself.
        if (QWidget *host = w->parentWidget(); host && !dynamic_cast<CKQCtrl_Base *>(host))
            w->setGeometry(host->rect());
        w->KQ_ResizeNow(false);
        m_VKB_NeedOffsetChange = true;
        // Comes after the new layout, because the focused control's position is known only then.
        Ctrl_Check_View_Pos(QApplication::focusWidget());
        VKB_Check();
    }
}

void CKQObjCtrl::Window_ChangeZoom(qreal faktor)
{
    KQ_Fenster *w = Window_Aktiv.data();
    if (!w)
        return;
    qreal scale = faktor;
    // Two values are commands instead of scales: -99 steps down and -98 steps up by 0.05, so a
    // scale of 1.0 becomes 0.95 or 1.05. Any other value is passed on as the scale itself.
    if (qFuzzyCompare(faktor, -99.0))
        scale = w->ZoomScale() - 0.05;
    else if (qFuzzyCompare(faktor, -98.0))
        scale = w->ZoomScale() + 0.05;
    w->SetZoomFaktor(scale);
}

void CKQObjCtrl::Navi_Update()
{
    const KQObjCtrlEnv &env = KQObjCtrl_Env();
    KQ_Fenster *w = Window_Aktiv.data();
    if (w) {
        Ctrl_CalcDimensions();
        KQMain_SetCaption(w->Titel);
        if (env.menuFlags)
            env.menuFlags(w->F_NaviLogout, w->F_NaviMenu, w->F_NaviSettings);
        if (env.naviTitle)
            env.naviTitle(w->Titel);
        if (env.naviBack)
            env.naviBack(w->F_NaviBack);
        // The bar is shown after its title and back button are set, so it does not appear with the
        // previous window's content.
        if (env.naviVisible)
            env.naviVisible(true);
        Navi_Logout_Update();
    } else {
        // Without an active window only the bar and the menu entries are switched off; the caption
        // and the bar's title keep their last text.
        if (env.naviVisible)
            env.naviVisible(false);
        if (env.menuFlags)
            env.menuFlags(false, false, false);
    }
}
