// The debug log: categories, the log file and its console copy, and the log's text helpers.
#include "foundation/debug_log.h"

#include "foundation/error_handler.h"
#include "foundation/file_ctrl.h"
#include "foundation/ini_settings.h"
#include "foundation/jump_history.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/tasks.h"
#include "foundation/text_utils.h"
#include "foundation/work_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace {

constexpr int kHeaderWidth = 40;
constexpr int kMaxFileEntry = 102400;
constexpr int kConsoleBreak = 250;
constexpr int kConsoleMax = 1250;
constexpr int kBusyTimeoutMs = 500;
constexpr int kMinSecretLength = 4;

const struct
{
    const char16_t *name;
    const char16_t *description;
} kCategories[] = {
    {u"EXCEPTION", u"Ausnahmefehler/Abstürze"},
    {u"JUMPH", u"Jump-Historie"},
    {u"STOPUHR", u"Stopuhr (TimeProfiling)"},
    {u"DEVINFO", u"Geräteinformation"},
    {u"TIME", u"Geschwindigkeit"},
    {u"TCP", u"Kommunikationsprotokoll"},
    {u"TCPLOCK", u"Kommunikation-SperrKontrolle"},
    {u"TCPSTATUS", u"Statusmeldungen während Kommunikation"},
    {u"GETOBJ", u"Objektermittlung (GetObjektByName)"},
    {u"OC", u"Objektaktionen (OnChange)"},
    {u"DB", u"Datenbanksteuerung"},
    {u"RESIZE", u"Größenberechnung/-anpassungen"},
    {u"ZOOM", u"Zoomfunktion"},
    {u"TEXTCALC", u"Textberechnungen (Höhe)"},
    {u"VKB", u"VirtualKeyboard"},
    {u"FOC_CHANGE", u"Fokus: Verlauf"},
    {u"FOC_SET", u"Fokus: manuelles Setzen"},
    {u"FOC_VP", u"Fokus: Scrollverhalten\\-manipulation"},
    {u"MOUSE", u"Mausverhalten (Bewegungen/Klicks)"},
    {u"GESTURES", u"Fingerbewegungen (Mobil)"},
    {u"EI_NR", u"EingabeObjekt(Nummer): Formatsprüfung"},
    {u"EI_NR_CHECK", u"EingabeObjekt(Nummer): Prüfung ChangeTracking"},
    {u"STATUS", u"Statusmeldungen"},
    {u"TASK", u"Tasks/Threadding"},
};

const QString kException = QStringLiteral("EXCEPTION");

// The global object; g_globalActive mirrors "exists and is active" so that a write while debug mode
// is off costs one atomic load.
std::mutex g_objectMutex;
std::shared_ptr<CKQDebug> g_object;
std::atomic<CKQDebug *> g_objectRaw{nullptr};
std::atomic<bool> g_globalActive{false};
// Set by a caller around one write of its own: per thread, so no other thread's entry takes it.
thread_local bool t_forceNext = false;

// Set while this thread writes an entry: an entry that the console callback writes in turn would
// only wait for the busy flag this thread holds, so it is dropped at once.
thread_local bool t_inWrite = false;

std::mutex g_secretMutex;
// Counted: two holders of one value (two password inputs, an input and the event that sends it) each
// register it, and it stays masked until the last of them lets go.
QHash<QString, int> g_secrets;

QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    bytes.resize(text.size() * 2);
    char *out = bytes.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = char(u & 0xFF);
        *out++ = char(u >> 8);
    }
    return bytes;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

struct CKQDebug::Stream
{
    QFile file;
};

CKQDebug::CKQDebug()
{
    for (const auto &c : kCategories)
        Option_Add(QString::fromUtf16(c.name), QString::fromUtf16(c.description));
    Option_Set(kException, true);
}

CKQDebug::~CKQDebug()
{
    try {
        Debug_Ende();
    } catch (...) {
    }
}

void CKQDebug::setConsoleSink(std::function<void(const QString &, const QString &)> sink)
{
    m_consoleSink = std::move(sink);
}

void CKQDebug::setAktiv(bool on)
{
    Aktiv.store(on);
    if (g_objectRaw.load() == this)
        g_globalActive.store(on);
}

bool CKQDebug::acquireBusy(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    bool expected = false;
    while (!m_writing.compare_exchange_strong(expected, true)) {
        expected = false;
        if (timeoutMs >= 0 && timer.elapsed() > timeoutMs)
            return false;
        sleepMs(timeoutMs >= 0 ? 10 : 1);
    }
    return true;
}

void CKQDebug::Debug_Start(const QString &name)
{
    KQ_TRACE("CKQDebug.Debug_Start");
    std::lock_guard life(m_lifeMutex);
    QString fileName = name;
    if (Aktiv && (fileName.isEmpty() || fileName == GetLogFileName()))
        return;
    // The name may come from the server: it must stay a plain file name inside the debug folder.
    // A refused name leaves a running log as it is.
    if (!fileName.isEmpty() && !KQFile_IsSafeNamePart(fileName))
        throw EKQ_Exception(QStringLiteral("Ungültiger Name für die Debug-Datei: ") + fileName);
    if (Aktiv) {
        writeEntry(QString(), QStringLiteral("CKQDebug.Debug_Start"),
                   QStringLiteral("Debug wird beendet, da ein neuer Debug gestartet wurde: ") + fileName,
                   true, false);
        endLocked();
    }
    if (fileName.isEmpty())
        fileName = QStringLiteral("DEBUG_Client_") + KQUtils_TimeStamp() + QStringLiteral(".kqlog");
    const QString debugDir = KQFile_DebugDir();
    if (debugDir.isEmpty())
        throw EKQ_Exception(QStringLiteral("Kein Debug-Ordner für die Debug-Datei: ") + fileName);
    // The server's folder commands may have deleted the folder: it is made again as at start-up.
    if (!QFileInfo(debugDir).isDir()) {
        try {
            CFileCtrl::EnsureFolder(debugDir);
        } catch (const std::exception &e) {
            throw EKQ_Exception(QStringLiteral("Debug-Ordner kann nicht angelegt werden: ") + debugDir
                                + KQDEBUG_SEP + KQException_Message(e));
        }
    }
    const QString path = debugDir + fileName;

    auto stream = std::make_unique<Stream>();
    stream->file.setFileName(path);
    if (!stream->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EKQ_Exception(QStringLiteral("Debug-Datei kann nicht angelegt werden: ") + path + KQDEBUG_SEP
                            + stream->file.errorString());
    const char bom[2] = {char(0xFF), char(0xFE)};
    if (stream->file.write(bom, 2) != 2 || !stream->file.flush()) {
        stream->file.close();
        QFile::remove(path);
        throw EKQ_Exception(QStringLiteral("Debug-Datei kann nicht geschrieben werden: ") + path);
    }

    acquireBusy(-1);
    m_stream = std::move(stream);
    {
        std::lock_guard lock(m_stateMutex);
        m_file = path;
        m_fileName = fileName;
    }
    setAktiv(true);
    // Written before the busy flag is given back: no other thread's entry can come first.
    const QString started
        = QStringLiteral("Debug wurde gestartet - Ablage = ") + QChar(u'\'') + path + QChar(u'\'');
    writeHeld(QString(), started, KQDebug_ScrubSecrets(entryText(QString(), QString(), started)), true);
    m_writing.store(false);
}

void CKQDebug::Debug_Ende()
{
    KQ_TRACE("CKQDebug.Debug_Ende");
    std::lock_guard life(m_lifeMutex);
    endLocked();
}

void CKQDebug::endLocked()
{
    const bool wasActive = Aktiv.load();
    // Holding the busy flag waits for the one still writing and keeps every writer away from the stream
    // until it is closed; the end line is the last entry, and writers waiting for the flag then find the
    // log inactive.
    acquireBusy(-1);
    if (wasActive) {
        const QString ended = QStringLiteral("Debug-Modus wird beendet");
        writeHeld(QString(), ended, KQDebug_ScrubSecrets(entryText(QString(), QString(), ended)), true);
    }
    setAktiv(false);
    if (m_stream) {
        const QString path = m_stream->file.fileName();
        m_stream->file.close();
        m_stream.reset();
        if (!wasActive)
            QFile::remove(path);
    }
    {
        std::lock_guard lock(m_stateMutex);
        m_file.clear();
        m_fileName.clear();
    }
    m_writing.store(false);
}

void CKQDebug::WriteToConsole(const QString &category, const QString &source, const QString &text,
                              bool toMemo)
{
    writeEntry(category, source, text, toMemo, false);
}

QString CKQDebug::consoleCopy(const QString &entry)
{
    QString copy = entry;
    for (int k = 1; k <= 4; ++k) {
        if (copy.size() > k * kConsoleBreak)
            copy.insert(k * kConsoleBreak, QStringLiteral("\n> "));
    }
    if (copy.size() > kConsoleMax)
        copy = copy.left(kConsoleMax) + QStringLiteral("\n... -> More Data");
    copy.replace(QChar(0x02), QChar(u'|'));
    return copy;
}

QString CKQDebug::fileLine(const QString &timeStamp, const QString &entry)
{
    QString line = timeStamp + QStringLiteral(" - ");
    if (entry.size() > kMaxFileEntry)
        line += entry.left(kMaxFileEntry) + QStringLiteral(" ...(") + QString::number(entry.size())
                + QChar(u')');
    else
        line += entry;
    line += QChar(u'\n');
    return line;
}

QString CKQDebug::entryText(const QString &category, const QString &source, const QString &text)
{
    QString header = QChar(u'*') + category + QChar(u'(') + source + QChar(u')');
    header = header.leftJustified(kHeaderWidth, QChar(u'*'));
    QString body = text;
    body.replace(KQDEBUG_SEP, QChar(u'\n'));
    return header + body;
}

void CKQDebug::writeEntry(const QString &category, const QString &source, const QString &text, bool toMemo,
                          bool force)
{
    try {
        if (!Aktiv)
            return;
        if (t_inWrite || (!force && !Option_Get(category)))
            return;
        const QString entry = KQDebug_ScrubSecrets(entryText(category, source, text));
        if (!acquireBusy(kBusyTimeoutMs))
            return; // a log busy for too long drops the entry
        writeHeld(category, text, entry, toMemo);
        m_writing.store(false);
    } catch (...) {
    }
}

void CKQDebug::writeHeld(const QString &category, const QString &text, const QString &entry, bool toMemo)
{
    try {
        const bool outer = t_inWrite;
        t_inWrite = true;
        try {
            // Checked again under the busy flag: Debug_Ende may have closed the file meanwhile.
            if (Aktiv) {
                m_writingTxt = text;
                const QDateTime now = QDateTime::currentDateTime();
                if (toMemo) {
                    auto sink = m_consoleSink ? m_consoleSink : KQMain_Hooks().debugConsole;
                    if (sink)
                        sink(category, KQUtils_TimeStamp(now, false) + QChar(u'>') + consoleCopy(entry));
                }
                if (m_stream && m_stream->file.isOpen()) {
                    m_stream->file.write(utf16le(fileLine(KQUtils_TimeStamp(now), entry)));
                    m_stream->file.flush();
                }
                m_writingTxt.clear();
            }
        } catch (...) {
        }
        t_inWrite = outer;
    } catch (...) {
    }
}

void CKQDebug::Option_Add(const QString &name, const QString &description)
{
    CKQDebug_Option option{name, description, false};
    {
        std::lock_guard lock(m_optionsMutex);
        m_options.append(option);
    }
    notifyOption(option);
}

void CKQDebug::Option_Set(const QString &name, bool on)
{
    QVector<CKQDebug_Option> changed;
    {
        std::lock_guard lock(m_optionsMutex);
        for (auto &option : m_options) {
            if (option.Kennung == name) {
                option.Aktiv = on;
                changed.append(option);
            }
        }
    }
    for (const auto &option : changed)
        notifyOption(option);
}

bool CKQDebug::Option_Get(const QString &name) const
{
    if (name.isEmpty())
        return true;
    std::lock_guard lock(m_optionsMutex);
    for (auto it = m_options.crbegin(); it != m_options.crend(); ++it) {
        if (it->Kennung == name)
            return it->Aktiv;
    }
    return false;
}

void CKQDebug::OptionsReset()
{
    QVector<CKQDebug_Option> all;
    {
        std::lock_guard lock(m_optionsMutex);
        for (auto &option : m_options)
            option.Aktiv = option.Kennung == kException;
        all = m_options;
    }
    for (const auto &option : all)
        notifyOption(option);
}

void CKQDebug::Options_SetList(const QString &list)
{
    OptionsReset();
    for (const QString &name : KQUtils_Split(list))
        Option_Set(name, true);
}

QVector<CKQDebug_Option> CKQDebug::Options() const
{
    std::lock_guard lock(m_optionsMutex);
    return m_options;
}

void CKQDebug::notifyOption(const CKQDebug_Option &option) const
{
    try {
        if (const auto &hook = KQMain_Hooks().debugOptionChanged)
            hook(option.Kennung, option.Aktiv);
    } catch (...) {
    }
}

QString CKQDebug::GetLogFile() const
{
    if (!Aktiv)
        return QString();
    std::lock_guard lock(m_stateMutex);
    return m_file;
}

QString CKQDebug::GetLogFileName() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fileName;
}

// ---- module global ---------------------------------------------------------------------------------

void KQDebug_CreateObject()
{
    {
        std::lock_guard lock(g_objectMutex);
        if (g_object)
            return;
    }
    // Built outside the lock: the constructor reports its options through the option-changed hook,
    // which may ask for the debug object again.
    auto created = std::make_shared<CKQDebug>();
    std::lock_guard lock(g_objectMutex);
    if (g_object)
        return; // another thread won the race; ours is dropped
    g_object = std::move(created);
    g_objectRaw.store(g_object.get());
    g_globalActive.store(g_object->Aktiv.load());
}

void KQDebug_FreeObject()
{
    std::shared_ptr<CKQDebug> old;
    {
        std::lock_guard lock(g_objectMutex);
        old.swap(g_object);
        g_objectRaw.store(nullptr);
        g_globalActive.store(false);
    }
    // A writer that still holds the object keeps it alive; the last reference ends the log.
    if (old)
        old->Debug_Ende();
}

std::shared_ptr<CKQDebug> KQDebug_Object()
{
    std::lock_guard lock(g_objectMutex);
    return g_object;
}

void KQDebug_ApplyStartUpSettings(CKQDebug &debug)
{
    const QString source = QStringLiteral("KQDebug_ApplyStartUpSettings");
    // A stored value that cannot be used is noted and left out; the start goes on. No log runs then
    // unless one was started before, so the note also goes to the jump history (crash reports print it)
    // and to the program's error output.
    const auto ignored = [&](const std::exception &e) {
        const QString text = source + QStringLiteral(": ") + KQException_Message(e);
        KQJumpH_Note(text);
        KQLogException(kException, source, e, false);
        std::fprintf(stderr, "vorlak: %s\n", text.toLocal8Bit().constData());
    };
    const QString options = IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Debug"),
                                        QStringLiteral("StartUpOptions"), QString(), 1);
    if (options.size() > KQDEBUG_STARTUP_OPTIONS_MAX)
        ignored(EKQ_Exception(QStringLiteral("Debug-Optionen zu lang (mehr als %1 Zeichen), nicht übernommen")
                                  .arg(KQDEBUG_STARTUP_OPTIONS_MAX)));
    else if (!options.isEmpty())
        debug.Options_SetList(options);
    const QString file = IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Debug"),
                                     QStringLiteral("StartUpFile"), QString(), 1);
    if (file.isEmpty())
        return;
    try {
        debug.Debug_Start(file);
    } catch (const std::exception &e) {
        ignored(e);
    }
}

void KQDebug_Write(const QString &category, const QString &source, const QString &text, bool toMemo)
{
    if (!g_globalActive.load(std::memory_order_relaxed))
        return;
    try {
        const auto debug = KQDebug_Object();
        if (!debug || !debug->Aktiv)
            return;
        const bool force = std::exchange(t_forceNext, false);
        debug->writeEntry(category, source, text, toMemo, force);
    } catch (...) {
    }
}

void KQDebug_WriteList(const QString &category, const QString &source, const QStringList &list, bool toMemo)
{
    if (!g_globalActive.load(std::memory_order_relaxed))
        return;
    try {
        const auto debug = KQDebug_Object();
        if (!debug || !debug->Aktiv)
            return;
        const bool force = std::exchange(t_forceNext, false);
        if (!force && !debug->Option_Get(category))
            return;
        for (const QString &line : list)
            debug->writeEntry(category, source, line, toMemo, force);
    } catch (...) {
    }
}

bool KQDebug_IsOn(const QString &category)
{
    if (!g_globalActive.load(std::memory_order_relaxed))
        return false;
    const auto debug = KQDebug_Object();
    return debug && debug->Aktiv && (t_forceNext || debug->Option_Get(category));
}

void KQDebug_SetForceNext(bool force)
{
    t_forceNext = force;
}

// ---- texts -----------------------------------------------------------------------------------------

namespace {

// KQUtils_QuoteBounded of the whole spelled text, made from no more of the text than shows: each
// character spells as one or more, so the first KQ_QUOTE_HEAD spelled characters come from the first
// KQ_QUOTE_HEAD characters and the last KQ_QUOTE_TAIL from the last KQ_QUOTE_TAIL. The two spare
// characters on each side make the two pieces longer than a quote together, so the cut always falls
// between them, and keep a "\r\n" that the pieces' edges part out of what shows.
QString spelledQuote(const QString &text)
{
    constexpr qsizetype spare = 2;
    if (text.size() <= KQ_QUOTE_HEAD + 3 + KQ_QUOTE_TAIL)
        return KQUtils_QuoteBounded(KQDebug_SpelledControlChars(text));
    return KQUtils_QuoteBounded(KQDebug_SpelledControlChars(text.left(KQ_QUOTE_HEAD + spare))
                                + KQDebug_SpelledControlChars(text.right(KQ_QUOTE_TAIL + spare)));
}

} // namespace

QString KQDebug_ListText(const QString &name, const QStringList &list)
{
    const QString head = QStringLiteral("Array-Inhalt von '") + name + QStringLiteral("[]' (Count: ")
                         + QString::number(list.size()) + QChar(u')') + KQDEBUG_SEP;
    if (list.isEmpty())
        return head + QStringLiteral("... Array ist leer!") + KQDEBUG_SEP;
    const auto line = [&](qsizetype i) {
        return KQDebug_ControlCharsText(name + QChar(u'[') + QString::number(i) + QChar(u']'), list.at(i))
               + KQDEBUG_SEP;
    };
    // The lines are bounded like one quote; only the lines that show are made: from the front until
    // more than a whole quote is there, then from the back until the tail is there.
    QString front;
    qsizetype i = 0;
    while (i < list.size() && front.size() <= KQ_QUOTE_HEAD + 3 + KQ_QUOTE_TAIL)
        front += line(i++);
    QString back;
    for (qsizetype j = list.size() - 1; j >= i && back.size() < KQ_QUOTE_TAIL; --j)
        back.prepend(line(j));
    return head + KQUtils_QuoteBounded(front + back);
}

QString KQDebug_SpelledControlChars(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("<CRLF>"));
    out.replace(QChar(u'\r'), QStringLiteral("<CR>"));
    out.replace(QChar(u'\n'), QStringLiteral("<LF>"));
    out.replace(KQDEBUG_SEP, QStringLiteral("<SEP>"));
    QString result;
    result.reserve(out.size());
    for (QChar c : out) {
        const char16_t u = c.unicode();
        if (u >= 1 && u <= 31)
            result += QStringLiteral("<$") + QString::number(int(u)) + QStringLiteral("$>");
        else
            result += c;
    }
    return result;
}

QString KQDebug_ControlCharsText(const QString &label, const QString &text)
{
    const QString result = spelledQuote(text);
    return label.isEmpty() ? result : label + QStringLiteral(" = ") + result;
}

QString KQDebug_ObjInfo(const QString &label, const void *obj)
{
    const auto low = quint32(reinterpret_cast<quintptr>(obj) & 0xFFFFFFFFu);
    return QChar(u'\'') + label + QStringLiteral("' = Hnd:") + QString::number(low) + QStringLiteral(" || ");
}

QString KQDebug_TaskInfo(const QString &label, const IKQTask *task)
{
    const QString name = label.isEmpty() ? QStringLiteral("Task") : label;
    return QChar(u'\'') + name + QStringLiteral("'(") + KQTask_TaskText(task) + QChar(u')');
}

void KQDebug_StopUhr_Start(const QString &)
{}

void KQDebug_StopUhr_Zeit(const QString &, bool)
{}

void KQDebug_StopUhr(QString &report, const QString &)
{
    report.clear();
}

// ---- secrets ---------------------------------------------------------------------------------------

QString KQDebug_Secret(const QString &value)
{
    return value.isEmpty() ? QString() : QStringLiteral("***");
}

void KQDebug_RegisterSecret(const QString &value)
{
    if (value.size() < kMinSecretLength)
        return;
    std::lock_guard lock(g_secretMutex);
    ++g_secrets[value];
}

void KQDebug_UnregisterSecret(const QString &value)
{
    std::lock_guard lock(g_secretMutex);
    const auto it = g_secrets.find(value);
    if (it != g_secrets.end() && --it.value() <= 0)
        g_secrets.erase(it);
}

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QChar(u'_');
}

// Masks the occurrences of secret that stand whole: not glued to letters or digits on a side where the
// secret itself begins or ends with one. A short secret thus never blanks part of an unrelated word.
void maskWhole(QString &text, const QString &secret)
{
    const bool wordStart = isWordChar(secret.front());
    const bool wordEnd = isWordChar(secret.back());
    const QString mask = QStringLiteral("***");
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(secret, from);
        if (at < 0)
            return;
        const qsizetype end = at + secret.size();
        const bool gluedBefore = wordStart && at > 0 && isWordChar(text.at(at - 1));
        const bool gluedAfter = wordEnd && end < text.size() && isWordChar(text.at(end));
        if (gluedBefore || gluedAfter) {
            from = at + 1;
            continue;
        }
        text.replace(at, secret.size(), mask);
        from = at + mask.size();
    }
}

} // namespace

QString KQDebug_ScrubSecrets(const QString &text)
{
    QStringList secrets;
    {
        std::lock_guard lock(g_secretMutex);
        secrets = g_secrets.keys();
    }
    const QString sessionId = KQMain_SessionID();
    if (sessionId.size() >= kMinSecretLength)
        secrets.append(sessionId);
    if (secrets.isEmpty())
        return text;
    // Longest first, so that a secret containing another one is masked whole.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString &secret : secrets)
        maskWhole(out, secret);
    return out;
}
