// List texts, name/value string lists, property strings and display texts.
#include "foundation/text_utils.h"

#include "foundation/coding.h"
#include "foundation/error_handler.h"
#include "foundation/number_utils.h"

#include <cmath>
#include <limits>

void KQUtils_Split(QStringList &list, const QString &text)
{
    list.clear();
    const qsizetype len = text.size();
    if (len <= 1)
        return;
    const QChar sep = text.at(len - 1);
    const QStringView view(text);
    qsizetype start = 0;
    // The text ends with the separator, so every search finds one; the last piece ends at len - 1.
    while (start < len) {
        qsizetype p = view.indexOf(sep, start);
        if (p < 0)
            p = len;
        list.append(view.sliced(start, p - start).toString());
        start = p + 1;
    }
}

QStringList KQUtils_Split(const QString &text)
{
    QStringList list;
    KQUtils_Split(list, text);
    return list;
}

// ---- KQStringList -------------------------------------------------------------------------------------

KQStringList::KQStringList(QChar nameValueSeparator, QChar lineBreak)
    : m_nameValueSeparator(nameValueSeparator)
    , m_lineBreak(lineBreak)
{}

QString KQStringList::text() const
{
    qsizetype total = 0;
    for (const QString &line : *this)
        total += line.size() + 1;
    QString result;
    result.reserve(total);
    for (const QString &line : *this) {
        result += line;
        result += m_lineBreak;
    }
    return result;
}

void KQStringList::setText(const QString &text)
{
    clear();
    if (text.isEmpty())
        return;
    const bool crlf = m_lineBreak == QLatin1Char('\n');
    const QStringView view(text);
    qsizetype start = 0;
    const qsizetype len = text.size();
    while (start < len) {
        qsizetype p = view.indexOf(m_lineBreak, start);
        if (p < 0)
            p = len;
        QStringView line = view.sliced(start, p - start);
        if (crlf && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        append(line.toString());
        start = p + 1;
    }
}

QString KQStringList::nameAt(qsizetype i) const
{
    const QString &line = at(i);
    const qsizetype p = line.indexOf(m_nameValueSeparator);
    return p < 0 ? QString() : line.left(p);
}

QString KQStringList::valueAt(qsizetype i) const
{
    const QString &line = at(i);
    const qsizetype p = line.indexOf(m_nameValueSeparator);
    return p < 0 ? QString() : line.mid(p + 1);
}

qsizetype KQStringList::indexOfName(const QString &name) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        const QString &line = at(i);
        const qsizetype p = line.indexOf(m_nameValueSeparator);
        if (p >= 0 && QStringView(line).left(p).compare(name, m_nameCase) == 0)
            return i;
    }
    return -1;
}

QString KQStringList::value(const QString &name) const
{
    const qsizetype i = indexOfName(name);
    return i < 0 ? QString() : valueAt(i);
}

void KQStringList::UpdatePair(const QString &name, const QString &value, int index)
{
    const auto tail = [&] { return QStringLiteral("\nName:\n%1\nValue:\n%2").arg(name, value); };
    const auto check = [&](const QString &label, const QString &checked) {
        if (checked.contains(m_nameValueSeparator))
            throw EKQ_Exception(label + QStringLiteral(" contains NameValueSeparator '")
                                    + m_nameValueSeparator + QLatin1Char('\'') + tail(),
                                QStringLiteral("Exception"));
        if (checked.contains(m_lineBreak))
            throw EKQ_Exception(label + QStringLiteral(" '") + checked
                                    + QStringLiteral("' contains LineBreak") + tail(),
                                QStringLiteral("Exception"));
    };
    check(QStringLiteral("Name"), name);
    check(QStringLiteral("Value"), value);

    const QString line = name + m_nameValueSeparator + value;
    const qsizetype i = indexOfName(name);
    if (i >= 0) {
        replace(i, line);
        return;
    }
    if (index == INT_MAX)
        append(line);
    else if (index >= 0)
        insert(qMin<qsizetype>(index, size()), line);
}

void KQStringList::AppendValue(const QString &name, const QString &value, QChar appendChar)
{
    if (appendChar.isNull()) {
        for (const QChar c : {QChar(0x008A), QChar(0x009B), QChar(0x009C)}) {
            if (c != m_nameValueSeparator && c != m_lineBreak) {
                appendChar = c;
                break;
            }
        }
    }
    if (appendChar.isNull())
        throw EKQ_Exception(QStringLiteral("NoAppendChar"), QStringLiteral("Exception"));
    if (appendChar == m_nameValueSeparator)
        throw EKQ_Exception(QStringLiteral("AppendChar=NameValueSeparator"), QStringLiteral("Exception"));
    if (appendChar == m_lineBreak)
        throw EKQ_Exception(QStringLiteral("AppendChar=LineBreak"), QStringLiteral("Exception"));

    const QString current = this->value(name);
    const QString element = appendChar + value + appendChar;
    if ((appendChar + current).contains(element))
        return;
    UpdatePair(name, current + value + appendChar, INT_MAX);
}

KQStringList Create_KQListe()
{
    return KQStringList(KQ_LIST_NAME_VALUE_SEP, KQ_LIST_LINE_BREAK);
}

// ---- Property strings ---------------------------------------------------------------------------------

void KQUtils_OptionNormalize(QString &text)
{
    if (text.isEmpty())
        return;
    if (!text.startsWith(QLatin1Char(';')))
        text.prepend(QLatin1Char(';'));
    if (!text.endsWith(QLatin1Char(';')))
        text.append(QLatin1Char(';'));
}

namespace {

// Position of ";" + key + sep in the normalised text, or -1. Searches without building the needle.
qsizetype findEntry(QStringView text, QStringView key, QChar sep)
{
    const qsizetype keyLen = key.size();
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = text.indexOf(QLatin1Char(';'), from);
        if (p < 0 || p + keyLen + 1 >= text.size())
            return -1;
        if (text.at(p + 1 + keyLen) == sep && text.sliced(p + 1, keyLen) == key)
            return p;
        from = p + 1;
    }
}

QString optionValueNormalised(const QString &text, const QString &key)
{
    qsizetype p = findEntry(text, key, QLatin1Char('='));
    if (p < 0)
        p = findEntry(text, key, QLatin1Char(':'));
    if (p < 0)
        return QString();
    QStringView rest = QStringView(text).sliced(p + key.size() + 2);
    qsizetype end = -1;
    if (rest.startsWith(QLatin1Char('"'))) {
        rest = rest.sliced(1);
        end = rest.indexOf(QLatin1Char('"'));
    }
    if (end < 0)
        end = rest.indexOf(QLatin1Char(';'));
    return (end < 0 ? rest : rest.left(end)).toString();
}

int roundedOrZero(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r < double(std::numeric_limits<int>::min()) || r > double(std::numeric_limits<int>::max()))
        return 0;
    return int(r);
}

} // namespace

QString KQUtils_OptionValue(QString &options, const QString &key)
{
    if (options.isEmpty())
        return QString();
    KQUtils_OptionNormalize(options);
    return optionValueNormalised(options, key);
}

QString KQUtils_OptionValue(const QString &options, const QString &key)
{
    QString copy = options;
    return KQUtils_OptionValue(copy, key);
}

bool KQUtils_OptionFlag(QString &options, const QString &key)
{
    if (options.isEmpty())
        return false;
    KQUtils_OptionNormalize(options);
    return findEntry(options, key, QLatin1Char(';')) >= 0;
}

bool KQUtils_OptionFlag(const QString &options, const QString &key)
{
    QString copy = options;
    return KQUtils_OptionFlag(copy, key);
}

int KQUtils_OptionInt(QString &options, const QString &key)
{
    const QString value = KQUtils_OptionValue(options, key);
    if (value.isEmpty())
        return 0;
    return roundedOrZero(KQUtils_StrToFloat(value, false, 0.0));
}

int KQUtils_OptionInt(const QString &options, const QString &key)
{
    QString copy = options;
    return KQUtils_OptionInt(copy, key);
}

// ---- Display texts ------------------------------------------------------------------------------------

QString KQUtils_TrimLineBreaksLeft(const QString &text)
{
    qsizetype start = 0;
    while (text.size() - start > 1 && text.at(start) == QLatin1Char('\n'))
        ++start;
    return start == 0 ? text : text.mid(start);
}

QString KQUtils_TrimLineBreaksRight(const QString &text)
{
    qsizetype len = text.size();
    while (len > 1 && text.at(len - 1) == QLatin1Char('\n'))
        --len;
    if (len == 1 && text.at(0) == QLatin1Char('\n'))
        return QString();
    return len == text.size() ? text : text.left(len);
}

QString KQUtils_ServerTextToGUI(const QString &text, bool doubleAmp)
{
    QString result = text;
    result.replace(QChar(0x0080), QChar(0x20AC));
    result.replace(QChar(0x008A), QLatin1Char('\n'));
    result.replace(QChar(0x009B), QChar(0x203A));
    if (doubleAmp)
        result.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return KQUtils_TrimLineBreaksRight(KQUtils_TrimLineBreaksLeft(result));
}

// ---- Bounded texts ------------------------------------------------------------------------------------

QString KQUtils_CutMiddle(const QString &text, qsizetype head, qsizetype tail)
{
    constexpr qsizetype ellipsis = 3;
    head = qMax<qsizetype>(head, 0);
    tail = qMax<qsizetype>(tail, 0);
    // Compared without adding the bounds up: head or tail may be near the largest size.
    const qsizetype room = text.size() - ellipsis;
    if (room <= head || room - head <= tail)
        return text;
    qsizetype tailStart = text.size() - tail;
    // Never cut a character out of a surrogate pair.
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(tailStart).isLowSurrogate())
        ++tailStart;
    return text.left(head) + QStringLiteral(" \u2026 ") + text.mid(tailStart);
}

QString KQUtils_QuoteBounded(const QString &text)
{
    return KQUtils_CutMiddle(text, KQ_QUOTE_HEAD, KQ_QUOTE_TAIL);
}

QString KQUtils_ReportTextBounded(const QString &text)
{
    return KQUtils_CutMiddle(text, KQ_REPORT_TEXT_HEAD, KQ_REPORT_TEXT_TAIL);
}

// ---- Byte texts and hex -------------------------------------------------------------------------------

QByteArray KQUtils_StrToBytes(const QString &text)
{
    return KQ_TextToBytes(text);
}

QString KQUtils_BytesToStr(const QByteArray &bytes)
{
    return KQ_BytesToText(bytes);
}

QString KQUtils_BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString KQUtils_StrToHex(const QString &text)
{
    return KQUtils_BytesToHex(KQ_TextToBytes(text));
}
