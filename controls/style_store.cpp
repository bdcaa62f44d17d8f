// Style lists, style files and the per-control style lookup with its state and default-style fallbacks.
#include "controls/style_store.h"

#include "controls/ctrl_props.h"
#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/work_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The stamp is an ordinary key among the style lines, so it is indexed, sorted and saved with
// them. isUnreleased reads it through find, and setStamp replaces or adds it.
const QString kStamp = QStringLiteral("*STAND");
const QString kSource = QStringLiteral("UKQ.Controls.Styles");

// One style: its "key=value" lines in file order and an index of the first line of each key.
struct StyleList
{
    // index holds positions in this list, so a change that moves lines must be followed by
    // rebuildIndex; appending at the end moves none.
    QStringList lines;
    QHash<QString, qsizetype> index; // lower-case key -> first line with it

    // Where a pending write-back goes; empty while nothing is pending.
    QString pendingFile;

    // The first "=" ends the key, so "A=b=c" has the key "A" and the value "b=c". A line without
    // "=" is a key as a whole, and find reports it with an empty value.
    static QString keyOf(const QString &line)
    {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        return eq < 0 ? line : line.left(eq);
    }

    void rebuildIndex()
    {
        // Walking backwards leaves the first line of each key in the index.
        index.clear();
        // insert replaces an earlier entry of the same key. With "A=1" at 0 and "a=2" at 1, key
        // "a" first gets 1 and then 0, so find answers "1".
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            index.insert(keyOf(lines.at(i)).toLower(), i);
    }

    // A miss leaves value untouched, and a key with an empty value is still a hit. GetStyleValue
    // needs that difference: only a real miss leads to an added line.
    bool find(const QString &key, QString &value) const
    {
        const auto it = index.constFind(key.toLower());
        if (it == index.constEnd())
            return false;
        const QString &line = lines.at(*it);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        value = eq < 0 ? QString() : line.mid(eq + 1);
        return true;
    }

    // Does not look for an existing line. The key must have missed in find before, otherwise the
    // index would point to the new last line instead of the first.
    void append(const QString &key, const QString &value)
    {
        lines.append(key + QLatin1Char('=') + value);
        index.insert(key.toLower(), lines.size() - 1);
    }

    void setStamp(const QString &value)
    {
        const auto it = index.constFind(kStamp.toLower());
        if (it != index.constEnd()) {
            // Replacing the text in place keeps every position, so the index stays valid; the
            // prepend below shifts all lines by one and needs the rebuild.
            lines[*it] = kStamp + QLatin1Char('=') + value;
            return;
        }
        lines.prepend(kStamp + QLatin1Char('=') + value);
        rebuildIndex();
    }
};

using StyleListPtr = std::shared_ptr<StyleList>;

// State shared by all functions here. LoadStyle fills the two list pointers, GetStyleValue reads
// them and queues changed lists in pending, and KQStyle_FlushWrites empties that queue. While the
// default style is active both pointers hold the same object, and comparing the pointers is how
// the code recognises that case.
struct StyleModule
{
    // Means "no automatic load is due", not "lists are present": FreeStyles sets it too while it
    // drops both lists.
    bool started = false;
    QString defaultStyleName = QStringLiteral("classic");
    QString activeStyleName;
    StyleListPtr standardList;
    StyleListPtr activeList;
    // Lists with a pending write-back (kept alive even when a load replaced them).
    std::vector<StyleListPtr> pending;
    bool flushScheduled = false;
};

StyleModule &module()
{
    static StyleModule m;
    return m;
}

// Loads the default style on first use. The flag is set before the call, so LoadStyle does not
// come back here. If the load throws, later calls do not try again and lookups run without lists.
void ensureStarted()
{
    StyleModule &m = module();
    if (m.started)
        return;
    m.started = true;
    LoadStyle(QStringLiteral("STANDARD"));
}

// Reads a UTF-8 style text (with or without byte-order mark, CR LF or LF lines). A file over the size limit
// counts as unreadable and is named in the debug log.
bool readStyleFile(const QString &path, StyleList &list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Never more than the limit is read, even from a file that grows meanwhile.
    const QByteArray data = file.read(KQ_STYLE_FILE_MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        return false;
    // The read asks for one byte more than the limit, which tells a full file from a larger one:
    // 2097152 bytes pass, 2097153 are refused.
    if (data.size() > KQ_STYLE_FILE_MAX_BYTES) {
        KQDebug_Write(QString(), kSource + QStringLiteral(".LoadStyle"),
                      QStringLiteral("Style-Datei ist zu groß (mehr als %1 Bytes): ").arg(KQ_STYLE_FILE_MAX_BYTES)
                          + path,
                      false);
        return false;
    }
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Reached only after the whole file was read, so a failed read leaves the list as it was.
    list.lines.clear();
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (QString line : raw) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Dropping empty lines also removes the piece after the last line feed: "A=1\r\n" splits
        // into "A=1\r" and "", and one line "A=1" remains.
        if (!line.isEmpty())
            list.lines.append(line);
    }
    list.rebuildIndex();
    return true;
}

// A list without a stamp counts as released, since stamp then stays empty. "*NEED_UPDATE*" matches
// neither mark, so a file written back from here is accepted at the next load.
bool isUnreleased(const StyleList &list)
{
    QString stamp;
    list.find(kStamp, stamp);
    return stamp.contains(QLatin1String("*UNKNOWN_ID*")) || stamp.contains(QLatin1String("*NEW_ID*"));
}

// The name goes in unchanged, so the result has to pass KQFile_IsSafeNamePart before it is joined
// to the resources folder.
QString styleFileName(const QString &name)
{
    return QStringLiteral("kqstyle_") + name + QStringLiteral(".style");
}

// Many keys missed during one event share a single timer, and each queued list is then written
// once with all of them.
void scheduleFlush()
{
    StyleModule &m = module();
    // Without an application object there is no event loop to wait for; the list stays queued
    // until KQStyle_FlushWrites is called directly.
    if (m.flushScheduled || !QCoreApplication::instance())
        return;
    m.flushScheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        // Reset before the flush, so that a key added from then on can schedule a timer of its
        // own.
        module().flushScheduled = false;
        KQStyle_FlushWrites();
    });
}

// Appends the key to the list and, with a known resources folder, queues the list's write-back. The
// first list that one lookup writes back gets the "*NEED_UPDATE*" stamp; a second keeps its own.
void AddMissingStyleKey(const StyleListPtr &list, const QString &styleName, const QString &key,
                        const QString &value, bool stamp)
{
    // Done before the folder is checked: even when nothing can be saved, the next lookup of this
    // key is a hit and does not come here again.
    list->append(key, value);
    const QString dir = KQFile_ResourcesDir();
    if (dir.isEmpty())
        return;
    if (stamp)
        list->setStamp(QStringLiteral("*NEED_UPDATE*"));
    const QString fileName = styleFileName(styleName);
    if (!KQFile_IsSafeNamePart(fileName)) {
        KQDebug_Write(QString(), kSource + QStringLiteral(".AddMissingStyleKey"),
                      QStringLiteral("Style-Name ungültig, wird nicht gespeichert: '") + styleName
                          + QLatin1Char('\''),
                      false);
        return;
    }
    list->pendingFile = dir + fileName;
    StyleModule &m = module();
    // A list is queued once however many keys it gains. The comparison is by pointer, so a
    // reloaded style of the same name is a separate entry.
    if (std::find(m.pending.begin(), m.pending.end(), list) == m.pending.end())
        m.pending.push_back(list);
    scheduleFlush();
}

bool writeList(StyleList &list)
{
    // The list is still in use by lookups, and sorting moves its lines, so the index has to be
    // rebuilt before the next find.
    std::stable_sort(list.lines.begin(), list.lines.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    list.rebuildIndex();
    QByteArray data("\xEF\xBB\xBF");
    for (const QString &line : std::as_const(list.lines))
        data += line.toUtf8() + '\n';
    // QSaveFile replaces the target only in commit, so a failed write leaves the previous file
    // intact.
    QSaveFile file(list.pendingFile);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    ok = ok && file.commit();
    if (!ok)
        KQDebug_Write(QString(), kSource + QStringLiteral(".AddMissingStyleKey"),
                      QStringLiteral("Style-Datei konnte nicht geschrieben werden: ") + list.pendingFile
                          + " (" + file.errorString() + ")",
                      false);
    // Cleared after a failure as well. The added keys stay in memory, and the next attempt comes
    // when another missing key queues this list again.
    list.pendingFile.clear();
    return ok;
}

} // namespace

QString KQStyle_DefaultStyleName()
{
    return module().defaultStyleName;
}

QString KQStyle_ActiveStyleName()
{
    ensureStarted();
    return module().activeStyleName;
}

bool LoadStyle(const QString &requested)
{
    StyleModule &m = module();
    // Asking for another style first loads the default one, so that standardList is there as the
    // fallback for keys the requested style lacks.
    if (!m.started && requested != QLatin1String("STANDARD") && requested != m.defaultStyleName)
        ensureStarted();
    m.started = true;
    // The next load must see what lookups added so far.
    KQStyle_FlushWrites();

    const QString name = requested == QLatin1String("STANDARD") ? m.defaultStyleName : requested;
    const bool isDefault = name == m.defaultStyleName;
    auto list = std::make_shared<StyleList>();
    bool loaded = false;

    const QString dir = KQFile_ResourcesDir();
    const QString fileName = styleFileName(name);
    const bool safeName = KQFile_IsSafeNamePart(fileName);
    // A file that is unreadable, too large or still unreleased counts as not loaded, and the
    // search goes on with the built-in resources.
    if (!dir.isEmpty() && safeName && QFile::exists(dir + fileName))
        loaded = readStyleFile(dir + fileName, *list) && !isUnreleased(*list);
    if (!loaded && safeName) {
        loaded = readStyleFile(QStringLiteral(":/style/") + fileName, *list);
        // Resource paths are case-sensitive, so "Modern" finds "kqstyle_modern.style" only through
        // this second try.
        if (!loaded && name != name.toLower())
            loaded = readStyleFile(QStringLiteral(":/style/") + styleFileName(name.toLower()), *list);
        if (!loaded) {
            // An unreleased file may have left its lines in the list although it was rejected.
            list->lines.clear();
            list->rebuildIndex();
        }
    }

    // The default style sets both pointers to one list. The exception comes before the
    // assignments, so lists from an earlier load remain in place.
    if (isDefault) {
        if (!loaded)
            throw EKQ_Exception(QStringLiteral("Standard-Style '") + name
                                + QStringLiteral("' konnte nicht geladen werden!"));
        m.standardList = list;
        m.activeList = list;
        m.activeStyleName = name;
        return true;
    }
    if (!loaded) {
        // The previous style stays in force rather than an empty one that would fill a new file.
        KQDebug_Write(QString(), kSource + QStringLiteral(".LoadStyle"),
                      QStringLiteral("Style '") + name + QStringLiteral("' nicht gefunden"), false);
        return false;
    }
    m.activeList = list;
    m.activeStyleName = name;
    return true;
}

// Example with "modern" active: if only the default style has K=5, the answer is "5" and "K=5" is
// added to modern. If both lack K, the answer is empty and "K=" is added to both lists, with only
// modern's stamp changed.
void GetStyleValue(QString &value, const QString &key, bool NoAdd)
{
    ensureStarted();
    StyleModule &m = module();
    value.clear();
    bool missingActive = false;
    bool missingDefault = false;
    bool found = false;
    if (m.activeList) {
        found = m.activeList->find(key, value);
        missingActive = !found;
    }
    // With one shared list a second search would be pointless, and a missing key would be appended
    // to it twice.
    if (!found && m.standardList && m.standardList != m.activeList) {
        found = m.standardList->find(key, value);
        missingDefault = !found;
    }
    if (NoAdd)
        return;
    bool stamp = true;
    if (missingActive) {
        AddMissingStyleKey(m.activeList, m.activeStyleName, key, value, stamp);
        stamp = false;
    }
    if (missingDefault)
        AddMissingStyleKey(m.standardList, m.defaultStyleName, key, QString(), stamp);
}

void FreeStyles()
{
    StyleModule &m = module();
    KQStyle_FlushWrites();
    m.standardList.reset();
    m.activeList.reset();
    // Keeps ensureStarted from loading the default style again at the next lookup.
    m.started = true;
}

bool KQStyle_FlushWrites()
{
    StyleModule &m = module();
    bool ok = true;
    std::vector<StyleListPtr> pending;
    // Taking the queue over first keeps the loop on a vector that nothing else changes; lists
    // queued meanwhile wait for the next flush.
    pending.swap(m.pending);
    // writeList stands left of "&&", so an earlier failure does not keep the remaining lists from
    // being written.
    for (const StyleListPtr &list : pending)
        if (!list->pendingFile.isEmpty())
            ok = writeList(*list) && ok;
    return ok;
}

bool KQStyle_HasPendingWrites()
{
    return !module().pending.empty();
}

QStringList KQStyle_ActiveLines()
{
    ensureStarted();
    return module().activeList ? module().activeList->lines : QStringList();
}

QStringList KQStyle_StandardLines()
{
    ensureStarted();
    return module().standardList ? module().standardList->lines : QStringList();
}

bool KQStyle_ListsShared()
{
    ensureStarted();
    return module().activeList && module().activeList == module().standardList;
}

// ---- Per-control lookup ---------------------------------------------------------------------------------

void ComputeStyleState(RKQCtrl_Base &ctrl)
{
    // Each try sets StyleZusatz before asking GetStyleBool. GetStyleProp, which answers it, calls
    // back into this function when that field is empty, so the order prevents endless recursion.
    const QString aktiv = QStringLiteral(".StyleAktiv");
    ctrl.StyleAktiv = true;
    bool found = false;
    const bool focussed = ctrl.State.contains(tkqbs_focussed);
    const bool hovered = ctrl.State.contains(tkqbs_hovered);
    // The most specific section comes first. For a focussed and hovered control with
    // "Button*fh*.StyleAktiv=N" and "Button*.h*.StyleAktiv=1", the first try fails and ".h" is
    // chosen.
    if (focussed && hovered) {
        ctrl.StyleZusatz = QStringLiteral("fh");
        found = GetStyleBool(ctrl, aktiv, true);
    }
    if (!found && hovered) {
        ctrl.StyleZusatz = QStringLiteral(".h");
        found = GetStyleBool(ctrl, aktiv, true);
    }
    if (!found && focussed) {
        ctrl.StyleZusatz = QStringLiteral("f.");
        found = GetStyleBool(ctrl, aktiv, true);
    }
    if (!found) {
        ctrl.StyleAktiv = false;
        ctrl.StyleZusatz = QStringLiteral("..");
        // Only this last try may add a key. An unknown style name thus gets its normal
        // ".StyleAktiv" line, empty and therefore off, while absent state sections leave no lines
        // behind.
        found = GetStyleBool(ctrl, aktiv, false);
    }
    if (!found)
        ctrl.StyleZusatz.clear();
}

void GetStyleProp(QString &value, RKQCtrl_Base &ctrl, const QString &prop, const QString &def, bool NoAdd)
{
    value = def;
    if (ctrl.StyleName.isEmpty())
        return;
    // A state part already chosen is reused as it stands. A change of State takes effect here only
    // after ComputeStyleState has run again or StyleZusatz was emptied.
    if (ctrl.StyleZusatz.isEmpty()) {
        ComputeStyleState(ctrl);
        if (ctrl.StyleZusatz.isEmpty())
            return;
    }
    if (prop.isEmpty())
        throw EKQ_Exception(QStringLiteral("Style-Eigenschaft nicht angegeben!!"));
    value.clear();
    QString s = ctrl.StyleZusatz;
    const QString prefix = ctrl.StyleName + QLatin1Char('*');
    // Looked up with NoAdd set, so a property missing in a state section is never added there; the
    // caller's NoAdd applies to the second lookup.
    if (ctrl.StyleAktiv)
        GetStyleValue(value, prefix + s + QLatin1Char('*') + prop, true);
    // ".StyleAktiv" keeps its state part, otherwise an active normal section would make every
    // state look active. Other properties fall back: "Button*f.*Frame_FuellFarbe", then
    // "Button*..*Frame_FuellFarbe".
    if (prop != QLatin1String(".StyleAktiv"))
        s = QStringLiteral("..");
    if (value.isEmpty())
        GetStyleValue(value, prefix + s + QLatin1Char('*') + prop, NoAdd);
    // A key stored with an empty value counts as unset, which is why the empty lines added by
    // lookups do not override def.
    if (value.isEmpty())
        value = def;
}

QString GetStyleProp(RKQCtrl_Base &ctrl, const QString &prop, const QString &def, bool NoAdd)
{
    QString value;
    GetStyleProp(value, ctrl, prop, def, NoAdd);
    return value;
}

bool GetStyleBool(RKQCtrl_Base &ctrl, const QString &prop, bool NoAdd)
{
    const QString v = GetStyleProp(ctrl, prop, QString(), NoAdd);
    return !v.isEmpty() && v != QLatin1String("N");
}

int GetStyleInt(RKQCtrl_Base &ctrl, const QString &prop, int def, bool NoAdd)
{
    // Asks with an empty default so that a missing value can be told from a stored one. " 12 "
    // gives 12, "12px" gives def.
    const QString v = GetStyleProp(ctrl, prop, QString(), NoAdd);
    if (v.isEmpty())
        return def;
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : def;
}
