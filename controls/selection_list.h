// CKQAuswahl: the selection list. The user chooses one entry of a list that the server sends as text
// (the list payload: entries cut at their last character, by convention U+009B; "key" U+009C "text";
// columns at U+008B; "{image}" and "{BADGE:n}" prefixes; "*KQCOMP*" for compressed payloads). It shows
// itself as a query button that opens a selection box with the whole list, or as an inline list
// (TListView_Wrapper, list_view.h) with a search field that filters locally or asks the server.
// The selection box lives in the shell: it registers a factory here (KQAuswahl_SetBoxFactory) and builds
// its inner list with SetupAsBoxList. Main thread only.
#pragma once

#include "controls/button_ctrl.h"
#include "controls/ctrl_base.h"
#include "controls/list_view.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class QElapsedTimer;
class QLineEdit;
class QTimer;
class CKQAuswahl;

enum class TKQAuswahl_AnzeigeArt { Query = 0, Liste = 1, Automatic = 2 };

struct RKQAuswahl
{
    TKQAuswahl_AnzeigeArt AnzeigeArt = TKQAuswahl_AnzeigeArt::Query;
    QString QueryBild;
    QString QueryText;
    bool TextMitKey = false;
    bool MehrfachAuswahl = false;
    bool VariInput = false;
    bool AutoReset = false; // a choice is reported but does not become the value
    bool MaxHoehe = false;
    bool DefaultInAuswahl = false; // the empty value stands for the "*AC_NO_VALUE*" entry
};

// ---- List payload (no GUI)
// ---------------------------------------------------------------------------------

// The most entries one list holds; a payload or an update past it is refused with one error.
inline constexpr int KQ_AUSWAHL_MAX_EINTRAEGE = 100000;
// The entries of a payload: "*KQCOMP*" unpacked (at most 64 MiB inflated), then cut at the last character.
// mitBild (optional) is set when the payload contains "{". Throws EKQ_Exception for a compressed payload
// that is no Base64, no zlib data or too large, and for more than KQ_AUSWAHL_MAX_EINTRAEGE entries.
QStringList KQAuswahl_SplitPayload(const QString &payload, bool *mitBild = nullptr);
// The query header: a first entry beginning with U+009C gives queryBild / queryText and gets the key
// "*AC_NO_VALUE*". Answers whether the list had one; the other arguments stay unchanged otherwise.
bool KQAuswahl_QueryHeader(QStringList &entries, QString &queryBild, QString &queryText);
// A list counts as keyed when any of its entries has a key (a U+009C after a non-empty text), the same
// per-entry rule by which a row reports its key (KQListEntry_Key): a value always finds the entry whose
// row reported it, wherever in the list that entry stands.
bool KQAuswahl_HasKey(const QStringList &entries);
// The entry of a value: the first entry whose selection key equals value (ignoring case), -1 when none or
// value is empty. txt: the entry's text after its key (the entry itself when it has none), "Unbekannter
// Eintrag 'value'" when no entry matches, empty for an empty value.
void KQAuswahl_GetEntry(const QStringList &entries, const QString &value, int &index, QString &txt);

// ---- Event texts for the object controller --------------------------------------------------------------

// Name, 0x02, value, 0x02.
QString KQAuswahl_ValueEventText(const QString &name, const QString &value);
// "**ACSEARCH**", 0x02, name, 0x03, search text, 0x02. The typed text loses the bytes 0x01 to 0x03.
QString KQAuswahl_SearchEventText(const QString &name, const QString &text);
// Senders of the server-typed selection list: write the debug line (value only) and hand the text to the
// event sink (event_sink.h). The control's name is its objectName.
void KQAuswahl_SendValue(CKQAuswahl *ctrl, const QString &value);
void KQAuswahl_SendSearch(CKQAuswahl *ctrl, const QString &text);

// ---- The selection box, as the selection list needs it (the shell implements it) --------------------------

class IKQAuswahlBox
{
public:
    virtual ~IKQAuswahlBox() = default;
    // The list inside the box; null until the box was first shown.
    virtual CKQAuswahl *AuswahlListe() const = 0;
    // Shows the box; answer runs once, on the main thread, with the box's answer: a selection key,
    // "*AC_NO_VALUE*", "CANCEL" or "!RELEASE!". The box object stays usable for the next showing.
    virtual void ShowBox(std::function<void(const QString &answer)> answer) = 0;
    // The box's forced re-layout after its list got new data.
    virtual void ForceResizeCalc() = 0;
    // Answers "!RELEASE!" and removes the box from the screen; called before the box object is freed.
    virtual void ReleaseBox() = 0;
};

struct RKQAuswahlBoxRequest
{
    QString Titel;
    QString Daten;               // list payload
    QString Wert;                // preselected value
    QString Suche;               // search text
    QPointer<CKQAuswahl> SnapTo; // set when the box is placed at the list
};

using PKQAuswahlBoxFactory
    = std::function<std::unique_ptr<IKQAuswahlBox>(CKQAuswahl *owner, const RKQAuswahlBoxRequest &request)>;
// The shell installs the factory when it starts; without one the query button does nothing.
void KQAuswahl_SetBoxFactory(PKQAuswahlBoxFactory factory);
PKQAuswahlBoxFactory KQAuswahl_BoxFactory();

// ---- The control
// ---------------------------------------------------------------------------------------------

class CKQAuswahl : public CKQCtrl_Base, public IKQCtrl_Value, public IKQCtrl_Data, public IKQCtrl_ScrollBounds
{
    Q_OBJECT

public:
    explicit CKQAuswahl(QWidget *AOwner = nullptr);
    ~CKQAuswahl() override;

    // Data: the payload (write) and every entry followed by U+009B (read). Writing throws EKQ_Exception
    // for a bad compressed payload and keeps the old entries then.
    void KQ_SetData(const QString &payload);
    QString KQ_DataText() const;
    void KQ_Data_Set_Liste(const QStringList &ausw_daten);
    // Replaces entries by key and appends new ones; throws EKQ_Exception when new entries would pass
    // KQ_AUSWAHL_MAX_EINTRAEGE (they are left out, the rest is applied).
    void KQ_Data_Update(const QString &Updata);
    void KQ_SetQueryData(const QString &payload);
    void KQ_SetAuswahlAnzeige(const QString &art);

    // IKQCtrl_Data / IKQCtrl_Value / IKQCtrl_ScrollBounds.
    void KQ_Data_ApplyChanges() override;
    void KQ_SetData(const QStringList &data) override { KQ_Data_Set_Liste(data); }
    const RKQCtrl_Data &KQ_Data() const override { return FKQData; }
    // Sets every row of the shown list again from its entry.
    void KQ_Data_Update() override;
    void KQ_ValueApplyChanges() override;
    void KQ_SetValue(const QString &value) override;
    QString KQ_Value() const override { return FKQValue.Value; }
    SKQScrollBounds GetScrollBounds() override;

    void KQ_SetOnValueChanged(PKQCtrl_OnValueChanged cb) { FKQ_OnValueChanged = std::move(cb); }
    // A handler switches to server search: the field is always shown and the box is placed here.
    void KQ_SetOnSearchChanged(PKQCtrl_OnValueChanged cb);
    bool KQ_HasSearchHandler() const { return bool(FKQ_OnSearchChanged); }
    // Calls the server-search handler with this control as sender (the selection box forwards what the
    // user types in it to the list it hangs under).
    void KQ_CallSearchChanged(const QString &text);
    bool KQ_Suche_Sichtbar() const;
    void KQ_SetSuche_Sichtbar(bool v);
    QString KQ_Suche_Text() const;
    void KQ_SetSuche_Text(const QString &text);
    void ResetFilter();

    RKQAuswahl &Optionen() { return FKQAuswahl; }
    bool Snap_AuswahlPopUp() const { return FSnap_AuswahlPopUp; }
    void SetSnap_AuswahlPopUp(bool v) { FSnap_AuswahlPopUp = v; }
    bool AutoReset() const { return FKQAuswahl.AutoReset; }
    void SetAutoReset(bool v) { FKQAuswahl.AutoReset = v; }
    bool AuswInBox() const { return FAuswInBox; }
    void SetAuswInBox(bool v) { FAuswInBox = v; }
    bool SearchFirstFokus() const { return FSearchFirstFokus; }
    void SetSearchFirstFokus(bool v) { FSearchFirstFokus = v; }
    bool SucheImmerSichtbar = false;

    // The selection box's inner list from the box's parameters: payload, preselected value, search field
    // always shown or not, the choice callback (the chosen selection key); shown as a plain list.
    void SetupAsBoxList(const QString &data, const QString &value, bool sucheImmerSichtbar,
                        PKQCtrl_OnValueChanged onChosen);

    // Wait of the server search before it asks (first change) and after a key release in the field.
    void SetSearchDelays(int firstMs, int afterKeyMs);

    // Parts, for the shell and tests.
    CKQButton *QueryButton() const { return FQueryButton; }
    TListView_Wrapper *ListView() const { return FListView; }
    QLineEdit *SuchEingabe() const { return FSuchEingabe; }
    QWidget *AnzeigeCtrl() const { return FAnzeigeCtrl; }
    IKQAuswahlBox *QueryAuswahl() const { return FQueryAuswahl.get(); }
    QString SearchEintrag() const { return FSearchEintrag; }
    bool ListeMitBild() const { return FListeMitBild; }

    // The choice: a selection key, "*DOEXIT*" when the control is left, or the box's answer.
    void OnItemSelected(const QString &key);
    void QueryButtonClick();
    // The local filter: does a row (text lower-cased) pass the search text?
    bool Filter(const QString &search, const QString &rowTextLower);

    // Overrides of the control base.
    void KQ_OnGesture(QObject *Sender, const RKQGestureEventInfo &EventInfo, bool &Handled) override;
    void KQ_OnKeyDown(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void KQ_OnKeyUp(QObject *Sender, int &Key, QChar &KeyChar, Qt::KeyboardModifiers Shift) override;
    void KQ_DoExit(QObject *Sender) override;
    void KQ_PreResize() override;
    qreal KQ_DoResize() override;
    void KQ_AfterResize() override;
    void KQ_DoFocus() override;
    void KQ_ApplyChanges() override;
    QWidget *KQ_Focussed_Child() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void CheckAnzeigeCtrl();
    void createListView();
    void fillListView();
    void applyListLook();
    void Suche_OnChangeTracking();
    void searchTimerFired();
    void placeParts();
    void freeQueryAuswahl();
    bool listShown() const;

    RKQCtrl_Value FKQValue;
    RKQCtrl_Data FKQData;
    QWidget *FAnzeigeCtrl = nullptr;
    QLineEdit *FSuchEingabe = nullptr;
    std::unique_ptr<IKQAuswahlBox> FQueryAuswahl;
    CKQButton *FQueryButton = nullptr;
    TListView_Wrapper *FListView = nullptr;
    QString FFilterText;
    QStringList FFilterWoerter;
    QTimer *FTaskSearchChanged = nullptr; // the debounce of the server search
    std::unique_ptr<QElapsedTimer> m_searchClock;
    int m_searchFirstMs = 1000;
    int m_searchAfterKeyMs = 400;
    int m_searchWaitMs = 1000;
    bool FSearchFirstFokus = true;
    QString FSearchValue;
    QString FSearchEintrag;
    QString FSearchOrigData;
    bool FListeMitBild = false;
    bool FSnap_AuswahlPopUp = false;
    bool FAuswInBox = false;
    PKQCtrl_OnValueChanged FKQ_OnValueChanged;
    PKQCtrl_OnValueChanged FKQ_OnSearchChanged;
    RKQAuswahl FKQAuswahl;
};
