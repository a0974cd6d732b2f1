#pragma once

#include "foundation/IntRect.h"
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

}  // namespace dust_detail
