// Curve text: every channel read from any text samples finite levels in [0, 1], and its text reads back
// as the same text.
#include <cmath>

#include "effects/curves/FlattenedToneCurve.h"
#include "effects/curves/ToneCurve.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz_support::Text(data, size);
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    // Every channel gets the same text, so each channel's reader meets each input.
    for (int c = 0; c < FlattenedToneCurve::Channels; ++c) flat.SetCurveDataFromText(c, text);

    for (int c = 0; c < FlattenedToneCurve::Channels; ++c) {
        const QString written = flat.GetCurveDataAsText(c);
        // Starting from the identity, not from a copy of flat, keeps old data from hiding a failed
        // read. The comparison is with the written text, as the input itself may be malformed.
        FlattenedToneCurve again = FlattenedToneCurve::Identity();
        again.SetCurveDataFromText(c, written);
        if (again.GetCurveDataAsText(c) != written) fuzz_support::Fail("curve text did not read back");
    }

    ToneCurve curve;
    curve.Unflatten(flat, ToneCurve::CHANNEL_ALL);
    for (int c = 0; c < ToneCurve::Channels; ++c) {
        for (int level = 0; level <= 32; ++level) {
            const float v = curve.Sample(static_cast<ToneCurve::enChannel>(c), level / 32.0f);
            // NaN fails both comparisons, so the negated form catches it too. The 33 levels run
            // from 0 to 1 in exact steps of 1/32.
            if (!(v >= 0.0f && v <= 1.0f)) fuzz_support::Fail("a curve sample outside [0, 1]");
        }
    }
    return 0;
}
