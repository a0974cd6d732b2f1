#pragma once

#include <cstdint>

#include "effects/NoiseFields.h"
#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"

// The outline of a vignette and how strongly it acts, in render coordinates.
struct VignetteShapeParameters {
    int32_t centerX = 0;
    int32_t centerY = 0;
    float scaleX = 1.0f;  // horizontal offset from the centre to outline units (1 lies on the outline)
    float scaleY = 1.0f;
    float rotationSin = 0.0f;
    float rotationCos = 1.0f;
    float feather = 0.0f;  // transition width before its final mapping
    float amount = 0.0f;   // negative lightens
    float squareness = 0.0f;
};

// Darkens or lightens an image toward a superellipse outline whose edge two noise fields displace.
class VignetteGenerator {
public:
    explicit VignetteGenerator(const IntRect& renderLayerArea) : area(renderLayerArea) {}

    // Every pixel of image's own rectangle, at its absolute position; vignetteArea gives only the width and
    // height the squareness correction needs. Tests the abort before each row and reports progress per row.
    void ApplyVignette(Image<float>& image, const IntRect& vignetteArea, NoiseField<float>& displaceX,
                       NoiseField<float>& displaceY, VignetteShapeParameters& shape, bool unused,
                       ProgressRange& progress, AbortTester& abort);

private:
    IntRect area;
};

namespace vignette_detail {

// Half-width of the soft transition around the outline, from the shape's feather.
float TransitionHalfWidth(float feather);
// The feather a "Vignette Feather" value gives.
float FeatherFor(int svvf);
// Divisor of the outline's size from "Vignette Size": 0.5 at -100, 1.8 at +100.
float SizeDivisor(int svvs);
// Cell of the edge-distortion noise in full-resolution pixels, never below 1.
float NoiseCell(int svds, const IntRect& layerArea);

// The vignette over one row of `width` pixels without displacement or rotation: pixel i lies at distance
// (columnTerms[i] + rowTerm)^(1/p) from the outline's centre. lanes 1 works pixel by pixel (the reference),
// 4 four pixels per operation, 8 eight where the processor has AVX2 (else four); all give the same bits.
void SeparableRow(int lanes, bool lighten, float* px, int pixelStep, const int* colour, int colours, int width,
                  float p, float b, float k, const float* columnTerms, float rowTerm);

}  // namespace vignette_detail

// Lanes the vignette's undisplaced rows work with: 8 where the processor has AVX2 (the default there), 4, or 1 for
// pixel by pixel; a request for 8 without AVX2 gives 4. Every setting gives the same bits; tests use it to compare
// the paths. Returns the previous setting.
int SetVignetteLanes(int lanes);

// The vignette step over a float work image (samples 0 to 1): one figure over the whole rendered layer, so a
// pixel's result depends only on its position and the parameters, never on its square.
template <typename T>
void Vignette(RenderParameters<T>* params, ProgressRange& progress, Image<float>& work);
