// The test server's script: readable byte notation, the C++ builder and the text parser.
#include "tests/support/test_server.h"

// Turns the notation into bytes: "A<0D><<" gives 41 0D 3C. On a malformed place it stops, sets
// error if given and returns the bytes read so far. On success error is left untouched, so the
// caller must pass in an empty string to tell the two apart.
QByteArray KQTestBytes(const QString &readable, QString *error)
{
    QByteArray out;
    out.reserve(readable.size());
    for (int i = 0; i < readable.size(); ++i) {
        const QChar c = readable.at(i);
        if (c == QLatin1Char('<')) {
            if (i + 1 < readable.size() && readable.at(i + 1) == QLatin1Char('<')) {
                out.append('<');
                ++i;
                continue;
            }
            bool ok = false;
            const int value = readable.mid(i + 1, 2).toInt(&ok, 16);
            // For "<0D>" at i = 0 the digits are at 1 and 2 and the '>' at 3. The size is compared
            // before at(i + 3) is read, so a text that breaks off after '<' is reported instead of
            // read past its end.
            if (!ok || i + 3 >= readable.size() || readable.at(i + 3) != QLatin1Char('>')
                || readable.mid(i + 1, 2).size() != 2) {
                if (error)
                    *error = QStringLiteral("malformed byte at column %1 (write <XX> or <<)").arg(i + 1);
                return out;
            }
            out.append(char(value));
            // Together with the loop's own step this moves past all four characters of <XX>.
            i += 3;
            continue;
        }
        // Each plain character becomes exactly one byte, so nothing above 0xFF can be written.
        if (c.unicode() > 0xFF) {
            if (error)
                *error = QStringLiteral("character U+%1 at column %2 is not Latin-1")
                             .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                             .arg(i + 1);
            return out;
        }
        out.append(char(c.unicode()));
    }
    return out;
}

// The inverse of KQTestBytes: its text parses back to the same bytes. Control bytes and 0x7F to
// 0x9F are written as <XX>, so 0D becomes "<0D>", and a '<' is doubled because it would otherwise
// open a byte.
QString KQTestReadable(const QByteArray &bytes)
{
    QString out;
    for (const char ch : bytes) {
        const uchar b = uchar(ch);
        if (b == '<')
            out += QStringLiteral("<<");
        else if ((b >= 0x20 && b < 0x7F) || b >= 0xA0)
            out += QChar(b);
        else
            out += QString::asprintf("<%02X>", unsigned(b));
    }
    return out;
}

// A notation error does not break a chain of builder calls: it is added to m_errors with the text
// at fault, and the step gets the bytes before the bad place.
QByteArray KQTestScript::bytes(const QString &readable)
{
    QString error;
    const QByteArray b = KQTestBytes(readable, &error);
    if (!error.isEmpty())
        m_errors << QStringLiteral("'%1': %2").arg(readable, error);
    return b;
}

KQTestScript &KQTestScript::expect(const QString &readable)
{
    return expectBytes(bytes(readable));
}

// Takes over the WHILE bodies and ON rules collected since the last expect step and empties both
// lists, so they belong to this step alone.
KQTestScript &KQTestScript::expectBytes(const QByteArray &bytes)
{
    KQTestStep s;
    s.kind = KQTestStep::Expect;
    s.bytes = bytes;
    s.nested = m_pendingNested;
    m_pendingNested.clear();
    s.rules = m_pendingRules;
    m_pendingRules.clear();
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::send(const QString &readable, int splitSize, int delayMs)
{
    return sendBytes(bytes(readable), splitSize, delayMs);
}

KQTestScript &KQTestScript::sendBytes(const QByteArray &bytes, int splitSize, int delayMs)
{
    KQTestStep s;
    s.kind = KQTestStep::Send;
    s.bytes = bytes;
    s.splitSize = splitSize;
    s.delayMs = delayMs;
    m_steps << s;
    return *this;
}

// The builder's form of S[hold]: an ordinary Send step with the hold mark set.
KQTestScript &KQTestScript::hold(const QString &readable)
{
    KQTestStep s;
    s.kind = KQTestStep::Send;
    s.bytes = bytes(readable);
    s.hold = true;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::delay(int ms)
{
    KQTestStep s;
    s.kind = KQTestStep::Delay;
    s.delayMs = ms;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::drop()
{
    KQTestStep s;
    s.kind = KQTestStep::Drop;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::reset()
{
    KQTestStep s;
    s.kind = KQTestStep::Reset;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::stall()
{
    KQTestStep s;
    s.kind = KQTestStep::Stall;
    m_steps << s;
    return *this;
}

// Only the builder can make this step, since a text script has no way to carry a function.
KQTestScript &KQTestScript::gate(std::function<bool()> ready)
{
    KQTestStep s;
    s.kind = KQTestStep::Gate;
    s.ready = std::move(ready);
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::pingReply(const QString &readable)
{
    KQTestStep s;
    s.kind = KQTestStep::PingReply;
    s.bytes = bytes(readable);
    m_steps << s;
    return *this;
}

// The cluster calls all make a step of the one kind Cluster; clusterMode tells them apart, and the
// other fields count only for the modes that set them.
KQTestScript &KQTestScript::clusterStay()
{
    KQTestStep s;
    s.kind = KQTestStep::Cluster;
    s.clusterMode = KQTestStep::Stay;
    m_steps << s;
    return *this;
}

// The index is stored as given. The text form counts extra ports from 1.
KQTestScript &KQTestScript::clusterRedirect(int extraPortIndex)
{
    KQTestStep s;
    s.kind = KQTestStep::Cluster;
    s.clusterMode = KQTestStep::Redirect;
    s.redirectPort = extraPortIndex;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::clusterRaw(const QString &readable, int splitSize, int delayMs)
{
    KQTestStep s;
    s.kind = KQTestStep::Cluster;
    s.clusterMode = KQTestStep::Raw;
    s.bytes = bytes(readable);
    s.splitSize = splitSize;
    s.delayMs = delayMs;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::clusterNoAnswer()
{
    KQTestStep s;
    s.kind = KQTestStep::Cluster;
    s.clusterMode = KQTestStep::NoAnswer;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::clusterDrop()
{
    KQTestStep s;
    s.kind = KQTestStep::Cluster;
    s.clusterMode = KQTestStep::CutDrop;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::clusterReset()
{
    KQTestStep s;
    s.kind = KQTestStep::Cluster;
    s.clusterMode = KQTestStep::CutReset;
    m_steps << s;
    return *this;
}

KQTestScript &KQTestScript::accept()
{
    KQTestStep s;
    s.kind = KQTestStep::Accept;
    m_steps << s;
    return *this;
}

// Must be called before the expect step it belongs to: the pair waits in m_pendingNested until
// expectBytes takes it. The body's steps are copied now, so steps added to the body later do not
// reach this script.
KQTestScript &KQTestScript::whileWaiting(const QString &trigger, const KQTestScript &body)
{
    m_pendingNested.append(qMakePair(bytes(trigger), body.steps()));
    return *this;
}

// Waits for the next expect step as whileWaiting does, but in a list of its own; several rules may
// be collected for one step and keep their order.
KQTestScript &KQTestScript::onEach(const QString &trigger, const KQTestScript &body, bool prefix)
{
    m_pendingRules.append(KQTestRule{bytes(trigger), prefix, body.steps()});
    return *this;
}

// --- Parser ---------------------------------------------------------------------------------------------

namespace {

// Reads the script line by line with one position shared by all nesting levels: parseBlock calls
// itself for a body and then goes on behind that body's END. A failure makes every level return
// false at once, so error holds the first one found.
struct Parser
{
    QStringList lines;
    int pos = 0;
    QString error;

    // Returns false so that a caller can record the error and leave in one statement.
    bool fail(int line, const QString &text)
    {
        error = QStringLiteral("line %1: %2").arg(line).arg(text);
        return false;
    }

    // The argument after "KEYWORD:" with one blank skipped.
    static QString argument(const QString &line, int colon)
    {
        // Further blanks are payload: "S:  A" yields a blank and then A.
        QString a = line.mid(colon + 1);
        if (a.startsWith(QLatin1Char(' ')))
            a.remove(0, 1);
        return a;
    }

    // Adds the script line to a notation error; the column in the message counts within text, not
    // within the whole line.
    bool bytes(int lineNo, const QString &text, QByteArray &out)
    {
        QString e;
        out = KQTestBytes(text, &e);
        if (!e.isEmpty())
            return fail(lineNo, e);
        return true;
    }

    // Parses steps until END (inBlock, opened by the step opener) or the end of the text.
    bool parseBlock(QList<KQTestStep> &steps, bool inBlock, const QString &opener = QString())
    {
        // Triggers seen in this block that still wait for their C: step. They are local, so a body
        // cannot pass its own on to the block around it.
        QList<QPair<QByteArray, QList<KQTestStep>>> pending;
        QList<KQTestRule> pendingRules;
        while (pos < lines.size()) {
            const int lineNo = pos + 1;
            QString line = lines.at(pos++);
            // The text is split at line feeds only, so a file with CRLF line ends leaves a
            // carriage return that would become payload.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            int start = 0;
            while (start < line.size()
                   && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
                ++start;
            // Only the indentation goes; blanks at the end stay because they may be payload bytes.
            line = line.mid(start);
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // The keyword ends at the first colon, and later colons are payload: "S: a:b" sends
            // "a:b".
            const QString word = line.section(QLatin1Char(':'), 0, 0).trimmed();
            const int colon = line.indexOf(QLatin1Char(':'));
            KQTestStep s;
            s.line = lineNo;
            if (line.trimmed() == QLatin1String("END")) {
                if (!inBlock)
                    return fail(lineNo, QStringLiteral("END without WHILE"));
                // The lists end with the block, so a trigger still waiting here would vanish
                // without a word.
                if (!pending.isEmpty())
                    return fail(lineNo, QStringLiteral("WHILE without a following C: step"));
                if (!pendingRules.isEmpty())
                    return fail(lineNo, QStringLiteral("ON without a following C: step"));
                return true;
            }
            if (line.trimmed() == QLatin1String("DROP")) {
                s.kind = KQTestStep::Drop;
            } else if (line.trimmed() == QLatin1String("RESET")) {
                s.kind = KQTestStep::Reset;
            } else if (line.trimmed() == QLatin1String("STALL")) {
                s.kind = KQTestStep::Stall;
            } else if (line.trimmed() == QLatin1String("ACCEPT")) {
                // The steps without an argument are done by here. The next branch turns away any
                // other line without a colon, so the branches after it can rely on a valid colon
                // position.
                s.kind = KQTestStep::Accept;
            } else if (colon < 0) {
                return fail(lineNo, QStringLiteral("unknown step '%1'").arg(line));
            } else if (word == QLatin1String("C")) {
                s.kind = KQTestStep::Expect;
                if (!bytes(lineNo, argument(line, colon), s.bytes))
                    return false;
                // As in expectBytes, the collected triggers go to this step and the lists start
                // empty for the next one.
                s.nested = pending;
                pending.clear();
                s.rules = pendingRules;
                pendingRules.clear();
            } else if (word == QLatin1String("S") || word.startsWith(QLatin1String("S["))) {
                s.kind = KQTestStep::Send;
                if (word.startsWith(QLatin1String("S["))) {
                    if (!word.endsWith(QLatin1Char(']')))
                        return fail(lineNo, QStringLiteral("missing ']'"));
                    // Cuts off "S[" and "]": "S[hold]" has 7 characters, so 4 are taken from
                    // position 2, which gives "hold".
                    const QStringList opts
                        = word.mid(2, word.size() - 3).split(QLatin1Char(','), Qt::SkipEmptyParts);
                    for (const QString &o : opts) {
                        const QString k = o.section(QLatin1Char('='), 0, 0).trimmed();
                        bool ok = true;
                        const int v = o.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
                        // Tested without ok, because hold has no number and the conversion above
                        // fails for it. A split of 0 is refused, while a delay of 0 is allowed.
                        if (k == QLatin1String("hold"))
                            s.hold = true;
                        else if (k == QLatin1String("split") && ok && v > 0)
                            s.splitSize = v;
                        else if (k == QLatin1String("delay") && ok && v >= 0)
                            s.delayMs = v;
                        else
                            return fail(lineNo, QStringLiteral("unknown send option '%1'").arg(o));
                    }
                }
                if (!bytes(lineNo, argument(line, colon), s.bytes))
                    return false;
            } else if (word == QLatin1String("DELAY")) {
                s.kind = KQTestStep::Delay;
                bool ok = false;
                s.delayMs = argument(line, colon).trimmed().toInt(&ok);
                // Text that is no number is refused along with negative times; 0 is valid.
                if (!ok || s.delayMs < 0)
                    return fail(lineNo, QStringLiteral("DELAY needs milliseconds"));
            } else if (word == QLatin1String("PING")) {
                s.kind = KQTestStep::PingReply;
                if (!bytes(lineNo, argument(line, colon), s.bytes))
                    return false;
            } else if (word == QLatin1String("CLUSTER")) {
                s.kind = KQTestStep::Cluster;
                const QString arg = argument(line, colon);
                // The mode ends at the first blank, so its option list must not contain one:
                // "raw[split=2, delay=5] AB" gives the mode "raw[split=2," and fails with the
                // missing bracket.
                const QString mode = arg.section(QLatin1Char(' '), 0, 0);
                if (mode == QLatin1String("stay")) {
                    s.clusterMode = KQTestStep::Stay;
                } else if (mode == QLatin1String("none")) {
                    s.clusterMode = KQTestStep::NoAnswer;
                } else if (mode == QLatin1String("drop")) {
                    s.clusterMode = KQTestStep::CutDrop;
                } else if (mode == QLatin1String("reset")) {
                    s.clusterMode = KQTestStep::CutReset;
                } else if (mode == QLatin1String("redirect")) {
                    bool ok = false;
                    s.clusterMode = KQTestStep::Redirect;
                    s.redirectPort = arg.section(QLatin1Char(' '), 1).trimmed().toInt(&ok);
                    // A missing number fails the conversion, so a bare "redirect" ends here as
                    // well.
                    if (!ok || s.redirectPort < 1)
                        return fail(lineNo,
                                    QStringLiteral("redirect needs an extra port number (1, 2, ...)"));
                } else if (mode == QLatin1String("raw") || mode.startsWith(QLatin1String("raw["))) {
                    s.clusterMode = KQTestStep::Raw;
                    if (mode != QLatin1String("raw")) {
                        if (!mode.endsWith(QLatin1Char(']')))
                            return fail(lineNo, QStringLiteral("missing ']'"));
                        // Cuts off "raw[" and "]": "raw[split=2]" has 12 characters, so 7 are
                        // taken from position 4. There is no hold among these options.
                        const QStringList opts
                            = mode.mid(4, mode.size() - 5).split(QLatin1Char(','), Qt::SkipEmptyParts);
                        for (const QString &o : opts) {
                            const QString k = o.section(QLatin1Char('='), 0, 0).trimmed();
                            bool ok = true;
                            const int v = o.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
                            if (k == QLatin1String("split") && ok && v > 0)
                                s.splitSize = v;
                            else if (k == QLatin1String("delay") && ok && v >= 0)
                                s.delayMs = v;
                            else
                                return fail(lineNo, QStringLiteral("unknown raw option '%1'").arg(o));
                        }
                    }
                    // Skips the mode and the one blank after it; more blanks are payload. Without
                    // anything behind the mode the bytes are empty.
                    if (!bytes(lineNo, arg.mid(mode.size() + 1), s.bytes))
                        return false;
                } else {
                    return fail(lineNo,
                                QStringLiteral("CLUSTER: stay, redirect N, raw BYTES, none, drop or reset"));
                }
            } else if (word == QLatin1String("WHILE")) {
                QByteArray trigger;
                if (!bytes(lineNo, argument(line, colon), trigger))
                    return false;
                QList<KQTestStep> body;
                // The body is read up to its own END, which leaves pos on the line after it.
                // Bodies may hold further WHILE and ON blocks.
                if (!parseBlock(body, true, QStringLiteral("WHILE")))
                    return false;
                pending.append(qMakePair(trigger, body));
                // The block is no step of its own; it is reached only through the C: step that
                // takes it.
                continue;
            } else if (word == QLatin1String("ON") || word == QLatin1String("ON[prefix]")) {
                KQTestRule rule;
                rule.prefix = word != QLatin1String("ON");
                if (!bytes(lineNo, argument(line, colon), rule.bytes))
                    return false;
                // An empty text is a prefix of everything, so such a rule would name nothing in
                // particular. WHILE makes no such demand.
                if (rule.bytes.isEmpty())
                    return fail(lineNo, QStringLiteral("ON needs the bytes it answers"));
                if (!parseBlock(rule.steps, true, QStringLiteral("ON")))
                    return false;
                pendingRules.append(rule);
                continue;
            } else {
                return fail(lineNo, QStringLiteral("unknown step '%1'").arg(word));
            }
            // Reached only by a line that parsed completely, so steps keeps the order of the
            // script.
            steps << s;
        }
        // The text ended inside a body. The opener is named because the line given is the last one
        // of the text, not the one where the block began.
        if (inBlock)
            return fail(lines.size(), opener + QStringLiteral(" without END"));
        // The same demand as at END, for triggers at the outermost level.
        if (!pending.isEmpty())
            return fail(lines.size(), QStringLiteral("WHILE without a following C: step"));
        if (!pendingRules.isEmpty())
            return fail(lines.size(), QStringLiteral("ON without a following C: step"));
        return true;
    }
};

} // namespace

// Parses into a local list first, so a failure leaves out as it was and a success replaces its
// steps. error is written only on failure.
bool KQTestScript::parse(const QString &text, KQTestScript &out, QString *error)
{
    Parser p;
    // A line feed at the end gives one more, empty line, which parseBlock skips.
    p.lines = text.split(QLatin1Char('\n'));
    QList<KQTestStep> steps;
    if (!p.parseBlock(steps, false)) {
        if (error)
            *error = p.error;
        return false;
    }
    out.m_steps = steps;
    // Triggers left over from builder calls on out would otherwise attach to the first expect step
    // added after parsing.
    out.m_pendingNested.clear();
    out.m_pendingRules.clear();
    return true;
}
