#pragma once

#include "image/Image.h"
#include "image/Progress.h"

// Edge-preserving smoothing in place, one pass in scan order: each pixel becomes the mean of itself and two
// bilinear samples one pixel away along the isophote (perpendicular to the local gradient). Rows already
// passed are smoothed when a later pixel samples them. Abort is tested at the start of every row and throws
// RenderAbortException; progress is reported after every row.
namespace KvImageUtils {

// Along the image's own gradient, everywhere; the double argument has no effect.
// Instances for unsigned char and unsigned short.
template <typename T>
void AnisotropicBlur(SingleChannelImage<T>& image, double unused, AbortTester& abort, ProgressRange& progress);

// All used samples of the image along the gradient of a 16-bit guide (which must cover the image's bounds),
// only where the guide's edge strength in [0, 1] exceeds the threshold. Instances for unsigned char and
// unsigned short images.
template <typename T>
void AnisotropicBlur(Image<T>& image, SingleChannelImage<unsigned short>& guide, double threshold,
                     AbortTester& abort, ProgressRange& progress);

}  // namespace KvImageUtils
