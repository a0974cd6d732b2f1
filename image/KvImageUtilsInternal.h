#pragma once

#include <stdexcept>
#include <string>

#include "foundation/IntRect.h"
#include "image/Image.h"

// Argument checks shared by the pixel utilities; each runs once per call, never per pixel.
namespace KvImageUtils {
namespace pixel_detail {

[[noreturn]] inline void Reject(const char* operation, const char* why)
{
    throw std::invalid_argument(std::string(operation) + ": " + why);
}

inline bool Inside(const IntRect& area, const IntRect& bounds)
{
    return area.left >= bounds.left && area.top >= bounds.top && area.right <= bounds.right &&
           area.bottom <= bounds.bottom;
}

// An empty area touches nothing, wherever it lies.
inline void RequireInside(const char* operation, const IntRect& area, const IntRect& bounds)
{
    if (!area.IsEmpty() && !Inside(area, bounds)) Reject(operation, "area outside the image");
}

template <typename T>
void RequireAlpha(const char* operation, const Image<T>& image)
{
    if (!image.hasAlpha) Reject(operation, "image without alpha");
}

template <typename T>
int32_t AlphaIndex(const Image<T>& image)
{
    return image.alphaLast ? image.colorChannels : 0;
}

template <typename T>
int32_t FirstColorIndex(const Image<T>& image)
{
    return (image.hasAlpha && !image.alphaLast) ? 1 : 0;
}

}  // namespace pixel_detail
}  // namespace KvImageUtils
