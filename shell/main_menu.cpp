/*
 * Keeps the definition of the main menu and shows it as a drawer at the right edge of its parent.
 * Setters store the settings under a lock, raise a change stamp and then have the main thread
 * apply them: the menu button appears or goes, and the drawer rebuilds its list if the stamp
 * differs from the one it last used. A click on the button opens the drawer, which first waits for
 * the pictures written in the background; choosing an entry closes it and hands the key to the
 * registered action. The active menu and its button are main-thread state, so outside calls that
 * use them are carried over there.
 */
#include "shell/main_menu.h"

#include "controls/button_ctrl.h"
#include "controls/gui_helpers.h"
#include "controls/selection_list.h"
#include "controls/text_ctrl.h"
#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/language.h"
#include "foundation/task_result.h"
#include "foundation/tasks.h"
#include "foundation/work_folder.h"
#include "session/function_registry.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <atomic>
#include <mutex>

namespace {

// In the list format kWert separates key and value, and kEintrag ends an entry, the last one
// included.
const QChar kWert(0x009C);
const QChar kEintrag(0x009B);

// The settings are written by the server function from the exchange task while the main thread may be
// rebuilding the list from them: every access goes through this lock.
struct MenueDefs
{
    std::mutex lock;
    RKQMainMenue_Settings settings;
    // Counts every change. A time stamp would let two changes within one clock tick look like one and
    // leave the list stale, so the stamp only ever grows.
    double stamp = 0;
};

MenueDefs &defs()
{
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive at once.
    static MenueDefs d;
    return d;
}

// Main thread only.
IKQMainMenue *g_menue = nullptr;
PKQMainMenueAction g_action;
QPointer<CKQButton> g_menueButton;
// Atomic, so that KQMainMenue_IsShown() can answer from any thread without going through the main
// thread.
std::atomic<bool> g_shown{false};

// Returns only when the procedure has run, which lets callers capture local variables by
// reference. The caller must not hold the settings lock, because the procedure may need it.
void onMain(const QString &name, KQProc proc)
{
    KQTask_SyncToMain(name, std::move(proc));
}

bool menueIsActive(const RKQMainMenue_Settings &s)
{
    // Only the three fixed entries count. Entries sent by the server do not make the menu active
    // on their own.
    return s.Logout || s.Verteiler || s.Settings;
}

// The click goes to whichever menu is active at that moment, not to the one that installed the
// handler. An empty handler takes the click away again.
void setMasterClick(CKQButton *button, bool on)
{
    if (!button)
        return;
    if (on)
        button->SetOnButtonClick([](CKQButton *) { KQMainMenue_ShowHide_Switch(); });
    else
        button->SetOnButtonClick({});
}

} // namespace

// ---- Menu definitions
// -----------------------------------------------------------------------------------------

void KQMainMenue_SetActive(IKQMainMenue *menu)
{
    onMain(QStringLiteral("KQMainMenue_SetActive"), [menu] {
        // The previous menu lets go of the button first. If it kept it, its later destruction
        // would remove the click handler that the new menu has put on the same button.
        if (g_menue && g_menue != menu)
            g_menue->SetMasterButton(nullptr);
        g_menue = menu;
    });
    _KQMainMenue_SettingsChanged();
}

IKQMainMenue *KQMainMenue_Active()
{
    return g_menue;
}

void KQMainMenue_SetAction(PKQMainMenueAction action)
{
    g_action = std::move(action);
}

PKQMainMenueAction KQMainMenue_Action()
{
    return g_action;
}

void KQMainMenue_SetMenueButton(CKQButton *button)
{
    // Only stores the button. It is shown, hidden or connected at the next
    // _KQMainMenue_SettingsChanged().
    g_menueButton = button;
}

CKQButton *KQMainMenue_MenueButton()
{
    return g_menueButton.data();
}

// The stamp rises by one for each field that really changes: two changed flags add 2, and a repeat
// of the same values adds nothing, so the list is not rebuilt.
void KQMainMenue_SetSettings(bool logout, bool verteiler, bool settings)
{
    {
        MenueDefs &d = defs();
        std::lock_guard<std::mutex> g(d.lock);
        const auto take = [&d](bool &field, bool value) {
            if (field != value) {
                field = value;
                d.stamp += 1;
            }
        };
        take(d.settings.Logout, logout);
        take(d.settings.Verteiler, verteiler);
        take(d.settings.Settings, settings);
    }
    // Called after the block has released the lock. The main thread reads the settings under the
    // same lock while this call waits for it, so holding it here would block both for good.
    _KQMainMenue_SettingsChanged();
}

// Common path of the two entry lists; the member pointer selects which one. Equal text leaves the
// stamp alone.
static void setPkt(QString RKQMainMenue_Settings::*field, const QString &entries)
{
    {
        MenueDefs &d = defs();
        std::lock_guard<std::mutex> g(d.lock);
        if (d.settings.*field != entries) {
            d.settings.*field = entries;
            d.stamp += 1;
        }
    }
    _KQMainMenue_SettingsChanged();
}

void KQMainMenue_SetFavVertPkt(const QString &entries)
{
    setPkt(&RKQMainMenue_Settings::FavVertPkt, entries);
}

void KQMainMenue_SetNotVertPkt(const QString &entries)
{
    setPkt(&RKQMainMenue_Settings::NotVertPkt, entries);
}

RKQMainMenue_Settings KQMainMenue_Settings()
{
    MenueDefs &d = defs();
    std::lock_guard<std::mutex> g(d.lock);
    // Returns a copy made under the lock, so the caller works on a consistent state while other
    // threads go on changing the settings.
    return d.settings;
}

double KQMainMenue_ChangeStamp()
{
    MenueDefs &d = defs();
    std::lock_guard<std::mutex> g(d.lock);
    return d.stamp;
}

void KQMainMenue_ResetSettings()
{
    {
        MenueDefs &d = defs();
        std::lock_guard<std::mutex> g(d.lock);
        d.settings = RKQMainMenue_Settings();
        // The stamp lies outside the settings and is raised, not reset. Going back to 0 could meet
        // a value a drawer already remembers and leave its old list in place.
        d.stamp += 1;
    }
    _KQMainMenue_SettingsChanged();
}

// Returns true only if a menu with a master button took the time, so the caller can tell when it
// was not passed on. Writing to the local by reference works because onMain waits.
bool KQMainMenue_UpdateLogoutTimer(const QString &time_left)
{
    bool shown = false;
    onMain(QStringLiteral("KQMainMenue_UpdateLogoutTimer"), [&shown, time_left] {
        if (g_menue && g_menue->MasterButton()) {
            g_menue->SetLogoutTimer(time_left);
            shown = true;
        }
    });
    return shown;
}

void KQMainMenue_Hide()
{
    onMain(QStringLiteral("KQMainMenue_Hide"), [] {
        if (g_menue)
            g_menue->HideMenue();
    });
}

void KQMainMenue_ShowHide_Switch()
{
    onMain(QStringLiteral("KQMainMenue_ShowHide_Switch"), [] {
        if (g_menue)
            g_menue->ShowHideSwitch();
    });
}

// The one place that turns the settings into what is on screen. Without a menu the button is
// hidden; with an active one it is shown and connected; with an inactive one it is disconnected
// and hidden, and an open drawer is closed.
void _KQMainMenue_SettingsChanged()
{
    onMain(QStringLiteral("_KQMainMenue_SettingsChanged"), [] {
        CKQButton *bt = g_menueButton.data();
        if (!g_menue) {
            if (bt)
                bt->hide();
            return;
        }
        if (menueIsActive(KQMainMenue_Settings())) {
            if (bt)
                bt->show();
            g_menue->SetMasterButton(bt);
            // Not forced, so calls that changed nothing in the settings end at the stamp
            // comparison.
            g_menue->RefreshMenueListe(false);
        } else {
            g_menue->SetMasterButton(nullptr);
            if (bt)
                bt->hide();
            g_menue->HideMenue();
        }
    });
}

bool KQMainMenue_IsShown()
{
    return g_shown.load();
}

// value() gives an empty string for a missing parameter, so a command without entries clears that
// list. An unknown command leaves the result empty.
void KQMainMenue_Funktion(QString &result, const QString &name, const QStringList &params)
{
    KQ_TRACE("KQMainMenue_Funktion");
    const QString what = params.value(0);
    if (what == QLatin1String("FAV_VERT_PUNKTE")) {
        KQMainMenue_SetFavVertPkt(params.value(1));
        result = QStringLiteral("OK");
    } else if (what == QLatin1String("NOT_VERT_PUNKTE")) {
        KQMainMenue_SetNotVertPkt(params.value(1));
        result = QStringLiteral("OK");
    } else {
        result.clear();
    }
}

void KQMainMenue_InstallHandler()
{
    KQFunctions_Slots().hauptmenue = KQMainMenue_Funktion;
}

// ---- Pictures of the fixed entries
// ---------------------------------------------------------------------------

const QList<RKQMainMenue_Picture> &KQMainMenue_Pictures()
{
    // The file each fixed entry names under the resources folder, drawn from the built-in icon.
    static const QList<RKQMainMenue_Picture> pictures = {
        {QStringLiteral("IMAGES/ICONS/IW_KQ_BEENDEN_64.PNG"), QStringLiteral("IW_KQ_BEENDEN_64"), 64},
        {QStringLiteral("IMAGES/ICONS/IP_32_HOUSE_GO.PNG"), QStringLiteral("IP_32_HOUSE_GO"), 32},
        {QStringLiteral("IMAGES/ICONS/IW_KQ_EINSTELLUNGEN_64.PNG"), QStringLiteral("IW_KQ_EINSTELLUNGEN_64"),
         64},
    };
    return pictures;
}

// Returns how many pictures this run wrote. A picture that cannot be drawn or saved is skipped and
// the others still get their turn.
int KQMainMenue_InstallPictures()
{
    KQ_TRACE("KQMainMenue_InstallPictures");
    const QString res = KQFile_ResourcesDir();
    if (res.isEmpty())
        return 0;
    int written = 0;
    for (const RKQMainMenue_Picture &p : KQMainMenue_Pictures()) {
        // The names are joined without a separator, so the folder has to end with one.
        const QString target = res + p.file;
        // A picture already there (the server's own, or one written before) stays.
        if (QFileInfo::exists(target))
            continue;
        QSvgRenderer renderer(QStringLiteral(":/icons/") + p.builtin + QStringLiteral(".svg"));
        if (!renderer.isValid())
            continue;
        QImage img(p.size, p.size, QImage::Format_ARGB32);
        // A new QImage has undefined content, so it is cleared before the icon is drawn on it.
        img.fill(Qt::transparent);
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // The painter has to finish with the image before it is saved.
        painter.end();
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            continue;
        // QSaveFile puts the file in place only on commit(), so an aborted write leaves nothing
        // under the target name. That matters because an existing file is skipped above and would
        // not be written again.
        QSaveFile file(target);
        if (file.open(QIODevice::WriteOnly) && img.save(&file, "PNG") && file.commit())
            ++written;
    }
    return written;
}

namespace {
std::mutex g_picturesLock;
KQTask_Result<int> g_pictures;
} // namespace

void KQMainMenue_InstallPicturesInBackground()
{
    // The lock makes the test and the start one step, so two callers cannot both start the work.
    std::lock_guard<std::mutex> lk(g_picturesLock);
    if (!g_pictures.valid())
        g_pictures = KQTask_Result<int>::start(QStringLiteral("MenuPictures"), KQMainMenue_InstallPictures);
}

void KQMainMenue_WaitForPictures()
{
    KQTask_Result<int> pending;
    {
        std::lock_guard<std::mutex> lk(g_picturesLock);
        // The result is taken out under the lock and waited for outside it, so another caller of
        // these functions is not held up for the length of the wait.
        pending = std::move(g_pictures);
    }
    pending.wait();
}

// ---- The drawer
// -----------------------------------------------------------------------------------------------

CKQMainMenue::CKQMainMenue(QWidget *parent, const QString &titel)
    : QWidget(parent)
    , FTitel(titel)
{
    KQ_TRACE("CKQMainMenue.Create");
    setObjectName(QStringLiteral("MainMenue"));
    // The dimmed area left of the panel closes the drawer when clicked.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#MainMenue { background-color: rgba(0, 0, 0, 80); }"));
    hide();

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("MainMenue_Panel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setStyleSheet(QStringLiteral("#MainMenue_Panel { background-color: white; }"));

    FLogoutTimer = new CKQText(m_panel);
    FLogoutTimer->setObjectName(QStringLiteral("MainMenue_LogoutTimer"));
    FLogoutTimer->KQ_Text()->setAusrichtung(QStringLiteral("C"));
    FLogoutTimer->setFocusPolicy(Qt::NoFocus);
    FLogoutTimer->hide();

    m_liste = new CKQAuswahl(m_panel);
    m_liste->setObjectName(QStringLiteral("MainMenue_Liste"));
    m_liste->hide();
    m_liste->KQ_SetAuswahlAnzeige(QStringLiteral("LISTE"));
    m_liste->SetAutoReset(true);
    m_liste->SucheImmerSichtbar = true;
    // A choice closes the drawer, which gives the focus back; moving it on from the list first would hand
    // it to whatever control follows the drawer.
    m_liste->FKQFocus.FocusNextDisabled = true;
    m_liste->KQ_SetOnValueChanged([this](QObject *, const QString &value) { EintragGewaehlt(value); });

    // The drawer is in no layout, so it watches its parent to follow its size.
    if (parent)
        parent->installEventFilter(this);
}

CKQMainMenue::~CKQMainMenue()
{
    if (isVisible())
        g_shown = false;
    if (g_menue == this)
        g_menue = nullptr;
    // Takes the click handler off the button, which may live longer than the drawer.
    SetMasterButton(nullptr);
}

// Moves the click handler from the old button to the new one. Null releases the button, and a
// drawer without one does not open.
void CKQMainMenue::SetMasterButton(CKQButton *button)
{
    if (m_master == button)
        return;
    setMasterClick(m_master.data(), false);
    m_master = button;
    setMasterClick(button, true);
}

// Order of the list: header, the fixed entries that are switched on, then NotVertPkt and
// FavVertPkt. With only Logout set, the fixed part is the header and one entry made of LOGOUT,
// 0x9C, the picture reference with its text, and 0x9B.
QString CKQMainMenue::BuildEntries(const RKQMainMenue_Settings &s, const QString &titel)
{
    QString d;
    const auto add = [&d](const QString &key, const QString &value) { d += key + kWert + value + kEintrag; };
    add(QStringLiteral("*AC_HEADER*"),
        titel + QStringLiteral(" - ") + KQSprache_GetText(QStringLiteral("MENUE")));
    if (s.Logout)
        add(QStringLiteral("LOGOUT"), QStringLiteral("{*Resources*IMAGES/ICONS/IW_KQ_BEENDEN_64.PNG}")
                                          + KQSprache_GetText(QStringLiteral("LOGOUT")));
    if (s.Verteiler)
        add(QStringLiteral("VERTEILER"), QStringLiteral("{*Resources*IMAGES/ICONS/IP_32_HOUSE_GO.PNG}")
                                             + KQSprache_GetText(QStringLiteral("VERTEILER")));
    if (s.Settings)
        add(QStringLiteral("CONFIG"), QStringLiteral("{*Resources*IMAGES/ICONS/IW_KQ_EINSTELLUNGEN_64.PNG}")
                                          + KQSprache_GetText(QStringLiteral("SETTINGS")));
    // The server's own entries come in the list format already, each with its trailing separator.
    d += s.NotVertPkt;
    d += s.FavVertPkt;
    return d;
}

void CKQMainMenue::RefreshMenueListe(bool force)
{
    KQ_TRACE("CKQMainMenue.RefreshMenueListe");
    // The stamp is read before the settings. A change in between is then either already in the
    // list or causes one more rebuild next time; read the other way round, it could be marked as
    // done without being shown.
    const double stamp = KQMainMenue_ChangeStamp();
    if (!force && FLastChange == stamp)
        return;
    m_daten = BuildEntries(KQMainMenue_Settings(), FTitel);
    try {
        m_liste->KQ_SetData(m_daten);
    } catch (const std::exception &e) {
        // A broken server entry must not take the fixed entries with it.
        KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQMainMenue"),
                      QStringLiteral("Menüdaten ungültig: ") + QString::fromUtf8(e.what()), true);
        m_daten = BuildEntries(
            [] {
                RKQMainMenue_Settings s = KQMainMenue_Settings();
                s.NotVertPkt.clear();
                s.FavVertPkt.clear();
                return s;
            }(),
            FTitel);
        m_liste->KQ_SetData(m_daten);
    }
    ++m_rebuilds;
    // Also set after the fallback, so broken server entries are not tried again until the settings
    // change or a rebuild is forced.
    FLastChange = stamp;
    layoutPanel();
}

void CKQMainMenue::ShowMenue()
{
    KQ_TRACE("CKQMainMenue.ShowMenue");
    // Like the platform's drawer, it opens only through an active menu (one with a master button).
    if (!m_master || isVisible())
        return;
    g_shown = true;
    // The fixed entries show the pictures written at the start.
    KQMainMenue_WaitForPictures();
    RefreshMenueListe(false);
    // A hidden drawer does not follow its parent's size, so it catches up here.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    layoutPanel();
    // The drawer takes the focus as a box does and gives it back when it closes.
    KX_Ctrl_Focus_Task_WaitFor();
    QWidget *focused = window()->focusWidget();
    // Only a widget outside the drawer is remembered, since focus inside it would be lost on
    // closing.
    m_focusBefore = focused && focused != this && !isAncestorOf(focused) ? focused : nullptr;
    show();
    raise();
    m_liste->show();
    m_liste->ResetFilter();
    m_liste->KQ_Focus_Set();
}

void CKQMainMenue::HideMenue()
{
    KQ_TRACE("CKQMainMenue.HideMenue");
    if (isVisible()) {
        g_shown = false;
        // Must happen before hide(): Qt moves the focus on by itself when the widget that has it
        // is hidden. A drawer already closed leaves the focus alone.
        giveFocusBack();
    }
    FLogoutTimer->hide();
    hide();
}

void CKQMainMenue::giveFocusBack()
{
    // The remembered widget is used once and cleared, so a later close cannot send the focus to an
    // old target.
    const QPointer<QWidget> back = m_focusBefore;
    m_focusBefore = nullptr;
    QWidget *now = window()->focusWidget();
    const bool inside = now && (now == this || isAncestorOf(now));
    // The focus put elsewhere meanwhile (by a box, the server) stays there.
    if (now && !inside)
        return;
    // The target may have been deleted, hidden, disabled or moved to another window while the
    // drawer was open; in these cases the focus is not forced on it.
    if (back && back->isVisible() && back->isEnabled() && back->window() == window()) {
        KX_Ctrl_FocusBack(QStringLiteral("CKQMainMenue.HideMenue"), back);
        return;
    }
    // Nothing to give it back to: the hidden list must not pass the focus on to the next control.
    if (inside)
        now->clearFocus();
}

void CKQMainMenue::ShowHideSwitch()
{
    if (isVisible())
        HideMenue();
    else
        ShowMenue();
}

void CKQMainMenue::SetLogoutTimer(const QString &time_left)
{
    FLogoutTimer->KQ_Text()->setText(KQSprache_GetText(QStringLiteral("LOGOUT_TIMEOUT"), time_left));
    FLogoutTimer->KQ_SetNeedApplyChanges();
    FLogoutTimer->show();
    // The timer takes its height from the list, so both are laid out again.
    layoutPanel();
}

void CKQMainMenue::EintragGewaehlt(const QString &key)
{
    KQ_TRACE("CKQMainMenue.EintragGewaehlt");
    // Closing comes first, so the action starts with the drawer gone and the focus already given
    // back. What it opens or focuses is then not disturbed by the closing.
    HideMenue();
    if (g_action)
        g_action(key);
}

// Places the panel at the right edge, the timer at its bottom and the list above. Sizes come from
// the parent, so it also works before the drawer has its own geometry.
void CKQMainMenue::layoutPanel()
{
    const QWidget *p = parentWidget();
    const int fullW = p ? p->width() : width();
    const int fullH = p ? p->height() : height();
    int w = 300;
    // At least 50 pixels stay free for the click that closes the drawer: a parent 320 wide gives a
    // panel of 270 starting at x = 50. For very narrow parents the width stops at 1.
    if (w > fullW - 50)
        w = qMax(1, fullW - 50);
    m_panel->setGeometry(fullW - w, 0, w, fullH);
    int timerH = 0;
    // isHidden() is the timer's own state, so it also counts while the drawer is closed. With a
    // height of 600 and a timer of 40, the timer starts at 560 and the list gets 560.
    if (!FLogoutTimer->isHidden()) {
        timerH = qRound(FLogoutTimer->KQ_Resize(w, -1));
        FLogoutTimer->setGeometry(0, fullH - timerH, w, timerH);
    }
    const int listH = qMax(1, fullH - timerH);
    m_liste->KQ_Resize(w, listH);
    // A short list keeps its own height after KQ_Resize; a long one is limited to the room above
    // the timer.
    m_liste->setGeometry(0, 0, w, qMin(listH, qMax(1, m_liste->height())));
}

void CKQMainMenue::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        HideMenue();
    // Accepted in both cases, so a press on the drawer does not travel on to the parent widget.
    event->accept();
}

void CKQMainMenue::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

bool CKQMainMenue::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event still reaches the parent. The new geometry leads to resizeEvent(),
    // which lays out the panel.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
