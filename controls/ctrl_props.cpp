// Property records and per-control records: tracked setters, copying, and reading server property
// strings through a key -> setter table per record.
#include "controls/ctrl_props.h"

#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <atomic>
#include <cmath>

namespace {

// Holds the values the server sets for a control and notes when they change. Property strings are
// looked up key by key in a table, and each value found goes through the same setter that direct
// callers use. Changed_Set tells the owning control on the step from unchanged to changed, so a
// run of setter calls leads to one request until the flag is reset. RKQCtrl_Data keeps list
// contents and resolves entries in them. The atomic switch below is read when a text record is
// constructed, so flipping it leaves existing records as they are.
std::atomic<bool> g_textRKAutoExport{false};

constexpr QChar kColumnSep = QChar(0x008B);

// Decimal text with "." as the point, rounded halves to even.
int roundedInt(const QString &text)
{
    const double v = std::nearbyint(KQUtils_StrToFloat(text, false, 0.0));
    // The test is written as a negated range so that NaN, which fails every comparison, also ends
    // in 0. Converting an out-of-range double to int would be undefined.
    if (!(v >= double(INT_MIN) && v <= double(INT_MAX)))
        return 0;
    return int(v);
}

// One entry of a record's property-string table: the key and how its value is assigned.
template <typename Record> struct PropKey
{
    const char *key;
    // A plain function pointer, so the lambdas in a table must not capture anything; they reach
    // the record through the parameter.
    void (*assign)(Record &record, const QString &value);
};

// AssignPropString and PropKeys both run over this table, so a new key needs only an entry here.
// Border sides and transparency have no key and are therefore not touched by a property string.
const PropKey<CKQCtrl_Frame_Props> kFrameKeys[] = {
    {"RANDFARBE", [](CKQCtrl_Frame_Props &r, const QString &v) { r.setRandFarbe(v); }},
    {"RANDDICKE", [](CKQCtrl_Frame_Props &r, const QString &v) { r.setRandDicke(v); }},
    {"HINTERGRUNDFARBE", [](CKQCtrl_Frame_Props &r, const QString &v) { r.setFuellFarbe(v); }},
    {"HINTERGRUNDVERLAUF", [](CKQCtrl_Frame_Props &r, const QString &v) { r.setFuellFarbeVerlauf(v); }},
    {"RANDABSTAND", [](CKQCtrl_Frame_Props &r, const QString &v) { r.setRandAbstand(roundedInt(v)); }},
};

// Flags of the base record: each sets its field to whether the bare flag is present.
struct BaseFlag
{
    const char *key;
    // A pointer to member, which lets one loop set whichever bool of the record an entry names.
    bool RKQCtrl_Base::*field;
};
const BaseFlag kBaseFlags[] = {
    {"RKLICK", &RKQCtrl_Base::SendRKlickToServer},
};

} // namespace

bool KQCtrl_TextRKAutoExport()
{
    return g_textRKAutoExport.load();
}

void KQCtrl_SetTextRKAutoExport(bool on)
{
    g_textRKAutoExport.store(on);
}

// ---- RKQCtrl_Base
// -------------------------------------------------------------------------------------------

void RKQCtrl_Base::AssignPropString(const QString &props, bool assign_all)
{
    // A missing flag sets its field to false whatever assign_all says, so each string states the
    // complete set of flags.
    Q_UNUSED(assign_all);
    QString options = props;
    for (const BaseFlag &flag : kBaseFlags)
        this->*flag.field = KQUtils_OptionFlag(options, QLatin1String(flag.key));
}

// ---- RKQCtrl_Data
// -------------------------------------------------------------------------------------------

void RKQCtrl_Data::DataSet(const QStringList *liste)
{
    HasKey = false;
    Mehrspaltig = false;
    DataList.clear();
    // A null list leaves DataList empty but still counts as a change. The cast copies only the
    // strings, and the separators are set afterwards. liste must be a list other than DataList,
    // which has just been cleared.
    if (liste)
        static_cast<QStringList &>(DataList) = *liste;
    DataList.setNameValueSeparator(KQ_LIST_NAME_VALUE_SEP);
    DataList.setLineBreak(KQ_LIST_LINE_BREAK);
    // Only the first 12 entries decide whether the list has keys or several columns; with 40
    // entries, those from index 12 on are not examined.
    const qsizetype n = std::min<qsizetype>(DataList.size(), 12);
    for (qsizetype i = 0; i < n; ++i) {
        if (DataList.at(i).contains(kColumnSep))
            Mehrspaltig = true;
        if (DataList.at(i).contains(KQ_LIST_NAME_VALUE_SEP))
            HasKey = true;
    }
    Changed = true;
}

void RKQCtrl_Data::GetEntry(const QString &entry, int &index, QString &txt) const
{
    // The caller must look at index first: at -1, txt is empty for an empty entry and otherwise
    // holds an error message instead of a list text.
    index = -1;
    txt.clear();
    if (entry.isEmpty())
        return;
    for (qsizetype i = 0; i < DataList.size(); ++i) {
        // With keys, entry is compared to the name part and txt becomes the value: for the pairs
        // A/Alpha and B/Beta, "b" gives index 1 and "Beta". Without keys, txt keeps the caller's
        // spelling. Case is ignored, and the first of several equal entries wins.
        const QString candidate = HasKey ? DataList.nameAt(i) : DataList.at(i);
        if (candidate.compare(entry, Qt::CaseInsensitive) == 0) {
            index = int(i);
            break;
        }
    }
    if (index < 0)
        txt = QStringLiteral("Unbekannter Eintrag '") + entry + QLatin1Char('\'');
    else
        txt = HasKey ? DataList.valueAt(index) : entry;
}

void RKQCtrl_Data::DataFree()
{
    // Drops the strings only; HasKey, Mehrspaltig and Changed keep their values until the next
    // DataSet.
    DataList.clear();
}

// ---- CKQCtrl_Base_Props
// -------------------------------------------------------------------------------------

CKQCtrl_Base_Props::CKQCtrl_Base_Props(IKQCtrl_Base *base_ctrl)
    : FBaseCtrl(base_ctrl)
{
    Changed_Set(true);
}

void CKQCtrl_Base_Props::setBaseCtrl(IKQCtrl_Base *ctrl)
{
    if (ctrl == FBaseCtrl)
        return;
    FBaseCtrl = ctrl;
    // Lowering the flag first forces a fresh step to changed, so the new owner is told even if the
    // record was already marked for the previous one.
    Changed_Set(false);
    Changed_Set(true);
}

void CKQCtrl_Base_Props::Changed_Set(bool v)
{
    // Only the first change after an apply tells the owner.
    if (!FChanged && v && FBaseCtrl)
        FBaseCtrl->KQ_SetNeedApplyChanges();
    // Stored after the call above, so the owner still sees the old state while it is being
    // notified.
    FChanged = v;
}

void CKQCtrl_Base_Props::CurrentStyle_Set(const QString &v)
{
    // Marks the record directly instead of through Changed_Set, so a new style name does not call
    // the owner. Setting the same name again keeps a mark that is already there.
    FChanged = FChanged || v != FCurrentStyle;
    FCurrentStyle = v;
}

// ---- CKQCtrl_Frame_Props
// ------------------------------------------------------------------------------------

CKQCtrl_Frame_Props::CKQCtrl_Frame_Props(IKQCtrl_Base *base_ctrl)
    : CKQCtrl_Base_Props(base_ctrl)
{
    // -1 stands for "not set" and makes KQFrame_Compute ask the style; 0 would fix the spacing at
    // none.
    setRandAbstand(-1);
}

void CKQCtrl_Frame_Props::FuellFarbe_Set(const QString &v)
{
    // TRANSP is turned into NONE before tracking, so later code has a single word for "no fill" to
    // test. The match is exact, including case.
    track(FFuellFarbe, v == QLatin1String("TRANSP") ? QStringLiteral("NONE") : v);
}

void CKQCtrl_Frame_Props::Assign(const CKQCtrl_Base_Props *source)
{
    const auto *src = dynamic_cast<const CKQCtrl_Frame_Props *>(source);
    // A null source, another record type or the record itself changes nothing.
    if (!src || src == this)
        return;
    // Copying goes through the setters so that changes are tracked. Owner and current style are
    // not copied; they stay those of the target.
    setRandDicke(src->RandDicke());
    setRandFarbe(src->RandFarbe());
    setRandAbstand(src->RandAbstand());
    setRandSichtbar(src->RandSichtbar());
    setFuellFarbe(src->FuellFarbe());
    setFuellFarbeVerlauf(src->FuellFarbeVerlauf());
    setTransparenz(src->Transparenz());
}

void CKQCtrl_Frame_Props::Hide()
{
    // Explicit values rather than empty ones, because KQFrame_Compute would fill empty ones from
    // the style. NONE and 0 give no fill, no border and no spacing even while a style is active.
    setRandFarbe(QStringLiteral("NONE"));
    setRandAbstand(0);
    setFuellFarbe(QStringLiteral("NONE"));
    setFuellFarbeVerlauf(QStringLiteral("NONE"));
}

void CKQCtrl_Frame_Props::AssignPropString(const QString &props, bool assign_all)
{
    QString options = props;
    for (const auto &entry : kFrameKeys) {
        const QString value = KQUtils_OptionValue(options, QLatin1String(entry.key));
        // An empty value normally leaves the field as it is. With assign_all it is assigned too,
        // so a string holding only RANDFARBE also resets the other fields in the table.
        if (!value.isEmpty() || assign_all)
            entry.assign(*this, value);
    }
}

QStringList CKQCtrl_Frame_Props::PropKeys()
{
    QStringList keys;
    for (const auto &entry : kFrameKeys)
        keys << QLatin1String(entry.key);
    return keys;
}

// ---- CKQCtrl_Tooltip_Props
// ----------------------------------------------------------------------------------

void CKQCtrl_Tooltip_Props::Text_Set(const QString &v)
{
    // Stored without track, so a new tooltip text does not mark the record as changed.
    FText = KQUtils_ServerTextToGUI(v, false);
}

void CKQCtrl_Tooltip_Props::Hinweis_Set(const QString &v)
{
    FHinweis = KQUtils_ServerTextToGUI(v, false);
}

// ---- Image records
// ------------------------------------------------------------------------------------------

void CKQCtrl_Bild_Props::Assign(const CKQCtrl_Base_Props *source)
{
    const auto *src = dynamic_cast<const CKQCtrl_Bild_Props *>(source);
    if (!src || src == this)
        return;
    setBild(src->Bild());
    setTransparent(src->Transparent());
}

void CKQCtrl_BildAligned_Props::Assign(const CKQCtrl_Base_Props *source)
{
    // The base version does its own type check, so a plain CKQCtrl_Bild_Props source still
    // supplies picture and transparency while the position here stays.
    CKQCtrl_Bild_Props::Assign(source);
    // The position is copied without marking the record.
    if (const auto *src = dynamic_cast<const CKQCtrl_BildAligned_Props *>(source); src && src != this)
        FAusrichtung = src->Ausrichtung();
}

// ---- CKQCtrl_Text_Props
// -------------------------------------------------------------------------------------

CKQCtrl_Text_Props::CKQCtrl_Text_Props(IKQCtrl_Base *base_ctrl)
    : CKQCtrl_Base_Props(base_ctrl)
    , RK_Export(KQCtrl_TextRKAutoExport())
{}

void CKQCtrl_Text_Props::Text_Set(const QString &v)
{
    // The converted text is what gets tracked and stored, so Text() returns the GUI form and not
    // the server's.
    track(FText, KQUtils_ServerTextToGUI(v, false));
}

void CKQCtrl_Text_Props::Assign(const CKQCtrl_Base_Props *source)
{
    const auto *src = dynamic_cast<const CKQCtrl_Text_Props *>(source);
    if (!src || src == this)
        return;
    // RK_Export is not among the copied fields; the target keeps its own setting.
    setText(src->Text());
    setSchriftart(src->Schriftart());
    setGroesse(src->Groesse());
    setFarbe(src->Farbe());
    setFett(src->Fett());
    setKursiv(src->Kursiv());
    setUnterstrichen(src->Unterstrichen());
    setAusrichtung(src->Ausrichtung());
    setVertAusrichtung(src->VertAusrichtung());
    setZeilenBegrenzung(src->ZeilenBegrenzung());
}

void CKQCtrl_Text_Props::SchnellFormat(const QString &format)
{
    // Letters are tried in the order of the list, not of the format, so the last match wins: "RL"
    // ends as R. Without any of them the alignment stays.
    for (const char *letter : {"L", "C", "R"})
        if (format.contains(QLatin1String(letter)))
            setAusrichtung(QLatin1String(letter));
    for (const char *letter : {"H", "M", "T"})
        if (format.contains(QLatin1String(letter)))
            setVertAusrichtung(QLatin1String(letter));
    // These letters only switch a style on. "CB" centres and makes bold but leaves italic and
    // underline as they were, so a format cannot remove them.
    if (format.contains(QLatin1Char('B')))
        setFett(true);
    if (format.contains(QLatin1Char('K')))
        setKursiv(true);
    if (format.contains(QLatin1Char('U')))
        setUnterstrichen(true);
}
