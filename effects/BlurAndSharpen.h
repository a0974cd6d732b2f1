#pragma once

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"

class FilterParameters;

// The focus step on a float work image: halation (unless noHalation), a Gaussian blur mixed in with an
// opacity the lens falloff shapes radially, then unsharp-mask sharpening. Sizes are measured on the live
// filter's document and divided by the render scale. With no blur opacity, no sharpening and no halation
// it returns at once and allocates nothing. Colours of an image with alpha are worked on premultiplied.
// Throws std::bad_alloc when a work copy cannot be had; an abort leaves through the blur's exception.
template <typename T>
void BlurAndSharpen(RenderParameters<T>* parameters, ProgressRange& blurRange, ProgressRange& sharpenRange,
                    Image<float>& image, bool noHalation);
// The same where only the pixels of `kept` are used afterwards: the halation and the blur still cover the whole
// image (the sharpening reads them there), the sharpening only `kept`; elsewhere the image is left as the halation
// and blur left it, or blurred again.
template <typename T>
void BlurAndSharpen(RenderParameters<T>* parameters, ProgressRange& blurRange, ProgressRange& sharpenRange,
                    Image<float>& image, bool noHalation, const IntRect& kept);

// Pixels a square must be widened by so that halation, blur and sharpening draw on real neighbours: four
// times their summed reach in document pixels, plus 2, whatever the render scale. Each value counts at most at
// its slider's end, and each reach is bounded by the document's longer side besides.
int BlurAndSharpenMargin(const FilterParameters& p, const IntRect& document);

namespace blur_sharpen_detail {

// "Blur Opacity" percent plus 0.6 per three stops of push, in single precision; may lie outside 0..1.
float BlurOpacity(const FilterParameters& p);

// Blur sigma in render pixels: the film blur sigma bounded by the document, over the scale, at least 0.35.
double BlurSigma(const FilterParameters& p, const IntRect& document, double scale);
// Sharpening radius in render pixels from "Sharpen Radius" percent (at most the slider's 100), bounded
// likewise, at least 0.4.
double SharpenRadius(double percent, const IntRect& document, double scale);

// The radial shape of the blur opacity from "Blur Lens" percent: r grows from the layer's centre,
// shifted by `offset`, and a hyperbola through (0, 0) and (1, 1) bends it so that `bendPoint` maps to 0.5.
struct LensFalloff {
    bool radial = false;   // lens 0: the same opacity everywhere
    bool bends = false;    // false when the hyperbola would be the identity
    double k = 0.0;
    double q = 0.0;
    double offset = 0.0;
    double bendPoint = 0.5;
    double centerX = 0.0;
    double centerY = 0.0;
    int divisor = 1;       // distance unit in pixels, at least 1 however small the layer
    double Mix(int x, int y) const;
};
LensFalloff LensFalloffFor(int lensPercent, const IntRect& renderLayerArea);

}  // namespace blur_sharpen_detail
