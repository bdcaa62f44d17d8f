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
#include "tests/support/scripted_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    KQScriptedLink link;
    link.incoming = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    CTCP_vorlak_SessionContext ctx;
    KQTest_StillSession(ctx, &link);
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
