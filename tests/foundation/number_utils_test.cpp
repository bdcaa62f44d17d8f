// Numbers, dates, times, colours, sizes, durations and the elapsed-time clock.
#include "foundation/error_handler.h"
#include "foundation/number_utils.h"

#include <climits>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace {

// Switches the program's number format for one test and restores it.
class NumberFormat
{
public:
    // The initialisers read the separators in force before the body replaces them, so the
    // destructor has the former pair to put back.
    NumberFormat(QChar decimal, QChar thousands)
        : m_decimal(KQUtils_DecimalSeparator())
        , m_thousands(KQUtils_ThousandsSeparator())
    {
        KQUtils_SetNumberSeparators(decimal, thousands);
    }
    // Runs on every way out of the scope, also after a failed ASSERT or an exception, so a changed
    // format does not reach the next test.
    ~NumberFormat() { KQUtils_SetNumberSeparators(m_decimal, m_thousands); }

private:
    QChar m_decimal;
    QChar m_thousands;
};

// NumberFormat takes the decimal separator first: (kComma, kPoint) is the German notation,
// (kPoint, kComma) the English one.
const QChar kPoint = QLatin1Char('.');
const QChar kComma = QLatin1Char(',');

// One reading: the separators in force, the text, whether thousands separators are to be handled,
// and the number expected. An expected -99.0 means that the text was refused.
struct FloatCase
{
    QChar decimal;
    QChar thousands;
    QString text;
    bool withThousands;
    double expected;
};

class FoundationNumberStrToFloat : public ::testing::TestWithParam<FloatCase>
{
};

TEST_P(FoundationNumberStrToFloat, ReadsPointDecimal)
{
    const FloatCase &c = GetParam();
    NumberFormat format(c.decimal, c.thousands);
    // The fallback -99.0 is the value of no readable row, so getting it back proves a refusal.
    // Empty text is not refused but reads as 0.0.
    EXPECT_DOUBLE_EQ(KQUtils_StrToFloat(c.text, c.withThousands, -99.0), c.expected) << c.text.toStdString();
}

// Blanks around the number, a leading plus and a missing digit before the point are accepted. A
// second point, a lone sign, an exponent without digits, "inf" and hexadecimal give the fallback.
INSTANTIATE_TEST_SUITE_P(
    Table, FoundationNumberStrToFloat,
    ::testing::Values(
        // German separators: the thousands comma is dropped.
        FloatCase{kComma, kPoint, "1,234.5", true, 1234.5},
        // English separators: the comma stays and the text is no number.
        FloatCase{kPoint, kComma, "1,234.5", true, -99.0}, FloatCase{kPoint, kComma, "2.5", false, 2.5},
        FloatCase{kComma, kPoint, "2.5", false, 2.5}, FloatCase{kPoint, kComma, "", false, 0.0},
        FloatCase{kComma, kPoint, "", true, 0.0}, FloatCase{kPoint, kComma, "abc", false, -99.0},
        FloatCase{kPoint, kComma, " 3.25 ", false, 3.25}, FloatCase{kPoint, kComma, "-1.5", false, -1.5},
        FloatCase{kPoint, kComma, "+2", false, 2.0}, FloatCase{kPoint, kComma, "1e3", false, 1000.0},
        FloatCase{kPoint, kComma, "1.5E-2", false, 0.015}, FloatCase{kPoint, kComma, ".5", false, 0.5},
        FloatCase{kPoint, kComma, "1.2.3", false, -99.0}, FloatCase{kPoint, kComma, "inf", false, -99.0},
        FloatCase{kPoint, kComma, "1e", false, -99.0}, FloatCase{kPoint, kComma, "-", false, -99.0},
        FloatCase{kPoint, kComma, "0x10", false, -99.0},
        // The locale's own decimal separator is read as well.
        FloatCase{kComma, kPoint, "1,5", false, 1.5}));

// With true as second argument the text has a point and at most 15 significant digits, so a third
// ends after fifteen threes. Very large and very small values get a capital E without plus sign or
// padding zeros: 1e-7 becomes "1E-7", while 0.00001 is still written out.
TEST(FoundationNumber, FloatToStrUsesPointInEveryLocale)
{
    struct Case
    {
        double value;
        QString text;
    } cases[] = {
        {2.5, "2.5"},         {0.0, "0"},
        {-7.0, "-7"},         {1e20, "1E20"},
        {1e-7, "1E-7"},       {123456789012345.0, "123456789012345"},
        {0.1, "0.1"},         {1.0 / 3.0, "0.333333333333333"},
        {0.00001, "0.00001"}, {1234.5, "1234.5"},
        {1.5e-7, "1.5E-7"},
    };
    // Every value is written under both notations and must give the same text; the thousands
    // separator is always the other character, so the two never coincide.
    for (QChar dec : {kPoint, kComma}) {
        NumberFormat format(dec, dec == kPoint ? kComma : kPoint);
        for (const Case &c : cases)
            EXPECT_EQ(KQUtils_FloatToStr(c.value, true), c.text) << c.value;
    }
    NumberFormat german(kComma, kPoint);
    // With false the decimal separator of the program is used instead of the point.
    EXPECT_EQ(KQUtils_FloatToStr(2.5, false), QStringLiteral("2,5"));
    // What the program writes, it reads back.
    EXPECT_DOUBLE_EQ(KQUtils_StrToFloat(KQUtils_FloatToStr(1.0 / 3.0, true)), 0.333333333333333);
}

TEST(FoundationNumber, StrToFloatArray)
{
    NumberFormat format(kPoint, kComma);
    // Empty and unreadable entries keep their place as 0.0, so later values do not shift. The
    // semicolon at the end opens no further entry: four values, not five.
    EXPECT_EQ(KQUtils_StrToFloatArray(QStringLiteral("1.5;2;;x;")), QVector<double>({1.5, 2.0, 0.0, 0.0}));
    // Empty text gives an empty list, not a list with one zero.
    EXPECT_TRUE(KQUtils_StrToFloatArray(QString()).isEmpty());
}

TEST(FoundationNumber, IntToStrPad)
{
    EXPECT_EQ(KQUtils_IntToStrPad(123, 5, QStringLiteral("0")), QStringLiteral("00123"));
    // Length 0 means no padding and no limit, so three digits pass here, while length 2 below
    // throws.
    EXPECT_EQ(KQUtils_IntToStrPad(123, 0, QStringLiteral("0")), QStringLiteral("123"));
    EXPECT_EQ(KQUtils_IntToStrPad(7, 3, QStringLiteral(" ")), QStringLiteral("  7"));
    // Without a fill text the number comes back unpadded, although it is shorter than the length
    // asked for.
    EXPECT_EQ(KQUtils_IntToStrPad(7, 3, QString()), QStringLiteral("7"));
    // Caught by hand because the message is compared too; ADD_FAILURE reports the case in which
    // nothing is thrown.
    try {
        KQUtils_IntToStrPad(123, 2, QStringLiteral("0"));
        ADD_FAILURE() << "no exception";
    } catch (const EKQ_Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Zahl '123' zu größ für Formatierunglänge 2!"));
    }
}

TEST(FoundationNumber, CountSubStr)
{
    // Matches do not overlap: the pair is found at positions 0 and 2 and the fifth letter is left
    // over. Counting overlaps would give 4.
    EXPECT_EQ(KQUtils_CountSubStr(QStringLiteral("aa"), QStringLiteral("aaaaa"), 0), 2);
    EXPECT_EQ(KQUtils_CountSubStr(QStringLiteral("aa"), QStringLiteral("aaaaa"), 1), 1);
    EXPECT_EQ(KQUtils_CountSubStr(QStringLiteral("ab"), QStringLiteral("xabyab"), 0), 2);
    // An empty search text counts as not found.
    EXPECT_EQ(KQUtils_CountSubStr(QString(), QStringLiteral("abc"), 0), 0);
    EXPECT_EQ(KQUtils_CountSubStr(QStringLiteral("z"), QStringLiteral("abc"), 0), 0);
}

// ---- Dates and times ----------------------------------------------------------------------------------

TEST(FoundationNumberDate, CheckYMD)
{
    // Two stages with a message each: first the form, with eight digits, a year from 1900 to 2099,
    // a month up to 12 and a day that is not 00; then the calendar. "20230231" passes the first
    // and fails the second. An empty result means a valid date.
    const QString formal = QStringLiteral("Datum ist formal ungültig.");
    const QString missing = QStringLiteral("Datum existiert nicht.");
    struct Case
    {
        QString ymd;
        QString result;
    } cases[] = {
        {"20240229", ""},      {"20230229", missing}, {"20230231", missing}, {"19000231", missing},
        {"20990431", missing}, {"18991231", formal},  {"21000101", formal},  {"20241301", formal},
        {"20240100", formal},  {"2024022", formal},   {"abcdefgh", formal},  {"", formal},
        {"99999999", formal},  {"20991231", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KQUtils_CheckYMD(c.ymd), c.result) << c.ymd.toStdString();
}

TEST(FoundationNumberDate, DisplayDates)
{
    EXPECT_EQ(KQUtils_YMDToDisplayDate(QStringLiteral("20240305")), QStringLiteral("05.03.2024"));
    // "99999999" is accepted here and becomes the last day of 2099, although CheckYMD calls it
    // formally invalid.
    EXPECT_EQ(KQUtils_YMDToDisplayDate(QStringLiteral("99999999")), QStringLiteral("31.12.2099"));
    EXPECT_EQ(KQUtils_YMDToDisplayDate(QString()), QStringLiteral("00.00.0000"));
    // A day missing from the calendar is shown as zeros, as empty text is; nothing is thrown.
    EXPECT_EQ(KQUtils_YMDToDisplayDate(QStringLiteral("20230231")), QStringLiteral("00.00.0000"));

    EXPECT_EQ(KQUtils_DisplayDateToYMD(QStringLiteral("05.03.2024")), QStringLiteral("20240305"));
    EXPECT_EQ(KQUtils_DisplayDateToYMD(QStringLiteral("31.02.2023")), QStringLiteral("00000000"));
    // Not an exact reverse: the nines come back as the real date 20991231, not as "99999999".
    EXPECT_EQ(KQUtils_DisplayDateToYMD(QStringLiteral("99.99.9999")), QStringLiteral("20991231"));
    // Day and month need two digits each; the short form is refused with zeros.
    EXPECT_EQ(KQUtils_DisplayDateToYMD(QStringLiteral("1.1.2024")), QStringLiteral("00000000"));
    EXPECT_EQ(KQUtils_DisplayDateToYMD(QString()), QStringLiteral("00000000"));
}

TEST(FoundationNumberDate, YMDToDate)
{
    EXPECT_EQ(KQUtils_YMDToDate(QStringLiteral("20240305")), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(KQUtils_YMDToDate(QStringLiteral("99999999")).date(), QDate(2099, 12, 31));
    // Zeros, a text that is too short and an empty one all mean the current time. The five seconds
    // allow for the clock running on between the two readings.
    for (const QString &now : {QStringLiteral("00000000"), QStringLiteral("2024"), QString()})
        EXPECT_LE(std::llabs(KQUtils_YMDToDate(now).secsTo(QDateTime::currentDateTime())), 5);
    // Unlike the display functions, this one throws for a day that does not exist. The class name
    // is checked because the C++ type caught is the general EKQ_Exception.
    try {
        KQUtils_YMDToDate(QStringLiteral("20230231"));
        ADD_FAILURE() << "no exception";
    } catch (const EKQ_Exception &e) {
        EXPECT_EQ(e.className(), QStringLiteral("EConvertError"));
    }
}

TEST(FoundationNumberDate, TimeStamp)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 10));
    // The last group joins seconds and milliseconds, 09 and 010, to "09010". The three flags
    // choose date, hours with minutes, and this group; underscores stand only between parts that
    // are present.
    EXPECT_EQ(KQUtils_TimeStamp(t, true, true, true), QStringLiteral("20240305_0708_09010"));
    EXPECT_EQ(KQUtils_TimeStamp(t, true, false, false), QStringLiteral("20240305"));
    EXPECT_EQ(KQUtils_TimeStamp(t, false, true, true), QStringLiteral("0708_09010"));
    EXPECT_EQ(KQUtils_TimeStamp(t, false, false, false), QString());
    // An invalid date-time is replaced by the current one.
    EXPECT_EQ(KQUtils_TimeStamp(QDateTime(), true, false, false), QDate::currentDate().toString("yyyyMMdd"));
}

TEST(FoundationNumberDate, StrToTimeToday)
{
    const QDate today = QDate::currentDate();
    EXPECT_EQ(KQUtils_StrToTimeToday(QStringLiteral("0730")), QDateTime(today, QTime(7, 30)));
    EXPECT_EQ(KQUtils_StrToTimeToday(QStringLiteral("07:30")), QDateTime(today, QTime(7, 30)));
    // Hours or minutes out of range, a wrong separator and a wrong length all fall back to
    // midnight without an error.
    for (const char *midnight : {"2400", "0760", "07-30", "073", ""})
        EXPECT_EQ(KQUtils_StrToTimeToday(QString::fromLatin1(midnight)), QDateTime(today, QTime(0, 0)))
            << midnight;
    // Length and colon are right here, so the text gets as far as the number conversion, and
    // letters make that throw.
    EXPECT_THROW(KQUtils_StrToTimeToday(QStringLiteral("ab:cd")), EKQ_Exception);
}

TEST(FoundationNumberDate, HoursAndMinutes)
{
    // German separators are set on purpose: decimal hours must be read and written with a point
    // all the same, as in "7.5".
    NumberFormat german(kComma, kPoint);
    struct Case
    {
        QString (*fn)(const QString &);
        QString in;
        QString out;
    } cases[] = {
        {KQUtils_HHMMToDecHours, "07:30", "7.5"},
        {KQUtils_HHMMToDecHours, "ab:cd", KQUtils_FloatToStr(23 + 59 / 60.0, true)},
        {KQUtils_HHMMToDecHours, "7:30", "0"},
        {KQUtils_HHMMToDecHours, "00:00", "0"},
        {KQUtils_HHMMToMinutes, "01:05", "65"},
        {KQUtils_HHMMToMinutes, "99:99", "1439"},
        {KQUtils_HHMMToMinutes, "x", "0"},
        {KQUtils_DecHoursToHHMM, "7.5", "07:30"},
        {KQUtils_DecHoursToHHMM, "23.999", "23:59"},
        {KQUtils_DecHoursToHHMM, "24", "00:00"},
        {KQUtils_DecHoursToHHMM, "-1", "00:00"},
        {KQUtils_DecHoursToHHMM, "abc", "00:00"},
        {KQUtils_MinutesToHHMM, "90", "01:30"},
        {KQUtils_MinutesToHHMM, "", "00:00"},
        {KQUtils_MinutesToHHMM, "abc", "00:00"},
        {KQUtils_MinutesToHHMM, "1500", "23:59"},
        // Negative counts from the server, found by fuzzing: they used to throw from the padding.
        {KQUtils_MinutesToHHMM, "-59", "00:00"},
        {KQUtils_MinutesToHHMM, "-3000", "00:00"},
        {KQUtils_MinutesToHHMM, "-2147483648", "00:00"},
    };
    // Limits differ by direction. Too many minutes stop at 23:59, but 24 hours or more give 00:00.
    // Fractions of a minute are cut off: 23.999 hours are 23 hours and 59.94 minutes, hence 23:59.
    // For HH:MM input a wrong length gives 0, while "99:99" is held to 23:59, that is 1439
    // minutes.
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(KQUtils_IntMinutesToHHMM(1500), QStringLiteral("23:59"));
    EXPECT_EQ(KQUtils_IntMinutesToHHMM(65), QStringLiteral("01:05"));
    // 1439 is the last minute of a day, the highest value that is not cut.
    EXPECT_EQ(KQUtils_IntMinutesToHHMM(1439), QStringLiteral("23:59"));
    EXPECT_EQ(KQUtils_IntMinutesToHHMM(-1), QStringLiteral("00:00"));
    EXPECT_EQ(KQUtils_IntMinutesToHHMM(INT_MIN), QStringLiteral("00:00"));
    EXPECT_EQ(KQUtils_FloatHoursToHHMM(0.0), QStringLiteral("00:00"));
    // NaN fails every ordinary comparison, so a plain range check could let it through; the result
    // must still be 00:00.
    EXPECT_EQ(KQUtils_FloatHoursToHHMM(NAN), QStringLiteral("00:00"));
}

// ---- Colours, sizes, durations ------------------------------------------------------------------------

TEST(FoundationNumberColor, StrToColor)
{
    const QRgb black = 0xFF000000u, white = 0xFFFFFFFFu;
    // The flag chooses what replaces unreadable input: black or white for a whole text of the
    // wrong shape, 0 or 255 for a single bad part, as in "1 x 3". Parts out of range wrap at 256,
    // so 300 gives 44 and -1 gives 255. A doubled or leading blank spoils the shape, and the
    // prefix must be in capitals.
    struct Case
    {
        QString text;
        QRgb normal;
        QRgb whiteDefault;
    } cases[] = {
        {"RGB: 034 187 170", qRgb(34, 187, 170), qRgb(34, 187, 170)},
        {"RGB:034 187 170", qRgb(34, 187, 170), qRgb(34, 187, 170)},
        {"RGB 1 2 3", qRgb(1, 2, 3), qRgb(1, 2, 3)},
        {"RGB1 2 3", qRgb(1, 2, 3), qRgb(1, 2, 3)},
        {"034 187 170", qRgb(34, 187, 170), qRgb(34, 187, 170)},
        {"300 0 0", qRgb(44, 0, 0), qRgb(44, 0, 0)},
        {"-1 0 0", qRgb(255, 0, 0), qRgb(255, 0, 0)},
        {"1 x 3", qRgb(1, 0, 3), qRgb(1, 255, 3)},
        {"NONE", black, white},
        {"", black, white},
        {"1  2 3", black, white},
        {"1 2", black, white},
        {"1 2 3 4", black, white},
        {"#FF0000", black, white},
        {"rgb: 1 2 3", black, white},
        {" 1 2 3", black, white},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KQUtils_StrToColor(c.text, false), c.normal) << c.text.toStdString();
        EXPECT_EQ(KQUtils_StrToColor(c.text, true), c.whiteDefault) << c.text.toStdString();
    }
}

TEST(FoundationNumber, ByteSizeText)
{
    {
        NumberFormat english(kPoint, kComma);
        EXPECT_EQ(KQUtils_ByteSizeText(1536, true), QStringLiteral("1.5 KB"));
        EXPECT_EQ(KQUtils_ByteSizeText(512, true), QStringLiteral("512 B"));
        EXPECT_EQ(KQUtils_ByteSizeText(512, false), QStringLiteral("512 Bytes"));
        // The long unit names stay in the plural, even for exactly one.
        EXPECT_EQ(KQUtils_ByteSizeText(1048576, false), QStringLiteral("1 Megabytes"));
        // 1234567 / 1048576 is 1.177..., rounded to two decimals.
        EXPECT_EQ(KQUtils_ByteSizeText(1234567, true), QStringLiteral("1.18 MB"));
        // Terabytes are the largest unit, so 1024 of them are not carried any further.
        EXPECT_EQ(KQUtils_ByteSizeText(std::pow(1024.0, 5), true), QStringLiteral("1024 TB"));
        EXPECT_EQ(KQUtils_ByteSizeText(0, true), QStringLiteral("0 B"));
    }
    NumberFormat german(kComma, kPoint);
    EXPECT_EQ(KQUtils_ByteSizeText(1536, true), QStringLiteral("1,5 KB"));
}

TEST(FoundationNumber, DurationText)
{
    // The short form gets coarser as time grows: below a minute it equals the long one, below
    // three minutes it drops the leading zero of the minutes, from 180 seconds it gives whole
    // minutes and from an hour whole hours, both behind ">". So 179 is "2m59s" and 180 is ">3m".
    // Negative durations give empty text.
    struct Case
    {
        int seconds;
        QString longForm;
        QString shortForm;
    } cases[] = {
        {3725, "01h02m05s", ">1h"},
        {65, "01m05s", "1m05s"},
        {5, "05s", "05s"},
        {216000, "60h00m00s", ">60h"},
        {150, "02m30s", "2m30s"},
        {9, "09s", "09s"},
        {180, "03m00s", ">3m"},
        {179, "02m59s", "2m59s"},
        {0, "00s", "00s"},
        {3605, "01h00m05s", ">1h"},
        {-1, "", ""},
        // 100 hours and more (the remaining time of a slow long upload) keep every digit of the hours.
        {360000, "100h00m00s", ">100h"},
        {INT_MAX, "596523h14m07s", ">596523h"},
        {INT_MIN, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KQUtils_DurationText(c.seconds, false), c.longForm) << c.seconds;
        EXPECT_EQ(KQUtils_DurationText(c.seconds, true), c.shortForm) << c.seconds;
    }
}

TEST(FoundationNumber, DistanceAndMargins)
{
    // The values fit a distance of 10 to the power of level / (10 * second argument): 20 / (10 *
    // 2) is 1, hence 10. The next call is the reverse.
    EXPECT_DOUBLE_EQ(KQUtils_DistanceFromDb(20, 2), 10.0);
    EXPECT_DOUBLE_EQ(KQUtils_DbFromDistance(10, 2), 20.0);
    // There and back with a negative level and a fractional second argument must return the start
    // value.
    EXPECT_DOUBLE_EQ(KQUtils_DbFromDistance(KQUtils_DistanceFromDb(-13, 2.5), 2.5), -13.0);
    EXPECT_EQ(KQUtils_RectAll(3), QMarginsF(3, 3, 3, 3));
    EXPECT_FALSE(KQUtils_IsCapsLockOn());
}

// ---- Clock and system ---------------------------------------------------------------------------------

TEST(FoundationNumberClock, ElapsedTimeModes)
{
    // Unknown modes answer -1, which no real elapsed time can be.
    EXPECT_EQ(KQUtils_ElapsedTime(7), -1.0);
    EXPECT_EQ(KQUtils_ElapsedTime(-1), -1.0);
    const double sinceStart = KQUtils_ElapsedTime(3);
    EXPECT_GE(sinceStart, 0.0);
    KQUtils_ElapsedTime(0); // lap mark := now
    const double lap = KQUtils_ElapsedTime(1);
    EXPECT_GE(lap, 0.0);
    EXPECT_LT(lap, 5.0);
    EXPECT_EQ(KQUtils_ElapsedTime(2), 0.0);
    // Setting the lap mark in between must not reset the time since the start.
    EXPECT_GE(KQUtils_ElapsedTime(3), sinceStart);
    // Millisecond resolution.
    const double v = KQUtils_ElapsedTime(3) * 1000.0;
    // In milliseconds the value must be a whole number; the small tolerance only absorbs the
    // rounding of floating-point arithmetic.
    EXPECT_NEAR(v, std::round(v), 1e-6);
}

TEST(FoundationNumber, OSErrorText)
{
    const QString text = KQUtils_OSErrorText(QStringLiteral("open"), ENOENT);
    const QString head = QStringLiteral("Technischer OS-Fehlercode = %1 (open):").arg(ENOENT) + QChar(0x008A);
    // ASSERT rather than EXPECT, because the next check cuts the text at the length of this head.
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    // The system's own wording varies with platform and language, so it only has to be present.
    EXPECT_FALSE(text.mid(head.size()).isEmpty());
    // Set directly before the call, since library calls in between may change errno.
    errno = ENOENT;
    EXPECT_EQ(KQUtils_LastOSErrorText(QStringLiteral("open")), text);
}

} // namespace
