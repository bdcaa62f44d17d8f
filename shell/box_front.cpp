#include "shell/box_front.h"

#include "shell/input_box.h"
#include "shell/message_box.h"
#include "shell/selection_box.h"

#include "foundation/box_hooks.h"
#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/tasks.h"

#include <QPointer>

#include <memory>

namespace {

// The active box; touched on the main thread only. The QPointer tells whether the box object still lives.
IKQBox *g_activeBox = nullptr;
QPointer<QObject> g_activeObj;

IKQTaskPtr g_focusTask;

IKQBox *slotBox()
{
    if (g_activeBox && !g_activeObj)
        g_activeBox = nullptr;
    return g_activeBox;
}

// Creates the box on the main thread, waits for its answer in this task, deletes and frees it.
template <typename Create> QString runBox(const QString &procedure, Create create)
{
    KQJumpGuard trace(procedure);
    if (KQTask_IsMainThread()) {
        // Waiting here would freeze the program: the box could never be shown.
        const QString text = KQBox_MainThreadText(procedure);
        KQJumpH_Note(text);
        KQDebug_Write(QString(), procedure, text, true);
        return KQBOX_RELEASE;
    }
    QString result = KQBOX_RELEASE;
    CKQBox *box = nullptr;
    KQTask_SyncToMain(procedure + QStringLiteral("|Erstellen"), [&] { box = create(); });
    if (!box)
        return result;
    result = box->WarteAufBoxAntwort_Async();
    box->DeleteBox();
    KQTask_SyncToMain(procedure + QStringLiteral("|Freigeben"), [&] {
        delete box;
        box = nullptr;
    });
    if (box) {
        // The main thread no longer runs hand-offs (the program ends); free it later if ever possible.
        QPointer<CKQBox> later(box);
        KQTask_QueueToMain(
            procedure + QStringLiteral("|Freigeben"), [later] { delete later.data(); }, {}, true);
    }
    return result;
}

} // namespace

QString KQBox_MainThreadText(const QString &procedure)
{
    return procedure + QStringLiteral(" darf nicht im Hauptthread ausgeführt werden!");
}

QString KQBox_Meldung(const QString &c_titel, const QString &c_text, const QString &c_options, int c_def_btn,
                      const QString &c_bild)
{
    return runBox(QStringLiteral("KQBox_Meldung"), [&]() -> CKQBox * {
        return new CKQMessageBox(c_titel, c_text, c_options, c_def_btn, c_bild);
    });
}

QString KQBox_Eingabe(const QString &c_titel, const QString &c_text, const QString &c_format,
                      const QString &c_eingabe, const QString &c_prompt)
{
    return runBox(QStringLiteral("KQBox_Eingabe"), [&]() -> CKQBox * {
        return new CKQEingabeBox(c_titel, c_text, c_format, c_eingabe, c_prompt);
    });
}

QString KQBox_Auswahl(const QString &c_titel, const QString &c_ausw, const QString &c_ausw_eintrag,
                      const QString &c_ausw_suche, const QString &c_ausw_spezial)
{
    return runBox(QStringLiteral("KQBox_Auswahl"), [&]() -> CKQBox * {
        return new CKQAuswahlBox(c_titel, c_ausw, c_ausw_eintrag, c_ausw_suche, c_ausw_spezial);
    });
}

bool _KQBox_SetActive(IKQBox *expected, IKQBox *newBox)
{
    bool changed = false;
    KQTask_SyncToMain(QStringLiteral("_KQBox_SetActive"), [&] {
        IKQBox *active = slotBox();
        if (!active && !newBox)
            return;
        if (active && active != expected)
            return;
        g_activeBox = newBox;
        g_activeObj = newBox ? newBox->GetObject() : nullptr;
        changed = true;
    });
    return changed;
}

IKQBox *_KQBox_GetSlot()
{
    IKQBox *box = nullptr;
    KQTask_SyncToMain(QStringLiteral("_KQBox_GetSlot|Sync"), [&] { box = slotBox(); });
    return box;
}

IKQBox *_KQBox_GetActive()
{
    IKQBox *box = nullptr;
    KQTask_SyncToMain(QStringLiteral("_KQBox_GetActive|Sync"), [&] {
        box = slotBox();
        if (box && !box->BoxIsVisible())
            box = nullptr;
    });
    return box;
}

bool KQBox_ReleaseActive()
{
    bool released = false;
    // The slot itself, not only a shown box: a box that took the slot but is not shown yet must be
    // released too, else it would come up after the reset and wait behind the server's next box.
    KQTask_SyncToMain(QStringLiteral("KQBox_ReleaseActive"), [&] {
        if (IKQBox *box = slotBox()) {
            box->SetBoxAntwort(KQBOX_RELEASE);
            released = true;
        }
    });
    return released;
}

void KQBox_CheckResize()
{
    KQTask_SyncToMain(QStringLiteral("KQBox_CheckResize"), [] {
        if (IKQBox *box = _KQBox_GetActive())
            box->GetObject()->KQ_Resize(-1, -1);
    });
}

void KQBox_CheckFokus()
{
    KQ_TRACE("KQBox_CheckFokus");
    if (KQTask_WarteErneut(g_focusTask))
        return;
    KQTask_Beenden(g_focusTask, 100);
    g_focusTask = KQTask_NeuerTask(
        QStringLiteral("KQBox_CheckFokus"),
        [] {
            KQTask_SyncToMain(QStringLiteral("KQBox_CheckFocus|Sync"), [] {
                if (IKQBox *box = _KQBox_GetActive())
                    box->CheckFokus();
            });
        },
        {}, true, 100);
    KQJumpH_NoteTask(QStringLiteral("_KQBox_CheckFokus_Task"), g_focusTask.get());
}

bool KQBox_BringToFront()
{
    bool any = false;
    KQTask_SyncToMain(QStringLiteral("KQBox_BringToFront|Sync"), [&] {
        if (IKQBox *box = _KQBox_GetActive()) {
            box->BringToFront();
            any = true;
        }
    });
    return any;
}

void KQBox_LogoutUpdate(const QString &time_left)
{
    KQTask_SyncToMain(QStringLiteral("KQBox_LogoutUpdate"), [&] {
        if (IKQBox *box = _KQBox_GetActive())
            box->LogoutUpdate(time_left);
    });
}

bool KQBox_KeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    IKQBox *box = _KQBox_GetActive();
    if (!box)
        return false;
    box->BoxOnKeyDown(Sender, Key, KeyChar, Shift);
    return true;
}

bool KQBox_KeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    IKQBox *box = _KQBox_GetActive();
    if (!box)
        return false;
    box->BoxOnKeyUp(Sender, Key, KeyChar, Shift);
    return true;
}

void KQBox_InstallHooks()
{
    KQBoxHooks &h = KQBox_Hooks();
    h.meldung = &KQBox_Meldung;
    h.auswahl = &KQBox_Auswahl;
    h.eingabe = &KQBox_Eingabe;
    h.hasActive = [] { return _KQBox_GetActive() != nullptr; };
}
