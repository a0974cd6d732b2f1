#include "filters/ColorFilmGrain.h"

#include <algorithm>
#include <vector>

#include "effects/EffectSupport.h"
#include "effects/NoiseFields.h"
#include "filters/GrainResponse.h"
#include "foundation/KvColorUtil.h"
#include "foundation/KvMath.h"

namespace color_grain {

namespace {

inline float ClampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
// Not a number (from absurd strengths) becomes 0, so no sample leaves [0, 1].
inline float Clamp01(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

float GrayHue(int seed, int x, int y)
{
    // Mixes the three words through a multiply-xorshift finaliser; every input bit reaches every output bit.
    uint32_t h = static_cast<uint32_t>(seed) * 0x9E3779B1u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA77u;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h = (h ^ (h >> 16)) * 0x297A2D39u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

void GrainPixel(float* rgb, const float u[3], const GrainResponse& response, float hueAmount, float saturationAmount,
                float grayHue)
{
    float hsb[3];
    KvColorUtil::RGBtoHSB(rgb, hsb);
    const float t = response.Strength(hsb[2]);
    const float shaped = response.Shape(u[2]);
    float hue = hsb[1] == 0.0f ? grayHue : hsb[0];
    hue = Positive_fMod(hue + u[0] * t * hueAmount, 1.0f);
    const float saturation = Clamp01(hsb[1] + u[1] * t * saturationAmount);
    const float brightness = Clamp01(hsb[2] + shaped * (t * response.gain));
    const float out[3] = {hue, saturation, brightness};
    KvColorUtil::HSBtoRGB(out, rgb);
}

}  // namespace color_grain

void ApplyColorGrain(const GrainResponse& response, int variation, int seed, const AbortTester* abort,
                     ProgressRange& range, Image<float>& work)
{
    // Three samples per pixel are read and written; fewer colours are left alone.
    if (!response.Active() || work.colorChannels < 3) return;
    const IntRect r = work.Bounds();
    if (r.IsEmpty()) return;
    const float amount = static_cast<float>(0.01 * variation);
    const float hueAmount = amount * 0.4f;
    const float saturationAmount = amount * 0.8f;
    const float cell = response.cellSize;
    const ColorGrainField<float> field(Vector2<float>(cell, cell), 1.0f, effect_support::SeedPlus(seed, 31), 0.5f,
                                       1.0f, 0);
    const int hueSeed = effect_support::SeedPlus(seed, 101);
    const int first = work.Organization().ColorIndex(0);
    const double rows = static_cast<double>(r.Height());
    // The field is sampled a row at a time, which lets it work across pixels.
    const int width = r.Width();
    std::vector<float> xs(width), ys(width), samples(3 * static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) xs[i] = static_cast<float>(r.left + i);
    for (int y = r.top; y < r.bottom; ++y) {
        if (abort) abort->TestThrow();
        range.Update(static_cast<double>(y - r.top) / rows);
        std::fill(ys.begin(), ys.end(), static_cast<float>(y));
        field.SampleMany(xs.data(), ys.data(), width, samples.data());
        float* px = work.RowStart(y) + first;
        const float* sample = samples.data();
        for (int x = r.left; x < r.right; ++x, px += work.pixelStep, sample += 3) {
            float u[3];
            for (int c = 0; c < 3; ++c) u[c] = color_grain::ClampUnit(sample[c]);
            color_grain::GrainPixel(px, u, response, hueAmount, saturationAmount,
                                    color_grain::GrayHue(hueSeed, x, y));
        }
    }
}
