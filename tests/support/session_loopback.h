// A session context on a real loopback TLS connection to the scripted test server, for the tests and
// benchmarks of whole exchanges.
#pragma once

#include "session/tcp_connection.h"
#include "session/transaction_context.h"
#include "tests/support/test_server.h"

// Starts server, connects conn to it over IPv4 and makes ctx send through link (which wraps conn).
// Empty on success, else what failed.
inline QString KQTest_ConnectSession(KQTestServer &server, CKQTcpConnection &conn,
                                     KQWireLink_Connection &link, CTCP_vorlak_SessionContext &ctx)
{
    if (!server.start())
        return QStringLiteral("the test server does not start: ") + server.lastError();
    try {
        KQConnectOptions options;
        options.preferred = KQAddressFamily::IPv4;
        conn.connectTo(QStringLiteral("127.0.0.1"), server.port(), options);
    } catch (const EKQTCP_Exception &e) {
        return e.message();
    }
    ctx.setLink(&link);
    ctx.SetConnected(true);
    return QString();
}
