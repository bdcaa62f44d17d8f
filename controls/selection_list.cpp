// The selection list: list payload, value and display part, the inline list with its search field (local
// filter or server search), the query button with the selection box, keys, focus and layout.
#include "controls/selection_list.h"

#include "controls/event_sink.h"
#include "controls/style_store.h"
#include "foundation/coding.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/language.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

namespace {

// Start value of FFilterText. It differs from the search text passed to Filter, so the first call
// builds the word list, even for an empty search.
const QString kFilterSentinel = QStringLiteral("*HIERNACH_SUCHT_BESTIMMT_KEINER*");
// Pseudo key that KQ_DoExit passes to OnItemSelected: the control is being left and no row was
// chosen.
const QString kDoExit = QStringLiteral("*DOEXIT*");

// Holds the one factory shared by all selection lists. The local static is built on first use, so
// a call during static initialisation finds it ready; it starts empty, and QueryButtonClick then
// opens nothing.
PKQAuswahlBoxFactory &boxFactory()
{
    static PKQAuswahlBoxFactory factory;
    return factory;
}

// Exceptions never leave a Qt handler.
template <typename F> void guardedCall(const char *source, F &&body)
{
    try {
        body();
    } catch (...) {
        // The exception is written to the log and ends here; the handler then returns normally to
        // Qt.
        KQLogException(QString(), QString::fromLatin1(source), std::current_exception(), false);
    }
}

// Reads a colour through the control's own style record, with def as the fallback, unlike
// styleValueColor, which looks up a complete style key.
QColor styleColor(RKQCtrl_Base &base, const QString &prop, const QString &def)
{
    return QColor::fromRgb(KQUtils_StrToColor(GetStyleProp(base, prop, def, false)));
}

QColor styleValueColor(const QString &key, const QString &def)
{
    QString v;
    GetStyleValue(v, key, false);
    return QColor::fromRgb(KQUtils_StrToColor(v.isEmpty() ? def : v));
}

} // namespace

// ---- List payload
// -------------------------------------------------------------------------------------------

namespace {

// Refuses a list text of more pieces than a list may hold, before any piece is made.
void checkEntryCount(const QString &text)
{
    if (text.size() <= 1)
        return;
    // The last character of a list text is its separator, so counting it gives the number of
    // pieces: "a;b;c;" ends in ";" and counts 3.
    const qsizetype pieces = text.count(text.back());
    if (pieces > KQ_AUSWAHL_MAX_EINTRAEGE)
        throw EKQ_Exception(QStringLiteral("Zu viele Listeneinträge (") + QString::number(pieces)
                            + QStringLiteral(", höchstens ") + QString::number(KQ_AUSWAHL_MAX_EINTRAEGE)
                            + QStringLiteral(")!"));
}

} // namespace

// Turns a payload, packed or plain, into its entries. The bound is checked on the unpacked text,
// since a short packed payload can hold many entries; too many raise an exception before mitBild
// is written.
QStringList KQAuswahl_SplitPayload(const QString &payload, bool *mitBild)
{
    const QString text = KQ_IsKQComp(payload) ? KQ_DecodeKQComp(payload) : payload;
    checkEntryCount(text);
    // A single brace anywhere in the text is enough: the flag selects the picture row layout for
    // the whole list, not per entry.
    if (mitBild)
        *mitBild = text.contains(QLatin1Char('{'));
    return KQUtils_Split(text);
}

// Detects a first entry with an empty key, which carries the query button's picture and text.
// Without one it returns false and leaves all arguments untouched.
bool KQAuswahl_QueryHeader(QStringList &entries, QString &queryBild, QString &queryText)
{
    if (entries.isEmpty() || !entries.first().startsWith(KQ_LIST_NAME_VALUE_SEP))
        return false;
    const QString rest = entries.first().mid(1);
    queryBild.clear();
    queryText = rest;
    const qsizetype open = rest.indexOf(QLatin1Char('{'));
    const qsizetype close = rest.indexOf(QLatin1Char('}'));
    // A leading "{picture}" is split off: "{X}Choose" has open 0 and close 2, giving picture "X"
    // and text "Choose". Without a leading brace, or without a closing one, the whole rest stays
    // as text.
    if (rest.startsWith(QLatin1Char('{')) && close >= 0) {
        queryBild = rest.mid(open + 1, close - open - 1);
        queryText = rest.mid(close + 1);
    }
    // The entry gets the no-value key in front of its separator, so it becomes an ordinary row
    // that KQ_ValueApplyChanges can find when the value is empty.
    entries[0] = KQ_AC_NO_VALUE.toString() + entries.first();
    return true;
}

bool KQAuswahl_HasKey(const QStringList &entries)
{
    // The separator must stand after at least one character; at position 0 the key is empty and
    // does not count.
    for (const QString &e : entries)
        if (e.indexOf(KQ_LIST_NAME_VALUE_SEP) > 0)
            return true;
    return false;
}

// Looks a value up by key, ignoring case. An empty value gives index -1 and no text, an unknown
// one gives index -1 and a message as text, so callers must test index, not txt, to learn whether
// the entry exists.
void KQAuswahl_GetEntry(const QStringList &entries, const QString &value, int &index, QString &txt)
{
    index = -1;
    txt.clear();
    if (value.isEmpty())
        return;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &e = entries.at(i);
        // Cheap pre-check before building the key.
        if (!e.startsWith(value, Qt::CaseInsensitive))
            continue;
        // The prefix check alone is not enough: value "1" is also a prefix of an entry with key
        // "10". The first entry with an equal key wins.
        if (KQListEntry_Key(e).compare(value, Qt::CaseInsensitive) == 0) {
            index = int(i);
            break;
        }
    }
    if (index < 0) {
        txt = QStringLiteral("Unbekannter Eintrag '") + value + QLatin1Char('\'');
        return;
    }
    const QString &e = entries.at(index);
    const qsizetype sep = e.indexOf(KQ_LIST_NAME_VALUE_SEP);
    // An entry without a key is its own display text.
    txt = sep > 0 ? e.mid(sep + 1) : e;
}

// ---- Event texts
// --------------------------------------------------------------------------------------------

QString KQAuswahl_ValueEventText(const QString &name, const QString &value)
{
    // Name and value are each closed by 0x02.
    const QChar stx(0x02);
    return name + stx + value + stx;
}

QString KQAuswahl_SearchEventText(const QString &name, const QString &text)
{
    // 0x02 and 0x03 frame the fields of this event, so control characters in the typed text are
    // removed; otherwise a pasted one would shift the fields.
    QString typed = text;
    typed.remove(QChar(0x01)).remove(QChar(0x02)).remove(QChar(0x03));
    const QChar stx(0x02);
    return QStringLiteral("**ACSEARCH**") + stx + name + QChar(0x03) + typed + stx;
}

void KQAuswahl_SendValue(CKQAuswahl *ctrl, const QString &value)
{
    if (!ctrl)
        return;
    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("KQ_Auswahl.SendValue"),
                  QStringLiteral("AUSWAHL(") + value + QLatin1Char(')'), true);
    // The object name identifies the control in the event, so a change of name also changes what
    // is sent from then on.
    KQCtrl_SendOnChangeEvent(ctrl, KQAuswahl_ValueEventText(ctrl->objectName(), value));
}

void KQAuswahl_SendSearch(CKQAuswahl *ctrl, const QString &text)
{
    if (!ctrl)
        return;
    KQCtrl_SendOnChangeEvent(ctrl, KQAuswahl_SearchEventText(ctrl->objectName(), text));
}

// Replaces the factory for all selection lists. A list that already holds a box keeps using it
// until freeQueryAuswahl drops it.
void KQAuswahl_SetBoxFactory(PKQAuswahlBoxFactory factory)
{
    boxFactory() = std::move(factory);
}

PKQAuswahlBoxFactory KQAuswahl_BoxFactory()
{
    return boxFactory();
}

// ---- Construction
// -------------------------------------------------------------------------------------------

CKQAuswahl::CKQAuswahl(QWidget *AOwner)
    : CKQCtrl_Base(AOwner)
    , m_searchClock(std::make_unique<QElapsedTimer>())
{
    // The name is settled before the parts are made, because their names are built from it. Only
    // an empty name or the plain owner name plus "_child" is replaced; any other name stays.
    if (AOwner && !AOwner->objectName().isEmpty()
        && (objectName().isEmpty() || objectName() == AOwner->objectName() + QStringLiteral("_child")))
        setObjectName(AOwner->objectName() + QStringLiteral("_ausw"));
    setFocusPolicy(Qt::StrongFocus);
    FKQFocus.NeedExitDelay = true;
    FKQData.DataSet(nullptr);

    FQueryButton = new CKQButton(this);
    FQueryButton->setObjectName(objectName() + QStringLiteral("_querybt"));
    FQueryButton->hide();
    KQ_AddChild(FQueryButton);
    FQueryButton->SetIgnoreMinHoehe(true);
    FQueryButton->SetOnButtonClick([this](CKQButton *) { QueryButtonClick(); });
    FQueryButton->KQ_SetAlign(TKQAlign::Top);
    FQueryButton->setFocusPolicy(Qt::ClickFocus);

    QString styleAktiv;
    GetStyleValue(styleAktiv, QStringLiteral("Query_Button*..*.StyleAktiv"), false);
    // With the style key set to "J" the button takes its look from its own style name; otherwise
    // it keeps its look and only aligns its text to the left.
    if (styleAktiv == QLatin1String("J"))
        FQueryButton->KQ_SetStyleName(QStringLiteral("Query_Button"));
    else
        FQueryButton->KQ_Text()->setAusrichtung(QStringLiteral("L"));

    // Defaults for the empty query button. A header entry in the data replaces them, and
    // KQ_ApplyChanges puts them back if they end up empty.
    FKQAuswahl.QueryBild = QStringLiteral("IP_32_LIST");
    FKQAuswahl.QueryText = KQSprache_GetText(QStringLiteral("AUSWAHL_QUERY"));

    // One single-shot timer serves all keystrokes: each change restarts it, so a burst of typing
    // leads to one server search.
    FTaskSearchChanged = new QTimer(this);
    FTaskSearchChanged->setSingleShot(true);
    connect(FTaskSearchChanged, &QTimer::timeout, this, [this] {
        guardedCall("CKQAuswahl.Suche_OnChangeTracking|Callback", [this] { searchTimerFired(); });
    });

    KQ_SetStyleName(QStringLiteral("Auswahl"));

    // The inline list is made here, hidden, and not on first need: the first need can come from a focus
    // change while the window is being destroyed, where no widget may be created.
    createListView();
    // The parts' names follow the control's name (a server-typed control names itself after construction).
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        // The list view is used unchecked because createListView ran before this connection was
        // made; the search field may be absent.
        FQueryButton->setObjectName(name + QStringLiteral("_querybt"));
        FListView->setObjectName(name + QStringLiteral("_liste"));
        if (FSuchEingabe)
            FSuchEingabe->setObjectName(name + QStringLiteral("_suche"));
    });
}

CKQAuswahl::~CKQAuswahl()
{
    // Nothing may call back into this half-destroyed control.
    FTaskSearchChanged->stop();
    // These callbacks capture this, and the list view as a child widget outlives the body of this
    // destructor.
    if (FListView) {
        FListView->OnItemSelected = nullptr;
        FListView->OnFilter = nullptr;
    }
    if (FSuchEingabe)
        FSuchEingabe->disconnect(this);
    freeQueryAuswahl();
    FKQData.DataFree();
}

// Detaches the selection box and drops it. Moving the pointer out empties FQueryAuswahl at once,
// so a late answer fails the comparison in QueryButtonClick and the next click asks the factory
// for a new box.
void CKQAuswahl::freeQueryAuswahl()
{
    if (!FQueryAuswahl)
        return;
    FQueryAuswahl->ReleaseBox();
    // The box may be answering right now (its answer brought new data): free it from the event loop.
    std::shared_ptr<IKQAuswahlBox> box(std::move(FQueryAuswahl));
    // Without an event loop to rely on, the local pointer is the last owner and the box is freed
    // on return.
    if (KQ_IsDestroying() || !QCoreApplication::instance())
        return;
    // The empty lambda only holds ownership: the box dies together with it, once the timer has
    // fired. The shared pointer makes the capture copyable.
    QTimer::singleShot(0, QCoreApplication::instance(), [box] {});
}

// ---- Data and value
// -----------------------------------------------------------------------------------------

void CKQAuswahl::KQ_SetData(const QString &payload)
{
    bool mitBild = false;
    // Splitting comes first and may throw; the picture flag and the old list are then still
    // unchanged.
    const QStringList entries = KQAuswahl_SplitPayload(payload, &mitBild);
    FListeMitBild = mitBild;
    KQ_Data_Set_Liste(entries);
}

// Gives the list back as text, including entries changed by KQ_Data_Update; the selection box is
// filled from it.
QString CKQAuswahl::KQ_DataText() const
{
    return FKQData.DataList.text();
}

void CKQAuswahl::KQ_Data_Set_Liste(const QStringList &ausw_daten)
{
    // A copy, because KQAuswahl_QueryHeader rewrites the first entry. A list without a header
    // leaves the earlier query picture, text and DefaultInAuswahl as they are.
    QStringList entries = ausw_daten;
    if (KQAuswahl_QueryHeader(entries, FKQAuswahl.QueryBild, FKQAuswahl.QueryText))
        FKQAuswahl.DefaultInAuswahl = true;
    FKQData.DataSet(&entries);
    FKQData.HasKey = KQAuswahl_HasKey(entries);
    // The box was built from the previous list, so it is dropped here and made again on the next
    // click.
    freeQueryAuswahl();
    KQ_SetNeedApplyChanges();
    KQ_SetNeedResize();
}

// Merges single entries into the present list by key: known keys get the new text, unknown ones
// are appended. The value, the search text and an existing box are kept, unlike with KQ_SetData.
void CKQAuswahl::KQ_Data_Update(const QString &Updata)
{
    checkEntryCount(Updata);
    const QStringList pieces = KQUtils_Split(Updata);
    bool full = false;
    for (const QString &piece : pieces) {
        const qsizetype sep = piece.indexOf(KQ_LIST_NAME_VALUE_SEP);
        // Without a key there is nothing to match the piece against, so it is logged and skipped.
        if (sep < 0) {
            KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQAuswahl.KQ_Data_Update"),
                          QStringLiteral("Eintrag ohne Schlüssel übergangen: ") + piece, false);
            continue;
        }
        const QString name = piece.left(sep);
        const QString value = piece.mid(sep + 1);
        // Looked up before the update, since afterwards a new entry could not be told from an old
        // one. It decides below whether a row is replaced or appended.
        const qsizetype before = FKQData.DataList.indexOfName(name);
        if (before < 0 && FKQData.DataList.size() >= KQ_AUSWAHL_MAX_EINTRAEGE) {
            // Entries that are already there are still updated; new ones past the bound are not added.
            full = true;
            continue;
        }
        // One entry that cannot be stored is logged and the remaining ones are still processed.
        try {
            FKQData.DataList.UpdatePair(name, value);
        } catch (const std::exception &e) {
            KQLogException(QStringLiteral("OC"), QStringLiteral("CKQAuswahl.KQ_Data_Update"), e, false);
            continue;
        }
        // A hidden list view needs no row updates: when CheckAnzeigeCtrl shows it again, it marks
        // the data as changed and the view is filled anew.
        if (!listShown())
            continue;
        if (before >= 0)
            FListView->LV_EintragSetzen(FKQData.DataList.at(before), int(before));
        else
            FListView->LV_EintragSetzen(FKQData.DataList.last(), -1);
    }
    FKQData.HasKey = KQAuswahl_HasKey(FKQData.DataList);
    // The list inside an existing box gets the same pieces, so both lists stay in step.
    if (FQueryAuswahl)
        if (CKQAuswahl *inner = FQueryAuswahl->AuswahlListe())
            inner->KQ_Data_Update(Updata);
    KQ_SetNeedResize();
    // Raised at the end so that the accepted pieces take effect first. With a full list and two
    // known keys plus one new one, the two are updated, the third is dropped, and then the caller
    // is told.
    if (full)
        throw EKQ_Exception(QStringLiteral("Zu viele Listeneinträge (höchstens ")
                            + QString::number(KQ_AUSWAHL_MAX_EINTRAEGE) + QStringLiteral(")!"));
}

// Writes the stored entries over the rows already in the view, as far as both reach; it neither
// adds nor removes rows.
void CKQAuswahl::KQ_Data_Update()
{
    if (!listShown())
        return;
    for (qsizetype i = 0; i < FKQData.DataList.size() && i < FListView->Model()->allRowCount(); ++i)
        FListView->LV_EintragSetzen(FKQData.DataList.at(i), int(i));
}

// Fills the list inside the box, not this control's own list. Without a box the payload is
// dropped.
void CKQAuswahl::KQ_SetQueryData(const QString &payload)
{
    if (!FQueryAuswahl)
        return;
    if (CKQAuswahl *inner = FQueryAuswahl->AuswahlListe())
        inner->KQ_SetData(payload);
    FQueryAuswahl->ForceResizeCalc();
}

void CKQAuswahl::KQ_SetValue(const QString &value)
{
    // An equal value triggers no new apply pass, but it is still handed to the box's list below,
    // whose own value may differ.
    if (value != FKQValue.Value) {
        FKQValue.Value = value;
        FKQValue.Changed = true;
        KQ_SetNeedApplyChanges();
    }
    if (FQueryAuswahl)
        if (CKQAuswahl *inner = FQueryAuswahl->AuswahlListe())
            inner->KQ_SetValue(value);
}

// Any text other than "LISTE" and "AUTO" selects the query button.
void CKQAuswahl::KQ_SetAuswahlAnzeige(const QString &art)
{
    if (art == QLatin1String("LISTE"))
        FKQAuswahl.AnzeigeArt = TKQAuswahl_AnzeigeArt::Liste;
    else if (art == QLatin1String("AUTO"))
        FKQAuswahl.AnzeigeArt = TKQAuswahl_AnzeigeArt::Automatic;
    else
        FKQAuswahl.AnzeigeArt = TKQAuswahl_AnzeigeArt::Query;
    KQ_SetNeedApplyChanges();
}

void CKQAuswahl::KQ_CallSearchChanged(const QString &text)
{
    if (FKQ_OnSearchChanged)
        FKQ_OnSearchChanged(this, text);
}

void CKQAuswahl::KQ_SetOnSearchChanged(PKQCtrl_OnValueChanged cb)
{
    FKQ_OnSearchChanged = std::move(cb);
    // A handler switches the control to server search: the field must then stay visible however
    // short the list is, and the box is snapped to the control. Removing the handler does not undo
    // these two settings.
    if (FKQ_OnSearchChanged) {
        SucheImmerSichtbar = true;
        FSnap_AuswahlPopUp = true;
    }
}

void CKQAuswahl::SetupAsBoxList(const QString &data, const QString &value, bool sucheImmerSichtbar,
                                PKQCtrl_OnValueChanged onChosen)
{
    // Set first, because it changes how OnItemSelected works: inside a box a choice is not applied
    // early, and leaving does not shrink the list to the remembered entry.
    FAuswInBox = true;
    KQ_SetData(data);
    KQ_SetValue(value);
    FKQ_OnValueChanged = std::move(onChosen);
    KQ_SetAuswahlAnzeige(QStringLiteral("LISTE"));
    SucheImmerSichtbar = sucheImmerSichtbar;
    FKQFocus.FocusNextDisabled = true;
    FKQFocus.NeedExitDelay = false;
}

// The first delay runs from a change of the text, the second applies once a key has been released
// (see KQ_OnKeyUp).
void CKQAuswahl::SetSearchDelays(int firstMs, int afterKeyMs)
{
    m_searchFirstMs = firstMs;
    m_searchAfterKeyMs = afterKeyMs;
    m_searchWaitMs = firstMs;
}

// ---- Apply
// --------------------------------------------------------------------------------------------------

bool CKQAuswahl::listShown() const
{
    // Tells which part is selected for display, not whether it can be seen on screen; this also
    // holds while the window is hidden.
    return FListView && FAnzeigeCtrl == FListView;
}

void CKQAuswahl::KQ_ApplyChanges()
{
    if (FKQAuswahl.QueryBild.isEmpty())
        FKQAuswahl.QueryBild = QStringLiteral("IP_32_LIST");
    if (FKQAuswahl.QueryText.isEmpty())
        FKQAuswahl.QueryText = KQSprache_GetText(QStringLiteral("AUSWAHL_QUERY"));
    // Must precede the base pass: it selects the part, sets the frame's distance and may mark the
    // data as changed, all of which the base pass then applies.
    CheckAnzeigeCtrl();
    // The base pass applies the frame, then data and value (KQ_Data_ApplyChanges, KQ_ValueApplyChanges).
    CKQCtrl_Base::KQ_ApplyChanges();
}

void CKQAuswahl::CheckAnzeigeCtrl()
{
    TKQAuswahl_AnzeigeArt art = FKQAuswahl.AnzeigeArt;
    // Automatic shows the list as long as nothing is chosen and the query button once there is a
    // value.
    if (art == TKQAuswahl_AnzeigeArt::Automatic)
        art = FKQValue.Value.isEmpty() ? TKQAuswahl_AnzeigeArt::Liste : TKQAuswahl_AnzeigeArt::Query;
    QWidget *part = nullptr;
    if (art == TKQAuswahl_AnzeigeArt::Liste) {
        if (!FListView)
            createListView();
        part = FListView;
        FKQFrame->setRandAbstand(-1);
    } else {
        part = FQueryButton;
        FKQFrame->setRandAbstand(0);
    }
    // The same part stays: no refill and no move of the focus.
    if (part == FAnzeigeCtrl)
        return;
    // Asked before anything is hidden, because Qt takes the focus away from a widget that is
    // hidden.
    QWidget *focussed = KQ_Focussed_Child();
    const bool focusNextDisabled = FKQFocus.FocusNextDisabled;
    if (FAnzeigeCtrl)
        FAnzeigeCtrl->hide();
    // The search field is a child of this control, not of the list view, so it does not vanish
    // together with the list.
    if (FAnzeigeCtrl == FListView && FSuchEingabe)
        FSuchEingabe->hide();
    FAnzeigeCtrl = part;
    part->show();
    // Forces KQ_Data_ApplyChanges to fill the new part; that in turn marks the value, so the
    // button gets its text or the list its marked row.
    FKQData.Changed = true;
    KQ_SetNeedResize();
    if (!focusNextDisabled && focussed)
        KQ_Focus_Set();
}

// Builds the list view and wires its callbacks. The search field is made by the list view but is
// moved into this control, so placeParts can set it above the rows.
void CKQAuswahl::createListView()
{
    FListView = new TListView_Wrapper(this);
    FListView->setObjectName(objectName() + QStringLiteral("_liste"));
    FListView->hide();
    KQ_AddChild(FListView);
    FListView->OnFilter = [this](const QString &search, const QString &row) { return Filter(search, row); };
    FListView->OnItemSelected = [this](QObject *, const QString &key) {
        guardedCall("CKQAuswahl.OnItemSelected", [&] { OnItemSelected(key); });
    };
    FListView->setFocusPolicy(Qt::ClickFocus);
    FFilterText = kFilterSentinel;
    FFilterWoerter.clear();

    FSuchEingabe = FListView->SearchBox;
    if (!FSuchEingabe)
        return;
    FSuchEingabe->setParent(this);
    FSuchEingabe->setObjectName(objectName() + QStringLiteral("_suche"));
    FSuchEingabe->hide();
    KQ_AddChild(FSuchEingabe);
    FSuchEingabe->setPlaceholderText(KQSprache_GetText(QStringLiteral("SEARCH_PLS"))
                                     + QStringLiteral(" ..."));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    FSuchEingabe->setFont(f);
    FSuchEingabe->setFocusPolicy(Qt::ClickFocus);
    connect(FSuchEingabe, &QLineEdit::textChanged, this, [this](const QString &text) {
        guardedCall("CKQAuswahl.Suche_OnChangeTracking", [&] {
            // Local filtering applies at once with each change; with a server search the rows stay
            // as they are until new data arrives.
            if (!FKQ_OnSearchChanged)
                FListView->LV_ApplyFilter(text);
            Suche_OnChangeTracking();
        });
    });
}

// Collects the list's colours: rows and texts come from this control's style, the badge from the
// style keys shared by all lists.
void CKQAuswahl::applyListLook()
{
    RKQListLook look;
    look.alternating = true;
    look.itemFill = styleColor(FKQBase, QStringLiteral("Item_FuellFarbe"), QStringLiteral("255 255 220"));
    look.itemFill2 = styleColor(FKQBase, QStringLiteral("Item_FuellFarbe2"), QStringLiteral("255 255 250"));
    look.text = styleColor(FKQBase, QStringLiteral("Text_Farbe"), QStringLiteral("000 000 000"));
    look.headerText = styleColor(FKQBase, QStringLiteral("HeaderText_Farbe"), QStringLiteral("31 187 166"));
    look.badgeBorder
        = styleValueColor(QStringLiteral("Badge*..*Frame_RandFarbe"), QStringLiteral("000 000 000"));
    look.badgeFill
        = styleValueColor(QStringLiteral("Badge*..*Frame_FuellFarbe"), QStringLiteral("255 255 255"));
    look.badgeText = styleValueColor(QStringLiteral("Badge*..*Text_Farbe"), QStringLiteral("000 000 000"));
    QString bold;
    GetStyleValue(bold, QStringLiteral("Badge*..*Text_Fett"), false);
    look.badgeBold = bold == QLatin1String("J");
    FListView->LV_ApplyLook(look);
}

void CKQAuswahl::fillListView()
{
    // Painting is off while filter, scroll position and rows change, so no half-filled list shows.
    setUpdatesEnabled(false);
    FListView->LV_SetItemAppearance(FListeMitBild ? QStringLiteral("ImageListItem")
                                                  : QStringLiteral("ListItem"));
    applyListLook();
    // The filter goes before the new rows come in, so an old search text cannot hide them.
    ResetFilter();
    FListView->verticalScrollBar()->setValue(0);
    FListView->LV_EintraegeSetzen(FKQData.DataList);
    setUpdatesEnabled(true);
}

void CKQAuswahl::KQ_Data_ApplyChanges()
{
    if (!FKQData.Changed)
        return;
    if (listShown()) {
        fillListView();
        KQ_SetNeedResize();
    }
    // Cleared for the query button too, which has no rows to fill. The value is marked next, since
    // its text and row index depend on the new list.
    FKQData.Changed = false;
    FKQValue.Changed = true;
}

void CKQAuswahl::KQ_ValueApplyChanges()
{
    if (!FKQValue.Changed)
        return;
    QString v = FKQValue.Value;
    // With a header entry in the list, an empty value stands for that entry and is looked up under
    // its key.
    if (v.isEmpty() && FKQAuswahl.DefaultInAuswahl)
        v = KQ_AC_NO_VALUE.toString();
    int index = -1;
    QString txt;
    KQAuswahl_GetEntry(FKQData.DataList, v, index, txt);
    // A server search replaces the list with its results, so the chosen entry is remembered as a
    // list of one. The closing line break is the separator that splitting expects at the end.
    if (index >= 0 && FKQ_OnSearchChanged)
        FSearchEintrag = FKQData.DataList.at(index) + KQ_LIST_LINE_BREAK;
    if (FAnzeigeCtrl == FQueryButton) {
        // Nothing chosen: the button shows the query picture and text. An unknown value does not
        // get here, as its message is not empty.
        if (txt.isEmpty())
            txt = QLatin1Char('{') + FKQAuswahl.QueryBild + QLatin1Char('}') + FKQAuswahl.QueryText;
        // The columns of an entry become lines on the button.
        FQueryButton->KQ_SetValue(QString(txt).replace(KQ_LIST_COLUMN_SEP, QLatin1Char('\n')));
    } else if (listShown()) {
        // The index counts in the full list, so the filter must be off before the row is marked.
        // Index -1 removes the mark.
        FListView->LV_ResetFilter();
        FListView->LV_EintragMarkieren(index);
    }
    FKQValue.Changed = false;
}

// ---- Search and filter
// --------------------------------------------------------------------------------------

bool CKQAuswahl::Filter(const QString &search, const QString &rowTextLower)
{
    // The server has already chosen the rows; filtering them again could hide hits found by other
    // rules.
    if (FKQ_OnSearchChanged)
        return true;
    // Called row by row, so the words are only split again when the search text changes.
    if (search != FFilterText) {
        FFilterText = search;
        // The appended blank is the closing separator: "Ab cd" becomes "ab cd " and gives "ab" and
        // "cd".
        FFilterWoerter = KQUtils_Split(search.toLower() + QLatin1Char(' '));
    }
    // Each word must occur somewhere in the row, in any order. Empty pieces from double blanks are
    // ignored, so an empty search lets every row pass.
    for (const QString &w : std::as_const(FFilterWoerter))
        if (!w.isEmpty() && !rowTextLower.contains(w))
            return false;
    return true;
}

void CKQAuswahl::ResetFilter()
{
    // With a server search the typed text stays, because the new list is the answer to it.
    if (!FKQ_OnSearchChanged && FSuchEingabe)
        FSuchEingabe->clear();
    if (listShown())
        FListView->LV_ResetFilter();
}

bool CKQAuswahl::KQ_Suche_Sichtbar() const
{
    // isHidden asks for the field's own state, so the answer is right even while the window is not
    // shown yet.
    return FSuchEingabe && listShown() && !FSuchEingabe->isHidden();
}

void CKQAuswahl::KQ_SetSuche_Sichtbar(bool v)
{
    if (FSuchEingabe)
        FSuchEingabe->setVisible(v && listShown());
}

QString CKQAuswahl::KQ_Suche_Text() const
{
    return FSuchEingabe ? FSuchEingabe->text() : QString();
}

void CKQAuswahl::KQ_SetSuche_Text(const QString &text)
{
    // Text for a hidden field counts as empty, which removes the filter below instead of filtering
    // without a visible reason.
    const QString t = KQ_Suche_Sichtbar() ? text : QString();
    if (FSuchEingabe && KQ_Suche_Sichtbar())
        FSuchEingabe->setText(t);
    if (t.isEmpty() && FListView)
        FListView->LV_ResetFilter();
    FKQValue.Changed = true;
    KQ_SetNeedApplyChanges();
}

void CKQAuswahl::Suche_OnChangeTracking()
{
    FSearchValue = FSuchEingabe ? FSuchEingabe->text() : QString();
    // Typing drops the marked row, since the mark belongs to the list before the search.
    if (!FSearchValue.isEmpty() && listShown())
        FListView->LV_EintragMarkieren(-1);
    if (!FKQ_OnSearchChanged)
        return;
    // The list shrinks to its search field until the server's answer brings new data.
    if (FSuchEingabe)
        resize(width(), FSuchEingabe->height() + KQ_Frame_Rand());
    // A search is already waiting, so it is put off again. The wait is the first delay, or the
    // shorter or longer after-key delay once a key was released in between.
    if (FTaskSearchChanged->isActive()) {
        FTaskSearchChanged->start(m_searchWaitMs);
        m_searchClock->restart();
        return;
    }
    m_searchWaitMs = m_searchFirstMs;
    FTaskSearchChanged->start(m_searchWaitMs);
    m_searchClock->restart();
}

void CKQAuswahl::searchTimerFired()
{
    // The next burst of typing begins with the first delay again.
    m_searchWaitMs = m_searchFirstMs;
    if (FKQ_OnSearchChanged)
        FKQ_OnSearchChanged(this, FSearchValue);
}

// ---- Choice and query button
// --------------------------------------------------------------------------------

void CKQAuswahl::OnItemSelected(const QString &key)
{
    if (KQ_IsDestroying())
        return;
    QString k = key == KQ_AC_NO_VALUE ? QString() : key;
    const bool leaving = k == kDoExit;
    // With AutoReset the choice is reported but not stored, so the control returns to its earlier
    // state.
    bool keep = !leaving && !FKQAuswahl.AutoReset;
    bool report = !leaving;
    // Header and no-results rows are not choices: they are neither stored nor reported.
    if (k == KQ_AC_HEADER || k == KQ_AC_NO_RESULTS) {
        keep = false;
        report = false;
    }
    if (keep) {
        KQ_SetValue(k);
        // Applied at once, while the list still holds the chosen entry, so that FSearchEintrag
        // remembers it for the moment of leaving.
        if (FKQ_OnSearchChanged && !FAuswInBox)
            KQ_ValueApplyChanges();
    }
    // Removes the mark that KQ_DoFocus put on a row just to give the keys a start; without a value
    // nothing is chosen.
    if (leaving && listShown() && FKQValue.Value.isEmpty())
        FListView->LV_EintragMarkieren(-1);
    // The search results give way to the remembered entry alone.
    if (leaving && FKQ_OnSearchChanged && !FAuswInBox)
        KQ_SetData(FSearchEintrag);
    // Run now, as a new value can switch the automatic display from list to button, and that
    // requests the resize checked next.
    KQ_ApplyChanges();
    if (FKQBase.State.contains(tkqbs_needResize))
        KQ_ResizeNow(false);
    if (!leaving)
        KQ_Focus_Next(true);
    if (report && FKQ_OnValueChanged)
        FKQ_OnValueChanged(this, k);
}

void CKQAuswahl::QueryButtonClick()
{
    // The box is kept between clicks and only made if none exists or new data has dropped the last
    // one.
    if (!FQueryAuswahl) {
        const PKQAuswahlBoxFactory factory = KQAuswahl_BoxFactory();
        if (!factory)
            return;
        RKQAuswahlBoxRequest req;
        req.Titel = FKQAuswahl.QueryText;
        req.Daten = KQ_DataText();
        // A repeated server search starts where the last box ended, with its results and its
        // search text.
        if (FKQ_OnSearchChanged && !FSearchOrigData.isEmpty()) {
            req.Daten = FSearchOrigData;
            req.Suche = FSearchValue;
        }
        req.Wert = FKQValue.Value;
        if (FSnap_AuswahlPopUp)
            req.SnapTo = this;
        FQueryAuswahl = factory(this, req);
        if (!FQueryAuswahl)
            return;
    }
    QPointer<CKQAuswahl> self(this);
    IKQAuswahlBox *box = FQueryAuswahl.get();
    box->ShowBox([self, box](const QString &answer) {
        // The control may be gone or may have dropped this box before the answer comes. The
        // pointer is compared before it is used, so an answer from a dropped box is ignored.
        if (!self || self->KQ_IsDestroying() || self->FQueryAuswahl.get() != box)
            return;
        guardedCall("CKQAuswahl.QueryButtonClick|AuswahlChange", [&] {
            // Saved before the answer is looked at, so the search survives a cancel as well.
            if (self->FKQ_OnSearchChanged)
                if (CKQAuswahl *inner = box->AuswahlListe()) {
                    self->FSearchValue = inner->KQ_Suche_Text();
                    self->FSearchOrigData = inner->KQ_DataText();
                }
            if (answer == QLatin1String("CANCEL") || answer == QLatin1String("!RELEASE!"))
                return;
            // The chosen entry may exist only in the box's results, so these become the list
            // before the value is set. This also drops the box, which stays alive until the event
            // loop runs.
            if (self->FKQ_OnSearchChanged)
                self->KQ_SetData(self->FSearchOrigData);
            self->OnItemSelected(answer);
            // The control is the timer's context, so the call is cancelled if the control dies
            // within the 100 ms.
            QTimer::singleShot(100, self, [self] {
                if (self)
                    self->KQ_Focus_Next(true);
            });
        });
    });
}

// ---- Keys and focus
// -----------------------------------------------------------------------------------------

void CKQAuswahl::KQ_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (FSuchEingabe && Sender == FSuchEingabe) {
        KQDebug_Write(QStringLiteral("TASK"), QStringLiteral("Suche_OnKeyDown"), FSuchEingabe->text(), false);
        // A hidden field can still receive keys; clearing key and character keeps the base from
        // acting on them.
        if (FSuchEingabe->isHidden()) {
            Key = 0;
            KeyChar = QChar();
        }
    } else if (FListView && Sender == FListView) {
        // The list view goes first and gets the key by reference, so the base sees what it leaves
        // over.
        FListView->LV_OnKeyDown(Sender, Key, KeyChar, Shift);
    }
    CKQCtrl_Base::KQ_OnKeyDown(Sender, Key, KeyChar, Shift);
}

void CKQAuswahl::KQ_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift)
{
    if (FSuchEingabe && Sender == FSuchEingabe) {
        if (!listShown() || FSuchEingabe->isHidden()) {
            Key = 0;
            KeyChar = QChar();
        } else {
            // Releasing a key shortens the wait, counted from the last change. With an after-key
            // delay of 300 ms and a release 80 ms after the change, 220 ms remain; if the time is
            // already over, the timer fires on the next event loop pass.
            if (FTaskSearchChanged->isActive()) {
                m_searchWaitMs = m_searchAfterKeyMs;
                const qint64 left = std::max<qint64>(0, m_searchAfterKeyMs - m_searchClock->elapsed());
                FTaskSearchChanged->start(int(left));
            }
            const bool intoList = Key == Qt::Key_Return || Key == Qt::Key_Enter || Key == Qt::Key_PageDown
                                  || Key == Qt::Key_End || Key == Qt::Key_Down;
            // These keys lead from the field into the rows, but only if the search left some.
            // KQ_DoFocus picks up the wish through NextChildFocus.
            if (intoList && FListView->Model()->rowCount() > 0) {
                FKQFocus.NextChildFocus = FListView;
                KQ_Focus_Set();
            }
        }
    } else if (FListView && Sender == FListView) {
        FListView->LV_OnKeyUp(Sender, Key, KeyChar, Shift);
    }
    CKQCtrl_Base::KQ_OnKeyUp(Sender, Key, KeyChar, Shift);
}

void CKQAuswahl::KQ_DoExit(QObject *Sender)
{
    if (KQ_IsDestroying())
        return;
    // The field only takes input while the control has the focus; KQ_DoFocus lifts this again.
    if (FSuchEingabe)
        FSuchEingabe->setReadOnly(true);
    OnItemSelected(kDoExit);
    CKQCtrl_Base::KQ_DoExit(Sender);
}

QWidget *CKQAuswahl::KQ_Focussed_Child()
{
    if (FListView && FListView->hasFocus())
        return FListView;
    if (FSuchEingabe && FSuchEingabe->hasFocus())
        return FSuchEingabe;
    // The button may hold the focus in an inner widget, so its children are searched too.
    if (FQueryButton && KX_Ctrl_FindFocused(FQueryButton))
        return FQueryButton;
    if (hasFocus())
        return this;
    return nullptr;
}

void CKQAuswahl::KQ_DoFocus()
{
    if (FSuchEingabe)
        FSuchEingabe->setReadOnly(false);
    // The target is taken in this order: the part asked for, the part that has the focus already,
    // the search field if it is to come first and is shown, and finally the displayed part.
    QWidget *target = qobject_cast<QWidget *>(FKQFocus.NextChildFocus);
    if (!target) {
        target = KQ_Focussed_Child();
        if (target == this)
            target = nullptr;
    }
    if (!target) {
        if (FSearchFirstFokus && listShown() && FSuchEingabe && !FSuchEingabe->isHidden())
            target = FSuchEingabe;
        else
            target = FAnzeigeCtrl;
    }
    if (target && target == FSuchEingabe) {
        // The cursor goes to the end without a selection, so further typing adds to the text
        // instead of replacing it.
        FSuchEingabe->deselect();
        FSuchEingabe->end(false);
    } else if (target && target == FListView && !FListView->hasFocus()) {
        // The arrow keys need a row to start from: no mark (-1) becomes row 0, and a header row
        // there moves the start to row 1. The check below skips this for an empty list.
        int i = std::max(FListView->ItemIndex(), 0);
        if (FListView->IsHeaderRow(i))
            ++i;
        if (i < FListView->Model()->rowCount())
            FListView->LV_EintragMarkieren(i);
    }
    FKQFocus.NextChildFocus = target;
    CKQCtrl_Base::KQ_DoFocus();
}

void CKQAuswahl::KQ_OnGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled)
{
    if (!listShown()) {
        Handled = false;
        return;
    }
    CKQCtrl_Base::KQ_OnGesture(Sender, EventInfo, Handled);
    // Reported as handled whatever the base decided, so a gesture over the list is not passed on
    // as unhandled.
    Handled = true;
}

// ---- Layout
// -------------------------------------------------------------------------------------------------

void CKQAuswahl::KQ_PreResize()
{
    // Without a given height, MaxHoehe limits the control to 80 percent of the usable client
    // height, for instance 800 of 1000. Without the hook the height stays 0, which KQ_DoResize
    // takes as no cap.
    if (FKQBase.ResizeHoehe == 0 && FKQAuswahl.MaxHoehe) {
        const auto &usable = KQCtrl_BaseHooks().usableClientHeight;
        FKQBase.ResizeHoehe = 0.8 * (usable ? usable() : 0);
    }
}

qreal CKQAuswahl::KQ_DoResize()
{
    // Changes are applied first, because the height depends on which part is shown and on its
    // rows.
    KQ_ApplyChanges();
    const qreal limit = FKQBase.ResizeHoehe;
    const qreal inner = std::max<qreal>(1, FKQBase.ResizeBreite - KQ_Padding().left() - KQ_Padding().right());
    qreal h = 0;
    if (FAnzeigeCtrl == FQueryButton)
        h = FQueryButton->KQ_Resize(inner, -1);
    else if (listShown())
        h = FListView->LV_RowHeightSum(inner, limit);
    h += KQ_Frame_Rand();
    // A list that fits needs no search field, unless it is always wanted or the server searches.
    // With a limit of 300, rows of 250 hide it; rows of 340 show it, and the result is capped at
    // 300.
    const bool hide
        = !FSuchEingabe || !listShown() || (!SucheImmerSichtbar && h <= limit && !FKQ_OnSearchChanged);
    KQ_SetSuche_Sichtbar(!hide);
    if (!hide)
        h += FSuchEingabe->sizeHint().height();
    return limit > 0 ? std::min(h, limit) : h;
}

void CKQAuswahl::KQ_AfterResize()
{
    CKQCtrl_Base::KQ_AfterResize();
    placeParts();
}

void CKQAuswahl::resizeEvent(QResizeEvent *event)
{
    // Also placed here, because a plain resize, such as the one in Suche_OnChangeTracking, runs no
    // layout pass.
    CKQCtrl_Base::resizeEvent(event);
    placeParts();
}

// Puts the search field on top and gives the list the rest. At height 300 with padding 2 and a
// field of 24, the field starts at 2 and the list at 26 with height 272. When only the field fits,
// the list gets height 0.
void CKQAuswahl::placeParts()
{
    if (!listShown())
        return;
    const QMarginsF pad = KQ_Padding();
    const int left = int(pad.left());
    const int w = std::max(1, int(width() - pad.left() - pad.right()));
    int y = int(pad.top());
    const int bottom = int(height() - pad.bottom());
    if (FSuchEingabe && !FSuchEingabe->isHidden()) {
        const int sh = FSuchEingabe->sizeHint().height();
        FSuchEingabe->setGeometry(left, y, w, sh);
        y += sh;
    }
    FListView->setGeometry(left, y, w, std::max(0, bottom - y));
}

SKQScrollBounds CKQAuswahl::GetScrollBounds()
{
    if (listShown())
        return FListView->GetScrollBounds();
    // The button has nothing to scroll, so it reports being at all four bounds.
    return SKQScrollBounds{tkqsb_top, tkqsb_left, tkqsb_bottom, tkqsb_right};
}
