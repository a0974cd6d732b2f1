/*
 * Resizes an image to another's bounds, choosing per axis between copying, a Gaussian weighted
 * mean and bilinear interpolation. ScaleImage compares the sizes and either runs one pass or
 * routes the pixels through a temporary image, giving each pass half of the progress range.
 * Horizontal and Vertical pick the method for a single axis, and Shrink reads its source positions
 * and weights from a Footprint built once per call. The passes return result codes but let
 * std::bad_alloc escape; the public entry points turn that exception into KV_RESULT_OUT_OF_MEMORY.
 */
#include "image/KvImageUtilsMultiPass.h"

#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

#include "image/KvInterpolate.h"
#include "foundation/Pixel.h"

namespace KvImageUtils {

namespace {

// (source size - 1) / (destination size - 1), or 0.5 for a destination narrower than 2 pixels.
double AxisScale(int srcSize, int dstSize)
{
    // Covers a single destination pixel, where the division below would be by zero. Its index is
    // 0, so a stretch samples the first source position whatever the factor is, and a shrink gets
    // a window that holds just the first source pixel.
    if (dstSize < 2) return 0.5;
    // Taking one off both sizes pins the ends together: 5 source pixels onto 3 give 4 / 2 = 2, so
    // destinations 0, 1, 2 land on source 0, 2, 4.
    return static_cast<double>(srcSize - 1) / static_cast<double>(dstSize - 1);
}

template <typename T>
bool SameLayout(const Image<T>& src, const Image<T>& dst)
{
    return src.buffer.channels == dst.buffer.channels && src.pixelStep == dst.pixelStep;
}

// A shrink's weighted mean as a sample.
template <typename T>
T MeanToSample(double mean)
{
    if (std::is_same<T, float>::value) return static_cast<T>(mean);
    // Adding a half and truncating rounds integer samples to nearest: a mean of 127.5 becomes 128,
    // 127.4 becomes 127.
    const double v = mean + 0.5;
    // Written as a negated test so that a NaN also ends up as 0 instead of reaching the integer
    // cast.
    if (!(v >= 0)) return T(0);
    const double top = static_cast<double>(SampleTraits<T>::FullScale);
    if (v > top) return SampleTraits<T>::FullScale;
    return static_cast<T>(v);
}

// Every destination pixel takes the source pixel at the same relative position; never tests abort.
template <typename T>
KvResult CopyByPosition(const Image<T>& src, Image<T>& dst, ProgressUpdateSink* progress, double start, double end)
{
    const IntRect sb = src.Bounds();
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return KV_RESULT_SUCCESS;
    if (sb.Width() != db.Width() || sb.Height() != db.Height() || !SameLayout(src, dst))
        return KV_RESULT_GENERAL_ERROR;
    const int samples = dst.buffer.channels;
    typename Image<T>::LeftToRightTopToBottomIterator it(&dst);
    it.Start(progress, start, end);
    const T* in = nullptr;
    while (it.Iterating()) {
        if (it.AtRowStart()) in = src.PixelAt(sb.left, sb.top + (it.Y() - db.top));
        T* out = it.Data();
        for (int c = 0; c < samples; ++c) out[c] = in[c];
        in += src.pixelStep;
        it++;
    }
    return KV_RESULT_SUCCESS;
}

// Source positions along the reduced axis and their Gaussian weights, for one destination index.
struct Footprint {
    // Holds one entry more than there are destinations, so that the entries of index d run from
    // first[d] up to but not including first[d + 1].
    std::vector<int> first;      // index into positions / weights
    std::vector<int> positions;  // absolute source coordinates
    // Not normalised; Shrink divides by the sum of the weights it used, which also makes up for
    // windows cut off at the image edge.
    std::vector<double> weights;
};

// Taken positions floor(c - h) .. ceil(c + h) - 1 inside [lo, hi), c = lo + d * scale for each destination d.
Footprint MakeFootprint(int lo, int hi, int dstCount, double scale)
{
    Footprint f;
    const double h = 0.5 * scale;
    const double sigma = 0.25 * scale;
    f.first.resize(static_cast<size_t>(dstCount) + 1);
    for (int d = 0; d < dstCount; ++d) {
        f.first[d] = static_cast<int>(f.positions.size());
        const double c = lo + d * scale;
        const double from = std::floor(c - h);
        const double to = std::ceil(c + h);
        // Clipping keeps every position inside the source. With lo = 0, hi = 5 and scale 2,
        // destination 0 would start at -1 and takes only pixel 0, destination 1 takes 1 and 2,
        // destination 2 takes 3 and 4.
        const int a = from < lo ? lo : static_cast<int>(from);
        const int b = to > hi ? hi : static_cast<int>(to);
        for (int u = a; u < b; ++u) {
            const double du = u - c;
            const double dv = 0;  // the kept axis maps whole pixels onto whole pixels
            f.positions.push_back(u);
            // In that example sigma is 0.5: pixel 2 lies on the centre of destination 1 and weighs
            // 1, while pixel 1 weighs exp(-2), about 0.135.
            f.weights.push_back(std::exp(-(du * du + dv * dv) / (2 * (sigma * sigma))));
        }
    }
    f.first[dstCount] = static_cast<int>(f.positions.size());
    return f;
}

// Reduces one axis by replacing each destination pixel with the weighted mean of its Footprint
// entries; the other axis must have equal sizes. One Footprint serves all lines because the
// weights depend only on the index along the reduced axis.
template <typename T>
KvResult Shrink(const Image<T>& src, Image<T>& dst, bool horizontal, AbortTester* abort,
                ProgressUpdateSink* progress, double start, double end)
{
    const IntRect sb = src.Bounds();
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return KV_RESULT_SUCCESS;
    if (sb.IsEmpty() || !SameLayout(src, dst)) return KV_RESULT_GENERAL_ERROR;
    if (horizontal ? sb.Height() != db.Height() : sb.Width() != db.Width()) return KV_RESULT_GENERAL_ERROR;

    const double scaleX = AxisScale(sb.Width(), db.Width());
    const double scaleY = AxisScale(sb.Height(), db.Height());
    const Footprint f = horizontal ? MakeFootprint(sb.left, sb.right, db.Width(), scaleX)
                                   : MakeFootprint(sb.top, sb.bottom, db.Height(), scaleY);
    const int samples = dst.buffer.channels;
    // A line is a destination row when the width shrinks and a destination column when the height
    // shrinks, so progress and abort tests go row by row or column by column.
    const int lines = horizontal ? db.Height() : db.Width();
    const int along = horizontal ? db.Width() : db.Height();
    // Step between taken source pixels along the reduced axis, in samples.
    const ptrdiff_t step = horizontal ? src.pixelStep : src.rowStep;
    double sums[Pixel<T>::MaxSamples];
    std::vector<double> wide;
    double* sum = sums;
    if (samples > Pixel<T>::MaxSamples) {
        wide.resize(static_cast<size_t>(samples));
        sum = wide.data();
    }

    for (int line = 0; line < lines; ++line) {
        // Progress is reported before a line is worked on, so 4 lines over 0 to 1 report 0, 0.25,
        // 0.5 and 0.75.
        if (progress) progress->Update(start + static_cast<double>(line) / lines * (end - start));
        if (abort && abort->Test()) return KV_RESULT_ABORTED;
        for (int d = 0; d < along; ++d) {
            const int i = horizontal ? d : line;
            const int j = horizontal ? line : d;
            // The kept axis: the point's own whole coordinate (the sizes are equal there).
            const int keptX = horizontal ? 0 : static_cast<int>(sb.left + i * scaleX);
            const int keptY = horizontal ? static_cast<int>(sb.top + j * scaleY) : 0;
            const T* base = horizontal ? src.PixelAt(sb.left, keptY) : src.PixelAt(keptX, sb.top);
            const int origin = horizontal ? sb.left : sb.top;
            for (int c = 0; c < samples; ++c) sum[c] = 0;
            double weightSum = 0;
            for (int k = f.first[d]; k < f.first[d + 1]; ++k) {
                const double w = f.weights[k];
                const T* p = base + (f.positions[k] - origin) * step;
                for (int c = 0; c < samples; ++c) sum[c] += w * p[c];
                weightSum += w;
            }
            T* out = dst.PixelAt(db.left + i, db.top + j);
            for (int c = 0; c < samples; ++c) out[c] = MeanToSample<T>(sum[c] / weightSum);
        }
    }
    return KV_RESULT_SUCCESS;
}

template <typename T>
KvResult Stretch(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                 double start, double end)
{
    const IntRect sb = src.Bounds();
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return KV_RESULT_SUCCESS;
    if (sb.IsEmpty() || !SameLayout(src, dst) || src.channelsUsed > dst.buffer.channels)
        return KV_RESULT_GENERAL_ERROR;
    const double scaleX = AxisScale(sb.Width(), db.Width());
    const double scaleY = AxisScale(sb.Height(), db.Height());
    typename Image<T>::LeftToRightTopToBottomIterator it(&dst);
    it.Start(progress, start, end);
    while (it.Iterating()) {
        if (it.AtRowStart() && abort && abort->Test()) return KV_RESULT_ABORTED;
        // With both bounds starting at 0, three source columns onto five give scaleX 0.5:
        // destination column 3 reads position 1.5, midway between source columns 1 and 2, and
        // column 4 reads 2 exactly. A one-pixel source stays at its only position along that axis.
        const Vector2<double> point(sb.left + (it.X() - db.left) * scaleX, sb.top + (it.Y() - db.top) * scaleY);
        KvInterpolate::Interpolate(src, point, it.GetPixel());
        it++;
    }
    return KV_RESULT_SUCCESS;
}

template <typename T>
KvResult Horizontal(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                    double start, double end)
{
    const int sw = src.Width();
    const int dw = dst.Width();
    if (dw == sw) return CopyByPosition(src, dst, progress, start, end);
    if (dw < sw) return Shrink(src, dst, true, abort, progress, start, end);
    return Stretch(src, dst, abort, progress, start, end);
}

template <typename T>
KvResult Vertical(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                  double start, double end)
{
    const int sh = src.Height();
    const int dh = dst.Height();
    if (dh == sh) return CopyByPosition(src, dst, progress, start, end);
    if (dh < sh) return Shrink(src, dst, false, abort, progress, start, end);
    return Stretch(src, dst, abort, progress, start, end);
}

// Gives three entry points one shared handler for failed allocations. Stretch, Horizontal and
// Vertical fit because their parameter lists are the same, while Shrink takes an extra flag and is
// wrapped separately.
template <typename T>
KvResult Guarded(KvResult (*f)(const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, double),
                 const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress, double start,
                 double end)
{
    try {
        return f(src, dst, abort, progress, start, end);
    } catch (const std::bad_alloc&) {
        return KV_RESULT_OUT_OF_MEMORY;
    }
}

}  // namespace

template <typename T>
KvResult ScaleImage(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                    double start, double end)
{
    const IntRect sb = src.Bounds();
    const IntRect db = dst.Bounds();
    // An empty destination is tested before an empty source: with nothing to write, the call
    // succeeds even if the source has no pixels.
    if (db.IsEmpty()) return KV_RESULT_SUCCESS;
    if (sb.IsEmpty() || !SameLayout(src, dst)) return KV_RESULT_GENERAL_ERROR;
    const int sw = sb.Width(), sh = sb.Height(), dw = db.Width(), dh = db.Height();
    try {
        if (dw == sw && dh == sh) return CopyByPosition(src, dst, progress, start, end);
        // Also takes the case where one axis grows and the other stays, so the two lines below are
        // reached only when the axis that differs shrinks.
        if (dw >= sw && dh >= sh) return Stretch(src, dst, abort, progress, start, end);
        if (dw == sw) return Vertical(src, dst, abort, progress, start, end);
        if (dh == sh) return Horizontal(src, dst, abort, progress, start, end);

        const double middle = start + (end - start) * 0.5;
        if (dw > sw && dh < sh) {
            // The temporary image takes its columns from the destination and its rows from the
            // source: 100 x 50 to 200 x 25 goes through 200 x 50. Both passes compare layouts
            // again, so it has to match the channel count and pixel step of src and dst.
            Image<T> mid(src.Organization(), IntRect(db.left, sb.top, db.right, sb.bottom));
            const KvResult first = Horizontal(src, mid, abort, progress, start, middle);
            // A failed or cancelled first pass has written only to the temporary image, so dst is
            // still unchanged here.
            if (first.code != KV_RESULT_SUCCESS) return first;
            return Vertical(static_cast<const Image<T>&>(mid), dst, abort, progress, middle, end);
        }
        Image<T> mid(src.Organization(), IntRect(sb.left, db.top, sb.right, db.bottom));
        const KvResult first = Vertical(src, mid, abort, progress, start, middle);
        if (first.code != KV_RESULT_SUCCESS) return first;
        return Horizontal(static_cast<const Image<T>&>(mid), dst, abort, progress, middle, end);
    } catch (const std::bad_alloc&) {
        return KV_RESULT_OUT_OF_MEMORY;
    }
}

template <typename T>
KvResult StretchImage(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                      double start, double end)
{
    return Guarded<T>(&Stretch<T>, src, dst, abort, progress, start, end);
}

template <typename T>
KvResult ScaleImageHorizontal(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                              double start, double end)
{
    return Guarded<T>(&Horizontal<T>, src, dst, abort, progress, start, end);
}

template <typename T>
KvResult ScaleImageVertical(const Image<T>& src, Image<T>& dst, AbortTester* abort, ProgressUpdateSink* progress,
                            double start, double end)
{
    return Guarded<T>(&Vertical<T>, src, dst, abort, progress, start, end);
}

template <typename T>
KvResult ShrinkImageInOneDimension(const Image<T>& src, Image<T>& dst, bool horizontal, AbortTester* abort,
                                   ProgressUpdateSink* progress, double start, double end)
{
    try {
        return Shrink(src, dst, horizontal, abort, progress, start, end);
    } catch (const std::bad_alloc&) {
        return KV_RESULT_OUT_OF_MEMORY;
    }
}

// The template bodies are in this .cpp, so other source files can link only against the instances
// listed here; a new sample type needs its own line.
#define KV_MULTI_PASS(T)                                                                                     \
    template KvResult ScaleImage<T>(const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double,   \
                                    double);                                                                 \
    template KvResult StretchImage<T>(const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, double, \
                                      double);                                                               \
    template KvResult ScaleImageHorizontal<T>(const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*, \
                                              double, double);                                               \
    template KvResult ScaleImageVertical<T>(const Image<T>&, Image<T>&, AbortTester*, ProgressUpdateSink*,   \
                                            double, double);                                                 \
    template KvResult ShrinkImageInOneDimension<T>(const Image<T>&, Image<T>&, bool, AbortTester*,           \
                                                   ProgressUpdateSink*, double, double);
KV_MULTI_PASS(unsigned char)
KV_MULTI_PASS(unsigned short)
KV_MULTI_PASS(float)
#undef KV_MULTI_PASS

}  // namespace KvImageUtils
