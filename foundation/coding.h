// Byte texts and their coding: the conversion between byte texts (one character per byte) and bytes,
// SHA-256 digests, Base64 (standard alphabet, "=" padding, one line) and zlib decompression with a size
// cap, and the "*KQCOMP*" form of compressed server parameters.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

// Text to bytes: each character's low eight bits. Every module uses this pair for byte texts.
QByteArray KQ_TextToBytes(const QString &text);
// Bytes to text: each byte becomes the character of the same code (U+0000 to U+00FF).
QString KQ_BytesToText(const QByteArray &bytes);

// ---- Hashing ------------------------------------------------------------------------------------------
// The algorithm must be "SHA256"; any other name throws EKQ_Exception("Hash-Art '...' nicht definiert!").

// The digest of the text's bytes as a byte text (32 characters, not hexadecimal).
QString KQCrypt_Hash(const QString &algorithm, const QString &text);
QString KQHash_Text(const QString &algorithm, const QString &text);
QByteArray KQHash_Bytes(const QString &algorithm, const QByteArray &data);
// The digest of the file's content; a file that cannot be read throws EKQ_Exception (class "EFOpenError").
QByteArray KQHash_File(const QString &algorithm, const QString &fileName);

// ---- Base64 -------------------------------------------------------------------------------------------

// encode: KQBase64_EncodeText, otherwise KQBase64_DecodeText.
QString KQCrypt_Base64(bool encode, const QString &text);
QString KQBase64_EncodeText(const QString &text);
QString KQBase64_EncodeBytes(const QByteArray &data);
// The decoded bytes as a byte text. Characters outside the alphabet are skipped; a non-empty input that
// decodes to nothing throws EKQ_Exception("Übergabe ist kein Base64-Code").
QString KQBase64_DecodeText(const QString &text);
QByteArray KQBase64_DecodeBytes(const QString &text);

// ---- Decompression ------------------------------------------------------------------------------------

// Largest inflated size accepted from outside (64 MiB).
inline constexpr qsizetype KQ_INFLATE_LIMIT = qsizetype(64) * 1024 * 1024;

// Inflates one zlib stream (header, deflate data, checksum). Corrupt or truncated data, or output past
// limit bytes, throws EKQ_Exception (class "EZDecompressionError"); nothing larger than limit is allocated.
QByteArray KQ_Inflate(const QByteArray &data, qsizetype limit = KQ_INFLATE_LIMIT);
// The zlib decompression of a byte text, as a byte text (throws as KQ_Inflate).
QString DecompressString(const QString &text);
QString DecompressBytes(const QByteArray &data);

// "*KQCOMP*" in front of a text marks the Base64 of zlib data.
inline constexpr QStringView KQ_COMP_PREFIX = u"*KQCOMP*";
bool KQ_IsKQComp(const QString &text);
// A "*KQCOMP*" text decoded (Base64, then inflate); any other text unchanged. Throws as the two steps.
QString KQ_DecodeKQComp(const QString &text);

// ---- Zip progress -------------------------------------------------------------------------------------

// Progress of zip operations on the second status line ("<file> (<n> %)"), at most once per second.
class CKQFile_Zip_Dummy
{
public:
    static void OnZipProgress(QObject *sender, const QString &fileName, qint64 uncompressedSize,
                              qint64 position);
    // The status text for a progress event at nowSeconds (seconds since start), or a null text when the
    // last shown progress is less than a second ago. Updates the last shown time when it answers a text.
    static QString progressText(double nowSeconds, const QString &fileName, qint64 uncompressedSize,
                                qint64 position);
    static void resetProgressClock();
};
