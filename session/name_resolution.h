// Name resolution for the connection layer: the look-up interface (tests replace it), the system's
// getaddrinfo implementation, the IPv4 look-up of the internal-network test, the preparation of the
// server table's addresses after the "DNS" and "IPv6" settings, and the (always empty) proxy object.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

enum class KQAddressFamily;

// Host-name look-up. Answers numeric address texts ("10.1.2.3", "2001:db8::1"), in the order the
// resolver gives them; an empty list when the name does not resolve in that family. Never raises.
class IKQNameResolver
{
public:
    virtual ~IKQNameResolver() = default;
    virtual QStringList resolve(const QString &host, KQAddressFamily family) = 0;
};

// getaddrinfo with the stream socket type. "localhost" and names under it are the loopback addresses
// without asking anyone: a system without "::1 localhost" in its hosts file would ask the DNS server.
class CKQSystemResolver : public IKQNameResolver
{
public:
    QStringList resolve(const QString &host, KQAddressFamily family) override;
};

// The process-wide resolver (the system's unless a test set another). Thread-safe.
std::shared_ptr<IKQNameResolver> KQDNS_Resolver();
void KQDNS_SetResolver(std::shared_ptr<IKQNameResolver> resolver); // null restores the system's

// An address literal ("10.1.2.3", "2001:db8::1") in its canonical text, with its family; empty (and the
// family untouched) for anything else. Literals never go to the resolver.
QString KQDNS_AddressLiteral(const QString &host, KQAddressFamily *family = nullptr);

// The first IPv4 address of the name as dotted text; "" when the look-up fails. Never raises. An IPv4
// literal answers itself, an IPv6 literal "", without a look-up.
QString KQDNS_ResolveIPv4(const QString &host);
QString KQDNS_ResolveIPv4(IKQNameResolver &resolver, const QString &host);

// The installation values the address preparation needs.
struct KQAddressSettings
{
    QString defaultHost;   // the default server host (entry 0)
    QString defaultHostIP; // its fixed address, used when "DNS" is off
};

// Prepares the server table in place (entry 0 is the default server host). With "DNS" off, a host that
// the settings map to an address literal is not looked up at all. useIPv6 may be switched off
// (when entry 0 has no usable IPv6 address); the three "Keine IPv6-Adresse nach Auflösung" failures never
// leave this function. Returns the debug notes of entries that fell back.
QStringList KQDNS_PrepareAddresses(QStringList &addresses, bool &useIPv6, bool dontUseDNS,
                                   const KQAddressSettings &settings, IKQNameResolver &resolver);

// The proxy settings object. No proxy is configured anywhere: it stays empty and every connection goes
// directly to the server.
enum CTCP_ProxyProtokoll { tpp_none, tpp_http, tpp_socksv4, tpp_socksv4A, tpp_socksv5 };

class CTCP_Proxy
{
public:
    CTCP_Proxy();
    CTCP_ProxyProtokoll Protokoll() const { return FProtokoll; }
    QString ProtokollText() const { return FProtokollText; }

private:
    CTCP_ProxyProtokoll FProtokoll = tpp_none;
    QString FProtokollText;
    QString FAddress;
    int FPort = 0;
    QString FUser;
    QString FPasswort;
};
