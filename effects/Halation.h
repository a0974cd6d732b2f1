#pragma once

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"

// The glow of bright areas: the bright part of the first sample is blurred and screened back over it.
// "Halation Opacity" 0 switches it off (nothing is allocated); "Halation Spread" lowers the threshold and
// widens the glow, measured on the live filter's document and divided by the render scale.
// Throws std::bad_alloc when the glow image cannot be had (the work image is then unchanged).
template <typename T>
void Halation(RenderParameters<T>* params, ProgressRange& progress, Image<float>& work);

namespace halation_detail {

// Brightness above which a sample starts to glow: 0.695 at spread 1, 0.2 at 100.
float BrightThreshold(double spread);
// The glow a sample g gives for threshold t: 0 below t, a smooth step up to 1 at g = 1, 1 above.
// Defined for any threshold, also one at or above 1.
float BrightPass(float g, float t);
// Glow sigma in document pixels: 2% of the mean document side at spread 100, at least 1; a spread beyond the
// slider's 100 counts as 100, and the sigma never passes the document's longer side.
float GlowSigma(double spread, const IntRect& document);

}  // namespace halation_detail
