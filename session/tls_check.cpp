// Connection-details record and certificate check.
#include "session/tls_check.h"

#include "session/tcp_connection.h"

// Joining a list puts the separator only between pairs: the bytes 0A FF with ":" give "0a:ff", one
// byte gives no separator, and an empty array gives an empty string.
QString KQTls_Hex(const QByteArray &bytes, const QString &separator)
{
    QStringList pairs;
    pairs.reserve(bytes.size());
    // The cast to unsigned char comes first because plain char may be signed; without it a byte
    // such as 0xAB would be widened with its sign and print as "ffffffab".
    for (const char c : bytes)
        pairs << QString::asprintf("%02x", unsigned(static_cast<unsigned char>(c)));
    return pairs.join(separator);
}

CTCP_SSL_Info KQTls_MakeInfo(bool tlsOn, bool connected, const KQTlsPeerDetails &details)
{
    CTCP_SSL_Info info;
    info.active = tlsOn ? QStringLiteral("True") : QStringLiteral("False");
    // Such a record carries nothing but active. With TLS on, its empty serial makes
    // KQTls_CheckCert return false.
    if (!tlsOn || !connected)
        return info;
    // The session is tested before the certificate, so the note names the first thing absent. The
    // note is appended, so active then no longer equals "True".
    if (!details.tls) {
        info.active += QStringLiteral(
            " !! FEHLER BEI DER AUSWERTUNG: Client.IOHandler.SSLSocket ist nicht definiert!");
        return info;
    }
    if (!details.hasPeerCert) {
        info.active += QStringLiteral(
            " !! FEHLER BEI DER AUSWERTUNG: Client.IOHandler.SSLSocket.PeerCert ist nicht definiert!");
        return info;
    }
    info.protocol = details.protocol;
    info.cipher = details.cipherDescription;
    info.session_id = KQTls_Hex(details.sessionId, QString());
    info.x509_serial = KQTls_Hex(details.serial, QStringLiteral(":"));
    info.x509_subject = details.subject;
    info.x509_issuer = details.issuer;
    info.x509_gueltig_ab = details.notBefore;
    info.x509_gueltig_bis = details.notAfter;
    info.x509_keytype = QStringLiteral("-");
    info.x509_fingerprint = KQTls_Hex(details.md5, QStringLiteral(":"));
    info.x509_publickeyhash = QStringLiteral("-");
    info.x509_fingerprint_sha256 = KQTls_Hex(details.sha256, QStringLiteral(":"));
    return info;
}

// Fields are inserted as they are, without escaping. Neither active nor the SHA-256 digest is part
// of the text.
QString TCPClientSSLInfoText(const CTCP_SSL_Info &info)
{
    return QStringLiteral("-Protocol(") + info.protocol + QStringLiteral(")-Cipher(") + info.cipher
           + QStringLiteral(")-SessionID(") + info.session_id + QStringLiteral(")-x509_serial(")
           + info.x509_serial + QStringLiteral(")-x509_subject(") + info.x509_subject
           + QStringLiteral(")-x509_issuer(") + info.x509_issuer + QStringLiteral(")-x509_gueltig_ab(")
           + info.x509_gueltig_ab + QStringLiteral(")-x509_gueltig_bis(") + info.x509_gueltig_bis
           + QStringLiteral(")-x509_keytype(") + info.x509_keytype + QStringLiteral(")-x509_fingerprint(")
           + info.x509_fingerprint + QStringLiteral(")-x509_publickeyhash(") + info.x509_publickeyhash
           + QStringLiteral(")");
}

namespace {
QString normalised(const QString &hex)
{
    QString s = hex;
    s.remove(QLatin1Char(':'));
    return s.toLower();
}
} // namespace

bool KQTls_CheckCert(bool tlsOn, const CTCP_SSL_Info &info, const KQExpectedCert &expected)
{
    if (!tlsOn)
        return true;
    // The record holds colon-separated pairs, so "0a:ff" has to become "0aff" before it can equal
    // an expected serial.
    const QString serial = normalised(info.x509_serial);
    const QString md5 = normalised(info.x509_fingerprint);
    // The expected values are compared exactly as configured (lower-case digits, no separators), so an
    // empty expectation or an empty record never matches.
    if (serial.isEmpty() || md5.isEmpty())
        return false;
    if (serial != expected.serial || md5 != expected.md5)
        return false;
    // Here both sides are normalised, so the configured pin may use capitals or colons, unlike
    // serial and MD5. A record without a digest fails against a pin that has digits.
    if (!expected.sha256.isEmpty() && normalised(info.x509_fingerprint_sha256) != normalised(expected.sha256))
        return false;
    return true;
}
