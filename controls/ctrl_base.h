// CKQCtrl_Base: the root of every control that a server description becomes. A QWidget that paints its
// own rectangle (fill, gradient, border, corners, transparency; ctrl_frame.h) and gives every control the
// same life:
//   1. properties are set at any time and only marked (property records, ctrl_props.h);
//   2. the next paint applies every mark in one pass (KQ_ApplyChanges) under the style in force;
//   3. a layout pass (KQ_Resize) computes the control's height for a width, always started from the
//      outermost control (KQ_ResizeNow), directly or 20 ms after a paint. Geometry is set with
//      setGeometry; there is no QLayout. Children with an alignment (KQ_SetAlign) are placed by
//      KQ_Realign inside the padding, like docked panels.
// Input: mouse events travel outwards to the enclosing control (its nearest CKQCtrl_Base ancestor); the
// wheel and pan/zoom gestures are handed outwards once a scrollable or zoomable control is at its bound;
// focus and hover choose the style section; the right click goes to the server ("*RKLICK*") or copies the
// control's text. Qt event handlers never let an exception escape (logged with KQLogException).
//
// For subclasses: override the KQ_ virtuals below; implement further capabilities (IKQCtrl_Text, ...,
// IKQCtrl_ScrollBounds) and the apply pass and input hand-over find them. A scroll box overrides
// KQ_DoMouseWheel and KQ_OnPanGesture to scroll itself and KQ_CheckIfChildIsInView to bring a child into
// view. Main thread only.
#pragma once

#include "controls/ctrl_frame.h"
#include "controls/ctrl_props.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class QGesture;
class QGestureEvent;

// Docking of a control inside its parent control (the platform's alignment).
enum class TKQAlign {
    None,
    Top,
    Bottom,
    Left,
    Right,
    Client,
    Contents,
    MostTop,
    MostBottom,
    MostLeft,
    MostRight
};

// A gesture as the controls see it (mapped from Qt's gesture events; tests build them directly).
enum class TKQGestureKind { Other, Pan, Zoom, LongTap };
enum TKQGestureFlag { tkqgf_Begin = 0, tkqgf_Inertia, tkqgf_End };
using SKQGestureFlags = TKQSet<TKQGestureFlag>;
struct RKQGestureEventInfo
{
    TKQGestureKind GestureID = TKQGestureKind::Other;
    QPointF Location; // in the receiving control's coordinates
    SKQGestureFlags Flags;
    int Distance = 0; // zoom: finger distance
    qreal Angle = 0;
    int TapCount = 0;
};

// Services of higher parts of the toolkit and the shell that the base calls. Each slot has a working
// default; the tooltip and the object controller replace theirs when they start, tests replace them with
// fakes. Restore with KQCtrl_ResetBaseHooks().
struct KQCtrlBaseHooks
{
    // The delayed focus request (50 ms, at most one pending); ends in KQ_Focus_Set of a toolkit control.
    // The default is the program's one request, KX_Ctrl_Focus_Task, which boxes end before they show.
    std::function<void(const QString &reason, QWidget *ctrl)> focusTask;
    // Focus to the next (forward) or previous control like the Tab key (default KX_Ctrl_FocusNext).
    std::function<void(bool forward)> focusNext;
    // Shows (ctrl set, a text or hint not empty) or hides the program's tooltip.
    std::function<void(QWidget *ctrl, const QString &text, const QString &hinweis)> tooltipSet;
    // The object controller's usable client height (client height less navigation, info line and 4).
    std::function<qreal()> usableClientHeight;
    // Writes text to the clipboard; answers "OK" or an error text.
    std::function<QString(const QString &text)> clipboardWrite;
    // The platform's small information message (not a server box); must not block.
    std::function<void(const QString &text)> infoMessage;
};
KQCtrlBaseHooks &KQCtrl_BaseHooks();
void KQCtrl_ResetBaseHooks();

// True for a control hidden inside a shown window (in a menu drawer that has closed, say). A delayed
// focus request that finds its control so drops it: placing the focus there would only take it from the
// control that has it.
bool KQCtrl_HiddenInShownWindow(const QWidget *ctrl);

// Marks a plain child widget that reports its input to a control (KQ_AddChild): a gesture over it reaches
// that control with the child as the sender.
inline constexpr char KQCtrl_GestureSenderProperty[] = "kqGestureSender";

class CKQCtrl_Base : public QWidget,
                     public IKQCtrl_Base,
                     public IKQCtrl_Focus,
                     public IKQCtrl_Frame,
                     public IKQCtrl_Tooltip
{
    Q_OBJECT

public:
    // A subclass may pass a derived frame record (created with this control as owner); otherwise the
    // base creates one. The control is named parent name + "_child" when it has no name yet.
    explicit CKQCtrl_Base(QWidget *AOwner = nullptr, CKQCtrl_Frame_Props *frame = nullptr);
    ~CKQCtrl_Base() override;

    // Layout and style state, and focus state.
    RKQCtrl_Base FKQBase;
    RKQCtrl_Focus FKQFocus;

    // ---- Own virtual operations in slot order -------------------------------------------------------
    // The paint hook: applies pending changes and starts the delayed layout pass.
    virtual void KQ_OnPaint(QObject *Sender, QPainter *Canvas, const QRectF &Rect);
    virtual void KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                                qreal Y);
    virtual void KQ_OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, qreal X, qreal Y);
    virtual void KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                              qreal Y);
    virtual void KQ_OnMouseEnter(QObject *Sender);
    virtual void KQ_OnMouseLeave(QObject *Sender);
    // Hands the wheel to the enclosing controls when this one is at its scroll bound.
    virtual void KQ_OnMouseWheel(QObject *Sender, Qt::KeyboardModifiers Shift, int WheelDelta, bool &Handled);
    virtual void KQ_OnGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled);
    // Pan hand-over to the enclosing control at the scroll bound (a scroll box overrides it to scroll).
    virtual void KQ_OnPanGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled);
    virtual void KQ_OnZoomGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled);
    // Key is set to 0 to swallow the key.
    virtual void KQ_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);
    virtual void KQ_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift);
    // Called when the focus has really left the control.
    virtual void KQ_DoExit(QObject *Sender);
    // Adjust FKQBase.ResizeBreite / ResizeHoehe before the layout.
    virtual void KQ_PreResize();
    // Lays the children out at FKQBase.ResizeBreite and answers the control's height (-1: keep the last).
    virtual qreal KQ_DoResize();
    virtual void KQ_AfterResize();
    void KQ_DoFocus() override;
    // Marks the control and every enclosing control for a layout pass.
    void KQ_SetNeedResize() override;
    void KQ_AddChild(QObject *child) override;
    void KQ_ApplyChanges() override;
    void KQ_SetStyleName(const QString &style) override;
    // Passed to the enclosing control; a scroll box brings the child (null: the asking control) into view.
    virtual void KQ_CheckIfChildIsInView(QWidget *child_ctrl);
    virtual void KQ_OnRechtsKlick(QObject *Sender, bool &handled);
    QWidget *KQ_Focussed_Child() override;

    // The platform's own wheel handling after KQ_OnMouseWheel left the wheel unhandled (a scroll box
    // scrolls here and sets Handled). The base does nothing.
    virtual void KQ_DoMouseWheel(Qt::KeyboardModifiers Shift, int WheelDelta, bool &Handled);

    // ---- Interfaces ---------------------------------------------------------------------------------------
    qreal KQ_Resize(qreal breite, qreal hoehe) override; // -1 keeps the present request value
    void KQ_SetNeedApplyChanges() override;
    void KQ_ResizeNow(bool delayed) override;
    void KQ_Focus_Set() override; // the one entry point for giving a control the focus
    void KQ_Focus_Next(bool next) override;
    void KQ_Frame_ApplyChanges() override;
    int KQ_Frame_Rand() override; // top + bottom padding, rounded halves to even
    CKQCtrl_Frame_Props *KQ_Frame() const override { return FKQFrame.get(); }
    void KQ_SetFrame(const CKQCtrl_Frame_Props *frame) override; // copies with Assign
    void KQ_Tooltip_Anzeigen() override;
    CKQCtrl_Tooltip_Props *KQ_Tooltip() const override { return FKQTooltip.get(); }

    // ---- Input helpers -----------------------------------------------------------------------------------
    // True when the control moved more than 10 units since the mouse went down (scrolled or dragged).
    bool KQ_CtrlGotMoved() const;
    void KQ_DoHover();
    void KQ_LeaveHover();
    void KQ_OnEnter(QObject *Sender);
    void KQ_OnExit(QObject *Sender);

    // ---- Geometry and appearance -------------------------------------------------------------------------
    bool KQ_Sichtbar() const { return !isHidden(); }
    void KQ_SetSichtbar(bool v);
    TKQAlign KQ_Align() const { return m_align; }
    void KQ_SetAlign(TKQAlign align);
    QMarginsF KQ_Padding() const { return m_padding; }
    void KQ_SetPadding(const QMarginsF &padding);
    QMarginsF KQ_Margins() const { return m_margins; }
    void KQ_SetMargins(const QMarginsF &margins);
    // Places the aligned child controls inside the padding (Most* first, then in child order, Client last).
    void KQ_Realign();
    const RKQFrameLook &KQ_FrameLook() const { return m_look; }
    qreal KQ_Opacity() const { return m_look.opacity; }
    void KQ_SetCorners(qreal xRadius, qreal yRadius, SKQCorners corners);

    // ---- Zoom ---------------------------------------------------------------------------------------------
    // A control inside a zoomed scroll box is drawn at this scale: its geometry is the laid-out geometry
    // times the scale (set by the zoom, zoom.h), and it paints at its unscaled size under a scaled painter,
    // so fills, pen widths and text grow with it. 1 everywhere else.
    qreal KQ_PaintScale() const { return m_paintScale; }
    void KQ_SetPaintScale(qreal scale);
    // The control's rectangle in unscaled (laid-out) units: what its paint code draws into.
    QRectF KQ_LogicalRect() const;
    // Applies the paint scale to a painter of this control.
    void KQ_ScalePainter(QPainter &painter) const;

    // ---- Liveness and tree
    // ---------------------------------------------------------------------------------
    bool KQ_IsDestroying() const { return m_destroying; }
    static bool KQ_IsAlive(const QObject *obj);
    // The nearest ancestor that is a CKQCtrl_Base (the enclosing control), or null.
    CKQCtrl_Base *KQ_EnclosingCtrl() const;
    // The first live CKQCtrl_Base among obj and its parent widgets.
    static CKQCtrl_Base *KQ_CtrlOfObject(QObject *obj);
    // True while the window's activation is changing (inside focus events caused by it).
    bool KQ_ActivationChanging() const { return m_activationChanging; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<CKQCtrl_Frame_Props> FKQFrame;
    std::unique_ptr<CKQCtrl_Tooltip_Props> FKQTooltip;
    bool FPanBeginSentToParent = false;
    QPointF FPanLastLocation;
    bool FZoomBeginSentToParent = false;
    bool FChildWillBeAdded = false;
    QPointF FAbsPosMouseDown;

private:
    void applyOpacity();
    friend class KQGestureRouter;
    void handleGestureEvent(QObject *sender, QGestureEvent *event, const QList<QGesture *> &gestures);
    void wheelFrom(QObject *sender, Qt::KeyboardModifiers mods, int delta, bool &handled);
    void handOverGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool atBound, bool &sentFlag,
                         bool &Handled);
    void exitDelayed();
    // The timers of the delayed layout and the delayed exit check, created on first use.
    QTimer *resizeDelayTimer();
    QTimer *exitDelayTimer();
    // Remembers a mouse event routed from a plain child, so its propagation to this widget is not routed
    // again.
    bool alreadyRouted(const QEvent *event) const;
    void noteRouted(const QEvent *event);

    RKQFrameLook m_look;
    QMarginsF m_padding;
    QMarginsF m_margins;
    TKQAlign m_align = TKQAlign::None;
    qreal m_paintScale = 1;
    bool m_destroying = false;
    bool m_activationChanging = false;
    QTimer *m_resizeDelay = nullptr;
    QTimer *m_exitDelay = nullptr;
    QPointer<QObject> m_exitSender;
    struct RoutedEvent
    {
        int type = 0;
        quint64 timestamp = 0;
        QPointF globalPos;
    } m_lastRouted;
};

// A control with its frame hidden: the base of the plain containers.
class CKQContent : public CKQCtrl_Base
{
    Q_OBJECT
public:
    explicit CKQContent(QWidget *AOwner = nullptr, CKQCtrl_Frame_Props *frame = nullptr);
};

// A plain control with a frame.
class CKQFrame : public CKQCtrl_Base
{
    Q_OBJECT
public:
    using CKQCtrl_Base::CKQCtrl_Base;
};
