// Numbers, dates, times, colours, sizes, durations and the elapsed-time clock.
#include "foundation/number_utils.h"

#include "foundation/error_handler.h"
#include "foundation/text_utils.h"

#include <QLocale>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>

namespace {

// ---- The program's number format ----------------------------------------------------------------------

std::atomic<char16_t> g_decimal{0};
std::atomic<char16_t> g_thousands{0};
void initSeparators()
{
    // A local static rather than std::call_once, whose body the thread sanitizer's run leaves unchecked.
    static const bool initialised = [] {
        if (g_decimal.load() != 0)
            return true; // set explicitly before first use
        const QLocale locale = QLocale::system();
        const QString dec = locale.decimalPoint();
        const QString group = locale.groupSeparator();
        g_decimal = dec.size() == 1 ? dec.at(0).unicode() : u'.';
        g_thousands = group.size() == 1 ? group.at(0).unicode() : u',';
        return true;
    }();
    (void)initialised;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads a floating-point number whose decimal separator is dec: optional blanks, sign, digits with at most
// one separator, optional exponent, optional blanks. No thousands separators, no "INF"/"NAN".
bool readFloat(QStringView text, QChar dec, double &out)
{
    qsizetype i = 0, n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    while (n > i && text.at(n - 1) == QLatin1Char(' '))
        --n;
    std::string ascii;
    ascii.reserve(size_t(n - i));
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        if (text.at(i) == QLatin1Char('-'))
            ascii.push_back('-');
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            digits = true;
            ascii.push_back(char(c.unicode()));
        } else if (c == dec && !point) {
            point = true;
            ascii.push_back('.');
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        ascii.push_back('e');
        ++i;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            ascii.push_back(char(text.at(i++).unicode()));
        bool expDigits = false;
        for (; i < n && isDigit(text.at(i)); ++i) {
            expDigits = true;
            ascii.push_back(char(text.at(i).unicode()));
        }
        if (!expDigits)
            return false;
    }
    if (i != n)
        return false;
    double value = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size())
        return false;
    out = value;
    return true;
}

// Whole number of a text of decimal digits (optional sign); def for anything else.
int strToIntDef(QStringView text, int def)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : def;
}

// Two digits at least; a larger part (a duration of 100 hours and more) keeps all its digits instead of
// failing the width check of KQUtils_IntToStrPad. Callers pass no negative values.
QString pad2(qint64 v)
{
    return v >= 0 && v <= 99 ? KQUtils_IntToStrPad(v, 2, QStringLiteral("0")) : QString::number(v);
}

EKQ_Exception convertError(const QString &message)
{
    return EKQ_Exception(message, QStringLiteral("EConvertError"));
}

// ---- Clock --------------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;
const Clock::time_point g_startMark = Clock::now();
std::atomic<Clock::rep> g_lapMark{g_startMark.time_since_epoch().count()};

double secondsBetween(Clock::rep from, Clock::rep to)
{
    const auto d = Clock::duration(to > from ? to - from : from - to);
    // Milliseconds resolution, as the rest of the program expects of this clock.
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) / 1000.0;
}

} // namespace

// ---- Numbers ------------------------------------------------------------------------------------------

void KQUtils_SetNumberSeparators(QChar decimal, QChar thousands)
{
    initSeparators();
    g_decimal = decimal.unicode();
    g_thousands = thousands.unicode();
}

QChar KQUtils_DecimalSeparator()
{
    initSeparators();
    return QChar(g_decimal.load());
}

QChar KQUtils_ThousandsSeparator()
{
    initSeparators();
    return QChar(g_thousands.load());
}

double KQUtils_StrToFloat(const QString &text, bool withThousands, double def)
{
    const QChar dec = KQUtils_DecimalSeparator();
    const QChar thousands = KQUtils_ThousandsSeparator();
    QString t = text;
    if (withThousands && !(thousands == QLatin1Char(',') && dec == QLatin1Char('.')))
        t.remove(QLatin1Char(','));
    t.replace(QLatin1Char('.'), dec);
    if (t.isEmpty())
        return 0.0;
    double value = 0;
    return readFloat(t, dec, value) ? value : def;
}

QString KQUtils_FloatToStr(double value, bool pointDecimal)
{
    QString s;
    if (std::isnan(value)) {
        s = QStringLiteral("NAN");
    } else if (std::isinf(value)) {
        s = value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    } else if (value == 0.0) {
        s = QStringLiteral("0");
    } else {
        const double a = std::fabs(value);
        // Fixed notation while the integer part has at most 15 digits and the value is at least 0.00001,
        // otherwise scientific ("1E20", "1.5E-7").
        const QString g = QString::number(value, 'e', 14);
        const qsizetype ePos = g.indexOf(QLatin1Char('e'));
        const int exponent = g.mid(ePos + 1).toInt();
        if (a >= 0.00001 && exponent < 15) {
            const int decimals = qMax(0, 14 - exponent);
            s = QString::number(value, 'f', decimals);
            if (s.contains(QLatin1Char('.'))) {
                while (s.endsWith(QLatin1Char('0')))
                    s.chop(1);
                if (s.endsWith(QLatin1Char('.')))
                    s.chop(1);
            }
        } else {
            QString mantissa = g.left(ePos);
            while (mantissa.endsWith(QLatin1Char('0')))
                mantissa.chop(1);
            if (mantissa.endsWith(QLatin1Char('.')))
                mantissa.chop(1);
            s = mantissa + QLatin1Char('E') + QString::number(exponent);
        }
    }
    if (!pointDecimal)
        s.replace(QLatin1Char('.'), KQUtils_DecimalSeparator());
    return s;
}

QVector<double> KQUtils_StrToFloatArray(const QString &text)
{
    const QStringList pieces = KQUtils_Split(text);
    QVector<double> result;
    result.reserve(pieces.size());
    for (const QString &piece : pieces)
        result.append(KQUtils_StrToFloat(piece, true, 0.0));
    return result;
}

QString KQUtils_IntToStrPad(qint64 value, int width, const QString &fill)
{
    QString s = QString::number(value);
    if (width == 0)
        return s;
    if (s.size() > width)
        throw EKQ_Exception(QStringLiteral("Zahl '") + s + QStringLiteral("' zu größ für Formatierunglänge ")
                            + QString::number(width) + QLatin1Char('!'));
    if (fill.isEmpty())
        return s; // nothing to pad with; padding would never reach the width
    while (s.size() < width)
        s.prepend(fill);
    return s;
}

int KQUtils_CountSubStr(const QString &sub, const QString &text, int max)
{
    if (sub.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = text.indexOf(sub, from);
        if (p < 0)
            break;
        ++count;
        if (max != 0 && count >= max)
            break;
        from = p + sub.size();
    }
    return count;
}

// ---- Dates and times ----------------------------------------------------------------------------------

namespace {

int digitsOrZero(QStringView part)
{
    for (const QChar c : part)
        if (!isDigit(c))
            return 0;
    return strToIntDef(part, 0);
}

QString openEnd(const QString &ymd)
{
    return ymd == QLatin1String("99999999") ? QStringLiteral("20991231") : ymd;
}

} // namespace

QDateTime KQUtils_YMDToDate(const QString &ymd)
{
    if (ymd.size() != 8 || ymd == QLatin1String("00000000"))
        return QDateTime::currentDateTime();
    const QString t = openEnd(ymd);
    const QStringView v(t);
    const int y = digitsOrZero(v.sliced(0, 4));
    const int m = digitsOrZero(v.sliced(4, 2));
    const int d = digitsOrZero(v.sliced(6, 2));
    const QDate date(y, m, d);
    if (!date.isValid() || y < 1)
        throw convertError(QStringLiteral("Ungültiges Argument zum Codieren des Datums: '") + ymd
                           + QLatin1Char('\''));
    return QDateTime(date, QTime(0, 0));
}

QString KQUtils_CheckYMD(const QString &ymd)
{
    const QString formal = QStringLiteral("Datum ist formal ungültig.");
    if (ymd.size() != 8)
        return formal;
    const QStringView v(ymd);
    const int y = digitsOrZero(v.sliced(0, 4));
    const int m = digitsOrZero(v.sliced(4, 2));
    const int d = digitsOrZero(v.sliced(6, 2));
    if (y < 1900 || y > 2099 || m < 1 || m > 12 || d < 1 || d > 31)
        return formal;
    if (!QDate::isValid(y, m, d))
        return QStringLiteral("Datum existiert nicht.");
    return QString();
}

QString KQUtils_YMDToDisplayDate(const QString &ymd)
{
    const QString t = openEnd(ymd);
    if (!KQUtils_CheckYMD(t).isEmpty())
        return QStringLiteral("00.00.0000");
    return t.mid(6, 2) + QLatin1Char('.') + t.mid(4, 2) + QLatin1Char('.') + t.left(4);
}

QString KQUtils_DisplayDateToYMD(const QString &text)
{
    const QString none = QStringLiteral("00000000");
    if (text.size() != 10)
        return none;
    const QString ymd = openEnd(text.mid(6, 4) + text.mid(3, 2) + text.left(2));
    if (ymd != none && !KQUtils_CheckYMD(ymd).isEmpty())
        return none;
    return ymd;
}

QString KQUtils_TimeStamp(const QDateTime &time, bool withDate, bool withTime, bool withSeconds)
{
    const QDateTime t = time.isValid() ? time : QDateTime::currentDateTime();
    QStringList parts;
    if (withDate)
        parts << t.toString(QStringLiteral("yyyyMMdd"));
    if (withTime)
        parts << t.toString(QStringLiteral("HHmm"));
    if (withSeconds)
        parts << t.toString(QStringLiteral("sszzz"));
    return parts.join(QLatin1Char('_'));
}

QDateTime KQUtils_StrToTimeToday(const QString &text)
{
    const QDate today = QDate::currentDate();
    QStringView h, n;
    if (text.size() == 4) {
        h = QStringView(text).sliced(0, 2);
        n = QStringView(text).sliced(2, 2);
    } else if (text.size() == 5 && text.at(2) == QLatin1Char(':')) {
        h = QStringView(text).sliced(0, 2);
        n = QStringView(text).sliced(3, 2);
    } else {
        return QDateTime(today, QTime(0, 0));
    }
    bool okH = false, okN = false;
    const int hours = h.toInt(&okH);
    const int minutes = n.toInt(&okN);
    if (!okH || !okN)
        throw convertError(QLatin1Char('\'') + (okH ? n : h).toString()
                           + QStringLiteral("' ist kein gültiger Integerwert"));
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return QDateTime(today, QTime(0, 0));
    return QDateTime(today, QTime(hours, minutes));
}

QString KQUtils_FloatHoursToHHMM(double value)
{
    if (!(value >= 0.0 && value < 24.0))
        return QStringLiteral("00:00");
    const int hours = int(value);
    int minutes = int(std::nearbyint((value - hours) * 60.0));
    if (minutes == 60)
        minutes = 59;
    return pad2(hours) + QLatin1Char(':') + pad2(minutes);
}

QString KQUtils_DecHoursToHHMM(const QString &text)
{
    return KQUtils_FloatHoursToHHMM(KQUtils_StrToFloat(text, true, INFINITY));
}

namespace {

// "hh:mm" to hours and minutes, each 99 when no number, then limited to 23 and 59.
bool parseHHMM(const QString &text, int &hours, int &minutes)
{
    if (text.size() != 5)
        return false;
    hours = qMin(strToIntDef(QStringView(text).sliced(0, 2), 99), 23);
    minutes = qMin(strToIntDef(QStringView(text).sliced(3, 2), 99), 59);
    return true;
}

} // namespace

QString KQUtils_HHMMToDecHours(const QString &text)
{
    int hours = 0, minutes = 0;
    if (!parseHHMM(text, hours, minutes))
        return QStringLiteral("0");
    return KQUtils_FloatToStr(hours + minutes / 60.0, true);
}

QString KQUtils_HHMMToMinutes(const QString &text)
{
    int hours = 0, minutes = 0;
    if (!parseHHMM(text, hours, minutes))
        return QStringLiteral("0");
    return QString::number(hours * 60 + minutes);
}

QString KQUtils_MinutesToHHMM(const QString &text)
{
    return KQUtils_IntMinutesToHHMM(strToIntDef(text, 0));
}

QString KQUtils_IntMinutesToHHMM(int minutes)
{
    // A negative count (a server value below midnight) is held at the bottom as 23 hours are at the top.
    if (minutes < 0)
        return QStringLiteral("00:00");
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (hours > 23)
        return QStringLiteral("23:59");
    return pad2(hours) + QLatin1Char(':') + pad2(rest);
}

// ---- Colours, sizes, durations ------------------------------------------------------------------------

QRgb KQUtils_StrToColor(const QString &text, bool whiteDefault)
{
    const int componentDefault = whiteDefault ? 255 : 0;
    const QRgb result = whiteDefault ? 0xFFFFFFFFu : 0xFF000000u;
    QString t = text;
    for (const char *prefix : {"RGB: ", "RGB:", "RGB ", "RGB"}) {
        const QLatin1String p(prefix);
        if (t.startsWith(p))
            t.remove(0, p.size());
    }
    t.append(QLatin1Char(' '));
    const QStringList pieces = KQUtils_Split(t);
    if (pieces.size() != 3)
        return result;
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = ((strToIntDef(pieces.at(i), componentDefault) % 256) + 256) % 256;
    return qRgba(c[0], c[1], c[2], 0xFF);
}

QString KQUtils_ByteSizeText(double bytes, bool shortForm)
{
    static const char *const shortUnits[] = {"B", "KB", "MB", "GB", "TB"};
    static const char *const longUnits[] = {"Bytes", "Kilobytes", "Megabytes", "Gigabytes", "Terabytes"};
    double value = bytes;
    int unit = 0;
    while (unit < 4 && value / 1024.0 >= 1.0) {
        value /= 1024.0;
        ++unit;
    }
    value = std::nearbyint(value * 100.0) / 100.0;
    return KQUtils_FloatToStr(value, false) + QLatin1Char(' ')
           + QLatin1String(shortForm ? shortUnits[unit] : longUnits[unit]);
}

QString KQUtils_DurationText(int seconds, bool shortForm)
{
    if (seconds < 0)
        return QString();
    const int secs = seconds % 60;
    const int mins = (seconds / 60) % 60;
    const int hours = seconds / 3600;
    QString s;
    if (!shortForm) {
        if (hours > 0)
            s += pad2(hours) + QLatin1Char('h');
        // Minutes also between hours and seconds, so that 60 hours read "60h00m00s".
        if (hours > 0 || mins > 0)
            s += pad2(mins) + QLatin1Char('m');
        return s + pad2(secs) + QLatin1Char('s');
    }
    if (hours >= 1)
        return QLatin1Char('>') + QString::number(hours) + QLatin1Char('h');
    if (seconds >= 180)
        return QLatin1Char('>') + QString::number(seconds / 60) + QLatin1Char('m');
    if (mins > 0)
        s += QString::number(mins) + QLatin1Char('m');
    return s + pad2(secs) + QLatin1Char('s');
}

double KQUtils_DistanceFromDb(double dB, double n)
{
    return std::pow(10.0, dB / (10.0 * n));
}

double KQUtils_DbFromDistance(double distance, double n)
{
    return 10.0 * n * std::log10(distance);
}

QMarginsF KQUtils_RectAll(qreal value)
{
    return QMarginsF(value, value, value, value);
}

bool KQUtils_IsCapsLockOn()
{
    return false;
}

// ---- Clock and system ---------------------------------------------------------------------------------

double KQUtils_ElapsedTime(int mode)
{
    const Clock::rep now = Clock::now().time_since_epoch().count();
    switch (mode) {
    case 0:
        return secondsBetween(g_lapMark.exchange(now), now);
    case 1:
        return secondsBetween(g_lapMark.load(), now);
    case 2:
        return std::floor(secondsBetween(g_lapMark.load(), now) / 3600.0);
    case 3:
        return secondsBetween(g_startMark.time_since_epoch().count(), now);
    default:
        return -1.0;
    }
}

QString KQUtils_OSErrorText(const QString &text, int code)
{
    return QStringLiteral("Technischer OS-Fehlercode = ") + QString::number(code) + QStringLiteral(" (")
           + text + QStringLiteral("):") + QChar(0x008A) + qt_error_string(code);
}

QString KQUtils_LastOSErrorText(const QString &text)
{
    return KQUtils_OSErrorText(text, errno);
}
