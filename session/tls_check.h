// The server certificate check and the connection-details record that the session reports in the
// device information: formatting the TLS session and certificate details, the details text for the
// debug log, and the comparison with the expected serial number and fingerprints.
#pragma once

#include <QString>

struct KQTlsPeerDetails;

// TLS session and certificate details, as the device information reports them.
struct CTCP_SSL_Info
{
    QString active;             // "True"/"False" (TLS on); evaluation notes are appended
    QString protocol;           // "TLSv1.2", ...
    QString cipher;             // one-line cipher description
    QString session_id;         // lower-case hex pairs, no separators
    QString x509_serial;        // lower-case hex pairs separated by ":"
    QString x509_subject;       // one-line subject
    QString x509_issuer;        // one-line issuer
    QString x509_gueltig_ab;    // "yyyy/MM/dd hh:mm:ss"
    QString x509_gueltig_bis;   // same format
    QString x509_keytype;       // always "-"
    QString x509_fingerprint;   // MD5, lower-case hex pairs separated by ":"
    QString x509_publickeyhash; // always "-"
    // Not reported: the SHA-256 digest for the optional SHA-256 pin, lower-case hex pairs with ":".
    QString x509_fingerprint_sha256;
};

// The expected server certificate (settings of the installation). serial: 16 lower-case hex digits;
// md5: 32 lower-case hex digits; sha256: 64 hex digits or empty (then not checked).
struct KQExpectedCert
{
    QString serial;
    QString md5;
    QString sha256;
};

// The record for a connection: active "True"/"False" after tlsOn; filled from the details when the
// connection has a TLS session with a peer certificate, else the evaluation note is appended to active.
CTCP_SSL_Info KQTls_MakeInfo(bool tlsOn, bool connected, const KQTlsPeerDetails &details);

// "-Protocol(...)-Cipher(...)..." as the debug log shows it.
QString TCPClientSSLInfoText(const CTCP_SSL_Info &info);

// True when TLS is off, or when serial and MD5 fingerprint (":" removed, lower case) equal the expected
// values exactly and, when an expected SHA-256 is set, the SHA-256 fingerprint equals it as well.
bool KQTls_CheckCert(bool tlsOn, const CTCP_SSL_Info &info, const KQExpectedCert &expected);

// Lower-case hex of the bytes, pairs joined by separator (empty: none).
QString KQTls_Hex(const QByteArray &bytes, const QString &separator);
