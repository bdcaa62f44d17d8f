// The object controller's layout quantities (client size, objects per row, default object width), the
// on-screen keyboard state that the active window makes room for, the logout countdown, and the
// registry handler of the "KQOBJCTRL_" server functions.
#include "shell/obj_ctrl.h"

#include "controls/gui_helpers.h"
#include "controls/window.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "shell/box_front.h"

#include <QApplication>

#include <atomic>
#include <cmath>

namespace {

KQObjCtrlDims g_dims;
std::atomic<bool> g_vkbShown{false};
std::atomic<double> g_vkbHeight{0};
std::atomic<bool> g_nativePickers{false};

} // namespace

const KQObjCtrlDims &KQObjCtrl_Dims()
{
    return g_dims;
}

bool KQObjCtrl_VKBShown()
{
    return g_vkbShown.load();
}

qreal KQObjCtrl_VKBHeight()
{
    return g_vkbHeight.load();
}

bool KQObjCtrl_NativePickers()
{
    return g_nativePickers.load();
}

KQObjCtrlDims KQObjCtrl_CalcDims(qreal width, qreal height, qreal naviHeight, qreal infoHeight,
                                 qreal stdWidth)
{
    KQObjCtrlDims d;
    qreal h = height;
    if (naviHeight >= 0) {
        h -= naviHeight;
        d.topOffset = naviHeight + 3;
    }
    if (infoHeight >= 0)
        h -= infoHeight;
    h = std::trunc(h - 4);
    const qreal a = std::max<qreal>(width - 20, 200);
    int n = stdWidth > 0 ? int(std::nearbyint(a / stdWidth)) : 1;
    while (n > 0 && (n - 1) * 5 + n * stdWidth > a)
        --n;
    if (n <= 0)
        n = 1;
    d.defWidth = stdWidth;
    if (n == 1 && a < stdWidth)
        d.defWidth = a;
    d.clientWidth = width;
    d.usableHeight = h;
    d.objProZeile = n;
    return d;
}

void CKQObjCtrl::Ctrl_CalcDimensions()
{
    const KQObjCtrlEnv &env = KQObjCtrl_Env();
    QSizeF client;
    if (env.clientSize)
        client = env.clientSize();
    else if (QWidget *form = env.mainForm ? env.mainForm() : nullptr)
        client = form->size();
    const qreal navi = env.naviHeight ? env.naviHeight() : -1;
    const qreal info = env.infoHeight ? env.infoHeight() : -1;
    g_dims = KQObjCtrl_CalcDims(client.width(), client.height(), navi, info, Obj_Std_Width);
    ctrls_pro_zeile = g_dims.objProZeile;
    ctrls_def_width = g_dims.defWidth;
}

// ---- On-screen keyboard
// -------------------------------------------------------------------------------------

KQ_Fenster *CKQObjCtrl::VKB_Window() const
{
    return m_VKB_Window.data();
}

void CKQObjCtrl::VKB_Set(const QRect &bounds)
{
    KQ_TRACE("CKQObjCtrl.VKB_Set");
    m_VKB_Bounds = QRectF(bounds);
    g_vkbShown = true;
    g_vkbHeight = qreal(bounds.height());
    m_VKB_NeedOffsetChange = true;
    VKB_Check();
    Ctrl_Check_View_Pos(QApplication::focusWidget());
}

void CKQObjCtrl::VKB_Reset()
{
    KQ_TRACE("CKQObjCtrl.VKB_Reset");
    g_vkbShown = false;
    g_vkbHeight = 0;
    m_VKB_Bounds = QRectF();
    m_VKB_NeedOffsetChange = true;
    VKB_Check();
    Ctrl_Check_View_Pos(QApplication::focusWidget());
}

void CKQObjCtrl::VKB_Check()
{
    if (!m_VKB_NeedOffsetChange || !Window_Aktiv)
        return;
    m_VKB_Window = Window_Aktiv;
    Window_Aktiv->VKB_AdjustContent();
    m_VKB_NeedOffsetChange = false;
}

void CKQObjCtrl::VKB_RecalcBounds()
{
    if (!g_vkbShown.load())
        return;
    if (QWidget *focus = QApplication::focusWidget()) {
        KX_VKB_Hide();
        KX_VKB_Show(focus);
    }
}

// ---- Logout countdown
// ----------------------------------------------------------------------------------------

void CKQObjCtrl::Navi_Logout_Update()
{
    const KQObjCtrlEnv &env = KQObjCtrl_Env();
    if (!env.sessionTimeout)
        return;
    QString text;
    int seconds = 0;
    if (env.sessionTimeout(seconds)) {
        text = KQUtils_DurationText(seconds, KQMain_TestUmgebung().isEmpty());
        if (text.isEmpty())
            text = QStringLiteral("!TIMEOUT");
    }
    KQBox_LogoutUpdate(text);
    if (env.menuLogoutTimer)
        env.menuLogoutTimer(text);
}

// ---- Server function
// -------------------------------------------------------------------------------------------

void KQObjCtrl_Function(QString &result, const QString &name, const QStringList &params)
{
    result = QStringLiteral("Funktion '") + name + QStringLiteral("' nicht definiert!");
    if (name == QLatin1String("KQOBJCTRL_USE_NATIVEPICKERS")) {
        g_nativePickers = params.value(0) == QLatin1String("J");
        result = QStringLiteral("OK");
    }
}
