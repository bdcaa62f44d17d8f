// A wire link without a server, for the tests and fuzz harnesses of exchanges that need no real
// connection: reads come from scripted bytes, then the connection reports itself closed.
#pragma once

#include "session/tcp_connection.h"
#include "session/transaction_context.h"

#include <QByteArray>
#include <QList>

class KQScriptedLink : public IKQWireLink
{
public:
    void Write(const QByteArray &bytes) override { writes.append(bytes); }
    QByteArray Read(double, int count) override
    {
        if (incoming.isEmpty())
            throw EKQTCP_ConnClosedGracefully(QStringLiteral("closed"));
        const QByteArray out = incoming.left(qMax(1, count));
        incoming.remove(0, out.size());
        return out;
    }
    bool Check_KQ_SSLZert() override { return true; }
    QList<QByteArray> writes;
    QByteArray incoming;
};

// Makes ctx send through link, connected, with time standing still and no pause ever taken: a run is
// bounded by its input alone.
inline void KQTest_StillSession(CTCP_vorlak_SessionContext &ctx, IKQWireLink *link)
{
    ctx.timing.pollMs = 0;
    ctx.timing.endPauseMs = 0;
    ctx.timing.resendPauseMs = 0;
    ctx.clock = [] { return 0.0; };
    ctx.sleep = [](int) {};
    ctx.setLink(link);
    ctx.SetConnected(true);
}
