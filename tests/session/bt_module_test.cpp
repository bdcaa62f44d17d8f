// The Bluetooth backend as the controller loads it by default. The test program has no module beside
// it: the load fails once, with its reason, and every "BT_" word gets the radio-off text.
#include "tests/session/bt_test_fixture.h"

#include "session/bt_module.h"
#include "tests/support/pump.h"

namespace {

const QString kOff = QStringLiteral("<BLUETOOTH_DEAKTIVIERT>Schalten sie Bluetooth in den Einstellungen an.");

} // namespace

class SessionBtModule : public KQBTTest
{
};

TEST_F(SessionBtModule, WithoutTheModuleTheControllerAnswersTheRadioOff)
{
    KQBTEnv env;
    env.pause = [](int) {};
    CBT_Ctrl bt(env); // the default manager: the module's
    QStringList answers;
    ASSERT_TRUE(KQTest_RunInTask(
        [&] {
            for (const char *w : {"BT_INIT", "BT_DISCOVER", "BT_SEND_CMD"})
                answers << bt.TCPFunctions(QString::fromLatin1(w), {QStringLiteral("1")});
        },
        30000));
    EXPECT_EQ(answers, QStringList(3, kOff));
    EXPECT_EQ(KQBT_ModuleManager(), nullptr);
    EXPECT_TRUE(KQBT_ModuleError().contains(QStringLiteral("libkq_bt.so")))
        << KQBT_ModuleError().toStdString();
}
