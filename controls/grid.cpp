// The scrollable table with fixed header rows and columns, its scroll parts and the grid box.
#include "controls/grid.h"

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "foundation/jump_history.h"

#include <cmath>

namespace {

constexpr qreal kScrollbarAllowance = 8.0; // the scroll box's room for a bar
// Upper limit, in percent of the table width, for all fixed columns together; KQGrid_SplitSums
// leaves the rest to the scrolling ones.
constexpr double kFixMaxPercent = 40.0;

} // namespace

// ---- Pure arithmetic
// ------------------------------------------------------------------------------------------

RKQGridShape KQGrid_Shape(int rows, int columns, int fixRows, int fixColumns)
{
    // Negative counts become 0, and fixed rows or columns that would cover the whole table are
    // dropped, so something is left to scroll. 5 rows with 2 fixed need 2 outer rows; 5 rows with
    // 5 fixed become 5 scrolling rows in 1 outer row.
    RKQGridShape s;
    s.rows = qMax(0, rows);
    s.columns = qMax(0, columns);
    s.fixRows = qMax(0, fixRows);
    s.fixColumns = qMax(0, fixColumns);
    if (s.rows <= s.fixRows)
        s.fixRows = 0;
    if (s.columns <= s.fixColumns)
        s.fixColumns = 0;
    s.outerRows = s.rows == 0 ? 0 : (s.fixRows == 0 ? 1 : 2);
    s.outerColumns = s.columns == 0 ? 0 : (s.fixColumns == 0 ? 1 : 2);
    return s;
}

RKQGridSplit KQGrid_SplitSums(const QVector<double> &widths, int fixColumns)
{
    // The widths are percentages of the table. Sums of 50 fixed and 50 scrolling become 40 and 60;
    // fixed sums up to 40 stay as they are, and then the scrolling sum is not rounded up to 100.
    RKQGridSplit s;
    for (int c = 0; c < widths.size(); ++c)
        (c < fixColumns ? s.fixSum : s.scrollSum) += widths[c];
    if (s.fixSum > kFixMaxPercent) {
        s.fixSum = kFixMaxPercent;
        s.scrollSum = 100.0 - kFixMaxPercent;
    }
    return s;
}

QString KQGrid_WidthList(const QVector<double> &widths, int from, int to, double sum)
{
    QString list;
    // from and to count from 1 and are both included. Widths 10, 30, 60 with from 2, to 3 and sum
    // 90 give about 33.3 and 66.7, the shares inside the scrolling part. A sum of 0 would divide
    // by zero, so the columns then share the part equally.
    const int n = to - from + 1;
    for (int c = from; c <= to; ++c) {
        const double v = sum != 0 ? widths.value(c - 1) / sum * 100 : 100.0 / n;
        list += QString::number(v, 'g', 15) + QLatin1Char(';');
    }
    return list.replace(QLatin1Char(','), QLatin1Char('.'));
}

RKQGridOuterColumns KQGrid_OuterColumns(const RKQGridSplit &split, bool hasFixColumns, qreal gridBreite,
                                        qreal passBreite)
{
    // The result holds the outer percentages and the fixed width in pixels. Without fixed columns
    // the sums are returned as they are.
    RKQGridOuterColumns o;
    o.pFix = split.fixSum;
    o.pScroll = split.scrollSum;
    if (!hasFixColumns)
        return o;
    if (gridBreite != 0 && passBreite > 0) {
        // With an own grid width the fixed share refers to that width and must be converted to the
        // visible one. Grid 1000, fixed 20 percent, visible 300: 200 is cut to half of 300, so
        // wFix is 150 and pFix 50. The cut keeps room for the scrolling columns.
        const qreal t = qMin<qreal>(std::trunc(o.pFix / 100 * gridBreite), passBreite / 2);
        o.pFix = t / passBreite * 100;
        o.pScroll = 100 - o.pFix;
    }
    o.wFix = std::trunc(o.pFix / 100 * passBreite);
    return o;
}

// ---- Scroll part
// ----------------------------------------------------------------------------------------------

CKQGridScroll::CKQGridScroll(QWidget *AOwner)
    : CKQScrollbox(AOwner, new CKQContentGrid(nullptr))
{
    // The typed pointer to the same grid that the scroll box holds as its content, so callers need
    // no cast.
    FGridContent = qobject_cast<CKQContentGrid *>(FScrollContent);
}

CKQCtrl_Base *CKQGridScroll::KQ_CreateContent()
{
    return new CKQContentGrid(this);
}

// ---- Grid
// ---------------------------------------------------------------------------------------------------

CKQGrid::CKQGrid(QWidget *AOwner)
    : CKQContentGrid(AOwner)
{
    // All four parts are built alike and stay for the life of the grid; KQ_SetDimension only
    // resizes them and moves them in and out of the outer cells.
    auto make = [this] {
        auto *p = new CKQGridScroll(this);
        p->SetNeverScrollbars(true);
        p->SetOnAfterScroll([this](CKQScrollbox *sb, QPointF pos, QPointF by) { PartScrolled(sb, pos, by); });
        p->hide(); // shown once a dimension places it into its outer cell
        KQ_AddChild(p);
        return p;
    };
    FGridCorner = make();
    FGridLeft = make();
    FGridTop = make();
    FGridInhalt = make();
    renameParts();
    connect(this, &QObject::objectNameChanged, this, [this] { renameParts(); });
    // Only the corner and the top part carry header rows, so column changes are listened for just
    // there. PartColumnResized passes them to the part below.
    FGridCorner->Grid()->SetOnColumnResized([this](CKQContentGrid *g) { PartColumnResized(g); });
    FGridTop->Grid()->SetOnColumnResized([this](CKQContentGrid *g) { PartColumnResized(g); });
    // The content part alone may show scroll bars; the other parts are moved along by
    // PartScrolled.
    FGridInhalt->SetNeverScrollbars(false);
    KQ_Frame()->setRandFarbe(QStringLiteral("000 000 000"));
}

CKQGrid::~CKQGrid() = default;

void CKQGrid::renameParts()
{
    if (objectName().isEmpty())
        return;
    // A grid named "g1" gets scroll parts "g1_sC", "g1_sL", "g1_sT", "g1_sI" and inner grids
    // "g1_gC" and so on.
    const std::pair<CKQGridScroll *, QChar> parts[] = {{FGridCorner, QLatin1Char('C')},
                                                       {FGridLeft, QLatin1Char('L')},
                                                       {FGridTop, QLatin1Char('T')},
                                                       {FGridInhalt, QLatin1Char('I')}};
    for (const auto &[p, letter] : parts) {
        if (!p)
            continue;
        p->setObjectName(objectName() + QStringLiteral("_s") + letter);
        p->Grid()->setObjectName(objectName() + QStringLiteral("_g") + letter);
    }
}

CKQGridScroll *CKQGrid::part(Part p) const
{
    switch (p) {
    case PartCorner:
        return FGridCorner;
    case PartTop:
        return FGridTop;
    case PartLeft:
        return FGridLeft;
    case PartInhalt:
        return FGridInhalt;
    }
    return nullptr;
}

bool CKQGrid::partUsed(Part p) const
{
    switch (p) {
    case PartCorner:
        return FAnzFixZeilen > 0 && FAnzFixSpalten > 0;
    case PartTop:
        return FAnzFixZeilen > 0;
    case PartLeft:
        return FAnzFixSpalten > 0;
    case PartInhalt:
        // After KQGrid_Shape a fixed count equals its total only when both are 0, so this is false
        // just for a table without rows and columns.
        return !(FAnzRows == FAnzFixZeilen && FAnzColumns == FAnzFixSpalten);
    }
    return false;
}

QList<CKQGrid::Part> CKQGrid::usedParts() const
{
    // Parts of the current shape that exist, fixed ones first; KQ_DoResize walks this list for
    // both of its sizing steps.
    QList<Part> used;
    for (Part p : {PartCorner, PartTop, PartLeft, PartInhalt})
        if (part(p) && partUsed(p))
            used << p;
    return used;
}

void CKQGrid::KQ_SetDimension(int rows, int columns)
{
    // A negative count keeps the present one. The fixed counts are passed on as last stored, so
    // fixed rows once dropped by KQGrid_Shape do not return when the table grows.
    if (rows < 0)
        rows = FAnzRows;
    if (columns < 0)
        columns = FAnzColumns;
    KQ_SetDimension(rows, columns, FAnzFixZeilen, FAnzFixSpalten);
}

void CKQGrid::KQ_SetDimension(int rows, int columns, int fixRows, int fixColumns)
{
    const RKQGridShape s = KQGrid_Shape(rows, columns, fixRows, fixColumns);
    KQGrid_CheckDimension(s.rows, s.columns); // the whole table, before anything changes

    // The parts leave their outer cells first: a removed or reused outer cell must not free them.
    for (Part p : {PartCorner, PartTop, PartLeft, PartInhalt}) {
        CKQGridScroll *sp = part(p);
        if (!sp)
            continue;
        if (auto *cell = qobject_cast<CKQContentGridZelle *>(sp->parentWidget())) {
            cell->TakeZellenControl();
            sp->hide();
            sp->setParent(this);
        }
    }
    // The base call below is given the outer shape of at most 2 by 2, not the table's. The table's
    // column widths are therefore saved and put back afterwards, then cut or filled with 0 to the
    // new column count.
    const QVector<double> widths = FColumnBreiten;
    // The base class manages the outer cells, each holding one scroll part; the table's real cells
    // live in the parts' inner grids.
    CKQContentGrid::KQ_SetDimension(s.outerRows, s.outerColumns);
    FAnzRows = s.rows;
    FAnzColumns = s.columns;
    FAnzFixZeilen = s.fixRows;
    FAnzFixSpalten = s.fixColumns;
    FColumnBreiten = widths;
    FColumnBreiten.resize(FAnzColumns);

    struct Share
    {
        Part p;
        int rows, columns, outerRow, outerColumn;
    };
    // 10 rows by 6 columns with 1 fixed row and 2 fixed columns: corner 1 by 2 in outer cell (1,
    // 1), top 1 by 4 in (1, 2), left 9 by 2 in (2, 1), content 9 by 4 in (2, 2). Without fixed
    // rows there is one outer row, and the content moves up to row 1.
    const Share shares[] = {
        {PartCorner, s.fixRows, s.fixColumns, 1, 1},
        {PartTop, s.fixRows, s.columns - s.fixColumns, 1, s.outerColumns},
        {PartLeft, s.rows - s.fixRows, s.fixColumns, s.outerRows, 1},
        {PartInhalt, s.rows - s.fixRows, s.columns - s.fixColumns, s.outerRows, s.outerColumns},
    };
    for (const Share &sh : shares) {
        CKQGridScroll *sp = part(sh.p);
        if (!sp)
            continue;
        if (!partUsed(sh.p)) {
            // An unused part is emptied and hidden but kept, so that a later dimension can use it
            // again.
            sp->Grid()->KQ_SetDimension(0, 0);
            sp->setVisible(false);
            continue;
        }
        sp->Grid()->SetTabDown(TabDown());
        sp->Grid()->KQ_SetDimension(sh.rows, sh.columns);
        CKQContentGrid::KQ_SetZellenCtrl(sh.outerRow, sh.outerColumn, sp);
        if (CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZelle(sh.outerRow, sh.outerColumn)) {
            cell->NoApplyOfChild = true;
            cell->KQ_Frame()->setRandAbstand(1);
        }
    }
    KQ_SetNeedResize();
}

CKQGrid::RKQPartCell CKQGrid::MapZelle(int row, int column) const
{
    // Rows and columns count from 1 over the whole table. With 1 fixed row and 2 fixed columns,
    // cell (3, 4) is cell (2, 2) of the content part and cell (1, 4) is cell (1, 2) of the top
    // part. The range is not checked here.
    RKQPartCell m;
    const bool fixRow = row <= FAnzFixZeilen;
    const bool fixColumn = column <= FAnzFixSpalten;
    m.part = fixRow ? (fixColumn ? FGridCorner : FGridTop) : (fixColumn ? FGridLeft : FGridInhalt);
    m.row = fixRow ? row : row - FAnzFixZeilen;
    m.column = fixColumn ? column : column - FAnzFixSpalten;
    return m;
}

CKQContentGridZelle *CKQGrid::KQ_GetZelle(int row, int column) const
{
    // Answers a cell of the table, not an outer cell. Code in this class that needs an outer cell
    // has to call the CKQContentGrid version by name.
    const RKQPartCell m = MapZelle(row, column);
    return m.part ? m.part->Grid()->KQ_GetZelle(m.row, m.column) : nullptr;
}

CKQContentGridZelle *CKQGrid::KQ_GetZellenItem(int row, int column) const
{
    const RKQPartCell m = MapZelle(row, column);
    return m.part ? m.part->Grid()->KQ_GetZellenItem(m.row, m.column) : nullptr;
}

void CKQGrid::KQ_SetZellenCtrl(int row, int column, QWidget *ctrl)
{
    // The control lands in the inner grid of the part that holds the cell; callers keep using
    // table coordinates.
    const RKQPartCell m = MapZelle(row, column);
    if (m.part)
        m.part->Grid()->KQ_SetZellenCtrl(m.row, m.column, ctrl);
}

void CKQGrid::KQ_SetZellenColumnSpan(int row, int column, int span)
{
    // Split only when the span really reaches past the last fixed column.
    if (column <= FAnzFixSpalten && column + span - 1 > FAnzFixSpalten) {
        // A cell cannot reach across two parts, so the span is divided at the border. With 2 fixed
        // columns, column 2 and span 3: k = 1 stays in the fixed part, and the remaining 2 start
        // at column 3, the first column of the scrolling part.
        const int k = FAnzFixSpalten - column + 1;
        const RKQPartCell a = MapZelle(row, column);
        const RKQPartCell b = MapZelle(row, column + k);
        if (a.part)
            a.part->Grid()->KQ_SetZellenColumnSpan(a.row, a.column, k);
        if (b.part)
            b.part->Grid()->KQ_SetZellenColumnSpan(b.row, b.column, span - k);
    } else {
        const RKQPartCell m = MapZelle(row, column);
        if (m.part)
            m.part->Grid()->KQ_SetZellenColumnSpan(m.row, m.column, span);
    }
    KQ_SetNeedResize();
}

void CKQGrid::KQ_SetZellenRowSpan(int row, int column, int span)
{
    if (row <= FAnzFixZeilen && row + span - 1 > FAnzFixZeilen) {
        // The same division for rows: with 1 fixed row, row 1 and span 3, one row stays in the
        // header and a span of 2 starts at the first scrolling row.
        const int k = FAnzFixZeilen - row + 1;
        const RKQPartCell a = MapZelle(row, column);
        const RKQPartCell b = MapZelle(row + k, column);
        if (a.part)
            a.part->Grid()->KQ_SetZellenRowSpan(a.row, a.column, k);
        if (b.part)
            b.part->Grid()->KQ_SetZellenRowSpan(b.row, b.column, span - k);
    } else {
        const RKQPartCell m = MapZelle(row, column);
        if (m.part)
            m.part->Grid()->KQ_SetZellenRowSpan(m.row, m.column, span);
    }
    KQ_SetNeedResize();
}

// ---- Columns, colours, resizing
// -------------------------------------------------------------------------------

void CKQGrid::KQ_ApplyColumnsWidth()
{
    // Each inner grid has percentages of its own, so the table's widths are split into two lists.
    // Widths 10, 20, 70 with one fixed column give 100 for the fixed part and about 22.2 and 77.8
    // for the scrolling part.
    const RKQGridSplit split = KQGrid_SplitSums(FColumnBreiten, FAnzFixSpalten);
    const QString fixList
        = FAnzFixSpalten > 0 ? KQGrid_WidthList(FColumnBreiten, 1, FAnzFixSpalten, split.fixSum) : QString();
    const QString scrollList
        = FAnzColumns > FAnzFixSpalten
              ? KQGrid_WidthList(FColumnBreiten, FAnzFixSpalten + 1, FAnzColumns, split.scrollSum)
              : QString();
    // Parts one above the other get the same list; otherwise header and body columns would not
    // line up.
    if (!fixList.isEmpty()) {
        if (FAnzFixZeilen > 0 && FGridCorner)
            FGridCorner->Grid()->KQ_SetColumnsWidth(fixList);
        if (FGridLeft)
            FGridLeft->Grid()->KQ_SetColumnsWidth(fixList);
    }
    if (!scrollList.isEmpty()) {
        if (FAnzFixZeilen > 0 && FGridTop)
            FGridTop->Grid()->KQ_SetColumnsWidth(scrollList);
        if (FAnzFixZeilen != FAnzRows && FGridInhalt)
            FGridInhalt->Grid()->KQ_SetColumnsWidth(scrollList);
    }
    KQ_SetNeedResize();
}

void CKQGrid::SetResizeable(bool v)
{
    // Columns are dragged in the header parts; the left and content parts only take over the
    // result.
    for (CKQGridScroll *p : {FGridCorner.data(), FGridTop.data()})
        if (p)
            p->Grid()->SetResizeable(v);
}

void CKQGrid::SetResizeLiveUpdate(bool v)
{
    for (Part p : {PartCorner, PartTop, PartLeft, PartInhalt})
        if (CKQGridScroll *sp = part(p))
            sp->Grid()->SetResizeLiveUpdate(v);
}

void CKQGrid::ZellenBackColor_Set(const QString &v)
{
    // The base keeps the value for the outer grid, and the inner grids get it through their
    // frames, since they are what shows the table's cells.
    CKQContentGrid::ZellenBackColor_Set(v);
    for (Part p : {PartCorner, PartTop, PartLeft, PartInhalt})
        if (CKQGridScroll *sp = part(p))
            sp->Grid()->KQ_Frame()->setFuellFarbe(v);
}

void CKQGrid::ZellenRand_Set(const QString &v)
{
    CKQContentGrid::ZellenRand_Set(v);
    for (Part p : {PartCorner, PartTop, PartLeft, PartInhalt})
        if (CKQGridScroll *sp = part(p))
            sp->Grid()->KQ_Frame()->setRandFarbe(v);
}

void CKQGrid::PartColumnResized(CKQContentGrid *sender)
{
    if (!sender)
        return;
    // The sums have to be taken before FColumnBreiten is changed below, as they are calculated
    // from it.
    const RKQGridSplit split = KQGrid_SplitSums(FColumnBreiten, FAnzFixSpalten);
    const QVector<double> w = sender->SpaltenBreiten();
    const bool scrollingRows = FAnzFixZeilen != FAnzRows;
    if (FGridCorner && sender == FGridCorner->Grid()) {
        // The part below takes the same percentages at once. It has no column handler set by this
        // class, so the change does not come back here.
        if (FAnzFixSpalten > 0 && scrollingRows && FGridLeft)
            FGridLeft->Grid()->KQ_SetColumnsWidth(w);
        // The inner percentages are turned back into shares of the table: with a fixed sum of 20,
        // an inner width of 50 is stored as 10. The stored widths thus stay right for the next
        // layout.
        for (int c = 1; c <= FAnzFixSpalten && c <= w.size() && c <= FColumnBreiten.size(); ++c)
            FColumnBreiten[c - 1] = w[c - 1] * split.fixSum / 100;
    } else if (FGridTop && sender == FGridTop->Grid()) {
        if (scrollingRows && FGridInhalt)
            FGridInhalt->Grid()->KQ_SetColumnsWidth(w);
        // Likewise for the scrolling columns, whose inner index starts after the fixed ones: with
        // 2 fixed columns, table column 3 reads the first entry of w.
        for (int c = FAnzFixSpalten + 1; c <= FAnzColumns && c <= FColumnBreiten.size(); ++c)
            FColumnBreiten[c - 1] = w.value(c - 1 - FAnzFixSpalten) * split.scrollSum / 100;
    }
    KQ_SetNeedResize();
}

void CKQGrid::PartScrolled(CKQScrollbox *sb, QPointF scrollPos, QPointF scrolledBy)
{
    Q_UNUSED(scrolledBy);
    if (!sb)
        return;
    // The top part shares only the horizontal position with the content and the left part only the
    // vertical one. The corner does not scroll with anything, so it has no branch.
    if (sb == FGridTop) {
        if (FGridInhalt)
            FGridInhalt->ScrollToX(scrollPos.x());
    } else if (sb == FGridLeft) {
        if (FGridInhalt)
            FGridInhalt->ScrollToY(scrollPos.y());
    } else if (sb == FGridInhalt) {
        if (FGridTop && partUsed(PartTop))
            FGridTop->ScrollToX(scrollPos.x());
        if (FGridLeft && partUsed(PartLeft))
            FGridLeft->ScrollToY(scrollPos.y());
    }
}

// ---- Layout
// -------------------------------------------------------------------------------------------------

void CKQGrid::KQ_AddChild(QObject *child)
{
    auto *sp = qobject_cast<CKQGridScroll *>(child);
    if (sp && (sp == FGridCorner || sp == FGridLeft || sp == FGridTop || sp == FGridInhalt)) {
        // A part without a parent is given back to the grid first, so the base method meets it
        // with its parent already set.
        if (!sp->parentWidget())
            sp->setParent(this);
    }
    CKQContentGrid::KQ_AddChild(child);
}

double CKQGrid::rowRangeHeight(CKQGridScroll *first, CKQGridScroll *second)
{
    if (!first)
        return 0;
    CKQContentGrid *g1 = first->Grid();
    CKQContentGrid *g2 = second ? second->Grid() : nullptr;
    // Parts side by side share their table rows, so each row takes the larger of the two heights:
    // 20, 30 and 25, 10 give 25, 30. Both grids must already have their final width, because the
    // heights are measured at it.
    QVector<double> h = g1->KQ_DoResizeRows();
    if (g2) {
        const QVector<double> h2 = g2->KQ_DoResizeRows();
        for (int i = 0; i < h.size() && i < h2.size(); ++i)
            h[i] = qMax(h[i], h2[i]);
    }
    double sum = 0;
    for (CKQContentGrid *g : {g1, g2}) {
        if (!g)
            continue;
        // Both grids get the common heights, also the one that was measured lower; without this
        // the rows would shift against each other. The calculated height is stored too, since it
        // did not come from the grid's own layout pass.
        sum = g->SetLayoutRowHeights(h);
        if (g->height() != qRound(sum))
            g->resize(g->width(), qRound(sum));
        g->PlaceLayout(g->GridCtrl()->width(), sum);
        g->FKQBase.ResizeLastCalcHoehe = sum;
    }
    return sum;
}

QVector<double> CKQGrid::KQ_DoResizeRows()
{
    // Always two entries: the fixed rows' height, then the scrolling rows' height, with 0 for a
    // range the table does not have. KQ_DoResize relies on this order.
    QVector<double> result(2, 0.0);
    if (FAnzFixZeilen > 0)
        result[0]
            = FAnzFixSpalten > 0 ? rowRangeHeight(FGridCorner, FGridTop) : rowRangeHeight(FGridTop, nullptr);
    if (FAnzRows > FAnzFixZeilen)
        result[1] = FAnzFixSpalten > 0 ? rowRangeHeight(FGridLeft, FGridInhalt)
                                       : rowRangeHeight(FGridInhalt, nullptr);
    return result;
}

void CKQGrid::KQ_PreResize()
{
    // The grid's own height wins over the limit passed in. Without either, 90 percent of the
    // usable client height is taken, for example 720 of 800, so that a long table scrolls inside
    // itself.
    if (FGridHoehe != 0)
        FKQBase.ResizeHoehe = FGridHoehe;
    if (FKQBase.ResizeHoehe == 0)
        FKQBase.ResizeHoehe = 0.9 * KQLayout_ClientHoeheNutz();
    if (FKQBase.ResizeHoehe == 0)
        FKQBase.ResizeHoehe = QWIDGETSIZE_MAX; // no client height known (no shell): no limit
}

qreal CKQGrid::KQ_DoResize()
{
    // A table without rows or columns has no outer cells to lay out and just keeps a height of 10.
    if (LayoutRows() == 0 || LayoutColumns() == 0) {
        PlaceLayout(1, 10);
        return 10;
    }
    const QMarginsF pad = KQ_Padding();
    const qreal passW = qMax<qreal>(1, FKQBase.ResizeBreite - pad.left() - pad.right());
    // W is the full table width and passW the visible one. When W is larger, the content part
    // scrolls sideways.
    const qreal W = FGridBreite != 0 ? FGridBreite : passW;

    // Outer columns: the fixed part and the scrolling part.
    const RKQGridSplit split = KQGrid_SplitSums(FColumnBreiten, FAnzFixSpalten);
    const RKQGridOuterColumns oc = KQGrid_OuterColumns(split, FAnzFixSpalten > 0, FGridBreite, passW);
    if (FAnzFixSpalten > 0) {
        // The outer grid gets one percentage per outer column: two with fixed columns, else one,
        // which falls back to 100 when no widths are set.
        SetLayoutColumnValue(1, oc.pFix);
        SetLayoutColumnValue(2, oc.pScroll);
    } else {
        SetLayoutColumnValue(1, oc.pScroll > 0 ? oc.pScroll : 100);
    }
    const qreal wFix = oc.wFix;
    // Grid width 1000, visible 500, fixed 20 percent: wFix is 200, wScroll 300 and wContent 800.
    // The content is laid out 800 wide and seen through 300.
    const qreal wScroll = passW - wFix;
    // The content is first laid out at the full visible width; only when its rows will not fit (a
    // vertical scroll bar shows) does it give up the bar's room, so a table without a bar fills its width.
    qreal wContent = W - wFix;

    // Cell (1, 1) stands for all outer cells when the frame's room is subtracted. Its changes are
    // applied first so that the frame values are current.
    CKQContentGridZelle *outer11 = CKQContentGrid::KQ_GetZelle(1, 1);
    if (outer11)
        outer11->KQ_ApplyChanges();
    auto innerW = [outer11](qreal w) { return outer11 ? KX_Ctrl_InnerWidth(outer11, w) : w; };
    const QList<Part> used = usedParts();

    const int frameRand = outer11 ? outer11->KQ_Frame_Rand() : 0;
    qreal hFix = 0;
    qreal hScroll = 0;
    qreal passH = FKQBase.ResizeHoehe;
    // The parts' contents at their widths, then one height per table row across the fixed and the
    // scrolling columns.
    const auto layoutContents = [&] {
        for (Part p : used) {
            CKQGridScroll *sp = part(p);
            const qreal w = innerW((p == PartCorner || p == PartLeft) ? wFix : wContent);
            // The inner grid gets its width before its rows are measured in KQ_DoResizeRows, as
            // the height of a row can depend on the width.
            sp->SetManuelleContentBreite(w);
            sp->Grid()->SetGridBreite(w);
            sp->Grid()->KQ_Resize(-1, -1);
        }
        const QVector<double> heights = KQ_DoResizeRows();
        FZeilenHoeheFix = heights.value(0);
        FZeilenHoeheVari = heights.value(1);
        // The frame's room is added only to a row range that exists, so a missing one stays at 0.
        hFix = FZeilenHoeheFix != 0 ? FZeilenHoeheFix + frameRand : 0;
        hScroll = FZeilenHoeheVari != 0 ? FZeilenHoeheVari + frameRand : 0;
        if (wContent > wScroll)
            hScroll += kScrollbarAllowance; // a horizontal bar will show
    };
    layoutContents();
    // The rows do not fit, so the content gives up 8 + 4 = 12 of its width. Everything is measured
    // again, because narrower columns can make rows higher.
    if (passH > 0 && hFix + hScroll > passH && partUsed(PartInhalt)) {
        wContent = W - wFix - kScrollbarAllowance - 4;
        layoutContents();
    }
    if (passH <= 0)
        passH = hFix + hScroll;
    // The table is no higher than its rows need, nor higher than the limit. Fixed rows 30,
    // scrolling rows 500 and limit 300 give a total of 300 and 270 for the scrolling part; the
    // header keeps its full height.
    const qreal total = qMin(passH, hFix + hScroll);
    if (total - hFix < hScroll)
        hScroll = qMax<qreal>(0, total - hFix);
    if (FAnzFixZeilen > 0)
        SetLayoutRowHeights({hFix, hScroll});
    else
        SetLayoutRowHeights({hScroll});
    // The outer cells must be placed before the parts are sized below, since each part is then
    // aligned to its cell's inner rectangle.
    PlaceLayout(passW, total);

    // The parts at their visible sizes; they scroll over the same range.
    for (Part p : used) {
        CKQGridScroll *sp = part(p);
        // Here the visible width wScroll counts, not wContent: the inner grids keep their full
        // size and the scroll parts become the windows onto them.
        const qreal w = innerW((p == PartCorner || p == PartLeft) ? wFix : wScroll);
        const qreal h = (p == PartCorner || p == PartTop)
                            ? FZeilenHoeheFix
                            : (outer11 ? KX_Ctrl_InnerHeight(outer11, hScroll) : hScroll);
        sp->KQ_SetNeedResize();
        sp->KQ_Resize(w, h);
        // The outer cell keeps the part at its own inner rectangle (the part fills it).
        if (auto *cell = qobject_cast<CKQContentGridZelle *>(sp->parentWidget()))
            cell->KQ_Realign();
    }
    if (FGridInhalt && partUsed(PartInhalt)) {
        // Top and left get the content's scroll range in the direction they share with it, plus
        // its padding. With a shorter range they would stop early and the headers would no longer
        // stand over their columns or beside their rows.
        const QSizeF cs = FGridInhalt->Scrollbox()->ContentSize();
        const QMarginsF cp = FGridInhalt->Scrollbox()->Padding();
        if (FAnzFixZeilen > 0 && FGridTop) {
            const QSizeF ts = FGridTop->Scrollbox()->ContentSize();
            FGridTop->Scrollbox()->SetContentSize(QSizeF(cs.width() + cp.right(), ts.height()));
        }
        if (FAnzFixSpalten > 0 && FGridLeft) {
            const QSizeF ls = FGridLeft->Scrollbox()->ContentSize();
            FGridLeft->Scrollbox()->SetContentSize(QSizeF(ls.width(), cs.height() + cp.bottom()));
        }
    }
    // The outer cells have been laid out by this pass, so their marks are removed and do not ask
    // for another one.
    for (int r = 1; r <= LayoutRows(); ++r)
        for (int c = 1; c <= LayoutColumns(); ++c)
            if (CKQContentGridZelle *cell = CKQContentGrid::KQ_GetZelle(r, c))
                cell->FKQBase.State -= tkqbs_needResize;
    return total + pad.top() + pad.bottom();
}

// ---- Grid box
// -----------------------------------------------------------------------------------------------

void _CKQGridBox_Frame_Props::RandFarbe_Set(const QString &v)
{
    QString value = v;
    // The colour is set on the box and the inner grid together, and an empty one is first replaced
    // from the box's style. While ParentGridBox is null, only the record itself changes.
    if (ParentGridBox) {
        if (value.isEmpty())
            value = GetStyleProp(ParentGridBox->FKQBase, QStringLiteral("Frame_RandFarbe"), QString(), false);
        if (CKQGrid *g = ParentGridBox->Grid())
            g->KQ_Frame()->setRandFarbe(value);
    }
    _CKQKlappbox_Frame_Props::RandFarbe_Set(value);
}

void _CKQGridBox_Frame_Props::FuellFarbe_Set(const QString &v)
{
    QString value = v;
    // Same path as the border colour, with the style's fill colour as the replacement.
    if (ParentGridBox) {
        if (value.isEmpty())
            value
                = GetStyleProp(ParentGridBox->FKQBase, QStringLiteral("Frame_FuellFarbe"), QString(), false);
        if (CKQGrid *g = ParentGridBox->Grid())
            g->KQ_Frame()->setFuellFarbe(value);
    }
    _CKQKlappbox_Frame_Props::FuellFarbe_Set(value);
}

CKQGridBox::CKQGridBox(QWidget *AOwner)
    : CKQKlappbox(AOwner, [](CKQKlappbox *b) { return new CKQGrid(b); })
{
    // The lambda above made the content a CKQGrid; FGrid is the typed pointer to that object, not
    // a second grid.
    FGrid = qobject_cast<CKQGrid *>(FObjContent);
    // The fold box built its own frame record; the grid box's replaces it with the same values.
    auto *frame = new _CKQGridBox_Frame_Props(nullptr);
    // The values are copied while the old record still exists, as reset deletes it. Both parent
    // links are set only after the copy, so copying touches neither the parts' margins nor the
    // grid's colours.
    frame->Assign(FKQFrame.get());
    frame->ParentKlappBox = this;
    FKQFrame.reset(frame);
    FKQFrame->setBaseCtrl(this);
    frame->ParentGridBox = this;

    // During the base constructor the virtual call reached the fold box's version with "Klappbox",
    // so the style is named again here. It comes before the colours, which may be looked up in
    // that style.
    KQ_SetStyleName(QStringLiteral("GridBox"));
    KQ_Frame()->setRandAbstand(1);
    KQ_Frame()->setRandFarbe(QString());
    if (FGrid)
        FGrid->KQ_Frame()->setFuellFarbe(QString());
}

void CKQGridBox::KQ_SetStyleName(const QString &style)
{
    CKQKlappbox::KQ_SetStyleName(style);
    if (FGrid)
        FGrid->KQ_SetStyleName(style);
}
