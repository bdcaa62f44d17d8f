// TMain creation, first activation, the start sequence that creates the program-wide single instances in
// their fixed order, the welcome decision and the login with its start-up checks.
#include "shell/main_form.h"

#include "controls/ctrl_props.h"
#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "controls/tooltip.h"
#include "foundation/box_hooks.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/file_ctrl.h"
#include "foundation/ini_settings.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/main_hooks.h"
#include "session/biometric.h"
#include "session/bt_ctrl.h"
#include "session/database.h"
#include "session/debug_commands.h"
#include "session/device_info.h"
#include "session/file_commands.h"
#include "session/file_functions.h"
#include "session/notification.h"
#include "session/session_client.h"
#include "session/settings_commands.h"
#include "session/tcp_connection.h"
#include "shell/box_front.h"
#include "shell/content_browser_shell.h"
#include "shell/main_menu.h"
#include "shell/navi_bar.h"
#include "shell/obj_ctrl.h"
#include "shell/selection_box_factory.h"
#include "shell/status_box.h"
#include "shell/vorlak_application.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>

namespace {

TMain *g_mainForm = nullptr;

const QString kStartSource = QStringLiteral("TMain.Main_Start_Queue");

QString lineBreakMarker()
{
    return QString(QChar(0x8A));
}

} // namespace

TMain *KQMain_Form()
{
    return g_mainForm;
}

void KQMain_FormGone(TMain *form)
{
    if (g_mainForm == form)
        g_mainForm = nullptr;
}

TMain::TMain(TMainFactories factories, QWidget *parent)
    : QMainWindow(parent)
    , m_factories(std::move(factories))
{
    g_mainForm = this;
    buildForm();
    Main_Create();
}

void TMain::Main_Create()
{
    KQJumpH_Enter(QStringLiteral("**APP**"));

    KQMainHooks &hooks = KQMain_Hooks();
    hooks.beendeSession = [this](const QString &titel, const QString &txt, bool keepApp) {
        Beende_Session(titel, txt, keepApp);
    };
    hooks.setStatus = [this](const QString &text, const QString &actionText) { SetStatus(text, actionText); };
    hooks.beenden = [this] { return Beenden(); };
    hooks.refresh = [this] { RefreshScreen(); };
    hooks.umgebungsText = [this] { UpdateBottomInfo(); };
    hooks.caption = [this](const QString &text) { SetCaption(text); };
    hooks.debugConsole = [this](const QString &category, const QString &line) { DebugLine(category, line); };
    hooks.errorReport = [this](const QString &titel, const QString &text, bool critical) {
        ErrorReport(titel, text, critical);
    };
    hooks.debugOptionChanged = [this](const QString &kennung, bool on) { DebugOptionsUpdate(kennung, on); };

    // Module registrations: server functions and the toolkit's hooks.
    KQFile_RegisterServerFunctions();
    KQTooltip_SetMainForm(this);
    KQTooltip_InstallHook();

    // The modal boxes lie over the form's central area.
    KQBox_SetHost(m_central);
    KQBox_InstallHooks();
    // Selection lists open their query box through this factory.
    KQAuswahlBox_InstallFactory();
    // The main menu's markers are set by the server function "HAUPTMENUE".
    KQMainMenue_InstallHandler();
    // HTML texts, the HTML input format and the input box's HTML viewer use the web content.
    KQContentBrowser_InstallShellHooks();

    Main_Init = true;
    SessionRestart = true;
    m_startup = true;
    KQMain_SetAppStarting(true);

    // Keys reach the form before any control; application state changes stand for the platform's
    // application events.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (FMain_beenden)
            return;
        switch (state) {
        case Qt::ApplicationActive:
            KQMain_SetAppState(as_active);
            KQDebug_Write(QString(), QStringLiteral("TMain.HandleAppEvents"),
                          QStringLiteral("#### Became Active"), true);
            Main_ShowPriority();
            if (m_client && m_client->PingTimer)
                m_client->PingTimer->SendPingNow();
            break;
        case Qt::ApplicationInactive:
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            KQMain_SetAppState(as_inactive);
            KQMainMenue_Hide();
            KQDebug_Write(QString(), QStringLiteral("TMain.HandleAppEvents"),
                          QStringLiteral("#### Entered Background"), true);
            break;
        }
    });

    KQNotification_Init();
    // An on-screen keyboard reaches the form through the input method.
    connectInputMethod();
    // Exceptions that escape an event handler end up here.
    VorlakApplication::setExceptionEvent(
        [this](QObject *sender, const std::exception_ptr &e) { AppException(sender, e); });

    FDebugAnzeigeSize = -1;
    KQMain_SetTestUmgebung(QString());
    KQMain_SetUmgebungsinfo(QString());

    RStart->show();
    IStart->show();
    KQMain_SetStatus(KQSprache_GetText(QStringLiteral("STARTING"), QStringLiteral("App")));

    hooks.notifBadge = [this](const QString &badge) { SetNotifBadge(badge); };
}

bool TMain::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        Main_Activate();
        break;
    case QEvent::Show:
        // Without a window manager no activation may ever come: the first showing starts as well.
        if (Main_Init)
            QTimer::singleShot(0, this, [this] {
                if (Main_Init)
                    Main_Activate();
            });
        break;
    default:
        break;
    }
    return QMainWindow::event(e);
}

void TMain::Main_Activate()
{
    KQ_TRACE("TMain.Main_Activate");
    if (FMain_beenden)
        return;
    KQMain_SetAppState(as_active);
    KQDebug_Write(QString(), QStringLiteral("TMain.Main_Activate"), QStringLiteral("#### Became Active"),
                  true);
    if (Main_Init) {
        // The first activation maximises the form once and starts the start sequence after it returned.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        setWindowState(windowState() | Qt::WindowMaximized);
        Main_Init = false;
        m_startup = true;
        KQMain_SetAppStarting(true);
        QPointer<TMain> self(this);
        auto failed = [self](const QString &) {
            if (self) {
                self->m_startup = false;
                KQMain_SetAppStarting(false);
            }
        };
        FTask_Start = KQTask_NeuerTask(
            QStringLiteral("TMain.Main_Activate|WaitForMain"),
            [self, failed] {
                KQTask_QueueToMain(
                    QStringLiteral("TMain.Main_Activate|DelayedStart"),
                    [self] {
                        if (self)
                            self->Main_Start_Queue();
                    },
                    failed);
            },
            failed);
        return;
    }
    Main_ShowPriority();
    if (m_client && m_client->PingTimer)
        m_client->PingTimer->SendPingNow();
}

void TMain::step(const QString &name)
{
    KQMain_SetVertProg(KQSprache_GetText(QStringLiteral("LOADING"), name));
    if (onStep)
        onStep(name);
}

void TMain::startDebugLine(const QString &line)
{
    KQDebug_Write(QString(), kStartSource, line, true);
}

void TMain::Main_Start_Queue()
{
    KQ_TRACE("TMain.Main_Start_Queue");
    // Clears the start flag on every way out, also an exception that the hand-off reports.
    struct StartEnd
    {
        TMain *form;
        ~StartEnd()
        {
            form->m_startup = false;
            KQMain_SetAppStarting(false);
            // The settings' missing keys go to the file in one write, once the session start has
            // been handed to its task.
            QTimer::singleShot(0, qApp, [] { KQIni_CollectDefaults(false); });
        }
    } startEnd{this};
    KQIni_CollectDefaults(true);
    // The bundled font, the TLS library and the time zone's names load beside the sequence (started here,
    // after the first frame, so they do not hold up its painting); the first control that draws text, the
    // store key and the first connect, and the device information wait for them.
    KX_Font_Preload();
    CKQTcpConnection::warmUpInBackground();
    KQDevInfo_PrepareTimeZone();

    const QString starting = QStringLiteral("STARTING");
    const QString app = QStringLiteral("App");

    // First language load, from the built-in files.
    KQMain_SetSprache(KQSprache_DeviceLanguage());
    KQSprache_Load(KQMain_Sprache());
    LoadStyle(QStringLiteral("STANDARD"));
    KQMain_SetStatus(KQSprache_GetText(starting, app));

    step(QStringLiteral("FILECTRL"));
    // A folder manager that fails ends the session itself; the sequence stops. The form stays: the
    // session end shows its message and then closes the program (closing here would end it unseen).
    try {
        m_fileCtrl.reset(m_factories.fileCtrl ? m_factories.fileCtrl() : new CFileCtrl());
    } catch (...) {
        if (Beenden())
            return;
        throw;
    }
    if (Beenden())
        return;

    step(QStringLiteral("KQDebug"));
    KQDebug_CreateObject();
    FDebugAnzeigeSize = -1;
    DebugResize();
    if (std::shared_ptr<CKQDebug> debug = KQDebug_Object())
        KQDebug_ApplyStartUpSettings(*debug);

    startDebugLine(QStringLiteral("App wird gestartet (ThreadId: ")
                   + KQTask_ThreadIDText(KQTask_MainThreadID()) + QStringLiteral(")..."));
    startDebugLine(QStringLiteral("...Ermittle Geräte-Sprache..."));

    // Second language load: now the external language files count as well.
    KQMain_SetSprache(KQSprache_DeviceLanguage());
    startDebugLine(QStringLiteral(">> Lade Sprach-ID: ") + KQMain_Sprache());
    KQSprache_Load(KQMain_Sprache());
    startDebugLine(QStringLiteral("... Statusanzeige für App-Start nach Sprachwechsel"));
    KQMain_SetStatus(KQSprache_GetText(starting, app));

    startDebugLine(QStringLiteral("...Ermittle User-Design-ID..."));
    const QString design = IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Design"),
                                       QStringLiteral("Style"), QStringLiteral("STANDARD"));
    startDebugLine(QStringLiteral(">> Lade Design-ID: ") + design);
    LoadStyle(design);

    startDebugLine(QStringLiteral("... Aktualisiere Anzeige der Umgebungsinformationen"));
    UpdateBottomInfo();

    startDebugLine(QStringLiteral("...Ermittle Geräte-Informationen..."));
    step(QStringLiteral("DeviceInfo"));
    KQDevInfo_SetMainForm(this);
    m_deviceInfo.reset(m_factories.deviceInfo ? m_factories.deviceInfo() : new CDeviceInfo());

    startDebugLine(QStringLiteral("...Initialisiere Datenbank-Controller..."));
    step(QStringLiteral("DBSystemSettings"));
    auto dbFailure = [this](const QString &prefix) {
        const QString error = m_database ? m_database->Y8_ERR_MSG() : QString();
        KQSettings_SetSystemStore(nullptr);
        m_database.reset();
        throw EKQ_Exception(prefix + lineBreakMarker() + error);
    };
    m_database.reset(m_factories.database
                         ? m_factories.database()
                         : new CDatenbank(QStringLiteral("system"), QStringLiteral("settings")));
    if (!m_database || !m_database->Connect())
        dbFailure(QStringLiteral("Fehler bei der Datenbankinitialisierung!(1)"));

    startDebugLine(QStringLiteral("...Teste Datenbank-Controller..."));
    m_database->SetKey(QStringLiteral("KQ_TEST"));
    m_database->ReadKey();
    m_database->SetDatensatz(QString::number(QRandomGenerator::global()->bounded(1000)));
    // A few digits: a nearly full disk must not stop the start (the server's writes keep the reserve).
    if (!m_database->WriteKey(CDatenbank::DiskReserve::Ignore))
        dbFailure(QStringLiteral("Fehler bei der Datenbankinitialisierung!(2)"));

    startDebugLine(QStringLiteral("...Teste Datenbank-Controller >> Hole Geräte-ID..."));
    m_database->SetKey(QStringLiteral("DEVICE_ID"));
    if (m_database->ReadKey())
        KQMain_SetDeviceID(m_database->Datensatz().trimmed());
    startDebugLine(QStringLiteral(">> Geräte-ID:") + KQMain_DeviceID());
    KQSettings_SetSystemStore(m_database.get());

    startDebugLine(QStringLiteral("...Initialisiere Object-Controller..."));
    step(QStringLiteral("KQObjCtrl"));
    {
        KQObjCtrlEnv &env = KQObjCtrl_Env();
        QPointer<TMain> self(this);
        env.mainForm = [self]() -> QWidget * { return self ? self->m_content : nullptr; };
        // The client area holds the navigation bar, the windows and the info line; the debug panel
        // below the windows is left out.
        env.clientSize = [self] {
            if (!self)
                return QSizeF();
            const int debugH = self->LDebug->isHidden() ? 0 : self->LDebug->height();
            return QSizeF(self->m_central->width(), self->m_central->height() - debugH);
        };
        env.naviHeight = [self]() -> qreal {
            return self && self->m_naviTop && !self->m_naviTop->isHidden() ? self->m_naviTop->height() : -1;
        };
        env.infoHeight = [self]() -> qreal {
            return self && self->m_bottomInfo && !self->m_bottomInfo->isHidden()
                       ? self->m_bottomInfo->height()
                       : -1;
        };
        env.showPriority = [self] {
            if (self)
                self->Main_ShowPriority();
        };
    }
    m_objCtrl.reset(m_factories.objCtrl ? m_factories.objCtrl() : new CKQObjCtrl());
    KQObjCtrl_InstallHooks();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { Main_FocusChange(now); });

    startDebugLine(QStringLiteral("...Initialisiere TCP-Controller..."));
    step(QStringLiteral("TCPCtrl"));
    KQSettings_TextRKAutoExportHook() = [](bool on) { KQCtrl_SetTextRKAutoExport(on); };
    m_client.reset(m_factories.sessionClient ? m_factories.sessionClient() : new CTCP_vorlak_Client());
    if (m_client) {
        QPointer<TMain> self(this);
        KQObjCtrl_Env().sessionTimeout = [self](int &secondsLeft) {
            return self && self->m_client && self->m_client->GetTimeout(secondsLeft);
        };
    }
    KQSettings_Install();
    KQDeviceCommands_Install();
    KQFileCommands_Install();
    KQDevAuth_Register();

    startDebugLine(QStringLiteral("...Initialisiere Bluetooth-Controller..."));
    step(QStringLiteral("BTCtrl"));
    KQBT_Create();

    startDebugLine(QStringLiteral("...Prüfe AutoLogin-Daten..."));
    AutoLoginAnswer();

    startDebugLine(QStringLiteral("...Erstelle Navi-Leiste..."));
    m_naviTop = new CKQNaviTop(m_central);
    static_cast<QBoxLayout *>(m_central->layout())->insertWidget(0, m_naviTop);
    {
        KQObjCtrlEnv &env = KQObjCtrl_Env();
        QPointer<TMain> self(this);
        env.naviTitle = [self](const QString &titel) {
            if (self && self->m_naviTop)
                self->m_naviTop->SetTitel(titel);
        };
        env.naviBack = [self](bool back) {
            if (self && self->m_naviTop)
                self->m_naviTop->SetBack(back);
        };
        env.naviVisible = [self](bool visible) {
            if (self)
                self->naviVisible(visible);
        };
    }

    startDebugLine(QStringLiteral("...Erzeuge und aktualisiere Navi-Menü..."));
    {
        QPointer<TMain> self(this);
        KQMainMenue_SetAction([self](const QString &command) {
            if (self)
                self->SendNaviCommand(command);
        });
        m_mainMenue = new CKQMainMenue(m_central, QStringLiteral("vorlak"));
        KQMainMenue_SetActive(m_mainMenue);
        // The drawer's pictures are needed when it first opens: drawn and stored beside the start.
        KQMainMenue_InstallPicturesInBackground();
        KQMainMenue_SetSettings(false, false, false);
        KQMainMenue_SetFavVertPkt(QString());
        KQObjCtrlEnv &env = KQObjCtrl_Env();
        env.menuFlags
            = [](bool logout, bool menu, bool settings) { KQMainMenue_SetSettings(logout, menu, settings); };
        env.menuLogoutTimer = [](const QString &text) { KQMainMenue_UpdateLogoutTimer(text); };
    }

    Main_Resize();
    startDebugLine(QStringLiteral(">>>>>>>>>>>> Reset Status (Status-Anzeige wird ausgeblendet)"));
    KQMain_SetStatus(QString());
    startDebugLine(QStringLiteral(">>>>>>>>>>>> Zeige Willkommen-Seite an (> Direkt-Login)"));
    WillkommenShow(true);
}

void TMain::WillkommenShow(bool direct)
{
    KQ_TRACE("TMain.WillkommenShow");
    if (!SessionRestart) {
        KQMain_SetStatus(KQSprache_GetText(QStringLiteral("STOPPING"), QStringLiteral("App")));
        ForceKillApp();
        return;
    }
    KQMain_SetCaption(KQSprache_GetText(QStringLiteral("WELCOME")));
    if (direct) {
        GoToLogin();
        return;
    }
    if (!FBoxWillkommen) {
        FBoxWillkommen
            = new CKQBox_Welcome(QStringLiteral("vorlak"), KQSprache_GetText(QStringLiteral("WELCOME_MSG")),
                                 KQSprache_GetText(QStringLiteral("GOTO_LOGIN")), RStart);
        QPointer<TMain> self(this);
        FBoxWillkommen->SetOnWelcomeClick([self](CKQButton *) {
            if (self)
                self->GoToLogin();
        });
    }
    FBoxWillkommen->ShowBox();
}

void TMain::GoToLogin()
{
    KQ_TRACE("TMain.GoToLogin");
    KQDebug_Write(QString(), QStringLiteral("TMain.GoToLogin"), QStringLiteral("...Prüfe StartUp-Fehler"),
                  true);
    KQMain_SetVertProg(QStringLiteral("GoToLogin"));
    KQMainMenue_SetSettings(false, false, false);
    KQMainMenue_SetFavVertPkt(QString());
    FMain_beenden = false;
    m_resetDone = false;
    Beenden_Meldung_Titel.clear();
    Beenden_Meldung_Text.clear();

    const QString asf = QStringLiteral(
        "Die App hat sich nicht ordentlich gestartet und muss zwingend neugestartet werden.");
    if (FMain_Systemfehler) {
        Beende_Session(QStringLiteral("Systemfehler(SF)"),
                       QStringLiteral("Die App hatte einen schwerwiegenden Systemfehler und muss zwingend "
                                      "neugestartet werden."),
                       true);
        return;
    }
    if (!m_fileCtrl) {
        Beende_Session(QStringLiteral("Systemfehler(ASF)"), asf, true);
        return;
    }
    if (!m_client) {
        Beende_Session(QStringLiteral("Systemfehler(AST)"), asf, true);
        return;
    }
    if (!m_database || !m_database->Connect()) {
        Beende_Session(QStringLiteral("Systemfehler(ASD)"), asf, true);
        return;
    }
    if (FBoxWillkommen)
        FBoxWillkommen->hide();
    KQDebug_Write(QString(), QStringLiteral("TMain.GoToLogin"),
                  QStringLiteral("...Starte Sitzung >> erstmaliger TCP-Verbindungsaufbau"), true);
    m_client->Start();
}

bool TMain::Beenden()
{
    // The flag is atomic, so the answer needs no hand-off; a main thread that no longer serves its
    // queue counts as ending.
    if (KQTask_MainQueueClosed())
        return true;
    return FMain_beenden.load();
}
