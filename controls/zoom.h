// Zoom of a scroll box's content: the scaled geometry of a control tree (KQZoomLayer), the zoom
// indicator with its "Zoom: N%" line and slider (CKQZoomStrg), and the key rule of the zoom keys.
// A zoomed tree keeps its laid-out ("logical") geometry in the layer: every widget is placed at its
// logical geometry times the scale, toolkit controls paint at their logical size under a scaled painter
// (so fills, pen widths and text grow with them) and embedded Qt editors get their font scaled. Clicks
// and keys reach the widgets at their scaled places. The next layout pass restores the logical
// geometry first. Main thread only.
#pragma once

#include "controls/ctrl_base.h"
#include "controls/ctrl_props.h"

#include <QFont>
#include <QPointer>
#include <QRect>

#include <functional>
#include <vector>

class CKQText;
class QSlider;

// The zoom factor rounded to two decimals, halves to even (1.237 -> 1.24, 1.245 -> 1.24).
qreal KQZoom_Round(qreal faktor);

// The scale of a control tree below (and including the size of) one content control.
class KQZoomLayer
{
public:
    // Sets the content's tree to scale; 1 restores the laid-out geometry. The content's position is the
    // caller's (the scroll box places it); its size and every descendant's geometry are the layer's.
    void Apply(CKQCtrl_Base *content, qreal scale);
    // Back to the laid-out geometry (the scale 1), e.g. before a layout pass.
    void Restore(CKQCtrl_Base *content) { Apply(content, 1); }
    qreal Scale() const { return m_scale; }
    // The content's laid-out size (its present size while unzoomed).
    QSize LogicalContentSize(const CKQCtrl_Base *content) const;
    // Number of widgets the layer placed (for tests and benchmarks).
    int PlacedCount() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        QPointer<QWidget> w;
        QRect logical;
        QRect applied;
        bool scaledFont = false;
        bool ownFont = false; // the widget had a font of its own before the zoom
        QFont logicalFont;
        QFont appliedFont;
    };
    void restoreAll(CKQCtrl_Base *content);
    void scaleTree(QWidget *parent, QPoint logicalOrigin, QPoint realOrigin, qreal scale);

    std::vector<Entry> m_entries;
    qreal m_scale = 1;
    QSize m_contentLogical;
    QSize m_contentApplied;
};

// Called with the slider's value when the user moves it.
using PKQZoomStrg_OnZoomChange = std::function<void(qreal lvl)>;

// The zoom indicator: the zoom level line and a slider. Hidden while zooming is off.
class CKQZoomStrg : public CKQCtrl_Base
{
    Q_OBJECT

public:
    explicit CKQZoomStrg(QWidget *AOwner = nullptr);

    qreal KQ_DoResize() override;
    // The indicator never asks its container for a layout pass.
    void KQ_SetNeedResize() override {}
    // Refreshes the indicator from (a copy of) the box's zoom record.
    void ZoomUpdate(const RKQCtrl_Zoom &zoom);
    void SetZoomLevelChangeProc(PKQZoomStrg_OnZoomChange proc) { FZoomLevelChangeProc = std::move(proc); }

    CKQText *ZoomText() const { return FZoomText; }
    QSlider *ZoomTracker() const { return FZoomTracker; }
    // The slider's value as a zoom factor (the slider counts hundredths).
    qreal SliderValue() const;

protected:
    CKQText *FZoomText = nullptr;
    QSlider *FZoomTracker = nullptr;
    PKQZoomStrg_OnZoomChange FZoomLevelChangeProc;

private:
    void ZoomTracker_Change(int value);
};

// The zoom keys of the main form: the zoom step for a key press (-98 in, -99 out, 1.0 back to 100 %),
// or 0 when the key is not a zoom key. key is the translated key code (Qt::Key_Up, Qt::Key_Down,
// Qt::Key_Plus / Key_Minus / Key_0 from the keypad) or 0 for a character key with its keyChar.
// Only with Shift or Ctrl held. With Shift but without Ctrl a character stays with a focused text input
// (focusTakesText): on many layouts "+" (or "0") needs Shift, and typing must stay typing.
qreal KQZoom_KeyStep(int key, QChar keyChar, Qt::KeyboardModifiers mods, bool focusTakesText);
// True when w takes typed text: an editable line, text field, spin box or web editor.
bool KQZoom_FocusTakesText(const QWidget *w);
