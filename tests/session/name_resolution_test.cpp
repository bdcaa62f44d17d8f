// Address preparation after the "DNS" and "IPv6" settings, the internal-network test and the look-up.
#include "connection_test_support.h"

namespace {

// Pairs a host name with its fixed address. Entry 0 of the table below must equal the first value,
// or the tests with DNS off would have no entry to replace by the second.
const KQAddressSettings kSettings{QStringLiteral("srv.test"), QStringLiteral("192.0.2.10")};

// Builds a fresh table for each run, because KQDNS_PrepareAddresses rewrites its list in place.
// The tests rely on the positions: entry 0 is the server, entries 1 to 5 are IPv4 literals and
// entry 6 is the only other name.
QStringList table()
{
    return {QStringLiteral("srv.test"),  QStringLiteral("10.1.2.12"), QStringLiteral("10.1.2.13"),
            QStringLiteral("10.1.2.21"), QStringLiteral("10.1.2.22"), QStringLiteral("10.1.2.23"),
            QStringLiteral("localhost")};
}

} // namespace

TEST(SessionNameResolution, HostWithoutIPv6SwitchesIPv6Off)
{
    KQFakeResolver resolver;
    resolver.add(QStringLiteral("srv.test"), {QStringLiteral("192.0.2.10")}, {});
    QStringList t = table();
    bool useIPv6 = true;
    // useIPv6 goes in as the wish and comes back as the result. The server has only an IPv4 answer
    // here, so the flag drops to false and the table keeps its names: entry 0 stays "srv.test" and
    // does not become 192.0.2.10.
    KQDNS_PrepareAddresses(t, useIPv6, false, kSettings, resolver);
    EXPECT_FALSE(useIPv6);
    EXPECT_EQ(t, table());
    // Entries after entry 0 are not looked up once IPv6 is off.
    EXPECT_EQ(resolver.calls(QStringLiteral("10.1.2.12")), 0);
}

TEST(SessionNameResolution, HostWithIPv6AndInternalAddressesWithout)
{
    KQFakeResolver resolver;
    resolver.add(QStringLiteral("srv.test"), {}, {QStringLiteral("2001:db8::10")});
    resolver.add(QStringLiteral("localhost"), {}, {QStringLiteral("::1")});
    QStringList t = table();
    bool useIPv6 = true;
    KQDNS_PrepareAddresses(t, useIPv6, false, kSettings, resolver);
    EXPECT_TRUE(useIPv6);
    EXPECT_EQ(t.at(0), QStringLiteral("2001:db8::10"));
    EXPECT_EQ(t.at(1), QStringLiteral("::ffff:10.1.2.12"));
    EXPECT_EQ(t.at(5), QStringLiteral("::ffff:10.1.2.23"));
    EXPECT_EQ(t.at(6), QStringLiteral("::1"));

    // Converted entries hold ":" and are never looked up again.
    const int before = resolver.calls(QStringLiteral("srv.test"));
    KQDNS_PrepareAddresses(t, useIPv6, false, kSettings, resolver);
    EXPECT_EQ(resolver.calls(QStringLiteral("srv.test")), before);
    EXPECT_EQ(resolver.calls(QStringLiteral("2001:db8::10")), 0);
}

TEST(SessionNameResolution, UnusableIPv6AnswersCountAsNone)
{
    // Both strings spell the unspecified address, long and short. It is no address to connect to,
    // so the host is treated as having no IPv6 at all.
    for (const QString &answer : {QStringLiteral("0:0:0:0:0:0:0:0"), QStringLiteral("::")}) {
        KQFakeResolver resolver;
        resolver.add(QStringLiteral("srv.test"), {}, {answer});
        QStringList t = table();
        bool useIPv6 = true;
        const QStringList notes = KQDNS_PrepareAddresses(t, useIPv6, false, kSettings, resolver);
        EXPECT_FALSE(useIPv6) << answer.toStdString();
        // Stops the test here when the count is wrong, since first() on an empty list is not
        // allowed.
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(QStringLiteral("Keine IPv6-Adresse nach Auflösung")));
    }
}

TEST(SessionNameResolution, DnsOffUsesTheFixedAddresses)
{
    KQFakeResolver resolver;
    QStringList t = table();
    bool useIPv6 = false;
    KQDNS_PrepareAddresses(t, useIPv6, true, kSettings, resolver);
    EXPECT_EQ(t.at(0), QStringLiteral("192.0.2.10"));
    EXPECT_EQ(t.at(6), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(t.at(1), QStringLiteral("10.1.2.12"));
    EXPECT_EQ(resolver.calls(QStringLiteral("srv.test")), 0);
}

TEST(SessionNameResolution, SystemLookUpOfIPv4)
{
    EXPECT_EQ(KQDNS_ResolveIPv4(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    // The top-level domain "invalid" is reserved and has no hosts, so this stands for a failed
    // look-up. Failure and an empty host both give an empty string.
    EXPECT_EQ(KQDNS_ResolveIPv4(QStringLiteral("name.invalid")), QString());
    EXPECT_EQ(KQDNS_ResolveIPv4(QString()), QString());
    CKQSystemResolver system;
    EXPECT_EQ(system.resolve(QStringLiteral("::1"), KQAddressFamily::IPv6),
              QStringList{QStringLiteral("::1")});
}

TEST(SessionNameResolution, LocalhostNamesAreTheLoopbackWhateverTheHostsFileSays)
{
    CKQSystemResolver system;
    // The match ignores case and also covers names that end in ".localhost".
    for (const char *name : {"localhost", "LocalHost", "db.localhost"}) {
        SCOPED_TRACE(name);
        const QString host = QString::fromLatin1(name);
        EXPECT_EQ(system.resolve(host, KQAddressFamily::IPv4), QStringList{QStringLiteral("127.0.0.1")});
        EXPECT_EQ(system.resolve(host, KQAddressFamily::IPv6), QStringList{QStringLiteral("::1")});
        // Any returns the IPv4 address before the IPv6 one. The extra parentheses keep the comma
        // inside the braces from splitting the macro's arguments.
        EXPECT_EQ(system.resolve(host, KQAddressFamily::Any),
                  (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}));
    }
    // Only the name itself and names under it.
    EXPECT_EQ(system.resolve(QStringLiteral("localhost.invalid"), KQAddressFamily::IPv4), QStringList());
}

// A resolver that must never be asked.
class KQRefusingResolver : public IKQNameResolver
{
public:
    // Does not fail by itself: it notes the host and answers as if nothing was found. A test must
    // check asked afterwards to prove that no look-up took place.
    QStringList resolve(const QString &host, KQAddressFamily) override
    {
        asked << host;
        return {};
    }
    QStringList asked;
};

TEST(SessionNameResolution, AddressLiteralsAreNeverLookedUp)
{
    struct Case
    {
        const char *host;
        const char *ipv4;         // the internal-network test's answer
        const char *preparedIPv6; // the table entry with IPv6 on (not entry 0)
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", "::ffff:127.0.0.1"},
        {"10.1.2.3", "10.1.2.3", "::ffff:10.1.2.3"},
        {"::1", "", "::1"},
        {"2001:db8::10", "", "2001:db8::10"},
        {"::ffff:192.0.2.1", "", "::ffff:192.0.2.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        KQRefusingResolver resolver;
        const QString host = QString::fromLatin1(c.host);
        EXPECT_EQ(KQDNS_ResolveIPv4(resolver, host), QString::fromLatin1(c.ipv4));
        // Both values of the DNS switch must give the same results, because a literal needs
        // neither a look-up nor a fixed address.
        for (const bool dns : {false, true}) {
            QStringList t{QStringLiteral("127.0.0.1"), host};
            bool useIPv6 = true;
            KQDNS_PrepareAddresses(t, useIPv6, dns, kSettings, resolver);
            EXPECT_FALSE(useIPv6); // entry 0 is an IPv4 literal: no IPv6 address of its own
            EXPECT_EQ(t.at(1), host);
            t = QStringList{QStringLiteral("::1"), host};
            useIPv6 = true;
            KQDNS_PrepareAddresses(t, useIPv6, dns, kSettings, resolver);
            EXPECT_TRUE(useIPv6);
            EXPECT_EQ(t.at(1), QString::fromLatin1(c.preparedIPv6));
        }
        EXPECT_EQ(resolver.asked, QStringList());
    }
    // Anything else still goes to the resolver.
    KQRefusingResolver resolver;
    EXPECT_EQ(KQDNS_ResolveIPv4(resolver, QStringLiteral("srv.test")), QString());
    EXPECT_EQ(resolver.asked, QStringList{QStringLiteral("srv.test")});
}

TEST(SessionNameResolution, DnsOffLooksUpNoHostTheSettingsGiveAnAddressFor)
{
    KQFakeResolver resolver;
    // These answers end in 99 while the fixed address ends in 10, so a result taken from the
    // resolver by mistake would show in entry 0.
    resolver.add(QStringLiteral("srv.test"), {QStringLiteral("192.0.2.99")},
                 {QStringLiteral("2001:db8::99")});
    QStringList t = table();
    bool useIPv6 = true;
    KQDNS_PrepareAddresses(t, useIPv6, true, kSettings, resolver);
    EXPECT_EQ(t.at(0), QStringLiteral("192.0.2.10"));
    EXPECT_FALSE(useIPv6); // the fixed address of entry 0 has no IPv6 address of its own
    EXPECT_EQ(t.at(6), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(resolver.calls(QStringLiteral("srv.test")), 0);
    EXPECT_EQ(resolver.calls(QStringLiteral("localhost")), 0);

    // A fixed address that is no literal leaves the host to the resolver as before.
    const KQAddressSettings named{QStringLiteral("srv.test"), QStringLiteral("fixed.test")};
    t = table();
    useIPv6 = true;
    KQDNS_PrepareAddresses(t, useIPv6, true, named, resolver);
    // "fixed.test" cannot be used as an address, so srv.test is looked up after all and its IPv6
    // answer keeps IPv6 on.
    EXPECT_EQ(t.at(0), QStringLiteral("2001:db8::99"));
    EXPECT_EQ(t.at(6), QStringLiteral("::ffff:127.0.0.1"));
    EXPECT_EQ(resolver.calls(QStringLiteral("srv.test")), 1);
}

TEST(SessionNameResolution, ProxyStaysEmpty)
{
    const CTCP_Proxy proxy;
    EXPECT_EQ(proxy.Protokoll(), tpp_none);
    EXPECT_TRUE(proxy.ProtokollText().isEmpty());
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests that need the fixture have
// a suite of their own.
class SessionNameResolutionClient : public KQConnectionTest
{
};

TEST_F(SessionNameResolutionClient, InternalNetworkMakesIPv6DefaultNo)
{
    m_install.internalPrefix = QStringLiteral("10.20.30");
    m_resolver->add(QString::fromLatin1(kHost), {QStringLiteral("10.20.30.5")}, {QStringLiteral("::1")});
    auto client = makeClient(QList<int>(7, 1));
    EXPECT_TRUE(client->KQIntern());
    EXPECT_FALSE(client->UseIPv6());
    // The fallback "?" tells a stored "N" from a missing entry, so this proves that the default
    // was written to the settings.
    EXPECT_EQ(IniFileRead(QStringLiteral("vorlak"), QStringLiteral("Verbindung"), QStringLiteral("IPv6"),
                          QStringLiteral("?")),
              QStringLiteral("N"));
}

TEST_F(SessionNameResolutionClient, StoredIPv6ValueWinsOverTheInternalDefault)
{
    // Must be stored before the client is made. The network answers are the same as in the
    // previous test, so the stored "J" alone makes the difference, and entry 0 becomes the IPv6
    // answer.
    setIni(QStringLiteral("Verbindung"), QStringLiteral("IPv6"), QStringLiteral("J"));
    m_install.internalPrefix = QStringLiteral("10.20.30");
    m_resolver->add(QString::fromLatin1(kHost), {QStringLiteral("10.20.30.5")}, {QStringLiteral("::1")});
    auto client = makeClient(QList<int>(7, 1));
    EXPECT_TRUE(client->KQIntern());
    EXPECT_TRUE(client->UseIPv6());
    EXPECT_EQ(client->ConnIPs().at(0), QStringLiteral("::1"));
}

struct DnsCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *dns;
    bool dontUse;
};

// Adds only the parameter interface, because KQConnectionTest already brings the GoogleTest base
// class.
class SessionNameResolutionDns : public KQConnectionTest, public ::testing::WithParamInterface<DnsCase>
{
};

TEST_P(SessionNameResolutionDns, OnlyExactlyJResolvesNames)
{
    const DnsCase c = GetParam();
    setIni(QStringLiteral("Verbindung"), QStringLiteral("DNS"), QString::fromLatin1(c.dns));
    // Keeps IPv6 out of the way, so that entry 0 shows the DNS choice alone: the host name for
    // "J", the fixed address for "j" and "N".
    setIni(QStringLiteral("Verbindung"), QStringLiteral("IPv6"), QStringLiteral("N"));
    auto client = makeClient(QList<int>(7, 1));
    EXPECT_EQ(client->DontUseDNS(), c.dontUse);
    EXPECT_EQ(client->ConnIPs().at(0), c.dontUse ? m_install.serverHostIP : QString::fromLatin1(kHost));
}

TEST_F(SessionNameResolutionClient, ALoopbackServerIsNeverLookedUp)
{
    for (const char *host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        m_install.serverHost = QString::fromLatin1(host);
        for (QString &address : m_install.internalAddresses)
            address = QStringLiteral("127.0.0.1");
        // The client is built by hand here so that this resolver takes the place of the fixture's.
        // The local pointer keeps it readable after the client has used it.
        auto refusing = std::make_shared<KQRefusingResolver>();
        KQTcpClientEnv env;
        env.resolver = refusing;
        // Takes a copy of m_install, so the host and the internal addresses have to be set before
        // this line.
        env.installation = std::make_shared<KQTcpInstallation>(m_install);
        CTCP_Client client(QStringLiteral("vorlak"), QList<int>(7, 1), env);
        EXPECT_EQ(client.ConnIPs().at(0), QString::fromLatin1(host));
        EXPECT_EQ(refusing->asked, QStringList());
    }
}

TEST_F(SessionNameResolutionClient, DnsOffLooksUpNeitherTheServerNorItsFixedAddress)
{
    setIni(QStringLiteral("Verbindung"), QStringLiteral("DNS"), QStringLiteral("N"));
    m_install.serverHostIP = QStringLiteral("127.0.0.1");
    for (QString &address : m_install.internalAddresses)
        address = QStringLiteral("127.0.0.1");
    auto client = makeClient(QList<int>(7, 1));
    EXPECT_EQ(client->ConnIPs().at(0), QStringLiteral("127.0.0.1"));
    // Covers the whole start of the client, including the internal-network test, which must not
    // ask for the host name either.
    EXPECT_EQ(m_resolver->calls(QString::fromLatin1(kHost)), 0);
}

TEST_F(SessionNameResolutionClient, StartingAClientRereadsAndRewritesNoSettings)
{
    // The first client may read the settings and store defaults. The counters are reset only after
    // it, so they cover just the five later starts.
    auto first = makeClient(QList<int>(7, 1));
    KQIni_ResetIoCounts();
    for (int i = 0; i < 5; ++i)
        makeClient(QList<int>(7, 1));
    EXPECT_EQ(KQIni_IoCounts().reads, 0);
    EXPECT_EQ(KQIni_IoCounts().writes, 0);
}

// The lambda names each run after its case, for example "LowerJ", where GoogleTest would otherwise
// use a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, SessionNameResolutionDns,
                         ::testing::Values(DnsCase{"J", "J", false}, DnsCase{"LowerJ", "j", true},
                                           DnsCase{"N", "N", true}),
                         [](const auto &info) { return std::string(info.param.name); });
