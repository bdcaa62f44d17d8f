// Bulk Base64 of file data: the same characters as Qt's encoder and the same bytes as the strict
// decoder, on the vector code and on the table code, for lengths around the vector steps; texts that
// are not plain Base64 are left to the strict decoder.
#include "foundation/file_base64.h"
#include "foundation/file_ops.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

QByteArray encoded(const QByteArray &bytes)
{
    QByteArray out(KQFile_Base64Size(bytes.size()), '\0');
    out.resize(KQFile_EncodeBase64(bytes, out.data()));
    return out;
}

// The decoded bytes, or "<refused>".
QByteArray decoded(const QByteArray &text)
{
    QByteArray out(text.size() / 4 * 3, '\0');
    const qsizetype n = KQFile_DecodeBase64Plain(text, out.data());
    return n < 0 ? QByteArray("<refused>") : out.left(n);
}

// Lengths around the vector steps (24 bytes to 32 characters and back) and the tails behind them.
QList<qsizetype> lengths()
{
    QList<qsizetype> out;
    for (qsizetype n = 0; n <= 100; ++n)
        out << n;
    for (qsizetype n : {1021, 1022, 1023, 1024, 1025, 4095, 4096, 4097, 65536 + 1, 1024 * 1024 + 2})
        out << n;
    return out;
}

class FoundationFileBase64 : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { KQFile_Base64AllowVector(GetParam()); }
    void TearDown() override { KQFile_Base64AllowVector(true); }
};

TEST_P(FoundationFileBase64, EncodesAsQtAndDecodesBackForEveryLength)
{
    for (qsizetype n : lengths()) {
        SCOPED_TRACE(n);
        const QByteArray bytes = randomBytes(n, quint32(n) + 1);
        const QByteArray text = encoded(bytes);
        ASSERT_EQ(text, bytes.toBase64());
        ASSERT_EQ(decoded(text), bytes);
    }
    // From a start that is not aligned, inside a larger buffer.
    const QByteArray big = randomBytes(4096, 99);
    for (qsizetype offset : {1, 2, 3, 5}) {
        const QByteArray part = big.mid(offset, 1000);
        EXPECT_EQ(encoded(part), part.toBase64());
    }
}

TEST_P(FoundationFileBase64, TextsThatAreNotPlainAreLeftToTheStrictDecoder)
{
    // A long text so that the wrong character lands in a vector step, in the tail, or in the last quad.
    const QByteArray good = randomBytes(300, 7).toBase64(); // 400 characters, no padding
    struct Case
    {
        const char *name;
        QByteArray text;
    };
    const QList<Case> refused = {
        {"length not a multiple of four", good.chopped(1)},
        {"'=' in a vector step", QByteArray(good).replace(5, 1, "=")},
        {"'=' in the tail", QByteArray(good).replace(390, 1, "=")},
        {"'=' third from the end", QByteArray(good).replace(397, 1, "=")},
        {"'*' in a vector step", QByteArray(good).replace(40, 1, "*")},
        {"byte 0x80 in a vector step", QByteArray(good).replace(33, 1, "\x80")},
        {"a blank in the tail", QByteArray(good).replace(392, 1, " ")},
        {"a line break", good.left(76) + "\n" + good.mid(76, 3)},
        {"URL alphabet", QByteArray(good).replace(8, 1, "-")},
        {"only padding", "===="},
        {"three '='", "Q==="},
        {"'=' before a character", "QQ=A"},
        {"padding in front of more text", "QQ==QUJD"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(c.text), QByteArray("<refused>"));
    }
    // What it takes, the strict decoder takes too, with the same bytes.
    for (const QByteArray &text : {QByteArray(), QByteArray("QQ=="), QByteArray("QUI="), QByteArray("QUJD"),
                                   QByteArray("QR=="), QByteArray("AA=="), good, good + "QUI="}) {
        SCOPED_TRACE(text.left(16).toStdString());
        QByteArray strict;
        ASSERT_TRUE(KQFile_DecodeBase64Strict(text, strict));
        EXPECT_EQ(decoded(text), strict);
    }
}

INSTANTIATE_TEST_SUITE_P(Code, FoundationFileBase64, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Vector" : "Table");
                         });

} // namespace
