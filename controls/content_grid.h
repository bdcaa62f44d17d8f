// CKQContentGrid: controls in rows and columns. Every cell (CKQContentGridZelle) is a control of its own
// that holds at most one control, takes over that control's border, and in the first row of a resizable
// grid carries drag handles for the column borders. Column widths are percentages of the grid width; a
// row is as high as its tallest cell (rounded up, at least 5). Rows and columns count from 1. The grid's
// own cell table (cells with spans and a cover map) replaces the platform's grid panel. Counts are
// bounded: a dimension past the limits below raises EKQLayout_Limit instead of creating cells without end.
// The base of the server's element group (typed_containers.h), of the scrollable grid and its parts
// (grid.h), and a nested container of the flow. Main thread only.
#pragma once

#include "controls/flow_container.h"

#include <QPointer>
#include <QVector>

#include <functional>
#include <utility>

class CKQContentGrid;

inline constexpr int KQ_GRID_MAX_ROWS = 10000;
inline constexpr int KQ_GRID_MAX_COLUMNS = 500;
inline constexpr int KQ_GRID_MAX_CELLS = 50000;

// ---- Pure arithmetic
// ----------------------------------------------------------------------------------------

// Column widths in percent from the given values: a missing value shares the rest evenly among the
// columns still without one, a value above the rest is cut to the rest, and a rest left at the end is
// shared by the non-zero columns, so the widths add up to 100.
QVector<double> KQGrid_ColumnWidths(const QVector<double> &values, int columns);
// A row's height from its tallest cell: rounded up to a whole number, at least 5.
double KQGrid_RowHeight(double tallest);
// Throws EKQLayout_Limit when rows or columns are outside the bounds.
void KQGrid_CheckDimension(int rows, int columns);

enum TKQContentGridSplitter {
    tkqcgs_none = 0,
    tkqcgs_left = 1,
    tkqcgs_right = 2,
    tkqcgs_both = 3,
    tkqcgs_one_column = 4
};

// The handle kind of a cell in row 1 of a grid with `columns` columns (column counted from 1, lastColumn
// the last column the cell covers): none unless resizable; both, right for the first column, left for
// the last, one-column for a single-column grid (the later rule wins).
TKQContentGridSplitter KQGrid_SplitterKind(bool resizeable, int row, int column, int lastColumn, int columns);

inline constexpr qreal KQ_GRID_SPLITTER_WIDTH = 8.0;
// Smallest column width in percent (three decimals): 2 handle widths + 32 units of the grid width.
double KQGrid_MinColumnPercent(qreal gridWidth);

// Result of moving one column border in percent (ResizeColumnByPercent without the widget).
struct RKQGridColumnResize
{
    QVector<double> widths;
    double minP = 0;
    double newP = 0;
    double restLeft = 0;  // after the walk leftwards
    double restRight = 0; // after the walk rightwards
    // The debug entries of the steps "PRE", "AFTER_L" (only after a walk leftwards) and "AFTER": source
    // and text.
    QVector<std::pair<QString, QString>> trace;
};
// Column `column` (from 1) takes factor times its width (at least minP); the columns on its left give up
// what it lacks below minP, the columns on its right take the difference, each keeping at least minP.
RKQGridColumnResize KQGrid_ResizeColumn(const QVector<double> &widths, int column, double factor,
                                        qreal gridWidth);

// The grid's frame record: border and fill colour are the default colours of the cells.
class _CKQContentGrid_Frame_Props : public CKQCtrl_Frame_Props
{
public:
    using CKQCtrl_Frame_Props::CKQCtrl_Frame_Props;
    CKQContentGrid *ParentGridContent = nullptr;
    void RandFarbe_Set(const QString &v) override;
    QString RandFarbe_Get() const override;
    void FuellFarbe_Set(const QString &v) override;
    QString FuellFarbe_Get() const override;
};

class CKQContentGridZelle;

// A column drag handle: a thin strip on the left or right edge of a cell of the first row. It captures
// the mouse while pressed (Qt's implicit grab) and hands press, move and release to its cell.
class _CKQGridSplitter : public QWidget
{
    Q_OBJECT
public:
    _CKQGridSplitter(CKQContentGridZelle *cell, bool left);
    bool IsLeft() const { return m_left; }
    bool Pressed() const { return m_pressed; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CKQContentGridZelle *m_cell;
    bool m_left;
    bool m_pressed = false;
};

class CKQContentGridZelle : public CKQCtrl_Base
{
    Q_OBJECT

public:
    CKQContentGridZelle(CKQContentGrid *grid, QWidget *parent, int row, int column);
    ~CKQContentGridZelle() override;

    int Row() const { return FRow; }
    int Column() const { return FColumn; }
    int RowSpan() const { return FRowSpan; }
    int ColumnSpan() const { return FColumnSpan; }
    CKQContentGrid *OwnerGrid() const { return FOwnerGrid.data(); }

    QWidget *ZellenControl() const { return FZellenCtrl; }
    // Puts ctrl into the cell (the cell owns it); a different old control is freed.
    void SetZellenControl(QWidget *ctrl);
    // Takes the control out of the cell without freeing it (it stays parented until the caller moves it).
    QWidget *TakeZellenControl();
    void UpdateZellenCtrl();
    bool NoApplyOfChild = false;
    bool FRKToCellObject = false;

    // ---- Column drag handles ---------------------------------------------------------------------------
    TKQContentGridSplitter Splitter() const { return FSplitter; }
    // Creates or frees the handles for kind; a handle the new kind does not name is freed only by none
    // and one-column.
    void KQ_SetSplitter(TKQContentGridSplitter kind);
    QWidget *SplitterL() const { return FSplitterL; }
    QWidget *SplitterR() const { return FSplitterR; }
    // Sender is the handle; x, y in its coordinates.
    void SplitterMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                           qreal Y);
    void SplitterMouseMove(QObject *Sender, Qt::KeyboardModifiers Shift, qreal X, qreal Y);
    void SplitterMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                         qreal Y);

    qreal KQ_DoResize() override;
    // Takes the control's border into the cell (see the implementation), then the base pass.
    void KQ_ApplyChanges() override;
    void KQ_CheckIfChildIsInView(QWidget *child_ctrl) override;
    void KQ_OnRechtsKlick(QObject *Sender, bool &handled) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class CKQContentGrid;
    void placeCtrl();
    void placeSplitters();
    void freeSplitter(QPointer<QWidget> &handle);

    QPointer<CKQContentGrid> FOwnerGrid;
    int FRow = 1;
    int FColumn = 1;
    int FRowSpan = 1;
    int FColumnSpan = 1;
    QPointer<QWidget> FSplitterL;
    QPointer<QWidget> FSplitterR;
    qreal FOldSize = 0;
    TKQContentGridSplitter FSplitter = tkqcgs_none;
    QPointer<QWidget> FZellenCtrl;
};

using PKQContentGrid_ColumnResized = std::function<void(CKQContentGrid *grid)>;

class CKQContentGrid : public CKQContent
{
    Q_OBJECT

public:
    explicit CKQContentGrid(QWidget *AOwner = nullptr);
    ~CKQContentGrid() override;

    // ---- Shape --------------------------------------------------------------------------------------------
    // Grows or shrinks to rows x columns (-1 keeps a count); cells are created row by row, or column by
    // column with TabDown. Throws EKQLayout_Limit past the bounds.
    virtual void KQ_SetDimension(int rows, int columns);
    int AnzRows() const { return FAnzRows; }
    int AnzColumns() const { return FAnzColumns; }
    // The cell covering (row, column), also through a span; null when none.
    virtual CKQContentGridZelle *KQ_GetZelle(int row, int column) const;
    // The cell anchored exactly at (row, column); null when none or covered by a span from elsewhere.
    virtual CKQContentGridZelle *KQ_GetZellenItem(int row, int column) const;
    virtual void KQ_SetZellenCtrl(int row, int column, QWidget *ctrl);
    virtual void KQ_SetZellenRowSpan(int row, int column, int span);
    virtual void KQ_SetZellenColumnSpan(int row, int column, int span);
    // Adds a row and defines it; KQ_DefZeile: "Join" entries join a column to the cell on its left, and
    // the next children fill that row. A format whose entry count differs from the columns raises.
    void KQ_AddZeile(const QString &format);
    void KQ_DefZeile(const QString &format, const QString &row);
    // The cells of this grid's own table in creation order (row by row, or column by column with TabDown).
    QList<CKQContentGridZelle *> Zellen() const { return m_cells; }

    // ---- Column widths ------------------------------------------------------------------------------------
    void KQ_SetColumnsWidth(const QString &text);
    // Takes the widths; true when a column changed. Then: with ResizeLiveUpdate the cells move at once,
    // OnColumnResized is called and a layout pass is requested.
    bool KQ_SetColumnsWidth(const QVector<double> &widths);
    virtual void KQ_ApplyColumnsWidth();
    QVector<double> SpaltenBreiten() const { return FColumnBreiten; }
    // Column resizing by the handles: delta in units of the grid's width / factor of the column's width.
    // Column 0 (the left handle of the first column) answers false.
    bool ResizeColumnByAbsolut(qreal delta, int column);
    bool ResizeColumnByPercent(int column, double factor);

    // ---- Properties ---------------------------------------------------------------------------------------
    bool Resizeable() const { return FResizeable; }
    virtual void SetResizeable(bool v);
    bool ResizeLiveUpdate() const { return FResizeLiveUpdate; }
    virtual void SetResizeLiveUpdate(bool v) { FResizeLiveUpdate = v; }
    void SetOnColumnResized(PKQContentGrid_ColumnResized cb) { FOnColumnResized = std::move(cb); }
    bool TabDown() const { return FTabDown; }
    void SetTabDown(bool v) { FTabDown = v; }
    QWidget *GridCtrl() const { return FGridCtrl; }
    void SetGridBreite(qreal v) { FGridBreite = v; }
    void SetGridHoehe(qreal v) { FGridHoehe = v; }
    qreal GridBreite() const { return FGridBreite; }
    qreal GridHoehe() const { return FGridHoehe; }
    QString ZellenRand() const { return ZellenRand_Get(); }
    QString ZellenBackColor() const { return ZellenBackColor_Get(); }
    virtual void ZellenBackColor_Set(const QString &v);
    virtual void ZellenRand_Set(const QString &v);
    virtual QString ZellenRand_Get() const { return FZellenRand; }
    virtual QString ZellenBackColor_Get() const { return FZellenBackColor; }
    int AddCurrRow() const { return FAddCurrRow; }
    int AddCurrColumn() const { return FAddCurrColumn; }

    // ---- Layout -------------------------------------------------------------------------------------------
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    virtual QVector<double> KQ_DoResizeRows();
    // A parentless control goes to the next free cell; dropped when every cell is filled.
    void KQ_AddChild(QObject *child) override;

protected:
    friend class CKQGrid; // lays the rows of its part grids out together
    void resizeEvent(QResizeEvent *event) override;

    // Sets the handle kind of every cell of the own table (and makes sure every position has a cell).
    void UpdateSplitters();
    // The own table's counts (for a plain grid equal to FAnzRows / FAnzColumns).
    int LayoutRows() const { return m_rows; }
    int LayoutColumns() const { return m_cols; }
    // Writes row heights into the own table without a new layout request; answers their sum.
    double SetLayoutRowHeights(const QVector<double> &heights);
    // Sets the value of a percent column of the own table (from 1); true when it differed.
    bool SetLayoutColumnValue(int column, double value);
    // Puts the table at the given width (inner, without padding) and height and places the cells.
    void PlaceLayout(qreal width, qreal height);

    bool FResizeable = false;
    bool FResizeLiveUpdate = false;
    PKQContentGrid_ColumnResized FOnColumnResized;
    bool FTabDown = false;
    QWidget *FGridCtrl = nullptr;
    qreal FGridBreite = 0;
    qreal FGridHoehe = 0;
    int FAnzRows = 0;
    int FAnzColumns = 0;
    int FAddCurrRow = 1;
    int FAddCurrColumn = 1;
    QVector<double> FColumnBreiten; // percent per column (the model)
    QString FZellenRand;
    QString FZellenBackColor;

private:
    void addRow();
    void addColumn();
    void removeLastRow();
    void removeLastColumn();
    void ensureCell(int r, int c);
    void removeCell(CKQContentGridZelle *cell);
    void rebuildCover();
    void placeCells();
    void placeLayout();
    void syncCounts();

    int m_rows = 0;               // rows of the own table
    int m_cols = 0;               // columns of the own table
    QVector<double> m_colValues;  // percent per column as the layout uses them (new columns 1.0)
    QVector<double> m_rowHeights; // absolute height per row (new rows 32)
    QList<CKQContentGridZelle *> m_cells;
    QVector<CKQContentGridZelle *> m_cover; // rows x columns, row-major
};
