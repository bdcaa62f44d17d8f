// The flow container, its line break and the layout arithmetic shared by the containers.
#include "controls/flow_container.h"

#include "controls/content_grid.h"
#include "controls/fold_box.h"
#include "controls/gui_helpers.h"
#include "foundation/jump_history.h"

#include <QResizeEvent>

#include <cmath>

// ---- Layout quantities ------------------------------------------------------------------------------------

KQLayoutDims &KQLayout_Dims()
{
    // Built on the first call, so static initialisers elsewhere can already use it; callers change
    // the one shared record through the reference.
    static KQLayoutDims dims;
    return dims;
}

void KQLayout_ResetDims()
{
    KQLayout_Dims() = KQLayoutDims();
}

int KQLayout_ObjProZeile()
{
    const auto &f = KQLayout_Dims().objectsPerRow;
    // A hook that returns 0 or less still counts as one object per row.
    return f ? qMax(1, f()) : 1;
}

qreal KQLayout_ObjBreiteStd()
{
    const auto &f = KQLayout_Dims().standardObjectWidth;
    return f ? f() : 350.0;
}

qreal KQLayout_ClientBreite()
{
    const auto &f = KQLayout_Dims().clientWidth;
    return f ? f() : 0.0;
}

qreal KQLayout_ClientHoeheNutz()
{
    // A hook set here wins over the one in KQCtrl_BaseHooks; with neither, the usable height is 0.
    const auto &f = KQLayout_Dims().usableClientHeight;
    if (f)
        return f();
    const auto &g = KQCtrl_BaseHooks().usableClientHeight;
    return g ? g() : 0.0;
}

void KQLayout_CheckBound(const QString &what, double value, double min, double max)
{
    // NaN needs its own test because it compares false with both bounds. The bounds themselves are
    // accepted.
    if (std::isnan(value) || value < min || value > max)
        throw EKQLayout_Limit(
            QStringLiteral("%1 außerhalb der Grenzen (%2 .. %3): %4").arg(what).arg(min).arg(max).arg(value));
}

// ---- Pure arithmetic
// ----------------------------------------------------------------------------------------

qreal KQLayout_BreiteVonObjekten(int n, qreal stdBreite)
{
    n = qMax(1, n);
    return (n - 1) * KQ_FlowGapHorz + n * stdBreite;
}

int KQFlow_ObjAnzahl(int wanted, int objProZeile)
{
    objProZeile = qMax(1, objProZeile);
    // Zero, negative and too large requests all give a full row: with 3 per row, a wanted 5
    // becomes 3, while a wanted 2 stays 2.
    if (wanted <= 0 || wanted > objProZeile)
        return objProZeile;
    return wanted;
}

qreal KQFlow_ObjBreite(qreal inner, int n, qreal gap, qreal stdBreite)
{
    n = qMax(1, n);
    // Rounding down keeps the row within inner. With inner 1000, three objects and a gap of 10,
    // 980 / 3 gives 326, and the row takes 998. With two objects the result 495 is then capped at
    // a standard width of 350.
    qreal w = std::trunc((inner - (n - 1) * gap) / n);
    w = qMin(w, stdBreite);
    return qMax<qreal>(1, w);
}

RKQFlowResult KQFlow_Arrange(const QVector<RKQFlowItem> &items, qreal width, qreal hgap, qreal vgap)
{
    RKQFlowResult r;
    r.pos.resize(items.size());
    int lineStart = -1; // first item index of the current line
    qreal x = 0;        // width used by the current line
    qreal y = 0;        // top of the current line
    qreal lineH = 0;
    bool anyLine = false;

    auto closeLine = [&](int endExclusive) {
        // With no line open nothing happens, so leading or repeated line breaks add no empty rows.
        if (lineStart < 0)
            return;
        const qreal offset = qMax<qreal>(0, (width - x) / 2);
        for (int i = lineStart; i < endExclusive; ++i)
            if (!items[i].lineBreak)
                r.pos[i].setX(r.pos[i].x() + offset);
        // The height is taken before the gap is added to y, so no gap follows the last line: two
        // lines of 40 with a gap of 10 give 90.
        r.height = qMax(r.height, y + lineH);
        y += lineH + vgap;
        lineStart = -1;
        x = 0;
        lineH = 0;
        anyLine = true;
    };

    for (int i = 0; i < items.size(); ++i) {
        const RKQFlowItem &it = items[i];
        if (it.lineBreak) {
            closeLine(i);
            continue;
        }
        // Only a line that already holds an item can wrap, so an item wider than the whole width
        // gets a line of its own. An item that fits exactly stays on the line.
        if (lineStart >= 0 && x + hgap + it.w > width)
            closeLine(i);
        if (lineStart < 0) {
            lineStart = i;
            r.pos[i] = QPointF(0, y);
            x = it.w;
        } else {
            r.pos[i] = QPointF(x + hgap, y);
            x += hgap + it.w;
        }
        lineH = qMax(lineH, it.h);
    }
    closeLine(int(items.size()));
    Q_UNUSED(anyLine);
    return r;
}

// ---- Line break
// -----------------------------------------------------------------------------------------------

CKQContentFlow_Zeile::CKQContentFlow_Zeile(QWidget *AOwner)
    : QWidget(AOwner)
{
    setFocusPolicy(Qt::NoFocus);
    setVisible(false);
}

// ---- Flow layout
// ----------------------------------------------------------------------------------------------

_CKQFlowLayout::_CKQFlowLayout(QWidget *parent)
    : QWidget(parent)
{}

qreal _CKQFlowLayout::RecalcSize()
{
    QVector<RKQFlowItem> items;
    QVector<QWidget *> widgets;
    const auto kids = children();
    items.reserve(kids.size());
    widgets.reserve(kids.size());
    for (QObject *o : kids) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        // This test must come before the hidden test, because line breaks are hidden widgets and
        // would otherwise be skipped.
        if (qobject_cast<CKQContentFlow_Zeile *>(w)) {
            items.push_back({0, 0, true});
            widgets.push_back(w);
            continue;
        }
        // isHidden() rather than isVisible(), which is also false for a child whose parent is not
        // shown yet; such children still need a place.
        if (w->isHidden())
            continue;
        items.push_back({qreal(w->width()), qreal(w->height()), false});
        widgets.push_back(w);
    }
    const RKQFlowResult r = KQFlow_Arrange(items, width(), HorizontalGap, VerticalGap);
    for (int i = 0; i < widgets.size(); ++i) {
        if (items[i].lineBreak)
            continue;
        const QPoint p(qRound(r.pos[i].x()), qRound(r.pos[i].y()));
        if (widgets[i]->pos() != p)
            widgets[i]->move(p);
    }
    return r.height;
}

// ---- Flow container
// -------------------------------------------------------------------------------------------

CKQContentFlow::CKQContentFlow(QWidget *AOwner)
    : CKQContent(AOwner)
{
    FGrpLfd = 0;
    FFlowLayout = new _CKQFlowLayout(this);
    // The layout already has this container as its parent, so KQ_AddChild skips the routing and
    // goes straight to the base class.
    KQ_AddChild(FFlowLayout);
    auto rename = [this] {
        if (!objectName().isEmpty())
            FFlowLayout->setObjectName(objectName() + QStringLiteral("_flow"));
    };
    rename();
    connect(this, &QObject::objectNameChanged, this, rename);
    placeLayout();
}

CKQContentFlow *CKQContentFlow::ContentFlow() const
{
    return FContentFlow.data();
}

CKQContentVertical *CKQContentFlow::ContentVert() const
{
    return FContentVert.data();
}

CKQContentGrid *CKQContentFlow::ContentGrid() const
{
    return FContentGrid.data();
}

void CKQContentFlow::SetContentFlow(CKQContentFlow *v)
{
    FContentFlow = v;
    // The targets are nested as flow, vertical, grid, and setting one clears those further in. A
    // new flow therefore drops both vertical and grid, while a new vertical drops only the grid.
    SetContentVert(nullptr);
}

void CKQContentFlow::SetContentVert(CKQContentVertical *v)
{
    FContentVert = v;
    SetContentGrid(nullptr);
}

void CKQContentFlow::SetContentGrid(CKQContentGrid *v)
{
    FContentGrid = v;
}

QWidget *CKQContentFlow::ActiveContent() const
{
    // The innermost target is asked first, matching the order in which KQ_AddChild offers
    // children.
    if (FContentGrid)
        return FContentGrid;
    if (FContentVert)
        return FContentVert;
    if (FContentFlow)
        return FContentFlow;
    return nullptr;
}

void CKQContentFlow::FlowNeueZeile()
{
    KQ_TRACE("CKQContentFlow.FlowNeueZeile");
    if (FContentFlow) {
        // Closes the vertical and the grid, so that later children go to the nested flow in which
        // the new line starts.
        SetContentVert(nullptr);
        FContentFlow->FlowNeueZeile();
        return;
    }
    SetContentFlow(nullptr);
    auto *zeile = new CKQContentFlow_Zeile(this);
    // KQ_AddChild routes only widgets without a parent, so the owner given to the constructor has
    // to be removed first.
    zeile->setParent(nullptr);
    zeile->setVisible(false);
    KQ_AddChild(zeile);
    zeile->setVisible(false);
    zeile->setFocusPolicy(Qt::NoFocus);
    FGrpLfd += 1;
    if (!objectName().isEmpty())
        zeile->setObjectName(objectName() + QStringLiteral("_grp") + QString::number(FGrpLfd));
}

void CKQContentFlow::KQ_AddChild(QObject *child)
{
    QWidget *c = KX_GetTControlOfObject(child);
    if (!c)
        return;
    if (!c->parentWidget() && c != FFlowLayout) {
        // The parent is tested again before each target, because the previous one may have taken
        // the child. Comparing with the target itself keeps a container from being added to
        // itself.
        if (!c->parentWidget() && FContentGrid && FContentGrid.data() != c)
            FContentGrid->KQ_AddChild(c);
        if (!c->parentWidget() && FContentVert && static_cast<QWidget *>(FContentVert.data()) != c)
            FContentVert->KQ_AddChild(c);
        if (!c->parentWidget() && FContentFlow && FContentFlow.data() != c)
            FContentFlow->KQ_AddChild(c);
        if (!c->parentWidget()) {
            // Line breaks count towards the limit too. The throw comes before the child is
            // reparented.
            if (FFlowLayout->children().size() >= KQ_LAYOUT_MAX_FLOW_CHILDREN)
                throw EKQLayout_Limit(QStringLiteral("Zu viele Objekte im Fluss '%1' (höchstens %2)")
                                          .arg(objectName())
                                          .arg(KQ_LAYOUT_MAX_FLOW_CHILDREN));
            // Read before setParent, which itself leaves the widget invisible. A child the caller
            // hid on purpose stays hidden; one merely not shown yet is made visible.
            const bool explicitlyHidden = c->isHidden() && c->testAttribute(Qt::WA_WState_ExplicitShowHide);
            c->setParent(FFlowLayout);
            if (!explicitlyHidden && !qobject_cast<CKQContentFlow_Zeile *>(c))
                c->setVisible(true);
        }
    }
    CKQContent::KQ_AddChild(c);
}

void CKQContentFlow::placeLayout()
{
    // The layout covers the whole container (aligned to its contents, not to the padding).
    const QMarginsF p = KQ_Padding();
    const QRect r = QRectF(rect()).marginsRemoved(p).toRect();
    if (FFlowLayout->geometry() != r)
        FFlowLayout->setGeometry(r);
}

void CKQContentFlow::resizeEvent(QResizeEvent *event)
{
    CKQContent::resizeEvent(event);
    placeLayout();
}

void CKQContentFlow::KQ_PreResize()
{
    const int n = KQFlow_ObjAnzahl(AnzCtrlsProZeile, KQLayout_ObjProZeile());
    // Only a real change of count or width requests a layout pass. Both values are kept, and
    // KQ_DoResize gives the width to the children.
    if (n != FObjAnzahl) {
        FObjAnzahl = n;
        FKQBase.State += tkqbs_needResize;
    }
    const qreal inner = KX_Ctrl_InnerWidth(this, FKQBase.ResizeBreite);
    const qreal w = KQFlow_ObjBreite(inner, n, FFlowLayout->HorizontalGap, KQLayout_ObjBreiteStd());
    if (w != FObjBreite) {
        FObjBreite = w;
        FKQBase.State += tkqbs_needResize;
    }
}

qreal CKQContentFlow::KQ_DoResize()
{
    // The layout takes the width of this pass first: objects several widths wide measure against it.
    const QMarginsF p = KQ_Padding();
    const int lw = qMax(1, qRound(FKQBase.ResizeBreite - p.left() - p.right()));
    // RecalcSize wraps and centres by the layout's own width, so it must be set before that call.
    if (FFlowLayout->width() != lw)
        FFlowLayout->resize(lw, FFlowLayout->height());
    const auto kids = FFlowLayout->children();
    for (QObject *o : kids) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isHidden() || qobject_cast<CKQContentFlow_Zeile *>(w))
            continue;
        // Children get their size before RecalcSize, which reads their width and height. A plain
        // widget takes only the width and keeps its height.
        if (auto *base = dynamic_cast<IKQCtrl_Base *>(w))
            base->KQ_Resize(FObjBreite, -1);
        else if (w->width() != qRound(FObjBreite))
            w->resize(qRound(FObjBreite), w->height());
    }
    qreal h = FFlowLayout->RecalcSize();
    // A flow without visible children, or with line breaks only, computes 0 and still gets a
    // height of 10.
    if (h <= 0)
        h = 10;
    if (FFlowLayout->height() != qRound(h))
        FFlowLayout->resize(FFlowLayout->width(), qRound(h));
    return h + p.top() + p.bottom();
}
