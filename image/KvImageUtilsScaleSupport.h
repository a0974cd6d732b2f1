#pragma once

// Checks and conversions shared by the scaling kernels' source files; not part of the library's interface.

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "foundation/Pixel.h"

namespace KvImageUtils {
namespace scale_detail {

// sinc(t) * sinc(t / 2) in double precision with the ten-digit pi, rounded to single precision; L(0) = 1.
float TwoLobeWindow(float t);
// Cubic convolution (a = -0.5) at distances 2i / 9999.
void FillCatmullRomTable(std::vector<float>& table);

// The checks that keep every kernel inside its images; called once per call, never per pixel.
template <typename T>
void RequireScalable(const Image<T>& dst, const Image<T>& src, const IntRect& dstArea, const char* kernel)
{
    if (dstArea.IsEmpty()) throw std::invalid_argument(std::string(kernel) + ": empty destination area");
    if (src.Bounds().IsEmpty()) throw std::invalid_argument(std::string(kernel) + ": empty source");
    if (dst.buffer.channels != src.buffer.channels || dst.pixelStep != src.pixelStep)
        throw std::invalid_argument(std::string(kernel) + ": source and destination pixels differ in size");
}

// A position stored in single precision, truncated toward zero; far-off positions saturate instead of
// overflowing the integer (they are clamped into the source afterwards anyway).
inline int TruncatePosition(float g)
{
    constexpr float limit = 1073741824.0f;  // 2^30
    if (!(g > -limit)) return -1073741824;
    if (g >= limit) return 1073741824;
    return static_cast<int>(g);
}

// floor(p) moved into [lo, hi], without converting values the integer cannot hold.
inline int FloorInto(double p, int lo, int hi)
{
    const double f = std::floor(p);
    if (!(f > lo)) return lo;
    if (f >= hi) return hi;
    return static_cast<int>(f);
}

// Truncated toward zero, then clamped to the sample range (a NaN gives 0).
template <typename T>
inline T TruncateClamp(float v)
{
    constexpr float top = static_cast<float>(SampleTraits<T>::FullScale);
    if (v >= top) return SampleTraits<T>::FullScale;
    if (v > 0) return static_cast<T>(static_cast<int>(v));
    return T(0);
}

// Plus 0.5 in double precision; negative gives 0, otherwise limited to full scale and truncated.
template <typename T>
inline T RoundClamp(float sum)
{
    const double v = static_cast<double>(sum) + 0.5;
    constexpr double top = static_cast<double>(SampleTraits<T>::FullScale);
    if (!(v >= 0)) return T(0);
    if (v >= top) return SampleTraits<T>::FullScale;
    return static_cast<T>(v);
}

// Tap e (relative to the first source column or row) reflected once about the edge pixels, then clamped, so
// that sources smaller than the kernel's reach are still read only inside.
inline int ReflectIntoSource(long long e, int size)
{
    const long long last = size - 1;
    if (e < 0)
        e = -e;
    else if (e > last)
        e = 2 * last - e;
    if (e < 0) return 0;
    if (e > last) return static_cast<int>(last);
    return static_cast<int>(e);
}

}  // namespace scale_detail
}  // namespace KvImageUtils
