// Base64 of file data in bulk. The vector code follows Muła and Lemire's AVX2 encoder and decoder
// (characters classified and translated by nibble look-ups); the scalar code uses tables.
#include "foundation/file_base64.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <iterator>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KQ_BASE64_AVX2 1
#endif

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::atomic<bool> g_allowVector{true};

bool haveAvx2()
{
#ifdef KQ_BASE64_AVX2
    static const bool have = __builtin_cpu_supports("avx2");
    return have && g_allowVector.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Three bytes to four characters; the last group padded with "=".
qsizetype encodeScalar(const uchar *in, qsizetype count, char *out)
{
    char *o = out;
    qsizetype i = 0;
    for (; i + 3 <= count; i += 3, o += 4) {
        const quint32 x = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        o[0] = kAlphabet[x >> 18];
        o[1] = kAlphabet[(x >> 12) & 63];
        o[2] = kAlphabet[(x >> 6) & 63];
        o[3] = kAlphabet[x & 63];
    }
    if (i < count) {
        const bool two = count - i == 2;
        const quint32 x = quint32(in[i]) << 16 | (two ? quint32(in[i + 1]) << 8 : 0);
        *o++ = kAlphabet[x >> 18];
        *o++ = kAlphabet[(x >> 12) & 63];
        *o++ = two ? kAlphabet[(x >> 6) & 63] : '=';
        *o++ = '=';
    }
    return o - out;
}

#ifdef KQ_BASE64_AVX2
// 24 bytes to 32 characters per step. Each step loads 32 bytes starting 4 before its own, so it needs
// 4 bytes in front (the first step masks them off) and 4 behind; answers the bytes it took.
__attribute__((target("avx2"))) qsizetype encodeAvx2(const uchar *in, qsizetype count, char *out)
{
    if (count < 32)
        return 0;
    const __m256i spread = _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14, 15, 13, 14,
                                           11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5);
    const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65,
                                         71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    qsizetype done = 0;
    __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int *>(in - 4),
                                      _mm256_set_epi32(int(0x80000000), int(0x80000000), int(0x80000000),
                                                       int(0x80000000), int(0x80000000), int(0x80000000),
                                                       int(0x80000000), 0));
    for (;;) {
        // Each 32-bit lane takes three bytes and spreads their four sixes over its bytes.
        const __m256i s = _mm256_shuffle_epi8(v, spread);
        const __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(s, _mm256_set1_epi32(0x0fc0fc00)),
                                              _mm256_set1_epi32(0x04000040));
        const __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(s, _mm256_set1_epi32(0x003f03f0)),
                                              _mm256_set1_epi32(0x01000010));
        const __m256i sixes = _mm256_or_si256(t0, t1);
        // The offset from a six to its character, by range (A-Z, a-z, 0-9, "+", "/").
        __m256i range = _mm256_subs_epu8(sixes, _mm256_set1_epi8(51));
        range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(sixes, _mm256_set1_epi8(25)));
        const __m256i chars = _mm256_add_epi8(sixes, _mm256_shuffle_epi8(lut, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done / 3 * 4), chars);
        done += 24;
        if (done + 28 > count)
            return done;
        v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done - 4));
    }
}
#endif

// One table per position of a quad: each character's six bits already in place, so that a quad is
// four look-ups joined by OR; a character outside the alphabet sets kBase64Bad.
constexpr quint32 kBase64Bad = 0x01000000;
struct Base64Tables
{
    quint32 at[4][256];
};

const Base64Tables &base64Tables()
{
    static const Base64Tables tables = [] {
        Base64Tables t;
        for (auto &row : t.at)
            std::fill(std::begin(row), std::end(row), kBase64Bad);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (quint32 v = 0; v < 64; ++v) {
            const uchar c = uchar(alphabet[v]);
            t.at[0][c] = v << 18;
            t.at[1][c] = v << 12;
            t.at[2][c] = v << 6;
            t.at[3][c] = v;
        }
        return t;
    }();
    return tables;
}

// Whole quads without "="; false when any character is outside the alphabet (out then holds garbage).
bool decodeQuadsScalar(const uchar *in, qsizetype quads, uchar *out)
{
    const auto &t = base64Tables().at;
    quint32 bad = 0;
    for (qsizetype i = 0; i < quads; ++i, in += 4, out += 3) {
        const quint32 x = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
        bad |= x;
        out[0] = uchar(x >> 16);
        out[1] = uchar(x >> 8);
        out[2] = uchar(x);
    }
    return !(bad & kBase64Bad);
}

#ifdef KQ_BASE64_AVX2
// The vector decoder: 32 characters to 24 bytes per step, characters classified by
// their nibbles. Answers how many quads it decoded; it stops before a step that holds a character
// outside the alphabet (the scalar loop then finds it) and where fewer than 32 bytes of room are left.
__attribute__((target("avx2"))) qsizetype decodeQuadsAvx2(const uchar *in, qsizetype quads, uchar *out)
{
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                           0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                           0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16,
                                             19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2f);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                          5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    qsizetype done = 0;
    // 8 quads per step; the store writes 32 bytes, 24 of them decoded.
    while (quads - done >= 11) {
        __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done * 4));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask2F);
        const __m256i loNibbles = _mm256_and_si256(str, mask2F);
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
        if (!_mm256_testz_si256(lo, hi))
            break;
        const __m256i eq2F = _mm256_cmpeq_epi8(str, mask2F);
        const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
        str = _mm256_add_epi8(str, roll);
        const __m256i pairs = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
        __m256i bytes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        bytes = _mm256_shuffle_epi8(bytes, pack);
        bytes = _mm256_permutevar8x32_epi32(bytes, lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + done * 3), bytes);
        done += 8;
    }
    return done;
}

#endif

bool decodeQuads(const uchar *in, qsizetype quads, uchar *out)
{
    qsizetype done = 0;
#ifdef KQ_BASE64_AVX2
    if (haveAvx2())
        done = decodeQuadsAvx2(in, quads, out);
#endif
    return decodeQuadsScalar(in + done * 4, quads - done, out + done * 3);
}

} // namespace

qsizetype KQFile_DecodeBase64Plain(QByteArrayView text, char *out)
{
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return -1;
    if (n == 0)
        return 0;
    const auto *in = reinterpret_cast<const uchar *>(text.data());
    auto *o = reinterpret_cast<uchar *>(out);
    const int pad = in[n - 1] != '=' ? 0 : in[n - 2] == '=' ? 2 : 1;
    const qsizetype quads = n / 4 - (pad ? 1 : 0);
    if (!decodeQuads(in, quads, o))
        return -1;
    qsizetype written = quads * 3;
    if (pad) {
        // "xx==" carries one byte, "xxx=" two; the bits left over are ignored, as the strict decoder does.
        const uchar *q = in + quads * 4;
        const auto &t = base64Tables().at;
        const quint32 x = t[0][q[0]] | t[1][q[1]] | (pad == 1 ? t[2][q[2]] : 0);
        if (x & kBase64Bad)
            return -1;
        o[written++] = uchar(x >> 16);
        if (pad == 1)
            o[written++] = uchar(x >> 8);
    }
    return written;
}

qsizetype KQFile_EncodeBase64(QByteArrayView bytes, char *out)
{
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype done = 0;
#ifdef KQ_BASE64_AVX2
    if (haveAvx2())
        done = encodeAvx2(in, bytes.size(), out);
#endif
    return done / 3 * 4 + encodeScalar(in + done, bytes.size() - done, out + done / 3 * 4);
}

void KQFile_Base64AllowVector(bool allow)
{
    g_allowVector = allow;
}
