#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ColorFilmFixtures.h"
#include "filters/ColorFilter.h"
#include "foundation/KvColorUtil.h"

using namespace ColorFilmFixtures;

namespace {

class ColorFilterStepTest : public ::testing::Test {
protected:
    // The filter's own colour defaults.
    FilterParameters Base() const
    {
        return Params({{"CFfc", "RGB: 255 230 160 "}, {"CFwc", "RGB: 255 228 191 "}, {"CFco", "RGB: 191 243 255 "},
                       {"CFpb", true}, {"CFfd", 0}, {"CFwa", 0}, {"CFsb", 0}, {"CSbr", 0}, {"CSbg", 0},
                       {"CSbb", 0}});
    }
    void Filter(const FilterParameters& p, float* rgb) const
    {
        Image<float> img(PixelOrganization::RGB(), IntRect(0, 0, 1, 1));
        for (int c = 0; c < 3; ++c) img.PixelAt(0, 0)[c] = rgb[c];
        ProgressRange range(nullptr, 0, 1);
        ApplyColorFilter(p, nullptr, range, img);
        for (int c = 0; c < 3; ++c) rgb[c] = img.PixelAt(0, 0)[c];
    }
    IdentityColorHook colors;
};

TEST_F(ColorFilterStepTest, NothingToDoLeavesTheImage)
{
    for (bool preserve : {false, true}) {
        FilterParameters p = Base();
        p.SetParameter(KvKey("CFpb"), preserve);
        p.SetParameter(KvKey("CFfc"), "RGB: 0 0 0 ");
        const IntRect r(0, 0, 7, 5);
        std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, Pattern));
        std::unique_ptr<Image<float>> before(MakeFloat(PixelOrganization::RGB(), r, Pattern));
        RecordingSink sink;
        ProgressRange range(&sink, 0, 1);
        ApplyColorFilter(p, nullptr, range, *img);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
        EXPECT_TRUE(sink.values.empty());
    }
}

TEST_F(ColorFilterStepTest, TintFromDensityAndWarmth)
{
    struct Case {
        const char* what;
        int density, warmth;
        float tint[3];
    } cases[] = {
        {"filter colour at full density", 100, 0, {1.0f, 230 / 255.0f, 160 / 255.0f}},
        {"warming at full strength", 0, 100, {1.0f, 228 / 255.0f, 191 / 255.0f}},
        {"cooling at full strength", 0, -100, {191 / 255.0f, 243 / 255.0f, 1.0f}},
        {"density above 100 acts as 100", 250, 0, {1.0f, 230 / 255.0f, 160 / 255.0f}},
        {"negative density acts as 0, cooling beyond -100 as -100", -40, -300, {191 / 255.0f, 243 / 255.0f, 1.0f}},
        // Half density: F + (1 - F) / 2.
        {"half density", 50, 0, {1.0f, (230 / 255.0f + 1) / 2, (160 / 255.0f + 1) / 2}},
    };
    for (const Case& c : cases) {
        FilterParameters p = Base();
        p.SetParameter(KvKey("CFfd"), c.density);
        p.SetParameter(KvKey("CFwa"), c.warmth);
        const ColorFilterSettings s = color_filter::ReadSettings(p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.tint[i], c.tint[i], 1e-6) << c.what;
        // Without preserving brightness the pixel is multiplied by the tint (saturation factors stay 1).
        p.SetParameter(KvKey("CFpb"), false);
        float px[3] = {0.5f, 0.5f, 0.5f};
        Filter(p, px);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], 0.5f * c.tint[i], 1e-6) << c.what;
    }
}

TEST_F(ColorFilterStepTest, SaturationAlone)
{
    struct Case {
        const char* what;
        const char* key;
        int value;
        float in[3];
        float out[3];
    } cases[] = {
        {"master -100 gives the mean", "CFsb", -100, {0.9f, 0.3f, 0.6f}, {0.6f, 0.6f, 0.6f}},
        {"master -50 halves the spread", "CFsb", -50, {0.9f, 0.3f, 0.6f}, {0.75f, 0.45f, 0.6f}},
        // Factor 2 is cut where the first sample reaches 1 (and the last 0): the mean and the order stay.
        {"master +100 stops at the gamut", "CFsb", 100, {0.8f, 0.5f, 0.2f}, {1.0f, 0.5f, 0.0f}},
        {"gray stays gray", "CFsb", 100, {0.4f, 0.4f, 0.4f}, {0.4f, 0.4f, 0.4f}},
        // A blue pixel (hue 2/3) gets the blue factor only.
        {"reds do not touch blue", "CSbr", 100, {0.3f, 0.3f, 0.5f}, {0.3f, 0.3f, 0.5f}},
        {"blues do", "CSbb", -100, {0.3f, 0.3f, 0.5f}, {0.3666667f, 0.3666667f, 0.3666667f}},
    };
    for (const Case& c : cases) {
        FilterParameters p = Base();
        p.SetParameter(KvKeyOf(c.key), c.value);
        float px[3] = {c.in[0], c.in[1], c.in[2]};
        Filter(p, px);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(px[i], c.out[i], 2e-6) << c.what << " channel " << i;
    }
}

TEST_F(ColorFilterStepTest, HueBlendOfTheColourFactors)
{
    // Red +100: 2 at hue 0, smoothly down to 1 at a third, 1 through the blues, back up to 2 at hue 1.
    struct Case {
        float hue, factor;
    } cases[] = {{0.0f, 2.0f}, {1 / 6.0f, 1.5f}, {0.33334f, 1.0f}, {0.5f, 1.0f}, {0.66667f, 1.0f},
                 {5 / 6.0f, 1.5f}, {0.99999f, 2.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(color_filter::HueFactor(c.hue, 2.0f, 1.0f, 1.0f), c.factor, 1e-4) << c.hue;
    // Greens to blues between a third and two thirds.
    EXPECT_NEAR(color_filter::HueFactor(0.5f, 1.0f, 3.0f, 1.0f), 2.0f, 1e-4);
    EXPECT_NEAR(color_filter::HueFactor(0.33333f, 1.0f, 3.0f, 1.0f), 3.0f, 1e-6);
}

TEST_F(ColorFilterStepTest, FourthColourSampleAndAlphaStay)
{
    FilterParameters p = Base();
    p.SetParameter(KvKey("CFfd"), 80);
    p.SetParameter(KvKey("CFsb"), 40);
    const PixelOrganization cmyka = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true);
    const IntRect r(-2, 5, 4, 9);
    std::unique_ptr<Image<float>> img(MakeFloat(cmyka, r, Pattern));
    RecordingSink sink;
    ProgressRange range(&sink, 0.6, 0.8);
    NeverAbort never;
    ApplyColorFilter(p, &never, range, *img);
    bool changed = false;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const float* s = img->PixelAt(x, y);
            EXPECT_EQ(s[3], Pattern(x, y, 3));
            EXPECT_EQ(s[4], Pattern(x, y, 4));
            for (int c = 0; c < 3; ++c) {
                changed |= s[c] != Pattern(x, y, c);
                EXPECT_GE(s[c], 0.0f);
                EXPECT_LE(s[c], 1.0f);
            }
        }
    EXPECT_TRUE(changed);
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 0.8);
    AbortAfter abort(1);
    EXPECT_THROW(ApplyColorFilter(p, &abort, range, *img), RenderAbortException);
}

// The lane counts ApplyColorFilter is run with, restored afterwards.
class ColorFilterLanesTest : public ColorFilterStepTest {
protected:
    ~ColorFilterLanesTest() override { SetColorFilterLanes(saved); }
    const int saved = SetColorFilterLanes(8);

    // The three colour samples of the pixels every setting is tried on: each of a set of edge values in every
    // sample against every other, colours from hues at and beside the hue factor's thresholds, and random
    // colours in and a little beyond [0, 1], some of them very dark so that the filter's dark floors are met.
    static std::vector<std::array<float, 3>> Colours()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float edges[] = {0.0f, -0.0f, 1.0f, 0.5f, 0.2f, 1.5f, -0.25f, 0.0015f, 1e-7f, nan, -nan, inf, -inf};
        std::vector<std::array<float, 3>> out;
        for (float r : edges)
            for (float g : edges)
                for (float b : edges) out.push_back({r, g, b});
        // Equal samples and two of three equal, in every ordering.
        for (float v : {0.0f, 0.3f, 0.7f, 1.0f}) {
            out.push_back({v, v, v});
            for (float w : {0.1f, 0.9f}) {
                out.push_back({v, v, w});
                out.push_back({v, w, v});
                out.push_back({w, v, v});
            }
        }
        // Hues at each threshold of the factor's blend and one float step to either side.
        for (float h : {0.0f, 0.33333f, 0.66666f, 1.0f / 6, 0.5f, 5.0f / 6, 1.0f})
            for (float hue : {std::nextafter(h, -1.0f), h, std::nextafter(h, 2.0f)})
                for (float sat : {0.05f, 0.6f, 1.0f})
                    for (float value : {0.002f, 0.4f, 0.95f}) {
                        const float hsb[3] = {hue, sat, value};
                        std::array<float, 3> rgb{};
                        KvColorUtil::HSBtoRGB(hsb, rgb.data());
                        out.push_back(rgb);
                    }
        // Colours on and either side of the hue factor's thresholds: the floats around the first one of the
        // searched sample whose hue reaches the threshold (with these colours one of them meets it exactly).
        using Make = std::function<std::array<float, 3>(float)>;
        const auto around = [&out](float threshold, float lo, float hi, const Make& make) {
            const auto hue = [&make](float v) {
                const std::array<float, 3> rgb = make(v);
                float hsb[3];
                KvColorUtil::RGBtoHSB(rgb.data(), hsb);
                return hsb[0];
            };
            int32_t a, b;  // bits of positive floats order as the floats do
            std::memcpy(&a, &lo, sizeof a);
            std::memcpy(&b, &hi, sizeof b);
            while (b - a > 1) {
                const int32_t m = a + (b - a) / 2;
                float v;
                std::memcpy(&v, &m, sizeof v);
                (hue(v) < threshold ? a : b) = m;
            }
            for (int32_t bits = a - 2; bits <= b + 2; ++bits) {
                float v;
                std::memcpy(&v, &bits, sizeof v);
                out.push_back(make(v));
            }
        };
        // Greens: hue (b - r) / (g - min) / 6 + 1/3 grows with b.
        around(0.33333f, 0.04f, 0.06f, [](float b) { return std::array<float, 3>{0.05f, 1.0f, b}; });
        // Blues: (r - g) / (b - min) / 6 + 2/3 grows with r.
        around(0.66666f, 0.04f, 0.06f, [](float r) { return std::array<float, 3>{r, 0.05f, 1.0f}; });
        // Reds whose hue falls just below 0 and wraps to just below 1, or rounds to 1.
        for (int k : {1, 2, 3, 100, 10000}) {
            float g = 0.2f, h = 0.2f;
            for (int i = 0; i < k; ++i) {
                g = std::nextafter(g, 0.0f);
                h = std::nextafter(h, 1.0f);
            }
            out.push_back({1.0f, g, 0.2f});
            out.push_back({1.0f, h, 0.2f});
        }
        std::mt19937 random(20261227);
        std::uniform_real_distribution<float> wide(-0.2f, 1.2f), unit(0.0f, 1.0f), dark(0.0f, 0.004f);
        for (int i = 0; i < 3000; ++i) {
            std::uniform_real_distribution<float>& d = i % 3 == 0 ? wide : (i % 3 == 1 ? unit : dark);
            out.push_back({d(random), d(random), d(random)});
        }
        return out;
    }

    // The image of `colours` laid out in rows of `width` pixels (the last row repeats the first pixels); other
    // samples (a fourth colour, alpha) get values of their own.
    static std::unique_ptr<Image<float>> Laid(const std::vector<std::array<float, 3>>& colours,
                                              const PixelOrganization& o, int width)
    {
        const int count = static_cast<int>(colours.size());
        const IntRect r(3, -2, 3 + width, -2 + (count + width - 1) / width);
        auto img = std::make_unique<Image<float>>(o, r);
        const float others[] = {0.0f, 1.0f, 0.4f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
        int i = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x, ++i) {
                float* s = img->PixelAt(x, y);
                for (int c = 0; c < o.samplesPerPixel; ++c) s[c] = others[(i + c) % 5];
                for (int c = 0; c < 3; ++c) s[o.ColorIndex(c)] = colours[i % count][c];
            }
        return img;
    }

    // Where two images' samples differ in any bit: "" when they are the same. The one freedom: two NaNs that
    // differ only in sign or payload count as the same where the pixel came in with a NaN. Such a NaN can meet
    // another one (of the other sign, or the one an infinity minus an infinity makes) in an addition or a
    // product, and which of the two the processor passes on follows the operand order the compiler chose, in
    // the one-pixel loop as much as in the vector one.
    static std::string FirstDifference(const Image<float>& a, const Image<float>& b, const Image<float>& input)
    {
        const IntRect r = a.Bounds();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                bool nanIn = false;
                for (int c = 0; c < input.colorChannels; ++c)
                    nanIn |= std::isnan(input.PixelAt(x, y)[input.Organization().ColorIndex(c)]);
                for (int c = 0; c < a.SamplesPerPixel(); ++c) {
                    const float u = a.PixelAt(x, y)[c], v = b.PixelAt(x, y)[c];
                    if (std::memcmp(&u, &v, sizeof u) == 0 || (nanIn && std::isnan(u) && std::isnan(v))) continue;
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") sample " +
                           std::to_string(c) + ": " + std::to_string(u) + " against " + std::to_string(v);
                }
            }
        return "";
    }
};

TEST_F(ColorFilterLanesTest, LaneCountsGiveTheOnePixelLoopsBits)
{
    struct Setting {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> values;
    };
    std::vector<Setting> settings;
    const struct {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> values;
    } saturations[] = {
        {"one saturation", {{"CFsb", 20}}},
        {"three saturations", {{"CSbr", 60}, {"CSbg", -30}, {"CSbb", 10}, {"CFsb", 20}}},
        // Factors below 0 and far above 1.
        {"extreme saturations", {{"CSbr", -150}, {"CSbg", 250}, {"CSbb", -100}, {"CFsb", 50}}},
        // Factors far apart: a blend that reaches its far colour rounds to another value than that colour, so
        // that which side of a threshold a hue falls on shows.
        {"uneven saturations", {{"CSbr", -73}, {"CSbg", 31}, {"CSbb", 187}, {"CFsb", -20}}},
        {"far saturations", {{"CSbr", -99}, {"CSbg", 7}, {"CSbb", -99}}},
        {"far saturations the other way", {{"CSbr", 7}, {"CSbg", -99}, {"CSbb", 7}}},
    };
    for (bool preserve : {false, true})
        for (const auto& sat : saturations)
            for (int density : {0, 30, 100})
                for (int warmth : {0, 40, -60}) {
                    Setting s{sat.what, sat.values};
                    s.values.push_back({"CFpb", preserve});
                    s.values.push_back({"CFfd", density});
                    s.values.push_back({"CFwa", warmth});
                    settings.push_back(s);
                }
    // A deep filter colour, so that the needed gain passes its cap.
    settings.push_back({"deep red filter", {{"CFfc", "RGB: 255 20 10 "}, {"CFfd", 100}, {"CFpb", true}}});
    settings.push_back(
        {"deep blue filter, three saturations",
         {{"CFfc", "RGB: 10 30 255 "}, {"CFfd", 90}, {"CFpb", true}, {"CSbr", 40}, {"CSbb", -40}}});

    const PixelOrganization organizations[] = {
        PixelOrganization::RGB(), PixelOrganization::RGBA(),
        PixelOrganization{COLOR_SPACE_RGB, 3, true, 1, 0, 4},  // alpha first
        PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true), PixelOrganization::Make(COLOR_SPACE_LAB, 3, false),
        PixelOrganization::Make(COLOR_SPACE_HSB, 3, false)};
    const std::vector<std::array<float, 3>> colours = Colours();
    for (const Setting& setting : settings) {
        FilterParameters p = Base();
        for (const auto& v : setting.values) p.SetParameter(KvKeyOf(v.first), v.second);
        // Without density and warmth the tint is exactly 1: the colours reach the hue thresholds as they are.
        if (p.GetParameter<double>(KvKey("CFfd")) == 0 && p.GetParameter<double>(KvKey("CFwa")) == 0) {
            const ColorFilterSettings s = color_filter::ReadSettings(p);
            ASSERT_TRUE(s.tint[0] == 1.0f && s.tint[1] == 1.0f && s.tint[2] == 1.0f) << setting.what;
        }
        for (const PixelOrganization& o : organizations)
            for (int width : {1, 7, 9, 63}) {
                const std::unique_ptr<Image<float>> input = Laid(colours, o, width);
                std::unique_ptr<Image<float>> reference = Laid(colours, o, width);
                ProgressRange range(nullptr, 0, 1);
                SetColorFilterLanes(1);
                ApplyColorFilter(p, nullptr, range, *reference);
                for (int lanes : {4, 8}) {
                    std::unique_ptr<Image<float>> img = Laid(colours, o, width);
                    SetColorFilterLanes(lanes);
                    ApplyColorFilter(p, nullptr, range, *img);
                    EXPECT_EQ(FirstDifference(*img, *reference, *input), "")
                        << setting.what << ", space " << o.space << ", " << o.samplesPerPixel << " samples, width "
                        << width << ", " << lanes << " lanes";
                }
            }
    }
}

TEST_F(ColorFilterLanesTest, SwitchReportsTheLanesInUse)
{
#if defined(__x86_64__) || defined(__i386__)
    const int widest = __builtin_cpu_supports("avx2") ? 8 : 4;
#else
    const int widest = 4;
#endif
    EXPECT_EQ(SetColorFilterLanes(1), widest);
    EXPECT_EQ(SetColorFilterLanes(5), 1);
    EXPECT_EQ(SetColorFilterLanes(0), 4);
    EXPECT_EQ(SetColorFilterLanes(64), 1);
    EXPECT_EQ(SetColorFilterLanes(8), widest);
}

}  // namespace
