/*
 * Blends, composites and fills images row by row, with separate arithmetic for each sample type. A
 * typical entry point checks its rectangles and alpha channels, then walks raw sample pointers
 * that advance by each image's pixelStep; the inner loops rely on those checks and make none of
 * their own. The masked mixes split a row into the parts before, inside and after the mask and
 * hand each to a run helper. Compositing goes through CompositeRows, which calls Over8 or Over16
 * for each pixel, and the single-pixel form at the end shares Over8 and its table. Full scale is
 * 255 for 8-bit, 32768 for 16-bit and 1 for float samples.
 */
#include "image/KvImageUtilsMask.h"

#include <cmath>
#include <cstdint>

#include "foundation/KvMath.h"
#include "image/KvImageUtilsInternal.h"

namespace KvImageUtils {

namespace {

using pixel_detail::Reject;
using pixel_detail::RequireAlpha;
using pixel_detail::RequireInside;

// ---- The masked mix ----

inline unsigned char MixSample(unsigned char u, unsigned char p, unsigned char m)
{
    // Signed int is needed because p - u can be negative. Mask 0 returns u and 255 returns p
    // exactly; between them the division truncates toward zero, so the result leans to u. With u =
    // 100, p = 200 and m = 128, 12800 / 255 is 50 and the result is 150.
    const int ui = u;
    return static_cast<unsigned char>(ui + (static_cast<int>(m) * (static_cast<int>(p) - ui)) / 255);
}

// 64-bit so that samples above full scale cannot overflow; in range it equals the 32-bit product.
inline unsigned short MixSample(unsigned short u, unsigned short p, unsigned short m)
{
    const int64_t ui = u;
    return static_cast<unsigned short>(ui + (static_cast<int64_t>(m) * (static_cast<int64_t>(p) - ui)) / 32768);
}

inline float MixSample(float u, float p, float m) { return u + (p - u) * m; }

// One run of pixels; mStep 0 repeats one mask value.
template <int N, typename T>
void MixRunN(const T* u, T* p, const T* m, int count, int32_t uStep, int32_t pStep, int32_t mStep)
{
    // N is a compile-time constant, which lets the compiler unroll the channel loop. The result
    // replaces p, so p must hold the processed samples on entry.
    for (int x = 0; x < count; ++x, u += uStep, p += pStep, m += mStep) {
        const T mv = *m;
        for (int c = 0; c < N; ++c) p[c] = MixSample(u[c], p[c], mv);
    }
}

// The same mix with the sample count known only at run time, for counts without a case in MixRun.
template <typename T>
void MixRunAny(const T* u, T* p, const T* m, int count, int32_t uStep, int32_t pStep, int32_t mStep, int n)
{
    for (int x = 0; x < count; ++x, u += uStep, p += pStep, m += mStep) {
        const T mv = *m;
        for (int c = 0; c < n; ++c) p[c] = MixSample(u[c], p[c], mv);
    }
}

template <typename T>
void MixRun(const T* u, T* p, const T* m, int count, int32_t uStep, int32_t pStep, int32_t mStep, int n)
{
    // Callers pass the parts beside the mask without testing them, and these are zero long when
    // the mask reaches the edge of the area.
    if (count <= 0) return;
    switch (n) {
    case 1: MixRunN<1>(u, p, m, count, uStep, pStep, mStep); break;
    case 2: MixRunN<2>(u, p, m, count, uStep, pStep, mStep); break;
    case 3: MixRunN<3>(u, p, m, count, uStep, pStep, mStep); break;
    case 4: MixRunN<4>(u, p, m, count, uStep, pStep, mStep); break;
    case 5: MixRunN<5>(u, p, m, count, uStep, pStep, mStep); break;
    default: MixRunAny(u, p, m, count, uStep, pStep, mStep, n); break;
    }
}

// Gives what MixRun would give for mask 0, without the arithmetic. A count of zero copies nothing.
template <typename T>
void CopyRun(const T* u, T* p, int count, int32_t uStep, int32_t pStep, int n)
{
    for (int x = 0; x < count; ++x, u += uStep, p += pStep)
        for (int c = 0; c < n; ++c) p[c] = u[c];
}

// Lets the row loops index samples 0 to n - 1 of each pixel without a test of their own.
template <typename T>
void RequireSamples(const char* operation, const Image<T>& image, int n)
{
    if (image.SamplesPerPixel() < n) Reject(operation, "image pixel has too few samples");
}

// ---- Opacity products ----

inline unsigned char OpacityProduct(unsigned char a, unsigned char b)
{
    // Full opacity is neutral, as 255 * b / 255 is b; otherwise the product rounds down, so 128
    // and 128 give 64.
    return static_cast<unsigned char>((static_cast<int>(a) * b) / 255);
}
inline unsigned short OpacityProduct(unsigned short a, unsigned short b)
{
    // The shift divides by the full scale 32768. The product is unsigned because 65535 * 65535
    // fits in 32 unsigned bits but not in a signed int.
    return static_cast<unsigned short>((static_cast<uint32_t>(a) * b) >> 15);
}
inline float OpacityProduct(float a, float b) { return a * b; }

// ---- 8-bit over ----

struct OverEntry {
    unsigned char bottomWeight;
    unsigned char alpha;
};

// [top alpha][bottom alpha] -> bottom weight floor(ba * (255 - ta) / 255) and result alpha ta + weight.
struct OverTable {
    OverEntry entry[256][256];
    OverTable()
    {
        for (int ta = 0; ta < 256; ++ta)
            for (int ba = 0; ba < 256; ++ba) {
                // The weight is at most 255 - ta, so ta + bw never exceeds 255 and both values fit
                // a byte. For ta = 128 and ba = 200 the weight is 25400 / 255 = 99 and the result
                // alpha 227.
                const int bw = ba * (255 - ta) / 255;
                entry[ta][ba] = OverEntry{static_cast<unsigned char>(bw), static_cast<unsigned char>(ta + bw)};
            }
    }
};

// Built once, on first use, under the language's once-only initialisation of local statics.
const OverTable& Over8Table()
{
    static const OverTable table;
    return table;
}

// Top over bottom for one 8-bit pixel; colour samples 0..n-1; outAlpha is only written when the bottom has alpha.
inline void Over8(const OverTable& table, const unsigned char* top, int ta, const unsigned char* bottom, bool bottomAlpha,
                  int ba, unsigned char* out, unsigned char* outAlpha, int n)
{
    // Both alphas arrive by value and sample c is computed from sample c of the inputs alone, so
    // out may be the same pixel as top or bottom.
    if (bottomAlpha) {
        if (ta == 255) {
            for (int c = 0; c < n; ++c) out[c] = top[c];
            *outAlpha = 255;
        } else if (ta != 0) {
            // With ta at least 1 the result alpha is at least 1 too, so the division below cannot
            // be by zero.
            const OverEntry e = table.entry[ta][ba];
            const int bw = e.bottomWeight;
            const int oa = e.alpha;
            // The weights ta and bw add up to oa, which keeps the quotient within 255. With the
            // table entry for 128 over 200, top 255 and bottom 0 give 32640 / 227 = 143.
            for (int c = 0; c < n; ++c) out[c] = static_cast<unsigned char>((ta * top[c] + bw * bottom[c]) / oa);
            *outAlpha = e.alpha;
        } else {
            // When both pixels are fully transparent the colours in out stay as they were and only
            // alpha is set to 0.
            if (ba != 0)
                for (int c = 0; c < n; ++c) out[c] = bottom[c];
            *outAlpha = static_cast<unsigned char>(ba);
        }
    } else {
        if (ta == 255) {
            for (int c = 0; c < n; ++c) out[c] = top[c];
        } else if (ta == 0) {
            for (int c = 0; c < n; ++c) out[c] = bottom[c];
        } else {
            for (int c = 0; c < n; ++c) {
                const int b = bottom[c];
                // A bottom without alpha counts as opaque, so this is a plain mix by ta. The
                // difference is signed and its product truncates toward zero, which leans the
                // result to the bottom.
                out[c] = static_cast<unsigned char>(b + ((static_cast<int>(top[c]) - b) * ta) / 255);
            }
        }
    }
}

// Top over bottom for one 16-bit pixel (no table, no special cases); 64-bit so out-of-range samples cannot overflow.
inline void Over16(const unsigned short* top, int64_t ta, const unsigned short* bottom, bool bottomAlpha, int64_t ba,
                   unsigned short* out, unsigned short* outAlpha, int n)
{
    if (bottomAlpha) {
        // The general formula covers the extremes by itself: ta = 32768 gives weight 0 and returns
        // top, ta = 0 gives weight ba and returns bottom. For ta = 16384 over an opaque bottom
        // both weights are 16384 and the colours are averaged.
        const int64_t bw = (32768 - ta) * ba / 32768;
        const int64_t oa = ta + bw;
        // Zero means that neither pixel contributes; the colours in out are then left alone.
        if (oa != 0)
            for (int c = 0; c < n; ++c) out[c] = static_cast<unsigned short>((ta * top[c] + bw * bottom[c]) / oa);
        *outAlpha = static_cast<unsigned short>(oa);
    } else {
        for (int c = 0; c < n; ++c) {
            const int64_t b = bottom[c];
            out[c] = static_cast<unsigned short>(b + ((static_cast<int64_t>(top[c]) - b) * ta) / 32768);
        }
    }
}

// Bounds are tested against all three images because one area addresses them all. The output needs
// alpha as soon as the bottom has it, since the pixel functions then write through the alpha
// pointer. The sample counts follow the output, whose colour count drives the loops.
template <typename T>
void CheckCompositeArguments(const IntRect& area, const Image<T>& top, const Image<T>& bottom, const Image<T>& out)
{
    const char* op = "CompositeFramebuffer";
    RequireInside(op, area, top.Bounds());
    RequireInside(op, area, bottom.Bounds());
    RequireInside(op, area, out.Bounds());
    RequireAlpha(op, top);
    if (bottom.hasAlpha) RequireAlpha(op, out);
    RequireSamples(op, top, out.colorChannels);
    RequireSamples(op, bottom, out.colorChannels);
}

namespace {

// Walks the area once for either depth; `over` composites one pixel.
template <typename T, typename Over>
void CompositeRows(const IntRect& area, const Image<T>& top, const Image<T>& bottom, Image<T>& out, Over over)
{
    // Runs before the test for an empty area, so a missing alpha channel is reported even when
    // there is nothing to draw.
    CheckCompositeArguments(area, top, bottom, out);
    if (area.IsEmpty()) return;
    const int n = out.colorChannels;
    const int ti = pixel_detail::AlphaIndex(top);
    const bool bottomAlpha = bottom.hasAlpha;
    const int bi = bottomAlpha ? pixel_detail::AlphaIndex(bottom) : 0;
    // Index 0 merely keeps the pointer valid when out has no alpha. It is not written through in
    // that case, because the check above allows such an output only with a bottom without alpha.
    const int oi = out.hasAlpha ? pixel_detail::AlphaIndex(out) : 0;
    const int width = area.Width();
    for (int y = area.top; y < area.bottom; ++y) {
        const T* t = top.PixelAt(area.left, y);
        const T* b = bottom.PixelAt(area.left, y);
        T* o = out.PixelAt(area.left, y);
        for (int x = 0; x < width; ++x, t += top.pixelStep, b += bottom.pixelStep, o += out.pixelStep)
            over(t, t[ti], b, bottomAlpha, bottomAlpha ? b[bi] : T(0), o, o + oi, n);
    }
}

}  // namespace

void CompositeArea(const IntRect& area, const Image<unsigned char>& top, const Image<unsigned char>& bottom,
                   Image<unsigned char>& out)
{
    // Fetched once per call, so the pixel lambda uses a plain reference and does not pass the
    // initialisation guard of the local static for each pixel.
    const OverTable& table = Over8Table();
    CompositeRows(area, top, bottom, out,
                  [&table](const unsigned char* t, unsigned char ta, const unsigned char* b, bool hasBa,
                           unsigned char ba, unsigned char* o, unsigned char* oa,
                           int n) { Over8(table, t, ta, b, hasBa, ba, o, oa, n); });
}

void CompositeArea(const IntRect& area, const Image<unsigned short>& top, const Image<unsigned short>& bottom,
                   Image<unsigned short>& out)
{
    CompositeRows(area, top, bottom, out,
                  [](const unsigned short* t, unsigned short ta, const unsigned short* b, bool hasBa,
                     unsigned short ba, unsigned short* o, unsigned short* oa,
                     int n) { Over16(t, ta, b, hasBa, ba, o, oa, n); });
}

// Colours of the transparent-area pattern: RGB and CMYK (stored inverted) use magenta, green and black.
template <typename T>
struct Checker {
    // Cells where the column and row flags are both set use the first colour, those where neither
    // is set the second, and the remaining ones the third.
    T both[4];
    T neither[4];
    T mixed[4];
    int used;  // pattern samples given; further colour samples get 0
};

template <typename T>
Checker<T> CheckerFor(ColorSpace space)
{
    const T F = SampleTraits<T>::FullScale;
    const T O = T(0);
    if (space == COLOR_SPACE_RGB) return Checker<T>{{F, O, F, O}, {O, F, O, O}, {O, O, O, O}, 3};
    if (space == COLOR_SPACE_CMYK) return Checker<T>{{F, O, F, F}, {O, F, O, F}, {O, O, O, O}, 4};
    // With used = 0 the caller takes the first sample of the chosen colour for every channel, so
    // the pattern works for any channel count.
    return Checker<T>{{F, F, F, F}, {F, F, F, F}, {O, O, O, O}, 0};
}

}  // namespace

// Fades a processed area back to the unfiltered image: mask full scale keeps the processed sample,
// mask 0 restores the unfiltered one. Everything in the area that the mask does not cover is
// restored too, whatever the mask's outside value.
template <typename T>
void Mask(const IntRect& area, const Image<T>& unfiltered, const SingleChannelImage<T>& mask, Image<T>& processed)
{
    const char* op = "Mask";
    if (area.IsEmpty()) return;
    RequireInside(op, area, unfiltered.Bounds());
    RequireInside(op, area, processed.Bounds());
    const int n = processed.channelsUsed;
    RequireSamples(op, unfiltered, n);

    // Clipping to the area keeps the parts on both sides from being negative. For an area from 0
    // to 10 and a mask from 3 to 7, a row is copied for 3 pixels, mixed for 4 and copied for 3.
    const IntRect inner = area.Intersection(mask.Bounds());
    const int32_t uStep = unfiltered.pixelStep;
    const int32_t pStep = processed.pixelStep;
    for (int y = area.top; y < area.bottom; ++y) {
        const T* u = unfiltered.PixelAt(area.left, y);
        T* p = processed.PixelAt(area.left, y);
        if (inner.IsEmpty() || y < inner.top || y >= inner.bottom) {
            CopyRun(u, p, area.Width(), uStep, pStep, n);
            continue;
        }
        const int before = inner.left - area.left;
        const int inside = inner.Width();
        CopyRun(u, p, before, uStep, pStep, n);
        // The pointers move on after each run because the helpers advance only their own copies.
        // Widening to ptrdiff_t keeps the product from overflowing 32 bits in a wide row.
        u += static_cast<ptrdiff_t>(before) * uStep;
        p += static_cast<ptrdiff_t>(before) * pStep;
        MixRun(u, p, mask.PixelAt(inner.left, y), inside, uStep, pStep, mask.pixelStep, n);
        u += static_cast<ptrdiff_t>(inside) * uStep;
        p += static_cast<ptrdiff_t>(inside) * pStep;
        CopyRun(u, p, area.right - inner.right, uStep, pStep, n);
    }
}

// Differs from Mask in that pixels beyond the mask are mixed with its outside value: 0 restores
// them, 255 keeps them as processed. The sample count comes from the unfiltered image here, so it
// is the processed image that must have enough samples.
void MaskSafe(const IntRect& area, const Image<unsigned char>& unfiltered, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& processed, ProgressUpdateSink* sink, double start, double end)
{
    const char* op = "MaskSafe";
    if (area.IsEmpty()) return;
    RequireInside(op, area, unfiltered.Bounds());
    RequireInside(op, area, processed.Bounds());
    const int n = unfiltered.channelsUsed;
    RequireSamples(op, processed, n);

    const IntRect inner = area.Intersection(mask.Bounds());
    // A single value serves a whole run, as the runs outside the mask use a mask step of 0.
    const unsigned char* outside = &mask.outsideValue;
    const int32_t uStep = unfiltered.pixelStep;
    const int32_t pStep = processed.pixelStep;
    const int width = area.Width();
    // Not zero, because an empty area has already returned.
    const double total = static_cast<double>(static_cast<int64_t>(width) * area.Height());
    int64_t done = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        const unsigned char* u = unfiltered.PixelAt(area.left, y);
        unsigned char* p = processed.PixelAt(area.left, y);
        if (inner.IsEmpty() || y < inner.top || y >= inner.bottom) {
            MixRun(u, p, outside, width, uStep, pStep, 0, n);
        } else {
            const int before = inner.left - area.left;
            const int inside = inner.Width();
            MixRun(u, p, outside, before, uStep, pStep, 0, n);
            u += static_cast<ptrdiff_t>(before) * uStep;
            p += static_cast<ptrdiff_t>(before) * pStep;
            MixRun(u, p, mask.PixelAt(inner.left, y), inside, uStep, pStep, mask.pixelStep, n);
            u += static_cast<ptrdiff_t>(inside) * uStep;
            p += static_cast<ptrdiff_t>(inside) * pStep;
            MixRun(u, p, outside, area.right - inner.right, uStep, pStep, 0, n);
        }
        done += width;
        // Maps the finished share of pixels onto the caller's range: halfway through, a range from
        // 0.2 to 0.6 reports 0.4. A null sink turns reporting off.
        if (sink) sink->Update(start + (static_cast<double>(done) / total) * (end - start));
    }
}

void MaskSafe(const IntRect& area, const Image<unsigned char>& unfiltered, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& processed)
{
    MaskSafe(area, unfiltered, mask, processed, nullptr, 0.0, 1.0);
}

// Sets the target's alpha to the source's alpha times the mask. The target's earlier alpha is
// replaced and its colours are not touched.
template <typename T>
void MaskOpacitySafe(const IntRect& area, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& target)
{
    const char* op = "MaskOpacitySafe";
    RequireAlpha(op, source);
    RequireAlpha(op, target);
    if (area.IsEmpty()) return;
    RequireInside(op, area, source.Bounds());
    RequireInside(op, area, target.Bounds());
    const IntRect& mb = mask.Bounds();
    const int si = pixel_detail::AlphaIndex(source);
    const int ti = pixel_detail::AlphaIndex(target);
    for (int y = area.top; y < area.bottom; ++y) {
        const T* s = source.PixelAt(area.left, y) + si;
        T* t = target.PixelAt(area.left, y) + ti;
        const bool rowInside = y >= mb.top && y < mb.bottom;
        for (int x = area.left; x < area.right; ++x, s += source.pixelStep, t += target.pixelStep) {
            // The mask is read only inside its bounds; elsewhere its outside value takes part in
            // the product.
            const T m = (rowInside && x >= mb.left && x < mb.right) ? mask.At(x, y) : mask.outsideValue;
            *t = OpacityProduct(*s, m);
        }
    }
}

// Multiplies the target's alpha by the source's, so unlike MaskOpacitySafe it builds on what is
// there, and a second call with a partly transparent source lowers it further.
template <typename T>
void MaskWithAutoselect(const IntRect& area, const Image<T>& source, Image<T>& target)
{
    const char* op = "MaskWithAutoselect";
    RequireAlpha(op, source);
    RequireAlpha(op, target);
    if (area.IsEmpty()) return;
    RequireInside(op, area, source.Bounds());
    RequireInside(op, area, target.Bounds());
    const int si = pixel_detail::AlphaIndex(source);
    const int ti = pixel_detail::AlphaIndex(target);
    for (int y = area.top; y < area.bottom; ++y) {
        const T* s = source.PixelAt(area.left, y) + si;
        T* t = target.PixelAt(area.left, y) + ti;
        for (int x = area.left; x < area.right; ++x, s += source.pixelStep, t += target.pixelStep)
            *t = OpacityProduct(*t, *s);
    }
}

// The CompositeArea overload for the sample type does the work; they exist for 8-bit and 16-bit
// samples, which limits the types this can be instantiated for.
template <typename T>
void CompositeFramebuffer(const IntRect& area, const Image<T>& top, const Image<T>& bottom, Image<T>& out)
{
    CompositeArea(area, top, bottom, out);
}

// The value's type is wrapped so that T is deduced from the image alone; a literal such as 0 is
// then converted to the sample type instead of making the deduction fail.
template <typename T>
void FillOpacity(Image<T>& image, typename pixel_detail::SameType<T>::type value, const IntRect& area)
{
    const char* op = "FillOpacity";
    RequireAlpha(op, image);
    if (area.IsEmpty()) return;
    RequireInside(op, area, image.Bounds());
    const int ai = pixel_detail::AlphaIndex(image);
    for (int y = area.top; y < area.bottom; ++y) {
        T* p = image.PixelAt(area.left, y) + ai;
        for (int x = area.left; x < area.right; ++x, p += image.pixelStep) *p = value;
    }
}

template <typename T>
void FillOpacity(Image<T>& image, typename pixel_detail::SameType<T>::type value)
{
    FillOpacity(image, value, image.Bounds());
}

template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& color, const IntRect& area)
{
    const char* op = "FillColors";
    // Samples are matched by index, so the position of alpha must agree as well. The flags are
    // compared as truth values.
    if (color.organization.colorChannels != image.colorChannels ||
        color.organization.hasAlpha != image.hasAlpha || (color.organization.alphaLast != 0) != (image.alphaLast != 0))
        Reject(op, "colour with another pixel organisation");
    if (area.IsEmpty()) return;
    RequireInside(op, area, image.Bounds());
    const int first = pixel_detail::FirstColorIndex(image);
    const int n = image.colorChannels;
    T samples[Pixel<T>::MaxSamples] = {};
    // Moves the colours to the front once, so that the fill loop uses the same index for source
    // and target. Alpha is not copied and keeps its value in the image.
    for (int c = 0; c < n && first + c < Pixel<T>::MaxSamples; ++c) samples[c] = color[first + c];
    for (int y = area.top; y < area.bottom; ++y) {
        T* p = image.PixelAt(area.left, y) + first;
        for (int x = area.left; x < area.right; ++x, p += image.pixelStep)
            for (int c = 0; c < n; ++c) p[c] = samples[c];
    }
}

template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& color)
{
    FillColors(image, color, image.Bounds());
}

// Works on the overlap of the two images. Target pixels beyond the source keep their alpha, and
// images that do not meet are no error.
template <typename T>
void CopyImage1ToOpacity(const SingleChannelImage<T>& source, Image<T>& target)
{
    RequireAlpha("CopyImage1ToOpacity", target);
    const IntRect r = source.Bounds().Intersection(target.Bounds());
    if (r.IsEmpty()) return;
    const int ai = pixel_detail::AlphaIndex(target);
    for (int y = r.top; y < r.bottom; ++y) {
        const T* s = source.PixelAt(r.left, y);
        T* t = target.PixelAt(r.left, y) + ai;
        for (int x = r.left; x < r.right; ++x, s += source.pixelStep, t += target.pixelStep) *t = *s;
    }
}

template <typename T>
void CheckerboardInTransparentAreas(Image<T>& image)
{
    if (!image.hasAlpha) return;
    const IntRect& r = image.Bounds();
    if (r.IsEmpty()) return;
    const Checker<T> pattern = CheckerFor<T>(image.space);
    const int ai = pixel_detail::AlphaIndex(image);
    const int first = pixel_detail::FirstColorIndex(image);
    const int n = image.colorChannels;
    // The pattern is tied to absolute coordinates, not to the image's corner, so images with
    // different bounds line up. It repeats every 6 columns and 10 rows; a left edge of 7 starts at
    // column 1 of the pattern.
    const int startX = Positive_iModInline(r.left, 6);
    for (int y = r.top; y < r.bottom; ++y) {
        const bool b = Positive_iModInline(y, 10) <= 4;
        T* p = image.RowStart(y);
        for (int x = r.left, cx = startX; x < r.right; ++x, p += image.pixelStep, cx = cx == 5 ? 0 : cx + 1) {
            // Only an alpha of exactly 0 is painted. Alpha itself stays 0, so the colours show
            // only where alpha is ignored, and a second call paints the same pixels again.
            if (p[ai] != T(0)) continue;
            const bool a = cx <= 2;
            // In RGB, x = 1, y = 2 is magenta, x = 4, y = 7 is green and x = 4, y = 2 is black.
            const T* colour = (a && b) ? pattern.both : (!a && !b) ? pattern.neither : pattern.mixed;
            for (int c = 0; c < n; ++c) {
                // Spaces without their own pattern: all F where A == B, all 0 otherwise.
                const T v = pattern.used == 0 ? colour[0] : (c < pattern.used ? colour[c] : T(0));
                p[first + c] = v;
            }
        }
    }
}

void Brighten(Image<unsigned char>& image, double factor)
{
    // Written as a negated comparison so that NaN is rejected too. An infinite factor would turn a
    // sample of 0 into NaN, which passes the limit below and has no defined conversion to a byte.
    if (!(factor >= 0.0) || std::isinf(factor)) Reject("Brighten", "factor must be finite and not negative");
    const IntRect& r = image.Bounds();
    const int n = image.colorChannels;
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char* p = image.RowStart(y);
        for (int x = r.left; x < r.right; ++x, p += image.pixelStep)
            for (int c = 0; c < n; ++c) {
                const double v = p[c] * factor;
                // Limited before the cast, since a double above 255 has no defined byte value: 200
                // * 1.5 = 300 becomes 255. Smaller results lose their fraction.
                p[c] = v > 255.0 ? 255 : static_cast<unsigned char>(v);
            }
    }
}

template void Mask<unsigned char>(const IntRect&, const Image<unsigned char>&, const SingleChannelImage<unsigned char>&,
                                  Image<unsigned char>&);
template void Mask<unsigned short>(const IntRect&, const Image<unsigned short>&, const SingleChannelImage<unsigned short>&,
                                   Image<unsigned short>&);
template void Mask<float>(const IntRect&, const Image<float>&, const SingleChannelImage<float>&, Image<float>&);

// Lists the operations offered for both integer depths. A new sample type has to be added here or
// below, because callers cannot see the template bodies.
#define KV_INTEGER_OPS(T)                                                                                        \
    template void MaskOpacitySafe<T>(const IntRect&, const Image<T>&, const SingleChannelImage<T>&, Image<T>&); \
    template void CompositeFramebuffer<T>(const IntRect&, const Image<T>&, const Image<T>&, Image<T>&);          \
    template void FillColors<T>(Image<T>&, const Pixel<T>&, const IntRect&);                                     \
    template void FillColors<T>(Image<T>&, const Pixel<T>&);                                                     \
    template void CopyImage1ToOpacity<T>(const SingleChannelImage<T>&, Image<T>&);
KV_INTEGER_OPS(unsigned char)
KV_INTEGER_OPS(unsigned short)
#undef KV_INTEGER_OPS

template void MaskWithAutoselect<unsigned char>(const IntRect&, const Image<unsigned char>&, Image<unsigned char>&);
template void MaskWithAutoselect<unsigned short>(const IntRect&, const Image<unsigned short>&, Image<unsigned short>&);
template void MaskWithAutoselect<float>(const IntRect&, const Image<float>&, Image<float>&);

template void FillOpacity<float>(Image<float>&, float, const IntRect&);
template void FillOpacity<float>(Image<float>&, float);
template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short, const IntRect&);
template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short);

template void CheckerboardInTransparentAreas<unsigned char>(Image<unsigned char>&);
template void CheckerboardInTransparentAreas<unsigned short>(Image<unsigned short>&);
template void CheckerboardInTransparentAreas<float>(Image<float>&);

}  // namespace KvImageUtils

// Top over bottom on one pixel; the same arithmetic as the 8-bit image form.
template <>
void Pixel<unsigned char>::CompositeFramebuffer(const Pixel<unsigned char>& top, const Pixel<unsigned char>& bottom)
{
    // Checked first because top's alpha is read without a further test in the call below.
    if (!top.organization.hasAlpha) throw std::invalid_argument("CompositeFramebuffer: top pixel without alpha");
    const bool bottomAlpha = bottom.organization.hasAlpha;
    if (bottomAlpha && !organization.hasAlpha)
        throw std::invalid_argument("CompositeFramebuffer: out pixel without alpha");
    const int n = organization.colorChannels;
    // Keeps the loops in Over8 within the sample arrays of the three pixels.
    if (n > MaxSamples) throw std::invalid_argument("CompositeFramebuffer: too many colour channels");
    // May be null, because Over8 writes alpha only when the bottom has it, and the check above
    // then demands it of this pixel too.
    unsigned char* outAlpha = organization.hasAlpha ? &Alpha() : nullptr;
    KvImageUtils::Over8(KvImageUtils::Over8Table(), top.data, top.Alpha(), bottom.data, bottomAlpha,
                        bottomAlpha ? bottom.Alpha() : 0, data, outAlpha, n);
}
