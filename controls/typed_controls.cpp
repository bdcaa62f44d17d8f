// The server-typed controls and their event senders.
#include "controls/typed_controls.h"

#include "controls/event_sink.h"
#include "controls/gui_helpers.h"
#include "foundation/debug_log.h"
#include "foundation/jump_history.h"
#include "foundation/text_utils.h"

namespace {

// 0x02 closes a field and 0x03 separates the parts inside one field. The event texts below are
// built from these two.
const QChar kFeld(0x02);
const QChar kParam(0x03);

// Called before the first use of window in each constructor, because window->KQ_AddChild is later
// called without a test.
KQ_Fenster *checkedWindow(KQ_Fenster *window)
{
    if (!window)
        throw EKQCtrl_Description(QStringLiteral("Kein Fenster für das Objekt angegeben"));
    return window;
}

// A sink that does not implement IKQCtrl_LastInput, or no sink at all, gives a null cast, and the
// note is skipped.
void setLastInputControl(QWidget *ctrl)
{
    if (auto *lastInput = dynamic_cast<IKQCtrl_LastInput *>(KQCtrl_EventSink()))
        lastInput->SetLastInputControl(ctrl);
}

} // namespace

// Object "Ok" in window "Main" becomes "Main_Ok". This becomes the objectName, which the event
// senders put in front of their data, so changing it later changes what the server is told.
QString KQ_ObjektName(KQ_Fenster *window, const CKQCtrl_Description &desc)
{
    return (window ? window->objectName() : desc.WindowName()) + QLatin1Char('_') + desc.Field(2);
}

// A click carries no value, so the text is just the name and its closing 0x02.
QString KQ_ClickEventText(const QString &name)
{
    return name + kFeld;
}

// Typed text could hold a 0x02 that would end the field early, so the value goes through
// KQEingabe_StripWireChars before it is put in.
QString KQ_ValueEventText(const QString &name, const QString &value)
{
    return name + kFeld + KQEingabe_StripWireChars(value) + kFeld;
}

// The marker takes the place of the name in the first field. Name and value share the second one,
// so "Main_Ort" with "Ulm" gives the marker, 0x02, "Main_Ort", 0x03, "Ulm", 0x02.
QString KQ_QueryEventText(const QString &name, const QString &value)
{
    return QStringLiteral("**QUERY**") + kFeld + name + kParam + KQEingabe_StripWireChars(value) + kFeld;
}

// ---- KQ_Text
// ----------------------------------------------------------------------------------------------------

KQ_Text::KQ_Text(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQText(nullptr)
{
    KQ_TRACE("KQ_Text.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    setObjectName(KQ_ObjektName(window, desc));
    Fenster = window;

    const QString type = desc.Field(1);
    // A text of type SWITCH is built in full but not added to the window at the end, so whoever
    // creates it has to place it.
    InSwitchFeld = type == QLatin1String("SWITCH");
    CKQCtrl_Text_Props *text = FKQText.get();
    text->setText(desc.Field(3));
    // The quick format runs before the colour and size fields, so these are applied on top of it.
    text->SchnellFormat(desc.Field(4));
    text->setFarbe(desc.Field(5));
    text->setGroesse(desc.Field(7));
    FKQFrame->setFuellFarbe(desc.Field(6));
    QString options = desc.Field(8);
    // Field 9 is optional. Asking for a missing field throws, hence the count test.
    if (desc.Count() > 9)
        FKQTooltip->setText(desc.Field(9));

    NoHeightLimit = KQUtils_OptionFlag(options, QStringLiteral("NOHEIGHTLIMIT"));
    if (KQUtils_OptionFlag(options, QStringLiteral("SINGLE_LINE")))
        text->setZeilenBegrenzung(1);
    // The full width itself is not set here. IstTextBreit makes KQ_PreResize take it on every
    // layout pass.
    if (KQUtils_OptionFlag(options, QStringLiteral("TEXT_BREIT"))) {
        IstTextBreit = true;
        text->setAusrichtung(QStringLiteral("C"));
    }
    // A title always takes the full width, even without TEXT_BREIT, but does not get the alignment
    // which that option sets.
    if (type == QLatin1String("TITEL")) {
        IstTextBreit = true;
        IsTitel = true;
        KQ_SetStyleName(QStringLiteral("Titel"));
    }
    FKQBase.AssignPropString(options, false);
    FKQFrame->AssignPropString(options, false);
    SetHtmlAnzeige(KQUtils_OptionFlag(options, QStringLiteral("HTML")));
    // Done last, so the window receives a text whose content, format and options are already set.
    if (!InSwitchFeld)
        window->KQ_AddChild(this);
}

KQ_Text::~KQ_Text()
{
    KQ_TRACE("KQ_Text.Destroy");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
}

// The base runs first and its width is then replaced for wide texts. These start at x = 0 with y
// unchanged. Without a parent there is no width to take, so the base result stays.
void KQ_Text::KQ_PreResize()
{
    CKQText::KQ_PreResize();
    if (!IstTextBreit || !parentWidget())
        return;
    move(0, y());
    FKQBase.ResizeBreite = KX_Ctrl_WidthInParent(this);
}

// ---- KQ_TextFeld
// ----------------------------------------------------------------------------------------------

KQ_TextFeld::KQ_TextFeld(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQTextFeld(nullptr)
{
    KQ_TRACE("KQ_TextFeld.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    setObjectName(KQ_ObjektName(window, desc));
    Fenster = window;
    window->KQ_AddChild(this);

    // KQ_Text() is the inherited accessor to the properties of the inner text here, not the class
    // KQ_Text above.
    CKQCtrl_Text_Props *text = KQ_Text();
    text->setText(desc.Field(3));
    text->SchnellFormat(desc.Field(4));
    text->setFarbe(desc.Field(5));
    FKQFrame->setFuellFarbe(desc.Field(6));
    text->setGroesse(desc.Field(7));
    QString options = desc.Field(8);
    if (desc.Count() > 9)
        FKQTooltip->setText(desc.Field(9));
    // Set on every creation, whether or not the option is there, unlike in KQ_Eingabe, where 0
    // leaves the limit untouched.
    text->setZeilenBegrenzung(KQUtils_OptionInt(options, QStringLiteral("MAXZEILEN")));
    FKQBase.AssignPropString(options, false);
    FKQFrame->AssignPropString(options, false);
}

KQ_TextFeld::~KQ_TextFeld()
{
    KQ_TRACE("KQ_TextFeld.Destroy");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
}

// ---- KQ_Eingabe
// ------------------------------------------------------------------------------------------------

KQ_Eingabe::KQ_Eingabe(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQEingabe(nullptr)
{
    KQ_TRACE("KQ_Eingabe.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    setObjectName(KQ_ObjektName(window, desc));
    Fenster = window;

    const QString type = desc.Field(1);
    const QString value = desc.Field(3);
    QString format = desc.Field(4);
    const QString maxZeichen = desc.Field(5);
    QString prompt, textFarbe, fuellFarbe, options;
    // The description either ends by field 5 or runs on to at least field 11, as all the fields in
    // this block are read together. In the short form, prompt, colours and options stay empty.
    if (desc.Count() > 6) {
        prompt = desc.Field(6);
        textFarbe = desc.Field(8);
        fuellFarbe = desc.Field(9);
        options = desc.Field(11);
    }
    // The type or a 0x8A character in the value turns the input into a multi-line one, whatever
    // format was sent.
    if (type == QLatin1String("EINGABE_FELD") || value.contains(QChar(0x8A)))
        format = QStringLiteral("MEHRZEILIG");
    // Tested after the multi-line rule, so a password input stays one even if its value contains
    // 0x8A.
    if (type == QLatin1String("EINGABE_PW"))
        format = QStringLiteral("PASSWORD");

    // The format is final at this point and is set before the value, so the value goes into an
    // input of the right kind.
    KQ_SetFormat(format);
    KQ_SetValue(value);
    bool ok = false;
    // An empty or unreadable limit becomes 0 and does not stop the creation.
    AnzahlMaxZeichen = maxZeichen.trimmed().toInt(&ok);
    if (!ok)
        AnzahlMaxZeichen = 0;
    KQ_Prompt = prompt;
    if (desc.Count() > 12)
        FKQTooltip->setText(desc.Field(12));

    KQ_Query_Set(KQUtils_OptionValue(options, QStringLiteral("QUERY")));
    if (KQUtils_OptionFlag(options, QStringLiteral("NOTAB")))
        SetTabStop(false);
    if (KQUtils_OptionFlag(options, QStringLiteral("NoEnterTabOut")))
        NoEnterTabOut = true;
    if (KQUtils_OptionFlag(options, QStringLiteral("NoNativePicker")))
        SetUseNativePicker(false);
    // A missing or zero MAXZEILEN leaves the line limit of CKQEingabe as it is.
    if (const int maxZeilen = KQUtils_OptionInt(options, QStringLiteral("MAXZEILEN")))
        SetMaxZeilen(maxZeilen);
    MehrzeiligAlwaysMax = KQUtils_OptionFlag(options, QStringLiteral("MaxHoeheImmer"));

    FKQBase.AssignPropString(options, false);
    KQ_TextFarbe = textFarbe;
    FKQFrame->setFuellFarbe(fuellFarbe);
    FKQFrame->AssignPropString(options, false);
    window->KQ_AddChild(this);
    // Both handlers are set after the initial value, so the value the server just sent is not
    // reported back to it as a change.
    OnValueChanged = [this](QObject *sender, const QString &event) { SendeAenderung(sender, event); };
    OnQueryClicked = [this](QObject *sender) { SendeQuery(sender); };
}

KQ_Eingabe::~KQ_Eingabe() = default;

// The arguments are not used. The event is built from the value the input holds now, so it carries
// the current text whatever triggered the call.
void KQ_Eingabe::SendeAenderung(QObject *Sender, const QString &event)
{
    Q_UNUSED(Sender);
    Q_UNUSED(event);
    KQCtrl_SendOnChangeEvent(this, KQ_ValueEventText(objectName(), KQ_Value()));
}

// Sends the current, perhaps unfinished, text along with the query, so the receiver needs no
// separate change event first.
void KQ_Eingabe::SendeQuery(QObject *Sender)
{
    Q_UNUSED(Sender);
    KQCtrl_SendOnChangeEvent(this, KQ_QueryEventText(objectName(), KQ_Value()));
}

// ---- KQ_Button
// --------------------------------------------------------------------------------------------------

KQ_Button::KQ_Button(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQButton(nullptr)
{
    KQ_TRACE("KQ_Button.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    setObjectName(KQ_ObjektName(window, desc));
    Fenster = window;

    KQ_BildAligned()->setBild(desc.Field(3));
    // The inherited accessor again, giving the properties of the button's caption.
    CKQCtrl_Text_Props *text = KQ_Text();
    text->setText(desc.Field(4));
    QString options = desc.Field(5);
    text->SchnellFormat(desc.Field(6));
    text->setFarbe(desc.Field(7));
    FKQFrame->setFuellFarbe(desc.Field(8));
    text->setGroesse(desc.Field(9));
    // The tooltip field may be missing, so it is read only if the description has more than 10
    // fields.
    if (desc.Count() > 10)
        FKQTooltip->setText(desc.Field(10));

    if (KQUtils_OptionFlag(options, QStringLiteral("SINGLE_LINE")))
        text->setZeilenBegrenzung(1);
    if (KQUtils_OptionFlag(options, QStringLiteral("BILD_RECHTS")))
        KQ_BildAligned()->setAusrichtung(QStringLiteral("R"));
    // A button is reached by Tab only with "TAB"; a click still focuses it.
    setFocusPolicy(KQUtils_OptionFlag(options, QStringLiteral("TAB")) ? Qt::StrongFocus : Qt::ClickFocus);
    FKQBase.AssignPropString(options, false);
    FKQFrame->AssignPropString(options, false);
    // SendClick is passed as a plain function without an object, so it has to find its button
    // again from the argument.
    SetOnButtonClick(&KQ_Button::SendClick);
    SetBadge(KQUtils_OptionValue(options, QStringLiteral("BADGE")));
    window->KQ_AddChild(this);
}

KQ_Button::~KQ_Button()
{
    KQ_TRACE("KQ_Button.Destroy");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
}

// The click is dropped without log entry or event if the argument does not lead to a KQ_Button, or
// if the button or its window may not act at the moment. Only after these tests is the click
// logged, noted and sent.
void KQ_Button::SendClick(CKQButton *bt)
{
    KQ_TRACE("KQ_Button.SendClick");
    KQJumpH_NoteObj(QStringLiteral("bt"), bt);
    KQ_Button *button = KX_GetCtrlOfObject<KQ_Button>(bt);
    if (!button || !KX_Ctrl_CanAct(button, true))
        return;
    KQJumpH_NoteObj(QStringLiteral("self"), button);
    // The button being usable is not enough; its window is tested separately, and with a different
    // second argument.
    if (!KX_Ctrl_CanAct(button->Fenster, false))
        return;
    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("KQ_Button.SendClick"),
                  QStringLiteral("KQ_BUTTON(") + button->objectName() + QStringLiteral(") *Click*"), true);
    // Noted before the event goes out, so whoever handles the event already finds this button as
    // the last input control.
    setLastInputControl(button);
    KQCtrl_SendOnChangeEvent(button, KQ_ClickEventText(button->objectName()));
}

// ---- KQ_Auswahl
// --------------------------------------------------------------------------------------------------

KQ_Auswahl::KQ_Auswahl(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQAuswahl(nullptr)
{
    KQ_TRACE("KQ_Auswahl.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    setObjectName(KQ_ObjektName(window, desc));
    Fenster = window;
    window->KQ_AddChild(this);

    const QString value = desc.Field(3);
    const QString data = desc.Field(4);
    QString options = desc.Field(5);
    KQ_SetAuswahlAnzeige(KQUtils_OptionValue(options, QStringLiteral("ART")));
    SetAutoReset(KQUtils_OptionFlag(options, QStringLiteral("AUTORESET")));
    Optionen().MaxHoehe = KQUtils_OptionFlag(options, QStringLiteral("FULLSIZE"));
    Optionen().QueryBild = KQUtils_OptionValue(options, QStringLiteral("QUERY_BILD"));
    Optionen().QueryText = KQUtils_OptionValue(options, QStringLiteral("QUERY_TEXT"));
    // With neither option the control keeps its own default. With both, DontSnapPopUp wins because
    // it is tested second.
    if (KQUtils_OptionFlag(options, QStringLiteral("SnapPopUp")))
        SetSnap_AuswahlPopUp(true);
    if (KQUtils_OptionFlag(options, QStringLiteral("DontSnapPopUp")))
        SetSnap_AuswahlPopUp(false);
    if (KQUtils_OptionFlag(options, QStringLiteral("SucheKeinFokus")))
        SetSearchFirstFokus(false);
    // Without SEARCHLIST no handler is set, so changes to the search text are not sent to the
    // server.
    if (KQUtils_OptionFlag(options, QStringLiteral("SEARCHLIST")))
        KQ_SetOnSearchChanged([this](QObject *, const QString &text) { SucheGeaendert(text); });
    FKQBase.AssignPropString(options, false);
    // The data is set before the value, so the entries are in place when the value is applied.
    KQ_SetData(data);
    KQ_SetValue(value);
    // Set last, so filling in the initial data and value does not send an event through SendValue.
    KQ_SetOnValueChanged([this](QObject *, const QString &v) { SendValue(v); });
}

KQ_Auswahl::~KQ_Auswahl()
{
    KQ_TRACE("KQ_Auswahl.Destroy");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
}

// Sends the value passed in by the handler and does not read it back from the control.
void KQ_Auswahl::SendValue(const QString &value)
{
    KQ_TRACE("KQ_Auswahl.SendValue");
    KQAuswahl_SendValue(this, value);
}

// Reached only when the SEARCHLIST option installed the handler in the constructor.
void KQ_Auswahl::SucheGeaendert(const QString &text)
{
    KQAuswahl_SendSearch(this, text);
}

// ---- KQ_Bild
// --------------------------------------------------------------------------------------------------------

KQ_Bild::KQ_Bild(KQ_Fenster *window, const CKQCtrl_Description &desc)
    : CKQBild(nullptr)
{
    KQ_TRACE("KQ_Bild.Create");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    checkedWindow(window);
    setObjectName(KQ_ObjektName(window, desc));
    Fenster = window;
    window->KQ_AddChild(this);

    // The source is also kept in BildQuelle, as it was received.
    BildQuelle = desc.Field(3);
    FKQBild->setBild(BildQuelle);
    QString options = desc.Field(4);
    // Transparency is the default and NO_TRANSP turns it off, hence the negation.
    FKQBild->setTransparent(!KQUtils_OptionFlag(options, QStringLiteral("NO_TRANSP")));
    SetSingleLine(KQUtils_OptionFlag(options, QStringLiteral("SINGLE_LINE")));
    FSendClick = KQUtils_OptionFlag(options, QStringLiteral("KLICKBAR"));
    if (FSendClick)
        setCursor(Qt::PointingHandCursor);
    FKQBase.AssignPropString(options, false);
    // An image with neither KLICKBAR nor RKLICK lets mouse events through to the widget under it.
    // RKLICK alone makes it receive them, but a left click still sends nothing because FSendClick
    // stays false.
    const bool hitTest = FSendClick || KQUtils_OptionFlag(options, QStringLiteral("RKLICK"));
    setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest);
}

void KQ_Bild::KQ_OnMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                             qreal Y)
{
    // A press with another button clears the flag, so left down, right down, left up does not
    // count as a click.
    m_pressed = Button == Qt::LeftButton;
    CKQBild::KQ_OnMouseDown(Sender, Button, Shift, X, Y);
}

void KQ_Bild::KQ_OnMouseUp(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, qreal X,
                           qreal Y)
{
    // A click needs KLICKBAR, a left press that began on this image, a release still inside it and
    // no drag in between. It is worked out before m_pressed is cleared in the next step.
    const bool click = FSendClick && Button == Qt::LeftButton && m_pressed
                       && rect().contains(QPoint(int(X), int(Y))) && !KQ_CtrlGotMoved();
    m_pressed = false;
    if (click) {
        // A release that counts as a click ends here. The base handler does not see it and gets
        // only the other releases.
        SendClick(Sender);
        return;
    }
    CKQBild::KQ_OnMouseUp(Sender, Button, Shift, X, Y);
}

// Sends the same form of event as a button, the name and 0x02, so the receiver can treat both
// alike.
void KQ_Bild::SendClick(QObject *Sender)
{
    KQ_TRACE("KQ_Bild.SendClick");
    KQJumpH_NoteObj(QStringLiteral("self"), this);
    KQJumpH_NoteObj(QStringLiteral("Sender"), Sender);
    KQDebug_Write(QStringLiteral("FOC_CHANGE"), QString(), QStringLiteral("KQ_Bild.SendClick"), true);
    KQCtrl_SendOnChangeEvent(this, KQ_ClickEventText(objectName()));
}
