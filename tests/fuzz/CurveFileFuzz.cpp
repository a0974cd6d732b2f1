// Tone-curve files: a file that reads gives curves whose samples are finite levels in [0, 1], and what was read
// is written and read back as the same curves.
#include "dialog/ToneCurveFile.h"
#include "effects/curves/ToneCurve.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    if (!ToneCurveFile::Read(fuzz_support::Bytes(data, size), flat)) return 0;

    FlattenedToneCurve again = FlattenedToneCurve::Identity();
    if (!ToneCurveFile::Read(ToneCurveFile::Write(flat).toUtf8(), again))
        fuzz_support::Fail("a written file did not read");
    for (int c = 0; c < FlattenedToneCurve::Channels; ++c)
        if (again.GetCurveDataAsText(c) != flat.GetCurveDataAsText(c))
            fuzz_support::Fail("a channel did not read back");

    ToneCurve curve;
    curve.Unflatten(flat, ToneCurve::CHANNEL_ALL);
    for (int c = 0; c < ToneCurve::Channels; ++c) {
        for (int level = 0; level <= 32; ++level) {
            const float v = curve.Sample(static_cast<ToneCurve::enChannel>(c), level / 32.0f);
            if (!(v >= 0.0f && v <= 1.0f)) fuzz_support::Fail("a curve sample outside [0, 1]");
        }
    }
    return 0;
}
