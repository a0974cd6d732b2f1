/*
 * Resamples a single-channel image under a linear map. CreateRotatedCopy sends the rectangle's
 * four corners through the forward matrix to size the result, then walks the result's pixels and
 * pulls each value back through the inverse matrix, so the walk leaves no holes in the
 * destination. CheckedCoordinate stands between the double arithmetic and the integer rectangle.
 */
#include "image/KvImageUtilsRotate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "image/KvInterpolate.h"

namespace KvImageUtils {

namespace {

// Bounds beyond this cannot be allocated anyway; keeping them small keeps the corner arithmetic in range.
constexpr double kLargestCoordinate = 1073741824.0;  // 2^30

int CheckedCoordinate(double v)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too;
    // converting NaN or an out-of-range double to int would be undefined.
    if (!(v >= -kLargestCoordinate && v <= kLargestCoordinate))
        throw std::invalid_argument("CreateRotatedCopy: the transform sends the rectangle out of range");
    return static_cast<int>(v);
}

}  // namespace

template <typename T>
boost::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(RotationTransform& transform, const IntRect& rect,
                                                           const SingleChannelImage<T>& source)
{
    const RotationTransform& t = transform;
    const double xs[4] = {double(rect.left), double(rect.right), double(rect.left), double(rect.right)};
    const double ys[4] = {double(rect.top), double(rect.top), double(rect.bottom), double(rect.bottom)};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
        const double x = t.forward00 * xs[k] + t.forward01 * ys[k];
        const double y = t.forward10 * xs[k] + t.forward11 * ys[k];
        if (k == 0 || x < minX) minX = x;
        if (k == 0 || x > maxX) maxX = x;
        if (k == 0 || y < minY) minY = y;
        if (k == 0 || y > maxY) maxY = y;
    }
    // A quarter turn (forward01 = -1, forward10 = 1, the diagonal 0) takes {0, 0, 4, 2} to x -2..0
    // and y 0..4. Floor and ceil round outward, so a partly covered pixel stays inside.
    IntRect bounds(CheckedCoordinate(std::floor(minX)), CheckedCoordinate(std::floor(minY)),
                   CheckedCoordinate(std::ceil(maxX)), CheckedCoordinate(std::ceil(maxY)));
    bounds.Expand(3);

    auto result = boost::make_shared<SingleChannelImage<T>>(bounds, T(0));
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(result.get());
    it.Start(nullptr, 0, 1);
    while (it.Iterating()) {
        const double x = it.X();
        const double y = it.Y();
        *it = KvInterpolate::Interpolate(source, Vector2<double>(t.inverse00 * x + t.inverse01 * y,
                                                                 t.inverse10 * x + t.inverse11 * y));
        it++;
    }
    return result;
}

template boost::shared_ptr<SingleChannelImage<unsigned char>> CreateRotatedCopy<unsigned char>(
    RotationTransform&, const IntRect&, const SingleChannelImage<unsigned char>&);
template boost::shared_ptr<SingleChannelImage<unsigned short>> CreateRotatedCopy<unsigned short>(
    RotationTransform&, const IntRect&, const SingleChannelImage<unsigned short>&);

}  // namespace KvImageUtils
