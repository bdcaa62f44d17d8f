// Number fields: the number format word, the number form of a text, and digit, sign, separator,
// Backspace and Delete placement. Positions here are 1-based: the caret stands before character pos.
#include "controls/input_formats.h"

#include "foundation/number_utils.h"

#include <QtGlobal>

namespace {

// Accepts ASCII digits only, unlike QChar::isDigit, which also takes digits of other scripts;
// digitsValue relies on this when it subtracts the code of '0'.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The value of a digit string ("" is 0); long strings only need to compare with the format's limit.
long double digitsValue(const QString &digits)
{
    long double v = 0;
    for (QChar c : digits)
        if (isDigit(c))
            v = v * 10 + (c.unicode() - '0');
    return v;
}

bool allZero(const QString &digits)
{
    for (QChar c : digits)
        if (c != QLatin1Char('0'))
            return false;
    return true;
}

} // namespace

bool KQEingabe_IsNumberFormat(const QString &format)
{
    if (format.isEmpty())
        return false;
    int points = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('0') || c == QLatin1Char('#'))
            continue;
        if (c == QLatin1Char('-') && i == 0)
            continue;
        if (c == QLatin1Char(',') && i > 0)
            continue;
        if (c == QLatin1Char('.') && i > 0 && ++points == 1)
            continue;
        return false;
    }
    QString digits = format;
    digits.remove(QLatin1Char(','));
    digits.remove(QLatin1Char('-'));
    digits.remove(QLatin1Char('.'));
    digits.replace(QLatin1Char('#'), QLatin1Char('0'));
    bool ok = false;
    digits.toDouble(&ok);
    return ok && !digits.isEmpty();
}

// Fills FNummer from the format word in a fixed order: thousands separators, sign, leading "#",
// then the widths. "#,##0.00" becomes "###0.00", which gives 4 integer digits, 2 decimals, no zero
// fill and the maximum 9999.99.
void CKQEingabeLogik::KQ_ParseNumberFormat()
{
    RKQEingabe_Nummer &n = FNummer;
    n = RKQEingabe_Nummer();
    QString fi = FKQFormat.Format;
    FKQFormat.FormatInput = fi;
    FInputMaxLength = int(fi.size());
    if (FKQFormat.FormatCheckType == teefc_Prompt)
        FInputMaxLength -= int(fi.count(QLatin1Char(',')));
    if (fi.contains(QLatin1Char(','))) {
        n.hat_tausend_trenner = true;
        fi.remove(QLatin1Char(','));
    }
    // The sign has to go before the "#" test and the counting, or "-#0.00" would look like a fixed
    // format with one integer digit too many.
    if (fi.startsWith(QLatin1Char('-'))) {
        n.negativ = true;
        fi.remove(0, 1);
        ++FInputMaxLength;
    }
    if (fi.startsWith(QLatin1Char('#'))) {
        n.fix = false;
        n.InputType = teent_hinten;
    }
    n.anz_vorkomma = int(fi.size());
    // p is the 1-based place of the point, 0 if there is none. For "###0.00" the size is 7 and p
    // is 5: 7 - 5 = 2 decimals and 7 - 2 - 1 = 4 integer digits.
    const int p = int(fi.indexOf(QLatin1Char('.'))) + 1;
    if (p > 0) {
        n.anz_dec = int(fi.size()) - p;
        n.anz_vorkomma = n.anz_vorkomma - n.anz_dec - 1;
        if (p < fi.size() && fi.at(p) == QLatin1Char('#'))
            n.InputType = teent_dz;
    }
    n.anz_vorkomma = qMax(1, n.anz_vorkomma);
    if (n.anz_vorkomma > 1 && n.InputType == teent_vorne)
        n.InputType = teent_hinten;
    n.max_txt = QString(n.anz_vorkomma, QLatin1Char('9'));
    if (n.anz_dec != 0)
        n.max_txt += KQUtils_DecimalSeparator() + QString(n.anz_dec, QLatin1Char('9'));
    QString maxPoint = QString(n.anz_vorkomma, QLatin1Char('9'));
    if (n.anz_dec != 0)
        maxPoint += QLatin1Char('.') + QString(n.anz_dec, QLatin1Char('9'));
    n.max = maxPoint.toDouble();
    n.min = 0;
    n.min_txt = QStringLiteral("0");
    if (n.negativ) {
        n.min = -n.max;
        n.min_txt = QLatin1Char('-') + n.max_txt;
    }
    FKQFormat.FormatInput = fi;
}

// Rebuilds the text in the shape of the format and shifts the caret by the characters gained or
// lost, summed in moved. With "#,##0.00" the text "1234.5" and caret 3 become "1,234.50" and caret
// 4. An integer part above the limit turns into nines, so 12345 gives 9,999.00. A caret of 0 on
// entry is not tracked and stays 0.
void CKQEingabeLogik::KQ_FormatNumberText(QString &text, int &caret) const
{
    const RKQEingabe_Nummer &n = FNummer;
    const QChar dec = KQUtils_DecimalSeparator();
    const QChar thou = KQUtils_ThousandsSeparator();
    const bool track = caret != 0;
    int moved = 0;
    // 1. sign and digits.
    QString sign;
    QString body;
    bool decSeen = false;
    for (QChar c : text) {
        if (isDigit(c)) {
            body += c;
        } else if (c == dec && !decSeen) {
            body += c;
            decSeen = true;
        } else if (c == QLatin1Char('-')) {
            sign = QStringLiteral("-");
        } else {
            // Old thousands separators are dropped here and the new ones counted again in step 9,
            // so an unchanged grouping leaves the caret where it was.
            --moved;
        }
    }
    // 2.
    if (!n.negativ)
        sign.clear();
    // 3.
    const int d = int(body.indexOf(dec));
    QString intPart = d >= 0 ? body.left(d) : body;
    QString decPart = d >= 0 ? body.mid(d + 1) : QString();
    // 4.
    if (digitsValue(intPart) == 0)
        intPart.clear();
    else if (digitsValue(intPart) > n.max)
        intPart = QString(n.anz_vorkomma, QLatin1Char('9'));
    // 5.
    if (allZero(decPart))
        decPart.clear();
    // Decimals are cut, not rounded: with two places 1.999 becomes 1.99, and 1.5 is filled up to
    // 1.50.
    decPart = decPart.left(n.anz_dec);
    while (decPart.size() < n.anz_dec)
        decPart += QLatin1Char('0');
    // 6.
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    else if (intPart.size() > n.anz_vorkomma)
        intPart = intPart.right(n.anz_vorkomma);
    // 7.
    if (n.fix) {
        while (intPart.size() < n.anz_vorkomma)
            intPart.prepend(QLatin1Char('0'));
    } else {
        // Stops at one character, so a plain "0" survives; "0012" becomes "12" and takes the caret
        // two places back.
        while (intPart.size() >= 2 && intPart.startsWith(QLatin1Char('0'))) {
            intPart.remove(0, 1);
            --moved;
        }
    }
    // 8. Only a number that is zero as a whole drops its sign: -0.50 stays negative.
    if (!sign.isEmpty() && allZero(intPart) && allZero(decPart)) {
        sign.clear();
        --moved;
    }
    // 9.
    if (n.hat_tausend_trenner && !thou.isNull()) {
        // Groups are cut from the right: "1234567" gives "567", "234" and "1", hence "1,234,567"
        // and two more places for the caret.
        QString grouped;
        int count = 0;
        for (int i = int(intPart.size()); i > 0; i -= 3) {
            const int from = qMax(0, i - 3);
            grouped.prepend(intPart.mid(from, i - from));
            if (from > 0) {
                grouped.prepend(thou);
                ++count;
            }
        }
        intPart = grouped;
        moved += count;
    }
    // 10.
    text = sign + intPart;
    if (n.anz_dec != 0)
        text += dec + decPart;
    if (track)
        caret = qBound(1, caret + moved, int(text.size()) + 1);
}

// Applies one typed character to a copy of the text and a 1-based caret, and stores both through
// KQ_SetInputText. The cases are tried in order and each returns: sign, separator, new figure,
// partial selection, plain digit. A null c deletes the selection, which is how KQ_NumberDeleteKey
// uses it. Other characters are not refused here, so callers must pass a digit, "-", the decimal
// separator or null.
void CKQEingabeLogik::KQ_NumberKey(QChar c)
{
    const RKQEingabe_Nummer &n = FNummer;
    const QChar dec = KQUtils_DecimalSeparator();
    const QChar thou = KQUtils_ThousandsSeparator();
    const RKQEingabeEdit e = KQ_EditState();
    QString s = e.Text.isEmpty() ? QStringLiteral("0") : e.Text;
    int pos = e.Caret + 1;
    const bool allSelected = e.SelLength > 0 && e.SelLength >= e.Text.size();

    // The helpers capture s and pos by reference and compute afresh on each call, so they follow
    // the changes made below. sepPos is 0 without a separator.
    const auto sepPos = [&] { return int(s.indexOf(dec)) + 1; };
    const auto signLen = [&] { return s.startsWith(QLatin1Char('-')) ? 1 : 0; };
    // Directly behind the separator counts as decimals, directly before it as integer: in "1.50"
    // these are caret 3 and caret 2.
    const auto inDec = [&] {
        const int p = sepPos();
        return p > 0 && p < pos;
    };
    const auto intDigits = [&] {
        const int p = sepPos();
        QString t = p > 0 ? s.left(p - 1) : s;
        t.remove(QLatin1Char('-'));
        if (!thou.isNull())
            t.remove(thou);
        return t;
    };
    const auto decDigits = [&] {
        const int p = sepPos();
        return p > 0 ? s.mid(p) : QString();
    };
    const auto isFull = [&] {
        const int maxLen = FInputMaxLength - ((n.negativ && signLen() == 0) ? 1 : 0);
        return s.size() >= maxLen;
    };
    const auto intFull = [&] {
        if (n.InputType == teent_vorne)
            return false;
        // A zero-filled format has room as long as its first digit is 0: "012" takes one more
        // digit, "123" does not.
        if (n.fix) {
            const int i = signLen();
            return i < s.size() && s.at(i) != QLatin1Char('0') && isDigit(s.at(i));
        }
        return intDigits().size() >= n.anz_vorkomma;
    };

    // 2. The sign.
    if (c == QLatin1Char('-')) {
        if (!n.negativ)
            return;
        if (signLen()) {
            s.remove(0, 1);
            pos = qMax(1, pos - 1);
        } else {
            s.prepend(QLatin1Char('-'));
            ++pos;
        }
        if (allSelected)
            pos = sepPos() > 0 ? sepPos() : int(s.size()) + 1;
        KQ_SetInputText(s, false, pos);
        return;
    }
    // 3. The decimal separator only moves the caret.
    if (c == dec) {
        if (n.anz_dec == 0)
            return;
        const int p = sepPos();
        if (p == 0)
            return;
        // A teent_dz field switches between the end of the text and the place before the
        // separator, the others between the two sides of the separator.
        if (n.InputType == teent_dz)
            pos = pos == s.size() + 1 ? p : int(s.size()) + 1;
        else
            pos = pos == p + 1 ? p : p + 1;
        KQ_SetInputText(s, false, pos);
        return;
    }
    const QString digit = c.isNull() ? QString() : QString(c);
    // 4. A new figure.
    const bool intZero = digitsValue(intDigits()) == 0 && !inDec();
    // A zero integer part is replaced, not extended: 3 typed before the point of "0.50" gives
    // "3.50". With everything selected the old sign and decimals go as well.
    if (allSelected || intZero) {
        const QString keepSign = (!allSelected && signLen()) ? QStringLiteral("-") : QString();
        QString t;
        if (allSelected || allZero(decDigits())) {
            t = digit.isEmpty() ? QStringLiteral("0") : digit;
            pos = 2;
            // The caret goes behind the zero-filled integer part, so 5 in a "000" field puts it at
            // 4, the end of "005".
            if (n.fix && n.InputType != teent_vorne)
                pos = n.anz_vorkomma + 1;
            if (n.InputType == teent_dz) {
                while (t.size() < n.anz_dec)
                    t.prepend(QLatin1Char('0'));
                t = QStringLiteral("0") + dec + t;
                pos = int(t.size()) + 1;
            } else if (n.InputType == teent_vorne && n.fix) {
                while (t.size() < n.anz_vorkomma)
                    t += QLatin1Char('0');
            }
        } else {
            t = (digit.isEmpty() ? QStringLiteral("0") : digit) + dec + decDigits();
            pos = 2;
            if (n.InputType == teent_dz)
                pos = int(t.size()) + 1;
        }
        if (!keepSign.isEmpty()) {
            t.prepend(keepSign);
            ++pos;
        }
        KQ_SetInputText(t, false, pos);
        return;
    }
    // 5. A partial selection.
    if (e.SelLength > 0) {
        int selStart = e.SelStart + 1;
        int selLen = e.SelLength;
        if (selStart <= s.size() && s.at(selStart - 1) == dec) {
            ++selStart;
            --selLen;
        }
        const QString sel = s.mid(selStart - 1, selLen);
        const int q = int(sel.indexOf(dec)) + 1;
        // pos has to be set before caretInInt is read, because inDec looks at pos.
        pos = selStart;
        const bool caretInInt = !inDec();
        QString repl = digit;
        // Overwritten places become zeros so that the digits behind them keep theirs: "1.5"
        // selected in "1.50" and 7 typed gives "7.00".
        if (n.InputType == teent_vorne) {
            for (int k = 2; k <= selLen; ++k)
                repl += k == q ? QString(dec) : QStringLiteral("0");
            if (digit.isEmpty() && q == 1)
                repl.prepend(dec);
        } else if (q > 0) {
            // Without the separator, integer digits and decimals would run together: "2.3"
            // selected in "12.34" and 5 typed gives "15.4".
            repl += dec;
        }
        s = s.left(selStart - 1) + repl + s.mid(selStart - 1 + selLen);
        pos = selStart + int(digit.size());
        if (n.fix && n.InputType != teent_vorne) {
            // The zero fill pushes the digits right again: replacing "23" of "123" by 5 leaves
            // "15", which fills up to "015", so the caret goes from 3 to 4.
            if (q == 0 && caretInInt)
                pos += selLen - 1;
            else if (q > 0)
                pos += selLen - q - 2;
        }
        KQ_SetInputText(s, false, qMax(1, pos));
        return;
    }
    if (digit.isEmpty()) {
        KQ_SetInputText(s, false, pos);
        return;
    }
    // 6. A digit without selection.
    if (pos <= s.size() && !thou.isNull() && s.at(pos - 1) == thou)
        ++pos;
    if (signLen() && pos == 1)
        pos = 2;
    if (pos == 1 && n.fix && n.InputType != teent_vorne) {
        if (n.InputType == teent_dz)
            pos = int(s.size()) + 1;
        else
            pos = sepPos() > 0 ? sepPos() : int(s.size()) + 1;
    }
    // Before the separator of a full integer part the digit goes to the first decimal: 7 typed
    // into "1234.50" gives "1234.70".
    if (intFull() && n.anz_dec > 0 && n.InputType != teent_dz && sepPos() > 0 && pos == sepPos())
        pos = sepPos() + 1;
    if (n.InputType == teent_dz && sepPos() > 0 && pos == sepPos() + 1)
        pos = sepPos();
    if (!inDec()) {
        const int intEnd = sepPos() > 0 ? sepPos() : int(s.size()) + 1;
        if (intFull()) {
            if (n.InputType == teent_dz) {
                pos = int(s.size()) + 1; // into the decimals, where a full integer part takes nothing
            } else if (!n.fix) {
                // At the end of a full integer part the last digit is replaced, so 9 after "1,234"
                // gives "1,239"; further left the digit at the caret is overtyped. A full
                // zero-filled part keeps its text.
                if (pos >= intEnd) {
                    s[intEnd - 2] = c;
                } else {
                    s[pos - 1] = c;
                    ++pos;
                }
            }
        } else {
            // Must be read before the insertion lengthens the text. In a "000" field "005" plus 3
            // becomes "0053", and dropping the first digit leaves "053" with the caret still at 4.
            const bool full = isFull();
            s.insert(pos - 1, c);
            if (!n.fix)
                ++pos;
            if (full) {
                const int first = signLen();
                s.remove(first, 1);
                if (!n.fix)
                    --pos;
            }
        }
    } else if (n.InputType != teent_dz) {
        if (pos <= s.size()) {
            s[pos - 1] = c;
            ++pos;
        }
    } else if (!intFull()) {
        // The running figure moves left by one place: "0.05" plus 3 at the end turns into "00.5"
        // and then "00.53". The caret is kept as a distance from the end because the front may
        // change its length.
        const int fromEnd = int(s.size()) + 1 - pos;
        if (n.fix)
            s.remove(signLen(), 1);
        int p = sepPos();
        if (p > 0 && p < s.size()) {
            const QChar first = s.at(p);
            s.remove(p, 1);
            s.insert(p - 1, first);
        }
        p = sepPos();
        const int at = qBound(p, int(s.size()) - fromEnd + 1, int(s.size()));
        s.insert(at, c);
        pos = int(s.size()) + 1 - fromEnd;
    }
    KQ_SetInputText(s, false, qMax(1, pos));
}

// Handles Backspace and treats any other key as Delete. A digit is overwritten with 0 where its
// place must remain and removed elsewhere; in teent_dz decimals the figure moves right to close
// the gap.
void CKQEingabeLogik::KQ_NumberDeleteKey(int key)
{
    const RKQEingabe_Nummer &n = FNummer;
    const QChar dec = KQUtils_DecimalSeparator();
    const QChar thou = KQUtils_ThousandsSeparator();
    const RKQEingabeEdit e = KQ_EditState();
    if (e.SelLength > 0) {
        KQ_NumberKey(QChar());
        return;
    }
    QString s = e.Text.isEmpty() ? QStringLiteral("0") : e.Text;
    int pos = e.Caret + 1;
    const auto sepPos = [&] { return int(s.indexOf(dec)) + 1; };
    const auto signLen = [&] { return s.startsWith(QLatin1Char('-')) ? 1 : 0; };
    const auto intIsZero = [&] {
        const int p = sepPos();
        QString t = p > 0 ? s.left(p - 1) : s;
        t.remove(QLatin1Char('-'));
        return t == QLatin1String("0");
    };
    // The teent_dz shift: the last integer digit becomes the first decimal.
    const auto dzShift = [&] {
        // The zero in front makes up for the digit just removed, so a fixed format keeps its
        // width.
        if (n.fix)
            s.insert(signLen(), QLatin1Char('0'));
        const int p = sepPos();
        if (p <= 1)
            return;
        // A lone 0 stays in front and another 0 moves in behind the separator: "0.53" without its
        // 3 is "0.5" and becomes "0.05".
        if (intIsZero()) {
            s.insert(p, QLatin1Char('0'));
        } else {
            const QChar last = s.at(p - 2);
            s.remove(p - 2, 1);
            s.insert(p - 1, last);
        }
    };

    if (key == Qt::Key_Backspace) {
        if (pos <= 1 || (pos == 2 && signLen()))
            return;
        const QChar left = s.at(pos - 2);
        // Separators are not deleted; the caret steps over them and the digit beyond goes. Behind
        // the point of "12.50" Backspace removes the 2.
        if (left == dec || (!thou.isNull() && left == thou)) {
            --pos;
            if (pos <= 1 || (pos == 2 && signLen())) {
                KQ_SetInputText(s, false, pos);
                return;
            }
        }
        const int p = sepPos();
        const bool inDec = p > 0 && p < pos;
        if (!inDec) {
            if (intIsZero()) {
                pos = signLen() + 2;
            } else if (n.InputType == teent_vorne && n.fix) {
                s[pos - 2] = QLatin1Char('0');
                --pos;
            } else {
                s.remove(pos - 2, 1);
                if (s.isEmpty() || s == QLatin1String("-"))
                    s += QLatin1Char('0');
                // In a fixed format the caret number stays, since the zero fill moves the rest
                // right: "123" with caret 4 becomes "12", then "012".
                if (!n.fix)
                    pos = qMax(signLen() + 1, pos - 1);
            }
        } else if (n.InputType != teent_dz) {
            s[pos - 2] = QLatin1Char('0');
            --pos;
        } else {
            const int fromEnd = int(s.size()) + 1 - pos;
            s.remove(pos - 2, 1);
            dzShift();
            pos = int(s.size()) + 1 - fromEnd;
        }
    } else {
        if (pos > s.size() || (pos == 1 && signLen()))
            return;
        const QChar right = s.at(pos - 1);
        if (right == dec || (!thou.isNull() && right == thou)) {
            ++pos;
            if (pos > s.size()) {
                KQ_SetInputText(s, false, pos);
                return;
            }
        }
        const int p = sepPos();
        const bool inDec = p > 0 && p < pos;
        if (!inDec) {
            if (intIsZero()) {
                pos = signLen() + 2;
            } else if (n.InputType == teent_vorne && n.fix) {
                s[pos - 1] = QLatin1Char('0');
                ++pos;
            } else {
                s.remove(pos - 1, 1);
                if (s.isEmpty() || s == QLatin1String("-"))
                    s += QLatin1Char('0');
                // The zero fill pushes the following digits right: "123" without its 2 is "13",
                // then "013", so the caret goes from 2 to 3 and still stands before the 3.
                if (n.fix)
                    ++pos;
            }
        } else if (n.InputType != teent_dz) {
            s[pos - 1] = QLatin1Char('0');
            ++pos;
        } else {
            const int fromEnd = int(s.size()) - pos; // the removed character stood right of the caret
            s.remove(pos - 1, 1);
            dzShift();
            pos = int(s.size()) + 1 - fromEnd;
        }
    }
    KQ_SetInputText(s, false, qMax(1, pos));
}
