// Byte texts, SHA-256, Base64, zlib decompression with a size cap, and the zip progress line.
#include "foundation/coding.h"

#include "foundation/error_handler.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>

#include <zlib.h>

#include <climits>
#include <cmath>

// Undoes KQ_BytesToText for characters up to U+00FF. Higher ones lose their upper byte: U+20AC
// becomes 0xAC, so a euro sign must already be 0x80 here.
QByteArray KQ_TextToBytes(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    const QChar *src = text.constData();
    char *dst = bytes.data();
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        dst[i] = char(src[i].unicode() & 0xFF);
    return bytes;
}

QString KQ_BytesToText(const QByteArray &bytes)
{
    // Latin-1 maps every byte to the character of the same code.
    return QString::fromLatin1(bytes);
}

// ---- Hashing ------------------------------------------------------------------------------------------

namespace {

// Checks the algorithm name; only SHA-256 exists.
void checkAlgorithm(const QString &algorithm)
{
    // The name is case-sensitive. "MD5" fails here under its full name, "SHA512" passes on to the
    // length check below.
    if (!algorithm.startsWith(QLatin1String("SHA")))
        throw EKQ_Exception(QStringLiteral("Hash-Art '") + algorithm + QStringLiteral("' nicht definiert!"));
    bool ok = false;
    // The prefix test guarantees the three characters that sliced needs. A rest that is no number
    // counts as 0, so "SHAx" is reported as "SHA0".
    int bits = QStringView(algorithm).sliced(3).toInt(&ok);
    if (!ok)
        bits = 0;
    if (bits != 256)
        throw EKQ_Exception(QStringLiteral("Hash-Art 'SHA") + QString::number(bits)
                            + QStringLiteral("' nicht definiert!"));
}

QByteArray checkedDigest(const QByteArray &digest)
{
    return digest.size() == 256 / 8 ? digest : QByteArray();
}

} // namespace

QByteArray KQHash_Bytes(const QString &algorithm, const QByteArray &data)
{
    checkAlgorithm(algorithm);
    return checkedDigest(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

QString KQCrypt_Hash(const QString &algorithm, const QString &text)
{
    return KQ_BytesToText(KQHash_Bytes(algorithm, KQ_TextToBytes(text)));
}

QString KQHash_Text(const QString &algorithm, const QString &text)
{
    return KQCrypt_Hash(algorithm, text);
}

QByteArray KQHash_File(const QString &algorithm, const QString &fileName)
{
    // Checked before the file is touched, so a wrong name is reported even when the file is
    // missing too.
    checkAlgorithm(algorithm);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKQ_Exception(QStringLiteral("Datei '") + fileName
                                + QStringLiteral("' kann nicht geöffnet werden. ") + file.errorString(),
                            QStringLiteral("EFOpenError"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device piece by piece up to its end, so a large file is not held in memory whole.
    // The file's own error state is asked as well, so that a read error does not yield the digest
    // of a partial file.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        throw EKQ_Exception(QStringLiteral("Datei '") + fileName
                                + QStringLiteral("' kann nicht gelesen werden. ") + file.errorString(),
                            QStringLiteral("EReadError"));
    return checkedDigest(hash.result());
}

// ---- Base64 -------------------------------------------------------------------------------------------

QString KQBase64_EncodeBytes(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

QString KQBase64_EncodeText(const QString &text)
{
    return KQBase64_EncodeBytes(KQ_TextToBytes(text));
}

QByteArray KQBase64_DecodeBytes(const QString &text)
{
    // The lenient decoder skips characters outside the alphabet, as the server's coder expects.
    const QByteArray decoded = QByteArray::fromBase64(KQ_TextToBytes(text));
    // The decoder reports no errors, so an empty result from a non-empty text is the one sign of
    // failure. Text with some valid characters passes, whatever else it holds.
    if (!text.isEmpty() && decoded.isEmpty())
        throw EKQ_Exception(QStringLiteral("Übergabe ist kein Base64-Code"));
    return decoded;
}

QString KQBase64_DecodeText(const QString &text)
{
    return KQ_BytesToText(KQBase64_DecodeBytes(text));
}

QString KQCrypt_Base64(bool encode, const QString &text)
{
    return encode ? KQBase64_EncodeText(text) : KQBase64_DecodeText(text);
}

// ---- Decompression ------------------------------------------------------------------------------------

namespace {

[[noreturn]] void throwZ(const QString &message)
{
    throw EKQ_Exception(message, QStringLiteral("EZDecompressionError"));
}

// Ties the zlib state to a scope: inflateEnd runs on each way out of KQ_Inflate, its throws
// included. Copying is barred because two objects would then release the same state.
struct InflateStream
{
    z_stream zs{};
    InflateStream()
    {
        if (inflateInit(&zs) != Z_OK)
            throwZ(QStringLiteral("Entpacken nicht möglich: zlib lässt sich nicht initialisieren"));
    }
    ~InflateStream() { inflateEnd(&zs); }
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;
};

QString zlibMessage(const z_stream &zs, int ret)
{
    // zlib's own message names the exact defect but is not set for each error; the general text
    // for the code stands in.
    if (zs.msg)
        return QString::fromLatin1(zs.msg);
    return QString::fromLatin1(zError(ret));
}

} // namespace

QByteArray KQ_Inflate(const QByteArray &data, qsizetype limit)
{
    InflateStream stream;
    z_stream &zs = stream.zs;
    // zlib does not write to its input, it only lacks the const here. The pointer is set once,
    // since inflate advances it itself.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    qsizetype inputLeft = data.size();
    // avail_in is narrower than qsizetype, so input beyond UINT_MAX bytes goes in by pieces. A new
    // piece is offered only once the last is used up.
    const auto feed = [&] {
        if (zs.avail_in == 0 && inputLeft > 0) {
            const uInt chunk = uInt(qMin<qsizetype>(inputLeft, UINT_MAX));
            zs.avail_in = chunk;
            inputLeft -= chunk;
        }
    };

    // Start with room for a typical ratio and grow by doubling, never beyond the limit.
    QByteArray out;
    // With the default limit, 1000 bytes of input start with 65536 bytes of room and 100000 bytes
    // with 400000. limit must be at least 1, as qBound needs ordered bounds.
    out.resize(qBound<qsizetype>(qsizetype(1), qMax<qsizetype>(data.size() * 4, 64 * 1024), limit));
    qsizetype total = 0;
    for (;;) {
        feed();
        if (total == out.size()) {
            if (out.size() >= limit) {
                // Full at the limit: one more byte of output means the data is too large.
                Bytef probe;
                // Output of exactly limit bytes is allowed, but the stream's end and checksum may
                // still be unread. The spare byte lets inflate go on to them; only if it gets
                // filled is the data too large.
                zs.next_out = &probe;
                zs.avail_out = 1;
                const int ret = inflate(&zs, Z_NO_FLUSH);
                if (zs.avail_out == 0)
                    throwZ(QStringLiteral("Entpackte Daten sind größer als %1 Bytes").arg(limit));
                if (ret == Z_STREAM_END)
                    break;
                if (ret == Z_BUF_ERROR && zs.avail_in == 0 && inputLeft == 0)
                    throwZ(QStringLiteral("Entpacken fehlgeschlagen: Daten sind unvollständig"));
                if (ret != Z_OK && ret != Z_BUF_ERROR)
                    throwZ(QStringLiteral("Entpacken fehlgeschlagen: ") + zlibMessage(zs, ret));
                continue;
            }
            // From 64 KiB, ten doublings reach the default limit of 64 MiB.
            out.resize(qMin(limit, out.size() * 2));
        }
        const qsizetype room = qMin<qsizetype>(out.size() - total, UINT_MAX);
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + total);
        zs.avail_out = uInt(room);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        // inflate lowers avail_out by what it wrote: room 65536 with 536 left adds 65000. This
        // comes before the end test because the last call can deliver output too.
        total += room - zs.avail_out;
        if (ret == Z_STREAM_END)
            break;
        if (ret == Z_OK)
            continue;
        // No progress with all input handed over means the stream stops before its end. With input
        // left, the next round feeds more or makes room.
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && inputLeft == 0)
            throwZ(QStringLiteral("Entpacken fehlgeschlagen: Daten sind unvollständig"));
        if (ret == Z_BUF_ERROR)
            continue;
        throwZ(QStringLiteral("Entpacken fehlgeschlagen: ") + zlibMessage(zs, ret));
    }
    // Cuts off the unused room. Bytes after the end of the stream are ignored.
    out.resize(total);
    return out;
}

QString DecompressBytes(const QByteArray &data)
{
    return KQ_BytesToText(KQ_Inflate(data));
}

QString DecompressString(const QString &text)
{
    return DecompressBytes(KQ_TextToBytes(text));
}

bool KQ_IsKQComp(const QString &text)
{
    return text.startsWith(KQ_COMP_PREFIX);
}

QString KQ_DecodeKQComp(const QString &text)
{
    if (!KQ_IsKQComp(text))
        return text;
    // The marker must go before decoding, because its letters belong to the Base64 alphabet and
    // would be decoded as data.
    return DecompressBytes(KQBase64_DecodeBytes(text.mid(KQ_COMP_PREFIX.size())));
}

// ---- Zip progress -------------------------------------------------------------------------------------

namespace {
QMutex g_zipMutex;
double g_zipLastShown = 0.0;
} // namespace

QString CKQFile_Zip_Dummy::progressText(double nowSeconds, const QString &fileName, qint64 uncompressedSize,
                                        qint64 position)
{
    {
        // One lock spans the test and the update, so two threads cannot both show progress for the
        // same second.
        QMutexLocker lock(&g_zipMutex);
        // After a text at 10.0, an event at 10.9 gets the null text and one at 11.0 shows again.
        if (nowSeconds - g_zipLastShown < 1.0)
            return QString();
        // Suppressed events leave the time alone; otherwise a quick run of them would hold back
        // the display for good.
        g_zipLastShown = nowSeconds;
    }
    qint64 percent = 0;
    // An unknown or empty size stays at 0 % instead of dividing by zero. Position 1 of 3 gives 33.
    if (uncompressedSize != 0)
        percent = qint64(std::nearbyint(double(position) / double(uncompressedSize) * 100.0));
    return fileName + QStringLiteral(" (") + QString::number(percent) + QStringLiteral(" %)");
}

void CKQFile_Zip_Dummy::resetProgressClock()
{
    QMutexLocker lock(&g_zipMutex);
    // The next event then shows, provided the program has run for at least one second.
    g_zipLastShown = 0.0;
}

void CKQFile_Zip_Dummy::OnZipProgress(QObject * /*sender*/, const QString &fileName, qint64 uncompressedSize,
                                      qint64 position)
{
    const QString text = progressText(KQUtils_ElapsedTime(3), fileName, uncompressedSize, position);
    // Null, not empty, is the mark for "too soon"; the status line then keeps its last text.
    if (!text.isNull())
        KQMain_SetStatusZusatz(text);
}
