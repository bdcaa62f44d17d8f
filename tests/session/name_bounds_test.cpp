// Names from the server at the gate: a command word or a name among a command's parameters that is
// longer than any real name is refused where the message is read, with a short error answer; a text
// the client keeps for the session is bounded where it is set; and whatever the server sends, every
// answer stays small, the client lives and a crash report stays under a megabyte. The walk sends a
// ten-million-character value in every parameter position of every command of the name table through
// the session client's dispatch; the names it was made for also go over real loopback TLS against the
// scripted test server.
#include "tests/session/session_client_test_support.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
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

// A concrete command word for a row: a prefix row takes one of the words its handler knows.
QString walkWord(const KQCommandNames &row)
{
    const QString word = QString::fromLatin1(row.word);
    if (!row.prefix)
        return word;
    if (word == QLatin1String("KQFILE_"))
        return QStringLiteral("KQFILE_DATEI_HASH");
    return word + QStringLiteral("USE_NATIVEPICKERS");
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

// Every command word of the table (and the kept session texts, and a word no handler takes), every
// parameter position in turn, and the word itself, with ten million characters: each answer is at
// most 64 KiB unless the command's job is to give such a value back, the client lives through all of
// them and the crash report of a malformed message that follows stays under a megabyte. The messages
// go through the dispatch of the session client's own transactions, as the reading step hands them
// over (the loopback reading of some hundred such messages would take minutes; the test below takes
// the real TLS path).
TEST_F(SessionNameBounds, EveryCommandAndParameterPositionTakesATenMillionCharacterValue)
{
    struct Walk
    {
        QString word;
        QString p0; // empty: a filler
        QString p1;
        int count;
        bool kept = false; // the last parameter is a kept session text
    };
    const QStringList keptKeys
        = {"LOGIN",         "SERVER_VERTPRG", "KQ_TESTUMGEBUNG", "KQ_TESTMANDANT", "KQ_UMGEBUNGSINFO",
           "KQ_SESSION_ID", "TCP_RECONNECT"};
    QList<Walk> walks;
    QStringList words;
    for (const KQCommandNames &row : KQCommand_NameTable()) {
        walks.append({walkWord(row), QString::fromLatin1(row.p0), QString(), row.count});
        words.append(walkWord(row));
    }
    // The texts the client keeps for the session, and a word no handler takes.
    for (const QString &key : keptKeys.mid(0, 6))
        walks.append({QStringLiteral("SET_SETTINGS"), key, QString(), 2, true});
    walks.append(
        {QStringLiteral("SET_SETTINGS"), QStringLiteral("TCP_RECONNECT"), QStringLiteral("AKTIV"), 4, true});
    walks.append({QStringLiteral("XYZ"), QString(), QString(), 2});
    // The commands whose names the walk was made for are among them.
    for (const char *word :
         {"FILE_DOWNLOAD", "FILE_DELETE", "ORDNER_PRUEFEN", "OBJEKT_AENDERN", "FENSTER_ANZEIGEN", "DEBUG",
          "GET_SETTINGS", "SET_SETTINGS", "PRUEF_RESOURCES", "KQFILE_DATEI_HASH"})
        EXPECT_TRUE(words.contains(QLatin1String(word))) << word;

    // The commands whose job is to give a value of the server back: the input box answers what the
    // user confirmed, which may be the proposal the server sent.
    const auto echoes
        = [](const QString &word, int position) { return word == QLatin1String("EINGABE") && position == 3; };
    makeSession({1, 1, 1, 1, 1, 1, 1});
    const QString huge(kHuge, QLatin1Char('h'));
    QStringList wordDone; // position -1 is the command word, once per word
    for (const Walk &w : walks) {
        SCOPED_TRACE((w.word + QLatin1Char(' ') + w.p0).toStdString());
        for (int pos = wordDone.contains(w.word) ? 0 : -1; pos < w.count; ++pos) {
            SCOPED_TRACE(pos);
            QStringList params;
            for (int i = 0; i < w.count; ++i)
                params << (i == 0 && !w.p0.isEmpty()   ? w.p0
                           : i == 1 && !w.p1.isEmpty() ? w.p1
                                                       : QStringLiteral("x"));
            if (pos >= 0)
                params[pos] = huge;
            const QString word = pos < 0 ? w.word + huge : w.word;
            const QString answer
                = answerOf(QStringLiteral("FUNK\x02") + word + QChar(0x02) + field(params) + QChar(0x02));
            m_ending = false; // a release ends the session; the next message starts again
            if (echoes(w.word, pos)) {
                EXPECT_EQ(answer.size(), 5 + w.word.size() + 1 + kHuge + 1);
                continue;
            }
            EXPECT_LE(answer.size(), kAnswerMax) << answer.left(200).toStdString();
            // A word or a name too long is refused with the short answer that says so.
            if (pos < 0) {
                EXPECT_TRUE(answer.contains(QStringLiteral("!FEHLER!\x03Name zu lang (Befehlswort")))
                    << answer.left(300).toStdString();
            } else if (w.kept && pos == w.count - 1) {
                EXPECT_TRUE(answer.contains(QStringLiteral("!FEHLER!\x03Wert zu lang")))
                    << answer.left(300).toStdString();
            }
        }
        wordDone.append(w.word);
        // The client lives: a malformed message that follows is reported, in a report under a megabyte.
        m_errors.clear();
        answerOf(QStringLiteral("XYZ\x02"));
        EXPECT_TRUE(errors().join(QString()).contains(QLatin1String("unbekannten TCP-Befehl")));
        EXPECT_FALSE(reports().isEmpty());
        for (const QString &r : reports()) {
            EXPECT_LE(QFileInfo(m_errorDir + r).size(), kReportMax) << r.toStdString();
            QFile::remove(m_errorDir + r);
        }
        // A kept text stays what it was.
        EXPECT_LE(KQMain_Login().size(), KQ_SESSION_TEXT_MAX);
        EXPECT_LE(KQMain_VertProg().size(), KQ_SESSION_TEXT_MAX);
        EXPECT_LE(KQMain_SessionID().size(), KQ_SESSION_TEXT_MAX);
        EXPECT_EQ(KQMain_TestUmgebung(), QStringLiteral("TEST"));
    }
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
    KQTestServer server;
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
