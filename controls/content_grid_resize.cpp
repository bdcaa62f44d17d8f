// Column resizing of the content grid: the handle kinds, the drag handles of the first row's cells, and
// the arithmetic that moves one column border while the neighbours give or take the difference.
#include "controls/content_grid.h"

#include "controls/gui_helpers.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"

#include <QMouseEvent>

#include <cmath>

// Lets the user drag a column border and turns the pointer's path into new column percentages. A
// handle passes its mouse events to its cell; the cell keeps the drag's reference position in
// FOldSize, picks the column whose right border is meant and asks the grid to resize it. The grid
// converts the distance into a factor, KQGrid_ResizeColumn works out the widths on a copy, and
// KQ_SetColumnsWidth receives them. A press must come before the moves, which are measured against
// the stored position; the release runs a layout that is still due.
TKQContentGridSplitter KQGrid_SplitterKind(bool resizeable, int row, int column, int lastColumn, int columns)
{
    if (!resizeable || row != 1)
        return tkqcgs_none;
    // A later test overrides an earlier one, so the one-column case comes last: there the first
    // and last column tests hold as well. Three cells without a span get right, both and left.
    TKQContentGridSplitter s = tkqcgs_both;
    if (column == 1)
        s = tkqcgs_right;
    if (lastColumn >= columns)
        s = tkqcgs_left;
    if (columns == 1)
        s = tkqcgs_one_column;
    return s;
}

double KQGrid_MinColumnPercent(qreal gridWidth)
{
    // Without a width there is nothing to divide by.
    if (gridWidth <= 0)
        return 100.0;
    // Room for two handles plus 32, as a percentage with three decimals. The narrower the grid,
    // the larger the share: the 32 alone is 4 percent of 800 but 8 percent of 400.
    return std::round((2 * KQ_GRID_SPLITTER_WIDTH + 32.0) / gridWidth * 100 * 1000) / 1000;
}

namespace {

QString traceNumber(double v)
{
    return QString::number(v);
}

// One debug entry of a column resize: the rests, then one line per column and a warning when the widths
// no longer add up to 100.
std::pair<QString, QString> resizeTrace(const QString &step, const RKQGridColumnResize &r)
{
    QString text = QStringLiteral("proz_min: ") + traceNumber(r.minP) + QStringLiteral(" - proz_neu: ")
                   + traceNumber(r.newP) + QStringLiteral(" - proz_abg_l: ") + traceNumber(r.restLeft)
                   + QStringLiteral(" - proz_abg_r: ") + traceNumber(r.restRight);
    double sum = 0;
    for (int c = 0; c < r.widths.size(); ++c) {
        text += KQDEBUG_SEP + QStringLiteral("Column: ") + QString::number(c + 1) + QStringLiteral(" - ")
                + traceNumber(r.widths[c]);
        sum += r.widths[c];
    }
    // Rounding the sum first keeps small floating point errors from raising the warning.
    if (std::llround(sum) != 100)
        text += KQDEBUG_SEP + QStringLiteral(" !!!! >> ") + traceNumber(sum);
    return {QStringLiteral("CKQContentGrid.ResizeColumn(") + step + QLatin1Char(')'), text};
}

} // namespace

RKQGridColumnResize KQGrid_ResizeColumn(const QVector<double> &widths, int column, double factor,
                                        qreal gridWidth)
{
    RKQGridColumnResize r;
    r.widths = widths;
    const int n = widths.size();
    // An invalid column gives the widths back unchanged and with an empty trace.
    if (column < 1 || column > n)
        return r;
    QVector<double> &w = r.widths;
    const int i = column - 1; // 0-based below
    r.minP = KQGrid_MinColumnPercent(gridWidth);
    r.newP = std::round(w[i] * factor * 1000) / 1000;
    // What the column loses goes to the right, and growth makes this negative. It is taken before
    // the minimum is applied, so the border follows the pointer even when the column can't shrink
    // further.
    r.restRight = w[i] - r.newP;
    r.restLeft = 0;
    // With a minimum of 10, widths 30/30/40 and factor 0.1 on column 2, newP is 3 and restRight
    // 27. The column stops at 10 and restLeft becomes -7, which the left neighbour pays: 23/10/67.
    if (r.newP < r.minP) {
        r.restLeft = r.newP - r.minP;
        r.newP = r.minP;
    }
    r.trace << resizeTrace(QStringLiteral("PRE"), r);
    if (r.restLeft != 0) {
        for (int j = i - 1;; --j) {
            if (j < 0) {
                // No column on the left can give more, so the unpaid part reduces what the right
                // side receives. The -1 is just a mark for the trace; restLeft isn't used in the
                // arithmetic after this.
                r.restRight += r.restLeft;
                r.restLeft = -1;
                break;
            }
            if (w[j] + r.restLeft > r.minP) {
                w[j] += r.restLeft;
                r.restLeft = 0;
                break;
            }
            const double old = w[j];
            w[j] = r.minP;
            // The neighbour gives what it has above the minimum and the remaining debt moves on: a
            // width of 12 with -7 to pay and a minimum of 10 leaves -5.
            r.restLeft = (old - r.minP) + r.restLeft;
        }
        r.trace << resizeTrace(QStringLiteral("AFTER_L"), r);
    }
    w[i] = r.newP;
    for (int j = i + 1;; ++j) {
        if (j >= n) {
            // Whatever the right side could not take or give returns to the column itself, which
            // keeps the sum. With a minimum of 10, 50/50 and factor 1.9 ends as 90/10, not 95/10.
            w[i] += r.restRight;
            r.restRight = -1;
            break;
        }
        if (w[j] + r.restRight > r.minP) {
            w[j] += r.restRight;
            r.restRight = 0;
            break;
        }
        const double old = w[j];
        w[j] = r.minP;
        r.restRight = (old - r.minP) + r.restRight;
    }
    r.trace << resizeTrace(QStringLiteral("AFTER"), r);
    return r;
}

// ---- Drag handle
// ------------------------------------------------------------------------------------------

_CKQGridSplitter::_CKQGridSplitter(CKQContentGridZelle *cell, bool left)
    : QWidget(cell)
    , m_cell(cell)
    , m_left(left)
{
    resize(int(KQ_GRID_SPLITTER_WIDTH), cell->height());
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::NoFocus);
    if (!cell->objectName().isEmpty())
        setObjectName(cell->objectName() + (left ? QStringLiteral("_spL") : QStringLiteral("_spR")));
}

void _CKQGridSplitter::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // the drag is the handle's: no scroll box behind it starts dragging
    if (event->button() != Qt::LeftButton)
        return;
    // Set for the left button alone; SplitterMouseMove ignores moves of a handle that isn't
    // pressed.
    m_pressed = true;
    try {
        m_cell->SplitterMouseDown(this, event->button(), event->modifiers(), event->position().x(),
                                  event->position().y());
    } catch (...) {
        KQLogException(QString(), QStringLiteral("CKQContentGridZelle.SplitterMouseDown"),
                       std::current_exception(), true);
    }
}

void _CKQGridSplitter::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    try {
        m_cell->SplitterMouseMove(this, event->modifiers(), event->position().x(), event->position().y());
    } catch (...) {
        KQLogException(QString(), QStringLiteral("CKQContentGridZelle.SplitterMouseMove"),
                       std::current_exception(), true);
    }
}

void _CKQGridSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    // Cleared before the call, so the drag is over even if the cell throws.
    m_pressed = false;
    try {
        m_cell->SplitterMouseUp(this, event->button(), event->modifiers(), event->position().x(),
                                event->position().y());
    } catch (...) {
        KQLogException(QString(), QStringLiteral("CKQContentGridZelle.SplitterMouseUp"),
                       std::current_exception(), true);
    }
}

void CKQContentGridZelle::placeSplitters()
{
    const int sw = int(KQ_GRID_SPLITTER_WIDTH);
    if (FSplitterL) {
        const QRect g(0, 0, sw, height());
        if (FSplitterL->geometry() != g)
            FSplitterL->setGeometry(g);
        FSplitterL->raise();
    }
    if (FSplitterR) {
        // In a cell narrower than the handle, qMax keeps the handle from starting left of the
        // cell.
        const QRect g(qMax(0, width() - sw), 0, sw, height());
        if (FSplitterR->geometry() != g)
            FSplitterR->setGeometry(g);
        FSplitterR->raise();
    }
}

void CKQContentGridZelle::freeSplitter(QPointer<QWidget> &handle)
{
    if (!handle)
        return;
    QWidget *h = handle.data();
    // Cleared at once, so placeSplitters skips the dying handle and KQ_SetSplitter can create a
    // new one before the deletion happens.
    handle = nullptr;
    // Deferred: the handle may be inside its own mouse event.
    h->hide();
    h->deleteLater();
}

void CKQContentGridZelle::KQ_SetSplitter(TKQContentGridSplitter kind)
{
    if (kind == FSplitter)
        return;
    FSplitter = kind;
    if (kind == tkqcgs_none || kind == tkqcgs_one_column) {
        freeSplitter(FSplitterL);
        freeSplitter(FSplitterR);
    }
    if ((kind == tkqcgs_left || kind == tkqcgs_both) && !FSplitterL) {
        FSplitterL = new _CKQGridSplitter(this, true);
        // Qt doesn't show a child by itself when it is added to a parent that is already visible.
        FSplitterL->show();
    }
    if ((kind == tkqcgs_right || kind == tkqcgs_both) && !FSplitterR) {
        FSplitterR = new _CKQGridSplitter(this, false);
        FSplitterR->show();
    }
    // A new handle sits at the cell's origin until this call, the right one included.
    placeSplitters();
    KQ_SetNeedApplyChanges(); // the control is laid out around the handles on the next apply
}

void CKQContentGridZelle::SplitterMouseDown(QObject *Sender, Qt::MouseButton Button,
                                            Qt::KeyboardModifiers Shift, qreal X, qreal Y)
{
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    // Converted from the handle's own coordinates, because the handle moves along with the border
    // during the drag.
    FOldSize = KX_Obj_LocalToAbs(Sender, QPointF(X, Y)).x();
}

void CKQContentGridZelle::SplitterMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, qreal X, qreal Y)
{
    Q_UNUSED(Shift);
    auto *handle = qobject_cast<_CKQGridSplitter *>(Sender);
    if (!handle || !handle->Pressed() || !FOwnerGrid)
        return;
    const qreal absX = KX_Obj_LocalToAbs(Sender, QPointF(X, Y)).x();
    // A left handle moves the border of the column before the cell, a right handle that of the
    // last column spanned: for column 2 with span 2 these are columns 1 and 3.
    const int column = handle->IsLeft() ? FColumn - 1 : FColumn + FColumnSpan - 1;
    const qreal delta = absX - FOldSize;
    // Distances under 10 add up, since FOldSize advances only after a successful resize: offsets
    // of 4, 8 and 11 lead to one resize by 11.
    if (delta != 0 && std::abs(delta) >= 10) {
        if (FOwnerGrid->ResizeColumnByAbsolut(delta, column))
            FOldSize = absX;
    }
}

void CKQContentGridZelle::SplitterMouseUp(QObject *Sender, Qt::MouseButton Button,
                                          Qt::KeyboardModifiers Shift, qreal X, qreal Y)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (FOwnerGrid && FOwnerGrid->FKQBase.State.contains(tkqbs_needResize))
        FOwnerGrid->KQ_ResizeNow(false);
}

bool CKQContentGrid::ResizeColumnByAbsolut(qreal delta, int column)
{
    if (column < 1 || column > FAnzColumns || column > FColumnBreiten.size())
        return false;
    const double p = FColumnBreiten[column - 1];
    const qreal lw = FGridCtrl->width();
    if (p <= 0 || lw <= 0)
        return false; // nothing to scale from
    const double oldW = p / 100 * lw;
    const double newW = oldW + delta;
    // For 25 percent of 800 and a delta of 40, 200 becomes 240, which is 30 percent, so the factor
    // is 1.2. A drag past the column's left edge makes it negative, and KQGrid_ResizeColumn then
    // applies the minimum.
    const double factor = (newW / lw * 100) / p;
    return ResizeColumnByPercent(column, factor);
}

bool CKQContentGrid::ResizeColumnByPercent(int column, double factor)
{
    if (column < 1 || column > FAnzColumns || column > FColumnBreiten.size())
        return false;
    const RKQGridColumnResize r = KQGrid_ResizeColumn(FColumnBreiten, column, factor, width());
    for (const auto &[source, text] : r.trace)
        KQDebug_Write(QString(), source, text, false);
    // The result travels back to SplitterMouseMove, where false leaves the drag's reference
    // position unchanged.
    return KQ_SetColumnsWidth(r.widths);
}
