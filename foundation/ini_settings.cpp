// INI settings: a small reader and writer of plain INI files. Every other line of the file (comments,
// blank lines, unknown sections, the spelling of keys) is kept as it was, so the file stays one that
// a person can read and edit. Sections and keys compare without regard to case.
#include "foundation/ini_settings.h"

#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace {

// One lock for every INI file: reads write back missing keys, and several threads read settings.
std::mutex g_iniLock;

const QString kDebugSection = QStringLiteral("Debug");

KQIniIoCounts g_ioCounts;

// Missing keys' defaults not yet written, per file path (under g_iniLock).
struct PendingDefault
{
    QString section;
    QString key;
    QString value;
};
bool g_collectDefaults = false;
std::map<QString, QList<PendingDefault>> g_pendingDefaults;

// A refusal for a bound (KQINI_MAX_VALUE_CHARS, KQINI_MAX_FILE_BYTES): unlike the other failures of a
// write, it leaves a debug line.
class EKQFile_IniBound : public EKQFile_IniExc
{
public:
    using EKQFile_IniExc::EKQFile_IniExc;
};

// What a refusal leaves in the debug log. The first reads of a start come before any log runs: their
// lines are kept (a handful; each file version is refused once or on each read) and written by the
// first settings read or write that finds the log taking them.
const QString kException = QStringLiteral("EXCEPTION");
constexpr qsizetype kMaxKeptLogLines = 16;
struct KeptLogLine
{
    QString source;
    QString className;
    QString message;
};
std::mutex g_keptLogLock;
QList<KeptLogLine> g_keptLogLines; // under g_keptLogLock
std::atomic<bool> g_logLinesKept{false};

void writeKeptLogLines()
{
    if (!g_logLinesKept.load() || !KQDebug_IsOn(kException))
        return;
    QList<KeptLogLine> lines;
    {
        std::lock_guard lock(g_keptLogLock);
        lines.swap(g_keptLogLines);
        g_logLinesKept.store(false);
    }
    for (const KeptLogLine &line : lines)
        KQLogException(kException, line.source, EKQ_Exception(line.message, line.className), false);
}

void logRefusal(const QString &source, const std::exception &e)
{
    writeKeptLogLines();
    if (KQDebug_IsOn(kException)) {
        KQLogException(kException, source, e, false);
        return;
    }
    // A refused key may come from the server: what is kept is bounded.
    const KeptLogLine line{source, KQException_ClassName(e),
                           KQUtils_ReportTextBounded(KQException_Message(e))};
    std::lock_guard lock(g_keptLogLock);
    for (const KeptLogLine &k : std::as_const(g_keptLogLines)) {
        if (k.source == line.source && k.className == line.className && k.message == line.message)
            return;
    }
    if (g_keptLogLines.size() < kMaxKeptLogLines) {
        g_keptLogLines.append(line);
        g_logLinesKept.store(true);
    }
}

[[noreturn]] void refuseFileSize(const QString &path)
{
    throw EKQFile_IniBound(
        QStringLiteral("Einstellungsdatei ist zu groß (mehr als %1 Bytes): ").arg(KQINI_MAX_FILE_BYTES)
        + path);
}

[[noreturn]] void refuseLineSize(const QString &path)
{
    throw EKQFile_IniBound(
        QStringLiteral("Einstellungszeile wäre zu lang (mehr als %1 Bytes): ").arg(KQINI_MAX_LINE_BYTES)
        + path);
}

[[noreturn]] void refuseValueSize(const QString &section, const QString &key)
{
    throw EKQFile_IniBound(
        QStringLiteral("Einstellungswert ist zu lang (mehr als %1 Zeichen): [").arg(KQINI_MAX_VALUE_CHARS)
        + section + QStringLiteral("] ") + key);
}

class IniDocument
{
public:
    void load(const QString &path)
    {
        QFile file(path);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw EKQ_Exception(file.errorString(), QStringLiteral("EFOpenError"));
        ++g_ioCounts.reads;
        QByteArray data = readKeptLines(file, path);
        if (data.startsWith("\xEF\xBB\xBF")) {
            m_bom = true;
            data.remove(0, 3);
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(data);
        if (utf8.hasError()) {
            // A file saved by an editor in Latin-1 is read and written back in Latin-1.
            m_latin1 = true;
            text = QString::fromLatin1(data);
        }
        m_crlf = text.contains(QLatin1String("\r\n"));
        m_lines = text.split(QLatin1Char('\n'));
        for (QString &line : m_lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        if (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast();
    }

    void save(const QString &path) const
    {
        // Held to the bounds as the reader counts them, so that the next read keeps every line written:
        // otherwise the old file stays.
        const QByteArray eol = m_crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
        QByteArray data;
        if (m_bom && !m_latin1)
            data = QByteArrayLiteral("\xEF\xBB\xBF");
        // The reader counts a byte order mark as part of the first line.
        qsizetype start = 0;
        for (const QString &text : m_lines) {
            if (m_latin1) {
                for (const QChar c : text)
                    data.append(c.unicode() > 0xFF ? '?' : char(c.unicode()));
            } else {
                data += text.toUtf8();
            }
            if (data.size() - start > KQINI_MAX_LINE_BYTES)
                refuseLineSize(path);
            data += eol;
            if (data.size() > KQINI_MAX_FILE_BYTES)
                refuseFileSize(path);
            start = data.size();
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw EKQ_Exception(file.errorString(), QStringLiteral("EFCreateError"));
        // Settings may hold the store key: only the owner may read the file. The temporary file that
        // replaces it gets the mode before the first byte, so no other reader ever sees its content.
        if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
            file.cancelWriting();
            throw EKQ_Exception(QStringLiteral("Zugriffsrechte der INI-Datei nicht setzbar"),
                                QStringLiteral("EFCreateError"));
        }
        if (file.write(data) != data.size() || !file.commit())
            throw EKQ_Exception(file.errorString(), QStringLiteral("EFCreateError"));
        ++g_ioCounts.writes;
    }

    // Lines that load passed over for their length (none: the document is the file).
    int passedOver() const { return m_passedOver; }

    // The stored value; one past the bound is refused.
    std::optional<QString> value(const QString &section, const QString &key) const
    {
        std::optional<QString> stored = storedValue(section, key);
        if (stored && stored->size() > KQINI_MAX_VALUE_CHARS)
            refuseValueSize(section, key);
        return stored;
    }

    // The stored value whatever its length (a write may replace one past the bound).
    std::optional<QString> storedValue(const QString &section, const QString &key) const
    {
        const int line = findKey(section, key);
        if (line < 0)
            return std::nullopt;
        const QString &text = m_lines.at(line);
        return text.mid(text.indexOf(QLatin1Char('=')) + 1);
    }

    void setValue(const QString &section, const QString &key, const QString &value)
    {
        const int line = findKey(section, key);
        if (line >= 0) {
            const QString &text = m_lines.at(line);
            m_lines[line] = text.left(text.indexOf(QLatin1Char('='))).trimmed() + QLatin1Char('=') + value;
            return;
        }
        const QString entry = key + QLatin1Char('=') + value;
        const int header = findSection(section);
        if (header < 0) {
            if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
                m_lines.append(QString());
            m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            m_lines.append(entry);
            return;
        }
        // After the section's last non-blank line, so blank lines before the next section stay.
        int insertAt = header + 1;
        for (int i = header + 1; i < m_lines.size() && !isSectionHeader(m_lines.at(i)); ++i) {
            if (!m_lines.at(i).trimmed().isEmpty())
                insertAt = i + 1;
        }
        m_lines.insert(insertAt, entry);
    }

    bool remove(const QString &section, const QString &key)
    {
        const int line = findKey(section, key);
        if (line < 0)
            return false;
        m_lines.removeAt(line);
        return true;
    }

private:
    // The file's lines but those longer than any setting: an earlier version stored server texts
    // unbounded, and such a file must still give its other settings (the server, its pins, the store
    // key) without being held in memory whole. The bounds count what a rewrite of the kept lines writes,
    // so that a line or a file kept once stays kept: a line's bytes without its line end against
    // KQINI_MAX_LINE_BYTES, and the kept lines each with the file's line end (CRLF when any kept line
    // has one) against KQINI_MAX_FILE_BYTES. The bytes gone through are bounded by KQINI_MAX_SCAN_BYTES.
    QByteArray readKeptLines(QFile &file, const QString &path)
    {
        // At most two bytes of line end per kept line: room for all at once (growing by appends copies).
        QByteArray kept;
        kept.reserve(qsizetype(qMin<qint64>(file.size(), 2 * KQINI_MAX_FILE_BYTES)));
        QByteArray line;
        // readLine reads at most one byte less: a line's text past the bound and a "\r" still fit.
        QByteArray chunk(KQINI_MAX_LINE_BYTES + 2, Qt::Uninitialized);
        bool passing = false;
        qint64 scanned = 0;
        qint64 keptText = 0;
        qint64 keptLines = 0;
        bool crlf = false;
        m_passedOver = 0;
        const auto endLine = [&](bool ends) {
            qsizetype text = line.size();
            const bool endsCrlf = ends && text >= 2 && line.at(text - 2) == '\r';
            if (ends)
                text -= endsCrlf ? 2 : 1;
            if (text > KQINI_MAX_LINE_BYTES) {
                ++m_passedOver;
                line.clear();
                return;
            }
            crlf = crlf || endsCrlf;
            keptText += text;
            ++keptLines;
            if (keptText + keptLines * (crlf ? 2 : 1) > KQINI_MAX_FILE_BYTES)
                refuseFileSize(path);
            kept += line;
            line.clear();
        };
        for (;;) {
            const qint64 n = file.readLine(chunk.data(), chunk.size());
            if (n <= 0)
                break;
            scanned += n;
            if (scanned > KQINI_MAX_SCAN_BYTES)
                refuseFileSize(path);
            const bool ends = chunk.at(n - 1) == '\n';
            if (passing) {
                passing = !ends;
                continue;
            }
            line.append(chunk.constData(), n);
            if (ends) {
                endLine(true);
            } else if (line.size() > KQINI_MAX_LINE_BYTES + 1) {
                // Past the bound whatever line end follows (of "\r\n" only the "\r" could be here).
                ++m_passedOver;
                line.clear();
                passing = true;
            }
        }
        if (file.error() != QFileDevice::NoError)
            throw EKQ_Exception(file.errorString(), QStringLiteral("EFOpenError"));
        if (!line.isEmpty())
            endLine(false);
        return kept;
    }

    static bool isSectionHeader(const QString &line)
    {
        const QString t = line.trimmed();
        return t.startsWith(QLatin1Char('[')) && t.indexOf(QLatin1Char(']')) > 0;
    }

    static QString sectionName(const QString &line)
    {
        const QString t = line.trimmed();
        return t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
    }

    int findSection(const QString &section) const
    {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (isSectionHeader(m_lines.at(i))
                && sectionName(m_lines.at(i)).compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int findKey(const QString &section, const QString &key) const
    {
        const int header = findSection(section);
        if (header < 0)
            return -1;
        for (int i = header + 1; i < m_lines.size() && !isSectionHeader(m_lines.at(i)); ++i) {
            const QString &line = m_lines.at(i);
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
                continue;
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    QStringList m_lines;
    bool m_crlf = false;
    bool m_bom = false;
    bool m_latin1 = false;
    int m_passedOver = 0;
};

// What identifies one version of the file on disk. Our own rewrite replaces the file (a new inode);
// an editor's save changes the size or the modification time.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
               && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
               && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

// The parsed files, so that the many settings read during start-up cost one read of the file. A file
// is read again only when its stamp on disk differs from the one it had when read or written by us.
struct CachedFile
{
    FileStamp stamp;
    IniDocument doc;
};
std::map<QString, CachedFile> g_cache; // under g_iniLock
// The versions of files that were refused for a bound, so that they are not gone through again.
std::map<QString, FileStamp> g_refused; // under g_iniLock

// The current content of the file (from the cache while the file is unchanged).
IniDocument documentOf(const QString &path)
{
    const FileStamp stamp = stampOf(path);
    if (stamp.exists && stamp.size > KQINI_MAX_SCAN_BYTES)
        refuseFileSize(path);
    const auto it = g_cache.find(path);
    if (it != g_cache.end() && it->second.stamp == stamp)
        return it->second.doc;
    const auto refused = g_refused.find(path);
    if (refused != g_refused.end() && refused->second == stamp)
        refuseFileSize(path);
    IniDocument doc;
    try {
        doc.load(path);
    } catch (const EKQFile_IniBound &) {
        g_refused[path] = stamp;
        throw;
    }
    if (doc.passedOver() > 0) {
        // Written back without those lines at once, so that the next start reads a small file again.
        logRefusal(QStringLiteral("CFileCtrl.IniFileRead"),
                   EKQFile_IniBound(QStringLiteral("Einstellungsdatei: %1 überlange Zeilen übergangen "
                                                   "(mehr als %2 Bytes): ")
                                        .arg(doc.passedOver())
                                        .arg(KQINI_MAX_LINE_BYTES)
                                    + path));
        try {
            doc.save(path);
            g_cache[path] = CachedFile{stampOf(path), doc};
            return doc;
        } catch (const std::exception &e) {
            logRefusal(QStringLiteral("CFileCtrl.IniFileRead"), e);
        }
    }
    // A stamp taken after the read could belong to a newer version than the one read; the one before
    // it can only make the next call read again.
    g_cache[path] = CachedFile{stamp, doc};
    return doc;
}

// Writes the changed document and remembers it as the file's content.
void saveDocument(const QString &path, const IniDocument &doc)
{
    try {
        doc.save(path);
    } catch (...) {
        g_cache.erase(path);
        throw;
    }
    g_cache[path] = CachedFile{stampOf(path), doc};
    // The whole document went out, collected defaults included.
    g_pendingDefaults.erase(path);
}

// A value, section or key may not span lines: that would add lines of its own to the file.
QString oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x8A || u == 0x2028
            || u == 0x2029)
            continue;
        out.append(c);
    }
    return out;
}

QString cutComment(const QString &value)
{
    const int at = value.indexOf(QLatin1String("** "));
    return (at >= 0 ? value.left(at) : value).trimmed();
}

void checkArguments(const QString &file, const QString &section, const QString &key)
{
    if (file.isEmpty())
        throw EKQFile_IniExc(QStringLiteral("NoIniFile"));
    if (section.isEmpty())
        throw EKQFile_IniExc(QStringLiteral("NoIniSector"));
    if (key.isEmpty())
        throw EKQFile_IniExc(QStringLiteral("NoIniKey"));
}

// A section or key that the file format cannot hold as one entry is refused: it would never be found
// again, and a read would add it anew each time.
QString sectionOf(const QString &section)
{
    const QString s = oneLine(section).trimmed();
    if (s.isEmpty() || s.contains(QLatin1Char(']')))
        throw EKQFile_IniExc(QStringLiteral("BadIniSector"));
    return s;
}

QString keyOf(const QString &key)
{
    const QString k = oneLine(key).trimmed();
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char(';'))
        || k.startsWith(QLatin1Char('#')) || k.startsWith(QLatin1Char('[')))
        throw EKQFile_IniExc(QStringLiteral("BadIniKey"));
    return k;
}

QString iniPathOrThrow(const QString &file, int mode)
{
    const QString path = KQIni_FilePath(file, mode);
    if (path.isEmpty())
        throw EKQ_Exception(QStringLiteral("NoIniPath"), QStringLiteral("Exception"));
    return path;
}

} // namespace

QString KQIni_FilePath(const QString &file, int mode)
{
    QString folder;
    QString name;
    KQFile_SplitPath(file, folder, name);
    if (name.isEmpty())
        return QString();
    if (folder.isEmpty()) {
        if (mode != 2)
            folder = KQFile_WorkDir();
        if (mode == 2 || folder.isEmpty())
            folder = KQFile_ProgramDir();
    }
    if (folder.isEmpty())
        return QString();
    KQFile_EnsureExtension(name, QStringLiteral("ini"));
    return folder + name;
}

QString IniFileRead(const QString &file, const QString &section, const QString &key, const QString &def,
                    int mode)
{
    writeKeptLogLines();
    QString result = def;
    try {
        checkArguments(file, section, key);
        const QString path = iniPathOrThrow(file, mode);
        const QString sectionLine = sectionOf(section);
        const QString keyLine = keyOf(key);
        std::lock_guard lock(g_iniLock);
        IniDocument doc = documentOf(path);
        if (const auto value = doc.value(sectionLine, keyLine)) {
            result = *value;
        } else if (section != kDebugSection) {
            // The file documents every setting the program asked for, within the bound of a value.
            const QString defLine = oneLine(def);
            if (defLine.size() > KQINI_MAX_VALUE_CHARS)
                refuseValueSize(sectionLine, keyLine);
            doc.setValue(sectionLine, keyLine, defLine);
            if (g_collectDefaults) {
                // Kept with the unchanged file's stamp: a change on disk drops it, and the next
                // read or the end of collecting adds it again.
                g_cache[path].doc = doc;
                g_pendingDefaults[path].append({sectionLine, keyLine, defLine});
            } else {
                saveDocument(path, doc);
            }
        }
    } catch (const EKQFile_IniExc_ZentralOK &) {
    } catch (const std::exception &e) {
        logRefusal(QStringLiteral("CFileCtrl.IniFileRead"), e);
    }
    return cutComment(result);
}

bool IniFileWrite(const QString &file, const QString &section, const QString &key, const QString &value,
                  int mode)
{
    writeKeptLogLines();
    try {
        checkArguments(file, section, key);
        const QString path = iniPathOrThrow(file, mode);
        const QString sectionLine = sectionOf(section);
        const QString keyLine = keyOf(key);
        std::lock_guard lock(g_iniLock);
        IniDocument doc = documentOf(path);
        if (section == kDebugSection && value.isEmpty()) {
            if (!doc.remove(sectionLine, keyLine))
                return true;
        } else {
            const QString line = oneLine(value);
            if (line.size() > KQINI_MAX_VALUE_CHARS)
                refuseValueSize(sectionLine, keyLine);
            // The same value again leaves the file as it is.
            if (doc.storedValue(sectionLine, keyLine) == line)
                return true;
            doc.setValue(sectionLine, keyLine, line);
        }
        saveDocument(path, doc);
        return true;
    } catch (const EKQFile_IniBound &e) {
        logRefusal(QStringLiteral("CFileCtrl.IniFileWrite"), e);
        return false;
    } catch (...) {
        return false;
    }
}

void KQIni_CollectDefaults(bool on)
{
    std::lock_guard lock(g_iniLock);
    g_collectDefaults = on;
    if (on)
        return;
    std::map<QString, QList<PendingDefault>> pending;
    pending.swap(g_pendingDefaults);
    for (const auto &[path, defaults] : pending) {
        try {
            // The remembered document holds the defaults while the file is unchanged; a file changed
            // on disk is read again and gets those still missing. A value written or edited
            // meanwhile stays.
            const auto it = g_cache.find(path);
            bool changed = it != g_cache.end() && it->second.stamp == stampOf(path);
            IniDocument doc = documentOf(path);
            for (const PendingDefault &d : defaults) {
                if (!doc.storedValue(d.section, d.key)) {
                    doc.setValue(d.section, d.key, d.value);
                    changed = true;
                }
            }
            if (changed)
                saveDocument(path, doc);
        } catch (const std::exception &e) {
            logRefusal(QStringLiteral("CFileCtrl.IniFileRead"), e);
        }
    }
}

KQIniIoCounts KQIni_IoCounts()
{
    std::lock_guard lock(g_iniLock);
    return g_ioCounts;
}

void KQIni_ResetIoCounts()
{
    std::lock_guard lock(g_iniLock);
    g_ioCounts = KQIniIoCounts();
}
