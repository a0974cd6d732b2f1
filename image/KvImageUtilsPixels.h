#pragma once

#include <cmath>
#include <memory>

#include "foundation/IntRect.h"
#include "foundation/Vector2.h"
#include "image/Image.h"

// Region copies between images of the same or different sample types, the sample conversions used
// wherever two sample scales meet, and single-channel helpers.
//
// Areas are absolute coordinates. Forms that take an explicit area do not clip it: it must lie inside
// both images (a call that breaks this, or passes channel indices or organisations the operation cannot
// address, throws std::invalid_argument before touching any pixel).
namespace KvImageUtils {

// ---- Sample conversions (the one table every mixed-type copy uses) ----

// 16-bit (0..32768) to 8-bit: 32768 gives 255, 16384 gives 128.
inline unsigned char SampleToByte(unsigned short v)
{
    return static_cast<unsigned char>((static_cast<int>(v) * 255 + 16384) >> 15);
}

// Float (0..1) to 8-bit: rounded in float, clamped; NaN gives 0.
inline unsigned char SampleToByte(float v)
{
    const float r = std::floor(255.0f * v + 0.5f);
    if (!(r > 0.0f)) return 0;
    if (r > 255.0f) return 255;
    return static_cast<unsigned char>(r);
}

inline unsigned char SampleToByte(unsigned char v) { return v; }

template <typename T>
T ByteToSample(unsigned char v);

template <>
inline unsigned char ByteToSample<unsigned char>(unsigned char v)
{
    return v;
}

// 8-bit to 16-bit: 255 gives 32768, 128 gives 16448.
template <>
inline unsigned short ByteToSample<unsigned short>(unsigned char v)
{
    return static_cast<unsigned short>((static_cast<int>(v) * 32768 + 128) / 255);
}

template <>
inline float ByteToSample<float>(unsigned char v)
{
    return static_cast<float>(v) / 255.0f;
}

// ---- Region copies ----

// Every sample of each source pixel of `area`, converted to 8-bit. T = unsigned char, unsigned short, float.
template <typename T>
void CopyRegionToByte(const Image<T>& src, Image<unsigned char>& dst, const IntRect& area);
// The same over the intersection of the two images' bounds.
template <typename T>
void CopyRegionToByte(const Image<T>& src, Image<unsigned char>& dst);

// Every sample of each 8-bit source pixel of `area`, converted to T. T = unsigned char, unsigned short, float.
template <typename T>
void CopyFromByteImage(const Image<unsigned char>& src, Image<T>& dst, const IntRect& area);
template <typename T>
void CopyFromByteImage(const Image<unsigned char>& src, Image<T>& dst);

// Unchanged samples over area ∩ src bounds ∩ dst bounds. T = unsigned char, unsigned short.
template <typename T>
void CopyRegion(const Image<T>& src, Image<T>& dst, const IntRect& area);

// ---- Channel operations ----

// dst sample `dstChannel` = src sample `srcChannel` over the intersection of the bounds.
// T = unsigned char, unsigned short, float.
template <typename T>
void CopyArbitraryChannel(const Image<T>& src, int srcChannel, Image<T>& dst, int dstChannel);

// The alpha sample of images that store alpha after their colours. T = unsigned char, unsigned short.
template <typename T>
void CopyOpacityChannel(const Image<T>& src, Image<T>& dst);

// Colour samples of `out` = a + trunc((b - a) * t) over a's bounds; out's alpha untouched.
// T = unsigned char, unsigned short. |t| must not exceed 65535.
template <typename T>
void LerpColors(double t, const Image<T>& a, const Image<T>& b, Image<T>& out);

// T = float, double.
template <typename T>
void ImageScalarAdd(SingleChannelImage<T>& image, double value);
template <typename T>
void ImageScalarMultiply(SingleChannelImage<T>& image, double value);

// Moves the content by `offset` within the image's own bounds; uncovered pixels keep their content.
// Throws std::bad_alloc (image unchanged) when the host cannot give the temporary row. T = unsigned char, unsigned short.
template <typename T>
void ShiftImageData(Image<T>& image, const Vector2<int>& offset);

// Smallest rectangle holding every counting sample ({0, 0, 0, 0} when none counts): non-zero for the
// integer types, greater than zero for float and double.
template <typename T>
IntRect NonzeroArea(const SingleChannelImage<T>& mask);

// Smallest rectangle holding every pixel whose alpha is not 0; the image must carry alpha.
IntRect OpaqueArea(const Image<unsigned char>& image);

// A new grey image (alpha kept) with equal weights of the three colour samples. Returns null when memory
// runs out; the source must have at least three colour channels.
std::unique_ptr<Image<unsigned char>> QuickRGBToGray(const Image<unsigned char>& src);

}  // namespace KvImageUtils
