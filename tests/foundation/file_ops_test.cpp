/*
 * Runs the file operations on real files in a work folder and compares the complete answer text as
 * well as what is left on disk. Paths start with a placeholder such as *Daten*, which resolves to
 * data(). A fault hook is asked at the steps of an operation: an empty string lets the step go on,
 * any other text makes it fail and turns up in the TCode tag of the answer. The waits between
 * attempts are recorded in m_sleeps in milliseconds, so retries can be counted from them.
 */
#include "tests/foundation/work_folder_fixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using FoundationFileOps = WorkTreeTest;

const QString kOK = QStringLiteral("OK");

// Names in a folder, to see that no temporary file was left behind.
QStringList namesIn(const QString &folder)
{
    // Hidden entries are included, because a leftover temporary file might be one. Sorting gives a
    // fixed order to compare with.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

TEST_F(FoundationFileOps, CheckFolderOnAPlaceholderLeavesNoWriteTestFile)
{
    // The path is passed by reference and comes back resolved, so it is set anew before each call.
    QString path = QStringLiteral("*Daten*");
    EXPECT_EQ(KQFile_CheckFolder(path, false, true), kOK);
    EXPECT_EQ(path, data());
    EXPECT_TRUE(namesIn(data()).isEmpty());

    // The resolved path in the message ends with a slash although the given one did not.
    path = QStringLiteral("*Daten*missing");
    EXPECT_EQ(KQFile_CheckFolder(path, false, false),
              QStringLiteral("<Error:nicht_vorhanden#pfad><Wert:pfad#") + data() +
                      QStringLiteral("missing/>") + lb());
    // Placeholders are case-sensitive: *daten* is unknown, so the message shows the text as it was
    // given instead of a resolved path.
    path = QStringLiteral("*daten*");
    EXPECT_EQ(KQFile_CheckFolder(path, false, false),
              QStringLiteral("<Error:angabe_ungueltig#pfad><Wert:pfad#*daten*/>") + lb() +
                      QStringLiteral("<Error:angabe_ungueltig#pfadkennung><Info:pfadkennung#*daten*/>"));
}

TEST_F(FoundationFileOps, CheckFolderCreatesMissingLevelsOneAfterTheOther)
{
    QStringList created;
    // The hook only watches here. It answers an empty string for each step, so the folders are
    // really created.
    setFault([&](KQFileStep step, const QString &p) {
        if (step == KQFileStep::CreateFolder)
            created.append(p);
        return QString();
    });
    // The backslash becomes a slash and a closing slash is added: a\b ends up as a/b/ below
    // data(). The levels are created from the outside in, a before a/b.
    QString path = QStringLiteral("*Daten*a\\b");
    EXPECT_EQ(KQFile_CheckFolder(path, true, true), kOK);
    EXPECT_EQ(path, data() + QStringLiteral("a/b/"));
    EXPECT_EQ(created, QStringList({data() + "a", data() + "a/b"}));
    EXPECT_TRUE(QFileInfo(data() + "a/b").isDir());
}

TEST_F(FoundationFileOps, CheckFolderReportsAFailedCreation)
{
    // Only the outer level x fails. The first part of the message names the whole folder x/y/ and
    // the second the level that could not be created, x/.
    setFault([](KQFileStep step, const QString &p) {
        return step == KQFileStep::CreateFolder && p.endsWith(QLatin1String("/x")) ? QStringLiteral("kaputt")
                                                                                   : QString();
    });
    QString path = QStringLiteral("*Daten*x/y/");
    EXPECT_EQ(KQFile_CheckFolder(path, true, false),
              QStringLiteral("<Error:nicht_vorhanden#pfad><Wert:pfad#") + data() + QStringLiteral("x/y/>") +
                      lb() + QStringLiteral("<Error:no_success#create><Wert:pfad#") + data() +
                      QStringLiteral("x/><Error:TCode#kaputt>"));
    // Four attempts, 100 ms apart.
    EXPECT_EQ(*m_sleeps, QList<int>({100, 100, 100}));
}

TEST_F(FoundationFileOps, CheckFileCases)
{
    writeFile(data() + "a.txt", "abc");
    // name is the path as a caller gives it. The two flags are passed on to KQFile_CheckFile in
    // this order.
    struct Row
    {
        QString name;
        bool mustExist, writeTest;
        QString expected;
    };
    const QString missingFolder = data() + QStringLiteral("nix/");
    // A missing file passes even the write test as long as its folder exists, while a missing
    // folder matters only with the write test. A closing slash makes the name invalid. In
    // *Daten*a*.txt the second star is the fault: the first tag shows the name as given, the Info
    // tag shows it with *Daten* already replaced.
    const Row rows[] = {
            {"*Daten*a.txt", true, true, kOK},
            {"*Daten*b.txt", false, false, kOK},
            {"*Daten*b.txt", false, true, kOK},
            {"*Daten*b.txt", true, false,
             "<Error:nicht_vorhanden#datei><Wert:datei#" + data() + "b.txt>" + lb()},
            {"*Daten*nix/b.txt", false, false, kOK},
            {"*Daten*nix/b.txt", false, true,
             "<Error:no_permission#datei><Wert:datei#" + missingFolder + "b.txt>" + lb() +
                     "<Error:nicht_vorhanden#pfad><Wert:pfad#" + missingFolder + ">" + lb()},
            {"*Daten*sub/", false, false,
             "<Error:angabe_ungueltig#datei><Wert:datei#" + data() + "sub/>" + lb()},
            {"*Daten*a*.txt", true, false,
             "<Error:angabe_ungueltig#datei><Wert:datei#*Daten*a*.txt>" + lb() +
                     "<Error:angabe_ungueltig#pfadkennung><Info:pfadkennung#" + data() + "a*.txt>"},
    };
    for (const Row &row : rows) {
        // Works on a copy, because the call takes the name by reference and the row is constant.
        QString name = row.name;
        EXPECT_EQ(KQFile_CheckFile(name, row.mustExist, row.writeTest), row.expected)
                << row.name.toStdString();
    }
    // The write test on the missing b.txt must leave no file behind. The empty list of waits shows
    // that none of these answers was retried.
    EXPECT_EQ(namesIn(data()), QStringList({"a.txt"}));
    EXPECT_TRUE(m_sleeps->isEmpty());
}

TEST_F(FoundationFileOps, WriteTestRetriesFourTimesHalfASecondApart)
{
    writeFile(data() + "a.txt", "abc");
    // Only opening for writing fails, so the file is still found and the answer is no_permission
    // rather than nicht_vorhanden.
    setFault([](KQFileStep step, const QString &) {
        return step == KQFileStep::OpenForWrite ? QStringLiteral("gesperrt") : QString();
    });
    QString name = QStringLiteral("*Daten*a.txt");
    EXPECT_EQ(KQFile_CheckFile(name, true, true), QStringLiteral("<Error:no_permission#datei><Wert:datei#") +
                                                          data() + QStringLiteral("a.txt>") + lb() +
                                                          QStringLiteral("<Error:TCode#gesperrt>"));
    // Three waits lie between four attempts, and the last attempt is not followed by one.
    EXPECT_EQ(*m_sleeps, QList<int>({500, 500, 500}));
}

TEST_F(FoundationFileOps, DeleteFile)
{
    // The second argument decides whether a missing file is an error: with false it counts as
    // already deleted.
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*gone.txt"), false, 3000), kOK);
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*gone.txt"), true, 3000),
              QStringLiteral("<Error:nicht_vorhanden#datei><Wert:datei#") + data() +
                      QStringLiteral("gone.txt>") + lb());
    // An unknown placeholder is an error even when a missing file would be accepted.
    EXPECT_TRUE(KQFile_DeleteFile(QStringLiteral("*Dat*gone.txt"), false, 0)
                        .startsWith(QStringLiteral("<Error:angabe_ungueltig#datei>")));
    writeFile(data() + "a.txt", "abc");
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*a.txt"), true, 3000), kOK);
    EXPECT_FALSE(QFile::exists(data() + "a.txt"));
}

TEST_F(FoundationFileOps, DeleteThatKeepsFailingRetriesUntilTheTimeOut)
{
    writeFile(data() + "a.txt", "abc");
    int calls = 0;
    setFault([&](KQFileStep step, const QString &) {
        if (step != KQFileStep::DeleteFile)
            return QString();
        ++calls;
        return QStringLiteral("busy");
    });
    const QString expected = QStringLiteral("<Error:no_success#delete><Wert:datei#") + data() +
                             QStringLiteral("a.txt><Error:TCode#LastOSError:busy>");
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*a.txt"), true, 3000), expected);
    EXPECT_EQ(calls, 32 * 4); // 32 attempts (counts 0 to 3100), each deleting up to four times
    // Each attempt waits three times between its four deletions, 32 * 3 = 96, and 31 more waits
    // lie between the attempts, 127 in all.
    EXPECT_EQ(m_sleeps->count(100), 32 * 3 + 31);

    calls = 0;
    // A time-out of 0 still allows one full attempt with its four deletions.
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*a.txt"), true, 0), expected);
    EXPECT_EQ(calls, 4);

    calls = 0;
    KQFileOpsEnv env = KQFile_OpsEnv();
    // Only this field of the copied environment changes, so the fault keeps acting. Once ending
    // answers true there is one attempt, in spite of the 3000 ms.
    env.ending = [] { return true; };
    KQFile_SetOpsEnv(env);
    EXPECT_EQ(KQFile_DeleteFile(QStringLiteral("*Daten*a.txt"), true, 3000), expected);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(QFile::exists(data() + "a.txt"));
}

TEST_F(FoundationFileOps, CopyAndMoveRefuseTheSameFile)
{
    writeFile(m_work + "tmp/a.txt", "abc");
    // Two equal names are refused as they stand: x.txt does not exist, and the message still shows
    // the placeholders.
    const QString same = QStringLiteral("*Daten*x.txt");
    EXPECT_EQ(KQFile_CopyFile(same, same, 0),
              QStringLiteral("<Error:samevalue>") + lb() +
                      QStringLiteral("<Wert:sourcefile#*Daten*x.txt><Wert:targetfile#*Daten*x.txt>") + lb());
    const QString full = m_work + QStringLiteral("tmp/a.txt");
    // The two names differ as text and match only once *Temp* is resolved. The answer therefore
    // carries full paths, and a different error tag from the case above.
    EXPECT_EQ(KQFile_MoveFile(QStringLiteral("*Temp*a.txt"), full, 0),
              QStringLiteral("<Error:angabe_ungueltig#samevalue>") + lb() + "<Wert:sourcefile#" + full +
                      "><Wert:targetfile#" + full + ">" + lb());
    EXPECT_EQ(readFile(full), QByteArray("abc"));
}

TEST_F(FoundationFileOps, CopyOfAMissingSourceNamesTheSource)
{
    const QString src = data() + QStringLiteral("nope.txt");
    const QString tgt = QStringLiteral("*Daten*t.txt");
    // The source is resolved in the message while the target still shows its placeholder. The
    // empty line after the error tags belongs to the text.
    EXPECT_EQ(KQFile_CopyFile(QStringLiteral("*Daten*nope.txt"), tgt, 0),
              QStringLiteral("<Error:angabe_ungueltig#sourcefile><Error:nicht_vorhanden#sourcefile>") + lb() +
                      lb() + "<Wert:sourcefile#" + src + "><Wert:targetfile#" + tgt + ">" + lb());
}

TEST_F(FoundationFileOps, CopyOutOfTheTreeIsRefusedAsTarget)
{
    writeFile(data() + "a.txt", "abc");
    // Lies directly in the home folder of the fixture, outside the work tree. The source is valid,
    // so the refusal can only concern the target.
    const QString outside = m_home.path() + QStringLiteral("/out.txt");
    const QString result = KQFile_CopyFile(QStringLiteral("*Daten*a.txt"), outside, 0);
    EXPECT_TRUE(result.startsWith(
            QStringLiteral("<Error:angabe_ungueltig#targetfile><Error:angabe_ungueltig#targetfile>")))
            << result.toStdString();
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(FoundationFileOps, CopyReplacesTheTargetAndMoveCreatesTheTargetFolder)
{
    writeFile(data() + "a.txt", "new");
    writeFile(data() + "b.txt", "old");
    EXPECT_EQ(KQFile_CopyFile(QStringLiteral("*Daten*a.txt"), QStringLiteral("*Daten*b.txt"), 3000), kOK);
    EXPECT_EQ(readFile(data() + "b.txt"), QByteArray("new"));
    EXPECT_EQ(readFile(data() + "a.txt"), QByteArray("new"));

    // Neither neu nor neu/tief exists yet, and the move creates both. The next move then finds
    // c.txt in place and replaces it.
    EXPECT_EQ(KQFile_MoveFile(QStringLiteral("*Daten*a.txt"), QStringLiteral("*Daten*neu/tief/c.txt"), 3000),
              kOK);
    EXPECT_FALSE(QFile::exists(data() + "a.txt"));
    EXPECT_EQ(readFile(data() + "neu/tief/c.txt"), QByteArray("new"));

    EXPECT_EQ(KQFile_MoveFile(QStringLiteral("*Daten*b.txt"), QStringLiteral("*Daten*neu/tief/c.txt"), 0),
              kOK);
    EXPECT_EQ(namesIn(data() + "neu/tief"), QStringList({"c.txt"}));
    // The copy and both moves leave only the new folder here: a.txt and b.txt have moved away and
    // no temporary file remains.
    EXPECT_EQ(namesIn(data()), QStringList({"neu"}));
}

// Open descriptors of this process on a file that no longer has a name.
QStringList heldDeletedFiles()
{
    // On Linux the links in /proc/self/fd show what each descriptor has open, and the kernel adds
    // " (deleted)" to the target once the file has lost its name.
    QStringList held;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files);
    while (it.hasNext()) {
        const QString link = QFileInfo(it.next()).symLinkTarget();
        if (link.endsWith(QLatin1String(" (deleted)")))
            held << link;
    }
    return held;
}

// A large target is held open over the replacing rename, so that freeing its pages happens beside the
// caller: it must have the new content at once and be let go of soon after.
TEST_F(FoundationFileOps, ReplacingALargeFileGivesTheNewContentAndLetsGoOfTheOldFile)
{
    const QByteArray large(6 << 20, 'o');
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        // Written again in each round, since the round before has replaced it with the three bytes
        // of src.bin.
        writeFile(data() + "big.bin", large);
        writeFile(data() + "src.bin", "new");
        const QString result
            = move ? KQFile_MoveFile(QStringLiteral("*Daten*src.bin"), QStringLiteral("*Daten*big.bin"), 0)
                   : KQFile_CopyFile(QStringLiteral("*Daten*src.bin"), QStringLiteral("*Daten*big.bin"), 0);
        EXPECT_EQ(result, kOK);
        EXPECT_EQ(readFile(data() + "big.bin"), QByteArray("new"));
        QElapsedTimer t;
        t.start();
        // The old file is let go of beside the caller, so it may still be open when the call
        // returns. The loop waits up to ten seconds, and the check after it lists what is still
        // held.
        while (!heldDeletedFiles().isEmpty() && t.elapsed() < 10000)
            QThread::msleep(5);
        EXPECT_EQ(heldDeletedFiles(), QStringList());
        QFile::remove(data() + "src.bin");
    }
}

// Failures in the middle of a copy, move or save: the old target must survive untouched and no
// temporary file may stay behind.
struct FailureCase
{
    const char *name;
    // The step that fails each time it is reached, so a retry could not get past it.
    KQFileStep step;
    // Returned by the fault hook, and expected word for word in the TCode tag.
    const char *message;
    const char *code; // "copy", "move" or "save"
};

// GoogleTest finds this function through the namespace of FailureCase and prints the name of the
// case instead of the raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class FoundationFileOpsFailures : public WorkTreeTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(FoundationFileOpsFailures, OldTargetSurvives)
{
    const FailureCase &c = GetParam();
    // The source holds the same text that the save case writes, so the checks at the end fit all
    // three operations.
    writeFile(data() + "src.txt", "new content");
    writeFile(data() + "dst.txt", "old content");
    setFault([&](KQFileStep step, const QString &) {
        return step == c.step ? QString::fromUtf8(c.message) : QString();
    });
    const QString code = QLatin1String(c.code);
    QString result;
    if (code == QLatin1String("copy"))
        result = KQFile_CopyFile(QStringLiteral("*Daten*src.txt"), QStringLiteral("*Daten*dst.txt"), 0);
    else if (code == QLatin1String("move"))
        result = KQFile_MoveFile(QStringLiteral("*Daten*src.txt"), QStringLiteral("*Daten*dst.txt"), 0);
    else
        result = Datei_Speichern(QStringLiteral("*Daten*dst.txt"), QStringLiteral("new content"), false);

    const QString tcode = QStringLiteral("<Error:TCode#") + QString::fromUtf8(c.message) + QLatin1Char('>');
    // A save has no source file: its message names the target on the same line as the error. Copy
    // and move give both paths on a line of their own.
    if (code == QLatin1String("save")) {
        EXPECT_EQ(result, QStringLiteral("<Error:no_success#save><Wert:targetfile#") + data() +
                                  QStringLiteral("dst.txt>") + lb() + tcode);
    } else {
        EXPECT_EQ(result, QStringLiteral("<Error:no_success#") + code + QLatin1Char('>') + lb() +
                                  QStringLiteral("<Wert:sourcefile#") + data() +
                                  QStringLiteral("src.txt><Wert:targetfile#") + data() +
                                  QStringLiteral("dst.txt>") + lb() + tcode);
    }
    EXPECT_EQ(readFile(data() + "dst.txt"), QByteArray("old content"));
    EXPECT_EQ(readFile(data() + "src.txt"), QByteArray("new content"));
    // The listing includes hidden files, so a temporary file left by the broken operation would
    // show up here. For a move it also proves that the source kept its name.
    EXPECT_EQ(namesIn(data()), QStringList({"dst.txt", "src.txt"}));
}

// Copy and save are broken once while writing the data and once while putting the finished file in
// place of the old one. The move is broken at its rename.
INSTANTIATE_TEST_SUITE_P(
        Steps, FoundationFileOpsFailures,
        ::testing::Values(
                FailureCase{"CopyDiskFull", KQFileStep::WriteData, "No space left on device", "copy"},
                FailureCase{"CopyCannotReplace", KQFileStep::Replace, "Permission denied", "copy"},
                FailureCase{"MoveCannotRename", KQFileStep::Rename, "Device or resource busy", "move"},
                FailureCase{"SaveDiskFull", KQFileStep::WriteData, "No space left on device", "save"},
                FailureCase{"SaveCannotReplace", KQFileStep::Replace, "Permission denied", "save"}),
        [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(FoundationFileOps, CopyRetriesWithinTheTimeOut)
{
    writeFile(data() + "src.txt", "x");
    int failures = 2;
    setFault([&](KQFileStep step, const QString &) {
        // The counter goes down only when the step is Replace, because && stops before it
        // otherwise. Starting from 2, the first and second replacements fail and the third goes
        // through, with one wait of 100 ms after each failure.
        return step == KQFileStep::Replace && failures-- > 0 ? QStringLiteral("busy") : QString();
    });
    EXPECT_EQ(KQFile_CopyFile(QStringLiteral("*Daten*src.txt"), QStringLiteral("*Daten*dst.txt"), 3000), kOK);
    EXPECT_EQ(readFile(data() + "dst.txt"), QByteArray("x"));
    EXPECT_EQ(m_sleeps->count(100), 2);
}

TEST_F(FoundationFileOps, SaveWritesOneBytePerCharacter)
{
    writeFile(data() + "s.txt", "old and longer");
    // Characters up to 0xFF become the byte of the same value, so 0x80 and 0xFF stay as they are.
    // 0x20AC does not fit into a byte and is written as a question mark. The five bytes must also
    // leave nothing of the longer old content.
    const QString text =
            QStringLiteral("A") + QChar(0x80) + QChar(0xFF) + QChar(0x20AC) + QStringLiteral("z");
    EXPECT_EQ(Datei_Speichern(QStringLiteral("*Daten*s.txt"), text, false), kOK);
    EXPECT_EQ(readFile(data() + "s.txt"), QByteArray("A\x80\xFF?z"));

    // With true the text is base64: AAEC/w== stands for the bytes 00 01 02 FF. The expected array
    // needs its length of 4, because it starts with a zero byte. The missing folder neu is created
    // on the way.
    EXPECT_EQ(Datei_Speichern(QStringLiteral("*Daten*neu/b.bin"), QStringLiteral("AAEC/w=="), true), kOK);
    EXPECT_EQ(readFile(data() + "neu/b.bin"), QByteArray("\x00\x01\x02\xFF", 4));
    EXPECT_EQ(namesIn(data()), QStringList({"neu", "s.txt"}));
}

TEST_F(FoundationFileOps, SaveOfBadBase64OrOutsideTheTreeFails)
{
    writeFile(data() + "s.txt", "old");
    // The text is not valid base64. The save must fail before the target is replaced, so the old
    // content is still there.
    const QString bad = Datei_Speichern(QStringLiteral("*Daten*s.txt"), QStringLiteral("!!!!"), true);
    EXPECT_TRUE(bad.startsWith(QStringLiteral("<Error:no_success#save><Wert:targetfile#") + data() +
                               QStringLiteral("s.txt>") + lb() + QStringLiteral("<Error:TCode#")))
            << bad.toStdString();
    EXPECT_EQ(readFile(data() + "s.txt"), QByteArray("old"));

    const QString outside =
            Datei_Speichern(QStringLiteral("/etc/vorlak_test.txt"), QStringLiteral("x"), false);
    // The path is refused as a target, with an error tag different from that of a failed save, and
    // nothing is created there.
    EXPECT_TRUE(outside.startsWith(QStringLiteral("<Error:angabe_ungueltig#targetfile><Wert:targetfile#")))
            << outside.toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/vorlak_test.txt")));
}

TEST_F(FoundationFileOps, HashSizeAndClose)
{
    writeFile(data() + "abc.txt", "abc");
    // The SHA-256 of the three bytes abc, as hexadecimal digits in upper case.
    EXPECT_EQ(KQFile_HashFile(QStringLiteral("*Daten*abc.txt")),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_EQ(KQFile_GetSize(QStringLiteral("*Daten*abc.txt")), 3);
    EXPECT_EQ(KQFile_CloseFile(QStringLiteral("*Daten*abc.txt")), kOK);

    const QString missing = QStringLiteral("<Error:nicht_vorhanden#datei><Wert:datei#") + data() +
                            QStringLiteral("x.txt>") + lb();
    EXPECT_EQ(KQFile_HashFile(QStringLiteral("*Daten*x.txt")), missing);
    EXPECT_EQ(KQFile_CloseFile(QStringLiteral("*Daten*x.txt")), missing);
    EXPECT_EQ(KQFile_InUse(QStringLiteral("*Daten*x.txt")), missing);
    // The size is a number and has no room for an error text, so -1 stands both for a missing file
    // and for a path outside the tree.
    EXPECT_EQ(KQFile_GetSize(QStringLiteral("*Daten*x.txt")), -1);
    EXPECT_EQ(KQFile_GetSize(QStringLiteral("/etc/passwd")), -1);
}

TEST_F(FoundationFileOps, InUseMeansLockedByAnother)
{
    const QString path = data() + QStringLiteral("f.txt");
    writeFile(path, "abc");
    EXPECT_EQ(KQFile_InUse(QStringLiteral("*Daten*f.txt")), QStringLiteral("N"));
    EXPECT_TRUE(m_sleeps->isEmpty());

    // A read-only file is not in use.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    EXPECT_EQ(KQFile_InUse(QStringLiteral("*Daten*f.txt")), QStringLiteral("N"));
    // Write permission has to come back first, because the open below asks for reading and
    // writing.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // An exclusive lock on another open file description.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, not to the process. A lock taken through this
    // descriptor therefore blocks the check even though both run in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(KQFile_InUse(QStringLiteral("*Daten*f.txt")), QStringLiteral("J"));
    // The lock is tried again, with three waits of half a second, before the answer is J. The
    // exact list also shows that the read-only file caused no wait.
    EXPECT_EQ(*m_sleeps, QList<int>({500, 500, 500}));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // The answer follows the lock and not the existence of the file: once it is released, the same
    // file is free again.
    EXPECT_EQ(KQFile_InUse(QStringLiteral("*Daten*f.txt")), QStringLiteral("N"));
}

TEST_F(FoundationFileOps, PrepareTargetCreatesTheFolderAndMayDelete)
{
    QString name = QStringLiteral("*Daten*p/q/r.txt");
    // Deleting is asked for although nothing is there yet, and that is no error. The folders are
    // created but the file itself is not.
    EXPECT_EQ(KQFile_PrepareTarget(name, true), kOK);
    EXPECT_EQ(name, data() + QStringLiteral("p/q/r.txt"));
    EXPECT_TRUE(QFileInfo(data() + "p/q").isDir());
    EXPECT_FALSE(QFile::exists(name));

    writeFile(name, "x");
    // The call may rewrite its argument, so name stays untouched for the checks. It already holds
    // the full path, which is accepted as well as a placeholder.
    QString again = name;
    EXPECT_EQ(KQFile_PrepareTarget(again, false), kOK);
    EXPECT_TRUE(QFile::exists(name));
    // Only with true is the existing file removed. The call before, with false, left it in place.
    EXPECT_EQ(KQFile_PrepareTarget(again, true), kOK);
    EXPECT_FALSE(QFile::exists(name));
}

} // namespace
