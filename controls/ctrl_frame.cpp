// Frame appearance: record and style to look, and the drawing of the look.
#include "controls/ctrl_frame.h"

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Settles how a frame looks and then draws it, in two separate steps. KQFrame_Compute fills the
// gaps of a copied record from the style, writes the outcome into an RKQFrameLook and returns the
// spacing. KQFrame_Paint works from that look alone and asks neither record nor style again. Radii
// and corners are left untouched by the first step, so values already in the look carry through to
// the drawing. The text NONE means "deliberately nothing", whereas an empty text means "not set,
// ask the style".
const QString kNone = QStringLiteral("NONE");

QColor colorOf(const QString &text)
{
    return QColor::fromRgba(KX_StrToColor(text));
}

// Walks clockwise from the top edge. Each straight line stops one radius short of a rounded corner
// and the arc covers the rest; a square corner gets a radius of 0, so the two lines meet in the
// corner itself.
QPainterPath roundedPath(const QRectF &r, qreal rx, qreal ry, SKQCorners corners)
{
    QPainterPath path;
    // Two arcs share each edge, so a radius may take at most half of it: width 10 with rx 8 gives
    // 5.
    rx = qMin(rx, r.width() / 2);
    ry = qMin(ry, r.height() / 2);
    const bool tl = corners.contains(tkqcorner_TopLeft);
    const bool tr = corners.contains(tkqcorner_TopRight);
    const bool bl = corners.contains(tkqcorner_BottomLeft);
    const bool br = corners.contains(tkqcorner_BottomRight);
    path.moveTo(r.left() + (tl ? rx : 0), r.top());
    path.lineTo(r.right() - (tr ? rx : 0), r.top());
    // Qt counts angles counter-clockwise from three o'clock, so start 90 with sweep -90 runs
    // clockwise from the top to the right side. The other corners follow the same pattern.
    if (tr)
        path.arcTo(QRectF(r.right() - 2 * rx, r.top(), 2 * rx, 2 * ry), 90, -90);
    path.lineTo(r.right(), r.bottom() - (br ? ry : 0));
    if (br)
        path.arcTo(QRectF(r.right() - 2 * rx, r.bottom() - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    path.lineTo(r.left() + (bl ? rx : 0), r.bottom());
    if (bl)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    path.lineTo(r.left(), r.top() + (tl ? ry : 0));
    if (tl)
        path.arcTo(QRectF(r.left(), r.top(), 2 * rx, 2 * ry), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

qreal KQFrame_Compute(const CKQCtrl_Frame_Props &record, RKQCtrl_Base &style, RKQFrameLook &look)
{
    // A working copy without owner: the record itself stays as the server set it.
    CKQCtrl_Frame_Props e(nullptr);
    e.Assign(&record);

    // An active style is asked even when the record has a colour, which is then passed to the
    // lookup as its default. NONE is exempt, so a control set to no fill stays unfilled under any
    // style.
    if (e.FuellFarbe().isEmpty() || (style.StyleAktiv && e.FuellFarbe() != kNone))
        e.setFuellFarbe(KX_StyleProp(style, QStringLiteral("Frame_FuellFarbe"), record.FuellFarbe(), false));
    if (e.FuellFarbe().isEmpty())
        e.setFuellFarbe(kNone);

    // Gradient and transparency matter only with a fill. A gradient still unset defaults to NONE,
    // which later selects the solid fill.
    if (e.FuellFarbe() != kNone) {
        if (e.FuellFarbeVerlauf().isEmpty())
            e.setFuellFarbeVerlauf(
                KX_StyleProp(style, QStringLiteral("Frame_FuellFarbeVerlauf"), kNone, true));
        // Transparency 0 counts as not set, so a record cannot use 0 to override the style's
        // value.
        if (e.Transparenz() == 0)
            e.setTransparenz(KX_StyleInt(style, QStringLiteral("Frame_Transparenz"), 0, true));
    } else {
        e.setFuellFarbeVerlauf(kNone);
        e.setTransparenz(0);
    }

    if (e.RandSichtbar().isEmpty())
        e.setRandSichtbar(
            KX_StyleProp(style, QStringLiteral("Frame_RandSichtbar"), QStringLiteral("LOUR"), true));
    if (e.RandFarbe().isEmpty())
        e.setRandFarbe(KX_StyleProp(style, QStringLiteral("Frame_RandFarbe"), kNone, false));
    // Here a negative value means not set; 0 is a real spacing and keeps the style out.
    if (e.RandAbstand() < 0)
        e.setRandAbstand(KX_StyleInt(style, QStringLiteral("Frame_RandAbstand"), -1, true));

    if (e.FuellFarbe() == kNone) {
        look.fill = RKQFrameLook::Fill::None;
        e.setTransparenz(0);
    } else {
        look.fill = e.FuellFarbeVerlauf() == kNone ? RKQFrameLook::Fill::Solid : RKQFrameLook::Fill::Gradient;
        look.fillColor = colorOf(e.FuellFarbe());
        if (look.fill == RKQFrameLook::Fill::Gradient)
            look.gradientColor = colorOf(e.FuellFarbeVerlauf());
    }

    // Transparency is a percentage: 30 gives an opacity of 0.7.
    look.opacity = (100 - e.Transparenz()) / 100.0;

    if (e.RandFarbe() != kNone) {
        look.stroke = true;
        look.strokeColor = colorOf(e.RandFarbe());
        look.strokeThickness = e.RandDicke().isEmpty() ? 1.0 : KQUtils_StrToFloat(e.RandDicke(), false, 1.0);
        look.sides = SKQSides();
        // Each side has its own letter: O top, L left, R right, U bottom. "OU" draws only the two
        // horizontal lines, and the order of the letters is irrelevant.
        const QString sides = e.RandSichtbar();
        if (sides.contains(QLatin1Char('O')))
            look.sides += tkqside_Top;
        if (sides.contains(QLatin1Char('L')))
            look.sides += tkqside_Left;
        if (sides.contains(QLatin1Char('R')))
            look.sides += tkqside_Right;
        if (sides.contains(QLatin1Char('U')))
            look.sides += tkqside_Bottom;
    } else {
        look.stroke = false;
    }

    // If neither record nor style gave a spacing, a visible frame gets 2 so the content keeps
    // clear of it, and an invisible one gets 0.
    qreal p = e.RandAbstand();
    if (p < 0)
        p = (look.fill != RKQFrameLook::Fill::None || look.stroke) ? 2 : 0;
    return p;
}

void KQFrame_Paint(QPainter &painter, const QRectF &rect, const RKQFrameLook &look)
{
    if (rect.isEmpty())
        return;
    // Rounding needs a positive radius and at least one chosen corner; otherwise the cheaper
    // rectangle drawing with sharp, unsmoothed edges is used.
    const bool rounded = (look.xRadius > 0 || look.yRadius > 0) && !look.corners.isEmpty();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, rounded);

    if (look.fill != RKQFrameLook::Fill::None) {
        QBrush brush(look.fillColor);
        if (look.fill == RKQFrameLook::Fill::Gradient) {
            QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
            gradient.setColorAt(0, look.fillColor);
            gradient.setColorAt(1, look.gradientColor);
            brush = QBrush(gradient);
        }
        if (rounded)
            painter.fillPath(roundedPath(rect, look.xRadius, look.yRadius, look.corners), brush);
        else
            painter.fillRect(rect, brush);
    }

    if (look.stroke && look.strokeThickness > 0 && !look.sides.isEmpty()) {
        const qreal t = look.strokeThickness;
        // Only a complete border can follow the rounded outline as one closed path. With a side
        // missing, the border is made of straight strips, one per side, lying inside rect.
        const bool allSides = look.sides.contains(tkqside_Top) && look.sides.contains(tkqside_Left)
                              && look.sides.contains(tkqside_Bottom) && look.sides.contains(tkqside_Right);
        if (rounded && allSides) {
            // The stroke lies inside the rectangle, centred on a line inset by half its thickness.
            QPen pen(look.strokeColor, t);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const QRectF inner = rect.adjusted(t / 2, t / 2, -t / 2, -t / 2);
            painter.drawPath(roundedPath(inner, look.xRadius, look.yRadius, look.corners));
        } else {
            // Whole thicknesses such as 2 are drawn without smoothing to stay crisp; 1.5 needs it
            // to show the half pixel.
            painter.setRenderHint(QPainter::Antialiasing, t != qRound(t));
            if (look.sides.contains(tkqside_Top))
                painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), t), look.strokeColor);
            if (look.sides.contains(tkqside_Bottom))
                painter.fillRect(QRectF(rect.left(), rect.bottom() - t, rect.width(), t), look.strokeColor);
            if (look.sides.contains(tkqside_Left))
                painter.fillRect(QRectF(rect.left(), rect.top(), t, rect.height()), look.strokeColor);
            if (look.sides.contains(tkqside_Right))
                painter.fillRect(QRectF(rect.right() - t, rect.top(), t, rect.height()), look.strokeColor);
        }
    }
    // Gives the caller back its pen, brush and render hints; the early return above comes before
    // save, so the pair stays balanced.
    painter.restore();
}
