// CKQTooltip: the program's one tooltip, a small panel on the main form with a text line and a hint
// line. It hangs 2 below the control it belongs to (above it when there is no room below), is shifted
// left to stay 2 inside the form's right edge, is at least 300 wide (as wide as a wider control) and
// follows its control every 300 ms while shown. Controls show and hide it through KQTooltip_Set; the
// control base reaches it through its tooltip hook (KQTooltip_InstallHook). Main thread only.
#pragma once

#include "controls/text_ctrl.h"

#include <QPointer>

class QTimer;

class CKQTooltip : public CKQCtrl_Base
{
    Q_OBJECT

public:
    // host: the main form, owner and parent of the tooltip.
    explicit CKQTooltip(QWidget *host);
    ~CKQTooltip() override;

    // Links, fills, lays out and places the tooltip; no control, or empty text and hint, hide it.
    void KQ_SetTooltip(QWidget *ctrl, const QString &text, const QString &hinweis);
    QWidget *LinkedCtrl() const { return FLinkedCtrl; }
    CKQText *TextPart() const { return FObjText; }
    CKQText *HinweisPart() const { return FObjHinweis; }
    QTimer *Timer() const { return FTimer; }

    void KQ_SetStyleName(const QString &style) override;
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    // Places the tooltip at its control (also every timer tick).
    void KQ_AfterResize() override;

protected:
    QPointer<QWidget> FLinkedCtrl;
    CKQText *FObjText = nullptr;
    CKQText *FObjHinweis = nullptr;
    QTimer *FTimer = nullptr;
    QMetaObject::Connection m_destroyedConn;
};

// The main form that hosts the tooltip (default: the linked control's top-level window).
void KQTooltip_SetMainForm(QWidget *form);
// Creates the single tooltip on first use (with a control), then KQ_SetTooltip.
void KQTooltip_Set(QWidget *ctrl, const QString &text, const QString &hinweis);
// The single instance, or null.
CKQTooltip *KQTooltip_Instance();
// Points the control base's tooltip hook at KQTooltip_Set.
void KQTooltip_InstallHook();
