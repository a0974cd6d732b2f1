#pragma once

#include <vector>

#include "foundation/IntRect.h"
#include "image/Image.h"

// Rectangle scaling: `srcArea` of the source becomes `dstArea` of the scaled space, and every call writes the
// pixels of the destination's bounds only, which may be one tile of the scaled image. Positions come from
// absolute destination coordinates, so tiles of one scaled image join without seams.
// Instances exist for unsigned char and unsigned short samples.
//
// Inputs that would make a kernel read or write outside an image (an empty `dstArea`, an empty source, an empty
// clip for the nearest-neighbour kernel, pixels of different sizes) raise std::invalid_argument; an empty
// destination is simply nothing to do. Sources smaller than a kernel's reach are read with their edge pixels
// repeated after the one reflection.
namespace KvImageUtils {

enum Interpolation : int {
    SCALE_NEAREST_NEIGHBOR = 0,
    SCALE_TENT = 1,
    SCALE_CATMULL_ROM = 2,
    SCALE_LANCZOS_ADAPTIVE = 3,
    SCALE_LANCZOS_FIXED = 4,
    SCALE_NEAREST_SHIFT = 5,
};

// Entries of every weight table the dispatcher builds.
constexpr int kWeightTableSize = 10000;

// Picks the kernel and its weight table, built once per kind and kernel width and then shared between calls and
// threads; any other interpolation value does nothing.
template <typename T>
void ScaleImage(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                Interpolation interpolation);

// The adaptive kernel width w in [1, 2] from the (size - 1) ratios of the areas; `u` receives 0.9 times the
// larger ratio when given.
float AdaptiveKernelWidth(const IntRect& srcArea, const IntRect& dstArea, float* u = nullptr);

// The dispatcher's weight table for `interpolation` (empty for the nearest-neighbour kinds and unknown values).
std::vector<float> MakeWeightTable(Interpolation interpolation, const IntRect& srcArea, const IntRect& dstArea);

// Kernels.
template <typename T>
void ScaleImageNearestNeighbor(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea);
template <typename T>
void ScaleImageNearestNeighborShift(Image<T>& dst, const Image<T>& src, const IntRect& srcArea,
                                    const IntRect& dstArea);
template <typename T>
void ScaleImage4tap(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                    const std::vector<float>& table);
template <typename T>
void ScaleImage8tap(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                    const std::vector<float>& table);

// Kernels no interpolation value selects: two full passes through an intermediate image, edges clamped,
// weights unnormalised, results rounded. `lobeScale` (at least 1) stretches the Lanczos window to
// 2 * lobeScale source pixels.
template <typename T>
void ScaleImageBilinear(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea);
template <typename T>
void ScaleImageBicubic(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea);
template <typename T>
void ScaleImageLanczos(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                       int lobeScale);

}  // namespace KvImageUtils
