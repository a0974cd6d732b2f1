#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/LaneMath.h"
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

namespace color_filter_detail {

// Vectors are handed back through references: a vector return value would change the calling convention
// between the plain and the AVX2 instances.

using lanes::AnyLane;
using lanes::Splat;

// Clamp01 lane by lane, in place: not a number stays, as in the scalar form.
template <typename V>
inline __attribute__((always_inline)) void Clamp01Lanes(V& v)
{
    V zero, one;
    Splat(zero, 0.0f);
    Splat(one, 1.0f);
    v = v < zero ? zero : (v > one ? one : v);
}

// Brightness of pixels of colour space `space`, one pixel per lane, into b: c[0..2] the first three colour
// samples and c[3] the fourth (read only for CMYK).
template <typename V>
inline __attribute__((always_inline)) void BrightnessLanes(ColorSpace space, const V* c, V& b)
{
    switch (space) {
    case COLOR_SPACE_RGB:
        b = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
        break;
    case COLOR_SPACE_HSB:
        b = c[2];
        break;
    case COLOR_SPACE_CMYK:
        b = (0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) * c[3];
        break;
    case COLOR_SPACE_LAB:
    case COLOR_SPACE_GRAY:
    case COLOR_SPACE_DUOTONE:
        b = c[0];
        break;
    default:
        Splat(b, 0.0f);
        break;
    }
}

}  // namespace color_filter_detail

// ColorFilterWithPreserveBrightness<float> with an RGB scratch, one pixel per lane of the GCC float vector V
// (D: doubles, as many lanes): the same operations in the same order and precision, each branch a select, so
// every lane ends with the scalar form's bits. `fc` is the filter's first three colour samples, `B` the
// brightness each pixel comes in with (BrightnessLanes of its own space), `px` its first three colour samples.
template <typename V, typename D>
inline __attribute__((always_inline)) void ColorFilterWithPreserveBrightnessLanes(const float* fc, bool preserve,
                                                                                  const V& B, V* px)
{
    using color_filter_detail::Clamp01Lanes;
    using color_filter_detail::Splat;
    if (!preserve) {
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) px[c] = px[c] * fc[c];
        return;
    }
    V sc[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) sc[c] = fc[c] * px[c];

    V mx = sc[0];
    mx = sc[1] > mx ? sc[1] : mx;
    mx = sc[2] > mx ? sc[2] : mx;
    V oneAndHalf, darkest;
    Splat(oneAndHalf, 1.5f);
    Splat(darkest, 0.001f);
    const V A = mx > 2.0f / 3.0f ? 1.0f / mx : oneAndHalf;

    const V E = 0.299f * sc[0] + 0.587f * sc[1] + 0.114f * sc[2];
    const V F = B / (E > 0.001f ? E : darkest);

    const auto gain = F <= A;
    const auto plain = ~(B - E > 0.001f);
    const auto mix = ~gain & ~plain;
    V out[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const V filtered = px[c] * fc[c];
        out[c] = F * sc[c];
        Clamp01Lanes(out[c]);
        out[c] = gain ? out[c] : filtered;
    }
    if (color_filter_detail::AnyLane(mix)) {
        constexpr int W = sizeof(V) / sizeof(float);
        const V ratio = B * (1.0f - 1.0f / A) / (B - E);
        D I = 1.0 - __builtin_convertvector(ratio, D);
        D zero, one;
        for (int l = 0; l < W; ++l) {
            zero[l] = 0.0;
            one[l] = 1.0;
        }
        I = I < zero ? zero : (I > one ? one : I);
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const V filtered = px[c] * fc[c];
            const D sum = __builtin_convertvector(filtered, D) + __builtin_convertvector(px[c] - filtered, D) * I;
            V mixed = A * __builtin_convertvector(sum, V);
            Clamp01Lanes(mixed);
            out[c] = mix ? mixed : out[c];
        }
    }
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) px[c] = out[c];
}
