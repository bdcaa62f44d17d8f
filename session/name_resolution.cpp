// Name resolution and the empty proxy object of the connection layer.
#include "session/name_resolution.h"

#include "foundation/jump_history.h"
#include "session/tcp_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

QStringList CKQSystemResolver::resolve(const QString &host, KQAddressFamily family)
{
    QStringList out;
    if (host.isEmpty())
        return out;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)) {
        if (family != KQAddressFamily::IPv6)
            out << QStringLiteral("127.0.0.1");
        if (family != KQAddressFamily::IPv4)
            out << QStringLiteral("::1");
        return out;
    }
    addrinfo hints = {};
    hints.ai_family = family == KQAddressFamily::IPv4   ? AF_INET
                      : family == KQAddressFamily::IPv6 ? AF_INET6
                                                        : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &res) != 0 || !res)
        return out;
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        char buf[INET6_ADDRSTRLEN] = {};
        if (ai->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr, buf, sizeof buf);
        else if (ai->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(ai->ai_addr)->sin6_addr, buf, sizeof buf);
        else
            continue;
        const QString a = QString::fromLatin1(buf);
        if (!a.isEmpty() && !out.contains(a))
            out << a;
    }
    freeaddrinfo(res);
    return out;
}

namespace {
std::mutex g_resolverLock;
std::shared_ptr<IKQNameResolver> g_resolver;
} // namespace

std::shared_ptr<IKQNameResolver> KQDNS_Resolver()
{
    std::lock_guard<std::mutex> lk(g_resolverLock);
    if (!g_resolver)
        g_resolver = std::make_shared<CKQSystemResolver>();
    return g_resolver;
}

void KQDNS_SetResolver(std::shared_ptr<IKQNameResolver> resolver)
{
    std::lock_guard<std::mutex> lk(g_resolverLock);
    g_resolver = std::move(resolver);
}

QString KQDNS_AddressLiteral(const QString &host, KQAddressFamily *family)
{
    if (host.isEmpty() || host.size() > INET6_ADDRSTRLEN)
        return QString();
    const QByteArray h = host.toLatin1();
    unsigned char buf[sizeof(in6_addr)] = {};
    char text[INET6_ADDRSTRLEN] = {};
    for (const int af : {AF_INET, AF_INET6}) {
        if (inet_pton(af, h.constData(), buf) == 1 && inet_ntop(af, buf, text, sizeof text)) {
            if (family)
                *family = af == AF_INET ? KQAddressFamily::IPv4 : KQAddressFamily::IPv6;
            return QString::fromLatin1(text);
        }
    }
    return QString();
}

QString KQDNS_ResolveIPv4(IKQNameResolver &resolver, const QString &host)
{
    KQAddressFamily family = KQAddressFamily::Any;
    const QString literal = KQDNS_AddressLiteral(host, &family);
    if (!literal.isEmpty())
        return family == KQAddressFamily::IPv4 ? literal : QString();
    const QStringList list = resolver.resolve(host, KQAddressFamily::IPv4);
    return list.isEmpty() ? QString() : list.first();
}

QString KQDNS_ResolveIPv4(const QString &host)
{
    return KQDNS_ResolveIPv4(*KQDNS_Resolver(), host);
}

namespace {

// The IPv6 text of an address or host name; raises when there is none usable.
QString resolveIPv6(IKQNameResolver &resolver, const QString &address)
{
    // An IPv4 literal has no IPv6 address of its own (the resolver would answer none as well).
    KQAddressFamily family = KQAddressFamily::Any;
    const QString literal = KQDNS_AddressLiteral(address, &family);
    const QStringList list = literal.isEmpty() ? resolver.resolve(address, KQAddressFamily::IPv6)
                             : family == KQAddressFamily::IPv6 ? QStringList{literal}
                                                               : QStringList();
    const QString v6 = list.isEmpty() ? QString() : list.first();
    if (v6.isEmpty())
        throw EKQTCP_Exception_ResolveDNS(QStringLiteral("Keine IPv6-Adresse nach Auflösung (1)"));
    if (v6 == QLatin1String("0:0:0:0:0:0:0:0"))
        throw EKQTCP_Exception_ResolveDNS(QStringLiteral("Keine IPv6-Adresse nach Auflösung (2)"));
    if (v6 == QLatin1String("::"))
        throw EKQTCP_Exception_ResolveDNS(QStringLiteral("Keine IPv6-Adresse nach Auflösung (3)"));
    return v6;
}

} // namespace

QStringList KQDNS_PrepareAddresses(QStringList &addresses, bool &useIPv6, bool dontUseDNS,
                                   const KQAddressSettings &settings, IKQNameResolver &resolver)
{
    QStringList notes;
    for (int i = 0; i < addresses.size(); ++i) {
        QString address = addresses.at(i);
        if (dontUseDNS) {
            // Without DNS a host the settings give a fixed address for is that address: no look-up.
            QString fixed;
            if (address == settings.defaultHost)
                fixed = settings.defaultHostIP;
            else if (address == QLatin1String("localhost"))
                fixed = QStringLiteral("127.0.0.1");
            if (!KQDNS_AddressLiteral(fixed).isEmpty())
                address = fixed;
        }
        if (useIPv6 && !address.contains(QLatin1Char(':'))) {
            try {
                address = resolveIPv6(resolver, address);
            } catch (const std::exception &e) {
                const QString msg = QString::fromUtf8(e.what());
                if (i == 0) {
                    // Without an IPv6 address for the default host IPv6 stays off for this run.
                    useIPv6 = false;
                    notes << QStringLiteral("IPv6 aus (Eintrag 0): ") + msg;
                } else if (address.count(QLatin1Char('.')) == 3) {
                    address = QStringLiteral("::ffff:") + address;
                    notes << QStringLiteral("Eintrag %1 IPv4-mapped: ").arg(i) + msg;
                } else {
                    notes << QStringLiteral("Eintrag %1 unverändert: ").arg(i) + msg;
                }
            }
        }
        if (dontUseDNS) {
            if (address == settings.defaultHost)
                address = settings.defaultHostIP;
            else if (address == QLatin1String("localhost"))
                address = QStringLiteral("127.0.0.1");
        }
        addresses[i] = address;
    }
    return notes;
}

CTCP_Proxy::CTCP_Proxy()
{
    KQ_TRACE("CTCP_Proxy.Create");
}
