// The content grid and its cells.
#include "controls/content_grid.h"

#include "controls/gui_helpers.h"
#include "foundation/jump_history.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QResizeEvent>

#include <cmath>

// ---- Pure arithmetic
// ----------------------------------------------------------------------------------------

QVector<double> KQGrid_ColumnWidths(const QVector<double> &values, int columns)
{
    QVector<double> w(qMax(0, columns), 0.0);
    double rest = 100.0;
    int nonZero = 0;
    for (int c = 0; c < columns; ++c) {
        double v = c < values.size() ? values[c] : rest / (columns - c);
        if (v > rest)
            v = rest;
        if (v != 0)
            ++nonZero;
        w[c] = v;
        rest -= v;
    }
    if (rest > 0 && nonZero > 0)
        for (double &v : w)
            if (v != 0)
                v += rest / nonZero;
    return w;
}

double KQGrid_RowHeight(double tallest)
{
    return qMax(5.0, std::ceil(tallest));
}

void KQGrid_CheckDimension(int rows, int columns)
{
    KQLayout_CheckBound(QStringLiteral("Grid-Zeilen"), rows, 0, KQ_GRID_MAX_ROWS);
    KQLayout_CheckBound(QStringLiteral("Grid-Spalten"), columns, 0, KQ_GRID_MAX_COLUMNS);
    KQLayout_CheckBound(QStringLiteral("Grid-Zellen"), double(rows) * double(columns), 0, KQ_GRID_MAX_CELLS);
}

// ---- Frame record
// -------------------------------------------------------------------------------------------

void _CKQContentGrid_Frame_Props::RandFarbe_Set(const QString &v)
{
    if (ParentGridContent)
        ParentGridContent->ZellenRand_Set(v);
    else
        CKQCtrl_Frame_Props::RandFarbe_Set(v);
}

QString _CKQContentGrid_Frame_Props::RandFarbe_Get() const
{
    return ParentGridContent ? ParentGridContent->ZellenRand() : CKQCtrl_Frame_Props::RandFarbe_Get();
}

void _CKQContentGrid_Frame_Props::FuellFarbe_Set(const QString &v)
{
    if (ParentGridContent)
        ParentGridContent->ZellenBackColor_Set(v);
    else
        CKQCtrl_Frame_Props::FuellFarbe_Set(v);
}

QString _CKQContentGrid_Frame_Props::FuellFarbe_Get() const
{
    return ParentGridContent ? ParentGridContent->ZellenBackColor() : CKQCtrl_Frame_Props::FuellFarbe_Get();
}

// ---- Cell
// ---------------------------------------------------------------------------------------------------

CKQContentGridZelle::CKQContentGridZelle(CKQContentGrid *grid, QWidget *parent, int row, int column)
    : CKQCtrl_Base(parent)
    , FOwnerGrid(grid)
    , FRow(row)
    , FColumn(column)
{
    if (grid && !grid->objectName().isEmpty())
        setObjectName(QStringLiteral("%1_cell_r%2c%3").arg(grid->objectName()).arg(row).arg(column));
    setFocusPolicy(Qt::NoFocus);
    setVisible(true);
}

CKQContentGridZelle::~CKQContentGridZelle() = default;

void CKQContentGridZelle::SetZellenControl(QWidget *ctrl)
{
    if (FZellenCtrl && FZellenCtrl.data() != ctrl) {
        QWidget *old = FZellenCtrl.data();
        FZellenCtrl = nullptr;
        KX_Ctrl_Free(old);
    }
    FZellenCtrl = ctrl;
    if (ctrl && ctrl->parentWidget() != this)
        ctrl->setParent(this);
    UpdateZellenCtrl();
}

void CKQContentGridZelle::UpdateZellenCtrl()
{
    if (!FZellenCtrl)
        return;
    FZellenCtrl->setVisible(true);
    if (auto *c = qobject_cast<CKQContent *>(FZellenCtrl.data()))
        c->KQ_SetAlign(TKQAlign::Client);
    placeCtrl();
    KQ_SetNeedResize();
}

void CKQContentGridZelle::placeCtrl()
{
    QWidget *c = FZellenCtrl.data();
    if (!c || !KX_Ctrl_IsAlive(c))
        return;
    auto *base = qobject_cast<CKQCtrl_Base *>(c);
    if (base && base->KQ_Align() == TKQAlign::Client)
        return; // placed by the cell's own realign
    const QMarginsF m = base ? base->KQ_Margins() : QMarginsF();
    const QRectF inner = QRectF(rect()).marginsRemoved(KQ_Padding());
    const qreal w = qMax<qreal>(0, inner.width() - m.left() - m.right());
    const qreal y = inner.top() + (inner.height() - c->height()) / 2; // centred vertically
    const QRect g(qRound(inner.left() + m.left()), qRound(y), qRound(w), c->height());
    if (c->geometry() != g)
        c->setGeometry(g);
}

void CKQContentGridZelle::resizeEvent(QResizeEvent *event)
{
    CKQCtrl_Base::resizeEvent(event);
    placeCtrl();
}

qreal CKQContentGridZelle::KQ_DoResize()
{
    QWidget *c = FZellenCtrl.data();
    if (!c || !KX_Ctrl_IsAlive(c))
        return 0;
    const qreal w = KX_Ctrl_InnerWidth(this, FKQBase.ResizeBreite);
    qreal h = 0;
    QMarginsF m;
    if (auto *base = qobject_cast<CKQCtrl_Base *>(c)) {
        m = base->KQ_Margins();
        h = base->KQ_Resize(qMax<qreal>(1, w - m.left() - m.right()), -1);
    } else if (auto *ib = dynamic_cast<IKQCtrl_Base *>(c)) {
        h = ib->KQ_Resize(w, -1);
    } else {
        if (c->width() != qRound(w))
            c->resize(qRound(w), c->height());
        h = c->height();
    }
    const qreal result = h + KQ_Frame_Rand() + m.top() + m.bottom();
    placeCtrl();
    return result;
}

void CKQContentGridZelle::KQ_CheckIfChildIsInView(QWidget *child_ctrl)
{
    Q_UNUSED(child_ctrl);
    CKQCtrl_Base::KQ_CheckIfChildIsInView(this);
}

void CKQContentGridZelle::KQ_OnRechtsKlick(QObject *Sender, bool &handled)
{
    if (FRKToCellObject) {
        CKQCtrl_Base::KQ_OnRechtsKlick(Sender, handled);
        return;
    }
    if (auto *base = qobject_cast<CKQCtrl_Base *>(FZellenCtrl.data()))
        base->KQ_OnRechtsKlick(this, handled);
}

// ---- Grid
// ---------------------------------------------------------------------------------------------------

CKQContentGrid::CKQContentGrid(QWidget *AOwner)
    : CKQContent(AOwner, new _CKQContentGrid_Frame_Props(nullptr))
{
    static_cast<_CKQContentGrid_Frame_Props *>(KQ_Frame())->ParentGridContent = this;
    FGridBreite = 0;
    FGridCtrl = new QWidget(this);
    KQ_AddChild(FGridCtrl);
    auto rename = [this] {
        if (!objectName().isEmpty())
            FGridCtrl->setObjectName(objectName() + QStringLiteral("_gpl"));
    };
    rename();
    connect(this, &QObject::objectNameChanged, this, rename);
    FAddCurrRow = 1;
    FAddCurrColumn = 1;
    KQ_Frame()->setRandAbstand(0);
    placeLayout();
}

CKQContentGrid::~CKQContentGrid()
{
    // The frame record outlives the cells' destruction; it must not reach back into this grid.
    static_cast<_CKQContentGrid_Frame_Props *>(KQ_Frame())->ParentGridContent = nullptr;
    m_cells.clear();
    m_cover.clear();
}

void CKQContentGrid::SetResizeable(bool v)
{
    FResizeable = v;
    ensureCells();
}

void CKQContentGrid::rebuildCover()
{
    m_cover.fill(nullptr, FAnzRows * FAnzColumns);
    for (CKQContentGridZelle *cell : std::as_const(m_cells)) {
        const int r1 = qMin(FAnzRows, cell->FRow + cell->FRowSpan - 1);
        const int c1 = qMin(FAnzColumns, cell->FColumn + cell->FColumnSpan - 1);
        for (int r = cell->FRow; r <= r1; ++r)
            for (int c = cell->FColumn; c <= c1; ++c)
                m_cover[(r - 1) * FAnzColumns + (c - 1)] = cell;
    }
}

CKQContentGridZelle *CKQContentGrid::KQ_GetZelle(int row, int column) const
{
    if (row < 1 || column < 1 || row > FAnzRows || column > FAnzColumns)
        return nullptr;
    return m_cover.value((row - 1) * FAnzColumns + (column - 1));
}

CKQContentGridZelle *CKQContentGrid::KQ_GetZellenItem(int row, int column) const
{
    CKQContentGridZelle *cell = KQ_GetZelle(row, column);
    return (cell && cell->FRow == row && cell->FColumn == column) ? cell : nullptr;
}

void CKQContentGrid::ensureCell(int r, int c)
{
    if (KQ_GetZelle(r, c))
        return;
    auto *cell = new CKQContentGridZelle(this, FGridCtrl, r, c);
    m_cells.append(cell);
    m_cover[(r - 1) * FAnzColumns + (c - 1)] = cell;
}

void CKQContentGrid::ensureCells()
{
    for (int r = 1; r <= FAnzRows; ++r)
        for (int c = 1; c <= FAnzColumns; ++c)
            ensureCell(r, c);
    // Column handles belong to the first row of a resizable grid (the drag itself is not built here).
    for (CKQContentGridZelle *cell : std::as_const(m_cells)) {
        TKQContentGridSplitter s = tkqcgs_none;
        if (FResizeable && cell->FRow == 1) {
            s = tkqcgs_both;
            if (cell->FColumn == 1)
                s = tkqcgs_right;
            if (cell->FColumn + cell->FColumnSpan - 1 >= FAnzColumns)
                s = tkqcgs_left;
            if (FAnzColumns == 1)
                s = tkqcgs_one_column;
        }
        cell->KQ_SetSplitter(s);
    }
}

void CKQContentGrid::removeCell(CKQContentGridZelle *cell)
{
    if (!cell)
        return;
    m_cells.removeOne(cell);
    for (auto &p : m_cover)
        if (p == cell)
            p = nullptr;
    QWidget *w = cell;
    KX_Ctrl_Free(w);
}

void CKQContentGrid::addRow()
{
    ++FAnzRows;
    m_rowHeights.append(32.0);
    rebuildCover();
    for (int c = 1; c <= FAnzColumns; ++c)
        ensureCell(FAnzRows, c);
}

void CKQContentGrid::addColumn()
{
    ++FAnzColumns;
    m_colValues.append(1.0);
    rebuildCover();
    for (int r = 1; r <= FAnzRows; ++r)
        ensureCell(r, FAnzColumns);
}

void CKQContentGrid::removeLastRow()
{
    const int r = FAnzRows;
    for (int c = 1; c <= FAnzColumns; ++c)
        removeCell(KQ_GetZelle(r, c));
    --FAnzRows;
    m_rowHeights.removeLast();
    rebuildCover();
}

void CKQContentGrid::removeLastColumn()
{
    const int c = FAnzColumns;
    for (int r = 1; r <= FAnzRows; ++r)
        removeCell(KQ_GetZelle(r, c));
    --FAnzColumns;
    m_colValues.removeLast();
    rebuildCover();
}

void CKQContentGrid::KQ_SetDimension(int rows, int columns)
{
    if (rows < 0)
        rows = FAnzRows;
    if (columns < 0)
        columns = FAnzColumns;
    KQGrid_CheckDimension(rows, columns);
    auto setColumns = [&] {
        while (FAnzColumns < columns)
            addColumn();
        while (FAnzColumns > columns)
            removeLastColumn();
    };
    auto setRows = [&] {
        while (FAnzRows < rows)
            addRow();
        while (FAnzRows > rows)
            removeLastRow();
    };
    if (!FTabDown) {
        setColumns();
        setRows();
    } else {
        setRows();
        setColumns();
    }
    FColumnBreiten.resize(FAnzColumns);
    ensureCells();
    KQ_SetNeedResize();
}

void CKQContentGrid::KQ_SetZellenCtrl(int row, int column, QWidget *ctrl)
{
    if (!ctrl)
        return;
    if (row < 1 || column < 1) {
        ctrl->setVisible(false);
        return;
    }
    if (CKQContentGridZelle *cell = KQ_GetZelle(row, column))
        cell->SetZellenControl(ctrl);
}

void CKQContentGrid::KQ_SetZellenColumnSpan(int row, int column, int span)
{
    CKQContentGridZelle *item = KQ_GetZellenItem(row, column);
    if (!item)
        return;
    span = qBound(1, span, FAnzColumns - column + 1);
    for (int r = row; r <= row + item->FRowSpan - 1; ++r)
        for (int c = column + item->FColumnSpan; c <= column + span - 1; ++c) {
            CKQContentGridZelle *cell = KQ_GetZelle(r, c);
            if (cell && cell != item)
                removeCell(cell);
        }
    item->FColumnSpan = span;
    rebuildCover();
    ensureCells();
    KQ_SetNeedResize();
}

void CKQContentGrid::KQ_SetZellenRowSpan(int row, int column, int span)
{
    CKQContentGridZelle *item = KQ_GetZellenItem(row, column);
    if (!item)
        return;
    span = qBound(1, span, FAnzRows - row + 1);
    for (int r = row + item->FRowSpan; r <= row + span - 1; ++r)
        for (int c = column; c <= column + item->FColumnSpan - 1; ++c) {
            CKQContentGridZelle *cell = KQ_GetZelle(r, c);
            if (cell && cell != item)
                removeCell(cell);
        }
    item->FRowSpan = span;
    rebuildCover();
    ensureCells();
    KQ_SetNeedResize();
}

void CKQContentGrid::KQ_DefZeile(const QString &format, const QString &row)
{
    bool ok = false;
    int r = row.toInt(&ok);
    if (!ok)
        r = 0;
    if (r < 1 || r > FAnzRows)
        return;
    FAddCurrRow = r;
    FAddCurrColumn = 1;
    const QStringList parts = KQUtils_Split(format);
    if (parts.size() != FAnzColumns)
        throw EKQ_Exception(QStringLiteral("CKQContentGrid.KQ_AddZeile: Übergebenes Spaltenformat ") + "'"
                            + format + "'" + QStringLiteral(" für Zeile ") + "'" + row + "'"
                            + QStringLiteral(" entspricht nicht aktuelles Grid (#Spalten:")
                            + QString::number(FAnzColumns) + ")!");
    int start = 1;
    int joins = 0;
    auto flush = [&] {
        if (joins > 0)
            KQ_SetZellenColumnSpan(r, start, joins + 1);
    };
    for (int c = 1; c <= parts.size(); ++c) {
        if (c > 1 && parts[c - 1] == QLatin1String("Join")) {
            ++joins;
            continue;
        }
        flush();
        start = c;
        joins = 0;
    }
    flush();
    ensureCells();
}

void CKQContentGrid::KQ_AddZeile(const QString &format)
{
    KQGrid_CheckDimension(FAnzRows + 1, FAnzColumns);
    addRow();
    ensureCells();
    KQ_DefZeile(format, QString::number(FAnzRows));
}

void CKQContentGrid::KQ_SetColumnsWidth(const QString &text)
{
    FColumnBreiten = KQGrid_ColumnWidths(KQUtils_StrToFloatArray(text), FAnzColumns);
    KQ_ApplyColumnsWidth();
}

bool CKQContentGrid::KQ_SetColumnsWidth(const QVector<double> &widths)
{
    FColumnBreiten = widths;
    FColumnBreiten.resize(FAnzColumns);
    const bool before = FKQBase.State.contains(tkqbs_needResize);
    FKQBase.State -= tkqbs_needResize;
    KQ_ApplyColumnsWidth();
    const bool result = FKQBase.State.contains(tkqbs_needResize);
    if (before)
        FKQBase.State += tkqbs_needResize;
    else
        FKQBase.State -= tkqbs_needResize;
    if (result) {
        if (FOnColumnResized)
            FOnColumnResized(this);
        KQ_SetNeedResize();
    }
    return result;
}

void CKQContentGrid::KQ_ApplyColumnsWidth()
{
    for (int c = 0; c < FAnzColumns && c < FColumnBreiten.size(); ++c) {
        if (std::llround(m_colValues[c] * 1000) != std::llround(FColumnBreiten[c] * 1000)) {
            m_colValues[c] = FColumnBreiten[c];
            KQ_SetNeedResize();
        }
    }
}

void CKQContentGrid::KQ_AddChild(QObject *child)
{
    QWidget *c = KX_GetTControlOfObject(child);
    if (!c)
        return;
    if (c == FGridCtrl) {
        CKQContent::KQ_AddChild(c);
        return;
    }
    if (!c->parentWidget()) {
        if (FAddCurrRow > FAnzRows || FAddCurrColumn > FAnzColumns)
            return; // every cell is filled: the child is not placed
        KQ_SetZellenCtrl(FAddCurrRow, FAddCurrColumn, c);
        CKQContentGridZelle *item = KQ_GetZellenItem(FAddCurrRow, FAddCurrColumn);
        if (!item)
            throw EKQ_Exception(
                QStringLiteral("Interner Gridfehler - Zellensteuerungsitem (r%1c%2) nicht vorhanden!")
                    .arg(FAddCurrRow)
                    .arg(FAddCurrColumn));
        FAddCurrColumn += qMax(1, item->FColumnSpan);
        if (FAddCurrColumn > FAnzColumns) {
            FAddCurrColumn = 1;
            ++FAddCurrRow;
        }
    }
    CKQContent::KQ_AddChild(c);
}

// ---- Layout
// -------------------------------------------------------------------------------------------------

void CKQContentGrid::KQ_PreResize()
{
    if (FGridBreite != 0)
        FKQBase.ResizeBreite = FGridBreite;
    if (FGridHoehe != 0)
        FKQBase.ResizeHoehe = FGridHoehe;
}

QVector<double> CKQContentGrid::KQ_DoResizeRows()
{
    QVector<double> heights(FAnzRows, 0.0);
    const qreal w = FKQBase.ResizeBreite != 0 ? FKQBase.ResizeBreite : FGridBreite;
    for (int r = 1; r <= FAnzRows; ++r) {
        double tallest = 0;
        for (int c = 1; c <= FAnzColumns; ++c) {
            CKQContentGridZelle *cell = KQ_GetZellenItem(r, c);
            if (!cell)
                continue;
            cell->KQ_ApplyChanges();
            qreal cw = 0;
            for (int k = c; k < c + cell->FColumnSpan && k <= FAnzColumns; ++k)
                cw += FColumnBreiten.value(k - 1) / 100.0 * w;
            if (cw != 0)
                tallest = qMax<double>(tallest, cell->KQ_Resize(cw, -1));
        }
        heights[r - 1] = KQGrid_RowHeight(tallest);
    }
    return heights;
}

qreal CKQContentGrid::KQ_DoResize()
{
    const QVector<double> heights = KQ_DoResizeRows();
    double total = 0;
    for (int i = 0; i < heights.size(); ++i) {
        if (m_rowHeights[i] != heights[i])
            m_rowHeights[i] = heights[i];
        total += heights[i];
    }
    if (total == 0)
        total = 10;
    const QMarginsF p = KQ_Padding();
    const int lw = qMax(1, qRound(FKQBase.ResizeBreite - p.left() - p.right()));
    if (FGridCtrl->width() != lw || FGridCtrl->height() != qRound(total))
        FGridCtrl->setGeometry(qRound(p.left()), qRound(p.top()), lw, qRound(total));
    placeCells();
    return total + p.top() + p.bottom();
}

void CKQContentGrid::placeCells()
{
    // Percent columns share the layout's width by their share of the sum of all column values.
    double sum = 0;
    for (double v : std::as_const(m_colValues))
        sum += v;
    const double W = FGridCtrl->width();
    QVector<double> xs(FAnzColumns + 1, 0.0);
    for (int c = 0; c < FAnzColumns; ++c)
        xs[c + 1] = xs[c] + (sum > 0 ? m_colValues[c] / sum * W : 0);
    QVector<double> ys(FAnzRows + 1, 0.0);
    for (int r = 0; r < FAnzRows; ++r)
        ys[r + 1] = ys[r] + m_rowHeights[r];
    for (CKQContentGridZelle *cell : std::as_const(m_cells)) {
        const int r1 = qMin(FAnzRows, cell->FRow + cell->FRowSpan - 1);
        const int c1 = qMin(FAnzColumns, cell->FColumn + cell->FColumnSpan - 1);
        const int x0 = qRound(xs[cell->FColumn - 1]);
        const int y0 = qRound(ys[cell->FRow - 1]);
        const QRect g(x0, y0, qRound(xs[c1]) - x0, qRound(ys[r1]) - y0);
        if (cell->geometry() != g)
            cell->setGeometry(g);
    }
}

void CKQContentGrid::placeLayout()
{
    const QRect r = QRectF(rect()).marginsRemoved(KQ_Padding()).toRect();
    if (FGridCtrl->geometry().topLeft() != r.topLeft() || FGridCtrl->width() != r.width())
        FGridCtrl->setGeometry(r.x(), r.y(), r.width(), FGridCtrl->height());
}

void CKQContentGrid::resizeEvent(QResizeEvent *event)
{
    CKQContent::resizeEvent(event);
    placeLayout();
    placeCells();
}
