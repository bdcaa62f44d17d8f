// The real Qt Bluetooth backend on a machine without a usable adapter (these test machines have none):
// the manager reports the radio off and ends a discovery it cannot start, and the controller over it
// answers every "BT_" word promptly with the radio-off text, run in a task as the transaction runs it.
#include "tests/session/bt_test_fixture.h"
#include "tests/session/tsan_build.h"

#include "bt/bt_qt_backend.h"
#include "foundation/tasks.h"
#include "tests/support/pump.h"

#include <QBluetoothLocalDevice>

namespace {

const QString kOff = QStringLiteral("<BLUETOOTH_DEAKTIVIERT>Schalten sie Bluetooth in den Einstellungen an.");

bool machineHasRadio()
{
    const QBluetoothLocalDevice local;
    return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

} // namespace

class SessionBtQtBackend : public KQBTTest
{
protected:
    void SetUp() override
    {
        KQBTTest::SetUp();
#ifdef KQ_TSAN_BUILD
        // Qt Bluetooth starts Qt's own D-Bus thread, which is not instrumented: the sanitizer reports
        // the events Qt hands to it. The normal build runs these tests.
        GTEST_SKIP() << "Qt's D-Bus thread is not instrumented";
#endif
        if (machineHasRadio())
            GTEST_SKIP() << "this machine has a switched-on Bluetooth adapter";
    }
};

TEST_F(SessionBtQtBackend, TheManagerReportsNoRadioAndEndsADiscoveryItCannotStart)
{
    const KQBTManagerPtr manager = KQBT_QtCurrentManager();
    EXPECT_EQ(manager, KQBT_QtCurrentManager()) << "one shared manager while it is held";
    std::atomic<int> ends{0};
    KQBTManagerEvents events;
    events.onDiscoveryEnd = [&] { ++ends; };
    manager->setEvents(events);
    bool on = true;
    QString name = QStringLiteral("x");
    bool started = true;
    ASSERT_TRUE(KQTest_RunInTask([&] {
        on = manager->isBluetoothOn();
        name = manager->adapterName();
        started = manager->startDiscovery(5000);
        manager->cancelDiscovery();
    }));
    EXPECT_FALSE(on);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_FALSE(started);
    // The platform's error ends the discovery, so nobody waits for it.
    EXPECT_TRUE(KQTest_PumpUntil([&] { return ends.load() > 0; }, 5000));
    manager->setEvents({});
}

TEST_F(SessionBtQtBackend, EveryWordAnswersTheRadioOffTextPromptlyInATask)
{
    KQBTEnv env;
    QList<int> pauses;
    env.pause = [&](int ms) { pauses.append(ms); };
    env.manager = [] { return KQBT_QtCurrentManager(); };
    CBT_Ctrl bt(env);
    QStringList answers;
    const QStringList words{
        QStringLiteral("BT_INIT"),       QStringLiteral("BT_GET_DEVICE_NAME"), QStringLiteral("BT_SET_UUID"),
        QStringLiteral("BT_DISCOVER"),   QStringLiteral("BT_SET_DEVICE"),      QStringLiteral("BT_RSSI"),
        QStringLiteral("BT_DISCONNECT"), QStringLiteral("BT_SERVICES_GET"),    QStringLiteral("BT_CHAR_READ"),
        QStringLiteral("BT_CHAR_WRITE"), QStringLiteral("BT_CHAR_GET_NOTIFY"), QStringLiteral("BT_SEND_CMD"),
        QStringLiteral("BT_FOO"),        QStringLiteral("BT_DELETE")};
    QString beforeInit;
    // Generous limit: it only matters when something hangs.
    ASSERT_TRUE(KQTest_RunInTask(
        [&] {
            beforeInit = bt.TCPFunctions(QStringLiteral("BT_GET_DEVICE_NAME"), {QString()});
            for (const QString &w : words)
                answers << bt.TCPFunctions(w, {QStringLiteral("{00000000-0000-0000-0000-000000000001}"),
                                               QStringLiteral("{00000000-0000-0000-0000-000000000002}"),
                                               QStringLiteral("1")});
        },
        30000));
    EXPECT_EQ(beforeInit, QStringLiteral("<NO_INIT>Rufen Sie erst die Funktion BT_INIT auf."));
    EXPECT_EQ(answers, QStringList(words.size(), kOff));
    EXPECT_TRUE(pauses.isEmpty()) << "nothing waited";
    EXPECT_TRUE(takeStatuses().isEmpty());
    EXPECT_EQ(bt.Devicename, QStringLiteral("<FEHLER>"));
}
