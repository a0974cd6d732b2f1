/*
 * Estimates a gradient by central differences, turns it into a unit direction and averages along
 * the perpendicular. Interior decides whether a gradient can be formed at a pixel and Normalise
 * sets the direction, which both loops keep in dx and dy from one pixel to the next; a border
 * pixel therefore has the direction of the last interior pixel before it. Pixels are overwritten
 * during the scan, so the result depends on the visiting order. One overload takes gradients from
 * the image being changed, the other from a guide.
 */
#include "image/KvImageUtilsAnisotropic.h"

#include <cmath>
#include <stdexcept>

#include "image/KvInterpolate.h"
#include "foundation/Pixel.h"

namespace KvImageUtils {

namespace {

// Only here do all four neighbours of a pixel exist.
inline bool Interior(const IntRect& b, int x, int y)
{
    // Right and bottom are exclusive, hence the - 1: with left 0 and right 4 only x = 1 and x = 2
    // pass, so x - 1 and x + 1 stay within 0 to 3.
    return x > b.left && x < b.right - 1 && y > b.top && y < b.bottom - 1;
}

// The unit gradient, or (1, 0) where the neighbourhood is flat: then the isophote runs vertically.
inline void Normalise(double gx, double gy, double& dx, double& dy)
{
    const double g = std::sqrt(gx * gx + gy * gy);
    if (g < 1e-10) {
        dx = 1;
        dy = 0;
    } else {
        dx = gx / g;
        dy = gy / g;
    }
}

}  // namespace

template <typename T>
void AnisotropicBlur(SingleChannelImage<T>& image, double, AbortTester& abort, ProgressRange& progress)
{
    const IntRect b = image.Bounds();
    // Pixels before the first interior one have no gradient of their own: the flat direction.
    double dx = 1, dy = 0;
    typename SingleChannelImage<T>::LeftToRightTopToBottomIterator it(&image);
    it.Start(&progress, 0, 1);
    while (it.Iterating()) {
        const int x = it.X();
        const int y = it.Y();
        if (x == b.left) abort.TestThrow();
        if (Interior(b, x, y)) {
            // The left and upper neighbours may already be blurred in this pass, so the gradient
            // mixes new and old values.
            const double gx = static_cast<double>(image.At(x + 1, y)) - image.At(x - 1, y);
            const double gy = static_cast<double>(image.At(x, y + 1)) - image.At(x, y - 1);
            Normalise(gx, gy, dx, dy);
        }
        // (dy, -dx) is the gradient turned by a quarter: for the direction (1, 0) the samples lie
        // at (x, y - 1) and (x, y + 1). Both are read before the write, since a diagonal offset
        // also blends in the centre pixel.
        const T s1 = KvInterpolate::Interpolate(image, Vector2<double>(x + dy, y - dx));
        const T s2 = KvInterpolate::Interpolate(image, Vector2<double>(x - dy, y + dx));
        T& centre = *it;
        const double sum = static_cast<double>(s1) + centre + s2;
        // The cast drops the fraction: 10, 11 and 11 sum to 32 and give 10.
        centre = static_cast<T>(sum / 3);
        it++;
    }
}

template <typename T>
void AnisotropicBlur(Image<T>& image, SingleChannelImage<unsigned short>& guide, double threshold,
                     AbortTester& abort, ProgressRange& progress)
{
    const IntRect b = image.Bounds();
    if (!b.EnclosedBy(guide.Bounds())) throw std::invalid_argument("AnisotropicBlur: the guide does not cover the image");
    // The sample loop indexes q1 and q2 up to this count.
    if (image.channelsUsed > Pixel<T>::MaxSamples) throw std::invalid_argument("AnisotropicBlur: too many samples");
    const int samples = image.channelsUsed;
    // The largest gradient a guide from 0 to 32768 can have, 32768 * sqrt(2).
    const float strongest = 46340.95f;
    Pixel<T> q1(image.Organization());
    Pixel<T> q2(image.Organization());
    double dx = 1, dy = 0;
    typename Image<T>::LeftToRightTopToBottomIterator it(&image);
    it.Start(&progress, 0, 1);
    while (it.Iterating()) {
        const int x = it.X();
        const int y = it.Y();
        if (x == b.left) abort.TestThrow();
        // Stays 0 on the border, so a threshold of 0 or more leaves border pixels unchanged.
        float c = 0;
        if (Interior(b, x, y)) {
            const int gx = static_cast<int>(guide.At(x + 1, y)) - guide.At(x - 1, y);
            const int gy = static_cast<int>(guide.At(x, y + 1)) - guide.At(x, y - 1);
            const float fx = static_cast<float>(gx);
            const float fy = static_cast<float>(gy);
            // A difference of 16384 in x alone gives about 0.35.
            c = std::sqrt(fx * fx + fy * fy) / strongest;
            if (c < 0) c = 0;
            // Guide values above 32768 can push the strength past 1. After this limit a threshold
            // of 1 or more disables the blur.
            if (c > 1) c = 1;
            Normalise(gx, gy, dx, dy);
        }
        if (c > threshold) {
            KvInterpolate::InterpolatePremultiplied<T>(image, Vector2<double>(x + dy, y - dx), q1);
            KvInterpolate::InterpolatePremultiplied<T>(image, Vector2<double>(x - dy, y + dx), q2);
            T* p = it.Data();
            for (int k = 0; k < samples; ++k)
                p[k] = static_cast<T>((static_cast<int>(q1[k]) + static_cast<int>(p[k]) + static_cast<int>(q2[k])) / 3);
        }
        it++;
    }
}

// The template bodies are visible only here, so another sample type needs its own instantiation to
// link.
template void AnisotropicBlur<unsigned char>(SingleChannelImage<unsigned char>&, double, AbortTester&, ProgressRange&);
template void AnisotropicBlur<unsigned short>(SingleChannelImage<unsigned short>&, double, AbortTester&,
                                              ProgressRange&);
template void AnisotropicBlur<unsigned char>(Image<unsigned char>&, SingleChannelImage<unsigned short>&, double,
                                             AbortTester&, ProgressRange&);
template void AnisotropicBlur<unsigned short>(Image<unsigned short>&, SingleChannelImage<unsigned short>&, double,
                                              AbortTester&, ProgressRange&);

}  // namespace KvImageUtils
