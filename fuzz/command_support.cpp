#include "fuzz/command_support.h"

#include "fuzz/fuzz_support.h"
#include "session/send_transaction.h"
#include "session/tcp_connection.h"
#include "session/transaction_context.h"
#include "session/wire_format.h"
#include "tests/support/scripted_link.h"

#include "foundation/tasks.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void checkWritten(const QByteArray &written)
{
    const QList<QByteArray> messages = written.split('\x01');
    for (const QByteArray &m : messages) {
        if (m.isEmpty() || m.startsWith("OC\x02") || m.startsWith("FUNK\x02") || m.startsWith("REPEAT\x02")
            || m.startsWith("FILESEND_"))
            continue;
        std::fprintf(stderr, "the client wrote a message that is no event, answer or upload line: %s\n",
                     m.left(200).toPercentEncoding(" ").constData());
        std::abort();
    }
}

} // namespace

QByteArray KQFuzz_PlayCommands(const QStringList &words, const uint8_t *data, size_t size, int maxMessages)
{
    static const bool queueOpen = [] {
        KQTask_OpenMainQueue();
        return true;
    }();
    (void)queueOpen;
    const QList<QByteArray> messages
        = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\x01');
    KQScriptedLink link;
    for (qsizetype i = 0; i < messages.size() && i < maxMessages; ++i) {
        const QByteArray &m = messages.at(i);
        if (m.isEmpty())
            continue;
        const auto pick = uchar(m.at(0));
        if (pick == 0xFF)
            link.incoming += m.mid(1) + '\x01';
        else
            link.incoming += "FUNK\x02" + KQWire::encode(words.at(pick % words.size())) + '\x02' + m.mid(1)
                             + "\x02\x01";
    }
    link.incoming += "Ign\x02\x01";

    CTCP_vorlak_SessionContext ctx;
    KQTest_StillSession(ctx, &link);
    // As in the program, the exchange runs in a thread of its own while the main thread serves the
    // hand-offs of the handlers.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        {
            CTCP_vorlak_SendeVorgang exchange(ctx, QStringLiteral("OC\x02x\x02"), tstOCDaten, false);
            exchange.Sende();
        }
        done = true;
    });
    while (!done) {
        KQTask_ProcessMainQueue();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    worker.join();
    KQTask_ProcessMainQueue();
    ctx.setLink(nullptr);
    const QByteArray written = link.writes.join();
    checkWritten(written);
    return written;
}
