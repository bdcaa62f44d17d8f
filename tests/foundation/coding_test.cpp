// Byte texts, SHA-256, Base64, zlib decompression with its size cap, "*KQCOMP*" and the zip progress line.
#include "foundation/coding.h"
#include "foundation/error_handler.h"
#include "foundation/main_hooks.h"
#include "foundation/number_utils.h"
#include "foundation/text_utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <zlib.h>

namespace {

QByteArray zcompress(const QByteArray &data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                        reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), level),
              Z_OK);
    out.resize(qsizetype(size));
    return out;
}

// Raw deflate or gzip framing of data (windowBits as deflateInit2 takes them).
QByteArray zdeflate(const QByteArray &data, int windowBits)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))) + 32, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The class and message of the EKQ_Exception that fn throws; empty when it throws none.
template<typename Fn>
std::pair<QString, QString> thrown(Fn fn)
{
    try {
        fn();
    } catch (const EKQ_Exception &e) {
        return {e.className(), e.message()};
    }
    return {};
}

TEST(FoundationCodingBytes, TextAndBytesKeepLowEightBits)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = KQ_BytesToText(all);
    ASSERT_EQ(text.size(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(text.at(i).unicode(), i);
    EXPECT_EQ(KQ_TextToBytes(text), all);
    EXPECT_EQ(KQ_TextToBytes(QString(QChar(0x0141)) + QChar(0x20AC) + QChar(0x8A)),
              QByteArray("\x41\xAC\x8A"));
    EXPECT_TRUE(KQ_TextToBytes(QString()).isEmpty());
    EXPECT_TRUE(KQ_BytesToText(QByteArray()).isEmpty());
}

// ---- Hashing ------------------------------------------------------------------------------------------

TEST(FoundationCodingHash, Sha256OfTexts)
{
    const QString abc = KQCrypt_Hash(QStringLiteral("SHA256"), QStringLiteral("abc"));
    ASSERT_EQ(abc.size(), 32);
    EXPECT_EQ(KQUtils_StrToHex(abc),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_EQ(KQUtils_StrToHex(KQHash_Text(QStringLiteral("SHA256"), QString())),
              QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    // Characters above 255 hash as their low byte.
    EXPECT_EQ(KQCrypt_Hash(QStringLiteral("SHA256"), QString(QChar(0x0161))),
              KQCrypt_Hash(QStringLiteral("SHA256"), QStringLiteral("a")));
    EXPECT_EQ(KQHash_Bytes(QStringLiteral("SHA256"), QByteArray("abc")), KQ_TextToBytes(abc));
}

TEST(FoundationCodingHash, UnknownAlgorithmsRaise)
{
    const struct
    {
        const char *name;
        const char *message;
    } cases[] = {
        {"SHA512", "Hash-Art 'SHA512' nicht definiert!"}, {"MD5", "Hash-Art 'MD5' nicht definiert!"},
        {"SHA1", "Hash-Art 'SHA1' nicht definiert!"},     {"SHAabc", "Hash-Art 'SHA0' nicht definiert!"},
        {"sha256", "Hash-Art 'sha256' nicht definiert!"}, {"", "Hash-Art '' nicht definiert!"},
    };
    for (const auto &c : cases) {
        const auto [cls, message]
            = thrown([&] { KQCrypt_Hash(QString::fromLatin1(c.name), QStringLiteral("x")); });
        EXPECT_EQ(message, QString::fromLatin1(c.message)) << c.name;
    }
}

TEST(FoundationCodingHash, FileDigest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    EXPECT_EQ(KQHash_File(QStringLiteral("SHA256"), path), KQHash_Bytes(QStringLiteral("SHA256"), "abc"));
    const auto [cls, message] = thrown([&] { KQHash_File(QStringLiteral("SHA256"), dir.filePath("none")); });
    EXPECT_EQ(cls, QStringLiteral("EFOpenError"));
    EXPECT_FALSE(thrown([&] { KQHash_File(QStringLiteral("MD5"), path); }).second.isEmpty());
}

// ---- Base64 -------------------------------------------------------------------------------------------

TEST(FoundationCodingBase64, EncodeAndDecode)
{
    const QString bytes = QString(QChar(0)) + QChar(255) + QChar(128);
    EXPECT_EQ(KQBase64_EncodeText(bytes), QStringLiteral("AP+A"));
    EXPECT_EQ(KQBase64_DecodeText(QStringLiteral("AP+A")), bytes);
    EXPECT_EQ(KQCrypt_Base64(true, QStringLiteral("Hallo")), QStringLiteral("SGFsbG8="));
    EXPECT_EQ(KQCrypt_Base64(false, QStringLiteral("SGFsbG8=")), QStringLiteral("Hallo"));
    EXPECT_EQ(KQBase64_EncodeBytes(QByteArray("\xFB\xFF", 2)), QStringLiteral("+/8="));
    // Line breaks and other characters outside the alphabet are skipped.
    EXPECT_EQ(KQBase64_DecodeText(QStringLiteral("SGFs\r\nbG8=")), QStringLiteral("Hallo"));
    EXPECT_EQ(KQBase64_DecodeText(QString()), QString());
    // A long text stays on one line.
    EXPECT_FALSE(KQBase64_EncodeText(QString(200, QLatin1Char('x'))).contains(QLatin1Char('\n')));
}

TEST(FoundationCodingBase64, NotBase64Raises)
{
    for (const char *text : {"!!!!", "@", "\xC3\xA4\xC3\xB6"}) {
        const auto [cls, message] = thrown([&] { KQBase64_DecodeText(QString::fromUtf8(text)); });
        EXPECT_EQ(message, QStringLiteral("Übergabe ist kein Base64-Code")) << text;
    }
}

// ---- Decompression ------------------------------------------------------------------------------------

TEST(FoundationCodingInflate, DecompressesZlibStreams)
{
    EXPECT_EQ(DecompressString(KQ_BytesToText(zcompress("Hallo"))), QStringLiteral("Hallo"));
    QByteArray all;
    for (int i = 0; i < 4096; ++i)
        all.append(char(i * 7));
    EXPECT_EQ(DecompressBytes(zcompress(all, 9)), KQ_BytesToText(all));
    EXPECT_EQ(KQ_Inflate(zcompress(QByteArray())), QByteArray());
    // Data behind the end of the stream is ignored.
    EXPECT_EQ(KQ_Inflate(zcompress("Hallo") + "rest"), QByteArray("Hallo"));
    // Output far larger than the first buffer guess.
    const QByteArray big(5 * 1024 * 1024, 'z');
    EXPECT_EQ(KQ_Inflate(zcompress(big)), big);
}

TEST(FoundationCodingInflate, BadDataRaises)
{
    const QByteArray good = zcompress(QByteArray(1000, 'a') + "tail");
    QByteArray flipped = good;
    flipped[flipped.size() - 2] = char(flipped[flipped.size() - 2] ^ 0x55); // checksum
    const QByteArray cases[] = {
        QByteArray(),               // empty
        QByteArray("Hallo"),        // no zlib header
        good.left(good.size() - 5), // truncated
        good.left(2),               // header only
        flipped,                    // bad checksum
        zdeflate("Hallo", -15),     // raw deflate
        zdeflate("Hallo", 15 + 16), // gzip
    };
    for (const QByteArray &data : cases) {
        const auto [cls, message] = thrown([&] { KQ_Inflate(data); });
        EXPECT_EQ(cls, QStringLiteral("EZDecompressionError")) << data.toHex().toStdString();
        EXPECT_FALSE(message.isEmpty());
    }
}

TEST(FoundationCodingInflate, OutputIsCapped)
{
    const QByteArray ten("0123456789");
    EXPECT_EQ(KQ_Inflate(zcompress(ten), 10), ten);
    const auto [cls, message] = thrown([&] { KQ_Inflate(zcompress(ten + "x"), 10); });
    EXPECT_EQ(cls, QStringLiteral("EZDecompressionError"));

    // A bomb: 65 MiB of zeros in about 65 KB; the default cap of 64 MiB stops it.
    const QByteArray bomb = zcompress(QByteArray(KQ_INFLATE_LIMIT + 1024 * 1024, '\0'), 9);
    EXPECT_LT(bomb.size(), 100 * 1024);
    EXPECT_EQ(thrown([&] { DecompressBytes(bomb); }).first, QStringLiteral("EZDecompressionError"));
    // Exactly at the cap is allowed.
    EXPECT_EQ(KQ_Inflate(zcompress(QByteArray(KQ_INFLATE_LIMIT, '\0'), 9)).size(), KQ_INFLATE_LIMIT);
}

TEST(FoundationCodingInflate, KQCompTexts)
{
    const QString original = QStringLiteral("FENSTER") + QChar(0x02) + QStringLiteral("Grüße") + QChar(0x9B);
    const QString packed
        = QStringLiteral("*KQCOMP*") + KQBase64_EncodeBytes(zcompress(KQ_TextToBytes(original)));
    EXPECT_TRUE(KQ_IsKQComp(packed));
    EXPECT_EQ(KQ_DecodeKQComp(packed), original);
    // The documented two steps give the same.
    EXPECT_EQ(DecompressString(KQCrypt_Base64(false, packed.mid(8))), original);
    EXPECT_EQ(KQ_DecodeKQComp(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_FALSE(KQ_IsKQComp(QStringLiteral("*kqcomp*x")));
    EXPECT_FALSE(thrown([] { KQ_DecodeKQComp(QStringLiteral("*KQCOMP*!!!")); }).second.isEmpty());
    EXPECT_FALSE(thrown([] { KQ_DecodeKQComp(QStringLiteral("*KQCOMP*SGFsbG8=")); }).second.isEmpty());
}

// ---- Zip progress -------------------------------------------------------------------------------------

TEST(FoundationCodingZip, ProgressAtMostOncePerSecond)
{
    CKQFile_Zip_Dummy::resetProgressClock();
    EXPECT_TRUE(CKQFile_Zip_Dummy::progressText(0.5, QStringLiteral("a.zip"), 0, 0).isNull());
    EXPECT_EQ(CKQFile_Zip_Dummy::progressText(5.0, QStringLiteral("a.zip"), 0, 10),
              QStringLiteral("a.zip (0 %)"));
    EXPECT_TRUE(CKQFile_Zip_Dummy::progressText(5.9, QStringLiteral("a.zip"), 200, 100).isNull());
    EXPECT_EQ(CKQFile_Zip_Dummy::progressText(6.0, QStringLiteral("a.zip"), 200, 100),
              QStringLiteral("a.zip (50 %)"));
    EXPECT_EQ(CKQFile_Zip_Dummy::progressText(7.5, QStringLiteral("b"), 3, 2), QStringLiteral("b (67 %)"));
}

TEST(FoundationCodingZip, ProgressGoesToSecondStatusLine)
{
    CKQFile_Zip_Dummy::resetProgressClock();
    KQMain_SetStatusZusatz(QStringLiteral("*"));
    // The clock counts from program start; wait until the first second has passed.
    while (KQUtils_ElapsedTime(3) < 1.0)
        QThread::msleep(20);
    CKQFile_Zip_Dummy::OnZipProgress(nullptr, QStringLiteral("x.zip"), 4, 1);
    EXPECT_EQ(KQMain_Status().zusatz, QStringLiteral("x.zip (25 %)"));
}

} // namespace
