#pragma once

#include <cstdint>

#include "foundation/IntRect.h"

// Small helpers the film effects share.
namespace effect_support {

// seed + k with two's-complement wrap-around: a seed from a setting file may be any int.
inline int SeedPlus(int seed, int k)
{
    return static_cast<int>(static_cast<uint32_t>(seed) + static_cast<uint32_t>(k));
}

// The live filter's document area (empty without a live filter); callable from worker threads.
IntRect LiveDocumentArea();

// A blur size measured in document pixels, bounded by the document's longer side (at least 1), so that no
// parameter value asks for pads and working lines beyond the document's own size. Not a number gives 0.
inline double BoundByDocument(double sigma, const IntRect& document)
{
    const int w = document.Width(), h = document.Height();
    double bound = static_cast<double>(w > h ? w : h);
    if (!(bound >= 1.0)) bound = 1.0;
    if (sigma != sigma) return 0.0;
    return sigma > bound ? bound : sigma;
}

}  // namespace effect_support
