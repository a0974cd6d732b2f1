#pragma once

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "foundation/Pixel.h"
#include "image/Progress.h"

// Selection masks, compositing and fills.
//
// Areas are absolute coordinates and are not clipped: they must lie inside every image read or written
// (the mask of the Safe forms may be smaller). Calls that break this, or that would address an alpha
// sample an image does not have, throw std::invalid_argument before touching any pixel.
namespace KvImageUtils {

namespace pixel_detail {
template <typename T>
struct SameType {
    using type = T;
};
}  // namespace pixel_detail

// Inside the mask's bounds each used sample of `processed` becomes u + m * (p - u) / F (integer
// quotients truncated toward zero); outside them it becomes the unfiltered sample.
// T = unsigned char, unsigned short, float.
template <typename T>
void Mask(const IntRect& area, const Image<T>& unfiltered, const SingleChannelImage<T>& mask, Image<T>& processed);

// The masked mix at every pixel of the area, the mask's outsideValue standing in outside its bounds.
void MaskSafe(const IntRect& area, const Image<unsigned char>& unfiltered, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& processed);
// The same, reporting start + (end - start) * done / total after each row.
void MaskSafe(const IntRect& area, const Image<unsigned char>& unfiltered, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& processed, ProgressUpdateSink* sink, double start, double end);

// target alpha = source alpha * m / F (m = mask sample or its outsideValue). T = unsigned char, unsigned short.
template <typename T>
void MaskOpacitySafe(const IntRect& area, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& target);

// target alpha = target alpha * source alpha / F. T = unsigned char, unsigned short, float.
template <typename T>
void MaskWithAutoselect(const IntRect& area, const Image<T>& source, Image<T>& target);

// out = top over bottom. T = unsigned char, unsigned short.
template <typename T>
void CompositeFramebuffer(const IntRect& area, const Image<T>& top, const Image<T>& bottom, Image<T>& out);

// alpha = value. T = float, unsigned short.
template <typename T>
void FillOpacity(Image<T>& image, typename pixel_detail::SameType<T>::type value, const IntRect& area);
template <typename T>
void FillOpacity(Image<T>& image, typename pixel_detail::SameType<T>::type value);

// Every colour sample = the colour pixel's sample at the same index; alpha untouched.
// T = unsigned char, unsigned short.
template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& color, const IntRect& area);
template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& color);

// target alpha = source sample over the intersection of the bounds. T = unsigned char, unsigned short.
template <typename T>
void CopyImage1ToOpacity(const SingleChannelImage<T>& source, Image<T>& target);

// Fully transparent pixels get a 3 x 5 cell pattern colour of their position (alpha stays 0).
// T = unsigned char, unsigned short, float.
template <typename T>
void CheckerboardInTransparentAreas(Image<T>& image);

// The first colorChannels samples of every pixel times factor, limited to 255. factor must be finite and >= 0.
void Brighten(Image<unsigned char>& image, double factor);

}  // namespace KvImageUtils
