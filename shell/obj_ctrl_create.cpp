// Object creation and changes: the server's type keyword chooses a server-typed control class (the
// containers open and close nested containers of the window's flow), named controls get single
// properties changed, the focus is moved and input values are read back.
#include "shell/box_base.h"
#include "shell/obj_ctrl.h"

#include "controls/button_ctrl.h"
#include "controls/content_grid.h"
#include "controls/ctrl_base.h"
#include "controls/ctrl_description.h"
#include "controls/flow_container.h"
#include "controls/fold_box.h"
#include "controls/gui_helpers.h"
#include "controls/input_ctrl.h"
#include "controls/selection_list.h"
#include "controls/typed_containers.h"
#include "controls/window.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"

#include "controls/switch_ctrl.h"
#include "controls/typed_controls.h"
#if __has_include("controls/grid.h")
#include "controls/grid.h"
// The grid classes exist only where their header does; without it GRID and GRIDBOX are missing
// from the keyword table, and a message that uses them gets the unknown-type error.
#define KQ_HAVE_GRID 1
#endif

#include <QElapsedTimer>

#include <limits>
#include <map>

namespace {

// Ends each entry in the collected error answers and separates the parts within one error text.
const QChar kBr(0x8A);
// Separates the name from the value inside one property entry of a change message.
const QChar kPropSep(0x05);
const QString kBadCall = QStringLiteral("FEHLER:Ungültige Übergabe");
// The number of controls created in a window, kept on the window itself so that it goes with it.
const char *const kObjAnzahlProp = "kqObjAnzahl";

// A window's objects all sit in its flows: the window bound keeps each flow below its own bound.
static_assert(CKQObjCtrl::kMaxObjekteProFenster < KQ_LAYOUT_MAX_FLOW_CHILDREN);

QString quoted(const QString &s)
{
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Reads the class name and object name straight from the control, so ctrl must not be null.
QString objText(const QWidget *ctrl)
{
    return QString::fromLatin1(ctrl->metaObject()->className()) + QStringLiteral(" (") + ctrl->objectName()
           + QLatin1Char(')');
}

// Logs an unsupported setter and answers its text; the session goes on.
QString unsupported(const QString &routine, const QString &text, const QWidget *ctrl)
{
    const QString msg = text + objText(ctrl);
    KQDebug_SetForceNext(true);
    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.") + routine, msg, false);
    return msg;
}

using Creator = std::function<QWidget *(KQ_Fenster *, const CKQCtrl_Description &)>;

// Wraps the constructor of T in the common Creator signature, so that one table can hold unrelated
// classes. T must be constructible from the window and the description and must convert to
// QWidget.
template <typename T> Creator make()
{
    return [](KQ_Fenster *w, const CKQCtrl_Description &d) -> QWidget * { return new T(w, d); };
}

// The keywords that build a control or an opening container.
const std::map<QString, Creator> &creators()
{
    // Built once, on the first call, and constant from then on. Some keywords share a class (TEXT
    // and TITEL, or the three EINGABE forms); they run the same constructor, which has to take any
    // difference between them from the description.
    static const std::map<QString, Creator> table = [] {
        std::map<QString, Creator> t;
        t[QStringLiteral("GRUPPEBOX")] = make<KQ_GruppeBox>();
        t[QStringLiteral("VERTGRUPPE")] = make<KQ_VertGruppe>();
        t[QStringLiteral("VERTGRUPPEBOX")] = make<KQ_VertGruppeBox>();
        t[QStringLiteral("ELEMENTGRUPPE")] = make<KQ_ElGruppe>();
        t[QStringLiteral("KOORD_LAYOUT")] = make<KQ_KoordLayout>();
#ifdef KQ_HAVE_GRID
        t[QStringLiteral("GRID")] = make<KQ_Grid>();
        t[QStringLiteral("GRIDBOX")] = make<KQ_GridBox>();
#endif
        t[QStringLiteral("AUSWAHL")] = make<KQ_Auswahl>();
        t[QStringLiteral("BUTTON")] = make<KQ_Button>();
        t[QStringLiteral("TEXT")] = make<KQ_Text>();
        t[QStringLiteral("TITEL")] = make<KQ_Text>();
        t[QStringLiteral("TEXT_FELD")] = make<KQ_TextFeld>();
        t[QStringLiteral("EINGABE")] = make<KQ_Eingabe>();
        t[QStringLiteral("EINGABE_PW")] = make<KQ_Eingabe>();
        t[QStringLiteral("EINGABE_FELD")] = make<KQ_Eingabe>();
        t[QStringLiteral("BILD")] = make<KQ_Bild>();
        t[QStringLiteral("SWITCH")] = make<KQ_Switch>();
        return t;
    }();
    return table;
}

} // namespace

// ---- Layout update while a window is filled
// ----------------------------------------------------------------

bool CKQObjCtrl::InUpdate(KQ_Fenster *window) const
{
    // Tells whether beginUpdate has run for this window without a matching endUpdate.
    return m_inUpdate.count(window) > 0;
}

void CKQObjCtrl::beginUpdate(KQ_Fenster *window)
{
    // Until endUpdate runs for the window Qt does not repaint it, so the user does not see the
    // controls appear one by one.
    m_inUpdate.insert(window);
    window->setUpdatesEnabled(false);
}

void CKQObjCtrl::endUpdate(KQ_Fenster *window)
{
    m_inUpdate.erase(window);
    // Turning updates back on makes Qt schedule a repaint of the window, which shows everything
    // added in the meantime.
    window->setUpdatesEnabled(true);
}

// ---- Creation ---------------------------------------------------------------------------------------------

QString CKQObjCtrl::Fenster_Objekte_Erstellen(const QStringList &params)
{
    KQ_TRACE("CKQObjCtrl.Fenster_Objekte_Erstellen");
    const QString errorHead = QStringLiteral("Beim Erstellen folgender Objekte traten Fehler auf:") + kBr;
    // The list size may be wider than int. Clamping keeps a huge size from wrapping to a negative
    // or small number that would slip past the limit check below.
    const int n = int(qMin<qsizetype>(params.size(), std::numeric_limits<int>::max()));
    if (n > kMaxObjekteProNachricht) {
        // Refused whole: a half-built window would be of no use either.
        const QString error = QStringLiteral("FEHLER:Zu viele Objekte in einer Nachricht (")
                              + QString::number(params.size()) + QStringLiteral(", höchstens ")
                              + QString::number(kMaxObjekteProNachricht) + QStringLiteral(")!");
        KQDebug_SetForceNext(true);
        KQDebug_Write(QStringLiteral("OC"), QStringLiteral("Fenster_Objekte_Erstellen"), error, false);
        return errorHead + error + kBr;
    }
    QString errors;
    // Starts the status throttle that Objekt_Erstellen reads: the progress text first appears once
    // more than 0.5 clock units have passed, so a quickly built window shows none.
    create_last_tick = now();
    create_tick_check = 0.5;
    // typeSwitch raises this flag when the window is full, which ends both loops below. It is
    // cleared first because a value left standing would end the batch before its first object.
    m_createStop = false;
    KQDebug_StopUhr_Start(QStringLiteral("Fenster_Objekte_Erstellen"));
    // The objects are made in order, in hand-offs of a bounded time each; between them the main thread
    // serves its events (paints, input, timers).
    int i = 1;
    // The index counts from 1 for the progress text, hence the i - 1 when the list is read.
    // Shutdown is checked here, between hand-offs, and not within one.
    while (i <= n && !m_createStop && !KQMain_Beenden()) {
        // The block changes i and errors by reference, which relies on the hand-off returning only
        // after the block has run.
        KQTask_SyncToMain(QStringLiteral("CObjCtrl.Fenster_Objekte_Erstellen"), [&] {
            QElapsedTimer slice;
            slice.start();
            // The time is checked after each object, so every hand-off builds at least one and the
            // batch moves on even if a single object takes longer than the slice. A slice can
            // therefore overrun by the duration of its last object.
            do {
                // The conversion to double comes before the division, since an integer division
                // would give 0 until the last object. With 8 objects the third shows "3/8 (38 %)",
                // from 37.5 rounded. Objekt_Erstellen puts this text on the status line, so it
                // must be set before that call.
                create_last_info
                    = QString::number(i) + QLatin1Char('/') + QString::number(n) + QStringLiteral(" (")
                      + QString::number(int(std::nearbyint(double(i) / n * 100))) + QStringLiteral(" %)");
                const QString r = Objekt_Erstellen(KQUtils_Split(params.at(i - 1)));
                // Any answer other than exactly "OK" is an error text. It is collected and the
                // next object is still tried, so one answer can report several failures.
                if (r != QLatin1String("OK"))
                    errors += r + kBr;
                KQDebug_StopUhr_Zeit(create_last_info, true);
                ++i;
            } while (i <= n && !m_createStop && slice.elapsed() < kErstellenScheibeMs);
        });
    }
    m_createStop = false;
    const QString result = errors.isEmpty() ? QStringLiteral("OK") : errorHead + errors;
    // Zero marks that no batch is running; Objekt_Erstellen then labels its status text as a
    // single object instead of showing batch progress.
    create_last_tick = 0;
    create_tick_check = 0.5;
    QString report;
    KQDebug_StopUhr(report, QStringLiteral("Fenster_Objekte_Erstellen"));
    KQDebug_SetForceNext(true);
    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("Fenster_Objekte_Erstellen"),
                  QStringLiteral("Anz-Objekte: ") + QString::number(n) + QLatin1Char('\n') + report, false);
    return result;
}

QString CKQObjCtrl::Objekt_Erstellen(const QStringList &description)
{
    // Field 0 is the window name and field 1 the type keyword. value() yields an empty string for
    // a missing field, so a description that is too short ends in an error answer and not in an
    // access past the end.
    const QString windowName = description.value(0);
    int idx = -1;
    // The window list is read on the main thread. This first lookup refuses an unknown window
    // before any status text is shown.
    KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.Objekt_Erstellen|Fenster"),
                      [&] { idx = Fenster_Index(windowName); });
    if (idx < 0)
        return QStringLiteral("FEHLER:Fenster ") + quoted(windowName) + QStringLiteral(" nicht vorhanden!");
    const QString type = description.value(1);
    const double t = now();
    // Throttles the status text. The waiting time grows from 0.5 to 1.0 and then stays at 2.0: for
    // a batch started at 10.0 with objects finishing all the time, the text changes just after
    // 10.5, 11.5, 13.5 and 15.5.
    if (t - create_last_tick > create_tick_check) {
        if (create_last_tick == 0)
            create_last_info = QStringLiteral("Einzeln: ") + type;
        KQMain_SetStatus(QStringLiteral("Anzeige wird erstellt") + kBr + create_last_info);
        create_last_tick = t;
        if (create_tick_check >= 1.0)
            create_tick_check = 2.0;
        else
            create_tick_check = 1.0;
    }
    QString result = QStringLiteral("OK");
    KQTask_SyncToMain(QStringLiteral("CKQObjCtrl.Objekt_Erstellen|T:") + type, [&] {
        // The window is looked up again because it may have closed since the first hand-off; an
        // index or pointer kept from there could be stale.
        KQ_Fenster *w = Window(Fenster_Index(windowName));
        if (!w) {
            result = QStringLiteral("FEHLER:Fenster ") + quoted(windowName)
                     + QStringLiteral(" nicht vorhanden!");
            return;
        }
        result = typeSwitch(w, description, type);
    });
    return result;
}

// Runs on the main thread. Answers "OK" or the error text; a failure never ends the session.
QString CKQObjCtrl::typeSwitch(KQ_Fenster *w, const QStringList &description, const QString &type)
{
    KQ_TRACE("CKQObjCtrl.Objekt_Erstellen");
    QString failure;
    try {
        // The first object switches off the repaints of the window and later ones find it already
        // in update. A failed object does not switch them on again, that is left to endUpdate.
        if (!InUpdate(w))
            beginUpdate(w);
        CKQContentFlow *c = w->ContentFlowOf();
        const CKQCtrl_Description desc(description);
        // Doubles as the success mark: whichever branch runs must leave a widget here, otherwise
        // the check after the branches reports the type as unknown or failed.
        QWidget *created = nullptr;
        if (type == QLatin1String("GRUPPE")) {
            if (c) {
                // GRUPPE builds no widget. It starts a new line in the flow, and the window itself
                // stands in as the success mark.
                c->FlowNeueZeile();
                created = w;
            }
        } else if (type == QLatin1String("GRUPPEBOX_ENDE")) {
            if (c) {
                // The open container is fetched before the slot is cleared. An end keyword with
                // nothing open thus leaves created null and is answered as an error, which reveals
                // unbalanced start and end keywords.
                created = c->ContentFlow();
                c->SetContentFlow(nullptr);
            }
        } else if (type == QLatin1String("VERTGRUPPEBOX_ENDE") || type == QLatin1String("VERTGRUPPE_ENDE")) {
            if (c) {
                // Both vertical group kinds share one slot, so either end keyword closes whichever
                // of them is open.
                created = c->ContentVert();
                c->SetContentVert(nullptr);
            }
        } else if (type == QLatin1String("ELEMENTGRUPPE_NEUE_ZEILE")) {
            // The assignment inside the condition is intended: it records the open grid as the
            // success mark and skips the call when none is open. The row definition below works
            // the same way.
            if (c && (created = c->ContentGrid()))
                c->ContentGrid()->KQ_AddZeile(desc.Field(3));
        } else if (type == QLatin1String("GRID_ZEILE_DEF")) {
            if (c && (created = c->ContentGrid()))
                c->ContentGrid()->KQ_DefZeile(desc.Field(3), desc.Field(4));
        } else if (type == QLatin1String("GRID_ENDE") || type == QLatin1String("ELEMENTGRUPPE_ENDE")) {
            if (c) {
                // Grids and element groups use the same slot, so the two end keywords are
                // interchangeable here.
                created = c->ContentGrid();
                c->SetContentGrid(nullptr);
            }
        } else {
            const auto &table = creators();
            const auto it = table.find(type);
            // A keyword missing from the table leaves created null and falls through to the
            // unknown-type error.
            if (it != table.end()) {
                // A window without the property reads as 0. Only objects from the table are
                // counted; GRUPPE, the row keywords and the end keywords are not.
                const int count = w->property(kObjAnzahlProp).toInt();
                // Checked before building: with a limit of 100, the object that finds a count of
                // 99 is still made and the next one is refused.
                if (count >= kMaxObjekteProFenster) {
                    // Every further control for this window would fail in the same way, so the
                    // batch loop is told to stop instead of collecting an error for each.
                    m_createStop = true;
                    const QString error = QStringLiteral("FEHLER:Zu viele Objekte im Fenster ")
                                          + quoted(w->objectName()) + QStringLiteral(" (höchstens ")
                                          + QString::number(kMaxObjekteProFenster) + QStringLiteral(")!");
                    KQDebug_SetForceNext(true);
                    KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Objekt_Erstellen"), error,
                                  false);
                    return error;
                }
                created = it->second(w, desc);
                // Raised only after the constructor has returned, so an object whose constructor
                // throws does not use up the limit.
                w->setProperty(kObjAnzahlProp, count + 1);
            }
        }
        // Caught by the handler just below, so this case gets the same logging and answer text as
        // an exception from a constructor.
        if (!created)
            throw EKQ_Exception(QStringLiteral("Objekt-Typ unbekannt oder Fehler beim Erstellen!"));
        return QStringLiteral("OK");
    } catch (const std::exception &e) {
        failure = KQException_Message(e);
    } catch (...) {
        failure = QStringLiteral("Unbekannter Fehler");
    }
    const QString text = QStringLiteral("Fehler beim Erstellen eines Objektes") + kBr
                         + QStringLiteral("Typ: ") + type + kBr + QStringLiteral("Fehler: ") + failure;
    // The description of a password input may carry its value: it stays out of the log.
    const QString dump = type == QLatin1String("EINGABE_PW")
                             ? QStringLiteral("obj_data: ***")
                             : KQDebug_ListText(QStringLiteral("obj_data"), description);
    // The description goes only into the log entry; the answer carries just the type and the
    // reason.
    KQLogException(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Objekt_Erstellen"),
                   EKQ_Exception(text + kBr + kBr + dump), false);
    return QStringLiteral("FEHLER:") + text;
}

// ---- Changes ----------------------------------------------------------------------------------------------

QString CKQObjCtrl::Fenster_Objekte_Aendern(const QStringList &params)
{
    KQ_TRACE("CKQObjCtrl.Fenster_Objekte_Aendern");
    QString errors;
    // The whole list runs in one hand-off, unlike creation, so the main thread serves no other
    // events until the last change is done.
    KQTask_SyncToMain(QStringLiteral("CObjCtrl.Fenster_Objekte_Aendern"), [&] {
        for (const QString &p : params) {
            const QString r = Objekt_Aendern(KQUtils_Split(p));
            if (r != QLatin1String("OK"))
                errors += r + kBr;
        }
    });
    if (errors.isEmpty())
        return QStringLiteral("OK");
    return QStringLiteral("Beim Ändern folgender Objekte traten Fehler auf:") + kBr + errors;
}

QString CKQObjCtrl::Objekt_Aendern(const QStringList &description)
{
    KQ_TRACE("CKQObjCtrl.Objekt_Aendern");
    // Needs three fields: window name, object name and the list of properties. The method touches
    // widgets without a hand-off of its own, so it must be called on the main thread, as
    // Fenster_Objekte_Aendern does.
    if (description.size() < 3)
        return kBadCall;
    const QString windowName = description.at(0);
    const int idx = Fenster_Index(windowName);
    if (idx < 0)
        return QStringLiteral("FEHLER:Fenster ") + quoted(windowName) + QStringLiteral(" nicht vorhanden!");
    QString objName = description.at(1);
    // The prefix is 8 characters long and is cut off for the lookup, so "AUSWBOX_Ort" finds the
    // object "Ort". It survives only as boxMode, which changes how AC_WERTE is applied.
    const bool boxMode = objName.startsWith(QLatin1String("AUSWBOX_"));
    if (boxMode)
        objName = objName.mid(8);
    // Controls are searched under window name, underscore and object name, for example "Main_Ort"
    // for the object "Ort" in the window "Main".
    QWidget *ctrl = GetObjektByName(windowName + QLatin1Char('_') + objName, Window(idx));
    if (!KX_Ctrl_IsAlive(ctrl))
        return QStringLiteral("FEHLER:Objekt ") + quoted(objName) + QStringLiteral(" im Fenster ")
               + windowName + QStringLiteral(" nicht vorhanden!");

    QStringList unknown;
    QString errors;
    const QStringList props = KQUtils_Split(description.at(2));
    for (const QString &entry : props) {
        // Only the first separator splits the entry, so a value may contain the character itself.
        // An entry without one is all key, with an empty value.
        const qsizetype sep = entry.indexOf(kPropSep);
        const QString key = sep < 0 ? entry : entry.left(sep);
        const QString value = sep < 0 ? QString() : entry.mid(sep + 1);
        QString err;
        // Each property has its own try block, so one that throws is reported and those after it
        // are still applied, in the order of the message.
        try {
            if (key == QLatin1String("INHALT")) {
                // The Ctrl_Set methods answer an empty string for success, not "OK" as the public
                // operations do.
                err = Ctrl_SetValue(ctrl, value);
            } else if (key == QLatin1String("BILD")) {
                err = Ctrl_SetBild(ctrl, value);
            } else if (key == QLatin1String("AC_WERTE") || key == QLatin1String("AC_EINTRAG")) {
                auto *list = dynamic_cast<CKQAuswahl *>(ctrl);
                // Both keys need a selection list. AC_EINTRAG updates data the same way in either
                // mode, while AC_WERTE goes to the query data in box mode and otherwise replaces
                // the list data.
                if (!list)
                    err = unsupported(QStringLiteral("Objekt_Aendern"),
                                      key + QStringLiteral(" für Obj nicht definiert: "), ctrl);
                else if (key == QLatin1String("AC_EINTRAG"))
                    list->KQ_Data_Update(value);
                else if (boxMode)
                    list->KQ_SetQueryData(value);
                else {
                    list->KQ_SetData(value);
                    // Follows the new data, so that the size is worked out from the new entries.
                    list->KQ_ResizeNow(false);
                }
            } else if (key == QLatin1String("TEXTFARBE")) {
                err = Ctrl_SetTextColor(ctrl, value);
            } else if (key == QLatin1String("BACKFARBE")) {
                err = Ctrl_SetBackColor(ctrl, value);
            } else if (key == QLatin1String("BADGE")) {
                err = Ctrl_SetBadge(ctrl, value);
            } else {
                const QString line = QStringLiteral("- ") + key;
                // A key repeated in the message is listed once.
                if (!unknown.contains(line))
                    unknown.append(line);
            }
        } catch (const std::exception &e) {
            err = key + QStringLiteral(": ") + KQException_Message(e);
            KQLogException(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Objekt_Aendern"), e, false);
        }
        if (!err.isEmpty())
            errors += err + kBr;
    }
    if (!unknown.isEmpty()) {
        const QString text
            = QStringLiteral("Änderung folgender Eigenschaften unbekannt:") + kBr + unknown.join(kBr) + kBr;
        // Only the window and object names are logged here, so the property values of the message
        // stay out of this entry.
        KQDebug_SetForceNext(true);
        KQDebug_Write(
            QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Objekt_Aendern"),
            text + kBr + KQDebug_ListText(QStringLiteral("obj_data"), {description.at(0), description.at(1)}),
            false);
        errors += text;
    }
    if (errors.isEmpty())
        return QStringLiteral("OK");
    return QStringLiteral("FEHLER:") + errors;
}

QString CKQObjCtrl::Ctrl_SetValue(QWidget *ctrl, const QString &value)
{
    // The first match wins, so a control that offers both a value and a text gets its value set. A
    // text interface without a text object falls through to the next test.
    if (auto *v = dynamic_cast<IKQCtrl_Value *>(ctrl))
        v->KQ_SetValue(value);
    else if (auto *t = dynamic_cast<IKQCtrl_Text *>(ctrl); t && t->KQ_Text())
        t->KQ_Text()->setText(value);
    else if (auto *sw = qobject_cast<KQ_Switch *>(ctrl))
        sw->SetValue(value);
    else
        return unsupported(QStringLiteral("Ctrl_SetValue"),
                           QStringLiteral("Wert-Setzen für Obj nicht definiert: "), ctrl);
    // Reached only after a successful set, because new content can need a different size.
    if (auto *b = dynamic_cast<IKQCtrl_Base *>(ctrl))
        b->KQ_ResizeNow(false);
    return QString();
}

QString CKQObjCtrl::Ctrl_SetBild(QWidget *ctrl, const QString &value)
{
    // A control offers its picture through one of two interfaces, plain or aligned. If the
    // accessor returns null, the next test is tried. The new picture is set on the property object
    // first and then applied by the control, so the two calls must keep this order.
    if (auto *b = dynamic_cast<IKQCtrl_Bild *>(ctrl); b && b->KQ_Bild()) {
        b->KQ_Bild()->setBild(value);
        b->KQ_Bild_ApplyChanges();
    } else if (auto *a = dynamic_cast<IKQCtrl_BildAligned *>(ctrl); a && a->KQ_BildAligned()) {
        a->KQ_BildAligned()->setBild(value);
        a->KQ_Bild_ApplyChanges();
    } else {
        return unsupported(QStringLiteral("Ctrl_SetBild"),
                           QStringLiteral("Bild-Setzen für Obj nicht definiert: "), ctrl);
    }
    return QString();
}

QString CKQObjCtrl::Ctrl_SetTextColor(QWidget *ctrl, const QString &value)
{
    auto *t = dynamic_cast<IKQCtrl_Text *>(ctrl);
    // The interface alone is not enough: a control may implement it and still have no text object.
    if (!t || !t->KQ_Text())
        return unsupported(QStringLiteral("Ctrl_SetTextColor"),
                           QStringLiteral("Textfarbe-Setzen für Obj nicht definiert: "), ctrl);
    t->KQ_Text()->setFarbe(value);
    t->KQ_Text_ApplyChanges();
    return QString();
}

QString CKQObjCtrl::Ctrl_SetBackColor(QWidget *ctrl, const QString &value)
{
    auto *f = dynamic_cast<IKQCtrl_Frame *>(ctrl);
    if (!f || !f->KQ_Frame())
        return unsupported(QStringLiteral("Ctrl_SetBackColor"),
                           QStringLiteral("Hintergrundfarbe-Setzen für Obj nicht definiert: "), ctrl);
    // As with text and picture, the colour goes to the property object and the control then
    // applies it.
    f->KQ_Frame()->setFuellFarbe(value);
    f->KQ_Frame_ApplyChanges();
    return QString();
}

QString CKQObjCtrl::Ctrl_SetBadge(QWidget *ctrl, const QString &value)
{
    // Buttons are the only controls that take a badge.
    auto *bt = dynamic_cast<CKQButton *>(ctrl);
    if (!bt)
        return unsupported(QStringLiteral("Ctrl_SetBadge"),
                           QStringLiteral("Badge-Setzen für Obj nicht definiert: "), ctrl);
    bt->SetBadge(value);
    return QString();
}

// ---- Focus and value
// ----------------------------------------------------------------------------------------

QString CKQObjCtrl::Objekt_Fokus(const QStringList &params)
{
    KQ_TRACE("CKQObjCtrl.Objekt_Fokus");
    if (params.size() < 2)
        return kBadCall;
    const QString windowName = params.at(0);
    // Focus moves only within the active window; a request that arrives after another window took
    // over is refused and does not pull the focus away.
    if (!Window_Aktiv || Window_Aktiv->objectName() != windowName)
        return QStringLiteral("FEHLER:Fenster ") + quoted(windowName) + QStringLiteral(" ist nicht aktiv!");
    const QString objName = params.at(1);
    // NEXT is accepted without moving the focus here.
    if (objName == QLatin1String("NEXT"))
        return QStringLiteral("OK");
    QWidget *ctrl = GetObjektByName(windowName + QLatin1Char('_') + objName, Window_Aktiv.data());
    KQDebug_Write(QStringLiteral("FOC_SET"), QStringLiteral("CKQObjCtrl.Objekt_Fokus"),
                  KQDebug_ObjInfo(QStringLiteral("fcs_ctrl"), ctrl), false);
    if (!ctrl)
        return QStringLiteral("FEHLER:Objekt") + quoted(objName) + QStringLiteral(" im Fenster ") + windowName
               + QStringLiteral(" nicht vorhanden!");
    // The order matters: the saved focus is dropped and a pending focus task is awaited first, so
    // that neither can override the focus set below.
    CKQBox::DropSavedFocus();
    KX_Ctrl_Focus_Task_WaitFor();
    KX_Ctrl_Focus(QStringLiteral("CKQObjCtrl.Objekt_Fokus"), ctrl);
    return QStringLiteral("OK");
}

QString CKQObjCtrl::Objekt_Get_Inhalt(const QStringList &params)
{
    KQ_TRACE("CKQObjCtrl.Objekt_Get_Inhalt");
    // Each failure starts with this mark, which lets the receiver tell an error from an input
    // value, since the value itself is returned without any prefix.
    const QString err = QStringLiteral("!FEHLER!") + QChar(0x03);
    if (params.size() < 2)
        return err + QStringLiteral("Ungültige Übergabe");
    const QString windowName = params.at(0);
    try {
        if (!Window_Aktiv || Window_Aktiv->objectName() != windowName)
            return err + QStringLiteral("Fenster ") + quoted(windowName)
                   + QStringLiteral(" ist nicht aktiv!");
        // A window being deleted can still be the active one, so it is refused before its controls
        // are searched.
        if (Window_Aktiv->FDeleting)
            return err + QStringLiteral("Fenster ") + quoted(windowName) + QStringLiteral(" wird gelöscht!");
        const QString objName = params.at(1);
        QWidget *ctrl = GetObjektByName(windowName + QLatin1Char('_') + objName, Window_Aktiv.data());
        if (!ctrl)
            return err + QStringLiteral("Objekt ") + objName + QStringLiteral(" nicht vorhanden!");
        if (auto *input = dynamic_cast<CKQEingabe *>(ctrl)) {
            const QString v = input->KQ_Value();
            // An empty input answers with a marker of two asterisks around the separator, which
            // keeps "input is empty" distinct from an empty answer.
            return v.isEmpty() ? QStringLiteral("*") + QChar(0x03) + QStringLiteral("*") : v;
        }
        return err + QStringLiteral("'Objekt_Get_Inhalt' für die Klasse ")
               + quoted(QString::fromLatin1(ctrl->metaObject()->className()))
               + QStringLiteral(" nicht definiert o. fehlgeschlagen!");
    } catch (const std::exception &e) {
        return err + QStringLiteral("Unerwarteter Fehler!") + QChar(0x8A) + QStringLiteral("Systemmeldung: ")
               + KQException_Message(e);
    }
}

// ---- Other operations
// ---------------------------------------------------------------------------------------

void CKQObjCtrl::Ctrl_CheckResize(QWidget *ctrl)
{
    // During shutdown nothing is resized and nothing is logged.
    if (KQMain_Beenden())
        return;
    if (!KX_Ctrl_CanAct(ctrl, false)) {
        KQDebug_Write(QStringLiteral("OC"), QStringLiteral("CKQObjCtrl.Ctrl_CheckResize"),
                      QStringLiteral("Ctrl nicht gültig???"), false);
        return;
    }
    // The coordinate layout has a resize check of its own and is tried only if the control lacks
    // the common base interface.
    if (auto *b = dynamic_cast<IKQCtrl_Base *>(ctrl))
        b->KQ_Resize(-1, -1);
    else if (auto *k = qobject_cast<KQ_KoordLayout *>(ctrl))
        k->CheckResize();
    else
        unsupported(QStringLiteral("Ctrl_CheckResize"), QStringLiteral("Resize für Obj nicht definiert: "),
                    ctrl);
}

void CKQObjCtrl::Ctrl_SetParent(QWidget *parent, QWidget *ctrl)
{
    if (!ctrl)
        return;
    // The control is detached from its old parent first. If parent is null it stays that way, and
    // Qt will no longer delete it along with a parent, so the caller has to look after it. Qt also
    // hides a widget whose parent changes, so it must be shown again where needed.
    ctrl->setParent(nullptr);
    // A container with the base interface takes the child in through its own method; any other
    // widget just becomes the Qt parent.
    if (auto *b = dynamic_cast<IKQCtrl_Base *>(parent))
        b->KQ_AddChild(ctrl);
    else if (parent)
        ctrl->setParent(parent);
}

void CKQObjCtrl::Ctrl_Check_View_Pos(QWidget *ctrl)
{
    if (!ctrl)
        return;
    // The control is checked by the base object that KQ_CtrlOfObject finds for it; without one
    // nothing happens.
    if (CKQCtrl_Base *base = CKQCtrl_Base::KQ_CtrlOfObject(ctrl))
        base->KQ_CheckIfChildIsInView(ctrl);
}

KQ_Fenster *CKQObjCtrl::Ctrl_GetPositionToFenster(QWidget *ctrl, QPointF &position)
{
    // Adds the offsets of the control and its ancestors up to the window to the value already in
    // position; the window's own offset is left out. A control at (10,5) in a box at (20,30) turns
    // a start of (1,2) into (31,37). If the climb ends without a window the result is null and
    // position may already be changed, so it must not be used then.
    QWidget *c = ctrl;
    while (c) {
        if (!KX_Ctrl_CanAct(c, false))
            return nullptr;
        if (auto *w = qobject_cast<KQ_Fenster *>(c))
            return w;
        position += c->pos();
        c = c->parentWidget();
    }
    return nullptr;
}

void CKQObjCtrl::Ctrl_Get_KQParent(QWidget *&ctrl)
{
    // Climbs in place to the highest ancestor reachable through parents that can act, and stops
    // below the first one that cannot. A null pointer stays null, and a control without a parent
    // stays itself.
    while (ctrl && ctrl->parentWidget() && KX_Ctrl_CanAct(ctrl->parentWidget(), false))
        ctrl = ctrl->parentWidget();
}
