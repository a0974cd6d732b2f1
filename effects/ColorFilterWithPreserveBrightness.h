#pragma once

#include "foundation/Pixel.h"

namespace color_filter_detail {

// Brightness of a pixel by its own colour space; 0 for a space without one.
inline float Brightness(const Pixel<float>& p)
{
    const PixelOrganization& o = p.organization;
    const float* c = p.data + o.ColorIndex(0);
    switch (o.space) {
    case COLOR_SPACE_RGB:
        return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    case COLOR_SPACE_HSB:
        return c[2];
    case COLOR_SPACE_CMYK:
        return (0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) * c[3];
    case COLOR_SPACE_LAB:
    case COLOR_SPACE_GRAY:
    case COLOR_SPACE_DUOTONE:
        return c[0];
    default:
        return 0.0f;
    }
}

template <typename V>
inline V Clamp01(V v)
{
    return v < V(0) ? V(0) : (v > V(1) ? V(1) : v);
}

}  // namespace color_filter_detail

// Multiplies the pixel's first three colour samples by the filter colour's. With `preserve` the filtered colour
// (left in `scratch`, whose colour space measures its brightness) is brought back to the brightness the pixel
// came in with, by a gain of at most 1.5 that never lifts the brightest filtered sample above 1; where that gain
// is not enough, the filter is weakened instead. A fourth colour sample and alpha are never touched.
template <typename T>
void ColorFilterWithPreserveBrightness(const Pixel<T>& filter, bool preserve, Pixel<T>& scratch, Pixel<T>& pixel);

template <>
inline void ColorFilterWithPreserveBrightness<float>(const Pixel<float>& filter, bool preserve,
                                                     Pixel<float>& scratch, Pixel<float>& pixel)
{
    using color_filter_detail::Clamp01;
    float* px = pixel.data + pixel.organization.ColorIndex(0);
    const float* fc = filter.data + filter.organization.ColorIndex(0);
    if (!preserve) {
        for (int c = 0; c < 3; ++c) px[c] = px[c] * fc[c];
        return;
    }

    float* sc = scratch.data + scratch.organization.ColorIndex(0);
    for (int c = 0; c < 3; ++c) sc[c] = fc[c] * px[c];

    float mx = sc[0];
    if (sc[1] > mx) mx = sc[1];
    if (sc[2] > mx) mx = sc[2];
    const float A = mx > 2.0f / 3.0f ? 1.0f / mx : 1.5f;

    const float B = color_filter_detail::Brightness(pixel);
    const float E = color_filter_detail::Brightness(scratch);
    const float F = B / (E > 0.001f ? E : 0.001f);

    if (F <= A) {
        for (int c = 0; c < 3; ++c) px[c] = Clamp01(F * sc[c]);
        return;
    }
    if (!(B - E > 0.001f)) {
        for (int c = 0; c < 3; ++c) px[c] = px[c] * fc[c];
        return;
    }
    // The mix of filtered and incoming colour whose brightness the capped gain lifts exactly to B.
    const float ratio = B * (1.0f - 1.0f / A) / (B - E);
    const double I = Clamp01(1.0 - static_cast<double>(ratio));
    for (int c = 0; c < 3; ++c) {
        const float filtered = px[c] * fc[c];
        const float mixed = static_cast<float>(filtered + static_cast<double>(px[c] - filtered) * I);
        px[c] = Clamp01(A * mixed);
    }
}
