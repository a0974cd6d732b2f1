#pragma once

#include <cstdint>

#include "image/Image.h"
#include "image/Progress.h"

struct GrainResponse;

// Colour film grain: a three-channel fractal noise moves each pixel's brightness by the grain response and, in
// proportion to the colour variation (0 to 100), its hue and saturation.
namespace color_grain {

// The hue a gray pixel at (x, y) takes before the hue noise moves it: a hash of the seed and the position in
// [0, 1), so that it does not depend on how the image is cut into squares or on the order they run in.
float GrayHue(int seed, int x, int y);

// One pixel's first three (RGB) samples with the noise values u (each already clamped to [-1, 1], u[2] shaped).
void GrainPixel(float* rgb, const float u[3], const GrainResponse& response, float hueAmount, float saturationAmount,
                float grayHue);

// GrainPixel over a row of n pixels: `px` is the first pixel's first colour sample, pixels are `pixelStep` samples
// apart, `samples` holds the field's three values per pixel (not yet clamped) and the first pixel lies at (x, y).
// Several pixels per operation where the processor allows, with GrainPixel's bits.
void GrainRow(float* px, int pixelStep, const float* samples, int n, int x, int y, int hueSeed,
              const GrainResponse& response, float hueAmount, float saturationAmount);

// Test seam: GrainRow works 8 pixels at a time (where the processor has AVX2, else 4), 4, or 1 (GrainPixel per
// pixel). Returns the previous setting.
int SetGrainLanes(int lanes);

}  // namespace color_grain

// Adds the grain to the first three colour samples of every pixel of the work image; a fourth colour sample and
// alpha are left alone. `seed` is the render's grain seed; field and hues follow the image's coordinates, so
// squares of one image join without seams. Does nothing when the response has no strength. Tests the abort and
// reports (row - top) / rows before each row.
void ApplyColorGrain(const GrainResponse& response, int variation, int seed, const AbortTester* abort,
                     ProgressRange& range, Image<float>& work);
