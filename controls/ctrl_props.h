// The vocabulary every control shares: the control state set, the small per-control records (layout and
// style state, focus, value, list data, zoom), the property records that mark what the server changed,
// and the capability interfaces through which generic code reaches a control without knowing its class.
//
// Property records never touch the screen. A setter compares, marks the record changed and, on the first
// change after an apply, tells the owning control (IKQCtrl_Base::KQ_SetNeedApplyChanges). The owner applies
// every pending change later in one pass (ctrl_base.h), where the style fills what the record leaves open.
#pragma once

#include "foundation/text_utils.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>

class QObject;
class QWidget;

// ---- Small sets over enums (bit n for ordinal n) ------------------------------------------------------

template <typename E> class TKQSet
{
public:
    constexpr TKQSet() = default;
    constexpr TKQSet(std::initializer_list<E> values)
    {
        for (E e : values)
            m_bits |= bit(e);
    }
    constexpr bool contains(E e) const { return (m_bits & bit(e)) != 0; }
    constexpr TKQSet &operator+=(E e)
    {
        m_bits |= bit(e);
        return *this;
    }
    constexpr TKQSet &operator-=(E e)
    {
        m_bits &= static_cast<quint8>(~bit(e));
        return *this;
    }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr quint8 bits() const { return m_bits; }
    friend constexpr bool operator==(TKQSet a, TKQSet b) { return a.m_bits == b.m_bits; }

private:
    static constexpr quint8 bit(E e) { return static_cast<quint8>(1u << static_cast<unsigned>(e)); }
    quint8 m_bits = 0;
};

// ---- Control state --------------------------------------------------------------------------------------

enum TKQBaseState {
    tkqbs_NeedApplyChanges = 0, // changed properties wait to be applied
    tkqbs_ApplyChanges,         // an apply pass is running
    tkqbs_ApplyChangesAgain,    // the apply pass is repeating once
    tkqbs_needResize,           // the control needs a layout pass
    tkqbs_Resizing,             // a layout pass is running
    tkqbs_focussed,             // the control has the input focus
    tkqbs_hovered,              // the pointer is over the control and a hover style exists
};
using SKQBaseStates = TKQSet<TKQBaseState>;

enum TKQScrollBound { tkqsb_top = 0, tkqsb_left, tkqsb_bottom, tkqsb_right };
using SKQScrollBounds = TKQSet<TKQScrollBound>;

enum TKQZoomBound { tkqzb_min = 0, tkqzb_max };
using SKQZoomBounds = TKQSet<TKQZoomBound>;

// Value-changed and search-changed callbacks of the controls.
using PKQCtrl_OnValueChanged = std::function<void(QObject *sender, const QString &value)>;

// Layout and style state of a control (CKQCtrl_Base::FKQBase). The pending delayed layout is a timer of
// the control (CKQCtrl_Base), not a task: it only waits 20 ms on the main thread.
struct RKQCtrl_Base
{
    bool ResizeNotSetUpdating = false; // true for scroll boxes
    qreal ResizeBreite = 0;            // width requested for the running layout pass; 0 = not given
    qreal ResizeHoehe = 0;             // maximum height for the running layout pass; 0 = not given
    qreal ResizeLastCalcBreite = 0;    // width at which the control was last laid out
    qreal ResizeLastCalcHoehe = 0;     // height that the last layout pass computed
    SKQBaseStates State;
    QString StyleName;               // the name under which the control looks up its style keys
    QString StyleZusatz;             // state part in force: "fh", ".h", "f.", ".." or empty
    bool StyleAktiv = false;         // a focus or hover state of the style is in force
    bool SendRKlickToServer = false; // a right click goes to the server as an event

    // Reads the bare flag "RKLICK"; assign_all is not used.
    void AssignPropString(const QString &props, bool assign_all);
};

// Focus state of a control (CKQCtrl_Base::FKQFocus). The pending delayed exit check is a 50 ms timer of
// the control.
struct RKQCtrl_Focus
{
    bool NoInternFocusOnEnter = false; // entering focus does not pass it on to an inner control
    bool DoingInternFocus = false;     // the control is placing the focus itself
    QObject *NextChildFocus = nullptr; // the child that receives the focus next (not owned)
    bool NeedExitDelay = false;        // the loss of focus is confirmed after 50 ms
    bool FocusNextDisabled = false;    // moving the focus on to the next control is suppressed
};

struct RKQCtrl_Value
{
    bool Changed = false;
    QString Value;
};

// Entries of a list control: name and value separated by U+009C, columns by U+008B.
struct RKQCtrl_Data
{
    bool Changed = false;
    KQStringList DataList = Create_KQListe();
    bool HasKey = false;
    bool Mehrspaltig = false;

    void DataSet(const QStringList *liste);
    // index -1 and "Unbekannter Eintrag 'X'" when the entry is not in the list.
    void GetEntry(const QString &entry, int &index, QString &txt) const;
    void DataFree();
};

struct RKQCtrl_Zoom
{
    bool Enabled = false;
    qreal Scale = 1;
    qreal LastDistance = 0;
    qreal MinScale = 1;
    qreal MaxScale = 1;
    bool ResetToMinScale = false;
};

// ---- Property records -------------------------------------------------------------------------------------

class IKQCtrl_Base;

// Base of the tracked records. The owner is a plain reference: the record never keeps it alive.
class CKQCtrl_Base_Props
{
public:
    explicit CKQCtrl_Base_Props(IKQCtrl_Base *base_ctrl);
    virtual ~CKQCtrl_Base_Props() = default;
    CKQCtrl_Base_Props(const CKQCtrl_Base_Props &) = delete;
    CKQCtrl_Base_Props &operator=(const CKQCtrl_Base_Props &) = delete;

    IKQCtrl_Base *BaseCtrl() const { return FBaseCtrl; }
    void setBaseCtrl(IKQCtrl_Base *ctrl);
    bool Changed() const { return Changed_Get(); }
    void setChanged(bool v) { Changed_Set(v); }
    QString CurrentStyle() const { return CurrentStyle_Get(); }
    void setCurrentStyle(const QString &v) { CurrentStyle_Set(v); }

    // Copies the values of a record of the same class (or a subclass) through the setters; anything
    // else is ignored. Owner, Changed, CurrentStyle and RK_Export are never copied.
    virtual void Assign(const CKQCtrl_Base_Props *source) { Q_UNUSED(source); }

    virtual void Changed_Set(bool v);
    virtual bool Changed_Get() const { return FChanged; }
    virtual void CurrentStyle_Set(const QString &v);
    virtual QString CurrentStyle_Get() const { return FCurrentStyle; }

protected:
    // The tracked setter: Changed := Changed or (old <> new), then the field takes the value.
    template <typename T> void track(T &field, const T &value)
    {
        Changed_Set(Changed_Get() || field != value);
        field = value;
    }

    IKQCtrl_Base *FBaseCtrl = nullptr;
    bool FChanged = false;
    QString FCurrentStyle;
};

class CKQCtrl_Frame_Props : public CKQCtrl_Base_Props
{
public:
    explicit CKQCtrl_Frame_Props(IKQCtrl_Base *base_ctrl);

    QString RandDicke() const { return FRandDicke; } // border thickness, "." as the point; empty = 1
    void setRandDicke(const QString &v) { track(FRandDicke, v); }
    QString RandFarbe() const { return RandFarbe_Get(); } // border colour or "NONE"; empty = style
    void setRandFarbe(const QString &v) { RandFarbe_Set(v); }
    int RandAbstand() const { return RandAbstand_Get(); } // inner spacing; -1 = not set
    void setRandAbstand(int v) { RandAbstand_Set(v); }
    QString RandSichtbar() const { return FRandSichtbar; } // sides "O", "L", "R", "U"; empty = style
    void setRandSichtbar(const QString &v) { track(FRandSichtbar, v); }
    QString FuellFarbe() const { return FuellFarbe_Get(); } // fill colour or "NONE"; empty = style
    void setFuellFarbe(const QString &v) { FuellFarbe_Set(v); }
    QString FuellFarbeVerlauf() const { return FuellFarbeVerlauf_Get(); } // gradient colour or "NONE"
    void setFuellFarbeVerlauf(const QString &v) { FuellFarbeVerlauf_Set(v); }
    int Transparenz() const { return Transparenz_Get(); } // percent, 0 = opaque or from the style
    void setTransparenz(int v) { Transparenz_Set(v); }

    void Assign(const CKQCtrl_Base_Props *source) override;
    // Neither border, fill nor spacing.
    void Hide();
    // Frame keys of a server property string ("RANDFARBE", "RANDDICKE", "HINTERGRUNDFARBE",
    // "HINTERGRUNDVERLAUF", "RANDABSTAND"); a key is assigned when its value is not empty or assign_all.
    void AssignPropString(const QString &props, bool assign_all);
    // The keys AssignPropString understands, in the order it reads them.
    static QStringList PropKeys();

    virtual void RandFarbe_Set(const QString &v) { track(FRandFarbe, v); }
    virtual QString RandFarbe_Get() const { return FRandFarbe; }
    virtual void RandAbstand_Set(int v) { track(FRandAbstand, v < 0 ? -1 : v); }
    virtual int RandAbstand_Get() const { return FRandAbstand; }
    virtual void FuellFarbe_Set(const QString &v); // "TRANSP" becomes "NONE"
    virtual QString FuellFarbe_Get() const { return FFuellFarbe; }
    virtual void FuellFarbeVerlauf_Set(const QString &v) { track(FFuellFarbeVerlauf, v); }
    virtual QString FuellFarbeVerlauf_Get() const { return FFuellFarbeVerlauf; }
    virtual void Transparenz_Set(int v) { track(FTransparenz, v); }
    virtual int Transparenz_Get() const { return FTransparenz; }

protected:
    QString FRandDicke;
    QString FRandFarbe;
    int FRandAbstand = 0;
    QString FRandSichtbar;
    QString FFuellFarbe;
    QString FFuellFarbeVerlauf;
    int FTransparenz = 0;
};

// Tooltip text and hint, not tracked; stored converted for display.
class CKQCtrl_Tooltip_Props
{
public:
    virtual ~CKQCtrl_Tooltip_Props() = default;
    QString Text() const { return Text_Get(); }
    void setText(const QString &v) { Text_Set(v); }
    QString Hinweis() const { return Hinweis_Get(); }
    void setHinweis(const QString &v) { Hinweis_Set(v); }

    virtual void Text_Set(const QString &v);
    virtual QString Text_Get() const { return FText; }
    virtual void Hinweis_Set(const QString &v);
    virtual QString Hinweis_Get() const { return FHinweis; }

protected:
    QString FText;
    QString FHinweis;
};

class CKQCtrl_Bild_Props : public CKQCtrl_Base_Props
{
public:
    using CKQCtrl_Base_Props::CKQCtrl_Base_Props;

    QString Bild() const { return Bild_Get(); }
    void setBild(const QString &v) { Bild_Set(v); }
    bool Transparent() const { return Transparent_Get(); }
    void setTransparent(bool v) { Transparent_Set(v); }

    void Assign(const CKQCtrl_Base_Props *source) override;

    virtual void Bild_Set(const QString &v) { track(FBild, v); }
    virtual QString Bild_Get() const { return FBild; }
    virtual void Transparent_Set(bool v) { track(FTransparent, v); }
    virtual bool Transparent_Get() const { return FTransparent; }

protected:
    QString FBild;
    bool FTransparent = false;
};

class CKQCtrl_BildAligned_Props : public CKQCtrl_Bild_Props
{
public:
    using CKQCtrl_Bild_Props::CKQCtrl_Bild_Props;

    QString Ausrichtung() const { return Ausrichtung_Get(); } // image position, read by the button
    void setAusrichtung(const QString &v) { Ausrichtung_Set(v); }

    void Assign(const CKQCtrl_Base_Props *source) override;

    virtual void Ausrichtung_Set(const QString &v) { track(FAusrichtung, v); }
    virtual QString Ausrichtung_Get() const { return FAusrichtung; }

protected:
    QString FAusrichtung;
};

class CKQCtrl_Text_Props : public CKQCtrl_Base_Props
{
public:
    // RK_Export starts as the program-wide KQCtrl_TextRKAutoExport.
    explicit CKQCtrl_Text_Props(IKQCtrl_Base *base_ctrl);

    QString Text() const { return Text_Get(); }
    void setText(const QString &v) { Text_Set(v); } // converted for display before comparing
    QString Schriftart() const { return Schriftart_Get(); }
    void setSchriftart(const QString &v) { Schriftart_Set(v); }
    QString Groesse() const { return Groesse_Get(); }
    void setGroesse(const QString &v) { Groesse_Set(v); }
    QString Farbe() const { return Farbe_Get(); }
    void setFarbe(const QString &v) { Farbe_Set(v); }
    bool Fett() const { return Fett_Get(); }
    void setFett(bool v) { Fett_Set(v); }
    bool Kursiv() const { return Kursiv_Get(); }
    void setKursiv(bool v) { Kursiv_Set(v); }
    bool Unterstrichen() const { return Unterstrichen_Get(); }
    void setUnterstrichen(bool v) { Unterstrichen_Set(v); }
    QString Ausrichtung() const { return Ausrichtung_Get(); } // "L", "C" or "R"
    void setAusrichtung(const QString &v) { Ausrichtung_Set(v); }
    QString VertAusrichtung() const { return VertAusrichtung_Get(); } // "H" top, "M" middle, "T" bottom
    void setVertAusrichtung(const QString &v) { VertAusrichtung_Set(v); }
    int ZeilenBegrenzung() const { return ZeilenBegrenzung_Get(); }
    void setZeilenBegrenzung(int v) { ZeilenBegrenzung_Set(v); }

    bool RK_Export = false; // a right click copies the text to the clipboard (plain field)

    void Assign(const CKQCtrl_Base_Props *source) override;
    // Quick format letters: "L"/"C"/"R", "H"/"M"/"T" (the later letter of a group wins), "B", "K", "U"
    // (only ever set). Case-sensitive.
    void SchnellFormat(const QString &format);

    virtual void Text_Set(const QString &v);
    virtual QString Text_Get() const { return FText; }
    virtual void Schriftart_Set(const QString &v) { track(FSchriftart, v); }
    virtual QString Schriftart_Get() const { return FSchriftart; }
    virtual void Groesse_Set(const QString &v) { track(FGroesse, v); }
    virtual QString Groesse_Get() const { return FGroesse; }
    virtual void Farbe_Set(const QString &v) { track(FFarbe, v); }
    virtual QString Farbe_Get() const { return FFarbe; }
    virtual void Fett_Set(bool v) { track(FFett, v); }
    virtual bool Fett_Get() const { return FFett; }
    virtual void Kursiv_Set(bool v) { track(FKursiv, v); }
    virtual bool Kursiv_Get() const { return FKursiv; }
    virtual void Unterstrichen_Set(bool v) { track(FUnterstrichen, v); }
    virtual bool Unterstrichen_Get() const { return FUnterstrichen; }
    virtual void Ausrichtung_Set(const QString &v) { track(FAusrichtung, v); }
    virtual QString Ausrichtung_Get() const { return FAusrichtung; }
    virtual void VertAusrichtung_Set(const QString &v) { track(FVertAusrichtung, v); }
    virtual QString VertAusrichtung_Get() const { return FVertAusrichtung; }
    virtual void ZeilenBegrenzung_Set(int v) { track(FZeilenBegrenzung, v); }
    virtual int ZeilenBegrenzung_Get() const { return FZeilenBegrenzung; }

protected:
    QString FText;
    QString FSchriftart;
    QString FGroesse;
    QString FFarbe;
    bool FFett = false;
    bool FKursiv = false;
    bool FUnterstrichen = false;
    QString FAusrichtung;
    QString FVertAusrichtung;
    int FZeilenBegrenzung = 0;
};

// Program-wide right-click export default ("SET_SETTINGS" "KQCTRL_TextRKAutoExport"); off at start.
// Every text record created afterwards takes it as its RK_Export. Safe from any thread.
bool KQCtrl_TextRKAutoExport();
void KQCtrl_SetTextRKAutoExport(bool on);

// ---- Capability interfaces --------------------------------------------------------------------------------
// Generic code asks a control for a capability with KQCtrl_As<I>(obj). The interfaces never own the
// control; its lifetime follows the widget tree.

class IKQCtrl_Base
{
public:
    virtual ~IKQCtrl_Base() = default;
    virtual void KQ_AddChild(QObject *child) = 0;
    virtual qreal KQ_Resize(qreal breite, qreal hoehe) = 0;
    virtual void KQ_SetNeedApplyChanges() = 0;
    virtual void KQ_SetNeedResize() = 0;
    virtual void KQ_ResizeNow(bool delayed) = 0;
    virtual void KQ_ApplyChanges() = 0;
    virtual void KQ_SetStyleName(const QString &style) = 0;
};

class IKQCtrl_Focus
{
public:
    virtual ~IKQCtrl_Focus() = default;
    virtual QWidget *KQ_Focussed_Child() = 0;
    virtual void KQ_DoFocus() = 0;
    virtual void KQ_Focus_Set() = 0;
    virtual void KQ_Focus_Next(bool next) = 0;
};

class IKQCtrl_Frame
{
public:
    virtual ~IKQCtrl_Frame() = default;
    virtual void KQ_Frame_ApplyChanges() = 0;
    virtual int KQ_Frame_Rand() = 0;
    virtual CKQCtrl_Frame_Props *KQ_Frame() const = 0;
    virtual void KQ_SetFrame(const CKQCtrl_Frame_Props *frame) = 0;
};

class IKQCtrl_Tooltip
{
public:
    virtual ~IKQCtrl_Tooltip() = default;
    virtual void KQ_Tooltip_Anzeigen() = 0;
    virtual CKQCtrl_Tooltip_Props *KQ_Tooltip() const = 0;
};

class IKQCtrl_Text
{
public:
    virtual ~IKQCtrl_Text() = default;
    virtual CKQCtrl_Text_Props *KQ_Text() const = 0;
    virtual void KQ_SetText(const CKQCtrl_Text_Props *text) = 0;
    virtual void KQ_Text_ApplyChanges() = 0;
};

class IKQCtrl_Value
{
public:
    virtual ~IKQCtrl_Value() = default;
    virtual void KQ_ValueApplyChanges() = 0;
    virtual void KQ_SetValue(const QString &value) = 0;
    virtual QString KQ_Value() const = 0;
};

class IKQCtrl_Bild
{
public:
    virtual ~IKQCtrl_Bild() = default;
    virtual void KQ_Bild_ApplyChanges() = 0;
    virtual CKQCtrl_Bild_Props *KQ_Bild() const = 0;
    virtual void KQ_SetBild(const CKQCtrl_Bild_Props *bild) = 0;
};

class IKQCtrl_BildAligned
{
public:
    virtual ~IKQCtrl_BildAligned() = default;
    virtual void KQ_Bild_ApplyChanges() = 0;
    virtual CKQCtrl_BildAligned_Props *KQ_BildAligned() const = 0;
    virtual void KQ_SetBildAligned(const CKQCtrl_BildAligned_Props *bild) = 0;
};

class IKQCtrl_Data
{
public:
    virtual ~IKQCtrl_Data() = default;
    virtual void KQ_Data_ApplyChanges() = 0;
    virtual void KQ_SetData(const QStringList &data) = 0;
    virtual const RKQCtrl_Data &KQ_Data() const = 0;
    virtual void KQ_Data_Update() = 0;
};

class IKQCtrl_ScrollBounds
{
public:
    virtual ~IKQCtrl_ScrollBounds() = default;
    virtual SKQScrollBounds GetScrollBounds() = 0;
};

class IKQCtrl_Scroll : public IKQCtrl_ScrollBounds
{
public:
    virtual void ScrollToStart() = 0;
    virtual void ScrollToTop() = 0;
    virtual qreal GetContentWidth() = 0;
};

class IKQCtrl_Zoom
{
public:
    virtual ~IKQCtrl_Zoom() = default;
    virtual void KQ_SetZoomScale(qreal scale) = 0;
    virtual SKQZoomBounds GetZoomBounds() = 0;
};

// The capability I of obj, or null.
template <typename I, typename T> I *KQCtrl_As(T *obj)
{
    return obj ? dynamic_cast<I *>(obj) : nullptr;
}
