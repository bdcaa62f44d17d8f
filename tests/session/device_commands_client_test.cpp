// The test functions on the program's session client against the scripted TLS test server: the
// connection protocol of the real connection object, and the crash test ending the session.
#include "tests/session/session_client_test_support.h"

#include "session/debug_commands.h"

#include "foundation/file_ctrl.h"

class SessionDeviceCommandsClient : public KQSessionClientTest
{
protected:
    void SetUp() override
    {
        KQSessionClientTest::SetUp();
        KQDeviceCommands_Install();
    }
};

TEST_F(SessionDeviceCommandsClient, ConnectionProtocolOfTheLiveConnection)
{
    KQTestServer server;
    server.script()
        .expect("INIT<02>vorlak_app<02><01>")
        .send("FUNK<02>TESTFUNC<02>GetConnProt<03><02><01>")
        .expectPrefix("FUNK<02>TESTFUNC<02> -- CLUSTER-ANFRAGE -- ")
        .send("Ign<02><01>");
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(startSession(server)) << server.report().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return server.done(); })) << server.report().toStdString();
    EXPECT_TRUE(server.failures().isEmpty()) << server.report().toStdString();
    const QByteArray answer = server.received().last();
    EXPECT_TRUE(answer.endsWith("\x02\x01"));
    EXPECT_TRUE(answer.contains("-- First-Connect (S-Idx:")) << "the protocol names the connect steps";
    EXPECT_TRUE(answer.contains("Connect > no error"));
}
