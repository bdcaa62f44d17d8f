// CKQContentFlow: arranges objects like words in a paragraph (left to right, lines centred, wrapping when
// the width is used up, forced breaks where the server asks for a new line), every object one width wide.
// It also keeps the window's open nested containers (flow, vertical stack, grid) into which new objects go.
// The arithmetic (object width, line breaking, container widths in objects, size bounds) lives in pure
// functions below so it can be tested without widgets. Main thread only.
#pragma once

#include "controls/ctrl_base.h"
#include "foundation/error_handler.h"

#include <QPointer>
#include <QVector>

#include <functional>

class CKQContentVertical;
class CKQContentGrid;

// ---- Layout quantities of the object controller ---------------------------------------------------------

// The shell fills these from its dimension calculation; tests set them directly. Unset slots give the
// defaults below (1 object per row, standard width 350, no client size).
struct KQLayoutDims
{
    std::function<int()> objectsPerRow;
    std::function<qreal()> standardObjectWidth;
    std::function<qreal()> clientWidth;        // the main form's client width
    std::function<qreal()> usableClientHeight; // client height less navigation bar, info line and 4
};
KQLayoutDims &KQLayout_Dims();
void KQLayout_ResetDims();

int KQLayout_ObjProZeile();       // at least 1
qreal KQLayout_ObjBreiteStd();    // default 350
qreal KQLayout_ClientBreite();    // 0 when unknown
qreal KQLayout_ClientHoeheNutz(); // 0 when unknown

inline constexpr qreal KQ_FlowGapHorz = 5.0;
inline constexpr qreal KQ_FlowGapVert = 5.0;

// ---- Bounds for sizes that come from the server -----------------------------------------------------------

inline constexpr int KQ_LAYOUT_MAX_FLOW_CHILDREN = 20000; // objects directly in one flow
inline constexpr int KQ_LAYOUT_MAX_OBJBREITE = 100;       // "OBJBREITE": objects wide
inline constexpr int KQ_LAYOUT_MAX_OBJHOEHE = 1000;       // "OBJHOEHE": percent of the client height
inline constexpr qreal KQ_LAYOUT_MAX_COORD = 100000;      // coordinates and sizes of a coordinate layout

// Raised when a server size exceeds its bound; the object controller turns it into a "FEHLER:" answer.
class EKQLayout_Limit : public EKQ_Exception
{
public:
    explicit EKQLayout_Limit(const QString &message)
        : EKQ_Exception(message, QStringLiteral("EKQLayout_Limit"))
    {}
};
// Throws EKQLayout_Limit("<what> ... <value>") when value is outside [min, max].
void KQLayout_CheckBound(const QString &what, double value, double min, double max);

// ---- Pure arithmetic
// ------------------------------------------------------------------------------------------

// The width of n objects: (n - 1) * 5 + n * the standard width (n < 1 counts as 1).
qreal KQLayout_BreiteVonObjekten(int n, qreal stdBreite);
// Objects per line of a flow: wanted 0 or above the objects per row gives the objects per row.
int KQFlow_ObjAnzahl(int wanted, int objProZeile);
// The object width of a flow: Trunc((inner - (n - 1) * gap) / n), at most the standard width, at least 1.
qreal KQFlow_ObjBreite(qreal inner, int n, qreal gap, qreal stdBreite);

struct RKQFlowItem
{
    qreal w = 0;
    qreal h = 0;
    bool lineBreak = false; // a forced break: takes no room
};
struct RKQFlowResult
{
    QVector<QPointF> pos; // one per item (breaks at 0, 0)
    qreal height = 0;     // largest y + h; 0 without placed items
};
// Left to right with hgap between items, a new line when the next item does not fit (a line always takes
// at least one item) or after a break, lines vgap apart and each line centred in width.
RKQFlowResult KQFlow_Arrange(const QVector<RKQFlowItem> &items, qreal width, qreal hgap, qreal vgap);

// ---- Widgets
// --------------------------------------------------------------------------------------------------

// The forced line break: invisible, never focused, never an object.
class CKQContentFlow_Zeile : public QWidget
{
    Q_OBJECT
public:
    explicit CKQContentFlow_Zeile(QWidget *AOwner);
};

// The flow layout: holds the objects in child order; the container places them.
class _CKQFlowLayout : public QWidget
{
    Q_OBJECT
public:
    explicit _CKQFlowLayout(QWidget *parent);
    qreal HorizontalGap = KQ_FlowGapHorz;
    qreal VerticalGap = KQ_FlowGapVert;
    // Arranges the visible children at the layout's width; answers the height (0 when none).
    qreal RecalcSize();
};

class CKQContentFlow : public CKQContent
{
    Q_OBJECT

public:
    explicit CKQContentFlow(QWidget *AOwner = nullptr);

    _CKQFlowLayout *FlowLayout() const { return FFlowLayout; }

    // Open nested containers. Setting ContentFlow clears ContentVert (and so ContentGrid); setting
    // ContentVert clears ContentGrid.
    CKQContentFlow *ContentFlow() const;
    void SetContentFlow(CKQContentFlow *v);
    CKQContentVertical *ContentVert() const;
    void SetContentVert(CKQContentVertical *v);
    CKQContentGrid *ContentGrid() const;
    void SetContentGrid(CKQContentGrid *v);
    // ContentGrid, else ContentVert, else ContentFlow, else null.
    QWidget *ActiveContent() const;

    // A forced new line (inside the open nested flow when there is one).
    void FlowNeueZeile();

    qreal ObjBreite() const { return FObjBreite; }
    int ObjAnzahl() const { return FObjAnzahl; }
    int GrpLfd() const { return FGrpLfd; }
    // The objects per line this container wants; 0 = the program-wide objects per row.
    int AnzCtrlsProZeile = 0;

    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    // A parentless object goes to the open grid, else the open vertical stack, else the open nested flow,
    // else this flow's current line. Throws EKQLayout_Limit past KQ_LAYOUT_MAX_FLOW_CHILDREN objects.
    void KQ_AddChild(QObject *child) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeLayout();

    _CKQFlowLayout *FFlowLayout = nullptr;
    QPointer<CKQContentFlow> FContentFlow;
    QPointer<CKQContentVertical> FContentVert;
    QPointer<CKQContentGrid> FContentGrid;
    qreal FObjBreite = 0;
    int FObjAnzahl = 0;
    int FGrpLfd = 0;
};
