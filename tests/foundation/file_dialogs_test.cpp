// The file open and save dialogs: filters, the refused-extension message and its repeated dialog,
// several files, cancelling, and the session's permission to read what the user picked.
#include "foundation/file_dialogs.h"
#include "tests/support/pump.h"

#include "foundation/box_hooks.h"
#include "foundation/tasks.h"
#include "tests/foundation/work_folder_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <deque>

namespace {

// One recorded message box. The box hook fills it by position, so a new field placed between the
// others would shift the values that follow it.
struct BoxCall
{
    QString titel;
    QString text;
    QString options;
    int defBtn = -1;
    QString bild;
    bool onMainThread = true;
};

// Replaces the message box and the dialog runner, so a test scripts what the user picks in
// m_answers and then reads the requests, boxes and threads that were recorded.
class FoundationFileDialogs : public WorkTreeTest
{
protected:
    void SetUp() override
    {
        WorkTreeTest::SetUp();
        // The whole set of hooks is kept before one of them is replaced, so that TearDown can put
        // it back as it was.
        m_oldBoxHooks = KQBox_Hooks();
        KQBox_Hooks().meldung = [this](const QString &titel, const QString &text, const QString &options,
                                       int defBtn, const QString &bild) {
            m_boxes.push_back({titel, text, options, defBtn, bild, KQTask_IsMainThread()});
            return m_boxAnswer;
        };
        // Each opened dialog takes the next scripted answer from the front. When none is left it
        // answers an empty list, which counts as cancelling, so a repeated dialog cannot go on for
        // ever.
        KQFileDialog_SetRunner([this](const KQFileDialogRequest &request) {
            m_requests.push_back(request);
            m_dialogOnMain.push_back(KQTask_IsMainThread());
            if (m_answers.empty())
                return QStringList();
            QStringList next = m_answers.front();
            m_answers.pop_front();
            return next;
        });
    }

    void TearDown() override
    {
        // Runner and hook both capture this fixture, so they have to be gone before it is
        // destroyed.
        KQFileDialog_SetRunner({});
        KQBox_Hooks() = m_oldBoxHooks;
        WorkTreeTest::TearDown();
    }

    // Builds the text expected in the refusal box. The list has to bring its own line break after
    // each entry, since none is added here.
    QString refusedText(const QString &filter, const QString &list) const
    {
        return QStringLiteral("Vorgabe: ") + filter + lb()
               + QStringLiteral("Folgende Datei(en) enthalten ungültige Erweiterungen:") + lb() + list;
    }

    KQBoxHooks m_oldBoxHooks;
    std::deque<QStringList> m_answers;
    std::vector<KQFileDialogRequest> m_requests;
    std::vector<bool> m_dialogOnMain;
    std::vector<BoxCall> m_boxes;
    QString m_boxAnswer = QStringLiteral("0");
};

// One row of the table below. dialogAnswers holds one list of files per opened dialog, and boxes
// is the number of refusals expected on the way to the result.
struct ChooseCase
{
    const char *name;
    QString filter;
    std::vector<QStringList> dialogAnswers;
    QString expected;
    int boxes;
    bool multiSelect;
};

class FoundationFileDialogsChoose : public FoundationFileDialogs,
                                    public ::testing::WithParamInterface<ChooseCase>
{
};

TEST_P(FoundationFileDialogsChoose, AnswersTheAcceptedFiles)
{
    const ChooseCase c = GetParam();
    for (const QStringList &answer : c.dialogAnswers)
        m_answers.push_back(answer);
    EXPECT_EQ(KQFileDialog_ChooseFile(QStringLiteral("Titel"), c.filter), c.expected);
    EXPECT_EQ(int(m_boxes.size()), c.boxes);
    ASSERT_FALSE(m_requests.empty());
    // Every refusal opens the dialog once more.
    EXPECT_EQ(int(m_requests.size()), c.boxes + 1);
    for (const KQFileDialogRequest &request : m_requests) {
        EXPECT_EQ(request.kind, KQFileDialogKind::Open);
        EXPECT_EQ(request.title, QStringLiteral("Titel"));
        EXPECT_EQ(request.multiSelect, c.multiSelect);
        // The extension filter is not handed to the dialog. Extensions are checked after the
        // choice, which is why a file of the wrong type can be picked and then refused.
        EXPECT_TRUE(request.nameFilter.isEmpty());
        EXPECT_EQ(request.directory, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }
}

// Ends each path when several files are chosen, the last one included. A single file is answered
// without it, even under MULTI.
const QString S = QString(QChar(0x8A));

// The filter .PDF; accepts a.pdf and A.PDF alike, but not /d/pdf, which has no extension. In
// MultiPartlyRefused one wrong file refuses the whole choice: a.pdf is not kept, and the empty
// second answer gives !ABBRUCH!.
INSTANTIATE_TEST_SUITE_P(
    Filters, FoundationFileDialogsChoose,
    ::testing::Values(
        ChooseCase{"Accepted", ".PDF;", {{"/d/a.pdf"}}, "/d/a.pdf", 0, false},
        ChooseCase{"UpperCaseFile", ".PDF;", {{"/d/A.PDF"}}, "/d/A.PDF", 0, false},
        ChooseCase{"RefusedThenAccepted", ".PDF;", {{"/d/b.txt"}, {"/d/a.pdf"}}, "/d/a.pdf", 1, false},
        ChooseCase{"NoExtensionRefused", ".PDF;", {{"/d/pdf"}, {}}, "!ABBRUCH!", 1, false},
        ChooseCase{"MultiTwo",
                   "MULTI;.PDF;.TXT;",
                   {{"/d/a.pdf", "/d/b.txt"}},
                   "/d/a.pdf" + S + "/d/b.txt" + S,
                   0,
                   true},
        ChooseCase{"MultiOne", "MULTI;.PDF;", {{"/d/a.pdf"}}, "/d/a.pdf", 0, true},
        ChooseCase{"MultiPartlyRefused", "MULTI;.PDF;", {{"/d/a.pdf", "/d/b.txt"}, {}}, "!ABBRUCH!", 1, true},
        ChooseCase{"NoFilter", "", {{"/d/any.exe"}}, "/d/any.exe", 0, false},
        ChooseCase{"Cancelled", ".PDF;", {{}}, "!ABBRUCH!", 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FoundationFileDialogs, RefusedExtensionsAreListedInTheMessageBox)
{
    // Of the three files only a.pdf fits the filter. The second dialog starts the choice afresh,
    // so its answer alone makes up the result.
    m_answers = {{QStringLiteral("/d/a.pdf"), QStringLiteral("/d/b.txt"), QStringLiteral("/e/c")},
                 {QStringLiteral("/d/a.pdf")}};
    // The second dialog chose one file: the path alone.
    EXPECT_EQ(KQFileDialog_ChooseFile(QStringLiteral("T"), QStringLiteral("MULTI;.PDF;")),
              QStringLiteral("/d/a.pdf"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].titel, QStringLiteral("Ungültige Datei-Erweitungen"));
    // The message names the filter without MULTI; and lists the refused files without their
    // folder. The extension appears in upper case, .txt as .TXT, and stays empty for /e/c, which
    // has none.
    EXPECT_EQ(m_boxes[0].text, refusedText(QStringLiteral(".PDF;"), QStringLiteral("b.txt(Erw.:.TXT)") + lb()
                                                                        + QStringLiteral("c(Erw.:)") + lb()));
    EXPECT_EQ(m_boxes[0].options, QStringLiteral("OK"));
    EXPECT_EQ(m_boxes[0].defBtn, 0);
    EXPECT_TRUE(m_boxes[0].bild.isEmpty());
}

TEST_F(FoundationFileDialogs, AReleasedBoxEndsTheChoice)
{
    // With this answer from the box the dialog is not opened again. The second scripted file would
    // have been accepted, so the single request shows that the loop ended at the box.
    m_boxAnswer = KQBOX_RELEASE;
    m_answers = {{QStringLiteral("/d/b.txt")}, {QStringLiteral("/d/a.pdf")}};
    EXPECT_EQ(KQFileDialog_ChooseFile(QStringLiteral("T"), QStringLiteral(".PDF;")), KQFILE_ABBRUCH);
    EXPECT_EQ(m_requests.size(), 1u);
}

TEST_F(FoundationFileDialogs, OnlyImagesUsesTheImageFilter)
{
    m_answers = {{QStringLiteral("/d/foto.JPG")}};
    EXPECT_EQ(KQFileDialog_ChooseFile(QStringLiteral("T"), QStringLiteral("MULTI;NUR_BILDER")),
              QStringLiteral("/d/foto.JPG"));
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_TRUE(m_requests[0].multiSelect);
    // Unlike a list of extensions, NUR_BILDER does reach the dialog as a name filter. It combines
    // with MULTI, and foto.JPG passes without a box.
    EXPECT_EQ(m_requests[0].nameFilter, KQFileDialog_ImageFilter());
    EXPECT_TRUE(m_requests[0].nameFilter.contains(QLatin1String("*.png")));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(FoundationFileDialogs, SaveDialogProposesNameAndExtension)
{
    m_answers = {{QStringLiteral("/d/bericht.pdf")}};
    EXPECT_EQ(KQFileDialog_ChooseSaveFile(QStringLiteral("Speichern"), QStringLiteral("bericht.pdf")),
              QStringLiteral("/d/bericht.pdf"));
    ASSERT_EQ(m_requests.size(), 1u);
    // Refers into m_requests, so it must not be used after the next dialog, whose push_back may
    // move the elements.
    const KQFileDialogRequest &r = m_requests[0];
    EXPECT_EQ(r.kind, KQFileDialogKind::Save);
    EXPECT_EQ(r.title, QStringLiteral("Speichern"));
    // The proposal bericht.pdf is split at the extension: the name goes in without it, and pdf
    // becomes both the default suffix and the only pattern of the filter.
    EXPECT_EQ(r.proposedName, QStringLiteral("bericht"));
    EXPECT_EQ(r.defaultSuffix, QStringLiteral("pdf"));
    EXPECT_EQ(r.nameFilter, QStringLiteral("Dateityp vorgegeben (.pdf) (*.pdf)"));

    m_answers = {{}};
    EXPECT_EQ(KQFileDialog_ChooseSaveFile(QStringLiteral("S"), QStringLiteral("a.txt")), KQFILE_ABBRUCH);
}

TEST_F(FoundationFileDialogs, APickedFileMayBeReadButNotWritten)
{
    QTemporaryDir elsewhere;
    const QString picked = elsewhere.path() + QStringLiteral("/doc.pdf");
    const QString neighbour = elsewhere.path() + QStringLiteral("/other.pdf");
    writeFile(picked, "x");
    writeFile(neighbour, "y");
    // The folder lies outside the work tree, so reading is refused at first. Without this check
    // the later success would not prove that picking the file gave the permission.
    EXPECT_THROW(KQFile_ResolvePath(picked, KQPathAccess::Read), EKQFile_Exception);

    m_answers = {{picked}};
    EXPECT_EQ(KQFileDialog_ChooseFile(QStringLiteral("T"), QStringLiteral(".PDF;")), picked);
    // Picking grants reading of exactly this path: writing it stays refused, and so does reading
    // another file in the same folder.
    EXPECT_EQ(KQFile_ResolvePath(picked, KQPathAccess::Read), picked);
    EXPECT_THROW(KQFile_ResolvePath(picked, KQPathAccess::Write), EKQFile_Exception);
    EXPECT_THROW(KQFile_ResolvePath(neighbour, KQPathAccess::Read), EKQFile_Exception);

    // A refused file gives no permission.
    const QString refused = elsewhere.path() + QStringLiteral("/notes.txt");
    writeFile(refused, "z");
    // The refused file is followed by a cancelled dialog, so the call ends without an accepted
    // file.
    m_answers = {{refused}, {}};
    EXPECT_EQ(KQFileDialog_ChooseFile(QStringLiteral("T"), QStringLiteral(".PDF;")), KQFILE_ABBRUCH);
    EXPECT_THROW(KQFile_ResolvePath(refused, KQPathAccess::Read), EKQFile_Exception);
}

TEST_F(FoundationFileDialogs, FromATaskTheDialogRunsOnTheMainThreadAndTheBoxInTheTask)
{
    // The first file is refused so that one call needs two dialogs and a box, which shows the
    // thread for both kinds.
    m_answers = {{QStringLiteral("/d/b.txt")}, {QStringLiteral("/d/a.pdf")}};
    QString answer;
    const bool finished = KQTest_RunInTask(
        [&answer] { answer = KQFileDialog_ChooseFile(QStringLiteral("T"), QStringLiteral(".PDF;")); });
    EXPECT_TRUE(finished);
    EXPECT_EQ(answer, QStringLiteral("/d/a.pdf"));
    EXPECT_EQ(m_dialogOnMain, std::vector<bool>({true, true}));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_FALSE(m_boxes[0].onMainThread);
}

TEST_F(FoundationFileDialogs, QtDialogAnswersTheSelectedFileOrNothing)
{
    // Without a runner the request goes to the real Qt dialog, which blocks in its own event loop.
    // The timer below still fires inside that loop.
    KQFileDialog_SetRunner({});
    writeFile(data() + "wahl.pdf", "x");
    const QString chosen = data() + "wahl.pdf";
    KQFileDialogRequest request;
    request.title = QStringLiteral("T");
    request.directory = data();
    request.nameFilter = QStringLiteral("PDF (*.pdf)");

    // Plays the user: polls until the dialog is up, then picks the file or cancels.
    for (const bool accept : {true, false}) {
        QString title;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the dialog closes, so that the timer does not act a second time.
            user.stop();
            title = dialog->windowTitle();
            if (accept) {
                dialog->selectFile(chosen);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the override of the file dialog still runs.
                static_cast<QDialog *>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        user.start();
        EXPECT_EQ(KQFileDialog_Run(request), accept ? QStringList{chosen} : QStringList());
        // The title is read while the dialog is up, so it also proves that the timer found one.
        // Otherwise it would still be empty.
        EXPECT_EQ(title, QStringLiteral("T"));
    }
}

} // namespace
