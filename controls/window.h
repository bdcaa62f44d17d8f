// KQ_Fenster: what the server's window-creation command becomes: a scroll box that fills the main form's
// client area and holds the window's control tree. Its content is a flow container, or a plain content
// for fixed-coordinate windows ("FIXKOORD"). It turns its option string into scroll-box and navigation
// settings, counts tab positions for its controls and keeps its scroll position and focused control while
// it is hidden. Creation from a description: KQ_Fenster_Optionen_Parse (pure, testable) reads the options,
// KQ_Fenster::Create(name, title, options) builds the hidden window; the object controller owns it.
// Main thread only.
#pragma once

#include "controls/flow_container.h"
#include "controls/scroll_box.h"

#include <QPointer>

#include <functional>

// The window options as read from the server's option string (keys are case-sensitive).
struct RKQFensterOptionen
{
    bool NaviBack = true;     // absent "NOCLOSE"
    bool NaviLogout = true;   // absent "NOLOGOUT"
    bool NaviMenu = true;     // absent "NOMENU"
    bool NaviSettings = true; // absent "NOSETTINGS"
    bool ShowTopBT = true;    // absent "NOTOP"
    int Zoom = -1;            // "ZOOM": 1 "J", 0 "N", -1 any other value or absent (keep the default)
    int ZoomStartOrig = -1;   // "ZOOM_STARTORIG": 1 "J", 0 "N", -1 otherwise
    bool FixKoord = false;    // "FIXKOORD"
    int FixBreite = 0;        // "FIXBREITE": fixed content width, 0 = none (a non-number counts as 0)
};
RKQFensterOptionen KQ_Fenster_Optionen_Parse(const QString &options);

// The window's pass size: 0 takes the client size, and each side is at least 100.
QSizeF KQ_Fenster_PassGroesse(qreal breite, qreal hoehe, qreal clientBreite, qreal clientHoeheNutz);

// Services of the shell the window calls; defaults work without a shell.
struct KQFensterHooks
{
    // The main form's focused control (default: the application's focus widget).
    std::function<QWidget *()> focusedControl;
    // Scrolls ctrl into view after the focus returned (default: the control's own bring-into-view).
    std::function<void(QWidget *ctrl)> checkViewPos;
};
KQFensterHooks &KQ_Fenster_Hooks();
void KQ_Fenster_ResetHooks();

class KQ_Fenster : public CKQScrollbox
{
    Q_OBJECT

public:
    KQ_Fenster(const QString &name, const QString &title, const QString &options);
    ~KQ_Fenster() override;

    bool F_NaviBack = true;
    bool F_NaviLogout = true;
    bool F_NaviMenu = true;
    bool F_NaviSettings = true;
    bool FFix_Koord = false;
    qreal FLastViewPos = 0;
    bool FDeleting = false;
    QString Titel;
    QPointer<QWidget> LastCtrlFocus;
    int TabOrder = 5;

    // Takes the next tab position (increments TabOrder and answers it).
    int NextTabOrder() { return ++TabOrder; }

    // Hiding: remembers the vertical scroll position and the focused control (only one of its own).
    void Fenster_Save();
    // Showing again: a full layout pass, then the saved scroll position, then the focus when it may act.
    void Fenster_Restore();
    qreal FensterBreite() { return GetContentWidth(); }
    // The control into which the next server object goes: the flow's open nested flow, else the content.
    QWidget *GetActiveContent() const;
    // The flow content, null in a fixed-coordinate window.
    CKQContentFlow *ContentFlowOf() const;

    void KQ_PreResize() override;

private:
    static CKQCtrl_Base *makeContent(bool fixKoord);
};
