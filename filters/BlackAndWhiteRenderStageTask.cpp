/*
 * Renders one block of the black and white filter. Process builds a float gray work image over the
 * output square plus a margin, runs conversion, vignette and tone curve on it in bands, then blurs
 * and sharpens it as a whole. A second banded run copies the input to the output, adds grain to
 * the work image, tones the gray into the output and ends with dust and mask. The order matters:
 * the focus step needs finished neighbouring bands, and toning blends with the copied input. The
 * row loops here poll the abort tester.
 */
#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "effects/BlurAndSharpen.h"
#include "effects/DustAndScratches.h"
#include "effects/NoiseFields.h"
#include "effects/curves/ToneCurve.h"
#include "effects/Vignette.h"
#include "filters/BlackAndWhiteRenderPipeline.h"
#include "filters/ChannelMixerData.h"
#include "filters/GrainResponse.h"
#include "filters/InkToning.h"
#include "foundation/KvColor.h"
#include "foundation/KvColorUtil.h"
#include "framework/FilterParameters.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/SilvaneFilter.h"
#include "image/KvImageUtilsMask.h"
#include "foundation/Pixel.h"

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The colour contrast's bias curve: 0 to 0, 1 to 1 and 0.5 to t.
struct BiasCurve {
    // While this is true, k and m are 0 and operator() would not return x, so callers test the
    // flag before using the curve.
    bool identity = true;
    float k = 0.0f;
    float m = 0.0f;

    explicit BiasCurve(float c)
    {
        // A c of 1 gives t = 0.6, k = 3 and m = 6, so x = 0.5 maps to 6 / -2.5 + 3 = 0.6. At c = 0
        // the divisor in k would be zero, hence the early return.
        const float t = c * 0.1f + 0.5f;
        if (std::abs(t - 0.5f) < 1e-5f) return;
        identity = false;
        k = 0.5f * t / (t - 0.5f);
        m = k * (k - 1.0f);
    }
    // For c from -1 to 1, k is at least 3 or at most -2, which keeps the denominator away from
    // zero for x in 0 to 1.
    float operator()(float x) const { return Clamp01(m / (1.0f - x - k) + k); }
};

// The weight of a hue band [low, high] of the given width: 1 at its centre falling to 0 at its edges; -1 outside.
float HueBand(double hue, double low, double high, double width)
{
    // Callers tell a hue outside the band by the negative value, since 0 is a valid weight at the
    // edge. Halfway from the centre to an edge v is 0.25 in size and the weight 0.75.
    if (hue < low || hue > high) return -1.0f;
    const double v = (hue - low) / width - 0.5;
    return Clamp01(static_cast<float>(1.0 - 4.0 * v * v));
}

// Strength and position are stored as percentages, so a position of 50 becomes 0.5. The ink pixel
// gets its organization before the colour is written into it.
Ink ReadInk(const FilterParameters& P, int colorKey, int strengthKey, int positionKey, const PixelOrganization& o)
{
    Ink ink;
    KvColor color;
    color.SetComponentsFromText(P.GetParameter<QString>(colorKey));
    ink.color = Pixel<float>(o);
    color.SetPixelUnit(ink.color);
    ink.strength = static_cast<float>(0.01 * P.GetParameter<double>(strengthKey));
    ink.position = static_cast<float>(0.01 * P.GetParameter<double>(positionKey));
    return ink;
}

void TestAbort(const AbortTester* tester)
{
    if (tester) tester->TestThrow();
}

}  // namespace

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::Process()
{
    if (!this->output) return;
    RenderParameters<T>* p = this->parameters;
    Image<T>& O = *this->output;
    const Image<T>* source = input.Get(p);
    if (!source || !p->parameters) return;

    ProgressUpdateSink* sink = this->progress.get();
    ProgressRange grayRange(sink, 0.0, 0.075), vignetteRange(sink, 0.075, 0.15), curveRange(sink, 0.2, 0.3),
        blurRange(sink, 0.35, 0.4), sharpenRange(sink, 0.4, 0.6), grainRange(sink, 0.6, 0.8),
        toningRange(sink, 0.8, 0.9), dustRange(sink, 0.9, 1.0);

    // The margin gives the focus step real neighbours beyond the square. With a margin of 40, a
    // square from 0 to 1500 grows to -40 to 1540, and a source starting at 0 cuts it to 0 to 1540.
    IntRect area = O.Bounds().Expanded(FilmInputMargin(*p->parameters)).Intersection(source->Bounds());
    // Cut to the mask as well, so the work image, and with it grain and toning, does not reach
    // beyond it.
    if (p->mask) area = area.Intersection(p->mask->Bounds());

    // A work pixel is one float, or two with alpha at index 1 when the output carries alpha.
    const PixelOrganization workOrganization{COLOR_SPACE_GRAY, 1, O.hasAlpha, O.alphaKind, 1, O.hasAlpha ? 2 : 1};
    Image<float> work(workOrganization, area);

    // The steps before the focus step, each band of the work image through all of them while it is in the cache;
    // the focus step spreads its own lines over the threads.
    FilmRunInBands(area, static_cast<long long>(area.Width()) * work.pixelStep,
                   {{&grayRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         // A band is a view on work, so what a step writes here is what the next
                         // step and the focus step read.
                         Image<float> band(work, rows);
                         ConvertToGray(p, r, band);
                     }},
                    {&vignetteRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         Image<float> band(work, rows);
                         Vignette<T>(p, r, band);
                     }},
                    {&curveRange, [&](const IntRect& rows, ProgressRange& r) {
                         Image<float> band(work, rows);
                         ApplyCurve(p, r, band);
                     }}});
    // The gray conversion, which reads the input's margin, is finished by now. The source pointer
    // is fetched again because the earlier one may no longer be the image the input holds.
    input.KeepSquare(O.Bounds());
    source = input.Get(p);
    // Runs between the two banded passes, because a blurred pixel draws on rows of other bands and
    // those must be complete.
    BlurAndSharpen<T>(p, blurRange, sharpenRange, work, false, O.Bounds());

    // Then the square band by band: the input copied in, the grain of its own work pixels (the margin needs none),
    // the toning with the output intensity, dust and scratches, the mask.
    const IntRect kept = work.Bounds().Intersection(O.Bounds());
    auto onWork = [&](const IntRect& rows, const std::function<void(Image<float>&)>& step) {
        const IntRect r = rows.Intersection(kept);
        if (r.IsEmpty()) return;
        Image<float> band(work, r);
        step(band);
    };
    FilmRunInBands(O.Bounds(), static_cast<long long>(O.Width()) * O.pixelStep,
                   {{nullptr,
                     [&](const IntRect& rows, ProgressRange&) {
                         Image<T> band(O, rows);
                         // Has to come first: toning blends with the samples already in the
                         // output.
                         FilmCopyInput(*source, band);
                     }},
                    {nullptr,
                     [&](const IntRect& rows, ProgressRange&) {
                         // With alpha, the gray is brought back to 0 to 1 before the grain; the
                         // alpha sample beside it is left as it is.
                         if (!work.hasAlpha) return;
                         onWork(rows, [](Image<float>& band) {
                             const IntRect r = band.Bounds();
                             for (int y = r.top; y < r.bottom; ++y) {
                                 float* g = band.PixelAt(r.left, y);
                                 for (int x = r.left; x < r.right; ++x, g += band.pixelStep) *g = Clamp01(*g);
                             }
                         });
                     }},
                    {&grainRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         onWork(rows, [&](Image<float>& band) { ApplyGrain(p, r, band); });
                     }},
                    {&toningRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         Image<T> band(O, rows);
                         ApplyInkColor(p, r, work, band);
                     }},
                    {&dustRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         Image<T> band(O, rows);
                         DustAndScratches<T>(p, r, band);
                     }},
                    {nullptr, [&](const IntRect& rows, ProgressRange&) {
                         if (!p->mask) return;
                         Image<T> band(O, rows);
                         // Comes last, so that the mask also governs the dust and scratches.
                         KvImageUtils::Mask(rows, *source, *p->mask, band);
                     }}});
}

// The gray is the weighted sum of three colours, multiplied by up to two hue-dependent factors and
// clamped, since mixer weights may be negative or sum to more than 100.
template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ConvertToGray(RenderParameters<T>* p, ProgressRange& range,
                                                        Image<float>& work)
{
    const FilterParameters& P = *p->parameters;
    const Image<T>& in = *input.Get(p);
    // Any text that is not a mixer keeps the default weights.
    ChannelMixerData mixer = ChannelMixerData::Default();
    mixer.SetValueWithText(P.GetParameter<QString>(KvKey("BWcm")));
    const float r = static_cast<float>(mixer.red) * 0.01f;
    const float g = static_cast<float>(mixer.green) * 0.01f;
    const float b = static_cast<float>(mixer.blue) * 0.01f;
    const float c = static_cast<float>(P.GetParameter<int>(KvKey("IRco"))) * 0.01f;
    const BiasCurve bias(c);

    const PixelOrganization out = this->output ? this->output->Organization() : in.Organization();
    const PixelOrganization src = in.Organization();
    // Layers of fewer than three colours (duotones and the like) read their first colour as the gray.
    const bool gray = out.space == COLOR_SPACE_GRAY || out.colorChannels < 3 || src.colorChannels < 3;
    // The index comes from the output's layout but is applied to input samples, so both must order
    // their colours alike.
    const int red = out.ColorIndex(0);
    const bool carryAlpha = work.hasAlpha;
    // An input without alpha gives a work alpha of 1, fully opaque.
    const int alphaIndex = src.hasAlpha ? src.AlphaIndex() : -1;

    // Without colour contrast both factors below are exactly 1 for the finite saturations integer samples give:
    // the hue and saturation need not be computed.
    const bool plainMix = c == 0.0f && std::is_integral<T>::value;

    const IntRect area = work.Bounds();
    const int rows = area.Height();
    for (int y = area.top; y < area.bottom; ++y) {
        TestAbort(p->abortTester);
        const T* s = in.PixelAt(area.left, y);
        float* d = work.PixelAt(area.left, y);
        for (int x = area.left; x < area.right; ++x, s += in.pixelStep, d += work.pixelStep) {
            if (gray) {
                d[0] = FilmSamples<T>::ToUnit(s[0]);
            } else {
                const float R = FilmSamples<T>::ToUnit(s[red]);
                const float G = FilmSamples<T>::ToUnit(s[red + 1]);
                const float B = FilmSamples<T>::ToUnit(s[red + 2]);
                if (plainMix) {
                    d[0] = Clamp01(r * R + g * G + b * B);
                    if (carryAlpha) d[1] = alphaIndex >= 0 ? FilmSamples<T>::ToUnit(s[alphaIndex]) : 1.0f;
                    continue;
                }
                const double rgb[3] = {R, G, B};
                double hsb[3];
                KvColorUtil::RGBtoHSB(rgb, hsb);
                const float saturation = static_cast<float>(hsb[1]);
                // u scales the gray for hues 0.4583 to 0.75. At the band's centre with saturation
                // 1, c = 1 takes it to 0, which gives black, and c = -1 takes it to 2.
                float u = 1.0f;
                float w = HueBand(hsb[0], 0.4583, 0.75, 0.2917);
                if (w >= 0.0f) {
                    float sat = saturation;
                    if (!bias.identity) {
                        w = bias(w);
                        sat = bias(saturation);
                    }
                    u = 1.0f - sat * (w * c);
                }
                // e acts on hues 0.15 to 0.5 with the opposite sign and twice the reach: c = 0.5
                // at full weight and saturation doubles the gray. The bands overlap from 0.4583 to
                // 0.5, where both factors apply.
                float e = 1.0f;
                w = HueBand(hsb[0], 0.15, 0.5, 0.35);
                if (w >= 0.0f) {
                    float sat = saturation;
                    if (!bias.identity) {
                        w = bias(w);
                        sat = bias(saturation);
                    }
                    e = 2.0f * c * w * sat + 1.0f;
                }
                d[0] = Clamp01((r * R + g * G + b * B) * u * e);
            }
            if (carryAlpha) d[1] = alphaIndex >= 0 ? FilmSamples<T>::ToUnit(s[alphaIndex]) : 1.0f;
        }
        range.Update(static_cast<double>(y - area.top + 1) / rows);
    }
}

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyCurve(RenderParameters<T>* p, ProgressRange& range,
                                                     Image<float>& work)
{
    const FilterParameters& P = *p->parameters;
    ToneCurve curve = SilvaneFilter::GetToneCurve(P);
    // Three units of BWpu add 1.0 to the contrast: 1.5 with a contrast of 0.7 gives 1.2, held at
    // 1.
    const float pushed = static_cast<float>(P.GetParameter<double>(KvKey("BWpu")) / 3.0) + curve.contrast[0];
    curve.contrast[0] = pushed < -1.0f ? -1.0f : (pushed > 1.0f ? 1.0f : pushed);
    // Tested after the push, which can make an otherwise neutral curve take effect.
    if (!curve.CanAffectInput()) return;
    const IntRect area = work.Bounds();
    const int rows = area.Height();
    for (int y = area.top; y < area.bottom; ++y) {
        TestAbort(p->abortTester);
        float* g = work.PixelAt(area.left, y);
        for (int x = area.left; x < area.right; ++x, g += work.pixelStep)
            *g = curve.Sample(ToneCurve::CHANNEL_MASTER, *g);
        range.Update(static_cast<double>(y - area.top + 1) / rows);
    }
}

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyGrain(RenderParameters<T>* p, ProgressRange& range,
                                                     Image<float>& work)
{
    const GrainResponse response = GrainResponse::Compute(*p->parameters, p->scale);
    if (!response.Active()) return;
    const float c = response.cellSize;
    const FBMField<float> field(Vector2<float>(c, c), 1.0f, FilmGrainSeed(*this), 1.0f, false, Vector2<int>(0, 0),
                                true, 0.5f);
    const IntRect area = work.Bounds();
    const double total = static_cast<double>(area.Width()) * area.Height();
    double done = 0;
    // The field a row at a time: several pixels per operation, the same samples as one at a time.
    const int width = area.Width() > 0 ? area.Width() : 0;
    std::vector<float> xs(width), ys(width), noise(width);
    // Coordinates are image positions, not offsets in the band, so the grain continues without a
    // seam from one band or block to the next.
    for (int i = 0; i < width; ++i) xs[i] = static_cast<float>(area.left + i);
    for (int y = area.top; y < area.bottom; ++y) {
        TestAbort(p->abortTester);
        std::fill(ys.begin(), ys.end(), static_cast<float>(y));
        field.SampleMany(xs.data(), ys.data(), width, noise.data());
        float* g = work.PixelAt(area.left, y);
        for (int i = 0; i < width; ++i, g += work.pixelStep) {
            const float D = *g;
            // The strength depends on the gray before grain. With D = 0.5, strength 0.4, gain 0.5
            // and shaped noise -0.5, the pixel becomes 0.5 - 0.1 = 0.4.
            const float t = response.Strength(D);
            const float n = response.Shape(noise[i]);
            *g = Clamp01(D + t * response.gain * n);
        }
        done += area.Width();
        range.Update(done / total);
    }
}

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyInkColor(RenderParameters<T>* p, ProgressRange& range,
                                                        const Image<float>& work, Image<T>& output)
{
    const FilterParameters& P = *p->parameters;
    // When the host applies the result in a new layer, the effect is written at full strength and
    // Intn is not read.
    const bool newLayer = pGenFilter && pGenFilter->host && pGenFilter->host->ApplyingInNewLayer();
    const float blend =
        newLayer ? 1.0f : static_cast<float>(P.GetParameter<double>(KvKey("Intn")) * static_cast<double>(0.01f));

    // Both paths walk only where the work image reaches, so nothing is read outside it.
    const IntRect area = output.Bounds().Intersection(work.Bounds());
    if (area.IsEmpty()) return;
    const double total = static_cast<double>(area.Width()) * area.Height();
    double done = 0;

    // Gray output takes no ink. An output sample of 0.2 and a work gray of 0.6 at a blend of 0.5
    // give 0.4.
    if (output.space == COLOR_SPACE_GRAY) {
        for (int y = area.top; y < area.bottom; ++y) {
            TestAbort(p->abortTester);
            T* o = output.PixelAt(area.left, y);
            const float* g = work.PixelAt(area.left, y);
            for (int x = area.left; x < area.right; ++x, o += output.pixelStep, g += work.pixelStep) {
                const float v = FilmSamples<T>::ToUnit(o[0]);
                o[0] = FilmSamples<T>::FromUnit(v + (g[0] - v) * blend);
            }
            done += area.Width();
            range.Update(done / total);
        }
        return;
    }

    const PixelOrganization inkOrganization = PixelOrganization::Make(output.space, output.colorChannels, false);
    InkToning toning;
    toning.first = ReadInk(P, KvKey("BW1c"), KvKey("BW1s"), KvKey("BW1p"), inkOrganization);
    toning.second = ReadInk(P, KvKey("BW2c"), KvKey("BW2s"), KvKey("BW2p"), inkOrganization);
    toning.channels = output.colorChannels < 3 ? output.colorChannels : 3;
    toning.blend = blend;
    // The offset of the first colour, so a row starts at colour samples even where another channel
    // precedes them.
    const int first = output.Organization().ColorIndex(0);

    for (int y = area.top; y < area.bottom; ++y) {
        TestAbort(p->abortTester);
        ToneRow(toning, work.PixelAt(area.left, y), work.pixelStep, output.PixelAt(area.left, y) + first,
                output.pixelStep, area.Width());
        done += area.Width();
        range.Update(done / total);
    }
}

template class BlackAndWhiteMainRenderStageTask<unsigned char>;
template class BlackAndWhiteMainRenderStageTask<unsigned short>;
template class BlackAndWhiteMainRenderStageTask<float>;
