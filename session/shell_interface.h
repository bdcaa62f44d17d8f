// How the session reaches the object controller of the application shell without including it: a
// table of slots that the object controller fills when it is created and clears when it is freed.
// Tests fill it with fakes. Every entry answers sensibly while its slot is empty.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct KQShellHooks
{
    // CKQObjCtrl.TCPFunctions: window and control commands ("FENSTER_", "OBJEKT_", "OBJEKTCTRL_").
    std::function<QString(const QString &command, const QStringList &params)> tcpFunctions;
    // CKQObjCtrl.OC_ResetQueue: before every box command and the file commands that wait.
    std::function<void()> ocResetQueue;
    // CKQObjCtrl.IsUserTyping, main thread only.
    std::function<bool()> isUserTyping;
    // CKQObjCtrl.Navi_Logout_Update, main thread only.
    std::function<void()> naviLogoutUpdate;
    // Whether the object controller exists.
    std::function<bool()> exists;
    // CKQObjCtrl.ctrls_pro_zeile, main thread only.
    std::function<int()> ctrlsProZeile;
};

inline KQShellHooks &KQShell_Hooks()
{
    static KQShellHooks hooks;
    return hooks;
}

inline bool KQShell_Exists()
{
    const auto &h = KQShell_Hooks().exists;
    return h ? h() : false;
}

// Without an object controller the command is undefined, in the controller's own words.
inline QString KQShell_TCPFunctions(const QString &command, const QStringList &params)
{
    const auto &h = KQShell_Hooks().tcpFunctions;
    if (h)
        return h(command, params);
    return QStringLiteral("FEHLER:Objekt-Steuerungsbefehl '") + command
           + QStringLiteral("' nicht definiert!");
}

inline void KQShell_OCResetQueue()
{
    if (const auto &h = KQShell_Hooks().ocResetQueue)
        h();
}

inline bool KQShell_IsUserTyping()
{
    const auto &h = KQShell_Hooks().isUserTyping;
    return h ? h() : false;
}

inline void KQShell_NaviLogoutUpdate()
{
    if (const auto &h = KQShell_Hooks().naviLogoutUpdate)
        h();
}

inline int KQShell_CtrlsProZeile()
{
    const auto &h = KQShell_Hooks().ctrlsProZeile;
    return h ? h() : 0;
}
