// List splitting, name/value string lists, property strings and display texts.
#include "foundation/error_handler.h"
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Separators from the C1 control range: LB ends a value inside an entry, NV stands between name
// and value, and LL ends an entry of a list. Ordinary text with "=", ";" or a line feed can
// therefore be stored unchanged.
const QString LB = QString(QChar(0x008A));
const QString NV = QString(QChar(0x009C));
const QString LL = QString(QChar(0x009B));

struct SplitCase
{
    QString text;
    QStringList pieces;
};

class FoundationTextSplit : public ::testing::TestWithParam<SplitCase>
{
};

// The text brings its own separator: its last character is the one to cut at.
TEST_P(FoundationTextSplit, CutsAtLastCharacter)
{
    const SplitCase &c = GetParam();
    // The old entry must be gone afterwards, which shows that the list is replaced and not added
    // to.
    QStringList list{QStringLiteral("old entry")};
    KQUtils_Split(list, c.text);
    EXPECT_EQ(list, c.pieces) << c.text.toStdString();
    EXPECT_EQ(KQUtils_Split(c.text), c.pieces);
}

// "a;b" is cut at "b" and gives "a;", and "ab" gives "a". A lone separator gives no piece,
// although two give two empty ones. The literal with \x02 is split in two because the B of BTN
// would otherwise be read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(Table, FoundationTextSplit,
                         ::testing::Values(SplitCase{"a;b;", {"a", "b"}}, SplitCase{"a;;", {"a", ""}},
                                           SplitCase{";a;", {"", "a"}}, SplitCase{";;", {"", ""}},
                                           SplitCase{"ab", {"a"}}, SplitCase{";", {}}, SplitCase{"", {}},
                                           // No escaping: the separator inside a piece cuts it.
                                           SplitCase{"x,y;z;", {"x,y", "z"}}, SplitCase{"a;b", {"a;"}},
                                           SplitCase{QStringLiteral("OC\x02"
                                                                    "BTN\x02"),
                                                     {"OC", "BTN"}},
                                           SplitCase{"n" + NV + "v" + LB + "w" + LL + "m" + NV + LL,
                                                     {"n" + NV + "v" + LB + "w", "m" + NV}}));

struct OptionCase
{
    QString options;
    QString key;
    QString value;
};

class FoundationTextOptionValue : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(FoundationTextOptionValue, ReadsValue)
{
    const OptionCase &c = GetParam();
    // The overload for a changeable text rewrites it, so it gets a copy. The cast picks the
    // overload for constant text, and both must find the same value.
    QString options = c.options;
    EXPECT_EQ(KQUtils_OptionValue(options, c.key), c.value) << c.options.toStdString();
    EXPECT_EQ(KQUtils_OptionValue(static_cast<const QString &>(c.options), c.key), c.value);
}

// In "XB=5;B=6" the key B gives 6, since the B of XB does not follow a separator. In the text with
// 7 inside quotes that entry is found first and wins over the later B=2. Only the first "=" ends
// the key, so "F=a=b;" gives "a=b". A missing key and an empty value both give an empty text.
INSTANTIATE_TEST_SUITE_P(Table, FoundationTextOptionValue,
                         ::testing::Values(
                             // "=" is searched before ":" anywhere in the text.
                             OptionCase{"K:13;K=12", "K", "12"}, OptionCase{"K:13", "K", "13"},
                             OptionCase{"T=\"a;b\";X=1", "T", "a;b"}, OptionCase{"T=\"a;b\";X=1", "X", "1"},
                             // No closing quote: the value runs to the next ";".
                             OptionCase{"T=\"a;b", "T", "a"},
                             // The leading ";" keeps a key apart from the end of another key.
                             OptionCase{"XB=5", "B", ""}, OptionCase{"XB=5;B=6", "B", "6"},
                             // Case-sensitive keys.
                             OptionCase{"abc=1", "ABC", ""},
                             // Empty values, empty quotes, trailing separators.
                             OptionCase{"A=;B=2", "A", ""}, OptionCase{"A=\"\";B=2", "A", ""},
                             OptionCase{"A=1;;;", "A", "1"}, OptionCase{";;A=1", "A", "1"},
                             OptionCase{"", "A", ""}, OptionCase{"A", "A", ""},
                             // The value lookup does not respect quotes of earlier entries.
                             OptionCase{"T=\"x;B=7;\";B=2", "B", "7"},
                             // Line-break markers and "=" inside values stay.
                             OptionCase{"TXT=a" + LB + "b;C=1", "TXT", "a" + LB + "b"},
                             OptionCase{"F=a=b;", "F", "a=b"}, OptionCase{"F:\"x:y\"", "F", "x:y"},
                             OptionCase{"COL=RGB: 034 187 170;", "COL", "RGB: 034 187 170"},
                             // A quote inside a value that does not begin with one is an ordinary character.
                             OptionCase{"A=x\"y;B=1", "A", "x\"y"}));

TEST(FoundationTextOptions, NormalisesCallersTextInPlace)
{
    QString options = QStringLiteral("A=1");
    // Even a search without a hit leaves the caller's text wrapped in separators. The wrapping is
    // what lets the first and last entries be found like the others.
    EXPECT_EQ(KQUtils_OptionValue(options, QStringLiteral("Z")), QString());
    EXPECT_EQ(options, QStringLiteral(";A=1;"));

    QString flags = QStringLiteral("RKLICK");
    EXPECT_TRUE(KQUtils_OptionFlag(flags, QStringLiteral("RKLICK")));
    EXPECT_EQ(flags, QStringLiteral(";RKLICK;"));

    // An empty text stays empty instead of becoming ";;", and a wrapped one is not wrapped twice.
    QString empty;
    KQUtils_OptionNormalize(empty);
    EXPECT_TRUE(empty.isEmpty());
    QString already = QStringLiteral(";A;");
    KQUtils_OptionNormalize(already);
    EXPECT_EQ(already, QStringLiteral(";A;"));

    // A constant text gives the same answer and is left as it was.
    const QString constant = QStringLiteral("A=1");
    EXPECT_EQ(KQUtils_OptionValue(constant, QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(constant, QStringLiteral("A=1"));
}

TEST(FoundationTextOptions, Flags)
{
    // A flag counts when it stands alone between separators: "A=1" does not set A, and neither
    // does "XA;" nor "AX;". The spelling must match in case.
    struct Case
    {
        QString options;
        QString key;
        bool set;
    } cases[] = {
        {"RKLICK;A=1", "RKLICK", true},
        {"A=1;RKLICK", "RKLICK", true},
        {"rklick", "RKLICK", false},
        {"A=1", "A", false},
        {"XA;", "A", false},
        {"AX;", "A", false},
        {"", "A", false},
        // Quotes are not looked at.
        {"T=\";A;\"", "A", true},
        {";;B;;", "B", true},
    };
    for (const Case &c : cases) {
        // A copy, because the call may add separators to the text it is given.
        QString options = c.options;
        EXPECT_EQ(KQUtils_OptionFlag(options, c.key), c.set) << c.options.toStdString();
    }
}

TEST(FoundationTextOptions, IntegersRoundHalvesToEven)
{
    // A half goes to the even neighbour: 12.5 gives 12, 13.5 gives 14 and -2.5 gives -2, where
    // usual rounding would give 13, 14 and -3. A missing key, an empty value and a text that is no
    // number give 0, so the caller cannot tell these from a real 0. The decimal sign is the point,
    // so "12,5" is no number.
    struct Case
    {
        QString options;
        int value;
    } cases[] = {
        {"H=12.6", 13},
        {"H=12.5", 12},
        {"H=13.5", 14},
        {"H=-2.5", -2},
        {"H=abc", 0},
        {"H=", 0},
        {"X=5", 0},
        {"H=42", 42},
        {"H=\"7\"", 7},
        {"H=1e3", 1000},
        {"H=12,5", 0},
        // Beyond the int range: no number for an Integer.
        {"H=99999999999", 0},
    };
    for (const Case &c : cases) {
        QString options = c.options;
        EXPECT_EQ(KQUtils_OptionInt(options, QStringLiteral("H")), c.value) << c.options.toStdString();
    }
}

// ---- String lists ---------------------------------------------------------------------------------------

TEST(FoundationTextList, CreateKQListeUsesListSeparators)
{
    KQStringList list = Create_KQListe();
    EXPECT_EQ(list.nameValueSeparator(), QChar(0x009C));
    EXPECT_EQ(list.lineBreak(), QChar(0x009B));
    list.UpdatePair(QStringLiteral("A"), QStringLiteral("1"));
    list.UpdatePair(QStringLiteral("B"), QStringLiteral("x=y"));
    // The separator follows the last entry too. Reading the text back below gives an equal list,
    // without an empty entry at the end.
    EXPECT_EQ(list.text(), "A" + NV + "1" + LL + "B" + NV + "x=y" + LL);
    // Names are found regardless of case by default, so "b" finds B.
    EXPECT_EQ(list.value(QStringLiteral("b")), QStringLiteral("x=y"));

    KQStringList other = Create_KQListe();
    other.setText(list.text());
    EXPECT_EQ(other, list);
    EXPECT_EQ(other.nameAt(1), QStringLiteral("B"));
}

TEST(FoundationTextList, UpdatePairReplacesAppendsInsertsOrIgnores)
{
    KQStringList list = Create_KQListe();
    list.UpdatePair(QStringLiteral("A"), QStringLiteral("1"));
    list.UpdatePair(QStringLiteral("B"), QStringLiteral("2"));
    // Position -1 means to change existing entries but add none: A becomes 9 here, while D below
    // is ignored.
    list.UpdatePair(QStringLiteral("A"), QStringLiteral("9"), -1); // existing: replaced in place
    EXPECT_EQ(list, QStringList({"A" + NV + "9", "B" + NV + "2"}));
    // A new name is inserted at the given position, so C comes before A and B.
    list.UpdatePair(QStringLiteral("C"), QStringLiteral("3"), 0);
    EXPECT_EQ(list.first(), "C" + NV + "3");
    list.UpdatePair(QStringLiteral("D"), QStringLiteral("4"), -1);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.indexOfName(QStringLiteral("D")), -1);
    list.UpdatePair(QStringLiteral("E"), QStringLiteral(""), 1000); // past the end: appended
    // An empty value keeps its entry, as the name followed by the separator.
    EXPECT_EQ(list.last(), "E" + NV);
}

TEST(FoundationTextList, UpdatePairRejectsSeparatorsWithMessage)
{
    KQStringList list = Create_KQListe();
    struct Case
    {
        QString name;
        QString value;
        QString message;
    } cases[] = {
        {"a" + NV, "v", "Name contains NameValueSeparator '" + NV + "'\nName:\na" + NV + "\nValue:\nv"},
        {"n", "v" + NV, "Value contains NameValueSeparator '" + NV + "'\nName:\nn\nValue:\nv" + NV},
        {"n" + LL, "v", "Name 'n" + LL + "' contains LineBreak\nName:\nn" + LL + "\nValue:\nv"},
        {"n", LL, "Value '" + LL + "' contains LineBreak\nName:\nn\nValue:\n" + LL},
    };
    // The same list serves the four cases. The check after the loop that it is empty shows that a
    // refused pair adds nothing.
    for (const Case &c : cases) {
        try {
            list.UpdatePair(c.name, c.value);
            ADD_FAILURE() << "no exception";
        } catch (const EKQ_Exception &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_TRUE(list.isEmpty());
}

TEST(FoundationTextList, AppendValueAddsEachValueOnce)
{
    KQStringList list = Create_KQListe();
    list.AppendValue(QStringLiteral("K"), QStringLiteral("a"));
    list.AppendValue(QStringLiteral("K"), QStringLiteral("b"));
    list.AppendValue(QStringLiteral("K"), QStringLiteral("a"));
    // The append character follows each value, the last one included. The second "a" added
    // nothing, since values are compared as whole pieces.
    EXPECT_EQ(list.value(QStringLiteral("K")), "a" + LB + "b" + LB);
    // "a" is present, but "" and "ab" are other values.
    list.AppendValue(QStringLiteral("K"), QStringLiteral("ab"));
    EXPECT_EQ(list.value(QStringLiteral("K")), "a" + LB + "b" + LB + "ab" + LB);

    KQStringList plain; // "=" and LF: U+008A is the default append character
    plain.AppendValue(QStringLiteral("K"), QStringLiteral("x"), QLatin1Char(','));
    plain.AppendValue(QStringLiteral("K"), QStringLiteral("y"), QLatin1Char(','));
    EXPECT_EQ(plain.value(QStringLiteral("K")), QStringLiteral("x,y,"));

    // This list already uses U+008A between name and value, so the default append character
    // changes to U+009C. Otherwise the appended character would count as a separator of the list.
    KQStringList odd(QChar(0x008A), QChar(0x009B));
    odd.AppendValue(QStringLiteral("K"), QStringLiteral("x"));
    EXPECT_EQ(odd.value(QStringLiteral("K")), QStringLiteral("x") + QChar(0x009C));
}

TEST(FoundationTextList, AppendValueErrors)
{
    KQStringList list = Create_KQListe();
    const struct
    {
        QChar c;
        const char *message;
    } cases[] = {{QChar(0x009C), "AppendChar=NameValueSeparator"}, {QChar(0x009B), "AppendChar=LineBreak"}};
    // An append character equal to one of the list's own separators would break the entry apart,
    // so it is refused with a message naming the clash.
    for (const auto &c : cases) {
        try {
            list.AppendValue(QStringLiteral("K"), QStringLiteral("v"), c.c);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EKQ_Exception &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
}

TEST(FoundationTextList, PlainListSplitsCrLfAndKeepsFirstName)
{
    KQStringList list;
    // The text mixes CR LF and LF. Both end a line when read, while text() writes LF alone.
    list.setText(QStringLiteral("A=1\r\nB=2\r\na=3\n"));
    EXPECT_EQ(list.size(), 3);
    // Ignoring case, "a" matches the first entry, A=1. The third is reached by its index, or by
    // name once case counts.
    EXPECT_EQ(list.value(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(list.valueAt(2), QStringLiteral("3"));
    EXPECT_EQ(list.text(), QStringLiteral("A=1\nB=2\na=3\n"));
    list.setNameCaseSensitivity(Qt::CaseSensitive);
    EXPECT_EQ(list.value(QStringLiteral("a")), QStringLiteral("3"));
}

// ---- Display texts ----------------------------------------------------------------------------------------

TEST(FoundationTextDisplay, ServerTextToGUI)
{
    // U+0080 and U+009B become the euro sign and the angle quote that Windows-1252 has at these
    // codes. Line break marks turn into line feeds inside the text and are dropped at both ends.
    // Doubling "&" makes Qt show the character instead of taking it as a shortcut mark.
    struct Case
    {
        QString in;
        bool doubleAmp;
        QString out;
    } cases[] = {
        {QString(QChar(0x0080)) + "5", false, QString(QChar(0x20AC)) + "5"},
        {LB, false, ""},
        {"a" + LB + "b", false, "a\nb"},
        {LB + LB + "a" + LB + LB, false, "a"},
        {"x" + LL + "y", false, "x" + QString(QChar(0x203A)) + "y"},
        {"a&b", true, "a&&b"},
        {"a&b", false, "a&b"},
        {"", false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KQUtils_ServerTextToGUI(c.in, c.doubleAmp), c.out) << c.in.toStdString();
}

TEST(FoundationTextDisplay, TrimLineBreaks)
{
    // The two directions differ for a text of nothing but breaks: trimming from the left keeps the
    // last one, so three become one, while trimming from the right leaves an empty text.
    EXPECT_EQ(KQUtils_TrimLineBreaksLeft(QStringLiteral("\n")), QStringLiteral("\n"));
    EXPECT_EQ(KQUtils_TrimLineBreaksRight(QStringLiteral("\n")), QString());
    EXPECT_EQ(KQUtils_TrimLineBreaksLeft(QStringLiteral("\n\na\n")), QStringLiteral("a\n"));
    EXPECT_EQ(KQUtils_TrimLineBreaksRight(QStringLiteral("\na\n\n")), QStringLiteral("\na"));
    EXPECT_EQ(KQUtils_TrimLineBreaksLeft(QStringLiteral("\n\n\n")), QStringLiteral("\n"));
    EXPECT_EQ(KQUtils_TrimLineBreaksRight(QStringLiteral("\n\n\n")), QString());
}

TEST(FoundationTextBounded, CutMiddleKeepsHeadAndTailAroundAnEllipsis)
{
    // One character of two UTF-16 code units, so a cut by units can fall into its middle.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // Three code units long, which is why texts up to head + 3 + tail stay whole: cutting them
    // would save nothing.
    const QString dots = QStringLiteral(" \u2026 ");
    constexpr qsizetype kMax = std::numeric_limits<qsizetype>::max();
    constexpr qsizetype kMin = std::numeric_limits<qsizetype>::min();
    // With 2 and 2 the bound is 2 + 3 + 2 = 7: seven letters stay, and eight become "ab", the dots
    // and "gh". A pair split at a cut is dropped there, so the head of "a" plus the pair shrinks
    // to "a". A negative head counts as 0. With both bounds at kMax - 3 a plain sum would
    // overflow, yet the text must stay whole.
    struct Case
    {
        const char *name;
        QString text;
        qsizetype head, tail;
        QString expected;
    } cases[] = {
        {"empty", QString(), 2, 2, QString()},
        {"at the bound", QStringLiteral("abcdefg"), 2, 2, QStringLiteral("abcdefg")},
        {"one over", QStringLiteral("abcdefgh"), 2, 2, QStringLiteral("ab") + dots + QStringLiteral("gh")},
        {"no head", QStringLiteral("abcdefgh"), 0, 3, dots + QStringLiteral("fgh")},
        {"no tail", QStringLiteral("abcdefgh"), 3, 0, QStringLiteral("abc") + dots},
        // A character of two code units at either cut stays whole or goes whole.
        {"pair at the head's end", QStringLiteral("a") + smile + QStringLiteral("cdefgh"), 2, 2,
         QStringLiteral("a") + dots + QStringLiteral("gh")},
        {"pair at the tail's start", QStringLiteral("abcdef") + smile + QStringLiteral("h"), 2, 2,
         QStringLiteral("ab") + dots + QStringLiteral("h")},
        {"pair whole inside", QStringLiteral("abcdef") + smile + QStringLiteral("h"), 2, 3,
         QStringLiteral("ab") + dots + smile + QStringLiteral("h")},
        // Bounds near the largest size keep the whole text (their sum does not fit the type).
        {"largest head", QStringLiteral("abcdefgh"), kMax, 0, QStringLiteral("abcdefgh")},
        {"largest tail", QStringLiteral("abcdefgh"), 2, kMax, QStringLiteral("abcdefgh")},
        {"both largest", QStringLiteral("abcdefgh"), kMax, kMax, QStringLiteral("abcdefgh")},
        {"head and tail just under", QStringLiteral("abcdefgh"), kMax - 3, kMax - 3,
         QStringLiteral("abcdefgh")},
        {"smallest head", QStringLiteral("abcdefgh"), kMin, 3, dots + QStringLiteral("fgh")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KQUtils_CutMiddle(c.text, c.head, c.tail), c.expected) << c.name;

    // A quote of outside data and a report text: short ones whole, long ones at their own bounds.
    const QString quote(KQ_QUOTE_HEAD + 3 + KQ_QUOTE_TAIL, QLatin1Char('q'));
    EXPECT_EQ(KQUtils_QuoteBounded(quote), quote);
    // The 5000 characters in the middle must vanish completely, with the head and tail kept at
    // full length.
    const QString longQuote = QString(KQ_QUOTE_HEAD, QLatin1Char('h')) + QString(5000, QLatin1Char('x'))
                              + QString(KQ_QUOTE_TAIL, QLatin1Char('t'));
    EXPECT_EQ(KQUtils_QuoteBounded(longQuote),
              QString(KQ_QUOTE_HEAD, QLatin1Char('h')) + dots + QString(KQ_QUOTE_TAIL, QLatin1Char('t')));
    const QString report(KQ_REPORT_TEXT_HEAD + 3 + KQ_REPORT_TEXT_TAIL, QLatin1Char('r'));
    EXPECT_EQ(KQUtils_ReportTextBounded(report), report);
    // One unit over the bound is enough to cut. The result is exactly as long as the bound, and
    // its tail still ends in the added "!".
    EXPECT_EQ(KQUtils_ReportTextBounded(report + QLatin1Char('!')).size(),
              KQ_REPORT_TEXT_HEAD + 3 + KQ_REPORT_TEXT_TAIL);
    EXPECT_TRUE(KQUtils_ReportTextBounded(report + QLatin1Char('!')).endsWith(QStringLiteral("r!")));
}

TEST(FoundationTextBytes, HexAndByteTexts)
{
    // The length is given because the data begins with a zero byte, which would otherwise end the
    // text at once.
    EXPECT_EQ(KQUtils_BytesToHex(QByteArray("\x00\xAB\xFF", 3)), QStringLiteral("00ABFF"));
    // Just the low byte of a character is kept: U+0141 gives 41, and the euro sign U+20AC below
    // gives AC. Characters above U+00FF therefore cannot be recovered.
    EXPECT_EQ(KQUtils_StrToHex(QString(QChar(0x0141)) + QChar(0x00E4)), QStringLiteral("41E4"));
    EXPECT_EQ(KQUtils_StrToBytes(QString(QChar(0x20AC))), QByteArray("\xAC"));
    // Each byte becomes the character of the same number: 0x80 gives U+0080, not the euro sign
    // that KQUtils_ServerTextToGUI makes of it.
    EXPECT_EQ(KQUtils_BytesToStr(QByteArray("\x80\x01", 2)), QString(QChar(0x0080)) + QChar(0x0001));
}

} // namespace
