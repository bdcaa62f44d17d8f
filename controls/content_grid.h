// CKQContentGrid: controls in rows and columns. Every cell (CKQContentGridZelle) is a control of its own
// that holds at most one control. Column widths are percentages of the grid width; a row is as high as
// its tallest cell (rounded up, at least 5). Rows and columns count from 1. The grid's own cell table
// (cells with spans and a cover map) replaces the platform's grid panel. Counts are bounded: a dimension
// past the limits below raises EKQLayout_Limit instead of creating cells without end.
// The base of the server's element group (typed_containers.h) and a nested container of the flow.
// Main thread only.
#pragma once

#include "controls/flow_container.h"

#include <QPointer>
#include <QVector>

#include <functional>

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

    QWidget *ZellenControl() const { return FZellenCtrl; }
    // Puts ctrl into the cell (the cell owns it); a different old control is freed.
    void SetZellenControl(QWidget *ctrl);
    void UpdateZellenCtrl();
    bool NoApplyOfChild = false;
    bool FRKToCellObject = false;
    TKQContentGridSplitter Splitter() const { return FSplitter; }
    void KQ_SetSplitter(TKQContentGridSplitter s) { FSplitter = s; }

    qreal KQ_DoResize() override;
    void KQ_CheckIfChildIsInView(QWidget *child_ctrl) override;
    void KQ_OnRechtsKlick(QObject *Sender, bool &handled) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class CKQContentGrid;
    void placeCtrl();

    QPointer<CKQContentGrid> FOwnerGrid;
    int FRow = 1;
    int FColumn = 1;
    int FRowSpan = 1;
    int FColumnSpan = 1;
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
    CKQContentGridZelle *KQ_GetZelle(int row, int column) const;
    // The cell anchored exactly at (row, column); null when none.
    CKQContentGridZelle *KQ_GetZellenItem(int row, int column) const;
    void KQ_SetZellenCtrl(int row, int column, QWidget *ctrl);
    void KQ_SetZellenRowSpan(int row, int column, int span);
    void KQ_SetZellenColumnSpan(int row, int column, int span);
    // Adds a row and defines it; KQ_DefZeile: "Join" entries join a column to the cell on its left, and
    // the next children fill that row. A format whose entry count differs from the columns raises.
    void KQ_AddZeile(const QString &format);
    void KQ_DefZeile(const QString &format, const QString &row);
    // The cells in creation order (row by row, or column by column with TabDown).
    QList<CKQContentGridZelle *> Zellen() const { return m_cells; }

    // ---- Column widths ------------------------------------------------------------------------------------
    void KQ_SetColumnsWidth(const QString &text);
    bool KQ_SetColumnsWidth(const QVector<double> &widths);
    virtual void KQ_ApplyColumnsWidth();
    QVector<double> SpaltenBreiten() const { return FColumnBreiten; }

    // ---- Properties ---------------------------------------------------------------------------------------
    bool Resizeable() const { return FResizeable; }
    void SetResizeable(bool v);
    bool ResizeLiveUpdate() const { return FResizeLiveUpdate; }
    void SetResizeLiveUpdate(bool v) { FResizeLiveUpdate = v; }
    void SetOnColumnResized(PKQContentGrid_ColumnResized cb) { FOnColumnResized = std::move(cb); }
    bool TabDown() const { return FTabDown; }
    void SetTabDown(bool v) { FTabDown = v; }
    QWidget *GridCtrl() const { return FGridCtrl; }
    void SetGridBreite(qreal v) { FGridBreite = v; }
    void SetGridHoehe(qreal v) { FGridHoehe = v; }
    qreal GridBreite() const { return FGridBreite; }
    qreal GridHoehe() const { return FGridHoehe; }
    QString ZellenRand() const { return FZellenRand; }
    QString ZellenBackColor() const { return FZellenBackColor; }
    virtual void ZellenRand_Set(const QString &v) { FZellenRand = v; }
    virtual void ZellenBackColor_Set(const QString &v) { FZellenBackColor = v; }
    int AddCurrRow() const { return FAddCurrRow; }
    int AddCurrColumn() const { return FAddCurrColumn; }

    // ---- Layout -------------------------------------------------------------------------------------------
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    virtual QVector<double> KQ_DoResizeRows();
    // A parentless control goes to the next free cell; dropped when every cell is filled.
    void KQ_AddChild(QObject *child) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addRow();
    void addColumn();
    void removeLastRow();
    void removeLastColumn();
    void ensureCell(int r, int c);
    void ensureCells();
    void removeCell(CKQContentGridZelle *cell);
    void rebuildCover();
    void placeCells();
    void placeLayout();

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
    QVector<double> m_colValues;    // percent per column as the layout uses them (new columns 1.0)
    QVector<double> m_rowHeights;   // absolute height per row (new rows 32)
    QString FZellenRand;
    QString FZellenBackColor;
    QList<CKQContentGridZelle *> m_cells;
    QVector<CKQContentGridZelle *> m_cover; // rows x columns, row-major
};
