// The compressed parameter form "*KQCOMP*" (Base64 of zlib data) and Base64 on server text. Corrupt
// data must end in the documented exception, never in a crash or an allocation past the cap.
#include "foundation/coding.h"
#include "foundation/error_handler.h"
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
    return 0;
}
