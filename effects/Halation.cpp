/*
 * Adds a glow to the first sample of a float work image. Halation takes the bright part of that
 * sample into a separate glow image, blurs it and screens it back; the spread sets both the
 * brightness threshold and the width of the blur. The work image is only read until the blur has
 * returned, so an exception from the allocation or the blur leaves it as it was. Both pixel passes
 * run in bands that write only their own rows.
 */
#include "effects/Halation.h"

#include "effects/EffectSupport.h"
#include "effects/GaussianBlur.h"
#include "framework/FilterParameters.h"
#include "framework/SliderRanges.h"
#include "image/ParallelFor.h"

namespace halation_detail {

float BrightThreshold(double spread) { return static_cast<float>(0.7 - 0.5 * spread / 100.0); }

float BrightPass(float g, float t)
{
    if (!(g >= t)) return 0.0f;  // also a threshold that is not a number
    if (g > 1.0f) return 1.0f;
    const float span = 1.0f - t;
    // A threshold of exactly 1 lets only g = 1 come this far, and the division below would then be
    // 0 / 0.
    if (!(span > 0.0f)) return 1.0f;
    // With t = 0.2 and g = 0.6 the span is 0.8 and s is 0.5, which the smooth step leaves at 0.5.
    const float s = (g - t) / span;
    return s * s * (3.0f - 2.0f * s);
}

float GlowSigma(double spread, const IntRect& document)
{
    const double largest = SliderRangeOf(KvKey("IRhg"))->maximum;
    if (spread > largest) spread = largest;
    const float meanSide = static_cast<float>(document.Width() + document.Height()) * 0.5f;
    // A 4000 x 3000 document has a mean side of 3500, so spread 50 gives 3500 x 50 x 0.01 x 0.02 =
    // 35.
    const float raw = static_cast<float>(static_cast<double>(meanSide) * spread * 0.01 * 0.02);
    const float sigma = raw > 1.0f ? raw : 1.0f;  // not a number gives 1
    return static_cast<float>(effect_support::BoundByDocument(sigma, document));
}

}  // namespace halation_detail

namespace {

inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

template <typename T>
void Halation(RenderParameters<T>* params, ProgressRange& progress, Image<float>& work)
{
    const FilterParameters& fp = *params->parameters;
    if (fp.GetParameter<int>(KvKey("IRho")) <= 0) return;

    const float t = halation_detail::BrightThreshold(fp.GetParameter<double>(KvKey("IRhg")));
    const float opacity = static_cast<float>(fp.GetParameter<double>(KvKey("IRho")));
    const double spread = fp.GetParameter<double>(KvKey("IRhg"));
    const float sigma = halation_detail::GlowSigma(spread, effect_support::LiveDocumentArea());
    const double glowSigma = static_cast<double>(sigma) / params->scale;

    // Only the first sample glows. The recursive blur filters each sample channel alone, so there the glow
    // holds that sample alone; the direct kernel skips transparent pixels, so it gets whole pixels.
    const bool alone = ChooseGaussianBlurPath(glowSigma) != GaussianBlurPath::Direct;
    Image<float> glow(alone ? PixelOrganization::SingleChannel() : work.Organization(), work.Bounds());
    const size_t rowSamples = static_cast<size_t>(work.Width()) * static_cast<size_t>(work.pixelStep);
    ParallelBands(glow, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            const float* from = work.RowStart(y);
            float* to = band.RowStart(y);
            if (alone) {
                for (int x = 0; x < r.Width(); ++x)
                    to[x] = halation_detail::BrightPass(from[static_cast<size_t>(x) * work.pixelStep], t);
                continue;
            }
            // The other samples are copied along because the direct kernel needs them; only the
            // first of each pixel is then replaced.
            for (size_t i = 0; i < rowSamples; ++i) to[i] = from[i];
            for (float* g = to; g < to + rowSamples; g += band.pixelStep) *g = halation_detail::BrightPass(*g, t);
        }
    });

    GaussianBlur(glow, glowSigma, *params->abortTester, true, &progress, 0.0, 1.0);

    const float k = opacity / 100.0f;
    ParallelBands(work, nullptr, [&](Image<float>& band, ProgressUpdateSink&) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            const float* g = glow.RowStart(y);
            float* w = band.RowStart(y);
            for (int x = r.left; x < r.right; ++x, g += glow.pixelStep, w += band.pixelStep) {
                // At opacity 50 a blurred glow of 0.4 gives h = 0.2, and a sample of 0.5 becomes
                // 0.6. With h held to 0 to 1, a sample in that range neither darkens nor passes 1.
                const float h = Clamp01(k * *g);
                *w = *w + h * (1.0f - *w);
            }
        }
    });
}

template void Halation<unsigned char>(RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void Halation<unsigned short>(RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
template void Halation<float>(RenderParameters<float>*, ProgressRange&, Image<float>&);
