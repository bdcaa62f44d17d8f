// The start sequence against the test server after a session that left a flood of files behind: the
// login (INIT) goes out while their deletion is still running, and the deletion still ends.
#include "foundation/file_ctrl.h"
#include "foundation/file_ops.h"
#include "tests/shell/main_form_server_fixture.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class ShellStartCleanUp : public ShellMainFormServerFixture
{
protected:
    void TearDown() override
    {
        m_release = true;
        ShellMainFormServerFixture::TearDown();
        KQFile_ResetOpsEnv();
    }

    QString work() const { return QDir::cleanPath(m_home.path()) + QStringLiteral("/vorlak/"); }

    bool initReceived() const
    {
        for (const QByteArray &msg : server.received()) {
            if (msg.startsWith("INIT\x02"))
                return true;
        }
        return false;
    }

    std::atomic<bool> m_release{false};
};

} // namespace

TEST_F(ShellStartCleanUp, InitIsSentWhileTheFilesOfTheLastSessionAreStillBeingDeleted)
{
    constexpr int kFlood = 2000;
    for (const char *folder : {"Downloads", "tmp"}) {
        const QString dir = work() + QLatin1String(folder) + QStringLiteral("/4711/");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (int i = 0; i < kFlood; ++i) {
            QFile f(dir + QStringLiteral("flood-%1").arg(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }
    // The first deletion of a flood file waits until the server has the login (or gives up after 20 s,
    // which is what a clean-up in the start's own way would make it do). The gate lives as long as the
    // hook: the folder manager's shutdown still calls it.
    struct Gate
    {
        std::atomic<bool> deletionStarted{false};
        std::atomic<bool> initBeforeDeletionEnded{false};
    };
    const auto gate = std::make_shared<Gate>();
    KQFileOpsEnv env;
    env.fault = [this, gate](KQFileStep step, const QString &path) {
        if (step != KQFileStep::DeleteFile || !path.contains(QLatin1String("flood-"))
            || gate->deletionStarted.exchange(true))
            return QString();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_release && !initReceived() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gate->initBeforeDeletionEnded = initReceived();
        return QString();
    };
    KQFile_SetOpsEnv(env);

    server.script().expect("INIT<02>vorlak_app<02><01>").send("Ign<02><01>");
    startAgainstServer();
    ASSERT_TRUE(pumpUntil([this] { return server.done(); }, 30000)) << server.report().toStdString();
    EXPECT_TRUE(gate->deletionStarted.load());
    ASSERT_TRUE(pumpUntil([] { return KQFile_Ctrl() && !KQFile_Ctrl()->CleanUpRunning(); }, 30000));
    EXPECT_TRUE(gate->initBeforeDeletionEnded.load()) << "the start waited for the clean-up";

    // Every file of the flood is gone.
    for (const char *folder : {"Downloads", "tmp"})
        EXPECT_FALSE(QFileInfo::exists(work() + QLatin1String(folder) + QStringLiteral("/4711"))) << folder;
    EXPECT_TRUE(QDir(work())
                    .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("-cleanup-"))
                    .isEmpty());
}
