// The cluster selection's answer as the server sends it. Whatever the bytes, an answer is taken only when
// it is within its bound, begins with "CL_CONN" 0x02 and holds two more 0x02; the address is then exactly
// the text up to the first of them and the port a number that text shows (0 otherwise). The first byte
// chooses how often the rest is repeated, so that short inputs reach the bound too.
#include "fuzz/fuzz_support.h"
#include "session/tcp_client.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "cluster answer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    QByteArray answer;
    if (size > 0) {
        const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
        answer = rest.repeated(1 + (data[0] % 4) * (data[0] % 4) * 40);
    }
    const std::optional<KQClusterAnswer> parsed = KQCluster_ParseAnswer(answer);

    const QByteArray head("CL_CONN\x02");
    const qsizetype p1 = answer.indexOf('\x02', head.size());
    const qsizetype p2 = p1 < 0 ? -1 : answer.indexOf('\x02', p1 + 1);
    const bool wellFormed = answer.startsWith(head) && p2 >= 0;
    check(parsed.has_value() == (wellFormed && answer.size() <= KQCLUSTER_MAX_ANSWER_BYTES),
          "taken or refused against its form and bound");
    if (!parsed)
        return 0;
    const QByteArray address = answer.mid(head.size(), p1 - head.size());
    check(parsed->address == QString::fromLatin1(address), "the address is the text before the separator");
    const QByteArray portText = answer.mid(p1 + 1, p2 - p1 - 1);
    bool ok = false;
    const int port = QString::fromLatin1(portText).toInt(&ok);
    check(parsed->port == (ok ? port : 0), "the port is the number shown or 0");
    return 0;
}
