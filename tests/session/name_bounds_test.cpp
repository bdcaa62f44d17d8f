// Names from the server at the gate: a command word or a name among a command's parameters that is
// longer than any real name is refused where the message is read, with a short error answer; a text
// the client keeps for the session is bounded where it is set; and whatever the server sends, every
// answer stays small, the client lives and a crash report stays under a megabyte. The walk sends a
// ten-million-character value in every parameter position of every command word and sub-word the
// client answers through the session client's dispatch, one test per word; its word list is held
// against the name table and against the words the handlers' sources compare with. The names it was
// made for also go over real loopback TLS against the scripted test server.
#include "tests/session/session_client_test_support.h"
#include "tests/support/missing_piece.h"
#include "tests/support/utf16_file.h"

#include "foundation/coding.h"
#include "foundation/crash_report.h"
#include "foundation/main_hooks.h"
#include "foundation/text_utils.h"
#include "session/debug_commands.h"
#include "session/file_commands.h"
#include "session/function_registry.h"
#include "session/settings_commands.h"
#include "session/wire_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cctype>
#include <thread>

namespace {

constexpr qsizetype kHuge = 10'000'000;
constexpr qsizetype kAnswerMax = 64 * 1024;
constexpr qint64 kReportMax = 1024 * 1024;
const QByteArray kInit("INIT\x02vorlak_app\x02\x01");
const QString kNameHead = QStringLiteral("NAME-HEAD-");

// A name of the given length that shows where it begins.
QString nameOf(qsizetype length)
{
    return kNameHead.left(length) + QString(qMax<qsizetype>(0, length - kNameHead.size()), QLatin1Char('n'));
}

// The parameter field as the server writes it: each parameter ended by 0x03.
QString field(const QStringList &params)
{
    QString text;
    for (const QString &p : params)
        text += p + QChar(0x03);
    return text;
}

// Every command word the client answers, and every sub-word (the first parameter) a handler of such a
// word tells apart; p1 is the second parameter a sub-word needs to reach its last one.
struct KQWalkCase
{
    const char *word;
    const char *p0; // nullptr: the word's own row
    const char *p1 = nullptr;
};

const KQWalkCase kWalk[] = {
    {"AUSWAHL", nullptr},
    {"EINGABE", nullptr},
    {"MELDUNG", nullptr},
    {"RELEASE", nullptr},
    {"MELDUNG_RELEASE", nullptr},
    {"RELEASE_KILL", nullptr},
    {"STATUS", nullptr},
    {"FENSTER_ERSTELLEN", nullptr},
    {"FENSTER_ANZEIGEN", nullptr},
    {"FENSTER_LOESCHEN", nullptr},
    {"FENSTER_OBJEKTE_ERSTELLEN", nullptr},
    {"FENSTER_OBJEKTE_AENDERN", nullptr},
    {"OBJEKT_ERSTELLEN", nullptr},
    {"OBJEKT_AENDERN", nullptr},
    {"OBJEKT_SET_FOKUS", nullptr},
    {"OBJEKT_GET_INHALT", nullptr},
    {"OBJEKTCTRL_RESETOCQUEUE", nullptr},
    {"GET_SETTINGS", nullptr},
    {"GET_SETTINGS", "AutoLogin"},
    {"GET_SETTINGS", "FirebaseToken"},
    {"GET_SETTINGS", "LOCAL_TIME"},
    {"GET_SETTINGS", "DEVICE_INFOS"},
    {"GET_SETTINGS", "DB_SYSTEM"},
    {"GET_SETTINGS", "RESIZE_INFOS"},
    {"SET_SETTINGS", nullptr},
    {"SET_SETTINGS", "BEREINIGEN"},
    {"SET_SETTINGS", "DEINSTALL"},
    {"SET_SETTINGS", "UPDATE"},
    {"SET_SETTINGS", "AUTOUPDATE"},
    {"SET_SETTINGS", "KQ_SESSION_TIMEOUT"},
    {"SET_SETTINGS", "SERVER_WAIT_TIMEOUT"},
    {"SET_SETTINGS", "KQ_SESSION_ID"},
    {"SET_SETTINGS", "KQCTRL_TextRKAutoExport"},
    {"SET_SETTINGS", "KQ_SPRACHE"},
    {"SET_SETTINGS", "KQ_TESTUMGEBUNG"},
    {"SET_SETTINGS", "KQ_TESTMANDANT"},
    {"SET_SETTINGS", "KQ_UMGEBUNGSINFO"},
    {"SET_SETTINGS", "SERVER_VERTPRG"},
    {"SET_SETTINGS", "FID"},
    {"SET_SETTINGS", "LOGIN"},
    {"SET_SETTINGS", "TCP_RECONNECT", "AKTIV"},
    {"SET_SETTINGS", "DB_SYSTEM"},
    {"CLIPBOARD", nullptr},
    {"CLIPBOARD", "READ"},
    {"CLIPBOARD", "WRITE"},
    {"PRUEF_RESOURCES", nullptr},
    {"ORDNER_PRUEFEN", nullptr},
    {"ORDNER_LOESCHEN", nullptr},
    {"ORDNER_INHALT", nullptr},
    {"FILE_UPLOAD", nullptr},
    {"FILE_DOWNLOAD", nullptr},
    {"FILE_CHOOSE", nullptr},
    {"FILE_CHOOSE", "WRITE"},
    {"FILE_CHOOSE", "DIRECTORY"},
    {"FILE_OPEN", nullptr},
    {"FILE_CHECK", nullptr},
    {"FILE_COPY", nullptr},
    {"FILE_DELETE", nullptr},
    {"KQFILE_DATEI_PRUEFEN", nullptr},
    {"KQFILE_DATEI_HASH", nullptr},
    {"KQFILE_DATEI_PRUEFEINVERWENDUNG", nullptr},
    {"KQFILE_DATEI_KOPIEREN", nullptr},
    {"KQFILE_DATEI_SCHLIESSEN", nullptr},
    {"KQFILE_DATEI_LOESCHEN", nullptr},
    {"DEBUG", nullptr},
    {"DEBUG", "START"},
    {"DEBUG", "STARTUP"},
    {"DEBUG", "LOESCHEN"},
    {"DEBUG", "ENDE"},
    {"TESTFUNC", nullptr},
    {"TESTFUNC", "GetConnProt"},
    {"TESTFUNC", "ABSTURZ"},
    {"TESTFUNC", "RECONNECT"},
    {"TESTFUNC", "SENDRCVPINGPONG"},
    {"LOCATION", nullptr},
    {"LOCATION", "GET_LOCATION"},
    {"NOTIFICATION", nullptr},
    {"NOTIFICATION", "PUSH"},
    {"NOTIFICATION", "SET_SERVICE"},
    {"BT_INIT", nullptr},
    {"BT_DELETE", nullptr},
    {"BT_GET_DEVICE_NAME", nullptr},
    {"BT_SET_UUID", nullptr},
    {"BT_DISCOVER", nullptr},
    {"BT_SET_DEVICE", nullptr},
    {"BT_DISCONNECT", nullptr},
    {"BT_RSSI", nullptr},
    {"BT_SERVICES_GET", nullptr},
    {"BT_CHARACTERISTICS_GET", nullptr},
    {"BT_CHAR_READ", nullptr},
    {"BT_CHAR_WRITE", nullptr},
    {"BT_CHAR_GET_NOTIFY", nullptr},
    {"BT_SEND_CMD", nullptr},
    {"HAUPTMENUE", nullptr},
    {"HAUPTMENUE", "FAV_VERT_PUNKTE"},
    {"HAUPTMENUE", "NOT_VERT_PUNKTE"},
    {"FINGERAUTH", nullptr},
    {"FINGERAUTH", "FunctionCheck"},
    {"FINGERAUTH", "DoAuth"},
    {"KQOBJCTRL_USE_NATIVEPICKERS", nullptr},
};

void PrintTo(const KQWalkCase &c, std::ostream *os)
{
    *os << c.word << (c.p0 ? " " : "") << (c.p0 ? c.p0 : "");
}

// A word no handler takes: walked too, with no row of its own.
const KQWalkCase kUnknownWord{"XYZ", nullptr};

// The kept session texts: the sub-words of "SET_SETTINGS" whose last parameter the client keeps.
const QStringList kKeptKeys
    = {"LOGIN",         "SERVER_VERTPRG", "KQ_TESTUMGEBUNG", "KQ_TESTMANDANT", "KQ_UMGEBUNGSINFO",
       "KQ_SESSION_ID", "TCP_RECONNECT"};

QString keyOf(const char *word, const char *p0)
{
    return QString::fromLatin1(word) + (p0 ? QLatin1Char(' ') + QString::fromLatin1(p0) : QString());
}

// The table's row for exactly this word and sub-word, or nullptr.
const KQCommandNames *rowOf(const KQWalkCase &c)
{
    for (const KQCommandNames &row : KQCommand_NameTable())
        if (keyOf(row.word, row.p0) == keyOf(c.word, c.p0))
            return &row;
    return nullptr;
}

} // namespace

// The gate itself, on the table: which positions are names, where the bound lies, what the answer
// quotes.
TEST(CommandNames, NamesLongerThanAnyRealNameAreRefusedAtTheGate)
{
    const QString atBound = nameOf(KQ_NAME_MAX);
    const QString over = nameOf(KQ_NAME_MAX + 1);
    const QString huge = nameOf(kHuge);
    const QChar ds(0x04); // a description's own separator
    struct Case
    {
        const char *name;
        QString word;
        QStringList params;
        QString refusedAt; // empty: accepted
    } cases[] = {
        {"word at the bound", nameOf(KQ_NAME_MAX), {"x"}, ""},
        {"word over the bound", over, {"x"}, "Befehlswort"},
        {"file name at the bound", "FILE_DOWNLOAD", {atBound, "QUJD"}, ""},
        {"file name over the bound", "FILE_DOWNLOAD", {over, "QUJD"}, "Parameter 0"},
        {"download content is no name", "FILE_DOWNLOAD", {"a.txt", huge}, ""},
        {"second file of a copy", "FILE_COPY", {"a", huge, "3"}, "Parameter 1"},
        {"copy by its registry name", "KQFILE_DATEI_KOPIEREN", {"a", huge}, "Parameter 1"},
        {"hash reads one file only", "KQFILE_DATEI_HASH", {"a", huge}, ""},
        {"setting word", "GET_SETTINGS", {huge}, "Parameter 0"},
        {"a value beside another key is no name", "GET_SETTINGS", {"LOCAL_TIME", huge}, ""},
        {"store key", "SET_SETTINGS", {"DB_SYSTEM", huge, "v"}, "Parameter 1"},
        {"store value is no name", "SET_SETTINGS", {"DB_SYSTEM", "K", huge}, ""},
        {"login is bounded where it is kept", "SET_SETTINGS", {"LOGIN", huge}, ""},
        {"language id", "SET_SETTINGS", {"KQ_SPRACHE", huge}, "Parameter 1"},
        {"debug log name", "DEBUG", {"START", huge, "TCP;"}, "Parameter 1"},
        {"debug category list", "DEBUG", {"START", "log", huge}, "Parameter 2"},
        {"every resource is a name", "PRUEF_RESOURCES", {"a", "b", "c", "d", "e", huge}, "Parameter 5"},
        {"window to show", "FENSTER_ANZEIGEN", {huge}, "Parameter 0"},
        {"window title is no name", "FENSTER_ERSTELLEN", {"W", huge, ""}, ""},
        {"object name of a new object",
         "FENSTER_OBJEKTE_ERSTELLEN",
         {QStringList{"W", "LABEL", "L1", ""}.join(ds) + ds,
          QStringList{"W", "LABEL", huge, ""}.join(ds) + ds},
         "Feld 2 von Parameter 1"},
        {"object properties are no name",
         "FENSTER_OBJEKTE_ERSTELLEN",
         {QStringList{"W", "LABEL", "L1", huge}.join(ds) + ds},
         ""},
        {"object to change", "OBJEKT_AENDERN", {"W", huge, "TEXT"}, "Parameter 1"},
        {"box texts are no names", "EINGABE", {huge, huge, "", huge, ""}, ""},
        {"unknown word: only the word", "XYZ", {huge}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString paramField = field(c.params);
        const QString answer = KQCommand_CheckNames(c.word, paramField);
        if (c.refusedAt.isEmpty()) {
            EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
            continue;
        }
        EXPECT_TRUE(answer.startsWith(QStringLiteral("!FEHLER!\x03Name zu lang (") + c.refusedAt + u','))
            << answer.toStdString();
        EXPECT_LE(answer.size(), 256);
        // The answer quotes the name's head.
        EXPECT_TRUE(answer.contains(QStringLiteral("'") + kNameHead + QStringLiteral("nnn")))
            << answer.toStdString();
        EXPECT_TRUE(answer.contains(QStringLiteral(" Zeichen, höchstens 4096)")));
    }

    // Separators and line ends inside a refused name never reach the answer, which the wire would
    // cut apart; the answer's own 0x03 is the only control character.
    const QString hostile = QStringLiteral("A\x01\x02\x03\nB") + nameOf(kHuge);
    const QString answer = KQCommand_CheckNames(hostile, QString());
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(std::count_if(answer.begin(), answer.end(), [](QChar c) { return c.unicode() < 0x20; }), 1);
    EXPECT_TRUE(answer.contains(QStringLiteral("'AB") + kNameHead));
}

class SessionNameBounds : public KQSessionClientTest
{
protected:
    void SetUp() override
    {
        KQSessionClientTest::SetUp();
        m_errorDir = m_home.path() + QStringLiteral("/vorlak/errorlog/");
        ASSERT_TRUE(QDir().mkpath(m_errorDir));
        KQFile_SetFolder(KQFolder::Error, m_errorDir);
        KQFileCommands_Install();
        KQDeviceCommands_Install();
        // The boxes answer at once: the input box as a user who confirms the server's proposal.
        KQBox_Hooks().meldung = [](const QString &, const QString &, const QString &, int, const QString &) {
            return QStringLiteral("1");
        };
        KQBox_Hooks().auswahl = [](const QString &, const QString &, const QString &, const QString &,
                                   const QString &) { return QStringLiteral("K1"); };
        KQBox_Hooks().eingabe = [](const QString &, const QString &, const QString &, const QString &eingabe,
                                   const QString &) { return eingabe; };
        // The object controller answers as it does for a window it does not know: naming the window.
        // A description list names its window in its first field.
        KQShell_Hooks().tcpFunctions = [](const QString &word, const QStringList &params) {
            if (word == QLatin1String("OBJEKTCTRL_RESETOCQUEUE"))
                return QStringLiteral("OK");
            QString window = params.value(0);
            if (word.startsWith(QLatin1String("FENSTER_OBJEKTE_")) && !window.isEmpty())
                window = window.left(window.indexOf(window.back()));
            return QStringLiteral("FEHLER:Fenster ") + KQWire::quoted(window)
                   + QStringLiteral(" existiert nicht!");
        };
    }

    void TearDown() override
    {
        KQSessionClientTest::TearDown();
        KQFile_SetFolder(KQFolder::Error, QString());
    }

    QStringList reports() const
    {
        return QDir(m_errorDir).entryList({QStringLiteral("appcrash_*.txt")}, QDir::Files);
    }

    // Runs one server message through the dispatch of a transaction of the session client, in a thread
    // of its own as a task runs it while this thread serves the main thread; answers what the client
    // sends back (empty when it sends nothing).
    QString answerOf(const QString &message)
    {
        QString answer;
        std::atomic<bool> finished{false};
        std::thread task([&] {
            CTCP_vorlak_SendeVorgang v(m_client->Context(), QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
            v.tcp_process(message);
            const QString result = v.funktionAntwort();
            if (!result.isEmpty() && result != KQWire::ReadAgain)
                answer = KQWire::funkAnswer(v.funktion(), result);
            finished = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return finished.load(); }, KQTest_BudgetMs(60000)));
        task.join();
        return answer;
    }

    QString m_errorDir;
};

class SessionNameBoundsWalk : public SessionNameBounds, public ::testing::WithParamInterface<KQWalkCase>
{
protected:
    // The client lives: a malformed message that follows is reported, in a report under a megabyte.
    void expectAlive()
    {
        m_errors.clear();
        answerOf(QStringLiteral("XYZ\x02"));
        EXPECT_TRUE(errors().join(QString()).contains(QLatin1String("unbekannten TCP-Befehl")));
        EXPECT_FALSE(reports().isEmpty());
        for (const QString &r : reports()) {
            EXPECT_LE(QFileInfo(m_errorDir + r).size(), kReportMax) << r.toStdString();
            QFile::remove(m_errorDir + r);
        }
    }
};

// One command word or sub-word: the word itself (on the word's own row) and every parameter position
// it reads after its sub-word, in turn, with ten million characters. Each answer is at most 64 KiB
// unless the command's job is to give such a value back, a name too long is refused with the short
// answer that says so, a kept text too long is refused at its setter, and the client lives. The
// messages go through the dispatch of the session client's own transactions, as the reading step hands
// them over (the loopback reading of such messages takes far longer; the TLS test below takes the real
// path).
TEST_P(SessionNameBoundsWalk, EveryParameterPositionTakesATenMillionCharacterValue)
{
    const KQWalkCase &c = GetParam();
    const bool unknown = keyOf(c.word, c.p0) == keyOf(kUnknownWord.word, kUnknownWord.p0);
    const KQCommandNames *row = rowOf(c);
    ASSERT_TRUE(row || unknown) << "no row in the name table";
    const QString word = QString::fromLatin1(c.word);
    const QString p0 = QString::fromLatin1(c.p0);
    const int count = row ? row->count : 2;
    const bool kept = c.p0 && kKeptKeys.contains(p0);
    // The commands whose job is to give a value of the server back: the input box answers what the
    // user confirmed, which may be the proposal the server sent.
    const auto echoes = [&](int position) { return word == QLatin1String("EINGABE") && position == 3; };

    makeSession({1, 1, 1, 1, 1, 1, 1});
    const QString huge(kHuge, QLatin1Char('h'));
    // Position -1 is the word itself, walked on the word's own row; a sub-word row starts after p0. The
    // last position is one more than the command reads: a surplus parameter is carried along unread.
    for (int pos = c.p0 ? 1 : -1; pos <= count; ++pos) {
        SCOPED_TRACE(pos);
        QStringList params;
        for (int i = 0; i <= qMax(pos, count - 1); ++i)
            params << (i == 0 && c.p0   ? p0
                       : i == 1 && c.p1 ? QString::fromLatin1(c.p1)
                                        : QStringLiteral("x"));
        if (pos >= 0)
            params[pos] = huge;
        const QString sentWord = pos < 0 ? word + huge : word;
        const QString answer
            = answerOf(QStringLiteral("FUNK\x02") + sentWord + QChar(0x02) + field(params) + QChar(0x02));
        m_ending = false; // a release ends the session; the next message starts again
        if (echoes(pos)) {
            EXPECT_EQ(answer.size(), 5 + word.size() + 1 + kHuge + 1);
            continue;
        }
        EXPECT_LE(answer.size(), kAnswerMax) << answer.left(200).toStdString();
        const bool name
            = pos >= 0 && row && ((row->names >> pos) & 1 || (row->namesFrom >= 0 && pos >= row->namesFrom));
        if (pos < 0) {
            EXPECT_TRUE(answer.contains(QStringLiteral("!FEHLER!\x03Name zu lang (Befehlswort")))
                << answer.left(300).toStdString();
        } else if (name) {
            EXPECT_TRUE(answer.contains(QStringLiteral("!FEHLER!\x03Name zu lang (Parameter %1,").arg(pos)))
                << answer.left(300).toStdString();
        } else if (kept && pos == count - 1) {
            EXPECT_TRUE(answer.contains(QStringLiteral("!FEHLER!\x03Wert zu lang")))
                << answer.left(300).toStdString();
        }
    }
    expectAlive();
    // No kept text took the huge value.
    EXPECT_LE(KQMain_Login().size(), KQ_SESSION_TEXT_MAX);
    EXPECT_LE(KQMain_VertProg().size(), KQ_SESSION_TEXT_MAX);
    EXPECT_LE(KQMain_SessionID().size(), KQ_SESSION_TEXT_MAX);
    EXPECT_LE(KQMain_TestUmgebung().size(), KQ_SESSION_TEXT_MAX);
    // A surplus parameter may have set a short test marker; the tests that follow expect the usual one.
    KQMain_SetTestUmgebung(QStringLiteral("TEST"));
}

namespace {

std::string walkName(const ::testing::TestParamInfo<KQWalkCase> &info)
{
    std::string name = keyOf(info.param.word, info.param.p0).toStdString();
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

std::vector<KQWalkCase> walkCases()
{
    std::vector<KQWalkCase> cases(std::begin(kWalk), std::end(kWalk));
    cases.push_back(kUnknownWord);
    return cases;
}

// The root of the sources: beside this file when the compiler named it in full, else the one the
// build folder was configured from.
QString sourceRoot()
{
    const QFileInfo self(QString::fromUtf8(__FILE__));
    if (self.isAbsolute() && self.exists())
        return self.absoluteDir().absoluteFilePath(QStringLiteral("../.."));
    for (QDir dir(QCoreApplication::applicationDirPath()); !dir.isRoot(); dir.cdUp()) {
        QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
        if (!cache.open(QIODevice::ReadOnly))
            continue;
        const QRegularExpression home(QStringLiteral("^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$"),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = home.match(QString::fromUtf8(cache.readAll()));
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    }
    return QString();
}

// The words a handler compares its variable with (var == QLatin1String("WORD")), in the part of the
// source file between the two markers (empty: its start or end).
QSet<QString> comparedWords(const QString &root, const char *file, const char *var, const char *from = "",
                            const char *to = "")
{
    QFile f(root + QLatin1Char('/') + QLatin1String(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    QString text = QString::fromUtf8(f.readAll());
    if (*from) {
        const qsizetype at = text.indexOf(QLatin1String(from));
        EXPECT_GE(at, 0) << file << ": " << from;
        text = text.mid(qMax<qsizetype>(0, at));
    }
    if (*to) {
        const qsizetype at = text.indexOf(QLatin1String(to));
        EXPECT_GE(at, 0) << file << ": " << to;
        text = text.left(at < 0 ? text.size() : at);
    }
    const QRegularExpression re(
        QStringLiteral("\\b%1 == QLatin1String\\(\"([A-Za-z][A-Za-z0-9_]*)\"\\)").arg(QLatin1String(var)));
    QSet<QString> words;
    for (auto it = re.globalMatch(text); it.hasNext();)
        words.insert(it.next().captured(1));
    EXPECT_FALSE(words.isEmpty()) << file << ": " << var;
    return words;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(AllWords, SessionNameBoundsWalk, ::testing::ValuesIn(walkCases()), walkName);

// The walk's word list is complete: it holds every word the handlers compare the command word and its
// sub-word with, every one of its entries has a row of the name table, and every row is walked.
TEST(SessionNameBoundsWalkList, HoldsEveryAnsweredWordAndEveryRowOfTheNameTable)
{
    QSet<QString> walked;
    for (const KQWalkCase &c : kWalk) {
        EXPECT_FALSE(walked.contains(keyOf(c.word, c.p0))) << "twice: " << keyOf(c.word, c.p0).toStdString();
        walked.insert(keyOf(c.word, c.p0));
        EXPECT_TRUE(rowOf(c)) << "no row: " << keyOf(c.word, c.p0).toStdString();
    }
    QSet<QString> rows;
    for (const KQCommandNames &row : KQCommand_NameTable()) {
        EXPECT_FALSE(row.prefix) << row.word << ": a prefix row cannot be walked word by word";
        rows.insert(keyOf(row.word, row.p0));
    }
    EXPECT_EQ(rows.size(), KQCommand_NameTable().size()) << "a row twice";
    for (const QString &r : rows)
        EXPECT_TRUE(walked.contains(r)) << "row not walked: " << r.toStdString();

    const QString root = sourceRoot();
    if (root.isEmpty() || !QFileInfo::exists(root + QStringLiteral("/session/command_dispatch.cpp")))
        KQ_SKIP_MISSING_PIECE("the sources of the client");
    // The command words: the dispatch, the registry, and the handlers behind their prefixes.
    QSet<QString> answered;
    for (const auto &[file, var] : std::initializer_list<std::pair<const char *, const char *>>{
             {"session/command_dispatch.cpp", "word"},
             {"session/function_registry.cpp", "name"},
             {"session/file_functions.cpp", "name"},
             {"session/bt_ctrl.cpp", "cmd"},
             {"shell/obj_ctrl.cpp", "befehl"},
             {"shell/obj_ctrl_vkb.cpp", "name"}})
        answered += comparedWords(root, file, var);
    // The sub-words, each handler's own.
    const auto sub = [&](const char *word, const QSet<QString> &words) {
        for (const QString &w : words)
            answered.insert(QString::fromLatin1(word) + QLatin1Char(' ') + w);
    };
    sub("GET_SETTINGS", comparedWords(root, "session/settings_commands.cpp", "p0", "::Befehl_Get_Settings(",
                                      "::Befehl_Set_Settings("));
    sub("SET_SETTINGS", comparedWords(root, "session/settings_commands.cpp", "p0", "::Befehl_Set_Settings("));
    sub("DEBUG", comparedWords(root, "session/debug_commands.cpp", "func", "QString Befehl_Debug(",
                               "QString Befehl_Testfunktionen("));
    sub("TESTFUNC",
        comparedWords(root, "session/debug_commands.cpp", "func", "QString Befehl_Testfunktionen("));
    sub("LOCATION", comparedWords(root, "session/location_command.cpp", "func"));
    sub("NOTIFICATION", comparedWords(root, "session/notification_command.cpp", "func"));
    sub("CLIPBOARD", comparedWords(root, "session/clipboard_command.cpp", "func"));
    sub("FILE_CHOOSE", comparedWords(root, "session/file_commands.cpp", "kindText"));
    sub("FINGERAUTH", comparedWords(root, "session/biometric.cpp", "sub"));
    sub("HAUPTMENUE", comparedWords(root, "shell/main_menu.cpp", "what"));
    // Each word with sub-words has its own row too.
    for (const QString &w : QSet<QString>(answered))
        if (w.contains(QLatin1Char(' ')))
            answered.insert(w.section(QLatin1Char(' '), 0, 0));
    for (const QString &w : answered)
        EXPECT_TRUE(walked.contains(w)) << "answered, not walked: " << w.toStdString();
    for (const QString &w : walked)
        EXPECT_TRUE(answered.contains(w)) << "walked, answered nowhere: " << w.toStdString();
}

// After a walk of the texts a crash report quotes (the kept session texts, the setting words, the
// window and object names, the debug names), each ten million characters long, the report of a
// malformed message that follows stays under a megabyte.
TEST_F(SessionNameBounds, ACrashReportAfterTenMillionCharacterTextsStaysUnderAMegabyte)
{
    makeSession({1, 1, 1, 1, 1, 1, 1});
    const QString huge(kHuge, QLatin1Char('h'));
    const QChar ps(0x03);
    QStringList messages;
    for (const QString &key : kKeptKeys)
        messages << QStringLiteral("SET_SETTINGS\x02") + key + ps
                        + (key == QLatin1String("TCP_RECONNECT") ? QStringLiteral("AKTIV") + ps + u'x' + ps
                                                                 : QString())
                        + huge + ps;
    messages << QStringLiteral("SET_SETTINGS\x02") + huge + ps + u'x' + ps
             << QStringLiteral("GET_SETTINGS\x02") + huge + ps
             << QStringLiteral("FENSTER_ANZEIGEN\x02") + huge + ps
             << QStringLiteral("OBJEKT_AENDERN\x02W") + ps + huge + ps + u'x' + ps
             << QStringLiteral("DEBUG\x02START") + ps + huge + ps + u'x' + ps
             << QStringLiteral("XYZ") + huge + QStringLiteral("\x02x") + ps;
    for (const QString &m : messages) {
        EXPECT_LE(answerOf(QStringLiteral("FUNK\x02") + m + QChar(0x02)).size(), kAnswerMax);
        m_ending = false;
    }
    // Unknown setting words are reported too: every report counts.
    const qsizetype before = reports().size();
    m_errors.clear();
    answerOf(QStringLiteral("XYZ\x02"));
    EXPECT_TRUE(errors().join(QString()).contains(QLatin1String("unbekannten TCP-Befehl")));
    ASSERT_EQ(reports().size(), before + 1);
    for (const QString &r : reports())
        EXPECT_LE(QFileInfo(m_errorDir + r).size(), kReportMax) << r.toStdString();
    EXPECT_LE(KQMain_Login().size(), KQ_SESSION_TEXT_MAX);
    EXPECT_EQ(KQMain_TestUmgebung(), QStringLiteral("TEST"));
}

// The same over real loopback TLS against the scripted test server, for the names the walk was made
// for and the kept texts: the server gets the short answers, and the crash report of the malformed
// message that follows stays under a megabyte.
TEST_F(SessionNameBounds, OverTlsNamesAndKeptTextsOfTenMillionCharactersGetShortAnswers)
{
    const QByteArray huge(kHuge, 'h');
    const QByteArray fs("\x02"), ps("\x03");
    const QByteArray refused = "!FEHLER!\x03Name zu lang (";
    struct Case
    {
        QByteArray message;
        QByteArray answer; // how the answer begins
    } cases[] = {
        {"FUNK" + fs + "FILE_DOWNLOAD" + fs + huge + ps + "QUJD" + ps + fs,
         "FUNK" + fs + "FILE_DOWNLOAD" + fs + refused
             + "Parameter 0, 10000000 Zeichen, h\xf6"
               "chstens 4096): 'hhh"},
        {"FUNK" + fs + "FENSTER_" + huge + fs + "W" + ps + fs,
         "FUNK" + fs + "FENSTER_" + huge.left(56) + "..." + fs + refused + "Befehlswort, 10000008 Zeichen"},
        {"FUNK" + fs + "OBJEKT_AENDERN" + fs + "W" + ps + huge + ps + "TEXT" + ps + fs,
         "FUNK" + fs + "OBJEKT_AENDERN" + fs + refused + "Parameter 1"},
        {"FUNK" + fs + "SET_SETTINGS" + fs + "LOGIN" + ps + huge + ps + fs,
         "FUNK" + fs + "SET_SETTINGS" + fs
             + "!FEHLER!\x03Wert zu lang f\xfcr Einstellung 'LOGIN' (10000000 Zeichen"},
        {"FUNK" + fs + "SET_SETTINGS" + fs + "SERVER_VERTPRG" + ps + huge + ps + fs,
         "FUNK" + fs + "SET_SETTINGS" + fs + "!FEHLER!\x03Wert zu lang f\xfcr Einstellung 'SERVER_VERTPRG'"},
    };
    // Each message takes the client a while to read in a sanitizer build on a loaded machine.
    KQTestServerOptions options;
    options.waitTimeoutMs = KQTest_BudgetMs(60000);
    KQTestServer server(options);
    server.script().expectBytes(kInit);
    for (const Case &c : cases)
        server.script().sendBytes(c.message + "\x01").expectPrefix(KQTestReadable(c.answer));
    server.script().sendBytes("XYZ\x02\x01");
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    makeSession(server.portTable());
    m_client->Start();
    ASSERT_TRUE(pumpUntil([&] { return !errors().isEmpty(); }, KQTest_BudgetMs(120000)))
        << server.report().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    for (const QByteArray &m : server.received())
        EXPECT_LE(m.size(), kAnswerMax);
    EXPECT_TRUE(errors().first().contains(QLatin1String("unbekannten TCP-Befehl")));
    ASSERT_EQ(reports().size(), 1);
    EXPECT_LE(QFileInfo(m_errorDir + reports().first()).size(), kReportMax);
    EXPECT_TRUE(KQMain_Login().isEmpty());
}

// A crash report quotes every field bounded, whatever the fields hold: the kept session texts, the
// device id, the window names, the title and the text of the error.
TEST_F(SessionNameBounds, ACrashReportQuotesEveryFieldBounded)
{
    const QString huge = nameOf(kHuge);
    KQMain_SetLogin(QStringLiteral("L") + huge);
    KQMain_SetVertProg(QStringLiteral("V") + huge);
    KQMain_SetTestUmgebung(QStringLiteral("T") + huge);
    KQMain_SetDeviceID(QStringLiteral("D") + huge);
    KQMain_SetActiveWindows(QStringLiteral("P") + huge, QStringLiteral("A") + huge);
    const QString path = KQCrashReport_Write(QStringLiteral("appcrash"), QStringLiteral("S") + huge,
                                             QStringLiteral("Titel") + huge, QStringLiteral("Text") + huge);
    KQMain_SetVertProg(QString());
    KQMain_SetDeviceID(QString());
    KQMain_SetActiveWindows(QString(), QString());
    KQMain_SetTestUmgebung(QStringLiteral("TEST"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_LE(QFileInfo(path).size(), kReportMax);
    const QString report = KQTest_ReadUtf16File(path);
    for (const char *line :
         {"UserLoggedIn: L", "Server-User/-Verteileraktion: V", "Verteilerprogramm: V", "Testumg.: T",
          "DeviceID: D", "Aktives Fenster/Programm(?): A", "Zuvor aktives Fenster: P", "Aufruf/Funktion: S",
          "----- Titel", "Fehler:\nText"}) {
        SCOPED_TRACE(line);
        // Each field shows its head and is cut in the middle.
        const qsizetype at = report.indexOf(QString::fromUtf8(line) + kNameHead);
        ASSERT_GE(at, 0);
        const qsizetype end = report.indexOf(QChar(u'\n'), at + qstrlen(line));
        EXPECT_LT(end - at, KQ_REPORT_TEXT_HEAD + KQ_REPORT_TEXT_TAIL + 100);
        EXPECT_TRUE(report.mid(at, end - at).contains(QStringLiteral(" \u2026 ")));
    }
}
