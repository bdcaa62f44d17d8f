// The server's file functions: each name with its parameters, the option flags, the copy time-out,
// unknown names, missing parameters, and the registry slot.
#include "session/file_functions.h"

#include "session/function_registry.h"
#include "tests/foundation/work_folder_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test calls KQFile_ServerFunction by name with a parameter list and checks both the text
// answer and the files left on disk. Success is mostly the plain OK kept here, while failures come
// back as markup beginning with <Error:, so many checks look only at the start of the answer.
// setFault makes a chosen file step fail on demand and stays in force for the calls after it, so a
// test sets it once its normal cases are done. The last test takes the way through the function
// registry instead of calling the handler directly.
const QString kOK = QStringLiteral("OK");

class SessionFileFunctions : public WorkTreeTest
{
protected:
    static QString call(const char *name, const QStringList &params)
    {
        return KQFile_ServerFunction(QLatin1String(name), params);
    }
    // Turns a raised EKQ_Exception into class name and message, so that a failed comparison shows
    // what was raised. Other exception types are not caught here and fail the test through gtest.
    static QString errorOf(const char *name, const QStringList &params)
    {
        try {
            call(name, params);
        } catch (const EKQ_Exception &e) {
            return e.className() + QLatin1Char(':') + e.message();
        }
        return QStringLiteral("no exception");
    }
};

TEST_F(SessionFileFunctions, CheckWithTheFileNameAloneChecksExistenceOnly)
{
    writeFile(data() + "a.txt", "x");
    // The write test would fail: with the name alone it is not made.
    setFault([](KQFileStep step, const QString &) {
        // A non-empty text makes the step fail, and an empty QString lets it go on.
        return step == KQFileStep::OpenForWrite ? QStringLiteral("read-only") : QString();
    });
    // The fault is already active, so OK here proves that no opening for writing was tried. The
    // third check below runs into it with the same file once PRUEFE_WRITE_PERM is given.
    EXPECT_EQ(call("KQFILE_DATEI_PRUEFEN", {"*Daten*a.txt"}), kOK);
    EXPECT_TRUE(
        call("KQFILE_DATEI_PRUEFEN", {"*Daten*missing.txt"}).startsWith("<Error:nicht_vorhanden#datei>"));
    EXPECT_TRUE(call("KQFILE_DATEI_PRUEFEN", {"*Daten*a.txt", "PRUEFE_WRITE_PERM"})
                    .startsWith("<Error:no_permission#datei>"));
}

TEST_F(SessionFileFunctions, CheckOptions)
{
    struct Case
    {
        // Passed unchanged as the second parameter, stray semicolons included.
        const char *options;
        const char *expectedStart;
    };
    // The rows pin how options are read: split at semicolons with empty pieces ignored, and
    // compared whole and case-sensitively. So ";NV_OK;" counts, while "nv_ok" and "NV_OKAY" leave
    // a missing file an error.
    const Case cases[] = {
        {"", "<Error:nicht_vorhanden#datei>"},
        {"NV_OK", "OK"},
        {";NV_OK;", "OK"},
        {"NV_OK;PRUEFE_WRITE_PERM", "OK"},
        {"nv_ok", "<Error:nicht_vorhanden#datei>"},
        {"NV_OKAY", "<Error:nicht_vorhanden#datei>"},
    };
    // All rows share one missing file. If the write test in the fourth row left neu.txt behind,
    // the two rows after it would find a file and answer OK.
    for (const Case &c : cases) {
        const QString answer = call("KQFILE_DATEI_PRUEFEN", {"*Daten*neu.txt", c.options});
        EXPECT_TRUE(answer.startsWith(QLatin1String(c.expectedStart)))
            << c.options << " " << answer.toStdString();
    }
    // The write test creates the missing file and deletes it again.
    EXPECT_FALSE(QFile::exists(data() + "neu.txt"));
}

TEST_F(SessionFileFunctions, HashInUseAndClose)
{
    writeFile(data() + "leer.bin", "");
    writeFile(data() + "abc.txt", "abc");
    // An empty file is valid input and gives the SHA-256 digest of zero bytes in upper-case hex,
    // whereas a missing file gives markup.
    EXPECT_EQ(call("KQFILE_DATEI_HASH", {"*Daten*leer.bin"}),
              QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    EXPECT_EQ(call("KQFILE_DATEI_HASH", {"*Daten*abc.txt"}),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_TRUE(call("KQFILE_DATEI_HASH", {"*Daten*missing"}).startsWith("<Error:"));
    EXPECT_EQ(call("KQFILE_DATEI_PRUEFEINVERWENDUNG", {"*Daten*abc.txt"}), QStringLiteral("N"));
    setFault([](KQFileStep step, const QString &) {
        return step == KQFileStep::InUse ? QStringLiteral("busy") : QString();
    });
    EXPECT_EQ(call("KQFILE_DATEI_PRUEFEINVERWENDUNG", {"*Daten*abc.txt"}), QStringLiteral("J"));
    // The InUse fault is still set, so closing answers OK even for a file reported as busy.
    EXPECT_EQ(call("KQFILE_DATEI_SCHLIESSEN", {"*Daten*abc.txt"}), kOK);
}

TEST_F(SessionFileFunctions, CopyReadsTheTimeOutInSeconds)
{
    writeFile(data() + "src.txt", "inhalt");
    EXPECT_EQ(call("KQFILE_DATEI_KOPIEREN", {"*Daten*src.txt", "*Daten*dst.txt", "5"}), kOK);
    EXPECT_EQ(readFile(data() + "dst.txt"), QByteArray("inhalt"));

    // With the replacement always failing, the retry waits (100 ms each) show the time-out used.
    setFault([](KQFileStep step, const QString &) {
        return step == KQFileStep::Replace ? QStringLiteral("busy") : QString();
    });
    struct Case
    {
        const char *seconds;
        int waits;
    };
    // Text that is no number and empty text both fall back to 3 s: 3000 / 100 = 30 waits plus one
    // more makes 31. One second gives 10 + 1 = 11, but zero means a single attempt without
    // waiting.
    const Case cases[] = {{"abc", 31}, {"", 31}, {"0", 0}, {"1", 11}};
    for (const Case &c : cases) {
        // The record of sleeps grows over all calls, so each row must start from an empty one.
        m_sleeps->clear();
        EXPECT_TRUE(call("KQFILE_DATEI_KOPIEREN", {"*Daten*src.txt", "*Daten*dst.txt", c.seconds})
                        .startsWith("<Error:no_success#copy>"))
            << c.seconds;
        EXPECT_EQ(m_sleeps->count(100), c.waits) << c.seconds;
    }
    // Four failed replacements later, the target made by the first copy must still be there and
    // whole.
    EXPECT_EQ(readFile(data() + "dst.txt"), QByteArray("inhalt"));
}

TEST_F(SessionFileFunctions, DeleteHonoursMissingIsAcceptable)
{
    writeFile(data() + "weg.txt", "x");
    EXPECT_EQ(call("KQFILE_DATEI_LOESCHEN", {"*Daten*weg.txt", ""}), kOK);
    EXPECT_FALSE(QFile::exists(data() + "weg.txt"));
    // Repeats the deletion just made, so the same name is now missing and the empty options make
    // that an error.
    EXPECT_TRUE(
        call("KQFILE_DATEI_LOESCHEN", {"*Daten*weg.txt", ""}).startsWith("<Error:nicht_vorhanden#datei>"));
    EXPECT_EQ(call("KQFILE_DATEI_LOESCHEN", {"*Daten*weg.txt", "NV_OK"}), kOK);
    // A path that leaves the work folder tree is refused, not deleted.
    writeFile(m_home.path() + "/draussen.txt", "x");
    // Two steps up from the data folder lead to m_home, where the file was just written. NV_OK is
    // given on purpose: it excuses a missing file but must not turn a refused path into OK.
    EXPECT_NE(call("KQFILE_DATEI_LOESCHEN", {"*Daten*../../draussen.txt", "NV_OK"}), kOK);
    EXPECT_TRUE(QFile::exists(m_home.path() + "/draussen.txt"));
}

TEST_F(SessionFileFunctions, UnknownNamesKeepThePresetAnswer)
{
    EXPECT_EQ(call("KQFILE_TEST", {"x"}), QStringLiteral("Funktion 'KQFILE_TEST' nicht definiert!"));
    // The right name in the wrong case counts as unknown, and the answer repeats the name exactly
    // as it was sent.
    EXPECT_EQ(call("KQFILE_datei_pruefen", {"x"}),
              QStringLiteral("Funktion 'KQFILE_datei_pruefen' nicht definiert!"));
}

TEST_F(SessionFileFunctions, AMissingParameterAnswersWithoutRaising)
{
    writeFile(data() + "a.txt", "inhalt");
    // No file name: the operation's own markup.
    for (const char *name : {"KQFILE_DATEI_PRUEFEN", "KQFILE_DATEI_HASH", "KQFILE_DATEI_PRUEFEINVERWENDUNG",
                             "KQFILE_DATEI_SCHLIESSEN", "KQFILE_DATEI_LOESCHEN"}) {
        // Each name is called twice, once for the exception and once for the answer, which does no
        // harm because no file is named.
        EXPECT_EQ(errorOf(name, {}), QStringLiteral("no exception")) << name;
        EXPECT_TRUE(call(name, {}).startsWith("<Error:angabe_ungueltig#datei>")) << name;
    }
    // A copy without its target copies nothing and names the target as the fault.
    EXPECT_EQ(errorOf("KQFILE_DATEI_KOPIEREN", {"*Daten*a.txt"}), QStringLiteral("no exception"));
    EXPECT_TRUE(
        call("KQFILE_DATEI_KOPIEREN", {"*Daten*a.txt"}).startsWith("<Error:angabe_ungueltig#targetfile>"));
    // Without its time-out it takes the default of 3 s.
    EXPECT_EQ(call("KQFILE_DATEI_KOPIEREN", {"*Daten*a.txt", "*Daten*b.txt"}), kOK);
    EXPECT_EQ(readFile(data() + "b.txt"), QByteArray("inhalt"));
    // A deletion without options deletes an existing file and insists that it exists.
    EXPECT_EQ(call("KQFILE_DATEI_LOESCHEN", {"*Daten*b.txt"}), kOK);
    // b.txt came from the copy above, so its absence shows a real deletion and prepares the next
    // check for a missing file.
    EXPECT_FALSE(QFile::exists(data() + "b.txt"));
    EXPECT_TRUE(call("KQFILE_DATEI_LOESCHEN", {"*Daten*b.txt"}).startsWith("<Error:nicht_vorhanden#datei>"));
}

TEST_F(SessionFileFunctions, TheRegistryReachesTheHandlerForEveryPrefixedName)
{
    // A copy by value, because the slots are shared by the whole process. They are put back at the
    // end so that tests running later do not see this registration, and the checks between use
    // EXPECT, which does not leave the test early.
    const KQFunctionSlots old = KQFunctions_Slots();
    KQFile_RegisterServerFunctions();
    writeFile(data() + "r.txt", "x");
    QString result;
    KQFunctions_Dispatch(result, QStringLiteral("KQFILE_DATEI_PRUEFEN"), {QStringLiteral("*Daten*r.txt")});
    EXPECT_EQ(result, kOK);
    // Emptied so that the next answer cannot be a leftover of the first call.
    result.clear();
    // The name is unknown but has the KQFILE_ prefix. The handler's own "nicht definiert" text
    // shows that the registry passes on by prefix, not by a list of full names.
    KQFunctions_Dispatch(result, QStringLiteral("KQFILE_ANDERES"), {});
    EXPECT_EQ(result, QStringLiteral("Funktion 'KQFILE_ANDERES' nicht definiert!"));
    KQFunctions_Slots() = old;
}

} // namespace
