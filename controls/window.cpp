// The window of the server's window-creation command.
#include "controls/window.h"

#include "controls/gui_helpers.h"
#include "foundation/jump_history.h"
#include "foundation/text_utils.h"

#include <QApplication>

// ---- Options
// ------------------------------------------------------------------------------------------------

RKQFensterOptionen KQ_Fenster_Optionen_Parse(const QString &options)
{
    // The helpers read a local copy, so the caller's string stays untouched. The "NO..." keys are
    // negated: an empty option string leaves each of those navigation settings on.
    QString o = options;
    RKQFensterOptionen r;
    r.FixKoord = KQUtils_OptionFlag(o, QStringLiteral("FIXKOORD"));
    r.NaviBack = !KQUtils_OptionFlag(o, QStringLiteral("NOCLOSE"));
    r.NaviLogout = !KQUtils_OptionFlag(o, QStringLiteral("NOLOGOUT"));
    r.NaviMenu = !KQUtils_OptionFlag(o, QStringLiteral("NOMENU"));
    r.ShowTopBT = !KQUtils_OptionFlag(o, QStringLiteral("NOTOP"));
    r.NaviSettings = !KQUtils_OptionFlag(o, QStringLiteral("NOSETTINGS"));
    // Three answers instead of a bool, so that the constructor can tell "N" from a key that was
    // not given: at -1 it leaves the scroll box's own zoom setting alone.
    auto jn = [&o](const QString &key) {
        const QString v = KQUtils_OptionValue(o, key);
        if (v == QLatin1String("J"))
            return 1;
        if (v == QLatin1String("N"))
            return 0;
        return -1;
    };
    r.Zoom = jn(QStringLiteral("ZOOM"));
    r.ZoomStartOrig = jn(QStringLiteral("ZOOM_STARTORIG"));
    r.FixBreite = KQUtils_OptionInt(o, QStringLiteral("FIXBREITE"));
    return r;
}

// The 0 test comes before the minimum, so a small client area is raised too: 0 x 40 in a client
// area of 1280 x 700 gives 1280 x 100. A negative side is not replaced by the client size and ends
// at 100.
QSizeF KQ_Fenster_PassGroesse(qreal breite, qreal hoehe, qreal clientBreite, qreal clientHoeheNutz)
{
    if (breite == 0)
        breite = clientBreite;
    if (hoehe == 0)
        hoehe = clientHoeheNutz;
    return QSizeF(qMax<qreal>(100, breite), qMax<qreal>(100, hoehe));
}

// ---- Hooks
// ----------------------------------------------------------------------------------------------------

KQFensterHooks &KQ_Fenster_Hooks()
{
    static KQFensterHooks hooks;
    return hooks;
}

void KQ_Fenster_ResetHooks()
{
    // Assigning a fresh record empties both functions, which puts callers back on their built-in
    // defaults.
    KQ_Fenster_Hooks() = KQFensterHooks();
}

// ---- Window
// ---------------------------------------------------------------------------------------------------

CKQCtrl_Base *KQ_Fenster::makeContent(bool fixKoord)
{
    // A fixed-coordinate window keeps the scroll box's own plain content (null asks the box for it).
    return fixKoord ? nullptr : new CKQContentFlow(nullptr);
}

// The options are parsed twice because the base class needs its content before any member of this
// class exists. For the same reason makeContent is static and gets the flag as an argument.
KQ_Fenster::KQ_Fenster(const QString &name, const QString &title, const QString &options)
    : CKQScrollbox(nullptr, makeContent(KQ_Fenster_Optionen_Parse(options).FixKoord))
{
    KQ_TRACE("KQ_Fenster.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    setObjectName(name);
    Titel = title;
    const RKQFensterOptionen opt = KQ_Fenster_Optionen_Parse(options);
    FFix_Koord = opt.FixKoord;
    TabOrder = 5;

    F_NaviBack = opt.NaviBack;
    F_NaviLogout = opt.NaviLogout;
    F_NaviMenu = opt.NaviMenu;
    F_NaviSettings = opt.NaviSettings;
    SetShowTopBT(opt.ShowTopBT);
    if (opt.Zoom >= 0)
        Zoom().Enabled = opt.Zoom == 1;
    // The sense is inverted here: "J" (1) switches ResetToMinScale off, "N" (0) switches it on.
    if (opt.ZoomStartOrig >= 0)
        Zoom().ResetToMinScale = opt.ZoomStartOrig == 0;
    SetManuelleContentBreite(opt.FixBreite);

    LastCtrlFocus = nullptr;
    KQ_SetAlign(TKQAlign::Client);
    setVisible(false);
    KQ_SetMargins(QMarginsF(0, 3, 0, 3));
    SetVKBContentAdd(true);

    KQ_SetStyleName(QStringLiteral("Fenster"));
    KQ_Frame()->setFuellFarbe(QString());
}

KQ_Fenster::~KQ_Fenster()
{
    KQ_TRACE("KQ_Fenster.Destroy");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    LastCtrlFocus = nullptr;
    setParent(nullptr);
    // Focus and activation leave now, while the window is still a window: the base destructors would
    // send the controls their focus-out events when only a plain widget is left of it.
    hide();
}

CKQContentFlow *KQ_Fenster::ContentFlowOf() const
{
    // The cast gives null for a plain content, so callers recognise a fixed-coordinate window by
    // the result.
    return qobject_cast<CKQContentFlow *>(FScrollContent);
}

QWidget *KQ_Fenster::GetActiveContent() const
{
    KQ_TRACE("KQ_Fenster.GetActiveContent");
    if (CKQContentFlow *flow = ContentFlowOf())
        if (flow->ContentFlow())
            return flow->ContentFlow();
    return FScrollContent;
}

// Overwrites the requested size in place, so the layout continues with the substituted and limited
// values.
void KQ_Fenster::KQ_PreResize()
{
    const QSizeF s = KQ_Fenster_PassGroesse(FKQBase.ResizeBreite, FKQBase.ResizeHoehe,
                                            KQLayout_ClientBreite(), KQLayout_ClientHoeheNutz());
    FKQBase.ResizeBreite = s.width();
    FKQBase.ResizeHoehe = s.height();
}

void KQ_Fenster::Fenster_Save()
{
    KQ_TRACE("KQ_Fenster.Fenster_Save");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    FLastViewPos = FScrollbox->ViewportPosition().y();
    const auto &f = KQ_Fenster_Hooks().focusedControl;
    QWidget *focus = f ? f() : QApplication::focusWidget();
    // A focus in some other window is dropped, so a later Fenster_Restore does not pull it away
    // from there.
    if (focus && !isAncestorOf(focus))
        focus = nullptr;
    LastCtrlFocus = focus;
}

void KQ_Fenster::Fenster_Restore()
{
    KQ_TRACE("KQ_Fenster.Fenster_Restore");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    // The layout pass may run code that deletes this window. The guarded pointer turns null then,
    // and no member may be touched afterwards.
    QPointer<KQ_Fenster> self(this);
    // Lay out first: a position set before the layout would be clamped to the old content size.
    FKQBase.State += tkqbs_needResize;
    KQ_Resize(-1, -1);
    if (!self)
        return;
    ScrollToPoint(0, FLastViewPos);
    // Null when nothing was saved or the control was destroyed in the meantime; the window then
    // returns without setting a focus.
    QWidget *ctrl = LastCtrlFocus.data();
    if (ctrl && KX_Ctrl_CanAct(ctrl, false)) {
        ctrl->setFocus();
        const auto &check = KQ_Fenster_Hooks().checkViewPos;
        // An installed hook replaces the default scrolling entirely. Without one, a widget that
        // belongs to no toolkit control gets the focus but is not scrolled to.
        if (check)
            check(ctrl);
        else if (auto *base = CKQCtrl_Base::KQ_CtrlOfObject(ctrl))
            base->KQ_CheckIfChildIsInView(ctrl);
    }
}
