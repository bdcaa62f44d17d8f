// The frame of a control: what the frame record and the style make of fill, gradient, border, sides,
// transparency and inner spacing (KQFrame_Compute), and its drawing with QPainter (KQFrame_Paint).
// CKQCtrl_Base (ctrl_base.h) calls both; they are free functions so they can be tested without a widget.
#pragma once

#include "controls/ctrl_props.h"

#include <QColor>
#include <QRectF>

class QPainter;

enum TKQSide { tkqside_Top = 0, tkqside_Left, tkqside_Bottom, tkqside_Right };
using SKQSides = TKQSet<TKQSide>;

enum TKQCorner { tkqcorner_TopLeft = 0, tkqcorner_TopRight, tkqcorner_BottomLeft, tkqcorner_BottomRight };
using SKQCorners = TKQSet<TKQCorner>;

// What the rectangle of a control shows.
struct RKQFrameLook
{
    enum class Fill { None, Solid, Gradient };
    Fill fill = Fill::None;
    QColor fillColor = Qt::white;
    QColor gradientColor = Qt::white; // second colour; the gradient runs from top to bottom
    bool stroke = false;              // border kind solid
    QColor strokeColor = Qt::black;
    qreal strokeThickness = 1;
    SKQSides sides{tkqside_Top, tkqside_Left, tkqside_Bottom, tkqside_Right};
    qreal opacity = 1;
    // Platform rectangle properties the server never sets through the frame record.
    qreal xRadius = 0;
    qreal yRadius = 0;
    SKQCorners corners{tkqcorner_TopLeft, tkqcorner_TopRight, tkqcorner_BottomLeft, tkqcorner_BottomRight};
};

// Applies the frame record under the control's style state to look (border sides stay as they were when
// there is no border) and answers the inner spacing to use on all four sides. The record is not changed.
// Reads "Frame_FuellFarbe" and "Frame_RandFarbe" with adding missing keys, the other frame keys without.
qreal KQFrame_Compute(const CKQCtrl_Frame_Props &record, RKQCtrl_Base &style, RKQFrameLook &look);

// Draws fill and border into rect (opacity is the widget's, not drawn here).
void KQFrame_Paint(QPainter &painter, const QRectF &rect, const RKQFrameLook &look);
