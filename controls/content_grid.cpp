// The content grid and its cells (column resizing: content_grid_resize.cpp).
#include "controls/content_grid.h"

#include "controls/gui_helpers.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QResizeEvent>

#include <cmath>

// ---- Pure arithmetic
// ----------------------------------------------------------------------------------------

QVector<double> KQGrid_ColumnWidths(const QVector<double> &values, int columns)
{
    // A negative column count gives an empty result, as the loop below does not run either.
    QVector<double> w(qMax(0, columns), 0.0);
    double rest = 100.0;
    int nonZero = 0;
    for (int c = 0; c < columns; ++c) {
        // With the values {50} and three columns, the first takes 50, the second 50 / 2 = 25 and
        // the third 25 / 1 = 25, so the missing ones end up equal.
        double v = c < values.size() ? values[c] : rest / (columns - c);
        // {80, 40} becomes 80 and 20: earlier columns win, and later ones get what is left.
        if (v > rest)
            v = rest;
        if (v != 0)
            ++nonZero;
        w[c] = v;
        rest -= v;
    }
    // {30, 0, 30} leaves 40, so each non-zero column gains 20 and the result is {50, 0, 50}. A
    // column given as 0 stays at 0, and the nonZero test avoids a division by zero when all are 0.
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
    // The product needs its own limit: 10000 rows and 500 columns both pass the checks above, yet
    // together they would make 5000000 cells.
    KQLayout_CheckBound(QStringLiteral("Grid-Zellen"), double(rows) * double(columns), 0, KQ_GRID_MAX_CELLS);
}

// ---- Frame record
// -------------------------------------------------------------------------------------------

void _CKQContentGrid_Frame_Props::RandFarbe_Set(const QString &v)
{
    // With a grid attached the colour is stored in the grid as its cells' default, and the
    // record's own value is not touched. Without one, as before the grid's constructor sets the
    // pointer and after its destructor clears it, this is a plain frame record.
    if (ParentGridContent)
        ParentGridContent->ZellenRand_Set(v);
    else
        CKQCtrl_Frame_Props::RandFarbe_Set(v);
}

QString _CKQContentGrid_Frame_Props::RandFarbe_Get() const
{
    // Reads from the same place the setter writes to, so the two must change together.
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
    // The name is built once from the position at creation, for example "name_cell_r2c3". Renaming
    // the grid later renames only FGridCtrl, not the cells.
    if (grid && !grid->objectName().isEmpty())
        setObjectName(QStringLiteral("%1_cell_r%2c%3").arg(grid->objectName()).arg(row).arg(column));
    setFocusPolicy(Qt::NoFocus);
    // Qt does not show a child added to an already visible parent by itself, and cells are also
    // created while the grid is on screen.
    setVisible(true);
}

CKQContentGridZelle::~CKQContentGridZelle() = default;

void CKQContentGridZelle::SetZellenControl(QWidget *ctrl)
{
    // Setting the same control again must not free it. The pointer is cleared first, so code that
    // runs during the freeing finds the cell empty. Passing null therefore empties the cell and
    // frees its control.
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

QWidget *CKQContentGridZelle::TakeZellenControl()
{
    // Once the pointer is cleared, a following SetZellenControl no longer frees this control. It
    // is still a Qt child of the cell, though, so the caller must reparent it before the cell is
    // destroyed.
    QWidget *c = FZellenCtrl.data();
    FZellenCtrl = nullptr;
    return c;
}

void CKQContentGridZelle::UpdateZellenCtrl()
{
    if (!FZellenCtrl)
        return;
    // setParent hides a widget in Qt, so a control that has just moved in has to be shown again.
    FZellenCtrl->setVisible(true);
    // Nested containers fill the cell through their alignment; other controls keep theirs, and
    // placeCtrl positions those that are neither client- nor contents-aligned.
    if (auto *c = qobject_cast<CKQContent *>(FZellenCtrl.data()))
        c->KQ_SetAlign(TKQAlign::Client);
    placeCtrl();
    placeSplitters();
    KQ_SetNeedResize();
}

void CKQContentGridZelle::placeCtrl()
{
    QWidget *c = FZellenCtrl.data();
    if (!c || !KX_Ctrl_IsAlive(c))
        return;
    auto *base = qobject_cast<CKQCtrl_Base *>(c);
    if (base && (base->KQ_Align() == TKQAlign::Client || base->KQ_Align() == TKQAlign::Contents))
        return; // placed by the cell's own realign
    const QMarginsF m = base ? base->KQ_Margins() : QMarginsF();
    const QRectF inner = QRectF(rect()).marginsRemoved(KQ_Padding());
    // Margins wider than the cell would give a negative width, so it stops at 0.
    const qreal w = qMax<qreal>(0, inner.width() - m.left() - m.right());
    // With an inner top of 0, an inner height of 40 and a control 20 high, y is 10. A control
    // taller than the cell sticks out equally above and below. The vertical margins play no part
    // here.
    const qreal y = inner.top() + (inner.height() - c->height()) / 2; // centred vertically
    const QRect g(qRound(inner.left() + m.left()), qRound(y), qRound(w), c->height());
    if (c->geometry() != g)
        c->setGeometry(g);
}

void CKQContentGridZelle::resizeEvent(QResizeEvent *event)
{
    CKQCtrl_Base::resizeEvent(event);
    placeCtrl();
    placeSplitters();
}

void CKQContentGridZelle::KQ_ApplyChanges()
{
    // With this flag the whole exchange with the control is skipped: no border moves, no grid
    // default is filled in and the alignment stays as it is.
    if (NoApplyOfChild) {
        CKQCtrl_Base::KQ_ApplyChanges();
        return;
    }
    static const QString kNone = QStringLiteral("NONE");
    QWidget *c = FZellenCtrl.data();
    // A control that is no longer alive counts as no control, so its frame record is not touched.
    if (c && !KX_Ctrl_IsAlive(c))
        c = nullptr;
    auto *ctrlBase = c ? dynamic_cast<IKQCtrl_Base *>(c) : nullptr;
    auto *ctrlFrame = ctrlBase ? KQCtrl_As<IKQCtrl_Frame>(c) : nullptr;

    // The cell draws its control's border: border thickness, colour and distance move from the control's
    // record into the cell's; the fill is shown by both. A value moves only while the control has one, so
    // a later change of another frame property does not wipe what moved before.
    CKQCtrl_Frame_Props copy(nullptr);
    // The new frame is built up in a copy that starts from the cell's current values, so whatever
    // is not replaced below survives, including what an earlier pass moved here.
    copy.Assign(KQ_Frame());
    if (ctrlFrame) {
        CKQCtrl_Frame_Props *rec = ctrlFrame->KQ_Frame();
        if (rec->Changed()) {
            if (!rec->RandDicke().isEmpty()) {
                copy.setRandDicke(rec->RandDicke());
                rec->setRandDicke(QString());
            }
            const QString rand = rec->RandFarbe();
            // The control keeps its "NONE", so the next pass takes this branch again. The emptied
            // colour in the copy is what lets the grid's default in further down.
            if (rand == kNone) {
                copy.setRandFarbe(QString()); // the cell shows the grid's default, the control none
            } else if (!rand.isEmpty()) {
                copy.setRandFarbe(rand);
                rec->setRandFarbe(QString());
            }
            // The -1 left in the control fails the > 0 test on the next pass, so the moved
            // distance stays in the cell. A cell whose own distance is 0 keeps that 0.
            if (rec->RandAbstand() > 0 && copy.RandAbstand() != 0) {
                copy.setRandAbstand(rec->RandAbstand());
                rec->setRandAbstand(-1);
            }
            // The fill is copied even when it is empty, which clears the cell's colour and lets
            // the grid's default apply below.
            copy.setFuellFarbe(rec->FuellFarbe());
        }
        // Later changes of the control's frame reach the cell.
        rec->setBaseCtrl(this);
    }
    if (FOwnerGrid) {
        // The grid's colours only fill gaps; a colour from the control or already in the cell's
        // record takes precedence.
        if (copy.RandFarbe().isEmpty())
            copy.setRandFarbe(FOwnerGrid->ZellenRand());
        if (copy.FuellFarbe().isEmpty())
            copy.setFuellFarbe(FOwnerGrid->ZellenBackColor());
    }
    KQ_Frame()->Assign(&copy);
    // A pending apply on the cell is passed on to the control, whose record may just have lost its
    // border values.
    if (FKQBase.State.contains(tkqbs_NeedApplyChanges) && ctrlBase)
        ctrlBase->KQ_SetNeedApplyChanges();

    CKQCtrl_Base::KQ_ApplyChanges();
    // Cells lie edge to edge in the rectangles computed by placeCells, so a cell has no margins of
    // its own.
    KQ_SetMargins(QMarginsF());

    if (FSplitter != tkqcgs_none) {
        // The control fills the cell under the handles; the cell's inner spacing becomes its margins.
        if (auto *ctrl = qobject_cast<CKQCtrl_Base *>(c)) {
            ctrl->KQ_SetAlign(TKQAlign::Contents);
            // The spacing moves only once. On the next pass the padding is already zero, and
            // without this test it would overwrite the control's margins with zeros.
            if (!KQ_Padding().isNull()) {
                ctrl->KQ_SetMargins(KQ_Padding());
                KQ_SetPadding(QMarginsF());
            }
        }
        placeSplitters();
    }
}

qreal CKQContentGridZelle::KQ_DoResize()
{
    QWidget *c = FZellenCtrl.data();
    // An empty cell asks for no height; a row made only of such cells falls back to the minimum of
    // KQGrid_RowHeight.
    if (!c || !KX_Ctrl_IsAlive(c))
        return 0;
    const qreal w = KX_Ctrl_InnerWidth(this, FKQBase.ResizeBreite);
    qreal h = 0;
    QMarginsF m;
    if (auto *base = qobject_cast<CKQCtrl_Base *>(c)) {
        m = base->KQ_Margins();
        // The control gets the width left between its margins, at least 1, and answers the height
        // it needs at that width.
        h = base->KQ_Resize(qMax<qreal>(1, w - m.left() - m.right()), -1);
    } else if (auto *ib = dynamic_cast<IKQCtrl_Base *>(c)) {
        h = ib->KQ_Resize(w, -1);
    } else {
        // A plain widget cannot compute a height for a width, so only its width is set and its
        // present height counts.
        if (c->width() != qRound(w))
            c->resize(qRound(w), c->height());
        h = c->height();
    }
    // A control 20 high with margins of 3 above and below and a frame share of 2 gives 28. For
    // controls that are not CKQCtrl_Base the margins are zero.
    const qreal result = h + KQ_Frame_Rand() + m.top() + m.bottom();
    // The control's height may just have changed, and the vertical centring depends on it.
    placeCtrl();
    return result;
}

void CKQContentGridZelle::KQ_CheckIfChildIsInView(QWidget *child_ctrl)
{
    Q_UNUSED(child_ctrl);
    // The cell passes itself on instead of the child, so the check concerns the whole cell
    // whichever child asked.
    CKQCtrl_Base::KQ_CheckIfChildIsInView(this);
}

void CKQContentGridZelle::KQ_OnRechtsKlick(QObject *Sender, bool &handled)
{
    // With FRKToCellObject the cell handles the right click itself. Otherwise its control gets it,
    // with the cell as sender; if there is no suitable control, handled keeps its value.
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
    // The record is created as an argument of the base constructor, before this grid is complete,
    // so the link can only be set here.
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
    // Only the pointers are dropped. The cells are children of FGridCtrl and are destroyed with it
    // through Qt's parent chain.
    m_cells.clear();
    m_cover.clear();
}

void CKQContentGrid::SetResizeable(bool v)
{
    FResizeable = v;
    UpdateSplitters();
}

void CKQContentGrid::ZellenRand_Set(const QString &v)
{
    // The colour is only stored here; a cell reads it in its KQ_ApplyChanges when it has none of
    // its own.
    FZellenRand = v;
    UpdateSplitters();
}

void CKQContentGrid::ZellenBackColor_Set(const QString &v)
{
    FZellenBackColor = v;
    UpdateSplitters();
}

void CKQContentGrid::syncCounts()
{
    FAnzRows = m_rows;
    FAnzColumns = m_cols;
}

void CKQContentGrid::rebuildCover()
{
    // m_cells is the source and the cover is derived from it, so it is refilled completely after a
    // change of the counts or of a span. A spanning cell appears at every position it covers.
    m_cover.fill(nullptr, m_rows * m_cols);
    for (CKQContentGridZelle *cell : std::as_const(m_cells)) {
        // The clipping keeps the writes below inside the table.
        const int r1 = qMin(m_rows, cell->FRow + cell->FRowSpan - 1);
        const int c1 = qMin(m_cols, cell->FColumn + cell->FColumnSpan - 1);
        for (int r = cell->FRow; r <= r1; ++r)
            for (int c = cell->FColumn; c <= c1; ++c)
                m_cover[(r - 1) * m_cols + (c - 1)] = cell;
    }
}

CKQContentGridZelle *CKQContentGrid::KQ_GetZelle(int row, int column) const
{
    if (row < 1 || column < 1 || row > m_rows || column > m_cols)
        return nullptr;
    // Row-major index: with 3 columns, position (2, 1) is entry 3.
    return m_cover.value((row - 1) * m_cols + (column - 1));
}

CKQContentGridZelle *CKQContentGrid::KQ_GetZellenItem(int row, int column) const
{
    // The qualified call bypasses overrides in derived grids, so the answer comes from this
    // object's own table. The table code here relies on that throughout.
    CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZelle(row, column);
    // For a cell at (1, 1) spanning two columns, KQ_GetZelle(1, 2) returns that cell, but this
    // method returns null.
    return (cell && cell->FRow == row && cell->FColumn == column) ? cell : nullptr;
}

void CKQContentGrid::ensureCell(int r, int c)
{
    // A position covered by a span counts as filled, so no cell is created underneath it.
    if (CKQContentGrid::KQ_GetZelle(r, c))
        return;
    auto *cell = new CKQContentGridZelle(this, FGridCtrl, r, c);
    m_cells.append(cell);
    // This needs a cover that already has the current size, which is why addRow and addColumn call
    // rebuildCover first.
    m_cover[(r - 1) * m_cols + (c - 1)] = cell;
}

void CKQContentGrid::UpdateSplitters()
{
    // Removing cells and narrowing spans leave positions without a cell; they are filled here
    // before the handle kinds are set.
    for (int r = 1; r <= m_rows; ++r)
        for (int c = 1; c <= m_cols; ++c)
            ensureCell(r, c);
    for (CKQContentGridZelle *cell : std::as_const(m_cells)) {
        cell->KQ_SetSplitter(KQGrid_SplitterKind(FResizeable, cell->FRow, cell->FColumn,
                                                 cell->FColumn + cell->FColumnSpan - 1, m_cols));
    }
}

void CKQContentGrid::removeCell(CKQContentGridZelle *cell)
{
    if (!cell)
        return;
    // The cell leaves the list and every cover position of its span before it is freed, so no
    // stale pointer stays in the table. A control still inside goes with it as its child.
    m_cells.removeOne(cell);
    for (auto &p : m_cover)
        if (p == cell)
            p = nullptr;
    QWidget *w = cell;
    KX_Ctrl_Free(w);
}

void CKQContentGrid::addRow()
{
    ++m_rows;
    m_rowHeights.append(32.0);
    rebuildCover();
    for (int c = 1; c <= m_cols; ++c)
        ensureCell(m_rows, c);
}

void CKQContentGrid::addColumn()
{
    ++m_cols;
    m_colValues.append(1.0);
    // A new column shifts the row-major indexes: going from 2 to 3 columns moves (2, 1) from entry
    // 2 to entry 3. The cover therefore has to be rebuilt before ensureCell uses it.
    rebuildCover();
    for (int r = 1; r <= m_rows; ++r)
        ensureCell(r, m_cols);
}

void CKQContentGrid::removeLastRow()
{
    const int r = m_rows;
    // The row must still be counted here, since KQ_GetZelle answers null beyond m_rows. A cell
    // that reaches this row through a span from above is removed as a whole, and UpdateSplitters
    // later fills the positions it leaves. Positions already cleared give null, which removeCell
    // ignores.
    for (int c = 1; c <= m_cols; ++c)
        removeCell(CKQContentGrid::KQ_GetZelle(r, c));
    --m_rows;
    m_rowHeights.removeLast();
    rebuildCover();
}

void CKQContentGrid::removeLastColumn()
{
    const int c = m_cols;
    // As with rows, a cell spanning into the last column from the left is removed entirely, along
    // with its control.
    for (int r = 1; r <= m_rows; ++r)
        removeCell(CKQContentGrid::KQ_GetZelle(r, c));
    --m_cols;
    m_colValues.removeLast();
    rebuildCover();
}

void CKQContentGrid::KQ_SetDimension(int rows, int columns)
{
    if (rows < 0)
        rows = m_rows;
    if (columns < 0)
        columns = m_cols;
    // Checked before anything changes, so a refused size leaves the grid as it was.
    KQGrid_CheckDimension(rows, columns);
    auto setColumns = [&] {
        while (m_cols < columns)
            addColumn();
        while (m_cols > columns)
            removeLastColumn();
    };
    auto setRows = [&] {
        while (m_rows < rows)
            addRow();
        while (m_rows > rows)
            removeLastRow();
    };
    // The order decides in which order cells are created. Starting from an empty grid, adding
    // columns first creates no cells, and each new row then brings its cells from left to right.
    // With FTabDown it is the reverse, column by column.
    if (!FTabDown) {
        setColumns();
        setRows();
    } else {
        setRows();
        setColumns();
    }
    syncCounts();
    // New columns get 0 percent in the model until widths are set, and KQ_DoResizeRows does not
    // measure cells of width 0. The count must be synchronised before this.
    FColumnBreiten.resize(FAnzColumns);
    UpdateSplitters();
    KQ_SetNeedResize();
}

void CKQContentGrid::KQ_SetZellenCtrl(int row, int column, QWidget *ctrl)
{
    // Null does not empty the cell; it is simply ignored.
    if (!ctrl)
        return;
    if (row < 1 || column < 1) {
        // A position below 1 means the control has no place in the grid, so it is hidden instead
        // of being left visible elsewhere.
        ctrl->setVisible(false);
        return;
    }
    // A position under a span leads to the spanning cell, whose previous control is then freed.
    // Beyond the table nothing happens.
    if (CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZelle(row, column))
        cell->SetZellenControl(ctrl);
}

void CKQContentGrid::KQ_SetZellenColumnSpan(int row, int column, int span)
{
    CKQContentGridZelle *item = CKQContentGrid::KQ_GetZellenItem(row, column);
    if (!item)
        return;
    // In a grid of 4 columns, a span of 5 at column 3 becomes 2.
    span = qBound(1, span, m_cols - column + 1);
    // Only the newly covered columns are walked, so narrowing a span removes nothing. Cells
    // swallowed by a wider span are freed together with their controls.
    for (int r = row; r <= row + item->FRowSpan - 1; ++r)
        for (int c = column + item->FColumnSpan; c <= column + span - 1; ++c) {
            CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZelle(r, c);
            if (cell && cell != item)
                removeCell(cell);
        }
    item->FColumnSpan = span;
    // The cover must show the new span before UpdateSplitters looks for gaps; otherwise positions
    // released by a narrower span would still seem filled and get no cell.
    rebuildCover();
    UpdateSplitters();
    KQ_SetNeedResize();
}

void CKQContentGrid::KQ_SetZellenRowSpan(int row, int column, int span)
{
    CKQContentGridZelle *item = CKQContentGrid::KQ_GetZellenItem(row, column);
    if (!item)
        return;
    // Same procedure as for the column span, bounded by the rows from the anchor down to the last
    // one.
    span = qBound(1, span, m_rows - row + 1);
    for (int r = row + item->FRowSpan; r <= row + span - 1; ++r)
        for (int c = column; c <= column + item->FColumnSpan - 1; ++c) {
            CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZelle(r, c);
            if (cell && cell != item)
                removeCell(cell);
        }
    item->FRowSpan = span;
    rebuildCover();
    UpdateSplitters();
    KQ_SetNeedResize();
}

void CKQContentGrid::KQ_DefZeile(const QString &format, const QString &row)
{
    bool ok = false;
    int r = row.toInt(&ok);
    if (!ok)
        r = 0;
    // Text that is not a number becomes row 0 and is ignored here without an error, like any row
    // outside the grid.
    if (r < 1 || r > FAnzRows)
        return;
    // The next parentless children passed to KQ_AddChild start at the first cell of this row.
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
    // For the entries 50, Join, Join, 20 the run starts at column 1 and counts two joins; the
    // entry in column 4 then triggers a span of 3 at column 1.
    auto flush = [&] {
        if (joins > 0)
            KQ_SetZellenColumnSpan(r, start, joins + 1);
    };
    for (int c = 1; c <= parts.size(); ++c) {
        // A "Join" in the first column has no cell to its left and is treated as an ordinary
        // entry.
        if (c > 1 && parts[c - 1] == QLatin1String("Join")) {
            ++joins;
            continue;
        }
        flush();
        start = c;
        joins = 0;
    }
    // Needed for a run of joins that reaches the last column, as no further entry follows to close
    // it.
    flush();
    UpdateSplitters();
}

void CKQContentGrid::KQ_AddZeile(const QString &format)
{
    // Through the dimension, so a grid of parts grows its parts too.
    KQ_SetDimension(FAnzRows + 1, -1);
    // FAnzRows already counts the added row here, so it is that row's number.
    KQ_DefZeile(format, QString::number(FAnzRows));
}

void CKQContentGrid::KQ_SetColumnsWidth(const QString &text)
{
    // Widths given as text are brought to a total of 100, whereas the overload for a vector takes
    // its values as they are and only adjusts their number.
    FColumnBreiten = KQGrid_ColumnWidths(KQUtils_StrToFloatArray(text), FAnzColumns);
    KQ_ApplyColumnsWidth();
}

bool CKQContentGrid::KQ_SetColumnsWidth(const QVector<double> &widths)
{
    FColumnBreiten = widths;
    FColumnBreiten.resize(FAnzColumns);
    // KQ_ApplyColumnsWidth returns nothing and reports a change only by requesting a resize. The
    // flag is therefore cleared, read after the call and put back, so a call that changes nothing
    // leaves an earlier request as it was.
    const bool before = FKQBase.State.contains(tkqbs_needResize);
    FKQBase.State -= tkqbs_needResize;
    KQ_ApplyColumnsWidth();
    const bool result = FKQBase.State.contains(tkqbs_needResize);
    if (before)
        FKQBase.State += tkqbs_needResize;
    else
        FKQBase.State -= tkqbs_needResize;
    if (result) {
        if (FResizeLiveUpdate)
            placeCells(); // the columns move at once; row heights follow with the layout pass
        if (FOnColumnResized)
            FOnColumnResized(this);
        KQ_SetNeedResize();
    }
    return result;
}

bool CKQContentGrid::SetLayoutColumnValue(int column, double value)
{
    if (column < 1 || column > m_cols)
        return false;
    // Compared to three decimals: 33.3331 and 33.3334 both give 33333 and count as equal, so
    // rounding noise does not trigger a new layout.
    if (std::llround(m_colValues[column - 1] * 1000) == std::llround(value * 1000))
        return false;
    m_colValues[column - 1] = value;
    return true;
}

void CKQContentGrid::KQ_ApplyColumnsWidth()
{
    for (int c = 1; c <= m_cols && c <= FColumnBreiten.size(); ++c)
        if (SetLayoutColumnValue(c, FColumnBreiten[c - 1]))
            KQ_SetNeedResize();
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
    // Only a control without a parent is assigned to a cell; one that already has a parent keeps
    // its place and is just passed to the base.
    if (!c->parentWidget()) {
        if (FAddCurrRow > FAnzRows || FAddCurrColumn > FAnzColumns)
            return; // every cell is filled: the child is not placed
        KQ_SetZellenCtrl(FAddCurrRow, FAddCurrColumn, c);
        // The current position must be the anchor of a cell; one covered by a span from elsewhere
        // yields no item and raises.
        CKQContentGridZelle *item = KQ_GetZellenItem(FAddCurrRow, FAddCurrColumn);
        if (!item)
            throw EKQ_Exception(
                QStringLiteral("Interner Gridfehler - Zellensteuerungsitem (r%1c%2) nicht vorhanden!")
                    .arg(FAddCurrRow)
                    .arg(FAddCurrColumn));
        // In a grid of 3 columns, a cell spanning 2 moves the position from column 1 to 3; the
        // next child moves it to 4, which wraps to column 1 of the next row.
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
    // A fixed width or height replaces the one given for this pass; 0 means none is fixed.
    if (FGridBreite != 0)
        FKQBase.ResizeBreite = FGridBreite;
    if (FGridHoehe != 0)
        FKQBase.ResizeHoehe = FGridHoehe;
}

QVector<double> CKQContentGrid::KQ_DoResizeRows()
{
    QVector<double> heights(m_rows, 0.0);
    const qreal w = FKQBase.ResizeBreite != 0 ? FKQBase.ResizeBreite : FGridBreite;
    for (int r = 1; r <= m_rows; ++r) {
        double tallest = 0;
        for (int c = 1; c <= m_cols; ++c) {
            CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZellenItem(r, c);
            // A spanning cell is measured once, at its anchor, and its full height counts towards
            // the anchor's row.
            if (!cell)
                continue;
            // Must come before measuring, because borders and margins moving between control and
            // cell change the height.
            cell->KQ_ApplyChanges();
            qreal cw = 0;
            // Two columns of 25 percent each at a width of 400 give a spanning cell 200.
            for (int k = c; k < c + cell->FColumnSpan && k <= m_cols; ++k)
                cw += FColumnBreiten.value(k - 1) / 100.0 * w;
            if (cw != 0)
                tallest = qMax<double>(tallest, cell->KQ_Resize(cw, -1));
        }
        heights[r - 1] = KQGrid_RowHeight(tallest);
    }
    return heights;
}

double CKQContentGrid::SetLayoutRowHeights(const QVector<double> &heights)
{
    double total = 0;
    // Surplus heights are ignored; rows without a new height keep the old one, which is not part
    // of the sum.
    for (int i = 0; i < m_rows && i < heights.size(); ++i) {
        if (m_rowHeights[i] != heights[i])
            m_rowHeights[i] = heights[i];
        total += heights[i];
    }
    return total;
}

void CKQContentGrid::PlaceLayout(qreal width, qreal height)
{
    const QMarginsF p = KQ_Padding();
    const int lw = qMax(1, qRound(width));
    if (FGridCtrl->width() != lw || FGridCtrl->height() != qRound(height))
        FGridCtrl->setGeometry(qRound(p.left()), qRound(p.top()), lw, qRound(height));
    // Runs even when the panel's size is unchanged, since row heights or column values may have
    // shifted inside it.
    placeCells();
}

qreal CKQContentGrid::KQ_DoResize()
{
    const QVector<double> heights = KQ_DoResizeRows();
    double total = SetLayoutRowHeights(heights);
    // Rows from KQ_DoResizeRows are at least 5 high, so a sum of 0 means there are none; the empty
    // grid still takes up 10.
    if (total == 0)
        total = 10;
    const QMarginsF p = KQ_Padding();
    PlaceLayout(FKQBase.ResizeBreite - p.left() - p.right(), total);
    return total + p.top() + p.bottom();
}

void CKQContentGrid::placeCells()
{
    // Percent columns share the layout's width by their share of the sum of all column values.
    double sum = 0;
    for (double v : std::as_const(m_colValues))
        sum += v;
    const double W = FGridCtrl->width();
    QVector<double> xs(m_cols + 1, 0.0);
    // xs[k] is the right edge of column k and the left edge of the next. The values act as
    // weights: 1, 1 and 2 at a width of 400 give 100, 100 and 200.
    for (int c = 0; c < m_cols; ++c)
        xs[c + 1] = xs[c] + (sum > 0 ? m_colValues[c] / sum * W : 0);
    QVector<double> ys(m_rows + 1, 0.0);
    for (int r = 0; r < m_rows; ++r)
        ys[r + 1] = ys[r] + m_rowHeights[r];
    for (CKQContentGridZelle *cell : std::as_const(m_cells)) {
        const int r1 = qMin(m_rows, cell->FRow + cell->FRowSpan - 1);
        const int c1 = qMin(m_cols, cell->FColumn + cell->FColumnSpan - 1);
        const int x0 = qRound(xs[cell->FColumn - 1]);
        const int y0 = qRound(ys[cell->FRow - 1]);
        // Edges are rounded, not widths, so neighbours share a border without gap or overlap.
        // Three equal columns in a width of 100 have edges 0, 33, 67 and 100.
        const QRect g(x0, y0, qRound(xs[c1]) - x0, qRound(ys[r1]) - y0);
        if (cell->geometry() != g)
            cell->setGeometry(g);
    }
}

void CKQContentGrid::placeLayout()
{
    const QRect r = QRectF(rect()).marginsRemoved(KQ_Padding()).toRect();
    // Only position and width follow the grid here; the panel's height comes from the row heights
    // through PlaceLayout.
    if (FGridCtrl->geometry().topLeft() != r.topLeft() || FGridCtrl->width() != r.width())
        FGridCtrl->setGeometry(r.x(), r.y(), r.width(), FGridCtrl->height());
}

void CKQContentGrid::resizeEvent(QResizeEvent *event)
{
    CKQContent::resizeEvent(event);
    // The panel must have its new width first, because placeCells computes the columns from it.
    placeLayout();
    placeCells();
}
