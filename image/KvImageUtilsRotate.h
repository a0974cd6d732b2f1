#pragma once

#include <boost/shared_ptr.hpp>

#include "foundation/IntRect.h"
#include "image/Image.h"

// A linear map of the plane about the origin, given both ways: forward finds where a rectangle lands,
// inverse finds where each destination pixel comes from. The inverse is the caller's to get right.
struct RotationTransform {
    double forward00 = 1, forward01 = 0;
    double forward10 = 0, forward11 = 1;
    double inverse00 = 1, inverse01 = 0;
    double inverse10 = 0, inverse11 = 1;
};

namespace KvImageUtils {

// A new single-channel image (outside value 0) covering `rect` carried through the forward map, grown by 3
// pixels on every side, sampled bilinearly from `source` (its outside value beyond its bounds).
// Throws std::bad_alloc when the memory hook fails, std::invalid_argument when the map sends the rectangle
// beyond what an image can address. Instances for unsigned char and unsigned short.
template <typename T>
boost::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(RotationTransform& transform, const IntRect& rect,
                                                           const SingleChannelImage<T>& source);

}  // namespace KvImageUtils
