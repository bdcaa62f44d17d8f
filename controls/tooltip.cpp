// The program's tooltip.
#include "controls/tooltip.h"

#include "controls/gui_helpers.h"

#include <QEvent>
#include <QTimer>

namespace {
QPointer<QWidget> g_mainForm;
QPointer<CKQTooltip> g_tooltip;
} // namespace

CKQTooltip::CKQTooltip(QWidget *host)
    : CKQCtrl_Base(host)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    FTimer = new QTimer(this);
    FTimer->setInterval(300);
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (KX_Ctrl_IsAlive(this))
            KQ_AfterResize();
    });
    FObjText = new CKQText(this);
    FObjText->KQ_SetAlign(TKQAlign::MostTop);
    FObjText->KQ_Frame()->Hide();
    FObjHinweis = new CKQText(this);
    FObjHinweis->KQ_SetAlign(TKQAlign::Top);
    FObjHinweis->KQ_Frame()->Hide();
    connect(this, &QObject::objectNameChanged, this, [this] {
        FObjText->setObjectName(objectName() + QStringLiteral("_Text"));
        FObjHinweis->setObjectName(objectName() + QStringLiteral("_Hinweis"));
    });
    setObjectName(QStringLiteral("KQ_Tooltip"));
    KQ_SetStyleName(QStringLiteral("Tooltip"));
    hide();
}

CKQTooltip::~CKQTooltip()
{
    disconnect(m_destroyedConn);
}

void CKQTooltip::KQ_SetStyleName(const QString &style)
{
    CKQCtrl_Base::KQ_SetStyleName(style);
    if (FObjText) {
        FObjText->KQ_SetStyleName(style + QStringLiteral("_Text"));
        FObjHinweis->KQ_SetStyleName(style + QStringLiteral("_Hinweis"));
    }
}

void CKQTooltip::KQ_SetTooltip(QWidget *ctrl, const QString &text, const QString &hinweis)
{
    if (ctrl == this || (ctrl && isAncestorOf(ctrl)) || (text.isEmpty() && hinweis.isEmpty()))
        ctrl = nullptr;
    if (ctrl != FLinkedCtrl) {
        disconnect(m_destroyedConn);
        FLinkedCtrl = ctrl;
        if (ctrl)
            // A destroyed control takes the tooltip with it.
            m_destroyedConn = connect(ctrl, &QObject::destroyed, this, [this] {
                FLinkedCtrl = nullptr;
                FTimer->stop();
                hide();
            });
    }
    if (!FLinkedCtrl) {
        hide();
        FTimer->stop();
        return;
    }
    FObjText->KQ_Text()->setText(text);
    FObjText->KQ_SetSichtbar(!text.isEmpty());
    FObjHinweis->KQ_Text()->setText(hinweis);
    FObjHinweis->KQ_SetSichtbar(!hinweis.isEmpty());
    KQ_Resize(-1, -1);
}

void CKQTooltip::KQ_PreResize()
{
    FKQBase.ResizeBreite = 300;
    FKQBase.ResizeHoehe = 300;
    if (FLinkedCtrl)
        FKQBase.ResizeBreite = qMax<qreal>(300, FLinkedCtrl->width());
}

qreal CKQTooltip::KQ_DoResize()
{
    const qreal w = KX_Ctrl_InnerWidth(this, FKQBase.ResizeBreite);
    qreal h = KQ_Frame_Rand();
    if (FObjText->KQ_Sichtbar())
        h += FObjText->KQ_Resize(w, -1);
    if (FObjHinweis->KQ_Sichtbar())
        h += FObjHinweis->KQ_Resize(w, -1);
    return h;
}

void CKQTooltip::KQ_AfterResize()
{
    QWidget *ctrl = FLinkedCtrl;
    QWidget *host = parentWidget();
    if (!ctrl || !host || !ctrl->isVisible())
        return;
    const QPoint topLeft
        = ctrl->mapTo(host->window(), QPoint(0, 0)) - host->mapTo(host->window(), QPoint(0, 0));
    const QRect r(topLeft, ctrl->size());
    int x = r.left();
    int y = r.top() + r.height() + 2;
    if (x + width() > host->width())
        x = host->width() - 2 - width();
    if (y + height() > host->height())
        y = r.top() - 2 - height();
    move(x, y);
    show();
    if (!FTimer->isActive())
        FTimer->start();
    raise();
}

void KQTooltip_SetMainForm(QWidget *form)
{
    g_mainForm = form;
    if (g_tooltip && form && g_tooltip->parentWidget() != form) {
        g_tooltip->setParent(form);
        g_tooltip->hide();
    }
}

CKQTooltip *KQTooltip_Instance()
{
    return g_tooltip;
}

void KQTooltip_Set(QWidget *ctrl, const QString &text, const QString &hinweis)
{
    if (!g_tooltip) {
        if (!ctrl)
            return;
        QWidget *host = g_mainForm ? g_mainForm.data() : ctrl->window();
        if (!host || host == ctrl)
            return;
        g_tooltip = new CKQTooltip(host);
    } else if (!g_mainForm && ctrl && ctrl->window() != g_tooltip->window() && ctrl->window() != ctrl) {
        // Without a registered main form the tooltip follows the control's window.
        g_tooltip->setParent(ctrl->window());
    }
    g_tooltip->KQ_SetTooltip(ctrl, text, hinweis);
}

void KQTooltip_InstallHook()
{
    KQCtrl_BaseHooks().tooltipSet = [](QWidget *ctrl, const QString &text, const QString &hinweis) {
        KQTooltip_Set(ctrl, text, hinweis);
    };
}
