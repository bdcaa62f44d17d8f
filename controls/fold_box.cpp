// The fold box and the vertical container.
#include "controls/fold_box.h"

#include "controls/gui_helpers.h"
#include "controls/style_store.h"
#include "foundation/jump_history.h"

#include <QPointer>

namespace {
// Picture names for the header button: KQ_ValueApplyChanges shows kAuf while the value is "0" and
// kZu otherwise, so the picture stands for what a click will do.
const QString kAuf = QStringLiteral("IW_KQ_BOX_AUF_64");
const QString kZu = QStringLiteral("IW_KQ_BOX_ZU_64");
} // namespace

// ---- Frame record ---------------------------------------------------------------------------------------

void _CKQKlappbox_Frame_Props::RandAbstand_Set(int v)
{
    // The frame's own distance is held at 0 because the parts carry it as margins instead; keeping
    // it in both places would count it twice. With v = 5 the header gets 5 below it and the
    // content 5 at its left and right.
    CKQCtrl_Frame_Props::RandAbstand_Set(0);
    if (!ParentKlappBox || !ParentKlappBox->KlappButton())
        return;
    CKQButton *bt = ParentKlappBox->KlappButton();
    bt->KQ_SetMargins(QMarginsF(0, 0, 0, v));
    if (CKQCtrl_Base *c = ParentKlappBox->Content())
        c->KQ_SetMargins(QMarginsF(v, 0, v, 0));
}

// ---- Arithmetic ------------------------------------------------------------------------------------------

qreal KQKlappbox_Hoehe(qreal headerH, qreal headerBottomMargin, bool open, qreal passH,
                       const std::function<qreal(qreal avail)> &contentH)
{
    // Worked case: header 30, bottom margin 5, open, passH 200. The header part is 30 + 2 * 5 =
    // 40, the content may use 160, and content 100 high gives a box of 140. Closed, the same box
    // is 30 high and contentH is not called.
    qreal h = 0;
    if (headerH >= 0) {
        h = headerH;
        if (open)
            h += 2 * headerBottomMargin;
    }
    if (open) {
        // A limit of 0 must reach the content as 0, since it means no limit. Any other limit is
        // kept at 10 or more, even when the header alone uses it up.
        qreal avail = passH;
        if (avail != 0)
            avail = qMax<qreal>(10, avail - h);
        h += contentH ? contentH(avail) : 0;
    }
    // Reached without a header when the box is closed or its content has no height; the box still
    // keeps 10.
    if (h == 0)
        h = 10;
    return h;
}

// ---- Fold box --------------------------------------------------------------------------------------------

CKQKlappbox::CKQKlappbox(QWidget *AOwner, const std::function<CKQCtrl_Base *(CKQKlappbox *)> &makeContent)
    : CKQCtrl_Base(AOwner, new _CKQKlappbox_Frame_Props(nullptr))
{
    // The record goes to the base constructor before it can know the box, so the link is set here.
    // Until then RandAbstand_Set changes nothing but the record itself.
    static_cast<_CKQKlappbox_Frame_Props *>(KQ_Frame())->ParentKlappBox = this;

    // The button is made before the content and added while FObjContent is still null, which
    // KQ_AddChild takes as a sign to keep the child in the box itself.
    FObjKlappButton = new CKQButton(this);
    FObjKlappButton->setParent(nullptr);
    KQ_AddChild(FObjKlappButton);
    FObjKlappButton->KQ_SetAlign(TKQAlign::MostTop);
    FObjKlappButton->setFocusPolicy(Qt::NoFocus);
    FObjKlappButton->setProperty("tagObject", QVariant::fromValue<QObject *>(this));
    FObjKlappButton->SetIgnoreMinHoehe(true);
    FObjKlappButton->SetOnButtonClick([this](CKQButton *) { KlappClick(); });
    FObjKlappButton->KQ_Text()->RK_Export = false;

    // makeContent lets a derived box put its own kind of control here; CKQGridBox passes a
    // CKQGrid. The content is detached first if it already sits in the box, then added like the
    // button.
    FObjContent = makeContent ? makeContent(this) : new CKQContent(this);
    if (FObjContent->parentWidget() == this)
        FObjContent->setParent(nullptr);
    KQ_AddChild(FObjContent);
    FObjContent->KQ_SetAlign(TKQAlign::Client);

    renameParts();
    connect(this, &QObject::objectNameChanged, this, [this] { renameParts(); });

    // This comes after both parts exist, because the distance is passed on to their margins.
    KQ_Frame()->setRandAbstand(5);
    KQ_SetStyleName(QStringLiteral("Klappbox"));
}

// Part names follow the box: "b1" gives "b1_klappbt" and "b1_klappc". While the box has no name,
// the parts keep the names they have.
void CKQKlappbox::renameParts()
{
    if (objectName().isEmpty())
        return;
    FObjKlappButton->setObjectName(objectName() + QStringLiteral("_klappbt"));
    FObjContent->setObjectName(objectName() + QStringLiteral("_klappc"));
}

void CKQKlappbox::KQ_SetValue(const QString &value)
{
    QString v = value;
    if (v.isEmpty())
        v = QStringLiteral("1");
    // With the header hidden the user has no way to open the box, so it may not be closed either.
    if (FObjKlappButton->isHidden())
        v = QStringLiteral("1");
    // An unchanged state asks for no new apply pass. A real change only marks the box here;
    // picture and visibility follow in KQ_ValueApplyChanges.
    if (v == FKlappZustand)
        return;
    FKlappZustand = v;
    KQ_SetNeedApplyChanges();
}

void CKQKlappbox::KQ_ValueApplyChanges()
{
    const bool open = IsOpen();
    FObjKlappButton->KQ_BildAligned()->setBild(FKlappZustand == QLatin1String("0") ? kAuf : kZu);
    // Hidden while open, or shown while closed, is a mismatch, and only then is a new layout
    // requested. isHidden is used because isVisible would also be false when merely a parent is
    // hidden.
    if (FObjContent->isHidden() == open) {
        FObjContent->setVisible(open);
        KQ_SetNeedResize();
    }
}

CKQCtrl_Text_Props *CKQKlappbox::KQ_Text() const
{
    return FObjKlappButton->KQ_Text();
}

void CKQKlappbox::KQ_SetText(const CKQCtrl_Text_Props *text)
{
    // The text belongs to the button, so a change there has to mark the box as well; the box then
    // applies it through KQ_Text_ApplyChanges.
    FObjKlappButton->KQ_SetText(text);
    if (FObjKlappButton->FKQBase.State.contains(tkqbs_NeedApplyChanges))
        KQ_SetNeedApplyChanges();
}

void CKQKlappbox::KQ_Text_ApplyChanges()
{
    FObjKlappButton->KQ_ApplyChanges();
}

void CKQKlappbox::SetHeaderSichtbar(bool v)
{
    FObjKlappButton->KQ_SetSichtbar(v);
    if (!v)
        KQ_SetValue(QStringLiteral("1"));
    KQ_SetNeedResize();
}

void CKQKlappbox::KlappClick()
{
    KQ_TRACE("CKQKlappbox.KlappClick");
    const QString neu = IsOpen() ? QStringLiteral("0") : QStringLiteral("1");
    KQ_SetValue(neu);
    // The layout may destroy the box, so the pointer is checked before members are used again, and
    // once more before the handler is called.
    QPointer<CKQKlappbox> self(this);
    KQ_ResizeNow(false);
    if (!self)
        return;
    if (IsOpen())
        CKQCtrl_Base::KQ_CheckIfChildIsInView(this);
    if (self && FOnKlappChanged)
        FOnKlappChanged();
}

// A hidden header is passed on as -1, which takes no height and no margins. The content is laid
// out from inside KQKlappbox_Hoehe, as only there the height left under the header is known.
qreal CKQKlappbox::KQ_DoResize()
{
    const bool open = IsOpen();
    const qreal headerH
        = FObjKlappButton->isHidden() ? -1 : FObjKlappButton->KQ_Resize(FKQBase.ResizeBreite, -1);
    const qreal passW = FKQBase.ResizeBreite;
    return KQKlappbox_Hoehe(headerH, FObjKlappButton->KQ_Margins().bottom(), open, FKQBase.ResizeHoehe,
                            [this, passW](qreal avail) {
                                return FObjContent->KQ_Resize(KX_Ctrl_WidthInParent(FObjContent, passW),
                                                              avail);
                            });
}

void CKQKlappbox::KQ_DoFocus()
{
    // Focus given to the box is directed to its header button, which has to be set before the base
    // method runs.
    FKQFocus.NextChildFocus = FObjKlappButton;
    CKQCtrl_Base::KQ_DoFocus();
    KQ_CheckIfChildIsInView(this);
}

void CKQKlappbox::KQ_AddChild(QObject *child)
{
    // The box keeps its two parts; other children go to the content, so callers can add to the box
    // without knowing about the content area.
    if (child == FObjKlappButton || (FObjContent && child == FObjContent) || !FObjContent) {
        CKQCtrl_Base::KQ_AddChild(child);
        return;
    }
    FObjContent->KQ_AddChild(child);
}

void CKQKlappbox::KQ_ApplyChanges()
{
    ComputeStyleState(FKQBase);
    // The header's border follows the box: its own colour if set, else the one from its style.
    QString farbe = KQ_Frame()->RandFarbe();
    if (farbe.isEmpty())
        farbe = GetStyleProp(FKQBase, QStringLiteral("Frame_RandFarbe"), QString(), false);
    FObjKlappButton->KQ_Frame()->setRandFarbe(farbe);
    CKQCtrl_Base::KQ_ApplyChanges();
}

void CKQKlappbox::KQ_SetStyleName(const QString &style)
{
    CKQCtrl_Base::KQ_SetStyleName(style);
    // Style "Klappbox" gives the button "Klappbox_Button", while the content takes the box's style
    // name unchanged.
    if (FObjKlappButton)
        FObjKlappButton->KQ_SetStyleName(style + QStringLiteral("_Button"));
    if (FObjContent)
        FObjContent->KQ_SetStyleName(style);
}

void CKQKlappbox::KQ_CheckIfChildIsInView(QWidget *child_ctrl)
{
    // Null stands for the box itself. The box and its header can be seen while it is closed, so
    // asking for them does not open it.
    QWidget *child = child_ctrl ? child_ctrl : this;
    if (child != FObjKlappButton && child != this && !IsOpen()) {
        KQ_SetValue(QStringLiteral("1"));
        // Both the layout and the handler can run code that removes the box or the child, so each
        // is guarded before the base method gets them.
        QPointer<CKQKlappbox> self(this);
        QPointer<QWidget> guard(child);
        KQ_ResizeNow(false);
        if (!self)
            return;
        // The server's view of the fold state must stay true: opening by focus is reported like a click.
        if (FOnKlappChanged)
            FOnKlappChanged();
        if (!self || !guard)
            return;
    }
    CKQCtrl_Base::KQ_CheckIfChildIsInView(child);
}

// ---- Vertical container
// ---------------------------------------------------------------------------------------

CKQContentVertical::CKQContentVertical(QWidget *AOwner)
    : CKQContent(AOwner)
{
    last_added_h = 0;
    VerticalCap = 3.0;
}

void CKQContentVertical::KQ_AddChild(QObject *child)
{
    CKQContent::KQ_AddChild(child);
    // The base method may have put the object somewhere else; only controls that ended up directly
    // in this container are stacked.
    auto *c = qobject_cast<CKQCtrl_Base *>(child);
    if (!c || c->parentWidget() != this)
        return;
    // The y position grows with each child, so position order equals adding order. Children 20 and
    // 30 high with VerticalCap 3 are put at 0 and 28 (20 + 3 + 5), and the next one at 66.
    c->move(c->x(), qRound(last_added_h));
    c->KQ_SetAlign(TKQAlign::Top);
    QMarginsF m = c->KQ_Margins();
    m.setBottom(VerticalCap);
    c->KQ_SetMargins(m);
    last_added_h += c->height() + m.bottom() + 5.0;
}
