#pragma once

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "foundation/Pixel.h"

// Average colour of an area of an 8-bit image; with alpha every colour is weighted by its pixel's alpha.
// `result` must have the image's colour channel count and alpha (std::invalid_argument otherwise).
namespace KvImageUtils {

// Double sums, rounded (x + 0.5) quotients. The area must lie inside the image; an empty area gives zeros.
void GetAverageColor(const Image<unsigned char>& image, const IntRect& area, Pixel<unsigned char>& result);

// The area is read through `tile` repeated without end in every direction; integer sums and, for the
// colours, integer quotients without rounding. The tile must be non-empty and inside the image; for an
// image without alpha the area must be non-empty.
void GetAverageColorTile(const Image<unsigned char>& image, const IntRect& tile, const IntRect& area,
                         Pixel<unsigned char>& result);

}  // namespace KvImageUtils
