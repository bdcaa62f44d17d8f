// The debug log: an optional, category-filtered trace written to a UTF-16 ".kqlog" file in the debug
// folder and copied to the main form's console line. Also the texts that logs and reports use for
// exceptions, string lists, control characters, objects and tasks, and the secret masking of the log.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class IKQTask;

// The line-break character of server texts and reports.
inline constexpr QChar KQDEBUG_SEP = QChar(0x8A);
inline constexpr char16_t KQDEBUG_APOSTROPH[] = u"'";
// The project's version (CMakeLists.txt), the one the session reports and the info line shows.
inline constexpr char16_t KQ_CLIENT_VERSION[] = u"" VORLAK_VERSION;
inline constexpr char16_t KQ_SOFTWARE_NAME[] = u"vorlak_app";

// One debug category.
struct CKQDebug_Option
{
    QString Kennung;
    QString Beschreibung;
    bool Aktiv = false;
};

// The program's debug object. One instance lives behind the module global (KQDebug_CreateObject);
// tests may create their own. Any thread may write; category changes come from the caller's thread.
class CKQDebug
{
public:
    CKQDebug();
    ~CKQDebug();
    CKQDebug(const CKQDebug &) = delete;
    CKQDebug &operator=(const CKQDebug &) = delete;

    // Opens a log file in the debug folder; an empty name makes "DEBUG_Client_<time stamp>.kqlog".
    // The name must be a plain file name ([A-Za-z0-9_.-]{1,64}, not "." or ".."). A debug folder that
    // was deleted is made again. Throws EKQ_Exception (error_handler.h) when the name is refused or the
    // folder or the file cannot be created.
    void Debug_Start(const QString &name);
    void Debug_Ende();
    void WriteToConsole(const QString &category, const QString &source, const QString &text, bool toMemo);

    void Option_Add(const QString &name, const QString &description);
    void Option_Set(const QString &name, bool on);
    bool Option_Get(const QString &name) const;
    void OptionsReset();
    // Resets the categories and switches on each entry of a list split at its own last character
    // (the form of the INI value "StartUpOptions" and of the server's debug command).
    void Options_SetList(const QString &list);
    QVector<CKQDebug_Option> Options() const;

    QString GetLogFile() const;
    QString GetLogFileName() const;

    // Debug mode is on (a log file is open).
    std::atomic<bool> Aktiv{false};

    // Replaces the hook's console callback for this object (tests); empty = use KQMain_Hooks().
    void setConsoleSink(std::function<void(const QString &category, const QString &line)> sink);

    // Writes one entry; force ignores the category filter (KQDebug_SetForceNext). Never throws.
    void writeEntry(const QString &category, const QString &source, const QString &text, bool toMemo,
                    bool force);

    // The pieces of an entry: header padded with "*" to 40 characters plus the text (U+008A as LF),
    // the console copy (broken every 250 characters, cut after 1250) and the file line.
    static QString entryText(const QString &category, const QString &source, const QString &text);
    static QString consoleCopy(const QString &entry);
    static QString fileLine(const QString &timeStamp, const QString &entry);

private:
    void setAktiv(bool on);
    bool acquireBusy(int timeoutMs); // -1 waits without limit
    // Writes a made entry while the caller holds the busy flag.
    void writeHeld(const QString &category, const QString &text, const QString &entry, bool toMemo);
    void endLocked();
    void notifyOption(const CKQDebug_Option &option) const;

    mutable std::mutex m_optionsMutex;
    QVector<CKQDebug_Option> m_options;

    // Serialises Start/Ende; writers and Start/Ende share the busy flag around the stream.
    std::mutex m_lifeMutex;
    std::atomic<bool> m_writing{false};
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    mutable std::mutex m_stateMutex;
    QString m_file;
    QString m_fileName;
    QString m_writingTxt;
    std::function<void(const QString &, const QString &)> m_consoleSink;
};

// The module global. Created by the start sequence, freed by the main form's destroy handler.
// Freeing waits for writers that hold the object.
void KQDebug_CreateObject();
void KQDebug_FreeObject();
// The global object (null while none exists); the shared reference keeps it alive while used.
std::shared_ptr<CKQDebug> KQDebug_Object();
// The longest category list the debug start-up options keep. All categories with their separators
// take 168 characters; the bound leaves room for repeats and blanks, and keeps a server text out of the
// settings file that every start reads.
inline constexpr qsizetype KQDEBUG_STARTUP_OPTIONS_MAX = 1024;

// Applies the INI section "Debug" (file "vorlak", local): "StartUpOptions" when not empty resets the
// categories and switches the listed ones on; "StartUpFile" when not empty starts the log with it.
// Never throws: a stored value that cannot be used (options past KQDEBUG_STARTUP_OPTIONS_MAX, a refused
// file name, a log that cannot be made) is noted in the jump history and the debug log and ignored, so a
// bad setting never stops a start.
void KQDebug_ApplyStartUpSettings(CKQDebug &debug);

// Writes one entry when the global object exists, is active and the category is on (the empty
// category always is). Never throws.
void KQDebug_Write(const QString &category, const QString &source, const QString &text, bool toMemo);
void KQDebug_WriteList(const QString &category, const QString &source, const QStringList &list, bool toMemo);
// True when an entry of this category would be written now (guards expensive texts).
bool KQDebug_IsOn(const QString &category);
// Set around one call by the object controller: the next entry that this thread writes is written
// whatever its category (the flag belongs to the calling thread).
void KQDebug_SetForceNext(bool force);

// "Exception(Class:X):message" + U+008A, then one "InnerException<n>(Class:..." per nested exception
// (std::nested_exception, see EKQ_Exception in error_handler.h).
QString KQDebug_ExceptionText(const std::exception &e);
QString KQDebug_ExceptionText(const std::exception_ptr &e);
// The texts that quote outside data (a server message and its fields): each stays within one quote
// (KQUtils_QuoteBounded in text_utils.h: its head and tail around " … "), and what it costs to make
// is bounded the same way, whatever the data's size. Short data give the whole text.
// "Array-Inhalt von 'name[]' (Count: n)" + U+008A, then the lines "name[i] = " + the item with its
// control characters made visible, each followed by U+008A (all lines together bounded as one quote).
QString KQDebug_ListText(const QString &name, const QStringList &list);
// Every control character of the text spelled as the log writes it ("<CRLF>", "<LF>", "<SEP>", "<$n$>"), the
// whole text: a quote of it goes through KQDebug_ControlCharsText.
QString KQDebug_SpelledControlChars(const QString &text);
// CR LF, CR, LF and U+008A as "<CRLF>", "<CR>", "<LF>", "<SEP>", codes 1 to 31 as "<$n$>"; a label goes
// in front with " = ". The spelled text is bounded as one quote.
QString KQDebug_ControlCharsText(const QString &label, const QString &text);
QString KQDebug_ObjInfo(const QString &label, const void *obj);
QString KQDebug_TaskInfo(const QString &label, const IKQTask *task);

// Stopwatch procedures used around layout work; they record and write nothing in this build.
void KQDebug_StopUhr_Start(const QString &name);
void KQDebug_StopUhr_Zeit(const QString &name, bool onlyIfSlow);
void KQDebug_StopUhr(QString &report, const QString &name);

// Secrets (reconnect security id, session id, push tokens, the store key, password values) never reach
// a log line, the jump history or a crash report in clear; the login is no secret. Callers mask a
// value where they put it into a text themselves:
//   KQDebug_Write("TCP", src, "Pwd=" + KQDebug_Secret(pwd), true);
// and register values they hold so that the log writer and the crash report scrub them even where
// they slip into a text unmasked. The scrub masks only whole occurrences (not glued to letters or
// digits), so a value never blanks part of another word; values shorter than 4 characters are not
// registered. Registrations are counted: a value stays masked until each registration is undone.
QString KQDebug_Secret(const QString &value); // "***" (empty for an empty value)
void KQDebug_RegisterSecret(const QString &value);
void KQDebug_UnregisterSecret(const QString &value);
// The text with every whole occurrence of a registered secret and of the current session id replaced
// by "***"; nothing else changes.
QString KQDebug_ScrubSecrets(const QString &text);
