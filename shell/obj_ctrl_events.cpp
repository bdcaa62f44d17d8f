// The control event queue: events are accepted on the main thread into a numbered queue of at most
// five, each gets a task of its own, and the tasks send strictly in arrival order ("OC" 0x02 text 0x02
// in a transaction). Also the typing guard that keeps the ping quiet while the user types.
#include "shell/obj_ctrl.h"

#include "controls/button_ctrl.h"
#include "controls/ctrl_props.h"
#include "controls/gui_helpers.h"
#include "controls/window.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "session/send_transaction.h"
#include "shell/box_front.h"

#include <QLineEdit>

#include <chrono>

namespace {

const QString kSrc = QStringLiteral("CKQObjCtrl.Ctrl_SendOnChangeEvent");

void ocLog(const QString &text)
{
    KQDebug_Write(QStringLiteral("OC"), kSrc, text, false);
}

QString ctrlText(const QWidget *ctrl)
{
    if (!ctrl)
        return QStringLiteral("nil (nil)");
    return ctrl->objectName() + QStringLiteral(" (") + QString::fromLatin1(ctrl->metaObject()->className())
           + QLatin1Char(')');
}

// A control whose editor hides what is typed: its values are secrets.
bool isSecretInput(const QWidget *ctrl)
{
    if (!ctrl)
        return false;
    if (ctrl->property("kqSecret").toBool())
        return true;
    if (auto *edit = qobject_cast<const QLineEdit *>(ctrl); edit && edit->echoMode() != QLineEdit::Normal)
        return true;
    const auto edits = ctrl->findChildren<QLineEdit *>();
    for (const QLineEdit *e : edits)
        if (e->echoMode() != QLineEdit::Normal)
            return true;
    return false;
}

QString processingText()
{
    return KQSprache_GetText(QStringLiteral("VERARBEITUNG"));
}

} // namespace

double CKQObjCtrl::now() const
{
    return clock ? clock() : 0.0;
}

void CKQObjCtrl::notifyQueue()
{
    {
        std::lock_guard lock(m_waitMutex);
        ++m_queueGeneration;
    }
    m_waitCond.notify_all();
}

quint64 CKQObjCtrl::queueGeneration()
{
    std::lock_guard lock(m_waitMutex);
    return m_queueGeneration;
}

void CKQObjCtrl::waitQueueChange(quint64 seen, int ms)
{
    std::unique_lock lock(m_waitMutex);
    m_waitCond.wait_for(lock, std::chrono::milliseconds(ms),
                        [&] { return m_queueGeneration != seen || m_destroying.load(); });
}

void CKQObjCtrl::waitForTasks(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_runningTasks.load() > 0 && std::chrono::steady_clock::now() < until) {
        if (KQTask_IsMainThread())
            KQTask_ProcessMainQueue();
        std::unique_lock lock(m_waitMutex);
        m_waitCond.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// ---- Accepting
// -----------------------------------------------------------------------------------------------

void CKQObjCtrl::Ctrl_SendOnChangeEvent(QWidget *oc_ctrl, const QString &oc_data)
{
    KQ_TRACE("CKQObjCtrl.Ctrl_SendOnChangeEvent");
    CObj_OC_Event oc;
    bool accepted = false;
    KQTask_SyncToMain(QStringLiteral("Ctrl_SendOnChangeEvent|CKQObjCtrl.OC_GetNewOC"), [&] {
        if (!Window_Aktiv)
            return;
        oc.Ctrl = oc_ctrl;
        oc.Daten = oc_data;
        if (oc_ctrl && oc_ctrl == Window_Aktiv.data())
            oc.Daten = QStringLiteral("FENSTER:") + Window_Aktiv->objectName() + QLatin1Char(':') + oc_data;
        oc.Secret = isSecretInput(oc_ctrl);
        accepted = OC_GetNewOC(oc);
    });
    if (accepted)
        OC_DoTask(oc);
}

bool CKQObjCtrl::OC_GetNewOC(CObj_OC_Event &oc)
{
    oc.Idx = 0;
    oc.Lfd = 0;
    oc.Kennung.clear();
    if (KQMain_Beenden() || m_destroying.load())
        return false;
    if (!KX_Ctrl_CanAct(oc.Ctrl.data(), true))
        return false;
    if (oc.Daten.isEmpty()) {
        ocLog(QStringLiteral("!!! Keine OC-Daten übergeben - ") + ctrlText(oc.Ctrl.data()));
        return false;
    }
    if (m_OCE_Count == 0) {
        ++m_OCE_Idx;
        if (m_OCE_Idx > kMaxQueueIdx)
            m_OCE_Idx = 1;
        m_OCE_Lfd = 0;
        m_OCE_Last_OC = m_OCE_Empty_OC;
        m_doneLfd.clear();
        ocLog(QStringLiteral("*** NEW_OC_QUEUE: ") + QString::number(m_OCE_Idx) + QStringLiteral(" ***"));
    }
    if (m_OCE_Last_OC.Lfd == -1) {
        ocLog(QStringLiteral("*** NO! OC_Queue have to reset first! C:") + QString::number(m_OCE_Count)
              + QStringLiteral(" A:") + m_OCE_Akt_OC.Kennung + QStringLiteral(" ***"));
        return false;
    }
    if (m_OCE_Lfd + 1 > kMaxEvents) {
        ocLog(QStringLiteral("OCQ(") + QString::number(m_OCE_Idx)
              + QStringLiteral(") - IGNORE (zu viele OCs): ") + ctrlText(oc.Ctrl.data()));
        return false;
    }
    ++m_OCE_Lfd;
    ++m_OCE_Count;
    oc.Idx = m_OCE_Idx;
    oc.Lfd = m_OCE_Lfd;
    oc.Kennung = QString::number(oc.Idx) + QLatin1Char('_') + QString::number(oc.Lfd);
    ocLog(QStringLiteral("OCQ(") + QString::number(m_OCE_Idx) + QStringLiteral(") - Eingang  (L:")
          + QString::number(oc.Lfd) + QStringLiteral(" C:") + QString::number(m_OCE_Count)
          + QStringLiteral("): ") + ctrlText(oc.Ctrl.data()));
    if (oc.Lfd > kNoticeAfter) {
        KQMain_SetStatusZusatz(processingText());
        loseFocus();
    }
    return true;
}

// ---- The event's task
// ---------------------------------------------------------------------------------------

void CKQObjCtrl::OC_DoTask(const CObj_OC_Event &oc)
{
    ++m_runningTasks;
    KQTask_NeuerTask(
        QStringLiteral("CKQObjCtrl.OC_DoTask|QueueAdd"), [this, oc] { taskBody(oc); },
        [](const QString &error) {
            KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.OC_DoTask"), error, false);
        },
        true);
}

void CKQObjCtrl::taskBody(CObj_OC_Event oc)
{
    KQ_TRACE("CKQObjCtrl.OC_DoTask");
    // The finish runs however the loop ends, so an event never stays pending (a queue that could
    // never open again).
    struct Finish
    {
        CKQObjCtrl *self;
        CObj_OC_Event &oc;
        ~Finish()
        {
            int count = 0;
            KQTask_SyncToMain(
                QStringLiteral("CKQObjCtrl.OC_DoTask|SetProcOC|Reset"),
                [&] {
                    self->OC_SetProcOC(oc, self->m_OCE_Empty_OC);
                    count = self->m_OCE_Count;
                },
                {}, true);
            if (!KQMain_Beenden() && oc.Lfd > 1 && count == 0 && KQMain_Status().zusatz == processingText())
                KQMain_SetStatusZusatz(QStringLiteral("*"));
            oc = CObj_OC_Event();
            self->notifyQueue();
            // Last touch of the controller: its destructor waits for this count.
            --self->m_runningTasks;
        }
    } finish{this, oc};

    const IKQTaskPtr task = TKQTask::CurrentTask();
    const KQObjCtrlEnv &env = KQObjCtrl_Env();
    // One hand-off per attempt: the queue, the control and the pointer state are the main thread's, and
    // the event becomes the active one in the same step (each hand-off costs a wake of the main loop).
    enum class Step { Drop, Wait, Send };
    CObj_OC_Event akt;
    for (;;) {
        if (KQMain_Beenden() || m_destroying.load() || (task && task->GetEndFlag()))
            return;
        const quint64 seen = queueGeneration();
        Step step = Step::Drop;
        KQTask_SyncToMain(
            QStringLiteral("CKQObjCtrl.OC_DoTask|CheckCtrl|SetProcOC"),
            [&] {
                if (m_OCE_Last_OC.Lfd == -1 || !KX_Ctrl_CanAct(oc.Ctrl.data(), true))
                    return; // queue reset or control gone: dropped
                const bool captured
                    = env.pointerCaptured ? env.pointerCaptured() : QWidget::mouseGrabber() != nullptr;
                if (captured || !OC_SetProcOC(oc, oc)) {
                    step = Step::Wait;
                    return;
                }
                akt = m_OCE_Akt_OC;
                step = Step::Send;
            },
            {}, true);
        if (step == Step::Drop)
            return;
        if (step == Step::Send)
            break;
        waitQueueChange(seen, 100);
    }

    // This event is now the one being sent; the controller's copy keeps control and text.
    oc.Ctrl = nullptr;
    oc.Daten.clear();
    // Only a queue beyond three events is announced and takes the focus, as at acceptance: the second
    // or third event of a quick typist going out must not cover the window or take the input being
    // typed into.
    if (akt.Lfd > kNoticeAfter)
        KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.OC_DoTask|StatusMuchOC"), [this] {
            KQMain_SetStatusZusatz(processingText());
            loseFocus();
        });
    if (akt.Daten.isEmpty())
        return;
    ocLog(QStringLiteral("OCQ(") + QString::number(akt.Idx) + QStringLiteral(")SEND ") + akt.Kennung);
    const QString message = QStringLiteral("OC") + QChar(0x02) + akt.Daten + QChar(0x02);
    if (akt.Secret)
        KQDebug_RegisterSecret(akt.Daten);
    try {
        if (env.sendEvent)
            env.sendEvent(message);
        else
            CTCP_vorlak_SendeVorgang vorgang(message, tstOCDaten, true);
    } catch (const std::exception &e) {
        KQLogException(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.OC_DoTask"), e, false);
    }
    if (akt.Secret)
        KQDebug_UnregisterSecret(akt.Daten);
}

bool CKQObjCtrl::OC_SetProcOC(const CObj_OC_Event &oc, const CObj_OC_Event &mode)
{
    if (!mode.Kennung.isEmpty()) {
        if (m_OCE_Last_OC.Lfd != -1 && oc.Idx == m_OCE_Idx && oc.Lfd == m_OCE_Last_OC.Lfd + 1) {
            m_OCE_Akt_OC = oc;
            ocLog(QStringLiteral("OCQ(") + QString::number(m_OCE_Idx) + QStringLiteral(")++++ ACTIVE ")
                  + oc.Kennung);
            return true;
        }
        return false;
    }
    // Finish: every accepted event finishes exactly once, sent or not.
    if (m_OCE_Count > 0)
        --m_OCE_Count;
    if (m_OCE_Last_OC.Lfd == -1) {
        ocLog(QStringLiteral("--- QUEUERESET ") + oc.Kennung + QStringLiteral(" ***"));
    } else if (oc.Idx == m_OCE_Idx && oc.Lfd > m_OCE_Last_OC.Lfd) {
        // A dropped event counts as done, so the events after it move on.
        m_doneLfd.insert(oc.Lfd);
        while (m_doneLfd.erase(m_OCE_Last_OC.Lfd + 1) > 0) {
            m_OCE_Last_OC.Idx = m_OCE_Idx;
            m_OCE_Last_OC.Lfd += 1;
            m_OCE_Last_OC.Kennung
                = QString::number(m_OCE_Idx) + QLatin1Char('_') + QString::number(m_OCE_Last_OC.Lfd);
        }
        if (oc.Kennung == m_OCE_Akt_OC.Kennung)
            ocLog(QStringLiteral("OCQ(") + QString::number(m_OCE_Idx) + QStringLiteral(")---- ACTIVE ")
                  + oc.Kennung);
    }
    if (oc.Kennung == m_OCE_Akt_OC.Kennung) {
        // The text of the event that was sent is no longer needed (it may hold a password).
        m_OCE_Akt_OC.Daten.clear();
    }
    notifyQueue();
    return false;
}

CObj_OC_Event CKQObjCtrl::OC_GetLastOC()
{
    CObj_OC_Event last;
    KQTask_SyncToMain(
        QStringLiteral("CKQObjCtrl.OC_GetLastOC"), [&] { last = m_OCE_Last_OC; }, {}, true);
    return last;
}

void CKQObjCtrl::OC_ResetQueue()
{
    KQ_TRACE("CKQObjCtrl.OC_ResetQueue");
    KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.OC_ResetQueue"), [this] {
        ocLog(QStringLiteral("*** RESET_OC_QUEUE: ") + QString::number(m_OCE_Idx) + QStringLiteral(" ***"));
        m_OCE_Last_OC = m_OCE_Empty_OC;
        m_OCE_Last_OC.Lfd = -1;
        m_doneLfd.clear();
        KQBox_ReleaseActive();
    });
    notifyQueue();
}

// ---- Typing guard -----------------------------------------------------------------------------------------

void CKQObjCtrl::SetLastInputControl(QWidget *ctrl)
{
    last_input_ctrl = ctrl;
    last_input_time = now();
    last_input_value.clear();
}

bool CKQObjCtrl::IsUserTyping()
{
    QWidget *ctrl = last_input_ctrl.data();
    if (!ctrl)
        return false;
    const double t = now();
    if (t - last_input_time < 3.0)
        return true;
    QString value;
    if (qobject_cast<CKQButton *>(ctrl)) {
        value.clear();
    } else if (auto *v = dynamic_cast<IKQCtrl_Value *>(ctrl)) {
        value = v->KQ_Value();
    } else {
        KQFehlerbehandlung(QStringLiteral("CKQObjCtrl.IsUserTyping"), QString(),
                           QStringLiteral("GetValue für Klasse '")
                               + QString::fromLatin1(ctrl->metaObject()->className())
                               + QStringLiteral("' nicht definiert!"));
        return true;
    }
    if (value != last_input_value) {
        last_input_value = value;
        last_input_time = t;
        return true;
    }
    return !(t - last_input_time > 5.0);
}
