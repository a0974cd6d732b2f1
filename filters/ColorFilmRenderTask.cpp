/*
 * Renders one block: Process copies the input with a margin into a float work image, changes the
 * colours there and blends the result over the input in the output. Steps that work from their own
 * rows run band by band, in two runs. Blur and sharpening sit between the runs because they reach
 * across band borders, so the first run has to finish before them and the clamp, grain and blend
 * have to wait for them. The progress shares are worked out from the parameters before any step
 * starts.
 */
#include <algorithm>
#include <functional>
#include <memory>

#include "effects/BlurAndSharpen.h"
#include "effects/DustAndScratches.h"
#include "effects/curves/ToneCurve.h"
#include "effects/Vignette.h"
#include "filters/ColorFilmCurves.h"
#include "filters/ColorFilmGrain.h"
#include "filters/ColorFilmRenderPipeline.h"
#include "filters/ColorFilter.h"
#include "filters/FilmStrip.h"
#include "filters/GrainResponse.h"
#include "framework/FilterParameters.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/SilvaneFilter.h"
#include "image/KvImageUtilsMask.h"

ColorFilmStepRanges ColorFilmStepRanges::For(const FilterParameters& p)
{
    // Each optional step counts as 1 when its settings turn it on and 0 otherwise; the same number
    // later sizes its range.
    const int blur = blur_sharpen_detail::BlurOpacity(p) > 0.0f ? 1 : 0;
    const int sharpen = p.GetParameter<double>(KvKey("CFsa")) > 0 ? 1 : 0;
    const int dust = (p.GetParameter<int>(KvKey("DSst")) != 0 || p.GetParameter<int>(KvKey("DSss")) != 0) ? 1 : 0;
    // With every option off n is 5 and a step gets 0.2; with blur, sharpening and dust n is 8 and
    // a step gets 0.125.
    const int n = std::max(1, 4 + blur + sharpen + 1 + dust);
    const double u = 1.0 / n;
    ColorFilmStepRanges r;
    r.vignette = {0.0, u};
    r.strips = {u, 2 * u};
    r.curve = {2 * u, 3 * u};
    r.colorFilter = {3 * u, 4 * u};
    // A step that is off gets an empty range and the next one starts at the same point: with only
    // sharpening on, n is 6, blur runs from 4/6 to 4/6 and sharpening from 4/6 to 5/6.
    r.blur = {4 * u, 4 * u + blur * u};
    r.sharpen = {r.blur.end, r.blur.end + sharpen * u};
    r.grain = {r.sharpen.end, r.sharpen.end + u};
    // Ends at 1.0 itself, not at a sum of shares, so rounding cannot leave the total short.
    r.dust = {r.grain.end, 1.0};
    return r;
}

namespace {

// Converts the input to unit floats over work's bounds. Those bounds must lie inside the input's,
// as the pointers are stepped without a check; Process ensures it by intersecting the area with
// the source.
template <typename T>
void FillWork(const Image<T>& input, Image<float>& work)
{
    const IntRect r = work.Bounds();
    const PixelOrganization in = input.Organization();
    const PixelOrganization out = work.Organization();
    // With equal layouts the samples, alpha included, are converted in memory order; otherwise
    // each colour is looked up by its index on both sides.
    const bool whole = in.Matches(out) && in.samplesPerPixel == out.samplesPerPixel &&
                       (!in.hasAlpha || in.alphaLast == out.alphaLast);
    // Only colours present on both sides are converted, so neither pixel is indexed past its own
    // colours.
    const int colors = std::min(in.colorChannels, out.colorChannels);
    const bool alpha = in.hasAlpha && out.hasAlpha;
    for (int y = r.top; y < r.bottom; ++y) {
        const T* s = input.PixelAt(r.left, y);
        float* d = work.RowStart(y);
        for (int x = r.left; x < r.right; ++x, s += input.pixelStep, d += work.pixelStep) {
            if (whole) {
                for (int c = 0; c < out.samplesPerPixel; ++c) d[c] = FilmSamples<T>::ToUnit(s[c]);
                continue;
            }
            for (int c = 0; c < colors; ++c) d[out.ColorIndex(c)] = FilmSamples<T>::ToUnit(s[in.ColorIndex(c)]);
            if (alpha) d[out.AlphaIndex()] = FilmSamples<T>::ToUnit(s[in.AlphaIndex()]);
        }
    }
}

// Blur and sharpening can push colours out of range, and the grain's HSB steps expect [0, 1].
// Alpha is not touched.
void ClampColors(Image<float>& work)
{
    const IntRect r = work.Bounds();
    const PixelOrganization o = work.Organization();
    for (int y = r.top; y < r.bottom; ++y) {
        float* px = work.RowStart(y);
        for (int x = r.left; x < r.right; ++x, px += work.pixelStep)
            for (int c = 0; c < o.colorChannels; ++c) {
                float& v = px[o.ColorIndex(c)];
                v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            }
    }
}

template <typename T>
T Blend(T o, float w, float intensity)
{
    const float unit = FilmSamples<T>::ToUnit(o);
    return FilmSamples<T>::FromUnit((w - unit) * intensity + unit);
}

// The float pipeline keeps values outside [0, 1].
template <>
float Blend<float>(float o, float w, float intensity)
{
    // w is already clamped, so only o can bring in a value out of range: o 1.4, w 1 and intensity
    // 0.5 give 1.2.
    return (w - o) * intensity + o;
}

// Expects output to hold the input's pixels already, since they are what the result is mixed with.
// Pixels outside work, and alpha everywhere, keep those values.
template <typename T>
void BlendInto(const Image<float>& work, float intensity, Image<T>& output)
{
    const IntRect r = output.Bounds().Intersection(work.Bounds());
    if (r.IsEmpty()) return;
    const PixelOrganization o = output.Organization();
    for (int y = r.top; y < r.bottom; ++y) {
        const float* w = work.PixelAt(r.left, y);
        T* d = output.PixelAt(r.left, y);
        for (int x = r.left; x < r.right; ++x, w += work.pixelStep, d += output.pixelStep)
            for (int c = 0; c < o.colorChannels; ++c) {
                // One index serves both images because Process makes work in the output's
                // organisation.
                const int i = o.ColorIndex(c);
                d[i] = Blend<T>(d[i], w[i], intensity);
            }
    }
}

// Frees the work image's memory on every way out of the task.
struct WorkImage {
    explicit WorkImage(const PixelOrganization& o, const IntRect& r) : image(new Image<float>(o, r)) {}
    ~WorkImage() { delete image; }
    // Two holders of one pointer would delete the image twice.
    WorkImage(const WorkImage&) = delete;
    WorkImage& operator=(const WorkImage&) = delete;
    Image<float>* image;
};

}  // namespace

template <typename T>
void ColorFilmMainRenderStageTask<T>::Process()
{
    if (!this->output) return;
    RenderParameters<T>* p = this->parameters;
    if (p->abortTester) p->abortTester->TestThrow();
    Image<T>& out = *this->output;
    const IntRect square = out.Bounds();
    const Image<T>* source = input.Get(p);
    if (!source || !p->parameters) return;

    const FilterParameters& params = *p->parameters;
    const ColorFilmStepRanges shares = ColorFilmStepRanges::For(params);
    ProgressUpdateSink* sink = this->progress.get();
    ProgressRange vignetteRange(sink, shares.vignette.start, shares.vignette.end);
    ProgressRange stripRange(sink, shares.strips.start, shares.strips.end);
    ProgressRange curveRange(sink, shares.curve.start, shares.curve.end);
    ProgressRange filterRange(sink, shares.colorFilter.start, shares.colorFilter.end);
    ProgressRange blurRange(sink, shares.blur.start, shares.blur.end);
    ProgressRange sharpenRange(sink, shares.sharpen.start, shares.sharpen.end);
    ProgressRange grainRange(sink, shares.grain.start, shares.grain.end);
    ProgressRange dustRange(sink, shares.dust.start, shares.dust.end);

    // The margin gives the focus step real neighbours at the square's edges. A square from 0 to
    // 1000 with margin 20 asks for -20 to 1020, and a source starting at 0 cuts that to 0 to 1020.
    IntRect area = square.Expanded(FilmInputMargin(params));
    if (p->mask) area = area.Intersection(p->mask->Bounds());
    area = area.Intersection(source->Bounds());
    // Stays null when the area is empty, for instance when the mask misses the block; the colour
    // steps are then skipped, but the second run still fills the output.
    std::unique_ptr<WorkImage> held;
    if (!area.IsEmpty()) held.reset(new WorkImage(out.Organization(), area));
    Image<float>* work = held ? held->image : nullptr;

    // The steps before the focus step, each band of the work image through all of them while it is in the cache;
    // the focus step spreads its own lines over the threads.
    if (work) {
        // Each band is filled first and then changed in place through views of the same rows. A
        // step added here may read only its own rows, as the neighbouring ones may be unfilled or
        // at another step.
        FilmRunInBands(area, static_cast<long long>(area.Width()) * work->pixelStep,
                       {{nullptr,
                         [&](const IntRect& rows, ProgressRange&) {
                             Image<float> band(*work, rows);
                             FillWork(*source, band);
                         }},
                        {&vignetteRange,
                         [&](const IntRect& rows, ProgressRange& r) {
                             Image<float> band(*work, rows);
                             Vignette<T>(p, r, band);
                         }},
                        {&stripRange,
                         [&](const IntRect& rows, ProgressRange& r) {
                             Image<float> band(*work, rows);
                             FilmStrip(p, r, band);
                         }},
                        {&curveRange,
                         [&](const IntRect& rows, ProgressRange& r) {
                             Image<float> band(*work, rows);
                             GammaAndCurve(p, r, band);
                         }},
                        {&filterRange, [&](const IntRect& rows, ProgressRange& r) {
                             Image<float> band(*work, rows);
                             ColorFilter(p, r, band);
                         }}});
        // The margin of the input was last needed by FillWork; from here the source is read for
        // the square alone. It is fetched again so that the pointer matches what input holds after
        // this call.
        input.KeepSquare(square);
        source = input.Get(p);
        BlurAndSharpen<T>(p, blurRange, sharpenRange, *work, true, square);
    }

    // Then the square band by band: the input copied in, the clamp and grain of its own work pixels (the margin
    // needs neither), the blend by the output intensity, dust and scratches, the mask.
    const IntRect kept = work ? work->Bounds().Intersection(square) : IntRect();
    // In a new layer the 'Intn' setting is passed over and the result replaces the input in full;
    // otherwise 75 becomes 0.75. Without a filter or host the setting applies.
    const bool newLayer = pGenFilter && pGenFilter->host && pGenFilter->host->ApplyingInNewLayer();
    const float intensity = newLayer ? 1.0f : static_cast<float>(params.GetParameter<double>(KvKey("Intn")) * 0.01);
    // Runs a step on the part of a band that has work pixels. Without a work image kept is empty,
    // so the return comes before work is dereferenced.
    auto onWork = [&](const IntRect& rows, const std::function<void(Image<float>&)>& step) {
        const IntRect r = rows.Intersection(kept);
        if (r.IsEmpty()) return;
        Image<float> band(*work, r);
        step(band);
    };
    // The order matters: the copy supplies what the blend mixes with, the clamp precedes the
    // grain, and dust follows the blend so that the intensity does not weaken it. The mask comes
    // last and so covers the dust too.
    FilmRunInBands(square, static_cast<long long>(square.Width()) * out.pixelStep,
                   {{nullptr,
                     [&](const IntRect& rows, ProgressRange&) {
                         Image<T> band(out, rows);
                         FilmCopyInput(*source, band);
                     }},
                    {nullptr, [&](const IntRect& rows, ProgressRange&) { onWork(rows, ClampColors); }},
                    {&grainRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         onWork(rows, [&](Image<float>& band) { Grain(p, r, band); });
                     }},
                    {nullptr,
                     [&](const IntRect& rows, ProgressRange&) {
                         // The output then keeps the copied input, on which dust and mask still
                         // run.
                         if (!work) return;
                         Image<T> band(out, rows);
                         BlendInto(*work, intensity, band);
                     }},
                    {&dustRange,
                     [&](const IntRect& rows, ProgressRange& r) {
                         Image<T> band(out, rows);
                         DustAndScratches<T>(p, r, band);
                     }},
                    {nullptr, [&](const IntRect& rows, ProgressRange&) {
                         if (!p->mask) return;
                         Image<T> band(out, rows);
                         KvImageUtils::Mask(rows, *source, *p->mask, band);
                     }}});
}

// This and the next three methods dereference p->parameters unchecked; Process has returned by
// then if it is null.
template <typename T>
void ColorFilmMainRenderStageTask<T>::FilmStrip(RenderParameters<T>* p, ProgressRange& range, Image<float>& work)
{
    ApplyFilmStrips(*p->parameters, p->abortTester, range, work);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::GammaAndCurve(RenderParameters<T>* p, ProgressRange& range, Image<float>& work)
{
    ApplyColorFilmCurves(*p->parameters, p->abortTester, range, work);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::ColorFilter(RenderParameters<T>* p, ProgressRange& range, Image<float>& work)
{
    ApplyColorFilter(*p->parameters, p->abortTester, range, work);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::Grain(RenderParameters<T>* p, ProgressRange& range, Image<float>& work)
{
    const FilterParameters& params = *p->parameters;
    const GrainResponse response = GrainResponse::Compute(params, p->scale);
    // Returns before a seed is worked out. The grain's progress share stays reserved even so,
    // because For counts it without looking at the strength.
    if (!response.Active()) return;
    ApplyColorGrain(response, params.GetParameter<int>(KvKey("CGgc")), FilmGrainSeed(*this), p->abortTester, range,
                    work);
}

// The member bodies are visible only here, so each sample type a pipeline uses has to be
// instantiated here or linking fails.
template class ColorFilmMainRenderStageTask<unsigned char>;
template class ColorFilmMainRenderStageTask<unsigned short>;
template class ColorFilmMainRenderStageTask<float>;
