// The discovery's progress in the status box: while "BT_DISCOVER" runs in a task against scripted
// devices, the box shows the search text with the count of devices found and the "Suche stoppen"
// button; a click on the button stops the discovery and the command answers the devices seen so far.
#include "tests/shell/status_box_fixture.h"

#include "controls/button_ctrl.h"
#include "tests/session/bt_scripted_peripheral.h"

#include <QThread>

#include <atomic>

namespace {

using ShellBtStatus = ShellStatusBoxFixture;

} // namespace

TEST_F(ShellBtStatus, TheStopButtonEndsARunningDiscovery)
{
    KQBTClock clock;
    auto manager = std::make_shared<KQBTFakeManager>(clock);
    // The platform never ends this discovery: only the button does.
    manager->neverEnds = true;
    manager->advertise(
        100, std::make_shared<KQBTFakeDevice>(clock, QStringLiteral("AA:01"), QStringLiteral("Tür")), -61);
    KQBTEnv env = KQBT_FakeEnv(clock, manager);
    env.pause = [&clock](int ms) {
        clock.pause(ms);
        QThread::msleep(2);
    };
    CBT_Ctrl bt(env);

    std::atomic<bool> done{false};
    QString answer;
    IKQTaskPtr task = KQTask_NeuerTask(QStringLiteral("ShellBtStatus|Discover"), [&] {
        bt.TCPFunctions(QStringLiteral("BT_INIT"), {QString()});
        answer = bt.TCPFunctions(QStringLiteral("BT_DISCOVER"), {QString()});
        done = true;
    });

    const QString shown = QStringLiteral("Suche läuft ...\n1 Gerät gefunden");
    ASSERT_TRUE(KQTest_PumpUntil([&] { return box->isVisible() && box->StatusText() == shown; }))
        << box->StatusText().toStdString();
    ASSERT_TRUE(box->AbbruchButton()->isVisible());
    EXPECT_EQ(box->AbbruchButton()->KQ_Text()->Text(), QStringLiteral("Suche stoppen"));
    if (const QByteArray dir = qgetenv("KQ_TEST_SHOTS"); !dir.isEmpty())
        host->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/bt_discovery_status.png"));
    EXPECT_FALSE(done.load());

    QTest::mouseClick(box->AbbruchButton(), Qt::LeftButton);
    ASSERT_TRUE(KQTest_PumpUntil([&] { return done.load(); }));
    KQTask_Beenden(task, 0);
    EXPECT_EQ(answer, QStringLiteral("<CANCELED>Suche angehalten.") + QChar(0x9B) + QStringLiteral("AA:01")
                          + QChar(0x9C) + QStringLiteral("Tür  RSSI: -61") + QChar(0x9B));
    EXPECT_EQ(manager->cancels, 1);
    EXPECT_FALSE(box->isVisible()) << "the command cleared its progress";
}
