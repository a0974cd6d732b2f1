#pragma once

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/KvResult.h"
#include "image/Progress.h"

namespace KvImageUtils {

// Sharpens `source` into `target` over `rect`: target must hold the source's pixels on entry; it is blurred
// by sigma (edges extended), and each pixel of rect then moves away from its blurred value by
// amount x difference, weighted by how far the difference lies above threshold (a soft band 100/255
// wide). brightnessOnly scales the brightness channels of the pixel's colour space instead of each
// channel. Pixels of target outside rect keep the blur. Progress runs from start to end, the blur taking
// the first half. A blur that does not succeed returns its code; images of different organisations -1.
template <typename T>
KvResult UnsharpMask(const Image<T>& source, Image<T>& target, const IntRect& rect, double sigma, double amount,
                     double threshold, bool brightnessOnly, AbortTester& abort, ProgressUpdateSink* sink,
                     double start, double end);

// UnsharpMask of a copy of `image` into image, without the copy: the blur goes into `scratch` (image's bounds and
// organisation; its samples are left undefined) and each pixel of rect is sharpened from image and scratch. Over
// rect the same pixels as UnsharpMask(copy of image, image, ...); outside rect image is left as it was, not
// blurred. Images of different bounds or organisations give -1.
template <typename T>
KvResult UnsharpMaskInPlace(Image<T>& image, Image<T>& scratch, const IntRect& rect, double sigma, double amount,
                            double threshold, bool brightnessOnly, AbortTester& abort, ProgressUpdateSink* sink,
                            double start, double end);

// The weight of a difference: 0 well below the threshold, 1 well above it, a smooth step between.
double UnsharpWeight(double difference, double threshold);

}  // namespace KvImageUtils
