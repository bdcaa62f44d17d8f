// The clipboard: text in and out with the euro byte translated, pictures, and calls from a task.
#include "foundation/clipboard.h"
#include "tests/support/pump.h"

#include "foundation/tasks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

const QString kOK = QStringLiteral("OK");
constexpr QChar kEuroByte(0x80);
constexpr QChar kEuroSign(0x20AC);

class FoundationClipboard : public ::testing::Test
{
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

TEST_F(FoundationClipboard, WriteTurnsTheEuroByteIntoTheEuroSignAndReadTurnsItBack)
{
    const QString text = QStringLiteral("Preis: 5 ") + kEuroByte;
    EXPECT_EQ(KQClipBoard_Write(text), kOK);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Preis: 5 ") + kEuroSign);

    QString status;
    QString read = QStringLiteral("stale");
    KQClipBoard_Read(status, read);
    EXPECT_EQ(status, kOK);
    EXPECT_EQ(read, text);
}

TEST_F(FoundationClipboard, EveryEuroSignOfTheClipboardBecomesTheEuroByte)
{
    QGuiApplication::clipboard()->setText(kEuroSign + QStringLiteral("1, ") + kEuroSign + QStringLiteral("2 ")
                                          + kEuroSign);
    QString status;
    QString read;
    KQClipBoard_Read(status, read);
    EXPECT_EQ(status, kOK);
    EXPECT_EQ(read, kEuroByte + QStringLiteral("1, ") + kEuroByte + QStringLiteral("2 ") + kEuroByte);
}

TEST_F(FoundationClipboard, APictureReadsAsEmptyText)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());
    QString status;
    QString read = QStringLiteral("stale");
    KQClipBoard_Read(status, read);
    EXPECT_EQ(status, kOK);
    EXPECT_TRUE(read.isEmpty());
}

TEST_F(FoundationClipboard, ATaskReachesTheClipboardThroughTheMainThread)
{
    QString written;
    QString status;
    QString read;
    const bool finished = KQTest_RunInTask([&] {
        written = KQClipBoard_Write(QStringLiteral("aus dem Task ") + kEuroByte);
        KQClipBoard_Read(status, read);
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(written, kOK);
    EXPECT_EQ(status, kOK);
    EXPECT_EQ(read, QStringLiteral("aus dem Task ") + kEuroByte);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("aus dem Task ") + kEuroSign);
}

TEST_F(FoundationClipboard, AClosedMainQueueAnswersNotSupported)
{
    // Nobody runs the main thread's work any more (the program is ending): a task gets the
    // not-supported answer instead of waiting for ever.
    QString written;
    QString status;
    QString read = QStringLiteral("stale");
    KQTask_CloseMainQueue();
    const bool finished = KQTest_RunInTask([&] {
        written = KQClipBoard_Write(QStringLiteral("x"));
        KQClipBoard_Read(status, read);
    });
    KQTask_OpenMainQueue();
    EXPECT_TRUE(finished);
    EXPECT_EQ(written, KQCLIPBOARD_NICHT_UNTERSTUETZT);
    EXPECT_EQ(status, KQCLIPBOARD_NICHT_UNTERSTUETZT);
    EXPECT_TRUE(read.isEmpty());
}

} // namespace
