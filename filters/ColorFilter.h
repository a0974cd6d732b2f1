#pragma once

#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "foundation/Pixel.h"
#include "image/Progress.h"

// The Color Film filter's photographic filter and saturation: one tint made of the filter colour at its density
// and the warming or cooling colour at its strength, with brightness preserved on request; then a saturation
// change around each pixel's mean, blended by hue between the red, green and blue factors and scaled by the
// master factor, never pushing a sample out of [0, 1].
struct ColorFilterSettings {
    bool active = false;  // false when every density, strength and saturation is 0
    bool preserveBrightness = false;
    Pixel<float> tint{PixelOrganization::RGB()};
    float red = 1.0f, green = 1.0f, blue = 1.0f;  // per-colour saturation factors
    float master = 1.0f;
};

namespace color_filter {

ColorFilterSettings ReadSettings(const FilterParameters& p);

// The per-colour saturation factor at hue h (0 to 1): red at 0 and 1, green at 1/3, blue at 2/3.
float HueFactor(float h, float red, float green, float blue);

// The saturation change of one pixel's first three colour samples.
void Saturate(float* c, float factor);

}  // namespace color_filter

// Applies the tint and the saturation to the first three colour samples of every pixel of the work image (a
// fourth colour sample and alpha are left alone); nothing happens when the settings are inactive. Tests the abort
// before each row and reports per row.
void ApplyColorFilter(const FilterParameters& p, const AbortTester* abort, ProgressRange& range, Image<float>& work);

// Pixels ApplyColorFilter works on per operation: 8 where the processor has AVX2 (the default there), 4 for a
// request of 2 to 7 or where AVX2 is missing, 1 (one pixel after another) below 2. All give the same bits; tests
// use it to compare them. Returns the previous setting.
int SetColorFilterLanes(int lanes);
