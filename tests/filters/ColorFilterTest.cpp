#include <gtest/gtest.h>

#include <memory>

#include "ColorFilmFixtures.h"
#include "filters/ColorFilter.h"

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

}  // namespace
