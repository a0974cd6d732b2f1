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

}  // namespace vignette_detail

// The vignette step over a float work image (samples 0 to 1): one figure over the whole rendered layer, so a
// pixel's result depends only on its position and the parameters, never on its square.
template <typename T>
void Vignette(RenderParameters<T>* params, ProgressRange& progress, Image<float>& work);
