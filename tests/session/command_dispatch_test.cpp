// The command dispatch of one server message: end of exchange, the built-in table with its result
// texts, the handler slots, the registry step, exceptions in handlers and unknown messages.
#include "protocol_test_support.h"

#include "foundation/coding.h"
#include "session/function_registry.h"

#include <zlib.h>

namespace {

// Byte 2 ends a field of a message and byte 3 ends a parameter within the parameter field, so a
// parameter list is one field to the outer split.
const QString FS = QStringLiteral("\x02");
const QString PS = QStringLiteral("\x03");

// Each parameter gets its own end byte, the last one too: funk("MELDUNG", {"T", "X"}) gives FUNK,
// 2, MELDUNG, 2, T, 3, X, 3, 2. An empty list leaves an empty third field rather than no field.
QString funk(const QString &word, const QStringList &params)
{
    QString p;
    for (const QString &s : params)
        p += s + PS;
    return QStringLiteral("FUNK") + FS + word + FS + p + FS;
}

// Each test gets one exchange object and feeds it complete messages directly, so no connection is
// needed. Replies from the client side are simulated by filling the global hook and handler tables
// inside the test.
class SessionDispatch : public KQProtocolTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the exchange is built on the inherited m_ctx.
        KQProtocolTest::SetUp();
        m_v = std::make_unique<CTCP_vorlak_SendeVorgang>(m_ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten,
                                                         false);
    }

    // The answer is read as soon as tcp_process returns. The same exchange object serves all calls
    // of a test, so a table of cases also shows that no answer of an earlier message is left over
    // for the next one.
    QString run(const QString &message)
    {
        m_v->tcp_process(message);
        return m_v->funktionAntwort();
    }

    std::unique_ptr<CTCP_vorlak_SendeVorgang> m_v;
};

TEST_F(SessionDispatch, BoxCommands)
{
    // The hooks below capture this list and the counter by reference, so they may run only while
    // this test body is active.
    QStringList seen;
    KQBox_Hooks().meldung
        = [&](const QString &t, const QString &x, const QString &o, int d, const QString &b) {
              // The fourth value is the number the dispatch made of the fourth parameter: "1"
              // arrives as 1 and "x" as 0. The fifth is empty when the message has only four
              // parameters.
              seen << QStringLiteral("M:%1|%2|%3|%4|%5").arg(t, x, o).arg(d).arg(b);
              return QStringLiteral("OK");
          };
    KQBox_Hooks().eingabe
        = [&](const QString &t, const QString &, const QString &, const QString &, const QString &) {
              seen << QStringLiteral("E:") + t;
              // Any title but "full" returns a null string, which stands for an empty input; the
              // server is then sent "<LEER>" instead of an empty answer.
              return t == QLatin1String("full") ? QStringLiteral("abc") : QString();
          };
    KQBox_Hooks().auswahl
        = [&](const QString &t, const QString &, const QString &, const QString &, const QString &) {
              seen << QStringLiteral("A:") + t;
              return QStringLiteral("K2");
          };
    int resets = 0;
    KQShell_Hooks().ocResetQueue = [&] { ++resets; };

    struct Case
    {
        QString message;
        QString answer;
        QString box; // empty: no box shown
        bool reported;
    };
    // Too few parameters give "!FEHLER!" without showing a box in all three commands, but they
    // differ in the report: MELDUNG with three parameters stays silent, while EINGABE with two and
    // AUSWAHL with one also produce an error report.
    const Case cases[] = {
        {funk("MELDUNG", {"T", "X", "OK"}), "!FEHLER!", "", false},
        {funk("MELDUNG", {"T", "X", "OK", "1"}), "OK", "M:T|X|OK|1|", false},
        {funk("MELDUNG", {"T", "X", "OK", "x", "pic"}), "OK", "M:T|X|OK|0|pic", false},
        {funk("EINGABE", {"", "", "", "", ""}), "<LEER>", "E:", false},
        {funk("EINGABE", {"full", "", "", "", ""}), "abc", "E:full", false},
        {funk("EINGABE", {"a", "b"}), "!FEHLER!", "", true},
        {funk("AUSWAHL", {"t", "", "", "", ""}), "K2", "A:t", false},
        {funk("AUSWAHL", {"t"}), "!FEHLER!", "", true},
    };
    for (const Case &c : cases) {
        // Both records are emptied for each row, since the checks below look at the first box and
        // at whether there is any report at all.
        seen.clear();
        m_rec.errorReports.clear();
        EXPECT_EQ(run(c.message), c.answer) << c.message.toStdString();
        // value(0) on an empty list returns a null string, and QString treats null and empty as
        // equal, so "" in the table matches "no hook was called".
        EXPECT_EQ(seen.value(0), c.box) << c.message.toStdString();
        EXPECT_EQ(!m_rec.errors().isEmpty(), c.reported) << c.message.toStdString();
        EXPECT_FALSE(m_ctx.GetIsTCPFunkProcessing());
    }
    // The count equals the number of rows, so the refused commands reset the queue as well. A new
    // row with a box command has to raise this number.
    EXPECT_EQ(resets, 8); // every box command resets the event queue first
}

TEST_F(SessionDispatch, WordsWithoutHandlerAndRegistryStep)
{
    QStringList registry;
    // The registry slot returns its result through the reference r. Prefixing the first parameter
    // shows in the answer that both the parameter and the result got through.
    KQFunctions_Slots().kqFile = [&](QString &r, const QString &name, const QStringList &p) {
        registry << name;
        r = QStringLiteral("OK:") + p.value(0);
    };
    // This text is passed on like any other result: the KQOBJCTRL_X row expects it back unchanged.
    KQFunctions_Slots().kqObjCtrl = [](QString &r, const QString &name, const QStringList &) {
        r = QStringLiteral("Funktion '") + name + QStringLiteral("' nicht definiert!");
    };

    struct Case
    {
        QString message;
        QString answer;
    };
    const Case cases[] = {
        {funk("XYZ", {"a"}), "!FEHLER_NO_RESULT!"},
        {funk("FILE_CHECK", {"f"}), "OK:f"},
        {funk("FILE_COPY", {"g"}), "OK:g"},
        {funk("FILE_DELETE", {"h"}), "OK:h"},
        {funk("KQOBJCTRL_X", {}), "Funktion 'KQOBJCTRL_X' nicht definiert!"},
        // Handler slots not filled: the word goes on like an unknown one.
        {funk("GET_SETTINGS", {"x"}), "!FEHLER_NO_RESULT!"},
        {funk("ORDNER_INHALT", {"x"}), "!FEHLER_NO_RESULT!"},
        // Without the object controller its commands are undefined.
        {funk("FENSTER_ANZEIGEN", {"w"}),
         "FEHLER:Objekt-Steuerungsbefehl 'FENSTER_ANZEIGEN' nicht definiert!"},
        // An empty command word is not answered.
        {QStringLiteral("FUNK\x02\x02\x02"), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.message), c.answer) << c.message.toStdString();
    // The answer names the command as the server sent it; the registry saw the file function names.
    run(funk("FILE_CHECK", {"f"}));
    EXPECT_EQ(m_v->funktion(), QStringLiteral("FILE_CHECK"));
    // XYZ ran before FILE_CHECK, so finding the check function in first place also shows that the
    // unknown word never got to the file slot.
    EXPECT_EQ(registry.first(), QStringLiteral("KQFILE_DATEI_PRUEFEN"));
    EXPECT_TRUE(registry.contains(QStringLiteral("KQFILE_DATEI_KOPIEREN")));
    EXPECT_TRUE(registry.contains(QStringLiteral("KQFILE_DATEI_LOESCHEN")));
}

TEST_F(SessionDispatch, HandlerSlotsGetTheirArguments)
{
    QStringList calls;
    auto &h = KQCommand_Handlers();
    h.getSettings = [&](CTCP_vorlak_SendeVorgang &v, const QStringList &p) {
        calls << QStringLiteral("get:") + p.join(QLatin1Char(','));
        // The handler must receive the very exchange that is processing the message, not a copy.
        EXPECT_EQ(&v, m_v.get());
        return QStringLiteral("G");
    };
    h.fileUpload = [&](CTCP_vorlak_SendeVorgang &, const QStringList &p) {
        // The message carries p0 and p1, but the list checked at the end holds "up:p0": the
        // dispatch hands this handler the first parameter alone.
        calls << QStringLiteral("up:") + p.join(QLatin1Char(','));
        return QStringLiteral("FILESTREAM");
    };
    h.location = [&](CTCP_vorlak_SendeVorgang &, const QStringList &) { return QStringLiteral("!FEHLER!"); };
    h.btFunctions = [&](const QString &w, const QStringList &) { return QStringLiteral("bt:") + w; };
    KQShell_Hooks().tcpFunctions
        = [&](const QString &w, const QStringList &p) { return w + QLatin1Char('=') + p.value(0); };
    // A word that went on to the file functions after its handler would be answered with "never",
    // which none of the expectations below accept.
    KQFunctions_Slots().kqFile
        = [](QString &r, const QString &, const QStringList &) { r = QStringLiteral("never"); };

    EXPECT_EQ(run(funk("GET_SETTINGS", {"a", "b"})), QStringLiteral("G"));
    EXPECT_EQ(run(funk("FILE_UPLOAD", {"p0", "p1"})), QStringLiteral("FILESTREAM"));
    EXPECT_EQ(run(funk("BT_SCAN", {})), QStringLiteral("bt:BT_SCAN"));
    EXPECT_EQ(run(funk("OBJEKT_AENDERN", {"o"})), QStringLiteral("OBJEKT_AENDERN=o"));
    // LOCATION never reaches the registry: its own "!FEHLER!" stays.
    EXPECT_EQ(run(funk("LOCATION", {})), QStringLiteral("!FEHLER!"));
    // An exact comparison, so each of the two recording handlers ran once and in the order of the
    // messages.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("get:a,b"), QStringLiteral("up:p0")}));
}

TEST_F(SessionDispatch, ParameterFieldForms)
{
    QStringList got;
    KQCommand_Handlers().getSettings = [&](CTCP_vorlak_SendeVorgang &, const QStringList &p) {
        got = p;
        return QStringLiteral("OK");
    };
    // Four fields: the parameters are ignored; one empty parameter remains.
    run(QStringLiteral("FUNK\x02GET_SETTINGS\x02"
                       "a\x03\x02x\x02"));
    // An empty parameter field still counts as one empty parameter, so a handler can read the
    // first entry without checking the size.
    EXPECT_EQ(got, QStringList{QString()});
    // No parameter field at all.
    run(QStringLiteral("FUNK\x02GET_SETTINGS\x02"));
    EXPECT_EQ(got, QStringList{QString()});
    // "*KQCOMP*": Base64 of zlib data gives the same parameters as the plain field.
    const QByteArray plain("k1\x03"
                           "v\xE4\x03",
                           6);
    // qCompress puts a four-byte length in front of the zlib stream; mid(4) removes it because the
    // message carries the bare stream.
    const QString comp = QStringLiteral("*KQCOMP*") + QString::fromLatin1(qCompress(plain).mid(4).toBase64());
    run(QStringLiteral("FUNK\x02GET_SETTINGS\x02") + comp + FS);
    // The byte E4 becomes the character U+00E4, one character per byte. The end byte after the
    // second parameter does not open a third, empty one.
    EXPECT_EQ(got, (QStringList{QStringLiteral("k1"), QStringLiteral("v") + QChar(0xE4)}));

    // A name too long is refused in the decompressed field too, and the handler never sees it.
    got.clear();
    // One character over the limit: the expected text names 4097 characters, so a name of 4096 is
    // still within it.
    const QByteArray longName = QByteArray(KQ_NAME_MAX + 1, 'n') + "\x03";
    const QString longComp
        = QStringLiteral("*KQCOMP*") + QString::fromLatin1(qCompress(longName).mid(4).toBase64());
    EXPECT_TRUE(run(QStringLiteral("FUNK\x02GET_SETTINGS\x02") + longComp + FS)
                    .startsWith(QStringLiteral("!FEHLER!\x03Name zu lang (Parameter 0, 4097 Zeichen")));
    // This has meaning only because the list was emptied above; it still held the two parameters
    // of the previous message.
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(SessionDispatch, StatusAndRelease)
{
    EXPECT_EQ(run(funk("STATUS", {"Bitte warten"})), KQWire::ReadAgain);
    EXPECT_EQ(KQMain_Status().text, QStringLiteral("Bitte warten"));
    // A lower bound is enough here: the point is that a status message restarts the session
    // time-out, not how often.
    EXPECT_GE(m_resetTimer.load(), 1);

    m_ctx.SetReconnect(QStringLiteral("SECRET-ID"));
    m_endSessionEnds = false;
    struct Case
    {
        QString message;
        bool keepApp;
    };
    // For the two commands with a third parameter, "0" keeps the program running and "1" does not.
    // RELEASE_KILL has no such parameter and always ends it.
    const Case cases[] = {
        {funk("RELEASE_KILL", {"Titel", "Text"}), false},
        {funk("RELEASE", {"Titel", "Text", "0"}), true},
        {funk("MELDUNG_RELEASE", {"Titel", "Text", "1"}), false},
    };
    for (const Case &c : cases) {
        // Emptied for each row so that the size check below counts the session ends of one
        // message.
        m_rec.sessionEnds.clear();
        run(c.message);
        const auto ends = m_rec.ends();
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends[0].titel, QStringLiteral("Titel"));
        EXPECT_EQ(ends[0].txt, QStringLiteral("Text"));
        EXPECT_EQ(ends[0].keepApp, c.keepApp) << c.message.toStdString();
    }
    // The reconnect id was set once before the loop, so this shows that it is gone after the three
    // releases, not which of them removed it.
    EXPECT_TRUE(m_ctx.GetReconnectSecID().isEmpty());
}

TEST_F(SessionDispatch, ExceptionKeepsPresetResultAndIsReported)
{
    // The return type has to be written out: the body only throws, so the compiler would otherwise
    // deduce void.
    KQCommand_Handlers().debug = [&](CTCP_vorlak_SendeVorgang &, const QStringList &) -> QString {
        EXPECT_TRUE(m_ctx.GetIsTCPFunkProcessing());
        throw EKQ_Exception(QStringLiteral("kaputt"));
    };
    // A handler that throws leaves the result as it was set before the call. This is a different
    // text from "!FEHLER_NO_RESULT!", which a word nobody handles receives.
    EXPECT_EQ(run(funk("DEBUG", {"x"})), QStringLiteral("!FEHLER!"));
    // The mark is raised inside the handler, as checked there, and has to come down on the
    // exception path too.
    EXPECT_FALSE(m_ctx.GetIsTCPFunkProcessing());
    const QStringList errors = m_rec.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Funktion: DEBUG")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("kaputt")));
}

TEST_F(SessionDispatch, UnknownAndMalformedMessages)
{
    EXPECT_EQ(run(QStringLiteral("HALLO\x02")), QString());
    const QStringList errors = m_rec.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("unbekannten TCP-Befehl")));

    // No field separator (or only as the first character): ignored without a trace.
    for (const QString &m : {QStringLiteral("FUNK"), QStringLiteral("\x02"
                                                                    "FUNK")}) {
        EXPECT_EQ(run(m), QString());
        // The single report is still the one from HALLO above; the record is not emptied in
        // between, so a second report would show here.
        EXPECT_EQ(m_rec.errors().size(), 1);
    }
}

TEST_F(SessionDispatch, EndOfExchange)
{
    KQMain_SetStatus(QStringLiteral("Lade..."));
    run(QStringLiteral("Ign\x02"));
    EXPECT_TRUE(KQMain_Status().text.isEmpty());
    EXPECT_EQ(m_resetTimer.load(), 1);
    EXPECT_EQ(m_resizeAgain.load(), 1);

    // "*" while another exchange's box is open leaves the status as it is.
    KQBox_Hooks().hasActive = [] { return true; };
    KQMain_SetStatus(QStringLiteral("Lade..."));
    run(QStringLiteral("*\x02"));
    EXPECT_EQ(KQMain_Status().text, QStringLiteral("Lade..."));

    // A ping's exchange does not restart the session time-out.
    CTCP_vorlak_SendeVorgang ping(m_ctx,
                                  QStringLiteral("*\x02"
                                                 "0\x02"),
                                  tstPing, false);
    ping.tcp_process(QStringLiteral("Ign\x02"));
    EXPECT_EQ(m_resetTimer.load(), 2); // only the "*" above counted
    // Ign, "*" and the ping's Ign each ask for the resize once, which makes three, although the
    // ping left the timer count at two.
    EXPECT_EQ(m_resizeAgain.load(), 3);
}

TEST_F(SessionDispatch, CommandRunningIsACount)
{
    m_ctx.SetIsTCPFunkProcessing(true); // another exchange runs a command
    KQCommand_Handlers().getSettings
        = [](CTCP_vorlak_SendeVorgang &, const QStringList &) { return QStringLiteral("OK"); };
    // The count goes from 1 to 2 for this command and back to 1. With a plain flag the end of this
    // command would also clear the mark of the other exchange.
    run(funk("GET_SETTINGS", {}));
    EXPECT_TRUE(m_ctx.GetIsTCPFunkProcessing());
    m_ctx.SetIsTCPFunkProcessing(false);
    EXPECT_FALSE(m_ctx.GetIsTCPFunkProcessing());
}

} // namespace
