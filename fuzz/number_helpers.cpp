// The number, date, time and colour helpers on one server value each. The helpers that are documented
// to throw may throw only their conversion error; every other exception is a finding.
#include "foundation/error_handler.h"
#include "foundation/number_utils.h"
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstring>

namespace {
template <typename F> void mayThrowConvertError(F f)
{
    try {
        f();
    } catch (const EKQ_Exception &) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KQFuzz_Setup();
    const QString text = KQFuzz_Utf8(data, size);
    const double value = KQUtils_StrToFloat(text, true, 0.0);
    KQUtils_StrToFloat(text, false, -1.0);
    KQUtils_FloatToStr(value, true);
    KQUtils_FloatToStr(value, false);
    KQUtils_StrToFloatArray(text);
    KQUtils_CountSubStr(text.left(2), text, int(size % 4));
    KQUtils_CheckYMD(text);
    KQUtils_YMDToDisplayDate(text);
    KQUtils_DisplayDateToYMD(text);
    mayThrowConvertError([&] { KQUtils_YMDToDate(text); });
    mayThrowConvertError([&] { KQUtils_StrToTimeToday(text); });
    KQUtils_DecHoursToHHMM(text);
    KQUtils_FloatHoursToHHMM(value);
    KQUtils_HHMMToDecHours(text);
    KQUtils_HHMMToMinutes(text);
    KQUtils_MinutesToHHMM(text);
    KQUtils_StrToColor(text, size % 2 == 0);
    KQUtils_ByteSizeText(value, size % 2 == 0);
    // Whole numbers as the server and the transfer code hand them over.
    int whole = 0;
    std::memcpy(&whole, data, qMin(size, sizeof whole));
    KQUtils_IntMinutesToHHMM(whole);
    KQUtils_DurationText(whole, false);
    KQUtils_DurationText(whole, true);
    KQUtils_DistanceFromDb(value, 2.0);
    KQUtils_DbFromDistance(value, 2.0);
    return 0;
}
