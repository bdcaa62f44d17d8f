// The gate for names in server commands: whatever the command word and its parameter field, a name
// (by the table) longer than the bound is refused, a message whose names fit is let through, and the
// answer stays short with no control character but its own separator. The check is compared with a
// second reading made here of the same table on the split parameter list.
//
// Input: byte 0 picks a row of the table for the word (a prefix row gets the rest of a word appended);
// byte 1 picks which piece is stretched to about the bound (bit 7: the word) and byte 2 by how much;
// the rest is the parameter field as the server writes it (its last character separates).
#include "foundation/text_utils.h"
#include "fuzz/fuzz_support.h"
#include "session/function_registry.h"

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The first position (-1: the word) that the table says is a name and is too long; -2 when none.
// Description fields answer as 1000 * (field + 1) + parameter.
int firstTooLong(const QString &word, const QStringList &params)
{
    if (word.size() > KQ_NAME_MAX)
        return -1;
    const QString p0 = params.value(0);
    for (int i = 0; i < params.size(); ++i) {
        for (const KQCommandNames &row : KQCommand_NameTable()) {
            const QString w = QString::fromLatin1(row.word);
            if (row.prefix ? !word.startsWith(w) : word != w)
                continue;
            if (row.p0 && p0 != QLatin1String(row.p0))
                continue;
            const bool name = (i < 32 && (row.names >> i) & 1) || (row.namesFrom >= 0 && i >= row.namesFrom);
            if (name && params.at(i).size() > KQ_NAME_MAX)
                return i;
            if (row.descriptionsFrom >= 0 && i >= row.descriptionsFrom) {
                const QStringList fields = KQUtils_Split(params.at(i));
                for (int f = 0; f < fields.size() && f < 32; ++f)
                    if ((row.descNames >> f) & 1 && fields.at(f).size() > KQ_NAME_MAX)
                        return 1000 * (f + 1) + i;
            }
        }
    }
    return -2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    if (size < 3)
        return 0;
    const QList<KQCommandNames> &table = KQCommand_NameTable();
    const KQCommandNames &row = table.at(data[0] % table.size());
    QString paramField = KQFuzz_Bytes(data + 3, size - 3);
    QString word = QString::fromLatin1(row.word);
    if (row.prefix)
        word += QStringLiteral("X");
    const qsizetype length = KQ_NAME_MAX - 128 + data[2];
    if (data[1] & 0x80) {
        word += QString(qMax<qsizetype>(0, length - word.size()), QLatin1Char('w'));
    } else if (paramField.size() >= 2) {
        // Stretch one piece (a name, or a field of a description) to about the bound.
        const QChar sep = paramField.back();
        QStringList pieces = KQUtils_Split(paramField);
        const int k = (data[1] & 0x7F) % pieces.size();
        QString &piece = pieces[k];
        const qsizetype at = piece.indexOf(QChar(u'*'));
        const QString fill(qMax<qsizetype>(0, length - piece.size()), sep == QLatin1Char('n') ? u'm' : u'n');
        piece.insert(at < 0 ? piece.size() : at, fill);
        paramField = pieces.join(sep) + sep;
    }

    const QString answer = KQCommand_CheckNames(word, paramField);
    const QStringList params = KQUtils_Split(paramField);
    const int expected = firstTooLong(word, params);
    check(answer.isEmpty() == (expected == -2));
    if (answer.isEmpty())
        return 0;
    check(answer.startsWith(QStringLiteral("!FEHLER!\x03Name zu lang (")));
    check(answer.size() <= 256);
    qsizetype controls = 0;
    for (QChar c : answer)
        controls += c.unicode() < 0x20 ? 1 : 0;
    check(controls == 1);
    if (expected == -1)
        check(answer.contains(QStringLiteral("(Befehlswort, ")));
    else if (expected < 1000)
        check(answer.contains(QStringLiteral("(Parameter %1, ").arg(expected)));
    else
        check(answer.contains(
            QStringLiteral("(Feld %1 von Parameter %2, ").arg(expected / 1000 - 1).arg(expected % 1000)));
    return 0;
}
