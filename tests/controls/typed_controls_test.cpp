// Server-typed controls: built from their descriptions and option keys, named after their window, and
// sending their event texts byte for byte through the event sink; the EXIT of an input reaches the sink
// before the click of the button that took the focus.
#include "controls/event_sink.h"
#include "controls/typed_controls.h"
#include "foundation/number_utils.h"
#include "tests/controls/ctrl_test_print.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QChar F(0x02);
const QChar P(0x03);

class FakeSink : public IKQCtrl_EventSink, public IKQCtrl_LastInput
{
public:
    QStringList events;
    QWidget *lastInput = nullptr;
    void Ctrl_SendOnChangeEvent(QWidget *, const QString &oc_data) override { events << oc_data; }
    void SetLastInputControl(QWidget *ctrl) override { lastInput = ctrl; }
};

CKQCtrl_Description desc(std::initializer_list<QString> fields)
{
    return CKQCtrl_Description(QStringList(fields));
}

class ControlsTypedControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KQUtils_SetNumberSeparators(QLatin1Char('.'), QLatin1Char(','));
        KQCtrl_SetEventSink(&sink);
        win = std::make_unique<KQ_Fenster>(QStringLiteral("W"), QStringLiteral("Titel"), QString());
        win->resize(800, 600);
    }
    void TearDown() override
    {
        win.reset();
        KQCtrl_SetEventSink(nullptr);
    }
    void showWindow()
    {
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
        win->KQ_Resize(800, 600);
        QApplication::processEvents();
    }

    FakeSink sink;
    std::unique_ptr<KQ_Fenster> win;
};

TEST_F(ControlsTypedControls, EventTexts)
{
    EXPECT_EQ(KQ_ClickEventText(QStringLiteral("W_B")), QStringLiteral("W_B") + F);
    EXPECT_EQ(KQ_ValueEventText(QStringLiteral("W_E"), QStringLiteral("v")),
              QStringLiteral("W_E") + F + "v" + F);
    EXPECT_EQ(KQ_QueryEventText(QStringLiteral("W_E"), QStringLiteral("v")),
              QStringLiteral("**QUERY**") + F + "W_E" + P + "v" + F);
    EXPECT_EQ(KQ_ValueEventText(QStringLiteral("W_E"), QStringLiteral("a") + F + "b" + P),
              QStringLiteral("W_E") + F + "ab" + F)
        << "typed text never carries the separators";
}

TEST_F(ControlsTypedControls, InputFromItsDescription)
{
    auto *e = new KQ_Eingabe(win.get(), desc({"W", "EINGABE", "E1", "abc", "", "20"}));
    EXPECT_EQ(e->objectName(), QStringLiteral("W_E1"));
    EXPECT_EQ(e->KQ_Value(), QStringLiteral("abc"));
    EXPECT_EQ(e->AnzahlMaxZeichen, 20);
    EXPECT_TRUE(e->KQ_Prompt.isEmpty()) << "six entries: empty prompt, colours and options";
    EXPECT_TRUE(win->isAncestorOf(e));

    const QString brk(QChar(0x8A));
    auto *multi = new KQ_Eingabe(win.get(), desc({"W", "EINGABE", "E2", "a" + brk + "b", "", "x"}));
    EXPECT_EQ(multi->KQ_Format(), QStringLiteral("MEHRZEILIG"));
    EXPECT_EQ(multi->AnzahlMaxZeichen, 0) << "a maximum that is no number counts as 0";
    auto *pw = new KQ_Eingabe(win.get(), desc({"W", "EINGABE_PW", "E3", "a" + brk + "b", "", "0"}));
    EXPECT_EQ(pw->KQ_Format(), QStringLiteral("PASSWORD"));
    auto *feld = new KQ_Eingabe(win.get(), desc({"W", "EINGABE_FELD", "E4", "", "DATUM", "0"}));
    EXPECT_EQ(feld->KQ_Format(), QStringLiteral("MEHRZEILIG"));

    auto *full = new KQ_Eingabe(win.get(),
                                desc({"W", "EINGABE", "E5", "1", "0.00", "4", "Betrag", "", "255 0 0", "NONE",
                                      "", "QUERY=IW_LUPE;NOTAB;NoEnterTabOut;MAXZEILEN=3;RKLICK", "Hilfe"}));
    EXPECT_EQ(full->KQ_Prompt, QStringLiteral("Betrag"));
    EXPECT_EQ(full->KQ_TextFarbe, QStringLiteral("255 0 0"));
    EXPECT_FALSE(full->TabStop());
    EXPECT_TRUE(full->NoEnterTabOut);
    EXPECT_EQ(full->MaxZeilen(), 3);
    EXPECT_TRUE(full->QueryActive());
    EXPECT_TRUE(full->FKQBase.SendRKlickToServer);
    EXPECT_EQ(full->KQ_Tooltip()->Text(), QStringLiteral("Hilfe"));
}

TEST_F(ControlsTypedControls, ShortDescriptionsFail)
{
    const QStringList eight = {"W", "X", "N", "", "", "", "", ""};
    EXPECT_THROW(KQ_Text(win.get(), CKQCtrl_Description(eight)), EKQCtrl_Description);
    EXPECT_THROW(KQ_TextFeld(win.get(), CKQCtrl_Description(eight)), EKQCtrl_Description);
    EXPECT_THROW(KQ_Button(win.get(), CKQCtrl_Description(eight + QStringList{""})), EKQCtrl_Description);
    EXPECT_THROW(KQ_Eingabe(win.get(), desc({"W", "EINGABE", "E", "", ""})), EKQCtrl_Description);
    for (int n = 7; n <= 11; ++n) {
        QStringList f = {"W", "EINGABE", "E", "", "", ""};
        while (f.size() < n)
            f << QString();
        EXPECT_THROW(KQ_Eingabe(win.get(), CKQCtrl_Description(f)), EKQCtrl_Description) << n;
    }
    EXPECT_THROW(KQ_Auswahl(win.get(), desc({"W", "AUSWAHL", "A", "", ""})), EKQCtrl_Description);
    EXPECT_THROW(KQ_Bild(win.get(), desc({"W", "BILD", "P", ""})), EKQCtrl_Description);
    EXPECT_THROW(KQ_Text(nullptr, CKQCtrl_Description(eight + QStringList{""})), EKQCtrl_Description);
}

TEST_F(ControlsTypedControls, TextAndTitle)
{
    auto *t = new KQ_Text(win.get(),
                          desc({"W", "TITEL", "T1", "Hallo", "R", "0 0 255", "NONE", "1.2", "SINGLE_LINE"}));
    EXPECT_EQ(t->objectName(), QStringLiteral("W_T1"));
    EXPECT_TRUE(t->IsTitel);
    EXPECT_TRUE(t->IstTextBreit);
    EXPECT_EQ(t->FKQBase.StyleName, QStringLiteral("Titel"));
    CKQCtrl_Text_Props *rec = static_cast<IKQCtrl_Text *>(t)->KQ_Text();
    EXPECT_EQ(rec->Text(), QStringLiteral("Hallo"));
    EXPECT_EQ(rec->Ausrichtung(), QStringLiteral("R")) << "a title keeps its own alignment";
    EXPECT_EQ(rec->ZeilenBegrenzung(), 1);
    EXPECT_EQ(rec->Groesse(), QStringLiteral("1.2"));

    auto *breit
        = new KQ_Text(win.get(), desc({"W", "TEXT", "T2", "x", "", "", "", "", "TEXT_BREIT;HTML", "Tip"}));
    EXPECT_EQ(static_cast<IKQCtrl_Text *>(breit)->KQ_Text()->Ausrichtung(), QStringLiteral("C"));
    EXPECT_EQ(breit->KQ_Tooltip()->Text(), QStringLiteral("Tip"));

    KQ_Text caption(win.get(), desc({"W", "SWITCH", "S_txt", "x", "", "", "", "", "1"}));
    EXPECT_TRUE(caption.InSwitchFeld);
    EXPECT_EQ(caption.parentWidget(), nullptr) << "a switch caption does not add itself to the window";

    auto *feld = new KQ_TextFeld(win.get(),
                                 desc({"W", "TEXT_FELD", "TF", "viel Text", "", "", "", "", "MAXZEILEN=4"}));
    EXPECT_EQ(feld->KQ_Text()->ZeilenBegrenzung(), 4);
}

TEST_F(ControlsTypedControls, ButtonClickAndTab)
{
    auto *b = new KQ_Button(
        win.get(), desc({"W", "BUTTON", "B1", "IW_OK", "OK", "BILD_RECHTS;BADGE=3", "", "", "", ""}));
    auto *tab
        = new KQ_Button(win.get(), desc({"W", "BUTTON", "B2", "", "Weiter", "TAB;RKLICK", "", "", "", ""}));
    EXPECT_EQ(b->focusPolicy() & Qt::TabFocus, 0) << "without TAB the Tab key skips the button";
    EXPECT_NE(tab->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(b->KQ_BildAligned()->Ausrichtung(), QStringLiteral("R"));
    showWindow();
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("W_B1") + F});
    EXPECT_EQ(sink.lastInput, b);
    QTest::mouseClick(tab, Qt::RightButton, {}, tab->rect().center());
    EXPECT_EQ(sink.events.last(), QStringLiteral("*RKLICK*") + F + "W_B2" + F);
}

TEST_F(ControlsTypedControls, InputEventsThroughTheSink)
{
    auto *e = new KQ_Eingabe(win.get(), desc({"W", "EINGABE", "E1", "", "", "0"}));
    e->NoEnterTabOut = true;
    showWindow();
    e->KQ_Focus_Set();
    QTest::keyClicks(e->InputObj(), QStringLiteral("abc"));
    QTest::keyClick(e->InputObj(), Qt::Key_Return);
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("W_E1") + F + "abc" + F});
    e->SendeQuery(e);
    EXPECT_EQ(sink.events.last(), QStringLiteral("**QUERY**") + F + "W_E1" + P + "abc" + F);
}

TEST_F(ControlsTypedControls, ExitOfAnInputArrivesBeforeTheClickOfTheButton)
{
    auto *e = new KQ_Eingabe(win.get(), desc({"W", "EINGABE", "E1", "", "", "0"}));
    auto *b = new KQ_Button(win.get(), desc({"W", "BUTTON", "B1", "", "Senden", "", "", "", "", ""}));
    showWindow();
    e->KQ_Focus_Set();
    QTest::keyClicks(e->InputObj(), QStringLiteral("42"));
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_EQ(sink.events, (QStringList{QStringLiteral("W_E1") + F + "42" + F, QStringLiteral("W_B1") + F}));
}

TEST_F(ControlsTypedControls, SelectionList)
{
    const QString list = QStringLiteral("k1") + QChar(0x9C) + "Eins" + QChar(0x9B) + "k2" + QChar(0x9C)
                         + "Zwei" + QChar(0x9B);
    auto *a = new KQ_Auswahl(
        win.get(), desc({"W", "AUSWAHL", "A1", "k2", list, "ART=LISTE;SnapPopUp;DontSnapPopUp;AUTORESET"}));
    EXPECT_EQ(a->objectName(), QStringLiteral("W_A1"));
    EXPECT_EQ(a->KQ_Value(), QStringLiteral("k2"));
    EXPECT_FALSE(a->Snap_AuswahlPopUp()) << "DontSnapPopUp wins";
    EXPECT_FALSE(a->KQ_HasSearchHandler());
    EXPECT_TRUE(a->AutoReset());
    auto *s = new KQ_Auswahl(win.get(), desc({"W", "AUSWAHL", "A2", "", list, "SEARCHLIST;SucheKeinFokus"}));
    EXPECT_TRUE(s->KQ_HasSearchHandler());
    EXPECT_FALSE(s->SearchFirstFokus());
    a->SendValue(QStringLiteral("k1"));
    a->SucheGeaendert(QStringLiteral("ei"));
    EXPECT_EQ(sink.events, (QStringList{QStringLiteral("W_A1") + F + "k1" + F,
                                        QStringLiteral("**ACSEARCH**") + F + "W_A1" + P + "ei" + F}));
}

TEST_F(ControlsTypedControls, PictureClicksOnlyWhenClickable)
{
    auto *still = new KQ_Bild(win.get(), desc({"W", "BILD", "P1", "", ""}));
    auto *klick = new KQ_Bild(win.get(), desc({"W", "BILD", "P2", "", "KLICKBAR;NO_TRANSP"}));
    EXPECT_TRUE(still->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(klick->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(static_cast<IKQCtrl_Bild *>(klick)->KQ_Bild()->Transparent());
    EXPECT_TRUE(static_cast<IKQCtrl_Bild *>(still)->KQ_Bild()->Transparent());
    showWindow();
    klick->resize(qMax(klick->width(), 40), qMax(klick->height(), 40));
    QTest::mouseClick(klick, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(sink.events, QStringList{QStringLiteral("W_P2") + F});
}

} // namespace
