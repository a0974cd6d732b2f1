/*
 * Copies, converts and combines image samples, and finds the bounding rectangle of the samples
 * that count in a mask or alpha channel. The conversions run RequireInside and RequireRoomFor
 * first and then hand the rows to ConvertArea, which does no such checks itself. Conversions
 * called without an area work on the intersection of the two bounds; an explicit area is rejected
 * if it sticks out, whereas CopyRegion clips it. ShiftImageData and the scalar operations change
 * their image in place.
 */
#include "image/KvImageUtilsPixels.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "image/HostMemory.h"
#include "image/KvImageUtilsInternal.h"

namespace KvImageUtils {

namespace {

using pixel_detail::Reject;
using pixel_detail::RequireInside;

// Converts every used sample of the source pixels of `area` into the destination pixels; each image
// advances by its own pixel step.
template <typename S, typename D, typename Convert>
void ConvertArea(const Image<S>& src, Image<D>& dst, const IntRect& area, Convert convert)
{
    if (area.IsEmpty()) return;
    // Only the used samples are converted; further samples of a destination pixel keep their
    // values. Callers must have checked that the destination pixel has room for n samples.
    const int n = src.channelsUsed;
    const int width = area.Width();
    const int32_t sStep = src.pixelStep;
    const int32_t dStep = dst.pixelStep;
    for (int y = area.top; y < area.bottom; ++y) {
        const S* s = src.PixelAt(area.left, y);
        D* d = dst.PixelAt(area.left, y);
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
            for (int c = 0; c < n; ++c) d[c] = convert(s[c]);
    }
}

template <typename S, typename D>
void RequireRoomFor(const char* operation, const Image<S>& src, const Image<D>& dst)
{
    if (dst.SamplesPerPixel() < src.channelsUsed) Reject(operation, "destination pixel has fewer samples than the source");
}

template <typename T>
bool Counts(T v)
{
    return v != 0;
}
// For floating point samples only positive values count, so negative values and NaN are treated
// like 0.
template <>
bool Counts<float>(float v)
{
    return v > 0.0f;
}
template <>
bool Counts<double>(double v)
{
    return v > 0.0;
}

// Grows `found` (reversed while nothing counted) over the counting samples; `count` reads one sample.
template <typename T, typename Pred>
IntRect CountingArea(const Image<T>& image, int32_t sampleIndex, Pred count)
{
    const IntRect& b = image.Bounds();
    // Starts inside out, so the first counting row replaces all four edges through min and max.
    // The flag below keeps this reversed rectangle from being returned when nothing counted.
    IntRect found(b.right, b.bottom, b.left, b.top);
    bool any = false;
    const int32_t step = image.pixelStep;
    for (int y = b.top; y < b.bottom; ++y) {
        const T* row = image.RowStart(y) + sampleIndex;
        int first = -1;
        int last = -1;
        for (int i = 0, w = b.Width(); i < w; ++i)
            if (count(row[static_cast<ptrdiff_t>(i) * step])) {
                if (first < 0) first = i;
                last = i;
            }
        if (first < 0) continue;
        any = true;
        // Right and bottom are exclusive, hence the + 1: with b.left = 10 and counting samples at
        // i = 2 and i = 5 the columns become 12 to 16.
        found.left = std::min(found.left, b.left + first);
        found.right = std::max(found.right, b.left + last + 1);
        found.top = std::min(found.top, y);
        found.bottom = std::max(found.bottom, y + 1);
    }
    return any ? found : IntRect();
}

}  // namespace

template <typename T>
void CopyRegionToByte(const Image<T>& src, Image<unsigned char>& dst, const IntRect& area)
{
    RequireInside("CopyRegionToByte", area, src.Bounds());
    RequireInside("CopyRegionToByte", area, dst.Bounds());
    RequireRoomFor("CopyRegionToByte", src, dst);
    ConvertArea(src, dst, area, [](T v) { return SampleToByte(v); });
}

template <typename T>
void CopyRegionToByte(const Image<T>& src, Image<unsigned char>& dst)
{
    CopyRegionToByte(src, dst, src.Bounds().Intersection(dst.Bounds()));
}

template <typename T>
void CopyFromByteImage(const Image<unsigned char>& src, Image<T>& dst, const IntRect& area)
{
    RequireInside("CopyFromByteImage", area, src.Bounds());
    RequireInside("CopyFromByteImage", area, dst.Bounds());
    RequireRoomFor("CopyFromByteImage", src, dst);
    ConvertArea(src, dst, area, [](unsigned char v) { return ByteToSample<T>(v); });
}

template <typename T>
void CopyFromByteImage(const Image<unsigned char>& src, Image<T>& dst)
{
    CopyFromByteImage(src, dst, src.Bounds().Intersection(dst.Bounds()));
}

template <typename T>
void CopyRegion(const Image<T>& src, Image<T>& dst, const IntRect& area)
{
    const IntRect r = area.Intersection(src.Bounds()).Intersection(dst.Bounds());
    if (r.IsEmpty()) return;
    RequireRoomFor("CopyRegion", src, dst);
    const int n = src.channelsUsed;
    // When both images pack their pixels without spare samples, a row is one run: 10 pixels of 4
    // samples are copied as 40. With spare samples the run would no longer line up with the
    // pixels, so the general loop handles those images.
    if (src.pixelStep == n && dst.pixelStep == n) {
        const ptrdiff_t run = static_cast<ptrdiff_t>(r.Width()) * n;
        for (int y = r.top; y < r.bottom; ++y) {
            const T* s = src.PixelAt(r.left, y);
            std::copy(s, s + run, dst.PixelAt(r.left, y));
        }
        return;
    }
    ConvertArea(src, dst, r, [](T v) { return v; });
}

template <typename T>
void CopyArbitraryChannel(const Image<T>& src, int srcChannel, Image<T>& dst, int dstChannel)
{
    // Both indices are checked before the overlap, so a bad index is rejected even for images that
    // do not meet. Valid indices run from 0 to SamplesPerPixel() - 1.
    if (srcChannel < 0 || srcChannel >= src.SamplesPerPixel() || dstChannel < 0 || dstChannel >= dst.SamplesPerPixel())
        Reject("CopyArbitraryChannel", "channel index outside the pixel");
    const IntRect r = src.Bounds().Intersection(dst.Bounds());
    if (r.IsEmpty()) return;
    const int width = r.Width();
    for (int y = r.top; y < r.bottom; ++y) {
        const T* s = src.PixelAt(r.left, y) + srcChannel;
        T* d = dst.PixelAt(r.left, y) + dstChannel;
        for (int x = 0; x < width; ++x, s += src.pixelStep, d += dst.pixelStep) *d = *s;
    }
}

template <typename T>
void CopyOpacityChannel(const Image<T>& src, Image<T>& dst)
{
    CopyArbitraryChannel(src, src.colorChannels, dst, dst.colorChannels);
}

template <typename T>
void LerpColors(double t, const Image<T>& a, const Image<T>& b, Image<T>& out)
{
    // The negated form also rejects a NaN. The limit bounds the product below: 65535 * 65535 is
    // about 4.3e9, too large for a signed 32-bit integer but well within int64_t.
    if (!(t >= -65535.0 && t <= 65535.0)) Reject("LerpColors", "blend factor out of range");
    if (a.colorChannels != b.colorChannels || a.colorChannels != out.colorChannels)
        Reject("LerpColors", "images with different colour channel counts");
    const IntRect& r = a.Bounds();
    if (r.IsEmpty()) return;
    if (!pixel_detail::Inside(r, b.Bounds()) || !pixel_detail::Inside(r, out.Bounds())) Reject("LerpColors", "area outside the image");
    const int n = a.colorChannels;
    const int width = r.Width();
    for (int y = r.top; y < r.bottom; ++y) {
        const T* pa = a.PixelAt(r.left, y) + pixel_detail::FirstColorIndex(a);
        const T* pb = b.PixelAt(r.left, y) + pixel_detail::FirstColorIndex(b);
        T* po = out.PixelAt(r.left, y) + pixel_detail::FirstColorIndex(out);
        for (int x = 0; x < width; ++x, pa += a.pixelStep, pb += b.pixelStep, po += out.pixelStep)
            for (int c = 0; c < n; ++c) {
                // The difference is taken as int, so it can be negative, and the product truncates
                // toward zero: 10 to 20 at t = 0.25 adds 2 and gives 12, while 20 to 10 subtracts
                // 2 and gives 18.
                const int64_t delta = static_cast<int64_t>(static_cast<double>(static_cast<int>(pb[c]) - pa[c]) * t);
                // With t outside 0 to 1 the sum can leave the sample range, and the cast keeps its
                // low bits: 300 becomes 44 in an unsigned char.
                po[c] = static_cast<T>(static_cast<int64_t>(pa[c]) + delta);
            }
    }
}

template <typename T>
void ImageScalarAdd(SingleChannelImage<T>& image, double value)
{
    const IntRect& r = image.Bounds();
    for (int y = r.top; y < r.bottom; ++y) {
        T* p = image.RowStart(y);
        // The sum is formed in double and narrowed to T at the end; no limit is applied, so
        // results may be negative or above full scale.
        for (int x = r.left; x < r.right; ++x, p += image.pixelStep) *p = static_cast<T>(*p + value);
    }
}

template <typename T>
void ImageScalarMultiply(SingleChannelImage<T>& image, double value)
{
    const IntRect& r = image.Bounds();
    for (int y = r.top; y < r.bottom; ++y) {
        T* p = image.RowStart(y);
        for (int x = r.left; x < r.right; ++x, p += image.pixelStep) *p = static_cast<T>(*p * value);
    }
}

template <typename T>
void ShiftImageData(Image<T>& image, const Vector2<int>& offset)
{
    const IntRect& b = image.Bounds();
    if (b.IsEmpty() || (offset.x == 0 && offset.y == 0)) return;
    // Offsets of a whole width or height leave nothing covered (and keep the sums below in range).
    if (offset.x >= b.Width() || offset.x <= -b.Width() || offset.y >= b.Height() || offset.y <= -b.Height()) return;
    // These are the pixels that have a source inside the image: a width of 10 moved right by 3
    // leaves columns 3 to 9 to be written, and columns 0 to 2 keep their old contents.
    const IntRect d = b.OffsetEx(offset).Intersection(b);
    if (d.IsEmpty() || d == b) return;

    const ptrdiff_t run = static_cast<ptrdiff_t>(d.Width()) * image.pixelStep;
    // Pixel memory comes from the host's hooks like every other pixel buffer.
    struct Row {
        T* data;
        ~Row()
        {
            if (data) host_free(data);
        }
    } row{static_cast<T*>(host_malloc(static_cast<unsigned long>(static_cast<size_t>(run) * sizeof(T))))};
    if (!row.data) throw std::bad_alloc();
    const bool downward = offset.y > 0;
    for (int i = 0, h = d.Height(); i < h; ++i) {
        // Rows are taken so that a source row is read before it is overwritten: moving down by 1
        // in an image of 4 rows copies 2 to 3, then 1 to 2, then 0 to 1. Top-down order would
        // spread row 0 over the whole image.
        const int y = downward ? d.bottom - 1 - i : d.top + i;
        const T* from = image.PixelAt(d.left - offset.x, y - offset.y);
        // The detour through row.data is for purely sideways shifts, where source and target
        // overlap within the same row.
        std::copy(from, from + run, row.data);
        std::copy(row.data, row.data + run, image.PixelAt(d.left, y));
    }
}

template <typename T>
IntRect NonzeroArea(const SingleChannelImage<T>& mask)
{
    return CountingArea(mask, 0, [](T v) { return Counts(v); });
}

IntRect OpaqueArea(const Image<unsigned char>& image)
{
    pixel_detail::RequireAlpha("OpaqueArea", image);
    // Every alpha above 0 counts, so the rectangle also takes in barely visible pixels, not just
    // fully opaque ones.
    return CountingArea(image, pixel_detail::AlphaIndex(image), [](unsigned char v) { return v != 0; });
}

std::unique_ptr<Image<unsigned char>> QuickRGBToGray(const Image<unsigned char>& src)
{
    if (src.colorChannels < 3) Reject("QuickRGBToGray", "source with fewer than three colour channels");
    std::unique_ptr<Image<unsigned char>> grey;
    try {
        grey = std::make_unique<Image<unsigned char>>(PixelOrganization::Make(COLOR_SPACE_GRAY, 1, src.hasAlpha),
                                                      src.Bounds());
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as a null pointer, so callers have to test the result.
        return nullptr;
    }
    const IntRect& r = src.Bounds();
    const int c0 = pixel_detail::FirstColorIndex(src);
    const int sa = pixel_detail::AlphaIndex(src);
    const bool alpha = src.hasAlpha;
    for (int y = r.top; y < r.bottom; ++y) {
        const unsigned char* s = src.RowStart(y);
        unsigned char* g = grey->RowStart(y);
        for (int x = r.left; x < r.right; ++x, s += src.pixelStep, g += grey->pixelStep) {
            // An unweighted mean, rounded to nearest: 10, 20, 32 sum to 62, and 62 / 3 + 0.5 =
            // 21.17 becomes 21. Three samples of 255 give 255.5, which the upper limit brings to
            // 255.
            double v = static_cast<double>(s[c0] + s[c0 + 1] + s[c0 + 2]) / 3.0 + 0.5;
            if (v < 0.0) v = 0.0;
            if (v > 255.0) v = 255.0;
            g[0] = static_cast<unsigned char>(v);
            // The grey image was made with the source's alpha setting, so its pixels have a second
            // sample exactly when this flag is set.
            if (alpha) g[1] = s[sa];
        }
    }
    return grey;
}

#define KV_COPIES(T)                                                                               \
    template void CopyRegionToByte<T>(const Image<T>&, Image<unsigned char>&, const IntRect&);     \
    template void CopyRegionToByte<T>(const Image<T>&, Image<unsigned char>&);                     \
    template void CopyFromByteImage<T>(const Image<unsigned char>&, Image<T>&, const IntRect&);    \
    template void CopyFromByteImage<T>(const Image<unsigned char>&, Image<T>&);                    \
    template void CopyArbitraryChannel<T>(const Image<T>&, int, Image<T>&, int);
// Other source files can link only against the sample types listed from here on.
KV_COPIES(unsigned char)
KV_COPIES(unsigned short)
KV_COPIES(float)
#undef KV_COPIES

#define KV_INTEGER_OPS(T)                                                                          \
    template void CopyRegion<T>(const Image<T>&, Image<T>&, const IntRect&);                       \
    template void CopyOpacityChannel<T>(const Image<T>&, Image<T>&);                               \
    template void LerpColors<T>(double, const Image<T>&, const Image<T>&, Image<T>&);              \
    template void ShiftImageData<T>(Image<T>&, const Vector2<int>&);
KV_INTEGER_OPS(unsigned char)
KV_INTEGER_OPS(unsigned short)
#undef KV_INTEGER_OPS

template void ImageScalarAdd<float>(SingleChannelImage<float>&, double);
template void ImageScalarAdd<double>(SingleChannelImage<double>&, double);
template void ImageScalarMultiply<float>(SingleChannelImage<float>&, double);
template void ImageScalarMultiply<double>(SingleChannelImage<double>&, double);

template IntRect NonzeroArea<unsigned char>(const SingleChannelImage<unsigned char>&);
template IntRect NonzeroArea<unsigned short>(const SingleChannelImage<unsigned short>&);
template IntRect NonzeroArea<float>(const SingleChannelImage<float>&);
template IntRect NonzeroArea<double>(const SingleChannelImage<double>&);

}  // namespace KvImageUtils
