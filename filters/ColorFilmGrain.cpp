#include "filters/ColorFilmGrain.h"

// The 8-lane forms are only ever inlined into the AVX2 function: no 32-byte vector crosses a call without AVX.
// (GCC reports this at the end of the file, so the whole file, lane helpers included, ignores it.)
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "effects/EffectSupport.h"
#include "effects/NoiseFields.h"
#include "filters/GrainResponse.h"
#include "foundation/KvColorUtil.h"
#include "foundation/KvMath.h"
#include "foundation/LaneMath.h"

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

namespace {

void GrainRowScalar(float* px, int pixelStep, const float* samples, int n, int x, int y, int hueSeed,
                    const GrainResponse& response, float hueAmount, float saturationAmount)
{
    for (int i = 0; i < n; ++i, px += pixelStep, samples += 3) {
        float u[3];
        for (int c = 0; c < 3; ++c) u[c] = ClampUnit(samples[c]);
        GrainPixel(px, u, response, hueAmount, saturationAmount, GrayHue(hueSeed, x + i, y));
    }
}

// GrainPixel, GrayHue and the colour conversions they call, W pixels per operation: each lane does the scalar
// operations in their order, and every branch becomes a select of what it would have produced.
template <int W>
struct GrainLanes {
    using F = typename lanes::Of<W>::F;
    using I = typename lanes::Of<W>::I;
    using U = typename lanes::Of<W>::U;

    static inline __attribute__((always_inline)) F ClampUnit(const F& v)
    {
        return v < -1.0f ? F{} - 1.0f : (v > 1.0f ? F{} + 1.0f : v);
    }
    static inline __attribute__((always_inline)) F Clamp01(const F& v)
    {
        return v >= 0.0f ? (v <= 1.0f ? v : F{} + 1.0f) : F{};
    }
    // GrainResponse::Clamp01: its tests run the other way round, which differs for not-a-number.
    static inline __attribute__((always_inline)) F ResponseClamp01(const F& v)
    {
        return v < 0.0f ? F{} : (v > 1.0f ? F{} + 1.0f : v);
    }
    static inline __attribute__((always_inline)) F Ramp(const F& t)
    {
        const F smooth = t * t * (3.0f - 2.0f * t);
        return t < 0.0f ? F{} : (t > 1.0f ? F{} + 1.0f : smooth);
    }
    static inline __attribute__((always_inline)) F Strength(const GrainResponse& r, const F& D)
    {
        const F E = Ramp(2.0f * (D + 0.5f));
        const F Fr = Ramp(2.0f * D);
        const F G = Ramp(2.0f * (D - 0.5f));
        const F H = Ramp(2.0f * (D - 1.0f));
        return r.shadowStrength * (E - Fr) + r.midtoneStrength * (Fr - G) + r.highlightStrength * (G - H);
    }
    static inline __attribute__((always_inline)) F Shape(const GrainResponse& r, const F& n)
    {
        if (r.identityCurve) return n;
        const I positive = n >= 0.0f;
        const F m = positive ? n : -n;
        const F bent = ResponseClamp01(r.scale / (1.0f - m - r.pole) + r.pole);
        return positive ? bent : -bent;
    }
    static inline __attribute__((always_inline)) F GrayHue(uint32_t seedPart, uint32_t yPart, const U& x)
    {
        U h = seedPart ^ (x * 0x85EBCA77u);
        h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
        h ^= yPart;
        h = (h ^ (h >> 16)) * 0x297A2D39u;
        h ^= h >> 15;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return __builtin_convertvector((I)(h >> 8), F) * (1.0f / 16777216.0f);
    }

    struct Row {
        const GrainResponse& response;
        float hueAmount, saturationAmount;
        uint32_t seedPart, yPart;
        int x;
    };

    // Lanes r, g, b become GrainPixel's output for noise u0..u2 (clamped here) at columns x + lane.
    static inline __attribute__((always_inline)) void Pixels(const Row& row, int x, F& r, F& g, F& b,
                                                             const F& noise0, const F& noise1, const F& noise2)
    {
        const F u0 = ClampUnit(noise0), u1 = ClampUnit(noise1), u2 = ClampUnit(noise2);
        // RGBtoHSB; std::max and std::min keep their first argument unless the second is above (below) it.
        const F maxGB = g < b ? b : g;
        const F max = r < maxGB ? maxGB : r;
        const F minGB = b < g ? b : g;
        const F min = minGB < r ? minGB : r;
        const F delta = max - min;
        const float tiny = static_cast<float>(1e-7);
        const F saturation = max > tiny ? delta / max : F{};
        // One division for the three cases: each lane divides the numerator its case would have divided.
        const I redMax = r == max, greenMax = g == max;
        const F sixths = (redMax ? g - b : (greenMax ? b - r : r - g)) / delta;
        F hue = (redMax ? sixths : sixths + (greenMax ? F{} + 2.0f : F{} + 4.0f)) / 6.0f;
        hue = hue < 0.0f ? hue + 1.0f : hue;
        hue = delta < tiny ? F{} : hue;

        const F t = Strength(row.response, max);
        const F shaped = Shape(row.response, u2);
        // Gray pixels are few in a photograph: the hash runs only for groups that hold one.
        const I gray = saturation == 0.0f;
        if (lanes::AnyLane(gray)) {
            U column;
            for (int l = 0; l < W; ++l) column[l] = static_cast<uint32_t>(x + l);
            hue = gray ? GrayHue(row.seedPart, row.yPart, column) : hue;
        }
        hue = lanes::PositiveRemainderOfOne<F, I>(hue + u0 * t * row.hueAmount);
        const F s = Clamp01(saturation + u1 * t * row.saturationAmount);
        const F v = Clamp01(max + shaped * (t * row.response.gain));

        // HSBtoRGB: hue 1 is sector 0; a hue whose sector is not 0 to 5 (or not a number) keeps the pixel.
        const I one = hue == 1.0f;
        const F h6 = hue * 6.0f;
        const I inRange = (h6 > -2.0f) & (h6 < 7.0f);
        const I cut = __builtin_convertvector(inRange ? h6 : F{}, I);
        const I sector = one ? I{} : cut;
        const F fraction = one ? F{} : h6 - __builtin_convertvector(cut, F);
        const I kept = ~(one | (inRange & (sector >= 0) & (sector <= 5)));
        const F p = (1.0f - s) * v;
        const F q = (1.0f - s * fraction) * v;
        const F tt = (1.0f - s * (1.0f - fraction)) * v;
        const I s0 = sector == 0, s1 = sector == 1, s2 = sector == 2, s3 = sector == 3, s4 = sector == 4;
        const F outR = (s0 | (sector == 5)) ? v : (s1 ? q : ((s2 | s3) ? p : tt));
        const F outG = s0 ? tt : ((s1 | s2) ? v : (s3 ? q : p));
        const F outB = (s0 | s1) ? p : (s2 ? tt : (s3 | s4 ? v : q));
        r = kept ? r : outR;
        g = kept ? g : outG;
        b = kept ? b : outB;
    }


    // Whole groups move with vector loads and shuffles where pixels are 3 or 4 samples apart. Other steps and the
    // last group go lane by lane; the last group repeats the last pixel in its spare lanes and writes only its own.
    // Four samples from the first colour run into the next pixel when alpha comes first (it goes back as it
    // came), so the row's last pixel is never part of a whole group there.
    template <int Step>
    static inline __attribute__((always_inline)) void Run(const Row& row, float* px, int step, const float* samples,
                                                          int n)
    {
        if (Step != 0) step = Step;
        const int groupsEnd = Step == 4 ? n - 1 : n;
        int i = 0;
        if (Step == 3 || Step == 4)
            for (; i + W <= groupsEnd; i += W) {
                float* p = px + static_cast<ptrdiff_t>(i) * Step;
                F r, g, b, a, u0, u1, u2;
                lanes::Packed<W>::Split3(samples + 3 * static_cast<ptrdiff_t>(i), u0, u1, u2);
                if constexpr (Step == 3)
                    lanes::Packed<W>::Split3(p, r, g, b);
                else
                    lanes::Packed<W>::Split4(p, r, g, b, a);
                Pixels(row, row.x + i, r, g, b, u0, u1, u2);
                if constexpr (Step == 3)
                    lanes::Packed<W>::Join3(r, g, b, p);
                else
                    lanes::Packed<W>::Join4(r, g, b, a, p);
            }
        for (; i < n; i += W) {
            const int count = n - i < W ? n - i : W;
            F r, g, b, u0, u1, u2;
            for (int l = 0; l < W; ++l) {
                const int j = i + (l < count ? l : count - 1);
                const float* p = px + static_cast<ptrdiff_t>(j) * step;
                const float* u = samples + 3 * static_cast<ptrdiff_t>(j);
                r[l] = p[0];
                g[l] = p[1];
                b[l] = p[2];
                u0[l] = u[0];
                u1[l] = u[1];
                u2[l] = u[2];
            }
            Pixels(row, row.x + i, r, g, b, u0, u1, u2);
            for (int l = 0; l < count; ++l) {
                float* p = px + static_cast<ptrdiff_t>(i + l) * step;
                p[0] = r[l];
                p[1] = g[l];
                p[2] = b[l];
            }
        }
    }

    static inline __attribute__((always_inline)) void Rows(float* px, int pixelStep, const float* samples, int n,
                                                           int x, int y, int hueSeed, const GrainResponse& response,
                                                           float hueAmount, float saturationAmount)
    {
        // GrayHue's seed and row words, once per row.
        const Row row{response, hueAmount, saturationAmount, static_cast<uint32_t>(hueSeed) * 0x9E3779B1u,
                      static_cast<uint32_t>(y) * 0xC2B2AE3Du, x};
        if (pixelStep == 3)
            Run<3>(row, px, pixelStep, samples, n);
        else if (pixelStep == 4)
            Run<4>(row, px, pixelStep, samples, n);
        else
            Run<0>(row, px, pixelStep, samples, n);
    }
};

void GrainRow4(float* px, int pixelStep, const float* samples, int n, int x, int y, int hueSeed,
               const GrainResponse& response, float hueAmount, float saturationAmount)
{
    GrainLanes<4>::Rows(px, pixelStep, samples, n, x, y, hueSeed, response, hueAmount, saturationAmount);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void GrainRow8(float* px, int pixelStep, const float* samples, int n, int x, int y,
                                               int hueSeed, const GrainResponse& response, float hueAmount,
                                               float saturationAmount)
{
    GrainLanes<8>::Rows(px, pixelStep, samples, n, x, y, hueSeed, response, hueAmount, saturationAmount);
}
#endif

std::atomic<int> grainLanes{::lanes::Widest()};

}  // namespace

void GrainRow(float* px, int pixelStep, const float* samples, int n, int x, int y, int hueSeed,
              const GrainResponse& response, float hueAmount, float saturationAmount)
{
    switch (grainLanes.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
    case 8: GrainRow8(px, pixelStep, samples, n, x, y, hueSeed, response, hueAmount, saturationAmount); break;
#endif
    case 4: GrainRow4(px, pixelStep, samples, n, x, y, hueSeed, response, hueAmount, saturationAmount); break;
    default: GrainRowScalar(px, pixelStep, samples, n, x, y, hueSeed, response, hueAmount, saturationAmount); break;
    }
}

int SetGrainLanes(int lanes)
{
    const int widest = ::lanes::Widest();
    return grainLanes.exchange(lanes >= 8 ? widest : (lanes >= 4 ? 4 : 1));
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
        color_grain::GrainRow(work.RowStart(y) + first, work.pixelStep, samples.data(), width, r.left, y, hueSeed,
                              response, hueAmount, saturationAmount);
    }
}
