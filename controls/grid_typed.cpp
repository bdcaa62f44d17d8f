// The server-typed table containers "GRID" (KQ_Grid) and "GRIDBOX" (KQ_GridBox).
#include "controls/grid.h"

#include "controls/gui_helpers.h"
#include "controls/typed_containers.h"
#include "foundation/jump_history.h"
#include "foundation/text_utils.h"

namespace {

// The name is the window's object name, an underscore and field 2: window "W1" and field "TAB"
// give "W1_TAB". KX_GetObjektByName depends on that prefix, as it rejects names that do not start
// with the active window's name.
QString fullName(KQ_Fenster *window, const CKQCtrl_Description &desc)
{
    return window->objectName() + QLatin1Char('_') + desc.Field(2);
}

// Both constructors call this before their first use of window, so a null pointer ends in an
// exception instead of a dereference.
KQ_Fenster *checkedWindow(KQ_Fenster *window)
{
    if (!window)
        throw EKQCtrl_Description(QStringLiteral("Kein Fenster für das Objekt angegeben"));
    return window;
}

// Dimension, column widths and table options of the inner grid (shared by both types).
void setupGrid(CKQGrid *grid, const RKQGridOptionen &o, const QString &breiten)
{
    grid->SetTabDown(o.tabDown);
    // The dimension comes before the widths because the width list covers the whole table and is
    // split at the fixed column count set here.
    grid->KQ_SetDimension(o.rows, o.columns, o.fixRows, o.fixColumns);
    grid->KQ_SetColumnsWidth(breiten);
}

void setupResize(CKQGrid *grid, const RKQGridOptionen &o)
{
    grid->SetResizeable(o.resizable);
    grid->SetResizeLiveUpdate(o.resizeLive);
}

} // namespace

RKQGridOptionen KQGrid_OptionenParse(const QString &options)
{
    RKQGridOptionen o;
    o.tabDown = KQUtils_OptionFlag(options, QStringLiteral("TABDOWN"));
    o.rows = KQUtils_OptionInt(options, QStringLiteral("ROWS"));
    o.columns = KQUtils_OptionInt(options, QStringLiteral("COLUMNS"));
    o.fixRows = KQUtils_OptionInt(options, QStringLiteral("FIXROWS"));
    o.fixColumns = KQUtils_OptionInt(options, QStringLiteral("FIXCOLUMNS"));
    o.ohneRand = KQUtils_OptionFlag(options, QStringLiteral("OHNE_RAND"));
    o.resizable = KQUtils_OptionFlag(options, QStringLiteral("RESIZABLE"));
    o.resizeLive = KQUtils_OptionFlag(options, QStringLiteral("RESIZE_LIVE"));
    o.objBreite = KQUtils_OptionInt(options, QStringLiteral("OBJBREITE"));
    o.objHoehe = KQUtils_OptionInt(options, QStringLiteral("OBJHOEHE"));
    // The shape serves the bounds check only; o keeps the raw counts. With ROWS=5 and FIXROWS=5
    // the shape has 0 fixed rows, while o.fixRows stays 5 and is passed on to KQ_SetDimension.
    const RKQGridShape s = KQGrid_Shape(o.rows, o.columns, o.fixRows, o.fixColumns);
    KQGrid_CheckDimension(s.rows, s.columns);
    KQLayout_CheckBound(QStringLiteral("OBJBREITE"), o.objBreite, 0, KQ_LAYOUT_MAX_OBJBREITE);
    KQLayout_CheckBound(QStringLiteral("OBJHOEHE"), o.objHoehe, 0, KQ_LAYOUT_MAX_OBJHOEHE);
    return o;
}

// ---- KQ_Grid
// -------------------------------------------------------------------------------------------------

KQ_Grid::KQ_Grid(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQGrid(nullptr)
{
    KQ_TRACE("KQ_Grid.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    // The leading ";" gives the first option the same separator in front as the later ones.
    const QString options = QStringLiteral(";") + desc.Field(4);
    const QString breiten = desc.Field(3);
    const RKQGridOptionen o = KQGrid_OptionenParse(options); // throws before anything is built
    setObjectName(fullName(window, desc));

    // The flow has no current grid while this table is added and set up; it gets the new one at
    // the end of the constructor, once dimension and widths are in place.
    if (CKQContentFlow *flow = window->ContentFlowOf())
        flow->SetContentGrid(nullptr);
    window->KQ_AddChild(this);
    Fenster = window;

    setupGrid(this, o, breiten);
    setProperty("TabOrder", window->NextTabOrder());
    setFocusPolicy(Qt::NoFocus);
    if (o.ohneRand)
        KQ_Frame()->setRandFarbe(QStringLiteral("NONE"));
    setupResize(this, o);
    ObjBreite = o.objBreite;
    ObjHoehe = o.objHoehe;

    if (CKQContentFlow *flow = window->ContentFlowOf())
        flow->SetContentGrid(this);
}

void KQ_Grid::KQ_PreResize()
{
    // 0 means no width of its own: the pass width then stays as it came in.
    if (ObjBreite != 0) {
        SetGridBreite(KQLayout_ObjBreiteStd() * ObjBreite);
        // The limit is measured for the parent inside its own parent, not for this table: passing
        // 0 makes KX_Ctrl_WidthInParent look the width up.
        FKQBase.ResizeBreite
            = KQ_ObjBreite_PassBreite(FKQBase.ResizeBreite, ObjBreite, KQLayout_ObjProZeile(),
                                      KQLayout_ObjBreiteStd(), KX_Ctrl_WidthInParent(parentWidget(), 0));
    }
    // Recomputed in each pass from the current client height: 50 at a usable height of 800 gives
    // 400. It is set before the base call, which fills in a pass height of 0.
    if (ObjHoehe != 0)
        SetGridHoehe(KQLayout_ClientHoeheNutz() * ObjHoehe / 100.0);
    CKQGrid::KQ_PreResize();
}

// ---- KQ_GridBox
// ----------------------------------------------------------------------------------------------

KQ_GridBox::KQ_GridBox(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQGridBox(nullptr)
{
    KQ_TRACE("KQ_GridBox.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    const QString options = QStringLiteral(";") + desc.Field(6);
    const QString zustand = desc.Field(3);
    const QString header = desc.Field(4);
    const QString breiten = desc.Field(5);
    const RKQGridOptionen o = KQGrid_OptionenParse(options);
    setObjectName(fullName(window, desc));

    if (CKQContentFlow *flow = window->ContentFlowOf())
        flow->SetContentGrid(nullptr);
    window->KQ_AddChild(this);
    Fenster = window;

    KQ_Text()->setText(header);
    KQ_SetValue(zustand);
    setupGrid(Grid(), o, breiten);
    setFocusPolicy(Qt::NoFocus);
    // Here only the inner table loses its border; the box keeps its own frame, with a distance of
    // 2.
    if (o.ohneRand) {
        KQ_Frame()->setRandAbstand(2);
        Grid()->KQ_Frame()->setRandFarbe(QStringLiteral("NONE"));
    }
    setupResize(Grid(), o);
    ObjBreite = o.objBreite;
    ObjHoehe = o.objHoehe;

    // The flow gets the inner table, not the box, as its content grid.
    if (CKQContentFlow *flow = window->ContentFlowOf())
        flow->SetContentGrid(Grid());
}

void KQ_GridBox::KQ_PreResize()
{
    if (ObjBreite != 0) {
        const qreal w = KX_Ctrl_WidthInParent(parentWidget(), 0);
        // A box as wide as a full row takes the available width itself instead of a width computed
        // from the object count.
        const qreal b = ObjBreite == KQLayout_ObjProZeile()
                            ? w
                            : KQLayout_BreiteVonObjekten(ObjBreite, KQLayout_ObjBreiteStd());
        Grid()->SetGridBreite(b);
        // Only the box's pass width is capped: with b = 900 and w = 600 the table is set to 900
        // and the box to 600.
        FKQBase.ResizeBreite = qMin(b, w);
    }
    const qreal usable = KQLayout_ClientHoeheNutz();
    // Unlike in KQ_Grid, the pass height is replaced in every case, and 0 means the whole usable
    // height.
    FKQBase.ResizeHoehe = ObjHoehe == 0 ? usable : ObjHoehe / 100.0 * usable;
}
