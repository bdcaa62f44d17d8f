// CKQScrollbox: the toolkit's scrollable container (base of the window, the text field's scroll part and
// the grid's scroll parts). An inner viewport widget (_CKQScrollBox_Presented) shows one content control
// moved by the viewport position and draws thin overlay scroll bars. Each layout pass lays the content
// out at a whole-number width (8 narrower while a vertical bar is needed), decides the bars and sets the
// content size; the inner view's paddings come from the frame's RandAbstand and grow by 8 on the side of
// a bar. Scrolling: mouse drag (shared by all boxes, handed to the enclosing box on an axis at its
// bound), wheel and pan (handed outwards at the bound), bringing a child into view, the scroll-to-top
// button (once the user scrolled more than its height + 100 down, when ShowTopBT), room for the
// on-screen keyboard, and the zoom of the content (zoom.h): Ctrl + wheel, the pinch gesture and the
// indicator's slider scale the content as a whole; every layout pass returns it to its start value.
// Main thread only.
#pragma once

#include "controls/button_ctrl.h"
#include "controls/zoom.h"

#include <QPointer>

#include <functional>

class QTimer;
class CKQScrollbox;
class _CKQScrollBar;

// Called after the viewport moved: the box, the new position and new minus old.
using PKQScrollbox_AfterScroll = std::function<void(CKQScrollbox *sb, QPointF Scrollpos, QPointF ScrolledBy)>;

// The keyboard state of the object controller (the shell fills it; default: no keyboard).
struct KQScrollboxHooks
{
    std::function<bool()> vkbShown;
    std::function<qreal()> vkbHeight;
};
KQScrollboxHooks &KQScrollbox_Hooks();
void KQScrollbox_ResetHooks();

// The viewport: content placed at its content position minus the viewport position, which the view
// clamps to [0, padding + content size + padding - view size]. Wheel and pan arrive from the box.
class _CKQScrollBox_Presented : public QWidget
{
    Q_OBJECT

public:
    explicit _CKQScrollBox_Presented(QWidget *parent);

    void SetContent(QWidget *content);
    QWidget *Content() const { return m_content; }

    QPointF ViewportPosition() const { return m_viewport; }
    void SetViewportPosition(const QPointF &p);
    QSizeF ContentSize() const { return m_contentSize; }
    void SetContentSize(const QSizeF &s);
    // The content's position in content coordinates (the box puts it at the left and top padding).
    void SetContentPosition(const QPointF &p);
    QMarginsF Padding() const { return m_padding; }
    void SetPadding(const QMarginsF &p);

    // The content's position in content coordinates.
    QPointF ContentPosition() const { return m_contentPos; }
    // The view's size in the units of its content: inside a zoomed tree the view is drawn scaled.
    QSizeF LogicalSize() const;
    qreal ViewScale() const;

    // Scroll bars are allowed (they show, auto-hiding, on the axes that overflow).
    void SetShowScrollbars(bool v);
    bool ShowScrollbars() const { return m_showScrollbars; }
    bool VertBarVisible() const;
    bool HorzBarVisible() const;
    // Ends a running scroll animation at the present position (this view scrolls without animation).
    void StopScrollAnimation();
    // The largest viewport position.
    QPointF MaxViewport() const;
    // Each overlay bar's thumb lies inside its bar, however short the bar.
    bool ThumbsInsideBars() const;

    // Wheel step of the view (3 lines of 20 per notch) and pan by the location change.
    void PresentationWheel(Qt::KeyboardModifiers mods, int delta);
    void PresentationPan(const QPointF &location, bool begin);

    // Called with the old and the new viewport position after each change.
    std::function<void(QPointF oldPos, QPointF newPos)> OnViewportPositionChanged;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class _CKQScrollBar;
    void placeContent();
    void updateBars(bool scrolled);

    QPointer<QWidget> m_content;
    QPointF m_viewport;
    QSizeF m_contentSize;
    QPointF m_contentPos;
    QMarginsF m_padding;
    bool m_showScrollbars = false;
    QPointF m_panLast;
    _CKQScrollBar *m_vbar = nullptr;
    _CKQScrollBar *m_hbar = nullptr;
    QTimer *m_hideBars = nullptr;
};

// The frame record of a scroll box: RandAbstand pads the inner view on all four sides (-1 = 0); the box
// itself keeps the unset distance (-1).
class _CKQScrollbox_Frame_Props : public CKQCtrl_Frame_Props
{
public:
    using CKQCtrl_Frame_Props::CKQCtrl_Frame_Props;
    _CKQScrollBox_Presented *AbstandSB = nullptr;
    void RandAbstand_Set(int v) override;
    int RandAbstand_Get() const override { return -1; }
    // The distance last given for the inner view.
    int ViewAbstand() const { return m_viewAbstand; }

private:
    int m_viewAbstand = 0;
};

class CKQScrollbox : public CKQContent, public IKQCtrl_Scroll, public IKQCtrl_Zoom
{
    Q_OBJECT

public:
    explicit CKQScrollbox(QWidget *AOwner = nullptr);
    // A subclass passes its own content control here (a virtual KQ_CreateContent cannot reach a subclass
    // from this constructor); null takes KQ_CreateContent's plain control.
    CKQScrollbox(QWidget *AOwner, CKQCtrl_Base *content);
    ~CKQScrollbox() override;

    // ---- Scrolling ---------------------------------------------------------------------------------------
    // Negative (or NaN) coordinates become 0; the view clamps the upper end.
    void ScrollToPoint(qreal x, qreal y);
    void ScrollToX(qreal x);
    void ScrollToY(qreal y);
    void ScrollToStart() override;
    void ScrollToTop() override;
    SKQScrollBounds GetScrollBounds() override;
    // The width the content is laid out at.
    qreal GetContentWidth() override;
    // Re-lays the content out, decides the scroll bars and sets the content size.
    void RefreshContentSize();
    // Adds or removes the on-screen keyboard's room (boxes with VKBContentAdd only).
    void VKB_AdjustContent();
    QPointF ViewportPosition() const { return FScrollbox->ViewportPosition(); }

    // ---- Zoom (zoom.h)
    // -------------------------------------------------------------------------------------- Rounds to two
    // decimals, clamps to [MinScale, MaxScale] (-1: the start value), scales the content, lets the scroll
    // range follow and moves the viewport by half the change. With zooming off it only ever brings the
    // content back to scale 1.
    virtual void SetZoomFaktor(qreal faktor);
    void KQ_SetZoomScale(qreal scale) override { SetZoomFaktor(scale); }
    SKQZoomBounds GetZoomBounds() override;
    bool ZoomActive() const { return FZoom.Enabled; }
    void SetZoomActive(bool v) { FZoom.Enabled = v; }
    qreal ZoomScale() const { return FZoom.Scale; }
    RKQCtrl_Zoom &Zoom() { return FZoom; }
    const RKQCtrl_Zoom &Zoom() const { return FZoom; }
    // The scale the content is drawn at (1 right after a layout pass until the zoom sets it).
    qreal ContentScale() const { return FContentScale; }
    CKQZoomStrg *ZoomStrg() const { return FZoomStrg; }
    const KQZoomLayer &ZoomLayer() const { return FZoomLayer; }

    // ---- Properties --------------------------------------------------------------------------------------
    qreal ManuelleContentBreite() const { return FScrollContentBreite; }
    void SetManuelleContentBreite(qreal w) { FScrollContentBreite = w; }
    bool NeverScrollbars() const { return FNeverScrollbars; }
    void SetNeverScrollbars(bool v) { FNeverScrollbars = v; }
    void SetOnAfterScroll(PKQScrollbox_AfterScroll cb) { FOnAfterScroll = std::move(cb); }
    bool ShowTopBT() const { return FShowTopBT; }
    void SetShowTopBT(bool v) { FShowTopBT = v; }
    bool VKBContentAdd() const { return FVKBContentAdd; }
    void SetVKBContentAdd(bool v) { FVKBContentAdd = v; }
    _CKQScrollBox_Presented *Scrollbox() const { return FScrollbox; }
    CKQCtrl_Base *ScrollContent() const { return FScrollContent; }
    CKQButton *TopButton() const { return FBTScrollUp; }
    bool NeedScrollbarHorz() const { return FNeedScrollbarHorz; }
    bool NeedScrollbarVert() const { return FNeedScrollbarVert; }
    QPointF ContentAvDimOhneSB() const { return FContentAvDim_ohne_SB; }
    QPointF ContentAvDimMitSB() const { return FContentAvDim_mit_SB; }
    // The frame record with the inner view's distance.
    _CKQScrollbox_Frame_Props *ScrollFrame() const
    {
        return static_cast<_CKQScrollbox_Frame_Props *>(KQ_Frame());
    }

    // ---- Control base ------------------------------------------------------------------------------------
    void KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                        qreal Y) override;
    void KQ_OnMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, qreal X, qreal Y) override;
    void KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                      qreal Y) override;
    void KQ_OnMouseEnter(QObject *Sender) override;
    void KQ_OnMouseLeave(QObject *Sender) override;
    void KQ_OnMouseWheel(QObject *Sender, Qt::KeyboardModifiers Shift, int WheelDelta,
                         bool &Handled) override;
    void KQ_OnGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled) override;
    qreal KQ_DoResize() override;
    // The inner view, the content and the top button stay the box's own; everything else goes into the
    // content.
    void KQ_AddChild(QObject *child) override;
    void KQ_CheckIfChildIsInView(QWidget *child) override;
    // The frame's distance pads the inner view, never the box itself.
    void KQ_Frame_ApplyChanges() override;

    // True while a drag started by a left mouse-down in any scroll box is in progress.
    static bool DragActive();

protected:
    // The content control; subclasses (window, grid part) return their own.
    virtual CKQCtrl_Base *KQ_CreateContent();
    void KQ_CalcContentAvDim();
    void BtTop_Align(qreal w);
    void ViewportPositionChanged(QPointF oldPos, QPointF newPos);
    void resizeEvent(QResizeEvent *event) override;

    bool FEventToPresentation = false;
    QPointF FContentAvDim_ohne_SB;
    QPointF FContentAvDim_mit_SB;
    bool FNeedScrollbarHorz = false;
    bool FNeedScrollbarVert = false;
    bool FNeverScrollbars = false;
    PKQScrollbox_AfterScroll FOnAfterScroll;
    bool FVKBToContentAdded = false;
    bool FShowTopBT = false;
    _CKQScrollBox_Presented *FScrollbox = nullptr;
    CKQCtrl_Base *FScrollContent = nullptr;
    RKQCtrl_Zoom FZoom;
    bool FVKBContentAdd = false;
    CKQButton *FBTScrollUp = nullptr;
    CKQZoomStrg *FZoomStrg = nullptr;
    qreal FScrollContentBreite = 0;

private:
    void setContentScale(qreal scale);
    void zoomDebug(const QString &head);

    qreal FContentScale = 1;
    KQZoomLayer FZoomLayer;
    bool FPinchGrabbed = false;

    void MeasureContent(qreal &w, qreal &h);
    void placeView();
};
