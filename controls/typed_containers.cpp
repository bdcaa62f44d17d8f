// The server-typed containers.
#include "controls/typed_containers.h"

#include "controls/event_sink.h"
#include "controls/gui_helpers.h"
#include "foundation/jump_history.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QResizeEvent>

namespace {

// Header texts that act as switches in setupHeader: both hide the fold button, and only the first
// also hides the frame.
const QString kContainer = QStringLiteral("**CONTAINER**");
const QString kNoButton = QStringLiteral("**NO_BUTTON**");

// Builds the object's name from the window's object name and field 2, so object "Box1" in window
// "Main" becomes "Main_Box1". The events sent later carry this name.
QString fullName(KQ_Fenster *window, const CKQCtrl_Description &desc)
{
    return (window ? window->objectName() : desc.WindowName()) + QLatin1Char('_') + desc.Field(2);
}

// Callers test the result, so the nesting steps are simply left out when there is no flow.
CKQContentFlow *windowFlow(KQ_Fenster *window)
{
    return window ? window->ContentFlowOf() : nullptr;
}

// The constructors call this before their first window-> access, so a null window ends in an
// exception instead of a crash. It also runs before the flow is touched.
KQ_Fenster *checkedWindow(KQ_Fenster *window)
{
    if (!window)
        throw EKQCtrl_Description(QStringLiteral("Kein Fenster für das Objekt angegeben"));
    return window;
}

// Header text, fold state and the header/frame rules shared by both fold-box types.
void setupHeader(CKQKlappbox *box, const QString &options, const QString &header, const QString &state)
{
    box->KQ_Text()->setText(header);
    // Both constructors install their fold handler only after this call, so setting the initial
    // state does not go through KlappChanged and sends no event.
    box->KQ_SetValue(state);
    if (header == kContainer || header == kNoButton)
        box->KlappButton()->KQ_SetSichtbar(false);
    // With the container marker the header margins are left alone, because NO_HEADERSPACE is only
    // looked at in the other branch.
    if (header == kContainer) {
        box->KQ_Frame()->Hide();
    } else if (options.contains(QLatin1String("NO_HEADERSPACE;"))) {
        // Only the bottom margin goes to 0; the other three keep their values. The option counts
        // only with its closing ";".
        QMarginsF m = box->KlappButton()->KQ_Margins();
        m.setBottom(0);
        box->KlappButton()->KQ_SetMargins(m);
    }
}

} // namespace

// ---- Pure arithmetic
// -------------------------------------------------------------------------------------------

int KQ_ObjBreiteAusText(const QString &optionText)
{
    // Takes the first "OBJBREITE=" and reads up to the next ";" or, without one, to the end of the
    // text. In "NO_SPACE;OBJBREITE= 3 ;" the key is at 9, the number starts at 19, and " 3 " is
    // trimmed to give 3.
    const QString key = QStringLiteral("OBJBREITE=");
    const int i = optionText.indexOf(key);
    if (i < 0)
        return 0;
    const int start = i + key.size();
    int end = optionText.indexOf(QLatin1Char(';'), start);
    if (end < 0)
        end = optionText.size();
    bool ok = false;
    // toInt also fails on an empty text, a fraction or a number too large for int; these end as 0,
    // the same as a missing option.
    const int v = optionText.mid(start, end - start).trimmed().toInt(&ok);
    if (!ok)
        return 0;
    // Only a readable number gets here, so a bad text is quietly 0 while a number past the bound
    // stops the constructor.
    KQLayout_CheckBound(QStringLiteral("OBJBREITE"), v, 0, KQ_LAYOUT_MAX_OBJBREITE);
    return v;
}

// With 4 objects per row and a standard width of 100, objBreite 2 gives a width of 205 and 2 per
// row. For 4 or 6 the available width stays and 4 go in a row. For 0 the width stays too and the
// count is 0, which leaves the row length to the program-wide setting.
RKQGruppeBoxBreite KQGruppeBox_Breite(qreal avail, int objBreite, int objProZeile, qreal stdBreite)
{
    RKQGruppeBoxBreite r;
    r.passBreite = avail;
    if (objBreite != 0 && objBreite < objProZeile)
        r.passBreite = KQLayout_BreiteVonObjekten(objBreite, stdBreite);
    r.anzCtrlsProZeile = objBreite == 0 ? 0 : qMin(objBreite, objProZeile);
    return r;
}

// Once objBreite is set, the incoming passBreite no longer matters. With objBreite 6, 4 per row
// and a standard width of 100, n is 4 and the objects need 415; a parent offering 300 cuts that to
// 300.
qreal KQ_ObjBreite_PassBreite(qreal passBreite, int objBreite, int objProZeile, qreal stdBreite,
                              qreal parentAvail)
{
    if (objBreite == 0)
        return passBreite;
    const int n = qMin(objBreite, objProZeile);
    return qMin(parentAvail, KQLayout_BreiteVonObjekten(n, stdBreite));
}

// A text that is not a number does not throw here. It becomes 1.0 and goes on to the bound checks
// in KQ_KoordLayout.
double KQKoord_Zahl(const QString &text)
{
    return KQUtils_StrToFloat(text, true, 1.0);
}

// Both fold boxes send this text. The state goes in unfiltered, since it is the box's own fold
// state and not typed text.
QString KQ_KlappEventText(const QString &name, const QString &state)
{
    return name + QChar(0x02) + state + QChar(0x02);
}

// ---- KQ_GruppeBox
// ----------------------------------------------------------------------------------------------

KQ_GruppeBox::KQ_GruppeBox(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQKlappbox(nullptr, [](CKQKlappbox *b) { return new CKQContentFlow(b); })
{
    KQ_TRACE("KQ_GruppeBox.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    const QString options = desc.Field(3);
    const QString header = desc.Field(4);
    const QString state = desc.Field(5);
    // Reading the fields and checking the bound come before any change to the window, so a
    // description that throws here leaves the flow and its open containers as they were.
    const int objBreite = KQ_ObjBreiteAusText(options);
    setObjectName(fullName(window, desc));

    // A group box closes every open nested container and starts a line of its own: group boxes never nest.
    if (CKQContentFlow *flow = windowFlow(window)) {
        flow->SetContentFlow(nullptr);
        flow->FlowNeueZeile();
    }
    Fenster = window;
    // Added after the nested container is closed, so the box lands in the window's own flow and
    // not inside the box before it.
    window->KQ_AddChild(this);
    KQ_SetStyleName(QStringLiteral("GruppeBox"));

    ObjBreite = objBreite;
    // Stays false for every header. The container marker changes only the look here, whereas
    // KQ_VertGruppeBox also sets its flag from it.
    IsContainer = false;
    setupHeader(this, options, header, state);
    if (options.contains(QLatin1String("NO_SPACE;")))
        if (CKQContentFlow *cf = ContentFlow()) {
            // NO_SPACE removes the gaps in both directions; the vertical box has only one gap to
            // clear.
            cf->FlowLayout()->HorizontalGap = 0;
            cf->FlowLayout()->VerticalGap = 0;
        }
    // Installed after setupHeader, so only later fold changes reach the server.
    SetOnKlappChanged([this] { KlappChanged(); });
    // Opening the box's own flow must come last. Done before KQ_AddChild, the box itself would be
    // an object meant for its own content.
    if (CKQContentFlow *flow = windowFlow(window))
        flow->SetContentFlow(ContentFlow());
}

KQ_GruppeBox::~KQ_GruppeBox()
{
    KQ_TRACE("KQ_GruppeBox.Destroy");
}

// The state is read when the handler runs, so the event carries the fold state the box has at that
// moment.
void KQ_GruppeBox::KlappChanged()
{
    KQCtrl_SendOnChangeEvent(this, KQ_KlappEventText(objectName(), FKlappZustand));
}

// Works the width out anew on each layout pass from the room in the parent, without using the
// incoming ResizeBreite. The objects per row are passed on each time too, so a changed
// program-wide count takes effect at the next pass.
void KQ_GruppeBox::KQ_PreResize()
{
    const int perRow = KQLayout_ObjProZeile();
    const RKQGruppeBoxBreite b
        = KQGruppeBox_Breite(KX_Ctrl_WidthInParent(this, 0), ObjBreite, perRow, KQLayout_ObjBreiteStd());
    FKQBase.ResizeBreite = b.passBreite;
    if (CKQContentFlow *cf = ContentFlow())
        cf->AnzCtrlsProZeile = b.anzCtrlsProZeile;
}

// ---- KQ_VertGruppeBox
// ------------------------------------------------------------------------------------------

KQ_VertGruppeBox::KQ_VertGruppeBox(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQKlappbox(nullptr, [](CKQKlappbox *b) { return new CKQContentVertical(b); })
{
    checkedWindow(window);
    const QString options = desc.Field(3);
    const QString header = desc.Field(4);
    const QString state = desc.Field(5);
    // As in KQ_GruppeBox, this can throw, so it runs before the window and its flow are changed.
    const int objBreite = KQ_ObjBreiteAusText(options);
    Fenster = window;
    setObjectName(fullName(window, desc));

    // The box joins the current flow or nested flow (an open vertical stack does not take it).
    if (CKQContentFlow *flow = windowFlow(window))
        flow->SetContentVert(nullptr);
    // The old vertical stack is closed by now and the new one is not yet open, so the box becomes
    // a neighbour of the earlier stack and not its child.
    window->KQ_AddChild(this);
    KQ_SetStyleName(QStringLiteral("VertGruppeBox"));

    ObjBreite = objBreite;
    IsContainer = header == kContainer;
    setupHeader(this, options, header, state);
    if (options.contains(QLatin1String("NO_SPACE;")))
        if (CKQContentVertical *cv = ContentVertical())
            cv->VerticalCap = 0;
    // From here on, new objects go into this box's stack. It is opened after KQ_AddChild so that
    // the box does not end up in itself.
    if (CKQContentFlow *flow = windowFlow(window))
        flow->SetContentVert(ContentVertical());
    SetOnKlappChanged([this] { KlappChanged(); });
}

// Sends the same event text as a KQ_GruppeBox, so the receiver cannot tell the two kinds of box
// apart by its form.
void KQ_VertGruppeBox::KlappChanged()
{
    KQCtrl_SendOnChangeEvent(this, KQ_KlappEventText(objectName(), FKlappZustand));
}

void KQ_VertGruppeBox::KQ_PreResize()
{
    // Without OBJBREITE the width that came in with the pass stays as it is.
    if (ObjBreite == 0)
        return;
    // The limit is the room inside the parent widget, so a box asked to be wider than its parent
    // shrinks to fit.
    FKQBase.ResizeBreite
        = KQ_ObjBreite_PassBreite(FKQBase.ResizeBreite, ObjBreite, KQLayout_ObjProZeile(),
                                  KQLayout_ObjBreiteStd(), KX_Ctrl_WidthInParent(parentWidget(), 0));
}

// ---- KQ_VertGruppe
// ---------------------------------------------------------------------------------------------

KQ_VertGruppe::KQ_VertGruppe(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQContentVertical(nullptr)
{
    KQ_TRACE("KQ_VertGruppe.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    const QString options = desc.Field(3);
    setObjectName(fullName(window, desc));
    Fenster = window;
    if (CKQContentFlow *flow = windowFlow(window))
        flow->SetContentVert(this);
    window->KQ_AddChild(this);
    // The text must contain the option with its ";". Without it VerticalCap keeps the value set by
    // CKQContentVertical.
    if (options.contains(QLatin1String("NO_SPACE;")))
        VerticalCap = 0;
    resize(100, height());
    window->KQ_AddChild(this);
}

// ---- KQ_ElGruppe
// -----------------------------------------------------------------------------------------------

KQ_ElGruppe::KQ_ElGruppe(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQContentGrid(nullptr)
{
    KQ_TRACE("KQ_ElGruppe.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    // The added ";" gives the first option a separator in front of it, like the ones that follow.
    QString options = QStringLiteral(";") + desc.Field(5);
    const QString spaltenText = desc.Field(3);
    const QString breiten = desc.Field(4);
    bool ok = false;
    // Blanks around the number are allowed, but an empty text or "2.5" is not a column count and
    // throws with the text as it was received.
    const int spalten = spaltenText.trimmed().toInt(&ok);
    if (!ok)
        throw EKQ_Exception(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(spaltenText));
    // Both limits are checked before the flow is touched, so a refused group leaves an already
    // open grid open.
    KQGrid_CheckDimension(1, spalten);
    const int objBreite = KQUtils_OptionInt(options, QStringLiteral("OBJBREITE"));
    KQLayout_CheckBound(QStringLiteral("OBJBREITE"), objBreite, 0, KQ_LAYOUT_MAX_OBJBREITE);
    setObjectName(fullName(window, desc));

    // Closes an open grid before this group is added, so element groups follow one another and do
    // not nest.
    if (CKQContentFlow *flow = windowFlow(window))
        flow->SetContentGrid(nullptr);
    window->KQ_AddChild(this);
    Fenster = window;

    // The dimension comes first because the width text that follows describes its columns.
    KQ_SetDimension(1, spalten);
    KQ_SetColumnsWidth(breiten);
    setFocusPolicy(Qt::NoFocus);

    MaxBreite = KQUtils_OptionFlag(options, QStringLiteral("MAXBREITE"));
    CenterAlign = KQUtils_OptionFlag(options, QStringLiteral("VCENTER"));
    if (KQUtils_OptionFlag(options, QStringLiteral("BORDER")))
        KQ_Frame()->setRandFarbe(QStringLiteral("000 000 000"));
    SetResizeable(KQUtils_OptionFlag(options, QStringLiteral("RESIZABLE")));
    SetResizeLiveUpdate(KQUtils_OptionFlag(options, QStringLiteral("RESIZE_LIVE")));
    AdjustHeight = true;
    if (KQUtils_OptionFlag(options, QStringLiteral("ADJUSTHEIGHT")))
        AdjustHeight = true;
    // Tested last, so NOSAMEHEIGHT wins when ADJUSTHEIGHT is given as well. With neither,
    // AdjustHeight stays true.
    if (KQUtils_OptionFlag(options, QStringLiteral("NOSAMEHEIGHT")))
        AdjustHeight = false;
    KeepButtonStdHeight = KQUtils_OptionFlag(options, QStringLiteral("BTN_STD_HEIGHT"));
    KeepBildStdHeight = KQUtils_OptionFlag(options, QStringLiteral("BILD_STD_HEIGHT"));
    ObjBreite = objBreite;

    // Opened only once the group is added and set up, so the next objects find the columns and
    // options in place.
    if (CKQContentFlow *flow = windowFlow(window))
        flow->SetContentGrid(this);
}

// MAXBREITE moves the group to the left edge and takes the full width. If OBJBREITE is set too,
// its width replaces that one, but the move to x = 0 remains.
void KQ_ElGruppe::KQ_PreResize()
{
    if (MaxBreite) {
        move(0, y());
        FKQBase.ResizeBreite = KX_Ctrl_WidthInParent(this, 0);
    }
    if (ObjBreite != 0)
        FKQBase.ResizeBreite
            = KQ_ObjBreite_PassBreite(FKQBase.ResizeBreite, ObjBreite, KQLayout_ObjProZeile(),
                                      KQLayout_ObjBreiteStd(), KX_Ctrl_WidthInParent(parentWidget(), 0));
    // Called last, so the grid's own preparation finds the final ResizeBreite.
    CKQContentGrid::KQ_PreResize();
}

// ---- KQ_KoordLayout
// --------------------------------------------------------------------------------------------

KQ_KoordLayout::KQ_KoordLayout(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : QWidget(nullptr)
{
    checkedWindow(window);
    const double x = KQKoord_Zahl(desc.Field(3));
    const double y = KQKoord_Zahl(desc.Field(4));
    const double w = KQKoord_Zahl(desc.Field(5));
    const double h = KQKoord_Zahl(desc.Field(6));
    // A position may be negative, a size may not. All four checks run before the layout is added,
    // so a bad value adds nothing to the window.
    KQLayout_CheckBound(QStringLiteral("KOORD_LAYOUT X"), x, -KQ_LAYOUT_MAX_COORD, KQ_LAYOUT_MAX_COORD);
    KQLayout_CheckBound(QStringLiteral("KOORD_LAYOUT Y"), y, -KQ_LAYOUT_MAX_COORD, KQ_LAYOUT_MAX_COORD);
    KQLayout_CheckBound(QStringLiteral("KOORD_LAYOUT Breite"), w, 0, KQ_LAYOUT_MAX_COORD);
    KQLayout_CheckBound(QStringLiteral("KOORD_LAYOUT Höhe"), h, 0, KQ_LAYOUT_MAX_COORD);
    Fenster = window;
    // Size before adding: a flowing window lays it out at once and only its size counts there.
    resize(qRound(w), qRound(h));
    window->KQ_AddChild(this);
    setObjectName(fullName(window, desc));
    move(qRound(x), qRound(y)); // kept in a fixed-coordinate window; a flow places it anew
}

// The layout follows one control. A second call makes the new control the held one; the earlier
// one stays a child widget but is no longer resized with the layout. Null changes nothing.
void KQ_KoordLayout::AddChild(QWidget *ctrl)
{
    if (!ctrl)
        return;
    m_tag = ctrl;
    ctrl->setParent(this);
    // Qt hides a widget when setParent is called, so it has to be shown again here.
    ctrl->setVisible(true);
    CheckResize();
}

// Also called when nothing is held yet or the held control is gone: the QPointer is then null and
// the call does nothing.
void KQ_KoordLayout::CheckResize()
{
    QWidget *c = m_tag.data();
    if (!c || !KX_Ctrl_IsAlive(c))
        return;
    if (auto *base = qobject_cast<CKQCtrl_Base *>(c))
        base->KQ_SetAlign(TKQAlign::Client);
    if (auto *ib = dynamic_cast<IKQCtrl_Base *>(c))
        ib->KQ_Resize(width(), height());
    // Plain Qt widgets get their size only here. For the program's own controls this corrects a
    // position or size that differs after KQ_Resize, and the comparison avoids a needless second
    // change.
    if (c->geometry() != rect())
        c->setGeometry(rect());
}

// Keeps the held control filling the layout whenever a flow or a caller changes its size.
void KQ_KoordLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CheckResize();
}
