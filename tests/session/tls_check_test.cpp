// The certificate check and the connection-details record.
#include "connection_test_support.h"

#include "session/tls_check.h"

namespace {

CTCP_SSL_Info filledInfo()
{
    KQTlsPeerDetails d;
    d.tls = true;
    d.hasPeerCert = true;
    d.protocol = QStringLiteral("TLSv1.2");
    d.cipherDescription = QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384 TLSv1.2 Kx=ECDH");
    d.sessionId = QByteArray::fromHex("a1b2");
    d.serial = QByteArray::fromHex("0102030405060708");
    d.subject = QStringLiteral("/CN=s");
    d.issuer = QStringLiteral("/CN=i");
    d.notBefore = QStringLiteral("2025/01/01 00:00:00");
    d.notAfter = QStringLiteral("2045/12/31 23:59:59");
    d.md5 = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    d.sha256 = QByteArray(32, '\x5a');
    return KQTls_MakeInfo(true, true, d);
}

const KQExpectedCert kExpected{QStringLiteral("0102030405060708"),
                               QStringLiteral("00112233445566778899aabbccddeeff"), QString()};

} // namespace

TEST(SessionTlsCheck, RecordHoldsTheDetailsInTheReportedFormats)
{
    const CTCP_SSL_Info info = filledInfo();
    EXPECT_EQ(info.active, QStringLiteral("True"));
    EXPECT_EQ(info.session_id, QStringLiteral("a1b2"));
    EXPECT_EQ(info.x509_serial, QStringLiteral("01:02:03:04:05:06:07:08"));
    EXPECT_EQ(info.x509_fingerprint, QStringLiteral("00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(info.x509_keytype, QStringLiteral("-"));
    EXPECT_EQ(info.x509_publickeyhash, QStringLiteral("-"));
    EXPECT_EQ(TCPClientSSLInfoText(info),
              QStringLiteral(
                  "-Protocol(TLSv1.2)-Cipher(ECDHE-RSA-AES256-GCM-SHA384 TLSv1.2 Kx=ECDH)-SessionID(a1b2)"
                  "-x509_serial(01:02:03:04:05:06:07:08)-x509_subject(/CN=s)-x509_issuer(/CN=i)"
                  "-x509_gueltig_ab(2025/01/01 00:00:00)-x509_gueltig_bis(2045/12/31 23:59:59)"
                  "-x509_keytype(-)-x509_fingerprint(00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff)"
                  "-x509_publickeyhash(-)"));
}

TEST(SessionTlsCheck, MissingSessionOrCertificateLeavesANoteInActive)
{
    EXPECT_EQ(KQTls_MakeInfo(false, true, {}).active, QStringLiteral("False"));
    EXPECT_EQ(KQTls_MakeInfo(true, false, {}).active, QStringLiteral("True"));
    EXPECT_EQ(
        KQTls_MakeInfo(true, true, {}).active,
        QStringLiteral("True !! FEHLER BEI DER AUSWERTUNG: Client.IOHandler.SSLSocket ist nicht definiert!"));
    KQTlsPeerDetails noCert;
    noCert.tls = true;
    EXPECT_EQ(
        KQTls_MakeInfo(true, true, noCert).active,
        QStringLiteral(
            "True !! FEHLER BEI DER AUSWERTUNG: Client.IOHandler.SSLSocket.PeerCert ist nicht definiert!"));
}

struct CheckCase
{
    const char *name;
    bool tlsOn;
    const char *serial;      // record value
    const char *fingerprint; // record value
    const char *expectedSha; // setting
    bool result;
};

class SessionTlsCheckCases : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(SessionTlsCheckCases, ComparesSerialAndFingerprints)
{
    const CheckCase c = GetParam();
    CTCP_SSL_Info info = filledInfo();
    info.x509_serial = QString::fromLatin1(c.serial);
    info.x509_fingerprint = QString::fromLatin1(c.fingerprint);
    KQExpectedCert expected = kExpected;
    expected.sha256 = QString::fromLatin1(c.expectedSha);
    EXPECT_EQ(KQTls_CheckCert(c.tlsOn, info, expected), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionTlsCheckCases,
    ::testing::Values(CheckCase{"TlsOffAlwaysPasses", false, "", "", "", true},
                      CheckCase{"SeparatedUpperCaseMatches", true, "01:02:03:04:05:06:07:08",
                                "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF", "", true},
                      CheckCase{"RightSerialOtherFingerprint", true, "01:02:03:04:05:06:07:08",
                                "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:fe", "", false},
                      CheckCase{"OtherSerial", true, "01:02:03:04:05:06:07:09",
                                "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff", "", false},
                      CheckCase{"EmptyRecord", true, "", "", "", false},
                      CheckCase{"Sha256Matches", true, "0102030405060708", "00112233445566778899aabbccddeeff",
                                "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a", true},
                      CheckCase{"Sha256Differs", true, "0102030405060708", "00112233445566778899aabbccddeeff",
                                "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5b", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SessionTlsCheck, EmptyExpectationNeverMatchesARealCertificate)
{
    EXPECT_FALSE(KQTls_CheckCert(true, filledInfo(), KQExpectedCert{}));
}

class SessionTlsCheckClient : public KQConnectionTest
{
};

TEST_F(SessionTlsCheckClient, CheckBeforeTheFirstConnectFailsOnceTlsIsOn)
{
    auto client = makeClient(QList<int>(7, 1), false);
    EXPECT_EQ(client->SSLInfo().active, QStringLiteral("False"));
    EXPECT_TRUE(client->Check_KQ_SSLZert());
    client->ConnectSSL = true;
    EXPECT_FALSE(client->Check_KQ_SSLZert());
}
