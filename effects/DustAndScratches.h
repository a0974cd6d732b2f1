#pragma once

#include <cmath>

#include "foundation/IntRect.h"
#include "foundation/Pixel.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"

// Seeded light and dark dust specks and three long, wandering light scratches over an output square, in the
// image's own sample type. Every pattern depends only on "Random Seed", the pixel's absolute position and the
// render scale, so squares and blocks join without seams.
template <typename T>
void DustAndScratches(RenderParameters<T>* params, ProgressRange& progress, Image<T>& output);

namespace dust_detail {

// Dust speck scale in render pixels. A value that would be 0 or negative (a size below the dialog's range)
// is taken at the dialog's smallest size.
float DustCell(int dsi, const IntRect& layerArea, double scale);
// Nominal scratch width in render pixels, clamped the same way.
float NominalScratchWidth(int dsi, const IntRect& layerArea, double scale);
// The width scratches are drawn with: the nominal width, never under 3 render pixels.
inline float ScratchWidth(float nominal) { return nominal > 3.0f ? nominal : 3.0f; }

// The two blends on one sample for a weight a in 0..1: screen lightens toward full scale, subtract darkens
// toward 0. Integer samples take the weight as trunc(a x full scale) and never leave 0..full scale.
template <typename T>
void Screen(T& v, float a);
template <typename T>
void Subtract(T& v, float a);

// The three scratch angles in radians, from their own sequence of the seed.
struct ScratchAngles {
    float a1, a2, a3;
};
ScratchAngles ScratchAnglesFor(int seed);

// The scratch geometry drawn from the shape sequence: cross sizes S and length factors k per streak, and the
// streak cell lengths L for a scratch width w and a length parameter (0 to 1, values below 0 taken as 0).
struct ScratchShapes {
    float S[3];
    int k[3];
    float L[3];
};
ScratchShapes ScratchShapesFor(int seed, float width, float lengthFraction);

template <typename T>
inline float BlendAmount(float a)
{
    constexpr float M = static_cast<float>(SampleTraits<T>::FullScale);
    return a < 0.0f ? 0.0f : (a > 1.0f ? M : std::trunc(a * M));
}

template <typename T>
inline void Screen(T& v, float a)
{
    constexpr float M = static_cast<float>(SampleTraits<T>::FullScale);
    const float s = static_cast<float>(v);
    const float r = std::trunc(BlendAmount<T>(a) + s - s * a);
    v = static_cast<T>(r < 0.0f ? 0.0f : (r > M ? M : r));
}

template <typename T>
inline void Subtract(T& v, float a)
{
    constexpr float M = static_cast<float>(SampleTraits<T>::FullScale);
    const float r = static_cast<float>(v) - BlendAmount<T>(a);
    v = static_cast<T>(r < 0.0f ? 0.0f : (r > M ? M : r));
}

template <>
inline void Screen<float>(float& v, float a)
{
    v = a + v - v * a;
}

template <>
inline void Subtract<float>(float& v, float a)
{
    const float r = v - a;
    v = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

}  // namespace dust_detail
