// What the server sent, quoted into error texts, jump-history notes and crash reports: the session
// client against the scripted TLS test server, with messages far larger than any quote. Each error
// leaves one crash report that stays a few tens of KiB and still shows the head and the tail of the
// data; short data are quoted whole.
#include "tests/session/session_client_test_support.h"
#include "tests/support/utf16_file.h"

#include "foundation/debug_log.h"
#include "foundation/error_handler.h"
#include "foundation/jump_history.h"
#include "foundation/text_utils.h"
#include "session/debug_commands.h"
#include "session/file_commands.h"
#include "session/function_registry.h"

#include <QDir>
#include <QFile>

namespace {

const QByteArray kInit("INIT\x02vorlak_app\x02\x01");
const QString kHead = QStringLiteral("HEAD-OF-DATA");
const QString kTail = QStringLiteral("TAIL-OF-DATA");
// Room for the report of a short error (about 16 kB: the jump history of every thread), three copies
// of an error text that quotes a few pieces of data, and trace names that quote a command word, each
// a bounded quote. Before the quotes were bounded, a 1,000-byte message left 80 kB and a 10 MB one
// 600 MB.
constexpr qint64 kReportMaxBytes = 80 * 1024;

// The data marked at both ends, with count filler bytes between the marks.
QByteArray markedData(qsizetype count, char filler = '\x03')
{
    return kHead.toLatin1() + QByteArray(count, filler) + kTail.toLatin1();
}

} // namespace

class SessionQuotedData : public KQSessionClientTest
{
protected:
    void SetUp() override
    {
        KQSessionClientTest::SetUp();
        m_errorDir = m_home.path() + QStringLiteral("/vorlak/errorlog/");
        ASSERT_TRUE(QDir().mkpath(m_errorDir));
        KQFile_SetFolder(KQFolder::Error, m_errorDir);
        KQFileCommands_Install();
        // A report holds the jump history of every thread: what earlier tests of this process traced
        // must not count against the bound.
        KQJumpH_Reset();
    }

    void TearDown() override
    {
        KQSessionClientTest::TearDown();
        KQFile_SetFolder(KQFolder::Error, QString());
    }

    // Runs the opening exchange, in which the server sends what the script says, and waits for the one
    // error report it causes. Answers the crash report's path (empty on a failure already recorded).
    QString reportOf(KQTestServer &server)
    {
        if (!server.start()) {
            ADD_FAILURE() << server.lastError().toStdString();
            return QString();
        }
        makeSession(server.portTable());
        m_client->Start();
        if (!pumpUntil([&] { return !errors().isEmpty(); }, KQTest_BudgetMs(60000))) {
            QString ended;
            for (const End &e : ends())
                ended += e.titel + QLatin1Char('|') + e.txt + QLatin1Char('\n');
            ADD_FAILURE() << "no error report; session ends: " << ended.toStdString() << "; "
                          << server.report().toStdString();
            return QString();
        }
        EXPECT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
        const QStringList reports
            = QDir(m_errorDir).entryList({QStringLiteral("appcrash_*.txt")}, QDir::Files);
        if (reports.size() != 1) {
            ADD_FAILURE() << "crash reports: " << reports.join(QLatin1Char(' ')).toStdString();
            return QString();
        }
        return m_errorDir + reports.first();
    }

    QString m_errorDir;
};

// A first field that is neither a command nor an answer, with megabytes of control bytes: the error
// text quotes the field list and the whole message, each spelled with "<$N$>" per byte.
TEST_F(SessionQuotedData, AMalformedMessageLeavesABoundedReportWithTheDataHeadAndTail)
{
    for (const qsizetype count : {qsizetype(1000), qsizetype(10 * 1024 * 1024)}) {
        SCOPED_TRACE(count);
        KQTestServer server;
        server.script().expectBytes(kInit).sendBytes("XYZ\x02" + markedData(count) + "\x02\x01");
        const QString path = reportOf(server);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_LE(QFileInfo(path).size(), kReportMaxBytes);

        const QString report = KQTest_ReadUtf16File(path);
        EXPECT_TRUE(report.contains(QStringLiteral("Client hat einen unbekannten TCP-Befehl erhalten.")));
        EXPECT_TRUE(
            report.contains(QStringLiteral("'cmd_list[]' (Count: 2)\ncmd_list[0] = XYZ\ncmd_list[1] = ")
                            + kHead + QStringLiteral("<$3$><$3$>")))
            << report.left(2000).toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("<$3$><$3$>") + kTail + QChar(u'\n')));
        EXPECT_TRUE(
            report.contains(QStringLiteral("TCP-Daten:\nXYZ<$2$>") + kHead + QStringLiteral("<$3$><$3$>")));
        EXPECT_TRUE(report.contains(QStringLiteral("<$3$><$3$>") + kTail + QStringLiteral("<$2$>")));
        // The error, the stack's notes and the thread's history each hold the text once.
        EXPECT_EQ(report.count(QStringLiteral("TCP-Daten:")), 3);
        EXPECT_EQ(report.count(QStringLiteral(" \u2026 ")), 6);

        // What the user is shown (a test environment shows the technical text) is bounded too.
        ASSERT_EQ(errors().size(), 1);
        EXPECT_LE(errors().first().size(), 4 * (KQ_QUOTE_HEAD + 3 + KQ_QUOTE_TAIL));
        EXPECT_TRUE(errors().first().contains(kTail + QStringLiteral("<$2$>")));

        m_ending = true;
        m_client.reset();
        m_errors.clear();
        m_ending = false;
        QFile::remove(path);
        KQJumpH_Reset();
    }
}

// A message that is no larger than a quote keeps today's text character for character.
TEST_F(SessionQuotedData, AShortMalformedMessageIsQuotedWhole)
{
    KQTestServer server;
    server.script().expectBytes(kInit).sendBytes("HAL\rLO\x02\x03\x02\x01");
    const QString path = reportOf(server);
    ASSERT_FALSE(path.isEmpty());
    const QString text
        = QStringLiteral("Fehler:\nClient hat einen unbekannten TCP-Befehl erhalten.\n"
                         "Meist liegt es daran, dass der TCP-Befehl nicht richtig aufgelöst werden kann.\n"
                         "Bitte prüfen, ob irgend eine Elementangabe mit $01$, $02$, $03$ gemacht wurde!\n"
                         "Array-Inhalt von 'cmd_list[]' (Count: 2)\ncmd_list[0] = HAL<CR>LO\ncmd_list[1] = "
                         "<$3$>\n\nTCP-Daten:\nHAL<CR>LO<$2$><$3$><$2$>\n\n----- Device-Infos -----");
    const QString report = KQTest_ReadUtf16File(path);
    EXPECT_TRUE(report.contains(text)) << report.left(1500).toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral(" \u2026 ")));
}

// The other places that quote what the server sent: an exception while a command runs (its word, its
// message and the message dump), a setting or a location function that does not exist, the folder a
// folder command was given (a note in the jump history, shown by the report of a later malformed
// message). Each case sends data larger than a quote, marked at both ends: a megabyte where a text
// may be that long, the longest name the client takes where a name is quoted.
TEST_F(SessionQuotedData, EveryQuoteOfServerDataInAReportIsBounded)
{
    // Dots: a parameter holds no separator.
    const QByteArray data = markedData(1024 * 1024, '.');
    const QByteArray name = markedData(KQ_NAME_MAX - kHead.size() - kTail.size(), '.');
    const QByteArray fs("\x02"), ps("\x03");
    struct Case
    {
        const char *name;
        QByteArray message; // sent after INIT
        QByteArray answer;  // the client's whole answer; or, without its end byte, how it begins
        QByteArray then;    // the server's message after the answer
        QString quotedHead; // what the report shows of the data's head and tail
        QString quotedTail;
    } cases[] = {
        // The object controller's word prefix reaches a shell hook, which fails quoting a text it got.
        {"exception in a command", "FUNK" + fs + "FENSTER_TEST" + fs + "p" + ps + data + ps + fs,
         "FUNK\x02"
         "FENSTER_TEST\x02",
         "Ign\x02\x01", QStringLiteral("Funktion: FENSTER_TEST\nText unbekannt: ") + kHead,
         kTail + QStringLiteral("\n\n")},
        // The answer gives the server its key back whole; the report quotes it bounded.
        {"unknown setting", "FUNK" + fs + "GET_SETTINGS" + fs + name + ps + fs,
         "FUNK\x02GET_SETTINGS\x02!FEHLER!\x03"
         "Einstellung '"
             + name + "' unbekannt.\x02\x01",
         "Ign\x02\x01", QStringLiteral("Einstellung '") + kHead, kTail + QStringLiteral("' unbekannt.")},
        {"unknown location function", "FUNK" + fs + "LOCATION" + fs + name + ps + fs,
         "FUNK\x02LOCATION\x02!FEHLER!\x03Location-Funktion '" + name + "' unbekannt.\x02\x01", "Ign\x02\x01",
         QStringLiteral("Location-Funktion '") + kHead, kTail + QStringLiteral("' unbekannt.")},
        // The note stays in the thread's history; a later malformed message writes the report.
        {"folder note", "FUNK" + fs + "ORDNER_PRUEFEN" + fs + name + ps + ps + fs,
         "FUNK\x02ORDNER_PRUEFEN\x02", "XYZ\x02\x01", QStringLiteral("Ordner: ") + kHead, kTail},
    };
    KQDeviceCommands_Install();
    KQShell_Hooks().tcpFunctions = [](const QString &, const QStringList &params) -> QString {
        throw EKQ_Exception(QStringLiteral("Text unbekannt: ") + params.value(1));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KQTestServer server;
        server.script().expectBytes(kInit).sendBytes(c.message + "\x01");
        if (c.answer.endsWith('\x01'))
            server.script().expectBytes(c.answer).sendBytes(c.then);
        else
            server.script().expectPrefix(KQTestReadable(c.answer)).sendBytes(c.then);
        const QString path = reportOf(server);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_LE(QFileInfo(path).size(), kReportMaxBytes);
        const QString report = KQTest_ReadUtf16File(path);
        EXPECT_TRUE(report.contains(c.quotedHead)) << report.left(3000).toStdString();
        EXPECT_TRUE(report.contains(c.quotedTail)) << report.right(3000).toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral(" \u2026 ")));

        m_ending = true;
        m_client.reset();
        m_errors.clear();
        m_ending = false;
        QFile::remove(path);
        KQJumpH_Reset();
    }
}
