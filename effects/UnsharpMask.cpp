/*
 * Sharpens an image by moving pixels away from their blurred values. Both entry points first run a
 * Gaussian blur over the first half of the progress range, then hand the original and the blur to
 * one shared per-pixel pass for the second half. They differ in where the blur lives: either in
 * the target, which is then overwritten, or in a scratch image, so that the source can be
 * overwritten instead. The blur has to be complete before the pass starts, because each row reads
 * it while rows run in parallel.
 */
#include "effects/UnsharpMask.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "effects/GaussianBlur.h"
#include "image/ParallelFor.h"

namespace KvImageUtils {

namespace {

// The order matters: Sharpen uses the numeric value of each kind as an index into its table of
// scaled channel counts.
enum class Brightness { None, Rgb, Third, Cmyk, First };

// Too few colour channels give None, so the fixed channel indices used by BrightnessAt and Sharpen
// always refer to entries that were filled in.
Brightness BrightnessOf(const PixelOrganization& o)
{
    switch (o.space) {
    case COLOR_SPACE_RGB:
        return o.colorChannels >= 3 ? Brightness::Rgb : Brightness::None;
    case COLOR_SPACE_HSB:
        return o.colorChannels >= 3 ? Brightness::Third : Brightness::None;
    case COLOR_SPACE_CMYK:
        return o.colorChannels >= 4 ? Brightness::Cmyk : Brightness::None;
    case COLOR_SPACE_LAB:
    case COLOR_SPACE_GRAY:
    case COLOR_SPACE_DUOTONE:
        return o.colorChannels >= 1 ? Brightness::First : Brightness::None;
    default:
        return Brightness::None;
    }
}

// ci maps a channel number to its sample position within the pixel, so the formulas don't depend
// on how the samples are stored. For Cmyk, samples 0.5, 0.5, 0.5 and 0.8 give 0.5 * 0.8 = 0.4.
template <typename T>
double BrightnessAt(Brightness kind, const T* p, const int* ci)
{
    switch (kind) {
    case Brightness::Rgb:
        return 0.299 * p[ci[0]] + 0.587 * p[ci[1]] + 0.114 * p[ci[2]];
    case Brightness::Third:
        return p[ci[2]];
    case Brightness::Cmyk:
        return (0.299 * p[ci[0]] + 0.587 * p[ci[1]] + 0.114 * p[ci[2]]) * p[ci[3]];
    case Brightness::First:
        return p[ci[0]];
    case Brightness::None:
        break;
    }
    return 0.0;
}

// Inlined into the per-pixel loop.
inline __attribute__((always_inline)) double Weight(double difference, double threshold)
{
    // The sign is dropped here; the callers multiply by the signed difference, which restores the
    // direction. A difference of -0.1 at threshold 0.1 gives a = 0, t = 0.5 and weight 0.5.
    const double a = std::fabs(difference) - threshold;
    if (a < -50.0 / 255.0) return 0.0;
    if (a > 50.0 / 255.0) return 1.0;
    const double t = (a + 50.0 / 255.0) / (100.0 / 255.0);
    return t * t * (3.0 - 2.0 * t);
}

// Each pixel of rect (that all three images hold) of `out` from the same pixel of `source` and of `blurred`; out may
// be either of them, since a pixel's samples are all read before it is written.
template <typename T>
void Sharpen(const Image<T>& source, const Image<T>& blurred, Image<T>& out, const IntRect& rect, double amount,
             double threshold, bool brightnessOnly, ProgressUpdateSink* sink, double m, double end)
{
    // Only pixels the images hold.
    const IntRect area =
        rect.Intersection(source.Bounds()).Intersection(blurred.Bounds()).Intersection(out.Bounds());
    // Returning here also keeps a zero height out of the progress division below.
    if (area.IsEmpty()) return;

    const PixelOrganization org = out.Organization();
    int ci[Pixel<T>::MaxSamples];
    const int colors = org.colorChannels < Pixel<T>::MaxSamples ? org.colorChannels : Pixel<T>::MaxSamples;
    for (int c = 0; c < colors; ++c) ci[c] = org.ColorIndex(c);
    const Brightness kind = BrightnessOf(org);
    // Indexed in enum order. Third starts at channel 2 and scales just that one; the other kinds
    // start at channel 0.
    const int scaled[] = {0, 3, 1, 4, 1};  // channels scaled by f for each Brightness kind
    const int firstScaled = kind == Brightness::Third ? 2 : 0;
    const int lastScaled = firstScaled + scaled[static_cast<int>(kind)];
    const int height = area.Height();

    // Where out is not the blurred image, the samples the sharpening leaves take the blur, as they would in place.
    bool written[Pixel<T>::MaxSamples] = {};
    // Marks sample positions, not channel numbers. With brightnessOnly and kind None nothing is
    // marked, so a separate output takes the blur in every sample.
    if (!brightnessOnly)
        for (int c = 0; c < colors; ++c) written[ci[c]] = true;
    else if (kind != Brightness::None)
        for (int c = firstScaled; c < lastScaled; ++c) written[ci[c]] = true;
    int blurKept[Pixel<T>::MaxSamples];
    int blurKeptCount = 0;
    if (&out != &blurred)
        for (int k = 0; k < out.SamplesPerPixel() && k < Pixel<T>::MaxSamples; ++k)
            if (!written[k]) blurKept[blurKeptCount++] = k;

    // Rows side by side on the global pool; each row is reported done from the calling thread only, so
    // that the values rise, and the last report is the end.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> rowsDone{0};
    // A plain int is enough, since worker threads other than the caller never touch it.
    int reported = 0;
    const int run = ParallelRunFor(static_cast<long long>(area.Width()) * out.pixelStep);
    ParallelFor(height, run, [&](int row) {
        const int y = area.top + row;
        const T* s = source.PixelAt(area.left, y);
        const T* b = blurred.PixelAt(area.left, y);
        T* o = out.PixelAt(area.left, y);
        for (int x = area.left; x < area.right;
             ++x, s += source.pixelStep, b += blurred.pixelStep, o += out.pixelStep) {
            if (!brightnessOnly) {
                for (int c = 0; c < colors; ++c) {
                    const double sv = s[ci[c]];
                    // With sample 0.6, blur 0.3, threshold 0 and amount 0.5, d = 0.3 lies above
                    // the band, so the weight is 1 and the result 0.75. The result is not clamped.
                    const double d = sv - b[ci[c]];
                    o[ci[c]] = static_cast<T>(sv + Weight(d, threshold) * amount * d);
                }
            } else if (kind != Brightness::None) {
                const double ys = BrightnessAt(kind, s, ci);
                const double yb = BrightnessAt(kind, b, ci);
                const double d = ys - yb;
                // One factor for all scaled channels keeps their ratios. Brightness 0.5 against a
                // blurred 0.2, with weight and amount 1, gives f = 0.8 / 0.5 = 1.6. Zero or
                // negative brightness can't be divided by usefully, so the source samples are
                // kept.
                const double f = ys > 0.0 ? (ys + Weight(d, threshold) * amount * d) / ys : 1.0;
                for (int c = firstScaled; c < lastScaled; ++c) o[ci[c]] = static_cast<T>(s[ci[c]] * f);
            }
            // The source is read only at written samples, so these may come after.
            for (int k = 0; k < blurKeptCount; ++k) o[blurKept[k]] = b[blurKept[k]];
        }
        const int done = rowsDone.fetch_add(1) + 1;
        if (std::this_thread::get_id() == caller) {
            ReportProgress(sink, m, end, static_cast<double>(done) / height);
            reported = done;
        }
    });
    // Needed when another thread finished the last row, or the caller ran none; skipped if the
    // caller has already reported the full height.
    if (reported < height) ReportProgress(sink, m, end, 1.0);
}

}  // namespace

template <typename T>
KvResult UnsharpMask(const Image<T>& source, Image<T>& target, const IntRect& rect, double sigma, double amount,
                     double threshold, bool brightnessOnly, AbortTester& abort, ProgressUpdateSink* sink,
                     double start, double end)
{
    // Sharpen applies the output's channel positions to all three images, so the layouts must
    // agree. Bounds may differ, because it works on their intersection.
    if (!(source.Organization() == target.Organization())) return KV_RESULT_GENERAL_ERROR;
    const double m = start + (end - start) / 2;
    const KvResult blurred = GaussianBlur(target, sigma, abort, true, sink, start, m);
    if (blurred.code != KV_RESULT_SUCCESS) return blurred;
    // The target is both blur and output, so samples that are not sharpened already hold the blur
    // and need no copying.
    Sharpen(source, target, target, rect, amount, threshold, brightnessOnly, sink, m, end);
    return KV_RESULT_SUCCESS;
}

template <typename T>
KvResult UnsharpMaskInPlace(Image<T>& image, Image<T>& scratch, const IntRect& rect, double sigma, double amount,
                            double threshold, bool brightnessOnly, AbortTester& abort, ProgressUpdateSink* sink,
                            double start, double end)
{
    // Equal bounds are required as well, because the fallback below copies row by row using the
    // image's bounds for both.
    if (!(scratch.Organization() == image.Organization()) || !(scratch.Bounds() == image.Bounds()))
        return KV_RESULT_GENERAL_ERROR;
    const double m = start + (end - start) / 2;
    // When the direct blur returns false, the image is copied into scratch and blurred there, over
    // the same progress range.
    if (!GaussianBlurFrom(image, scratch, sigma, abort, true, sink, start, m)) {
        const IntRect r = image.Bounds();
        const size_t bytes = sizeof(T) * static_cast<size_t>(r.Width()) * static_cast<size_t>(image.pixelStep);
        for (int y = r.top; y < r.bottom; ++y) std::memcpy(scratch.RowStart(y), image.RowStart(y), bytes);
        const KvResult blurred = GaussianBlur(scratch, sigma, abort, true, sink, start, m);
        if (blurred.code != KV_RESULT_SUCCESS) return blurred;
    }
    // The image is both source and output here, while scratch stays unchanged as the blur.
    Sharpen(image, scratch, image, rect, amount, threshold, brightnessOnly, sink, m, end);
    return KV_RESULT_SUCCESS;
}

double UnsharpWeight(double difference, double threshold) { return Weight(difference, threshold); }

// The template bodies are visible only in this source, so a further sample type needs its own
// instantiation here to link.
template KvResult UnsharpMask<float>(const Image<float>&, Image<float>&, const IntRect&, double, double, double, bool,
                                     AbortTester&, ProgressUpdateSink*, double, double);
template KvResult UnsharpMaskInPlace<float>(Image<float>&, Image<float>&, const IntRect&, double, double, double, bool,
                                            AbortTester&, ProgressUpdateSink*, double, double);

}  // namespace KvImageUtils
