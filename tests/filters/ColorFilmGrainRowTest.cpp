// The 8-lane helpers are inlined into these tests; no 32-byte vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "ColorFilmFixtures.h"
#include "filters/ColorFilmGrain.h"
#include "filters/GrainResponse.h"
#include "foundation/KvMath.h"
#include "foundation/LaneMath.h"
#include "tests/support/FloatBits.h"

using namespace ColorFilmFixtures;
using TestSupport::BitsOf;
using TestSupport::FloatWithBits;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The same bits, or both not a number.
::testing::AssertionResult SameFloat(float expected, float actual)
{
    if (BitsOf(expected) == BitsOf(actual) || (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << " got " << actual;
}

// Values at and around every place where a remainder of one changes its form.
std::vector<float> RemainderCases()
{
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -1.5f, 3.0f, -3.0f, 0.3f, -0.3f,
                            1e-8f, -1e-8f, 1e-45f, -1e-45f, 8388608.0f, -8388608.0f, 8388607.5f, -8388607.5f,
                            8388609.0f, 16777216.0f, -16777218.0f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(), kInf, -kInf, kNaN, -kNaN};
    for (float x : {1.0f, 2.0f, 8388608.0f, 0.0f}) {
        for (float s : {1.0f, -1.0f}) {
            v.push_back(s * std::nextafter(x, 0.0f));
            v.push_back(s * std::nextafter(x, kInf));
        }
    }
    std::mt19937 gen(20251227);
    std::uniform_real_distribution<float> near(-40.0f, 40.0f);
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 4000; ++i) {
        v.push_back(near(gen));
        v.push_back(FloatWithBits(any(gen)));  // every exponent, signs, infinities and NaNs included
    }
    return v;
}

template <int W>
void ExpectRemaindersOfOne(const std::vector<float>& cases)
{
    using F = typename lanes::Of<W>::F;
    using I = typename lanes::Of<W>::I;
    for (size_t i = 0; i < cases.size(); i += W) {
        F x;
        for (int l = 0; l < W; ++l) x[l] = cases[(i + l) % cases.size()];
        const F r = lanes::RemainderOfOne<F, I>(x);
        const F p = lanes::PositiveRemainderOfOne<F, I>(x);
        for (int l = 0; l < W; ++l) {
            ASSERT_TRUE(SameFloat(std::fmod(x[l], 1.0f), r[l])) << W << " lanes, fmod of " << std::hexfloat << x[l];
            ASSERT_TRUE(SameFloat(Positive_fMod(x[l], 1.0f), p[l]))
                << W << " lanes, Positive_fMod of " << std::hexfloat << x[l];
        }
    }
}

TEST(GrainLanes, RemainderOfOneIsFmodAndPositiveFmodInEveryLane)
{
    const std::vector<float> cases = RemainderCases();
    ExpectRemaindersOfOne<4>(cases);
    ExpectRemaindersOfOne<8>(cases);
    // The cases that decide it, by hand: the sign of x stays on zero remainders, a tiny negative wraps to 0.
    using F = lanes::Float4;
    using I = lanes::Int4;
    const F r = lanes::RemainderOfOne<F, I>(F{-3.0f, -0.0f, -2.75f, 8388609.5f});
    EXPECT_EQ(BitsOf(r[0]), BitsOf(-0.0f));
    EXPECT_EQ(BitsOf(r[1]), BitsOf(-0.0f));
    EXPECT_EQ(r[2], -0.75f);
    EXPECT_EQ(BitsOf(r[3]), BitsOf(0.0f));  // 2^23 + 1.5 rounds to a whole float
    const F p = lanes::PositiveRemainderOfOne<F, I>(F{-1e-8f, -0.25f, -0.0f, 2.5f});
    EXPECT_EQ(BitsOf(p[0]), BitsOf(0.0f));
    EXPECT_EQ(p[1], 0.75f);
    EXPECT_EQ(BitsOf(p[2]), BitsOf(-0.0f));
    EXPECT_EQ(p[3], 0.5f);
}

GrainResponse Response(float strength, float gain, bool curve, float pole, float scale)
{
    GrainResponse r;
    r.cellSize = 3.0f;
    r.shadowStrength = strength;
    r.midtoneStrength = 0.5f * strength;
    r.highlightStrength = 0.75f * strength;
    r.gain = gain;
    r.identityCurve = !curve;
    r.pole = pole;
    r.scale = scale;
    return r;
}

// Responses that reach every branch: the plain and a bent curve, a pole inside the noise range (division by 0),
// and absurd strengths and gain (infinite and not-a-number tones).
std::vector<GrainResponse> Responses()
{
    return {Response(0.5f, 0.3f, false, 0.0f, 0.0f), Response(0.8f, 0.6f, true, -0.33333331f, 0.44444439f),
            Response(0.4f, 1.0f, true, 0.5f, -0.25f), Response(kInf, 1e30f, true, -0.33333331f, 0.44444439f),
            Response(-0.7f, 2.0f, false, 0.0f, 0.0f)};
}

// Pixels: every ordering and tie of r, g, b over values at the conversions' thresholds, out of range and not
// finite, then random colours, in range and beyond it.
std::vector<float> PixelCases()
{
    const float tiny = static_cast<float>(1e-7);
    const float values[] = {0.0f,  -0.0f, tiny, std::nextafter(tiny, 0.0f), std::nextafter(tiny, 1.0f),
                            0.5f * tiny, 1.5f * tiny, 2.0f * tiny, 0.25f, 0.5f, 1.0f, 1.5f, -0.25f, kNaN, kInf, -kInf};
    std::vector<float> rgb;
    for (float r : values)
        for (float g : values)
            for (float b : values) rgb.insert(rgb.end(), {r, g, b});
    std::mt19937 gen(4711);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), wide(-0.5f, 1.5f);
    for (int i = 0; i < 3000; ++i) {
        auto& d = i % 3 == 0 ? wide : unit;
        rgb.insert(rgb.end(), {d(gen), d(gen), d(gen)});
    }
    // Grays (saturation 0) take the hashed hue.
    for (int i = 0; i < 300; ++i) {
        const float v = unit(gen);
        rgb.insert(rgb.end(), {v, v, v});
    }
    return rgb;
}

// Noise values as the field gives them (unclamped): at and past the clamp, zeros, not finite, random.
std::vector<float> NoiseCases()
{
    std::vector<float> u = {0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f),
                            0.5f, -0.5f, 2.0f, -2.0f, kNaN, kInf, -kInf, 0.999f, -0.001f};
    std::mt19937 gen(99);
    std::uniform_real_distribution<float> d(-1.3f, 1.3f);
    for (int i = 0; i < 2000; ++i) u.push_back(d(gen));
    return u;
}

struct LaneSetting {
    explicit LaneSetting(int lanes) : before(color_grain::SetGrainLanes(lanes)) {}
    ~LaneSetting() { color_grain::SetGrainLanes(before); }
    int before;
};

// GrainRow over `count` pixels of the tables from `start`, `step` samples apart from sample `first` of each pixel
// (a marker fills the others). The row holds exactly its pixels, so that a sanitizer sees a sample read past it.
std::vector<float> GrainedRow(int lanes, const GrainResponse& response, float hueAmount, float saturationAmount,
                              const std::vector<float>& rgb, const std::vector<float>& noise, size_t start, int count,
                              int step, int first, int x, int y)
{
    const size_t pixels = rgb.size() / 3;
    std::vector<float> row(static_cast<size_t>(count) * step, -7.0f), samples(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            row[static_cast<size_t>(i) * step + first + c] = rgb[3 * ((start + i) % pixels) + c];
            // Three strides through the noise table, so that every pixel meets many noise triples.
            samples[3 * static_cast<size_t>(i) + c] = noise[((start + i) * (c + 1) + 7 * c) % noise.size()];
        }
    }
    LaneSetting setting(lanes);
    color_grain::GrainRow(row.data() + first, step, samples.data(), count, x, y, 31337, response, hueAmount,
                          saturationAmount);
    return row;
}

// Every lane gives GrainPixel's bits, for every pixel of the tables, rows that end mid-vector and the pixel layouts
// of RGB, RGBA, alpha before RGB and CMYK with alpha; the other samples stay as they were.
TEST(GrainLanes, EveryLaneGivesGrainPixelsBits)
{
    const std::vector<float> rgb = PixelCases(), noise = NoiseCases();
    const size_t pixels = rgb.size() / 3;
    const struct {
        float hue, saturation;
    } amounts[] = {{0.4f, 0.8f}, {0.0f, 0.0f}, {0.12f, 0.24f}, {3e7f, 1e30f}, {-5.0f, -0.8f}};
    int checked = 0;
    for (const GrainResponse& response : Responses())
        for (const auto& a : amounts)
            for (const auto& layout : {std::pair<int, int>{3, 0}, {4, 0}, {4, 1}, {5, 0}})
                for (int width : {1, 7, 8, 9, 63, 256}) {
                    const int step = layout.first, first = layout.second;
                    const int x = width == 7 ? -100003 : 17, y = width == 9 ? 2000001 : -3;
                    for (size_t start = 0; start < pixels; start += width == 256 ? 256 : 997) {
                        const std::vector<float> reference = GrainedRow(1, response, a.hue, a.saturation, rgb, noise,
                                                                        start, width, step, first, x, y);
                        for (int lanes : {4, 8}) {
                            const std::vector<float> across = GrainedRow(lanes, response, a.hue, a.saturation, rgb,
                                                                         noise, start, width, step, first, x, y);
                            ASSERT_EQ(0, std::memcmp(reference.data(), across.data(), reference.size() * sizeof(float)))
                                << lanes << " lanes, step " << step << ", first " << first << ", width " << width
                                << ", from pixel " << start << ", amounts " << a.hue << "/" << a.saturation;
                        }
                        for (size_t k = 0; k < reference.size(); ++k) {
                            const int sample = static_cast<int>(k % step) - first;
                            if (sample < 0 || sample >= 3) {
                                ASSERT_EQ(reference[k], -7.0f);
                            }
                        }
                        ++checked;
                    }
                }
    EXPECT_GT(checked, 1000);
}

// The scalar reference itself against hand-worked pixels, so that a fault shared by both paths shows too.
TEST(GrainLanes, RowMatchesHandWorkedPixels)
{
    // Strength at tone 0.5 is the midtone strength; without noise the pixel comes back as it was.
    GrainResponse r = Response(0.6f, 0.5f, false, 0.0f, 0.0f);
    float row[6] = {0.5f, 0.25f, 0.0f, 0.5f, 0.25f, 0.0f};
    const float none[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int lanes : {1, 4, 8}) {
        LaneSetting setting(lanes);
        float px[6];
        std::memcpy(px, row, sizeof px);
        color_grain::GrainRow(px, 3, none, 2, 0, 0, 1, r, 0.4f, 0.8f);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], row[i]) << lanes << " lanes";
        // Brightness noise 1 at tone 0.5: v = 0.5 + 1 * (0.3 * 0.5) = 0.65; hue and saturation stay (1/12, 1).
        const float up[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
        color_grain::GrainRow(px, 3, up, 2, 0, 0, 1, r, 0.4f, 0.8f);
        EXPECT_FLOAT_EQ(px[0], 0.65f) << lanes << " lanes";
        EXPECT_FLOAT_EQ(px[1], 0.325f) << lanes << " lanes";
        EXPECT_EQ(px[2], 0.0f) << lanes << " lanes";
    }
}

// The whole step gives the same samples, bit for bit, with the pixels worked 8, 4 or 1 at a time.
TEST(GrainLanes, SameImageWithThePixelLanesOnOrOff)
{
    const GrainResponse response = Response(0.5f, 0.3f, true, -0.33333331f, 0.44444439f);
    const auto colours = [](int x, int y, int c) { return x % 5 == 0 ? Pattern(x, y, 0) : Pattern(x, y, c); };
    PixelOrganization alphaFirst = PixelOrganization::RGBA();
    alphaFirst.alphaLast = 0;
    const PixelOrganization organisations[] = {PixelOrganization::RGB(), PixelOrganization::RGBA(), alphaFirst,
                                               PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true)};
    for (const PixelOrganization& o : organisations)
        for (int width : {1, 7, 9, 63}) {
            const IntRect r(-5, 3, -5 + width, 9);
            std::unique_ptr<Image<float>> images[3];
            const int lanes[3] = {1, 4, 8};
            for (int k = 0; k < 3; ++k) {
                images[k].reset(MakeFloat(o, r, colours));
                LaneSetting setting(lanes[k]);
                ProgressRange range(nullptr, 0, 1);
                ApplyColorGrain(response, 60, 4711, nullptr, range, *images[k]);
            }
            std::unique_ptr<Image<float>> untouched(MakeFloat(o, r, colours));
            EXPECT_FALSE(TestImages::SameSamples(*images[0], *untouched));
            for (int k = 1; k < 3; ++k)
                for (int y = r.top; y < r.bottom; ++y)
                    ASSERT_EQ(0, std::memcmp(images[0]->RowStart(y), images[k]->RowStart(y),
                                             sizeof(float) * o.samplesPerPixel * static_cast<size_t>(width)))
                        << lanes[k] << " lanes, width " << width << ", row " << y;
        }
}

}  // namespace
