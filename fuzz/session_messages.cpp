// The server's bytes as one exchange reads them: message framing, transport messages (alive signal,
// size notices, download lines), the command parsing of "FUNK" messages with their compressed
// parameters, and the dispatch with empty handler slots. The link plays the input and then reports the
// connection closed.
#include "fuzz/fuzz_support.h"
#include "session/command_dispatch.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "session/transaction_context.h"
#include "session/wire_format.h"

namespace {

class InputLink : public IKQWireLink
{
public:
    QByteArray incoming;
    void Write(const QByteArray &) override {}
    QByteArray Read(double, int count) override
    {
        if (incoming.isEmpty())
            throw EKQTCP_ConnClosedGracefully(QStringLiteral("closed"));
        const QByteArray out = incoming.left(qMax(1, count));
        incoming.remove(0, out.size());
        return out;
    }
    bool Check_KQ_SSLZert() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    InputLink link;
    link.incoming = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    CTCP_vorlak_SessionContext ctx;
    ctx.timing = KQWireTiming{};
    ctx.timing.pollMs = 0;
    ctx.timing.endPauseMs = 0;
    ctx.timing.resendPauseMs = 0;
    // Time stands still and nothing sleeps: a run is bounded by its input alone.
    ctx.clock = [] { return 0.0; };
    ctx.sleep = [](int) {};
    ctx.setLink(&link);
    ctx.SetConnected(true);
    CTCP_vorlak_SendeVorgang exchange(ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
    exchange.Sende();
    // The recognisers of transport messages on the whole input as one message.
    const QString message = KQWire::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    qint64 announced = 0;
    KQWire::isPacketNotice(message, &announced);
    KQWire::isAliveSignal(message);
    KQWire::reconnectStatusText(message);
    KQWire::reconnectNewSecId(message);
    KQWire::maskSecrets(message);
    return 0;
}
