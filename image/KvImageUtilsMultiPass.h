#pragma once

#include "image/Image.h"
#include "image/KvResult.h"
#include "image/Progress.h"

// Whole-image resizing between the two images' bounds, in separable passes (a Gaussian reduction along one
// axis, a bilinear enlargement), cancellable and with progress over [start, end]. Instances for unsigned char,
// unsigned short and float samples. Results: 0 done, 1 aborted (rows already written stay written), -108 out
// of memory, -1 when the images cannot be scaled (no source pixel for a destination that has pixels,
// different pixel layouts, or sizes along the kept axis that differ).
namespace KvImageUtils {

// Same size: copy; both grow: stretch; one axis alone: that axis; otherwise two passes, the growing one first.
template <typename T>
KvResult ScaleImage(const Image<T>& src, Image<T>& dst, AbortTester* abort = nullptr,
                    ProgressUpdateSink* progress = nullptr, double start = 0, double end = 1);

// Bilinear resampling onto the destination grid, first and last columns and rows on the source's. With alpha,
// colours are weighted by alpha; a fully transparent result leaves the destination's colour samples alone.
template <typename T>
KvResult StretchImage(const Image<T>& src, Image<T>& dst, AbortTester* abort = nullptr,
                      ProgressUpdateSink* progress = nullptr, double start = 0, double end = 1);

// Width only (equal heights): copy, shrink or stretch.
template <typename T>
KvResult ScaleImageHorizontal(const Image<T>& src, Image<T>& dst, AbortTester* abort = nullptr,
                              ProgressUpdateSink* progress = nullptr, double start = 0, double end = 1);

// Height only (equal widths): copy, shrink or stretch.
template <typename T>
KvResult ScaleImageVertical(const Image<T>& src, Image<T>& dst, AbortTester* abort = nullptr,
                            ProgressUpdateSink* progress = nullptr, double start = 0, double end = 1);

// Gaussian reduction along x (horizontal) or y; the other axis keeps its size.
template <typename T>
KvResult ShrinkImageInOneDimension(const Image<T>& src, Image<T>& dst, bool horizontal,
                                   AbortTester* abort = nullptr, ProgressUpdateSink* progress = nullptr,
                                   double start = 0, double end = 1);

}  // namespace KvImageUtils
