// Object controller: window commands, object creation and changes, value and focus commands.
#include "tests/shell/obj_ctrl_fixture.h"

#include "controls/switch_ctrl.h"
#include "controls/typed_containers.h"
#include "controls/typed_controls.h"
#include "controls/window.h"
#include "session/function_registry.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const QChar kBr(0x8A);
const QChar kProp(0x05);

QString props(const QStringList &entries)
{
    return entries.join(QChar(0x04)) + QChar(0x04);
}

} // namespace

using ShellObjCtrl = ObjCtrlFixture;

TEST_F(ShellObjCtrl, UnknownCommandAnswersUndefinedWithTheWord)
{
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_XYZ"), {QStringLiteral("W1")}),
              QStringLiteral("FEHLER:Objekt-Steuerungsbefehl 'FENSTER_XYZ' nicht definiert!"));
}

TEST_F(ShellObjCtrl, CommandsWithTooFewParametersAnswerAnError)
{
    const struct
    {
        const char *befehl;
        QStringList params;
        QString answer;
    } cases[] = {
        {"FENSTER_ERSTELLEN", {QStringLiteral("W1")}, QStringLiteral("FEHLER:Ungültige Übergabe")},
        {"FENSTER_ERSTELLEN", {}, QStringLiteral("FEHLER:Ungültige Übergabe")},
        {"FENSTER_ANZEIGEN", {}, QStringLiteral("FEHLER:Ungültige Übergabe")},
        {"FENSTER_LOESCHEN", {}, QStringLiteral("FEHLER:Ungültige Übergabe")},
        {"OBJEKT_AENDERN",
         {QStringLiteral("W1"), QStringLiteral("B1")},
         QStringLiteral("FEHLER:Ungültige Übergabe")},
        {"OBJEKT_SET_FOKUS", {QStringLiteral("W1")}, QStringLiteral("FEHLER:Ungültige Übergabe")},
        {"OBJEKT_GET_INHALT",
         {QStringLiteral("W1")},
         QStringLiteral("!FEHLER!") + QChar(0x03) + "Ungültige Übergabe"},
        {"OBJEKT_ERSTELLEN", {}, QStringLiteral("FEHLER:Fenster '' nicht vorhanden!")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cmd(QString::fromLatin1(c.befehl), c.params), c.answer) << c.befehl;
    EXPECT_EQ(sessionEnds, 0);
}

TEST_F(ShellObjCtrl, WindowCreationRefusesAnExistingNameAndTakesMissingOptionsAsNone)
{
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("Eins")}),
              QStringLiteral("OK"));
    EXPECT_EQ(
        cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("Zwei"), QString()}),
        QStringLiteral("FEHLER:Fenster'W1' existiert bereits!"));
    ASSERT_EQ(ctrl->Window_Anz(), 1);
    EXPECT_EQ(ctrl->Window(0)->Titel, QStringLiteral("Eins"));
    // Names are compared case-sensitively.
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("w1"), QStringLiteral("klein")}),
              QStringLiteral("OK"));
    EXPECT_EQ(ctrl->Fenster_Index(QStringLiteral("w1")), 1);
    EXPECT_FALSE(ctrl->Window(0)->isVisible());
}

TEST_F(ShellObjCtrl, AScriptOfWindowCommandsBuildsTheWindowAndShowsIt)
{
    const QString w = QStringLiteral("W1");
    buildWindow({
        text(w, QStringLiteral("T1"), QStringLiteral("Hallo")),
        button(w, QStringLiteral("B1")),
        input(w, QStringLiteral("E1"), QStringLiteral("abc")),
        desc({w, QStringLiteral("GRUPPEBOX"), QStringLiteral("G1"), QString(), QStringLiteral("Kopf"),
              QStringLiteral("1")}),
        button(w, QStringLiteral("B2")),
        desc({w, QStringLiteral("GRUPPEBOX_ENDE")}),
        desc({w, QStringLiteral("GRUPPE")}),
        desc({w, QStringLiteral("AUSWAHL"), QStringLiteral("A1"), QString(), QString(), QString()}),
        desc({w, QStringLiteral("SWITCH"), QStringLiteral("S1"), QStringLiteral("An"), QString(), QString(),
              QString(), QString(), QStringLiteral("J")}),
    });
    EXPECT_EQ(pingResets, 1);
    EXPECT_EQ(naviTitle, QStringLiteral("Titel W1"));
    KQ_Fenster *win = ctrl->GetActiveWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(ctrl->InUpdate(win));
    EXPECT_EQ(KQMain_ActiveWindowName(), QStringLiteral("W1"));
    EXPECT_EQ(ctrl->GetActiveWindowName(), QStringLiteral("W1"));

    EXPECT_NE(qobject_cast<KQ_Text *>(find("W1_T1")), nullptr);
    EXPECT_NE(qobject_cast<KQ_Button *>(find("W1_B1")), nullptr);
    auto *e1 = qobject_cast<KQ_Eingabe *>(find("W1_E1"));
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->KQ_Value(), QStringLiteral("abc"));
    auto *g1 = qobject_cast<KQ_GruppeBox *>(find("W1_G1"));
    ASSERT_NE(g1, nullptr);
    QWidget *b2 = find("W1_B2");
    ASSERT_NE(b2, nullptr);
    EXPECT_TRUE(g1->isAncestorOf(b2)) << "the button between GRUPPEBOX and its end goes into the box";
    EXPECT_NE(qobject_cast<KQ_Auswahl *>(find("W1_A1")), nullptr);
    auto *s1 = qobject_cast<KQ_Switch *>(find("W1_S1"));
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->Value(), QStringLiteral("1"));
    EXPECT_FALSE(g1->isAncestorOf(s1));
}

TEST_F(ShellObjCtrl, CreationFailuresAnswerTheirErrorsAndKeepTheSession)
{
    const QString w = QStringLiteral("W1");
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {w, w, QString()}), QStringLiteral("OK"));
    ASSERT_EQ(
        cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("FIX"), w, QStringLiteral("FIXKOORD")}),
        QStringLiteral("OK"));
    const struct
    {
        QString description;
        QString contains;
    } cases[] = {
        {desc({w, QStringLiteral("KEIN_TYP"), QStringLiteral("X")}), QStringLiteral("Objekt-Typ unbekannt")},
        {desc({w, QStringLiteral("BUTTON"), QStringLiteral("B9")}),
         QStringLiteral("Objektbeschreibung unvollständig")},
        {desc({w, QStringLiteral("GRUPPEBOX_ENDE")}), QStringLiteral("Objekt-Typ unbekannt")},
        {desc({w, QStringLiteral("GRID_ENDE")}), QStringLiteral("Objekt-Typ unbekannt")},
        {desc({QStringLiteral("FIX"), QStringLiteral("GRUPPE")}), QStringLiteral("Objekt-Typ unbekannt")},
        {desc({QStringLiteral("NIX"), QStringLiteral("TEXT")}),
         QStringLiteral("FEHLER:Fenster 'NIX' nicht vorhanden!")},
    };
    for (const auto &c : cases) {
        const QString single = cmd(QStringLiteral("OBJEKT_ERSTELLEN"), KQUtils_Split(c.description));
        EXPECT_TRUE(single.startsWith(QStringLiteral("FEHLER:"))) << single.toStdString();
        EXPECT_TRUE(single.contains(c.contains)) << single.toStdString();
    }
    // In a batch the good objects are made and the bad ones listed.
    const QString batch = cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"),
                              {button(w, QStringLiteral("B1")), desc({w, QStringLiteral("KEIN_TYP")}),
                               button(w, QStringLiteral("B2"))});
    EXPECT_TRUE(batch.startsWith(QStringLiteral("Beim Erstellen folgender Objekte traten Fehler auf:") + kBr
                                 + QStringLiteral("FEHLER:Fehler beim Erstellen eines Objektes") + kBr
                                 + "Typ: KEIN_TYP"))
        << batch.toStdString();
    EXPECT_EQ(batch.count(QStringLiteral("FEHLER:")), 1);
    EXPECT_NE(find("W1_B1"), nullptr);
    EXPECT_NE(find("W1_B2"), nullptr);
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"), {}), QStringLiteral("OK"));
    EXPECT_EQ(sessionEnds, 0);
}

TEST_F(ShellObjCtrl, CreationFromTheSessionThreadRunsItsWorkOnTheMainThread)
{
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W1"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    QString answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = cmd(QStringLiteral("FENSTER_OBJEKTE_ERSTELLEN"),
                     {button(QStringLiteral("W1"), QStringLiteral("B1")),
                      text(QStringLiteral("W1"), QStringLiteral("T1"), "x")});
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, QStringLiteral("OK"));
    EXPECT_NE(find("W1_B1"), nullptr);
    EXPECT_NE(find("W1_T1"), nullptr);
}

TEST_F(ShellObjCtrl, ShowingAnUnknownWindowHidesTheCurrentOneAndAnswersAnError)
{
    buildWindow({button(QStringLiteral("W1"), QStringLiteral("B1"))});
    KQ_Fenster *w1 = ctrl->GetActiveWindow();
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_ANZEIGEN"), {QStringLiteral("W9")}),
              QStringLiteral("FEHLER:Fenster 'W9' existiert nicht!"));
    EXPECT_EQ(naviTitle, QStringLiteral("!FEHLER!"));
    EXPECT_EQ(ctrl->GetActiveWindow(), nullptr);
    EXPECT_FALSE(w1->isVisible());
    EXPECT_EQ(ctrl->GetActiveWindowName(), QStringLiteral("- kein aktives Fenster -"));
    EXPECT_EQ(KQMain_ActiveWindowName(), QStringLiteral("-"));
    EXPECT_EQ(KQMain_PreviousWindowName(), QStringLiteral("W1"));
}

TEST_F(ShellObjCtrl, DeletingWindowsKeepsOrLeavesTheActiveOne)
{
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W2"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    buildWindow({button(QStringLiteral("W1"), QStringLiteral("B1"))});
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_LOESCHEN"), {QStringLiteral("W2")}), QStringLiteral("OK"));
    EXPECT_EQ(ctrl->GetActiveWindowName(), QStringLiteral("W1"));
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_LOESCHEN"), {QStringLiteral("W2")}),
              QStringLiteral("FEHLER:Fenster 'W2' existiert nicht!"));
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_LOESCHEN"), {QStringLiteral("W1")}), QStringLiteral("OK"));
    EXPECT_EQ(ctrl->GetActiveWindow(), nullptr);
    EXPECT_EQ(ctrl->Window_Anz(), 0);
    EXPECT_EQ(ctrl->OC_GetLastOC().Lfd, -1) << "deleting the active window resets the event queue";
    EXPECT_EQ(cmd(QStringLiteral("OBJEKTCTRL_RESETOCQUEUE"), {QStringLiteral("W1")}), QStringLiteral("OK"));
}

TEST_F(ShellObjCtrl, ChangesSetPropertiesAndListUnknownKeysOnce)
{
    const QString w = QStringLiteral("W1");
    buildWindow(
        {button(w, QStringLiteral("B1")), input(w, QStringLiteral("E1"), QStringLiteral("alt")),
         text(w, QStringLiteral("T1"), QStringLiteral("x")),
         desc({w, QStringLiteral("AUSWAHL"), QStringLiteral("A1"), QString(), QString(), QString()})});
    const QString change = desc({w, QStringLiteral("E1"), props({"INHALT" + QString(kProp) + "neu"})});
    EXPECT_EQ(cmd(QStringLiteral("FENSTER_OBJEKTE_AENDERN"), {change}), QStringLiteral("OK"));
    EXPECT_EQ(qobject_cast<KQ_Eingabe *>(find("W1_E1"))->KQ_Value(), QStringLiteral("neu"));

    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_AENDERN"),
                  {w, QStringLiteral("T1"),
                   props({"TEXTFARBE" + QString(kProp) + "010 020 030", "BACKFARBE" + QString(kProp) + "NONE",
                          "INHALT" + QString(kProp) + "Neuer Text"})}),
              QStringLiteral("OK"));
    auto *t1 = qobject_cast<KQ_Text *>(find("W1_T1"));
    EXPECT_EQ(static_cast<IKQCtrl_Text *>(t1)->KQ_Text()->Farbe(), QStringLiteral("010 020 030"));
    EXPECT_EQ(t1->KQ_Frame()->FuellFarbe(), QStringLiteral("NONE"));

    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_AENDERN"),
                  {w, QStringLiteral("B1"), props({"BADGE" + QString(kProp) + "3"})}),
              QStringLiteral("OK"));
    // A badge on a text is not defined: answered, the session goes on.
    EXPECT_TRUE(cmd(QStringLiteral("OBJEKT_AENDERN"),
                    {w, QStringLiteral("T1"), props({"BADGE" + QString(kProp) + "3"})})
                    .startsWith(QStringLiteral("FEHLER:Badge-Setzen für Obj nicht definiert: ")));

    const QString unknown = cmd(
        QStringLiteral("OBJEKT_AENDERN"),
        {w, QStringLiteral("B1"),
         props({"FOO" + QString(kProp) + "1", "BAR" + QString(kProp) + "2", "FOO" + QString(kProp) + "3"})});
    EXPECT_EQ(unknown, QStringLiteral("FEHLER:Änderung folgender Eigenschaften unbekannt:") + kBr + "- FOO"
                           + kBr + "- BAR" + kBr);

    EXPECT_EQ(
        cmd(QStringLiteral("OBJEKT_AENDERN"), {w, QStringLiteral("NIX"), props({"INHALT" + QString(kProp)})}),
        QStringLiteral("FEHLER:Objekt 'NIX' im Fenster W1 nicht vorhanden!"));
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_AENDERN"),
                  {QStringLiteral("W7"), QStringLiteral("B1"), props({"INHALT" + QString(kProp)})}),
              QStringLiteral("FEHLER:Fenster 'W7' nicht vorhanden!"));
    // The box prefix finds the list named without it.
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_AENDERN"),
                  {w, QStringLiteral("AUSWBOX_A1"), props({"AC_EINTRAG" + QString(kProp)})}),
              QStringLiteral("OK"));
    const QString batch = cmd(QStringLiteral("FENSTER_OBJEKTE_AENDERN"),
                              {change, desc({w, QStringLiteral("NIX"), props({"INHALT" + QString(kProp)})})});
    EXPECT_EQ(batch, QStringLiteral("Beim Ändern folgender Objekte traten Fehler auf:") + kBr
                         + "FEHLER:Objekt 'NIX' im Fenster W1 nicht vorhanden!" + kBr);
    EXPECT_EQ(sessionEnds, 0);
}

TEST_F(ShellObjCtrl, ValueQueryAnswersInputValuesAndItsErrors)
{
    const QString w = QStringLiteral("W1");
    ASSERT_EQ(cmd(QStringLiteral("FENSTER_ERSTELLEN"), {QStringLiteral("W2"), QStringLiteral("t")}),
              QStringLiteral("OK"));
    buildWindow({input(w, QStringLiteral("E1"), QStringLiteral("Wert")),
                 input(w, QStringLiteral("E2"), QString()), button(w, QStringLiteral("B1"))});
    const QString err = QStringLiteral("!FEHLER!") + QChar(0x03);
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_GET_INHALT"), {w, QStringLiteral("E1")}), QStringLiteral("Wert"));
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_GET_INHALT"), {w, QStringLiteral("E2")}),
              QStringLiteral("*") + QChar(0x03) + "*");
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_GET_INHALT"), {w, QStringLiteral("NIX")}),
              err + "Objekt NIX nicht vorhanden!");
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_GET_INHALT"), {QStringLiteral("W2"), QStringLiteral("E1")}),
              err + "Fenster 'W2' ist nicht aktiv!");
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_GET_INHALT"), {w, QStringLiteral("B1")}),
              err + "'Objekt_Get_Inhalt' für die Klasse 'KQ_Button' nicht definiert o. fehlgeschlagen!");
}

TEST_F(ShellObjCtrl, FocusCommandMovesTheFocusInTheActiveWindowOnly)
{
    const QString w = QStringLiteral("W1");
    buildWindow({button(w, QStringLiteral("B1"))});
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_SET_FOKUS"), {w, QStringLiteral("NEXT")}), QStringLiteral("OK"));
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_SET_FOKUS"), {w, QStringLiteral("NIX")}),
              QStringLiteral("FEHLER:Objekt'NIX' im Fenster W1 nicht vorhanden!"));
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_SET_FOKUS"), {QStringLiteral("W2"), QStringLiteral("B1")}),
              QStringLiteral("FEHLER:Fenster 'W2' ist nicht aktiv!"));
    EXPECT_EQ(cmd(QStringLiteral("OBJEKT_SET_FOKUS"), {w, QStringLiteral("B1")}), QStringLiteral("OK"));
}

TEST_F(ShellObjCtrl, RegistryHandlerSwitchesNativePickers)
{
    QString result;
    KQFunctions_Dispatch(result, QStringLiteral("KQOBJCTRL_USE_NATIVEPICKERS"), {QStringLiteral("J")});
    EXPECT_EQ(result, QStringLiteral("OK"));
    EXPECT_TRUE(KQObjCtrl_NativePickers());
    result.clear();
    KQFunctions_Dispatch(result, QStringLiteral("KQOBJCTRL_USE_NATIVEPICKERS"), {QStringLiteral("j")});
    EXPECT_EQ(result, QStringLiteral("OK"));
    EXPECT_FALSE(KQObjCtrl_NativePickers());
    KQObjCtrl_Function(result, QStringLiteral("KQOBJCTRL_USE_NATIVEPICKERS"), {});
    EXPECT_EQ(result, QStringLiteral("OK"));
    KQFunctions_Dispatch(result, QStringLiteral("KQOBJCTRL_ANDERS"), {});
    EXPECT_EQ(result, QStringLiteral("Funktion 'KQOBJCTRL_ANDERS' nicht definiert!"));
}
