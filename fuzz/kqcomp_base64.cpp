// The compressed parameter form "*KQCOMP*" (Base64 of zlib data), Base64 on server text, and the bulk
// Base64 of file data. Corrupt data must end in the documented exception, never in a crash or an
// allocation past the cap; the bulk decoder must agree with the strict one wherever it takes a text.
#include "foundation/coding.h"
#include "foundation/error_handler.h"
#include "foundation/file_base64.h"
#include "foundation/file_ops.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QString text = KQFuzz_Bytes(data, size);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        KQ_DecodeKQComp(KQ_COMP_PREFIX.toString() + text);
    } catch (const EKQ_Exception &) {
    }
    try {
        // The raw bytes as a zlib stream, with a small cap so that the fuzzer finds the bound.
        KQ_Inflate(bytes, 4096);
    } catch (const EKQ_Exception &) {
    }
    try {
        const QString decoded = KQBase64_DecodeText(text);
        // What comes back out must decode to the same bytes.
        if (KQBase64_DecodeText(KQBase64_EncodeText(decoded)) != decoded)
            __builtin_trap();
    } catch (const EKQ_Exception &) {
    }
    try {
        KQBase64_DecodeBytes(text.left(64));
    } catch (const EKQ_Exception &) {
    }
    // File data lines: the bulk decoder takes only plain text, and then gives the strict bytes; the
    // bulk encoder's text decodes back to its bytes.
    QByteArray fast(bytes.size() / 4 * 3, '\0');
    const qsizetype n = KQFile_DecodeBase64Plain(bytes, fast.data());
    if (n >= 0) {
        QByteArray strict;
        if (!KQFile_DecodeBase64Strict(bytes, strict) || strict != fast.left(n))
            __builtin_trap();
    }
    QByteArray text64(KQFile_Base64Size(bytes.size()), '\0');
    text64.resize(KQFile_EncodeBase64(bytes, text64.data()));
    QByteArray back(text64.size() / 4 * 3, '\0');
    const qsizetype m = KQFile_DecodeBase64Plain(text64, back.data());
    if (text64 != bytes.toBase64() || m != bytes.size() || back.left(m) != bytes)
        __builtin_trap();
    return 0;
}
