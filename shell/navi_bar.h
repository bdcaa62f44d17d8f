// CKQNaviTop: the bar at the top of the main form with the back button, the active window's title and
// the menu button that carries the notification badge and opens the main-menu drawer. Also the
// navigation commands the bar and the menu produce (KQNavi_SendCommand) and the logout question.
// Main thread only, except the logout question, which waits for its box in a task.
#pragma once

#include "controls/ctrl_base.h"

#include <QString>

#include <functional>

class CKQButton;
class CKQText;

class CKQNaviTop : public CKQCtrl_Base
{
    Q_OBJECT

public:
    // parent: the main form (or the widget the bar sits on top of).
    explicit CKQNaviTop(QWidget *parent);
    ~CKQNaviTop() override;

    void SetBadge(const QString &badge);
    bool Back() const { return FBack; }
    void SetBack(bool back);
    QString Titel() const;
    void SetTitel(const QString &titel);
    // Applies a window's navigation options: "NOCLOSE" hides the back button, "NOLOGOUT", "NOMENU" and
    // "NOSETTINGS" take the entries out of the main menu. "NOTOP" concerns the window's own
    // scroll-to-top button, not the bar, and is left to the window.
    void SetFensterOptionen(const QString &optionen);

    CKQText *TitelCtrl() const { return FObjTitel; }
    CKQButton *BackButton() const { return FObjBackBT; }
    CKQButton *MenueButton() const { return FObjMenueBT; }
    qreal BTHoehe() const { return FBTHoehe; }
    qreal BTBreite() const { return FBTBreite; }

    qreal KQ_DoResize() override;
    void KQ_SetStyleName(const QString &style) override;
    // Names the parts after the bar.
    void SetNaviName(const QString &name);

private:
    void BackClick(CKQButton *sender);

    CKQText *FObjTitel = nullptr;
    CKQButton *FObjBackBT = nullptr;
    CKQButton *FObjMenueBT = nullptr;
    qreal FBTHoehe = 0;
    qreal FBTBreite = 0;
    qreal FBTAbstand = 10;
    bool FBack = true;
};

// What the navigation commands need: the active window (the control the event is raised on, so the
// object controller rewrites it to "FENSTER:" window ":" text) and the logout question. Unset slots use
// the object controller and KQNavi_BeendenFrage; tests set fakes.
struct KQNaviEnv
{
    std::function<QWidget *()> activeWindow;
    std::function<void()> beendenFrage;
};
KQNaviEnv &KQNavi_Env();

// "LOGOUT" asks the logout question; any other command is raised on the active window as the control
// event "*NAVI:" + command. Main thread.
void KQNavi_SendCommand(const QString &command);
// Installs KQNavi_SendCommand as the main menu's action procedure (the back button uses it too).
void KQNavi_InstallMenueAction();

// The logout question: one at a time; a task shows the message box (title "LOGOUT" + "?", text
// "LOGOUT_FRAGE", "YESNO", default button 2, picture "?") and ends the session on "YES"; every other
// answer, also "!RELEASE!", leaves it running. Main thread; returns at once.
void KQNavi_BeendenFrage();
// True while the question's task runs.
bool KQNavi_BeendenFrageLaeuft();
// Ends the question's task (waits at most timeoutMs; shutdown and tests).
void KQNavi_BeendenFrageEnde(int timeoutMs);
