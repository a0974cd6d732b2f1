/*
 * Builds small images and masks for tests from a function of position and channel, and compares
 * two images exactly. Make and MakeMask call the function with absolute coordinates, so bounds
 * that do not start at 0 shift the content too. Flat goes through Make with a constant.
 */
#pragma once

#include <cstdint>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "image/Image.h"

namespace TestImages {

// Deterministic sample values spread over [0, 1), different per channel.
inline float Pattern(int x, int y, int c)
{
    // Unsigned arithmetic wraps by definition, so the values are the same on every platform. Using
    // c + 1 lets channel 0 contribute to the hash as well.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Gives steps of 0.0001 with 0.9999 as the largest value, so 1 is never reached.
    return static_cast<float>(h % 10000u) / 10000.0f;
}

// An image whose sample c of pixel (x, y) is f(x, y, c).
template <typename T, typename F>
boost::shared_ptr<Image<T>> Make(const PixelOrganization& o, const IntRect& bounds, F f)
{
    auto img = boost::make_shared<Image<T>>(o, bounds);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) {
            T* p = img->PixelAt(x, y);
            for (int c = 0; c < o.samplesPerPixel; ++c) p[c] = static_cast<T>(f(x, y, c));
        }
    return img;
}

template <typename T>
boost::shared_ptr<Image<T>> Flat(const PixelOrganization& o, const IntRect& bounds, T value)
{
    return Make<T>(o, bounds, [value](int, int, int) { return value; });
}

template <typename T, typename F>
boost::shared_ptr<SingleChannelImage<T>> MakeMask(const IntRect& bounds, F f)
{
    auto m = boost::make_shared<SingleChannelImage<T>>(bounds);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) m->At(x, y) = static_cast<T>(f(x, y));
    return m;
}

// True when both images hold the same bounds, organisation and samples.
template <typename T>
bool SameSamples(const Image<T>& a, const Image<T>& b)
{
    // Equal bounds and layout are required first, which keeps the sample reads inside both images.
    // For floats, a NaN makes the images differ, while -0 equals 0.
    if (a.Bounds() != b.Bounds() || !(a.Organization() == b.Organization())) return false;
    const IntRect r = a.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < a.SamplesPerPixel(); ++c)
                if (a.PixelAt(x, y)[c] != b.PixelAt(x, y)[c]) return false;
    return true;
}

}  // namespace TestImages
