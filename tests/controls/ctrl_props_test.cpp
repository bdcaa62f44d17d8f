// Property records: tracked setters notify the owner once, special setters, copying, property strings,
// quick format, list data.
#include "controls/ctrl_props.h"
#include "tests/controls/ctrl_test_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts the owner notifications of a record.
class FakeOwner : public IKQCtrl_Base
{
public:
    // Goes up with each KQ_SetNeedApplyChanges call. The other overrides do nothing, so the count
    // shows exactly how often a record asked for an apply pass.
    int notified = 0;
    void KQ_AddChild(QObject *) override {}
    qreal KQ_Resize(qreal, qreal) override { return 0; }
    void KQ_SetNeedApplyChanges() override { ++notified; }
    void KQ_SetNeedResize() override {}
    void KQ_ResizeNow(bool) override {}
    void KQ_ApplyChanges() override {}
    void KQ_SetStyleName(const QString &) override {}
};

// A record as its owner leaves it after an apply pass.
void applied(CKQCtrl_Base_Props &r)
{
    // Clearing the flag also re-arms the notification: a setter tells the owner when the record
    // goes from unchanged to changed, and stays quiet while it is already marked.
    r.setChanged(false);
}

} // namespace

TEST(ControlsProps, CreateNotifiesOwnerAndFrameStartsUnset)
{
    FakeOwner owner;
    CKQCtrl_Frame_Props frame(&owner);
    // Construction counts as a change, so a new record asks for its first apply pass by itself.
    // Tests that count later notifications therefore reset the counter first.
    EXPECT_EQ(owner.notified, 1);
    EXPECT_TRUE(frame.Changed());
    EXPECT_EQ(frame.RandAbstand(), -1);
}

TEST(ControlsProps, SameValueLeavesRecordUnchangedAndSecondChangeNotifiesNobody)
{
    FakeOwner owner;
    CKQCtrl_Frame_Props frame(&owner);
    frame.setRandFarbe("000 000 000");
    applied(frame);
    owner.notified = 0;

    // Writing the value already held neither marks the record nor reaches the owner, which spares
    // a needless apply pass.
    frame.setRandFarbe("000 000 000");
    EXPECT_FALSE(frame.Changed());
    EXPECT_EQ(owner.notified, 0);

    // Three changes in a row give one notification, because the first one has already marked the
    // record.
    frame.setFuellFarbe("200 200 200");
    frame.setRandFarbe("010 010 010");
    frame.setTransparenz(30);
    EXPECT_TRUE(frame.Changed());
    EXPECT_EQ(owner.notified, 1);

    applied(frame);
    frame.setTransparenz(40);
    // After the flag was cleared, the next real change notifies again, taking the count from 1 to
    // 2.
    EXPECT_EQ(owner.notified, 2);
}

TEST(ControlsProps, SettersCompareCaseSensitively)
{
    FakeOwner owner;
    CKQCtrl_Frame_Props frame(&owner);
    frame.setRandSichtbar("lour");
    applied(frame);
    // The two values differ only in case. That must count as a change, since lower-case side
    // letters select no border side.
    frame.setRandSichtbar("LOUR");
    EXPECT_TRUE(frame.Changed());
}

TEST(ControlsProps, SpecialSetters)
{
    CKQCtrl_Frame_Props frame(nullptr);
    // "TRANSP" is stored as "NONE", so readers of the fill have one spelling to test for.
    frame.setFuellFarbe("TRANSP");
    EXPECT_EQ(frame.FuellFarbe(), "NONE");
    // Negative spacings all collapse to -1, the value for unset.
    frame.setRandAbstand(-7);
    EXPECT_EQ(frame.RandAbstand(), -1);

    CKQCtrl_Text_Props text(nullptr);
    // The setter drops the outer line breaks, turns 0x8A into a line feed and maps 0x80 to the
    // euro sign, its Windows-1252 meaning. 0x8A is thus a separator here and not the letter that
    // code page has in its place.
    text.setText(QString("\nZeile1") + QChar(0x8A) + "Zeile2" + QChar(0x80) + "\n");
    EXPECT_EQ(text.Text(), QString("Zeile1\nZeile2") + QChar(0x20AC));

    CKQCtrl_Tooltip_Props tip;
    tip.setText(QString("A") + QChar(0x8A) + "&B");
    // The hint gets the same character mapping: 0x9B becomes U+203A, as in Windows-1252.
    tip.setHinweis(QString("x") + QChar(0x9B));
    EXPECT_EQ(tip.Text(), "A\n&B");
    EXPECT_EQ(tip.Hinweis(), QString("x") + QChar(0x203A));
}

TEST(ControlsProps, CurrentStyleMarksWithoutNotifying)
{
    FakeOwner owner;
    CKQCtrl_Frame_Props frame(&owner);
    applied(frame);
    owner.notified = 0;
    // The style marker sets the changed flag without calling the owner, unlike the ordinary
    // setters. A caller that needs an apply pass has to ask for it separately.
    frame.setCurrentStyle("f.");
    EXPECT_TRUE(frame.Changed());
    EXPECT_EQ(owner.notified, 0);
}

TEST(ControlsProps, NewOwnerIsNotified)
{
    FakeOwner first, second;
    CKQCtrl_Bild_Props bild(&first);
    applied(bild);
    // Moving a record to another owner marks it and notifies the new one, so that its values get
    // applied there. Setting the same owner again does nothing.
    bild.setBaseCtrl(&second);
    EXPECT_EQ(second.notified, 1);
    EXPECT_TRUE(bild.Changed());
    bild.setBaseCtrl(&second);
    EXPECT_EQ(second.notified, 1);
}

struct FramePropCase
{
    const char *props;
    // When true, properties whose keys are absent from the string are reset; when false, they keep
    // their values.
    bool assignAll;
    const char *randFarbe;
    const char *randDicke;
    const char *fuellFarbe;
    const char *verlauf;
    int randAbstand;
};

// Prints the input string as the case label. The suffix tells apart the two cases that both have
// an empty string.
static void PrintTo(const FramePropCase &c, std::ostream *os)
{
    *os << '"' << c.props << '"' << (c.assignAll ? " all" : "");
}

class ControlsPropsFrameString : public ::testing::TestWithParam<FramePropCase>
{
};

TEST_P(ControlsPropsFrameString, AssignPropString)
{
    const FramePropCase c = GetParam();
    CKQCtrl_Frame_Props frame(nullptr);
    // The starting values are non-empty so that a kept property can be told from a cleared one.
    // The spacing stays at its initial -1.
    frame.setRandFarbe("1 1 1");
    frame.setRandDicke("3");
    frame.setFuellFarbe("2 2 2");
    frame.setFuellFarbeVerlauf("4 4 4");
    frame.AssignPropString(c.props, c.assignAll);
    EXPECT_EQ(frame.RandFarbe(), c.randFarbe);
    EXPECT_EQ(frame.RandDicke(), c.randDicke);
    EXPECT_EQ(frame.FuellFarbe(), c.fuellFarbe);
    EXPECT_EQ(frame.FuellFarbeVerlauf(), c.verlauf);
    EXPECT_EQ(frame.RandAbstand(), c.randAbstand);
}

// Keys are case-sensitive and may be followed by = or :, so "randfarbe" changes nothing, while the
// later colon in "RGB:034 187 170" belongs to the value. Spacings round halves to even, 2.5 to 2
// and 3.5 to 4, and -3 goes through the setter and ends as -1. A full assignment from an empty
// string resets the spacing to 0, not to -1. A key with an empty value keeps the old spacing, but
// "abc" reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsPropsFrameString,
    ::testing::Values(FramePropCase{"RANDABSTAND=2.5;", false, "1 1 1", "3", "2 2 2", "4 4 4", 2},
                      FramePropCase{"RANDABSTAND=3.5;", false, "1 1 1", "3", "2 2 2", "4 4 4", 4},
                      FramePropCase{"RANDABSTAND:-3;", false, "1 1 1", "3", "2 2 2", "4 4 4", -1},
                      FramePropCase{"", true, "", "", "", "", 0},
                      FramePropCase{"", false, "1 1 1", "3", "2 2 2", "4 4 4", -1},
                      FramePropCase{"RANDFARBE=RGB:034 187 170;HINTERGRUNDFARBE=TRANSP;RANDDICKE=1.5", false,
                                    "RGB:034 187 170", "1.5", "NONE", "4 4 4", -1},
                      FramePropCase{"HINTERGRUNDVERLAUF=\"010 020 030\";randfarbe=9 9 9;", false, "1 1 1",
                                    "3", "2 2 2", "010 020 030", -1},
                      // Malformed strings never throw: an unterminated quote, keys without values, junk.
                      FramePropCase{"RANDFARBE=\"000 000 000;RANDABSTAND=", false, "000 000 000", "3",
                                    "2 2 2", "4 4 4", -1},
                      FramePropCase{";;;=;RANDABSTAND=abc;", false, "1 1 1", "3", "2 2 2", "4 4 4", 0}));

TEST(ControlsProps, BaseRecordReadsRightClickFlag)
{
    RKQCtrl_Base base;
    base.AssignPropString("KLICKBAR;RKLICK;BREITE=2", false);
    EXPECT_TRUE(base.SendRKlickToServer);
    // Neither "RKLICK=J" nor the lower-case word counts as the bare flag, and the full assignment
    // therefore clears what the first call set.
    base.AssignPropString("RKLICK=J;rklick", true);
    EXPECT_FALSE(base.SendRKlickToServer);
}

TEST(ControlsProps, AssignCopiesThroughSettersAndKeepsOwner)
{
    FakeOwner ownerA, ownerB;
    CKQCtrl_Frame_Props source(&ownerA);
    source.setRandFarbe("1 2 3");
    source.setRandAbstand(4);
    CKQCtrl_Frame_Props target(&ownerB);
    target.setRandFarbe("1 2 3");
    target.setRandAbstand(4);
    applied(target);
    target.setCurrentStyle("..");
    // Setting the style marked the record, so the flag must be cleared again or the check after
    // Assign could not tell whether copying caused the change.
    applied(target);
    ownerB.notified = 0;

    target.Assign(&source);
    EXPECT_FALSE(target.Changed()); // every value equal
    source.setTransparenz(20);
    target.Assign(&source);
    EXPECT_TRUE(target.Changed());
    EXPECT_EQ(target.Transparenz(), 20);
    EXPECT_EQ(target.BaseCtrl(), &ownerB);
    EXPECT_EQ(target.CurrentStyle(), "..");
    // Only the differing transparency marked the target, and the notification went to its own
    // owner, which Assign leaves in place together with the current style.
    EXPECT_EQ(ownerB.notified, 1);

    // Another class is ignored.
    CKQCtrl_Bild_Props bild(nullptr);
    bild.setBild("X");
    target.Assign(&bild);
    EXPECT_EQ(target.RandFarbe(), "1 2 3");
}

TEST(ControlsProps, AlignedImageCopiesPositionWithoutMarking)
{
    CKQCtrl_BildAligned_Props source(nullptr), target(nullptr);
    source.setAusrichtung("L");
    applied(target);
    // The position differs and is copied, yet the record stays unmarked: Assign does not report
    // this property as a change.
    target.Assign(&source);
    EXPECT_EQ(target.Ausrichtung(), "L");
    EXPECT_FALSE(target.Changed());
}

TEST(ControlsProps, TextRecordTakesProgramWideExportDefaultAndAssignSkipsIt)
{
    // The default is read when a record is constructed, so switching it off afterwards leaves the
    // first record exporting.
    KQCtrl_SetTextRKAutoExport(true);
    CKQCtrl_Text_Props on(nullptr);
    KQCtrl_SetTextRKAutoExport(false);
    CKQCtrl_Text_Props off(nullptr);
    EXPECT_TRUE(on.RK_Export);
    EXPECT_FALSE(off.RK_Export);
    on.setText("abc");
    off.Assign(&on);
    EXPECT_EQ(off.Text(), "abc");
    EXPECT_FALSE(off.RK_Export);
}

struct QuickFormatCase
{
    const char *format;
    const char *ausrichtung;
    const char *vert;
    bool fett, kursiv, unterstrichen;
};

static void PrintTo(const QuickFormatCase &c, std::ostream *os)
{
    *os << c.format;
}

class ControlsPropsQuickFormat : public ::testing::TestWithParam<QuickFormatCase>
{
};

TEST_P(ControlsPropsQuickFormat, SchnellFormat)
{
    const QuickFormatCase c = GetParam();
    CKQCtrl_Text_Props text(nullptr);
    text.SchnellFormat(c.format);
    EXPECT_EQ(text.Ausrichtung(), c.ausrichtung);
    EXPECT_EQ(text.VertAusrichtung(), c.vert);
    EXPECT_EQ(text.Fett(), c.fett);
    EXPECT_EQ(text.Kursiv(), c.kursiv);
    EXPECT_EQ(text.Unterstrichen(), c.unterstrichen);
}

// The order of letters does not decide the alignment: R wins over a later C in "BRC" and over an
// earlier L in "LR". Lower-case letters are ignored, so "b" sets nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ControlsPropsQuickFormat,
                         ::testing::Values(QuickFormatCase{"BRC", "R", "", true, false, false},
                                           QuickFormatCase{"b", "", "", false, false, false},
                                           QuickFormatCase{"LR", "R", "", false, false, false},
                                           QuickFormatCase{"HT", "", "T", false, false, false},
                                           QuickFormatCase{"CMKU", "C", "M", false, true, true}));

TEST(ControlsProps, QuickFormatNeverClearsFlags)
{
    CKQCtrl_Text_Props text(nullptr);
    text.SchnellFormat("B");
    // The second format names no bold, but the letters only switch flags on, so bold survives from
    // the first call.
    text.SchnellFormat("L");
    EXPECT_TRUE(text.Fett());
}

TEST(ControlsProps, DataSetLooksAtTwelveEntriesOnly)
{
    // The thirteenth entry is the only one with a key separator. Detection stops after twelve
    // entries, so the list counts as having no keys.
    QStringList entries;
    for (int i = 1; i <= 20; ++i)
        entries << (i == 13 ? QString("k13") + QChar(0x9C) + "v13" : QString("e%1").arg(i));
    RKQCtrl_Data data;
    data.DataSet(&entries);
    EXPECT_FALSE(data.HasKey);
    EXPECT_FALSE(data.Mehrspaltig);
    EXPECT_TRUE(data.Changed);

    int index = 0;
    QString txt;
    // A failed lookup gives index -1 and a readable message in place of the entry text.
    data.GetEntry("X", index, txt);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(txt, "Unbekannter Eintrag 'X'");
    // The search ignores case and finds "e5" at index 4. Without keys the text handed back is the
    // one asked for, "E5", and not the stored spelling.
    data.GetEntry("E5", index, txt);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(txt, "E5");
}

TEST(ControlsProps, DataWithKeysAndColumns)
{
    // 0x9C separates key from text and 0x8B separates columns; one entry with a column separator
    // is enough to make the list multi-column.
    const QStringList entries{QString("a") + QChar(0x9C) + "Alpha",
                              QString("b") + QChar(0x9C) + "Be" + QChar(0x8B) + "ta"};
    RKQCtrl_Data data;
    data.DataSet(&entries);
    EXPECT_TRUE(data.HasKey);
    EXPECT_TRUE(data.Mehrspaltig);
    int index = 0;
    QString txt;
    data.GetEntry("A", index, txt);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(txt, "Alpha");
    // An empty key means no selection: the index is -1, but the text stays empty and carries no
    // message.
    data.GetEntry("", index, txt);
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(txt.isEmpty());
    data.DataSet(nullptr);
    EXPECT_TRUE(data.DataList.isEmpty());
    EXPECT_FALSE(data.HasKey);
}

TEST(ControlsProps, StateSetUsesBitPerOrdinal)
{
    SKQBaseStates s;
    s += tkqbs_needResize;
    s += tkqbs_hovered;
    // The two states have ordinals 3 and 6, giving 8 | 64 = 72. Reordering the enum would change
    // these bits.
    EXPECT_EQ(s.bits(), (1 << 3) | (1 << 6));
    s -= tkqbs_needResize;
    EXPECT_FALSE(s.contains(tkqbs_needResize));
    EXPECT_TRUE(s.contains(tkqbs_hovered));
}
