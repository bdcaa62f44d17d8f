// The server's table: CKQGrid is a content grid whose header rows and leading columns stay in place while
// the rest scrolls. It is built from four scroll parts (CKQGridScroll, a scroll box holding a content
// grid) in a 2 x 2 outer grid: corner (fixed rows x fixed columns), top (fixed rows x scrolling columns),
// left (scrolling rows x fixed columns) and content (the rest, the only part with scroll bars). Cells,
// spans and column widths are given for the whole table and mapped to the parts; row heights, column
// widths and scroll positions are kept aligned across them. CKQGridBox puts such a table into a fold box.
// KQ_Grid ("GRID") and KQ_GridBox ("GRIDBOX") are the server-typed forms (grid_typed.cpp). The arithmetic
// of the layout is in pure functions below. Main thread only.
#pragma once

#include "controls/content_grid.h"
#include "controls/ctrl_description.h"
#include "controls/fold_box.h"
#include "controls/scroll_box.h"
#include "controls/window.h"

#include <QPointer>

// ---- Pure arithmetic
// ------------------------------------------------------------------------------------------

// The shape of a table: counts below 1 become 0, fixed counts not below their count become 0; the outer
// grid has 0 rows without rows, 1 without fixed rows, else 2 (columns likewise).
struct RKQGridShape
{
    int rows = 0;
    int columns = 0;
    int fixRows = 0;
    int fixColumns = 0;
    int outerRows = 0;
    int outerColumns = 0;
};
RKQGridShape KQGrid_Shape(int rows, int columns, int fixRows, int fixColumns);

// The table's width split into its fixed and scrolling columns; fixed columns above 40 percent are
// shown as 40 (and the scrolling ones as 60).
struct RKQGridSplit
{
    double fixSum = 0;
    double scrollSum = 0;
};
RKQGridSplit KQGrid_SplitSums(const QVector<double> &widths, int fixColumns);
// The widths of columns from..to (1-based) in percent of sum as a list text "v;v;" with "." as the
// decimal point; a sum of 0 shares the columns evenly.
QString KQGrid_WidthList(const QVector<double> &widths, int from, int to, double sum);

// The outer columns of a layout pass: the fixed part's share (pFix) and width (wFix) and the scrolling
// share. With a grid width set, the fixed part is at most half the pass width.
struct RKQGridOuterColumns
{
    double pFix = 0;
    double pScroll = 0;
    qreal wFix = 0;
};
RKQGridOuterColumns KQGrid_OuterColumns(const RKQGridSplit &split, bool hasFixColumns, qreal gridBreite,
                                        qreal passBreite);

// ---- Parts
// -----------------------------------------------------------------------------------------------------

class CKQGridScroll : public CKQScrollbox
{
    Q_OBJECT
public:
    explicit CKQGridScroll(QWidget *AOwner = nullptr);
    CKQContentGrid *Grid() const { return FGridContent; }

protected:
    CKQCtrl_Base *KQ_CreateContent() override;

private:
    CKQContentGrid *FGridContent = nullptr;
};

class CKQGrid : public CKQContentGrid
{
    Q_OBJECT

public:
    explicit CKQGrid(QWidget *AOwner = nullptr);
    ~CKQGrid() override;

    // ---- Shape and mapping -----------------------------------------------------------------------------
    // Keeps the present fixed counts.
    void KQ_SetDimension(int rows, int columns) override;
    // Table of rows x columns with fixed header rows and leading columns. Throws EKQLayout_Limit past the
    // bounds of a content grid.
    void KQ_SetDimension(int rows, int columns, int fixRows, int fixColumns);
    int AnzFixZeilen() const { return FAnzFixZeilen; }
    int AnzFixSpalten() const { return FAnzFixSpalten; }

    struct RKQPartCell
    {
        CKQGridScroll *part = nullptr;
        int row = 0;
        int column = 0;
    };
    // The part that holds the table cell (row, column) and the cell's position in it.
    RKQPartCell MapZelle(int row, int column) const;

    CKQContentGridZelle *KQ_GetZelle(int row, int column) const override;
    CKQContentGridZelle *KQ_GetZellenItem(int row, int column) const override;
    void KQ_SetZellenCtrl(int row, int column, QWidget *ctrl) override;
    // A span from the fixed into the scrolling columns (rows) is split between the two parts.
    void KQ_SetZellenRowSpan(int row, int column, int span) override;
    void KQ_SetZellenColumnSpan(int row, int column, int span) override;

    CKQGridScroll *GridCorner() const { return FGridCorner; }
    CKQGridScroll *GridLeft() const { return FGridLeft; }
    CKQGridScroll *GridTop() const { return FGridTop; }
    CKQGridScroll *GridInhalt() const { return FGridInhalt; }

    // ---- Columns, colours, resizing --------------------------------------------------------------------
    // Splits the table widths into the fixed and the scrolling parts.
    void KQ_ApplyColumnsWidth() override;
    // The header parts carry the column handles; the outer grid keeps none.
    void SetResizeable(bool v) override;
    void SetResizeLiveUpdate(bool v) override;
    void ZellenBackColor_Set(const QString &v) override;
    void ZellenRand_Set(const QString &v) override;
    // A header column dragged in the corner or the top part: the part below follows, the table widths too.
    void PartColumnResized(CKQContentGrid *sender);
    // Keeps the header row and the fixed columns at the content's scroll position.
    void PartScrolled(CKQScrollbox *part, QPointF scrollPos, QPointF scrolledBy);

    // ---- Layout ----------------------------------------------------------------------------------------
    qreal ZeilenHoeheFix() const { return FZeilenHoeheFix; }
    qreal ZeilenHoeheVari() const { return FZeilenHoeheVari; }
    // [0] the fixed rows' height, [1] the scrolling rows'; each table row has one height across the parts.
    QVector<double> KQ_DoResizeRows() override;
    // A pass height of 0 becomes 0.9 x the usable client height.
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    void KQ_AddChild(QObject *child) override;

private:
    enum Part { PartCorner, PartTop, PartLeft, PartInhalt };
    CKQGridScroll *part(Part p) const;
    bool partUsed(Part p) const;
    QList<Part> usedParts() const;
    double rowRangeHeight(CKQGridScroll *first, CKQGridScroll *second);
    void renameParts();

    QPointer<CKQGridScroll> FGridCorner;
    QPointer<CKQGridScroll> FGridLeft;
    QPointer<CKQGridScroll> FGridTop;
    QPointer<CKQGridScroll> FGridInhalt;
    int FAnzFixZeilen = 0;
    int FAnzFixSpalten = 0;
    qreal FZeilenHoeheFix = 0;
    qreal FZeilenHoeheVari = 0;
};

class CKQGridBox;

// The grid box's frame: its border colour is also the table's cell border, its fill the cell background;
// an empty value takes the box's style value.
class _CKQGridBox_Frame_Props : public _CKQKlappbox_Frame_Props
{
public:
    using _CKQKlappbox_Frame_Props::_CKQKlappbox_Frame_Props;
    CKQGridBox *ParentGridBox = nullptr;
    void RandFarbe_Set(const QString &v) override;
    void FuellFarbe_Set(const QString &v) override;
};

class CKQGridBox : public CKQKlappbox
{
    Q_OBJECT
public:
    explicit CKQGridBox(QWidget *AOwner = nullptr);
    CKQGrid *Grid() const { return FGrid; }
    // The fold box's style, then the grid's.
    void KQ_SetStyleName(const QString &style) override;

private:
    CKQGrid *FGrid = nullptr;
};

// ---- Server types
// -----------------------------------------------------------------------------------------------

// Dimension options of "GRID" and "GRIDBOX" read from an option string (";" + options).
struct RKQGridOptionen
{
    bool tabDown = false;
    int rows = 0;
    int columns = 0;
    int fixRows = 0;
    int fixColumns = 0;
    bool ohneRand = false;
    bool resizable = false;
    bool resizeLive = false;
    int objBreite = 0;
    int objHoehe = 0;
};
// Throws EKQLayout_Limit for sizes past their bounds (rows, columns, cells, OBJBREITE, OBJHOEHE).
RKQGridOptionen KQGrid_OptionenParse(const QString &options);

class KQ_Grid : public CKQGrid
{
    Q_OBJECT
public:
    // Fields: 3 column widths, 4 option string.
    KQ_Grid(KQ_Fenster *window, const CKQCtrl_Description &desc);

    int ObjBreite = 0;
    int ObjHoehe = 0; // percent of the usable client height, 0 = none
    QPointer<KQ_Fenster> Fenster;

    void KQ_PreResize() override;
};

class KQ_GridBox : public CKQGridBox
{
    Q_OBJECT
public:
    // Fields: 3 fold state, 4 header text, 5 column widths, 6 option string.
    KQ_GridBox(KQ_Fenster *window, const CKQCtrl_Description &desc);

    int ObjBreite = 0;
    int ObjHoehe = 0;
    QPointer<KQ_Fenster> Fenster;

    void KQ_PreResize() override;
};
