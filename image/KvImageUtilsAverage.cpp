/*
 * Averages the pixels of a rectangle by summing samples and dividing, with colours weighted by
 * alpha when the image has it. Both entry points first let PrepareResult check and zero the
 * result, then run Accumulate, which takes a callable that turns a point of the area into a pixel.
 * One passes the plain pixel lookup, the other wraps the coordinates into the tile. Because the
 * result starts at zero, early returns and areas with an alpha sum of 0 need no further writes.
 */
#include "image/KvImageUtilsAverage.h"

#include <cstdint>

#include "image/KvImageUtilsInternal.h"

namespace KvImageUtils {

namespace {

using pixel_detail::Reject;

// Limits before the cast, because converting a double outside the target's range is undefined. The
// cast truncates, so callers that want rounding add 0.5 first: 1.5 + 0.5 gives 2.
unsigned char ClampToByte(double v)
{
    if (v < 0.0) return 0;
    if (v > 255.0) return 255;
    return static_cast<unsigned char>(v);
}

unsigned char ClampToByte(int64_t v)
{
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<unsigned char>(v);
}

// Result samples are written at the result's own indices; it must describe the image's samples.
void PrepareResult(const char* op, const Image<unsigned char>& image, Pixel<unsigned char>& result)
{
    const PixelOrganization& o = result.organization;
    if (o.colorChannels != image.colorChannels || o.hasAlpha != image.hasAlpha || o.colorChannels < 1 ||
        o.colorChannels + (o.hasAlpha ? 1 : 0) > Pixel<unsigned char>::MaxSamples)
        Reject(op, "result pixel does not match the image's organisation");
    for (int c = 0, n = o.colorChannels + (o.hasAlpha ? 1 : 0); c < n; ++c) result[c] = 0;
}

// Sums of one area; Acc is double or int64_t. `at` maps a point of the area to the pixel read.
template <typename Acc, typename At>
void Accumulate(const Image<unsigned char>& image, const IntRect& area, At at, Acc* sums, int n, int alphaSlot)
{
    // Alpha is read at the image's index but summed at the result's, since PrepareResult does not
    // compare the two positions.
    const int ai = pixel_detail::AlphaIndex(image);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const unsigned char* p = at(x, y);
            if (alphaSlot >= 0) {
                const int a = p[ai];
                sums[alphaSlot] += static_cast<Acc>(a);
                // An opaque 200 and a fully transparent 100 sum to 51000; divided by the alpha sum
                // 255 that is 200, so hidden colours do not tint the average.
                for (int c = 0; c < n; ++c) sums[c] += static_cast<Acc>(a * p[c]);
            } else {
                for (int c = 0; c < n; ++c) sums[c] += static_cast<Acc>(p[c]);
            }
        }
}

}  // namespace

void GetAverageColor(const Image<unsigned char>& image, const IntRect& area, Pixel<unsigned char>& result)
{
    const char* op = "GetAverageColor";
    PrepareResult(op, image, result);
    if (area.IsEmpty()) return;
    pixel_detail::RequireInside(op, area, image.Bounds());

    double sums[Pixel<unsigned char>::MaxSamples] = {};
    // Widened before multiplying, so that the pixel count of a large area cannot overflow int.
    const double count = static_cast<double>(static_cast<int64_t>(area.Width()) * area.Height());
    auto at = [&image](int x, int y) { return image.PixelAt(x, y); };
    if (image.hasAlpha) {
        const int slot = result.organization.AlphaIndex();
        const int n = image.colorChannels;
        Accumulate(image, area, at, sums, n, slot);
        const double alphaSum = sums[slot];
        result[slot] = ClampToByte(alphaSum / count + 0.5);
        // Avoids dividing by zero; the colours of a fully transparent area keep the zeros from
        // PrepareResult.
        if (alphaSum > 0.0)
            for (int c = 0; c < n; ++c) result[c] = ClampToByte(sums[c] / alphaSum + 0.5);
    } else {
        const int n = image.channelsUsed;
        Accumulate(image, area, at, sums, n, -1);
        for (int c = 0; c < n; ++c) result[c] = ClampToByte(sums[c] / count + 0.5);
    }
}

void GetAverageColorTile(const Image<unsigned char>& image, const IntRect& tile, const IntRect& area,
                         Pixel<unsigned char>& result)
{
    const char* op = "GetAverageColorTile";
    PrepareResult(op, image, result);
    // The tile's width and height are the divisors in wrap, so neither may be zero.
    if (tile.IsEmpty()) Reject(op, "empty tile");
    if (!pixel_detail::Inside(tile, image.Bounds())) Reject(op, "tile outside the image");
    if (area.IsEmpty()) {
        if (!image.hasAlpha) Reject(op, "empty area on an image without alpha");
        return;
    }

    // Sums kept in 64 bits: equal to 32-bit sums wherever those do not overflow.
    int64_t sums[Pixel<unsigned char>::MaxSamples] = {};
    const int64_t tw = tile.Width();
    const int64_t th = tile.Height();
    auto wrap = [](int64_t v, int64_t origin, int64_t size) {
        // The remainder takes the sign of the dividend, so points left of or above the origin need
        // one size added. With origin 10 and size 4, v = 9 gives -1, then 3, and maps to 13; v =
        // 14 gives 0 and maps to 10.
        const int64_t r = (v - origin) % size;
        return static_cast<int>(origin + (r < 0 ? r + size : r));
    };
    auto at = [&](int x, int y) { return image.PixelAt(wrap(x, tile.left, tw), wrap(y, tile.top, th)); };
    const int64_t count = static_cast<int64_t>(area.Width()) * area.Height();
    if (image.hasAlpha) {
        const int slot = result.organization.AlphaIndex();
        const int n = image.colorChannels;
        Accumulate(image, area, at, sums, n, slot);
        const int64_t alphaSum = sums[slot];
        result[slot] = ClampToByte(static_cast<double>(alphaSum) / static_cast<double>(count) + 0.5);
        // Integer division truncates here although alpha is rounded: a sum of 5 over a weight of 2
        // gives 2, where GetAverageColor gives 3.
        if (alphaSum > 0)
            for (int c = 0; c < n; ++c) result[c] = ClampToByte(sums[c] / alphaSum);
    } else {
        const int n = image.channelsUsed;
        Accumulate(image, area, at, sums, n, -1);
        for (int c = 0; c < n; ++c) result[c] = ClampToByte(sums[c] / count);
    }
}

}  // namespace KvImageUtils
