/*
 * Builds a tone curve from the parameters, raises its master contrast by the push and runs the
 * rows of the image through it in place; the parameters themselves stay unchanged.
 */
#include "filters/ColorFilmCurves.h"

#include "effects/curves/ToneCurve.h"
#include "framework/SilvaneFilter.h"

void ApplyColorFilmCurves(const FilterParameters& p, const AbortTester* abort, ProgressRange& range,
                          Image<float>& work)
{
    // Three samples per pixel are read and written; fewer colours are left alone.
    if (work.colorChannels < 3) return;
    ToneCurve curve = SilvaneFilter::GetToneCurve(p);
    float& contrast = curve.contrast[ToneCurve::CHANNEL_MASTER];
    // contrast refers into the local curve, so the clamped sum lands in the curve sampled below:
    // contrast 0.2 with 'BWpu' 1.5 gives 0.7, while contrast 0.8 gives 1.3 and is held at 1.
    const float pushed = contrast + static_cast<float>(p.GetParameter<double>(KvKey("BWpu")) / 3);
    // Not a number (from a broken setting) counts as no push.
    contrast = pushed > 1.0f ? 1.0f : (pushed < -1.0f ? -1.0f : (pushed == pushed ? pushed : contrast));
    // Tested after the push, since a push alone can make a neutral curve matter.
    if (!curve.CanAffectInput()) return;
    const IntRect r = work.Bounds();
    if (r.IsEmpty()) return;
    const int first = work.Organization().ColorIndex(0);
    const double total = static_cast<double>(r.Width()) * r.Height();
    for (int y = r.top; y < r.bottom; ++y) {
        if (abort) abort->TestThrow();
        float* px = work.RowStart(y) + first;
        for (int x = r.left; x < r.right; ++x, px += work.pixelStep) {
            px[0] = curve.Sample(ToneCurve::CHANNEL_RED, px[0]);
            px[1] = curve.Sample(ToneCurve::CHANNEL_GREEN, px[1]);
            px[2] = curve.Sample(ToneCurve::CHANNEL_BLUE, px[2]);
            px[0] = curve.Sample(ToneCurve::CHANNEL_MASTER, px[0]);
            px[1] = curve.Sample(ToneCurve::CHANNEL_MASTER, px[1]);
            px[2] = curve.Sample(ToneCurve::CHANNEL_MASTER, px[2]);
        }
        range.Update(static_cast<double>(y - r.top + 1) * r.Width() / total);
    }
}
