// Object controller over the real session: a click goes out as "OC" through a transaction to the
// scripted TLS test server, whose object command inside the same exchange changes the window.
#include "tests/shell/obj_ctrl_fixture.h"

#include "controls/typed_controls.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "tests/support/session_loopback.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

class ShellObjCtrlWire : public ObjCtrlFixture
{
protected:
    void SetUp() override
    {
        ObjCtrlFixture::SetUp();
        m_ctx.timing.pollMs = 5;
        m_ctx.timing.endPauseMs = 0;
        KQObjCtrl_Env().sendEvent = [this](const QString &message) {
            CTCP_vorlak_SendeVorgang vorgang(m_ctx, message, tstOCDaten, true);
            std::lock_guard lock(m_mutex);
            m_sent
                = vorgang.fehler() ? QStringLiteral("FEHLER ") + vorgang.fehlerMeld() : QStringLiteral("OK");
        };
    }
    void TearDown() override
    {
        m_ctx.SetConnected(false);
        ObjCtrlFixture::TearDown();
    }
    bool connect()
    {
        const QString failure = KQTest_ConnectSession(m_server, m_conn, m_link, m_ctx);
        if (!failure.isEmpty())
            ADD_FAILURE() << failure.toStdString();
        return failure.isEmpty();
    }
    QString sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

    KQTestServer m_server;
    CKQTcpConnection m_conn;
    KQWireLink_Connection m_link{m_conn};
    CTCP_vorlak_SessionContext m_ctx;
    std::mutex m_mutex;
    QString m_sent;
};

TEST_F(ShellObjCtrlWire, AClickSendsOCAndTheServersChangeIsAnswered)
{
    buildWindow({button(QStringLiteral("W1"), QStringLiteral("B1")),
                 text(QStringLiteral("W1"), QStringLiteral("T1"), QStringLiteral("alt"))});
    m_server.script()
        .expect("OC<02>W1_B1<02><02><01>")
        .send("FUNK<02>OBJEKT_AENDERN<02>W1<03>T1<03>INHALT<05>neu<04><03><02><01>")
        .expect("FUNK<02>OBJEKT_AENDERN<02>OK<02><01>")
        .send("Ign<02><01>");
    ASSERT_TRUE(connect());
    KQ_Button::SendClick(qobject_cast<KQ_Button *>(find("W1_B1")));
    ASSERT_TRUE(pumpUntil([&] { return !sent().isEmpty() && ctrl->OCE_Count() == 0; }, 15000));
    EXPECT_EQ(sent(), QStringLiteral("OK"));
    EXPECT_TRUE(m_server.waitDone(5000)) << m_server.report().toStdString();
    auto *t1 = qobject_cast<KQ_Text *>(find("W1_T1"));
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(static_cast<IKQCtrl_Text *>(t1)->KQ_Text()->Text(), QStringLiteral("neu"));
    EXPECT_EQ(sessionEnds, 0);
}
