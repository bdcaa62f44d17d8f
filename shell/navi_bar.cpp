/*
 * Builds the bar from a back button, a title and a menu button, lays them out by hand, and turns
 * navigation input into text commands. A back click goes to the main menu's action, which
 * KQNavi_InstallMenueAction points at KQNavi_SendCommand; until an action is set the click has no
 * effect. From there "LOGOUT" leads to the logout question and any other command becomes a control
 * event on the active window. The question runs in a task whose handle is shared by the functions
 * that start, query and end it.
 */
#include "shell/navi_bar.h"

#include "shell/main_menu.h"
#include "shell/obj_ctrl.h"

#include "controls/button_ctrl.h"
#include "controls/event_sink.h"
#include "controls/gui_helpers.h"
#include "controls/text_ctrl.h"
#include "controls/window.h"
#include "foundation/box_hooks.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"

namespace {

// Main thread only.
IKQTaskPtr g_beendenFrage;

} // namespace

// ---- CKQNaviTop
// ---------------------------------------------------------------------------------------------------

CKQNaviTop::CKQNaviTop(QWidget *parent)
    : CKQCtrl_Base(parent)
{
    KQ_TRACE("CKQNaviTop.Create");
    // Throwing here means the destructor never runs, so the main menu's button registration is
    // left as it was.
    if (!parent)
        throw EKQ_Exception(QStringLiteral("MainForm not defined for CKQNaviTop"));
    KQ_SetAlign(TKQAlign::MostTop);
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide also keeps Qt from showing the bar together with its parent; it appears
    // only when it is made visible itself.
    hide();
    KQ_Frame()->setRandAbstand(5);

    FObjBackBT = new CKQButton(this);
    FObjBackBT->KQ_SetAlign(TKQAlign::MostLeft);
    FObjBackBT->setFocusPolicy(Qt::NoFocus);
    FObjBackBT->KQ_BildAligned()->setBild(QStringLiteral("IW_KQ_NAVI_ZURUECK_64"));
    FObjBackBT->SetIgnoreMinHoehe(true);
    FObjBackBT->SetOnButtonClick([this](CKQButton *bt) { BackClick(bt); });

    FObjTitel = new CKQText(this);
    FObjTitel->KQ_SetAlign(TKQAlign::Client);
    // Mouse events on the title go to the widget beneath it instead of being taken by the text.
    FObjTitel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    FObjTitel->setFocusPolicy(Qt::NoFocus);
    FObjTitel->KQ_Text()->setText(QStringLiteral("Navi wird geladen..."));

    // No click of its own: the main menu makes it the drawer's master button.
    FObjMenueBT = new CKQButton(this);
    FObjMenueBT->KQ_SetAlign(TKQAlign::MostRight);
    FObjMenueBT->setFocusPolicy(Qt::NoFocus);
    FObjMenueBT->KQ_BildAligned()->setBild(QStringLiteral("IW_KQ_NAVI_MENUE_64"));
    FObjMenueBT->SetIgnoreMinHoehe(true);
    KQMainMenue_SetMenueButton(FObjMenueBT);

    // Must follow the creation of the parts, because SetNaviName uses their pointers without
    // checking them.
    SetNaviName(QStringLiteral("NaviTop"));
    KQ_SetStyleName(QStringLiteral("NaviTop"));
}

CKQNaviTop::~CKQNaviTop()
{
    // Withdraws the registration only if it is still this bar's; a button registered by someone
    // else in the meantime stays.
    if (KQMainMenue_MenueButton() == FObjMenueBT)
        KQMainMenue_SetMenueButton(nullptr);
}

void CKQNaviTop::SetNaviName(const QString &name)
{
    setObjectName(name);
    FObjBackBT->setObjectName(name + QStringLiteral("_Back"));
    FObjTitel->setObjectName(name + QStringLiteral("_Titel"));
    FObjMenueBT->setObjectName(name + QStringLiteral("_Menue"));
}

void CKQNaviTop::KQ_SetStyleName(const QString &style)
{
    CKQCtrl_Base::KQ_SetStyleName(style);
    if (FObjBackBT)
        FObjBackBT->KQ_SetStyleName(style + QStringLiteral("_Button"));
    if (FObjMenueBT)
        FObjMenueBT->KQ_SetStyleName(style + QStringLiteral("_Button"));
    if (FObjTitel)
        FObjTitel->KQ_SetStyleName(style + QStringLiteral("_Titel"));
}

void CKQNaviTop::SetBadge(const QString &badge)
{
    FObjMenueBT->SetBadge(badge);
}

void CKQNaviTop::SetBack(bool back)
{
    // Kept as a field because isVisible() on the button is also false whenever the bar itself is
    // hidden.
    FBack = back;
    FObjBackBT->setVisible(back);
}

QString CKQNaviTop::Titel() const
{
    return FObjTitel->KQ_Text()->Text();
}

void CKQNaviTop::SetTitel(const QString &titel)
{
    FObjTitel->KQ_Text()->setText(titel);
    FObjTitel->KQ_SetNeedApplyChanges();
}

void CKQNaviTop::SetFensterOptionen(const QString &optionen)
{
    // The flags are negative, so each is inverted: with only "NOMENU" set, the back button, logout
    // and settings stay on and just the menu is switched off.
    SetBack(!KQUtils_OptionFlag(optionen, QStringLiteral("NOCLOSE")));
    KQMainMenue_SetSettings(!KQUtils_OptionFlag(optionen, QStringLiteral("NOLOGOUT")),
                            !KQUtils_OptionFlag(optionen, QStringLiteral("NOMENU")),
                            !KQUtils_OptionFlag(optionen, QStringLiteral("NOSETTINGS")));
}

qreal CKQNaviTop::KQ_DoResize()
{
    // This first pass at a trial width of 300 only finds the button height, from which the final
    // width follows: a height of 40 gives a width of 120.
    FBTHoehe = FObjBackBT->KQ_Resize(300, -1);
    FBTBreite = 3 * FBTHoehe;
    FBTAbstand = 10;
    const qreal W = FKQBase.ResizeBreite > 0 ? FKQBase.ResizeBreite : width();
    const QMarginsF pad = KQ_Padding();

    FObjBackBT->KQ_SetMargins(QMarginsF(10, 0, 0, 0));
    FObjBackBT->KQ_Resize(FBTBreite, -1);
    FObjTitel->KQ_SetMargins(QMarginsF(10, 0, 10, 0));
    FObjMenueBT->KQ_SetMargins(QMarginsF(0, 0, 10, 0));
    FObjMenueBT->KQ_Resize(FBTBreite, -1);

    // Reserves three button widths and five gaps, never going below 1. With an inner width of 1000
    // and buttons of 120, the title gets 1000 - 360 - 50 = 590; without padding, centring puts it
    // at 205, clear of the back button, which ends at 130, and of the menu button, which starts at
    // 870.
    const qreal titelW = qMax<qreal>(1, KX_Ctrl_InnerWidth(this, W) - 3 * FBTBreite - 5 * FBTAbstand);
    const qreal titelH = FObjTitel->KQ_Resize(titelW, -1);
    const qreal innerH = qMax(titelH, FBTHoehe);
    const qreal H = innerH + KQ_Frame_Rand();

    // The title keeps its place whether or not the back button shows.
    const qreal top = pad.top();
    FObjBackBT->setGeometry(qRound(pad.left() + FBTAbstand), qRound(top), qRound(FBTBreite),
                            qRound(FBTHoehe));
    FObjMenueBT->setGeometry(qRound(W - pad.right() - FBTAbstand - FBTBreite), qRound(top), qRound(FBTBreite),
                             qRound(FBTHoehe));
    FObjTitel->setGeometry(qRound((W - titelW) / 2), qRound(top), qRound(titelW), qRound(innerH));
    return H;
}

void CKQNaviTop::BackClick(CKQButton *sender)
{
    KQ_TRACE("CKQNaviTop.BackClick");
    if (sender != FObjBackBT)
        return;
    if (const PKQMainMenueAction action = KQMainMenue_Action())
        action(QStringLiteral("BACK"));
}

// ---- Navigation commands
// ----------------------------------------------------------------------------------------

KQNaviEnv &KQNavi_Env()
{
    static KQNaviEnv env;
    return env;
}

void KQNavi_SendCommand(const QString &command)
{
    KQ_TRACE("KQNavi_SendCommand");
    const KQNaviEnv &env = KQNavi_Env();
    if (command == QLatin1String("LOGOUT")) {
        // A filled slot replaces the real question completely, so no task is started.
        if (env.beendenFrage)
            env.beendenFrage();
        else
            KQNavi_BeendenFrage();
        return;
    }
    QWidget *window = nullptr;
    // A filled slot wins even if it returns null. With neither slot nor controller, the event is
    // raised with a null window.
    if (env.activeWindow)
        window = env.activeWindow();
    else if (CKQObjCtrl *oc = KQObjCtrl())
        window = oc->GetActiveWindow();
    KQCtrl_SendOnChangeEvent(window, QStringLiteral("*NAVI:") + command);
}

void KQNavi_InstallMenueAction()
{
    KQMainMenue_SetAction(KQNavi_SendCommand);
}

void KQNavi_BeendenFrage()
{
    KQ_TRACE("KQNavi_BeendenFrage");
    // A second request while the question is open is dropped, so boxes do not pile up.
    if (KQTask_IsRunning(g_beendenFrage))
        return;
    // Only an empty handle or a finished task can get here, so a timeout of 0 is enough.
    KQTask_Beenden(g_beendenFrage, 0);
    // The lambda captures nothing, so the question does not depend on the bar still existing when
    // the answer comes.
    g_beendenFrage = KQTask_NeuerTask(QStringLiteral("TMain.Main_BeendenFrage|MsgBox"), [] {
        const QString antw
            = KQBoxHook_Meldung(KQSprache_GetText(QStringLiteral("LOGOUT")) + QStringLiteral("?"),
                                KQSprache_GetText(QStringLiteral("LOGOUT_FRAGE")), QStringLiteral("YESNO"), 2,
                                QStringLiteral("?"));
        if (antw == QLatin1String("YES"))
            KQMain_BeendeSession(QString(), QString(), false);
    });
}

bool KQNavi_BeendenFrageLaeuft()
{
    return KQTask_IsRunning(g_beendenFrage);
}

void KQNavi_BeendenFrageEnde(int timeoutMs)
{
    KQTask_Beenden(g_beendenFrage, timeoutMs);
}
