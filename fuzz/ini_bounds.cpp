// The settings file at its bounds. The input is grown to them: the first byte chooses what grows as a
// whole, nothing, the file (comment lines in front fill its kept lines to the size bound plus or minus
// the second byte; bit 2 gives those lines CRLF) or the first value (to the value bound plus or minus
// the second byte); the rest is the file's text, in which "\x01" d and "\x02" d grow into a run of the
// line bound or the value bound plus or minus the byte d, and "\x03" into a run past every bound. Then
// the keys named in the text's lines are read and some written. A read never answers a stored value past
// the value bound, a file past the size bound is never read nor changed, a value past the bound is never
// written, no write takes the file past the size bound, a line past the line bound is gone from a file
// once it was read, and a line kept once is kept again at the next start.
#include "foundation/ini_settings.h"
#include "foundation/work_folder.h"
#include "fuzz/fuzz_support.h"

#include <QFile>
#include <QSet>

#include <cstdio>

namespace {

// The length a written value keeps: the writer removes line breaks.
qsizetype oneLineLength(const QString &text)
{
    qsizetype n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!(u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x8A || u == 0x2028
              || u == 0x2029))
            ++n;
    }
    return n;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file as the reader counts it: a line's bytes without its line end ("\n" or "\r\n") against the
// line bound; the kept lines, each with the line end a rewrite gives it (CRLF when any kept line has
// one), against the file bound.
struct Measure
{
    qint64 keptText = 0;
    qint64 keptLines = 0;
    bool crlf = false;
    bool longLine = false;
    QList<QByteArray> kept;

    qint64 rewritten() const { return keptText + keptLines * (crlf ? 2 : 1); }
};

Measure measure(const QByteArray &file)
{
    Measure m;
    const QList<QByteArray> parts = file.split('\n');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool ends = i + 1 < parts.size();
        if (!ends && parts.at(i).isEmpty())
            break;
        QByteArray text = parts.at(i);
        const bool endsCrlf = ends && text.endsWith('\r');
        if (endsCrlf)
            text.chop(1);
        if (text.size() > KQINI_MAX_LINE_BYTES) {
            m.longLine = true;
            continue;
        }
        m.crlf = m.crlf || endsCrlf;
        m.keptText += text.size();
        ++m.keptLines;
        m.kept.append(text);
    }
    return m;
}

// The text with its marks grown (a few at most, so that a run stays quick).
QByteArray grown(const QByteArray &text)
{
    QByteArray out;
    int marks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (marks < 6 && (c == '\x01' || c == '\x02') && i + 1 < text.size()) {
            const qsizetype base = c == '\x01' ? KQINI_MAX_LINE_BYTES : KQINI_MAX_VALUE_CHARS;
            out += QByteArray(qMax<qsizetype>(0, base + int8_t(text.at(++i))), c == '\x01' ? 'l' : 'v');
            ++marks;
        } else if (marks < 6 && c == '\x03') {
            out += QByteArray(2 * KQINI_MAX_FILE_BYTES, 'h');
            ++marks;
        } else {
            out += c;
        }
    }
    return out;
}

// Comment lines whose bytes, as the reader counts them in front of text, make its kept lines come to
// want (to a byte or two where want is just above what text has).
QByteArray padTo(const QByteArray &text, qint64 want, bool crlf)
{
    const Measure m = measure(text);
    const int eolLen = crlf || m.crlf ? 2 : 1;
    const qint64 needed = want - (m.keptText + m.keptLines * eolLen);
    if (needed < 1 + eolLen)
        return QByteArray();
    const qint64 lines = qMax<qint64>(1, (needed + 999) / 1000);
    qint64 textBytes = needed - lines * eolLen;
    QByteArray pad;
    pad.reserve(needed);
    for (qint64 i = 0; i < lines; ++i) {
        const qint64 length = textBytes / (lines - i);
        textBytes -= length;
        pad += ';' + QByteArray(qsizetype(qMax<qint64>(0, length - 1)), 'p') + (crlf ? "\r\n" : "\n");
    }
    return pad;
}

// The file's lines that a person's comments are: nothing the client does removes them.
QList<QByteArray> comments(const Measure &m)
{
    QList<QByteArray> out;
    for (QByteArray line : m.kept) {
        while (line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        const QByteArray t = line.trimmed();
        if (t.startsWith(';') || t.startsWith('#'))
            out.append(line);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    if (size < 2)
        return 0;
    const int mode = data[0] % 3;
    const bool padCrlf = (data[0] & 4) != 0;
    const int delta = int(int8_t(data[1]));
    QByteArray text = grown(QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2)));
    if (mode == 2) {
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0)
            text.insert(eq + 1, QByteArray(qMax<qsizetype>(0, KQINI_MAX_VALUE_CHARS + delta), 'v'));
    }
    const QByteArray file = mode == 1 ? padTo(text, KQINI_MAX_FILE_BYTES + delta, padCrlf) + text : text;

    const QString name = QStringLiteral("bounds");
    const QString path = KQIni_FilePath(name, 1);
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(file);
    }
    const Measure before = measure(file);
    const bool overFile = before.rewritten() > KQINI_MAX_FILE_BYTES;
    const QString def = QStringLiteral("def");

    KQFuzz_PlayIniKeys(name, text, [&](const KQFuzzIniKey &k) {
        if (k.value.size() > KQINI_MAX_VALUE_CHARS || (overFile && k.value != def))
            __builtin_trap();
        if (k.written && (overFile || oneLineLength(k.value + k.line) > KQINI_MAX_VALUE_CHARS))
            __builtin_trap();
        // Neither a write nor a default written back takes the file past the bound (a file that was
        // past it from the start may stay so while nothing is written).
        if (QFile(path).size() > KQINI_MAX_FILE_BYTES && fileBytes(path) != file)
            __builtin_trap();
    });
    const QByteArray after = fileBytes(path);
    if (overFile) {
        if (after != file)
            __builtin_trap();
        QFile::remove(path);
        return 0;
    }
    // Read: no line past the line bound is left, the file is within its bound as the reader counts it,
    // and every comment line that was kept is still there.
    const Measure now = measure(after);
    if (now.longLine || now.rewritten() > KQINI_MAX_FILE_BYTES)
        __builtin_trap();
    const QList<QByteArray> nowComments = comments(now);
    const QSet<QByteArray> present(nowComments.cbegin(), nowComments.cend());
    for (const QByteArray &line : comments(before)) {
        if (!present.contains(line))
            __builtin_trap();
    }
    // The next start reads the same bytes from a new file: it finds nothing to pass over or to heal.
    {
        QFile again(path + QStringLiteral(".again"));
        if (!again.open(QIODevice::WriteOnly) || again.write(after) != after.size())
            return 0;
        again.close();
        if (::rename(QFile::encodeName(again.fileName()).constData(), QFile::encodeName(path).constData())
            != 0)
            return 0;
    }
    IniFileRead(name, QStringLiteral("Debug"), QStringLiteral("StartUpOptions"), QString(), 1);
    if (fileBytes(path) != after)
        __builtin_trap();
    QFile::remove(path);
    return 0;
}
