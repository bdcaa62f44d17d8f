// Conversions between the server's text forms and numbers, dates, times, colours and sizes; the
// elapsed-time clock behind every time-out; duration and byte-size texts. The server writes numbers with
// "." as decimal point, dates as "yyyymmdd" ("99999999" = open end) and times as "hh:mm".
#pragma once

#include <QDateTime>
#include <QMarginsF>
#include <QRgb>
#include <QString>
#include <QVector>

// ---- Numbers ------------------------------------------------------------------------------------------

// Reads a number written with "." as decimal point. With withThousands, and unless the program's separators
// are "," (thousands) and "." (decimal), every "," is removed first. An empty text reads as 0; a text that
// is no number gives def. Never throws.
double KQUtils_StrToFloat(const QString &text, bool withThousands = false, double def = 0.0);
// General format, up to 15 significant digits, no thousands separators; with pointDecimal the decimal
// point is "." whatever the locale, otherwise the program's decimal separator.
QString KQUtils_FloatToStr(double value, bool pointDecimal = true);
// The list text (split at its last character), each piece read with withThousands and default 0.
QVector<double> KQUtils_StrToFloatArray(const QString &text);
// Decimal text of value, fill put in front up to width; width 0 returns it as is. Throws EKQ_Exception
// ("Zahl '...' zu größ für Formatierunglänge N!") when the text is longer than width.
QString KQUtils_IntToStrPad(qint64 value, int width, const QString &fill = QStringLiteral("0"));
// Non-overlapping occurrences of sub in text from the left, stopping at max when max is not 0.
int KQUtils_CountSubStr(const QString &sub, const QString &text, int max = 0);

// The program's number format: copied from the system locale on first use. Tests and the start sequence may
// set it (decimal and thousands separator).
void KQUtils_SetNumberSeparators(QChar decimal, QChar thousands);
QChar KQUtils_DecimalSeparator();
QChar KQUtils_ThousandsSeparator();

// ---- Dates and times ----------------------------------------------------------------------------------

// "yyyymmdd" (other than "00000000") as that day at midnight; a non-existent date throws EKQ_Exception
// (class "EConvertError"); any other text gives now.
QDateTime KQUtils_YMDToDate(const QString &ymd);
// Empty when valid; "Datum ist formal ungültig." or "Datum existiert nicht.".
QString KQUtils_CheckYMD(const QString &ymd);
// "yyyymmdd" to "dd.mm.yyyy" ("99999999" counts as "20991231"); anything invalid gives "00.00.0000".
QString KQUtils_YMDToDisplayDate(const QString &ymd);
// "dd.mm.yyyy" to "yyyymmdd"; another length or an invalid date gives "00000000".
QString KQUtils_DisplayDateToYMD(const QString &text);
// "yyyymmdd", "hhnn" and "sszzz" (those asked for) joined by "_"; a null time means now.
QString KQUtils_TimeStamp(const QDateTime &time = QDateTime(), bool withDate = true, bool withTime = true,
                          bool withSeconds = true);
// "hhnn" or "hh:nn" as today plus that time; out-of-range parts or another length give today at midnight;
// non-digits throw EKQ_Exception (class "EConvertError").
QDateTime KQUtils_StrToTimeToday(const QString &text);
// Decimal hours (with "." as decimal point) to "hh:mm".
QString KQUtils_DecHoursToHHMM(const QString &text);
// 0 <= value < 24 to "hh:mm" (minutes rounded, 60 becomes 59); anything else "00:00".
QString KQUtils_FloatHoursToHHMM(double value);
// "hh:mm" to decimal hours with "." (hours at most 23, minutes at most 59); another length gives "0".
QString KQUtils_HHMMToDecHours(const QString &text);
// "hh:mm" to minutes since midnight; another length gives "0".
QString KQUtils_HHMMToMinutes(const QString &text);
// Minutes (text, 0 when no number) to "hh:mm".
QString KQUtils_MinutesToHHMM(const QString &text);
// Minutes to "hh:mm"; above 23 hours "23:59", below 0 "00:00".
QString KQUtils_IntMinutesToHHMM(int minutes);

// ---- Colours, sizes, durations ------------------------------------------------------------------------

// "RGB: r g b" (prefixes "RGB: ", "RGB:", "RGB ", "RGB" optional) to opaque ARGB; anything else ("NONE"
// included) gives opaque black, or white with whiteDefault.
QRgb KQUtils_StrToColor(const QString &text, bool whiteDefault = false);
// "1.5 KB" / "1.5 Kilobytes" (the number in the program's number format).
QString KQUtils_ByteSizeText(double bytes, bool shortForm = true);
// Long form "01h02m05s" ("60h00m00s", "05s", "100h00m00s"), short form ">60h", ">5m", "2m30s", "09s";
// negative seconds give an empty text.
QString KQUtils_DurationText(int seconds, bool shortForm = false);
// 10 ^ (dB / (10 * n)).
double KQUtils_DistanceFromDb(double dB, double n);
// 10 * n * log10(distance).
double KQUtils_DbFromDistance(double distance, double n);
// Four equal sides (margins and paddings).
QMarginsF KQUtils_RectAll(qreal value);
// Always false on this platform.
bool KQUtils_IsCapsLockOn();

// ---- Clock and system ---------------------------------------------------------------------------------

// Monotonic clock. 0: seconds since the lap mark, then lap mark := now; 1: seconds since the lap mark;
// 2: whole hours since the lap mark; 3: seconds since program start; other modes: -1. Thread-safe.
double KQUtils_ElapsedTime(int mode);
// "Technischer OS-Fehlercode = <code> (<text>):" U+008A and the system's message for the code.
QString KQUtils_OSErrorText(const QString &text, int code);
// The same with the calling thread's errno.
QString KQUtils_LastOSErrorText(const QString &text);
