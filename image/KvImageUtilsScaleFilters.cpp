/*
 * Scales in two separate passes: source rows are first resampled to the destination's columns in
 * an intermediate image, then that image's columns are resampled to the destination's rows. The
 * three public functions differ in the KernelSetup they build; TwoPassScale asks it for the Taps
 * of each column and row once, and Combine turns tap pixels into samples. Bicubic and Lanczos
 * weights come from a lookup table filled before the passes start, while bilinear carries a
 * fraction instead.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/KvImageUtilsScale.h"
#include "image/KvImageUtilsScaleSupport.h"

namespace KvImageUtils {

using scale_detail::RoundClamp;
using scale_detail::TruncatePosition;

namespace {

enum class Kind { Bilinear, Bicubic, Lanczos };

// The taps of one destination column (or row): positions already moved inside, in summation order.
struct Taps {
    int count = 0;
    int at[8] = {};
    float weight[8] = {};
    float fraction = 0;  // bilinear only
};

inline int ClampInt(long long v, int lo, int hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

// Truncated table index of a scaled distance, clamped to the table.
inline int TableIndex(float q)
{
    // The negated test also catches NaN, giving entry 0. The upper test comes before the cast, so
    // a huge distance can't overflow the integer and lands on the last of the 10000 entries.
    if (!(q > 0)) return 0;
    if (q >= 9999.0f) return 9999;
    return static_cast<int>(q);
}

struct KernelSetup {
    Kind kind;
    std::vector<float> table;  // Catmull-Rom or the two-lobe window
    float lanczosSpan = 2;      // 2 * lobeScale

    // Taps for position g; `lo`..`hi` is the range the tap positions are clamped into.
    Taps For(float g, int lo, int hi) const
    {
        Taps t;
        const int n = TruncatePosition(g);
        if (kind == Kind::Bilinear) {
            t.count = 2;
            t.fraction = std::fabs(g - static_cast<float>(n));
            t.at[0] = ClampInt(n, lo, hi);
            t.at[1] = ClampInt(static_cast<long long>(n) + 1, lo, hi);
            return t;
        }
        static const int cubicOrder[4] = {-1, 0, 1, 2};
        // The four inner taps come first, then the outer ones. Combine adds in this order, and
        // since float addition depends on order, rearranging the list can change the low bits of
        // the result.
        static const int lanczosOrder[8] = {-1, 0, 1, 2, -2, 3, -3, 4};
        const int* order = kind == Kind::Bicubic ? cubicOrder : lanczosOrder;
        t.count = kind == Kind::Bicubic ? 4 : 8;
        for (int k = 0; k < t.count; ++k) {
            const long long tap = static_cast<long long>(n) + order[k];
            const float delta = std::fabs(g - static_cast<float>(tap));
            // Bicubic: the table spans distances 0 to 2, so 0.5 gives 0.25 * 9999 = 2499.75 and
            // entry 2499. Lanczos with lobeScale 2 has a span of 4, so distance 1 reaches that
            // same entry.
            const float q = kind == Kind::Bicubic ? delta * 0.5f * 9999.0f : delta / lanczosSpan * 9999.0f;
            t.weight[k] = table[TableIndex(q)];
            // The weight above uses the unclamped tap; only the position read is moved, so an edge
            // pixel is counted once for each tap that falls beyond it.
            t.at[k] = ClampInt(tap, lo, hi);
        }
        return t;
    }
};

// One output sample from the tap pixels s[0..count).
template <typename T>
inline T Combine(const Taps& t, Kind kind, const T* const* s, int channel)
{
    if (kind == Kind::Bilinear) {
        const int A = s[0][channel];
        const int B = s[1][channel];
        // The samples are widened to int so that B - A may be negative. The step is truncated
        // toward A: 10 to 20 at fraction 0.25 gives 12, and 20 to 10 gives 18.
        const int v = A + static_cast<int>(static_cast<float>(B - A) * t.fraction);
        return RoundClamp<T>(static_cast<float>(v));
    }
    float sum = static_cast<float>(s[0][channel]) * t.weight[0];
    for (int k = 1; k < t.count; ++k) sum += static_cast<float>(s[k][channel]) * t.weight[k];
    return RoundClamp<T>(sum);
}

template <typename T>
void TwoPassScale(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                  const KernelSetup& kernel, const char* name)
{
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return;
    scale_detail::RequireScalable(dst, src, dstArea, name);
    if (srcArea.IsEmpty()) throw std::invalid_argument(std::string(name) + ": empty source area");
    // The channel loops below index source, intermediate and destination pixels with one count.
    if (src.channelsUsed != dst.channelsUsed)
        throw std::invalid_argument(std::string(name) + ": source and destination organisations differ");
    // The bilinear kernel clamps into the source area; kept inside the source too so that nothing outside
    // the image is read.
    const IntRect sb = src.Bounds();
    const IntRect clampRect = kernel.kind == Kind::Bilinear ? srcArea.Intersection(sb) : sb;
    if (clampRect.IsEmpty()) throw std::invalid_argument(std::string(name) + ": source area outside the source");

    const double sx = static_cast<double>(srcArea.Width()) / static_cast<double>(dstArea.Width());
    const double sy = static_cast<double>(srcArea.Height()) / static_cast<double>(dstArea.Height());
    const int W = db.Width();
    const int H = db.Height();
    const int channels = dst.channelsUsed;

    // Destination columns by the source area's rows.
    Image<T> mid(dst.Organization(), IntRect(db.left, srcArea.top, db.right, srcArea.bottom));

    // One set of taps per destination column, reused for each source row. With sx = 2 and db.left
    // = 10, column 0 sits at 20 and column 1 at 22.
    std::vector<Taps> columns(static_cast<size_t>(W));
    const double xBase = db.left * sx + 0;
    for (int i = 0; i < W; ++i)
        columns[i] = kernel.For(static_cast<float>(i * sx + xBase), clampRect.left, clampRect.right - 1);

    const T* s[8];
    for (int r = srcArea.top; r < srcArea.bottom; ++r) {
        // Rows of srcArea that lie outside the clamping rectangle repeat its edge row, so the
        // intermediate image is filled completely.
        const T* row = src.RowStart(ClampInt(r, clampRect.top, clampRect.bottom - 1));
        T* out = mid.RowStart(r);
        for (int i = 0; i < W; ++i, out += mid.pixelStep) {
            const Taps& t = columns[i];
            for (int k = 0; k < t.count; ++k) s[k] = row + static_cast<ptrdiff_t>(t.at[k] - sb.left) * src.pixelStep;
            for (int c = 0; c < channels; ++c) out[c] = Combine<T>(t, kernel.kind, s, c);
        }
    }

    std::vector<Taps> rows(static_cast<size_t>(H));
    const double yBase = db.top * sy + 0;
    for (int j = 0; j < H; ++j) {
        Taps t = kernel.For(static_cast<float>(yBase + j * sy), clampRect.top, clampRect.bottom - 1);
        // The intermediate image holds only srcArea's rows. Bicubic and Lanczos taps were clamped
        // to the whole source, so without this second clamp they could still fall outside it.
        for (int k = 0; k < t.count; ++k) t.at[k] = ClampInt(t.at[k], srcArea.top, srcArea.bottom - 1);
        rows[j] = t;
    }
    for (int i = 0; i < W; ++i) {
        const int x = db.left + i;
        for (int j = 0; j < H; ++j) {
            const Taps& t = rows[j];
            for (int k = 0; k < t.count; ++k) s[k] = mid.PixelAt(x, t.at[k]);
            T* out = dst.PixelAt(x, db.top + j);
            for (int c = 0; c < channels; ++c) out[c] = Combine<T>(t, kernel.kind, s, c);
        }
    }
}

}  // namespace

template <typename T>
void ScaleImageBilinear(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea)
{
    KernelSetup k{Kind::Bilinear, {}, 2};
    TwoPassScale(dst, src, srcArea, dstArea, k, "ScaleImageBilinear");
}

template <typename T>
void ScaleImageBicubic(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea)
{
    if (dst.Bounds().IsEmpty()) return;
    KernelSetup k{Kind::Bicubic, std::vector<float>(kWeightTableSize, 0.0f), 2};
    scale_detail::FillCatmullRomTable(k.table);
    TwoPassScale(dst, src, srcArea, dstArea, k, "ScaleImageBicubic");
}

template <typename T>
void ScaleImageLanczos(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                       int lobeScale)
{
    if (dst.Bounds().IsEmpty()) return;
    if (lobeScale < 1) throw std::invalid_argument("ScaleImageLanczos: lobe scale below 1");
    KernelSetup k{Kind::Lanczos, std::vector<float>(kWeightTableSize, 0.0f), 2.0f * static_cast<float>(lobeScale)};
    const float inverse = 1.0f / static_cast<float>(lobeScale);
    // x is the distance divided by lobeScale, 0 to 2 over the table. Weights shrink by the same
    // factor because a wider window gives more taps a large weight: with lobeScale 2 the peak is
    // 0.5.
    for (int i = 0; i < kWeightTableSize; ++i) {
        const float x = static_cast<float>(i + i) / 9999.0f;
        k.table[i] = scale_detail::TwoLobeWindow(x) * inverse;
    }
    TwoPassScale(dst, src, srcArea, dstArea, k, "ScaleImageLanczos");
}

#define KV_SCALE_FILTERS(T)                                                                                  \
    template void ScaleImageBilinear<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&);         \
    template void ScaleImageBicubic<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&);          \
    template void ScaleImageLanczos<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&, int);
KV_SCALE_FILTERS(unsigned char)
KV_SCALE_FILTERS(unsigned short)
#undef KV_SCALE_FILTERS

}  // namespace KvImageUtils
