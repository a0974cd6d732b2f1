/*
 * Runs ApplyColorGrain, the colour grain step, on small float images, and calls GrainPixel and
 * GrayHue directly. Most tests build an image from a function of position, grain it with a fixed
 * seed, and compare it with the same function evaluated again or with a second grained image.
 * Between them they cover progress and abort, gray pixels, cutting into squares, the vector path
 * against the single one, hue wrap and extreme strengths.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "ColorFilmFixtures.h"
#include "effects/NoiseFields.h"
#include "filters/ColorFilmGrain.h"
#include "filters/GrainResponse.h"

using namespace ColorFilmFixtures;

namespace {

// A response with every strength at 0.5, a cell of 3 pixels and the plain curve.
GrainResponse Strong()
{
    GrainResponse r;
    r.cellSize = 3.0f;
    r.shadowStrength = r.midtoneStrength = r.highlightStrength = 0.5f;
    r.gain = 0.3f;
    r.identityCurve = true;
    return r;
}

// Colours with a band of exact grays (every fifth column), so that the random hue matters.
float Mixed(int x, int y, int c)
{
    // The sample index is ignored in these columns, so the alpha of an RGBA pixel gets the same
    // value as its colours.
    if (x % 5 == 0) return Pattern(x, y, 0);
    return Pattern(x, y, c);
}

void Grain(const GrainResponse& r, int variation, Image<float>& img, ProgressUpdateSink* sink = nullptr)
{
    // The range spans 0 to 1, so the sink receives the step's own fraction of the image. The seed
    // below is fixed too, which makes two calls on equal input comparable bit for bit.
    ProgressRange range(sink, 0, 1);
    ApplyColorGrain(r, variation, 4711, nullptr, range, img);
}

TEST(ColorGrain, NoStrengthLeavesTheImageAndReportsNothing)
{
    GrainResponse none = Strong();
    // The variation passed below stays at 100: zero strengths alone must switch the step off,
    // colour noise included.
    none.shadowStrength = none.midtoneStrength = none.highlightStrength = 0.0f;
    const IntRect r(0, 0, 9, 6);
    std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, Mixed));
    std::unique_ptr<Image<float>> before(MakeFloat(PixelOrganization::RGB(), r, Mixed));
    RecordingSink sink;
    Grain(none, 100, *img, &sink);
    EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    EXPECT_TRUE(sink.values.empty());
}

TEST(ColorGrain, ProgressBeforeEachRowEndingAtTheLastRowsStart)
{
    // Rows 10 to 17 are eight rows, reported as (y - top) / 8: 0 for the first, 7/8 for the last.
    // The end of the range itself is not reported by this step.
    const IntRect r(2, 10, 7, 18);
    std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, Mixed));
    RecordingSink sink;
    Grain(Strong(), 20, *img, &sink);
    ASSERT_EQ(sink.values.size(), 8u);
    EXPECT_EQ(sink.values.front(), 0.0);
    EXPECT_DOUBLE_EQ(sink.values.back(), 7.0 / 8.0);

    // The image is already grained by the run above, which is harmless here because only the
    // exception is checked.
    AbortAfter abort(3);
    ProgressRange range(nullptr, 0, 1);
    EXPECT_THROW(ApplyColorGrain(Strong(), 20, 1, &abort, range, *img), RenderAbortException);

    // Zero width but five rows: having rows is not enough to cause a report when they hold no
    // pixels.
    const IntRect empty(4, 4, 4, 9);
    Image<float> none(PixelOrganization::RGB(), empty);
    RecordingSink quiet;
    Grain(Strong(), 20, none, &quiet);
    EXPECT_TRUE(quiet.values.empty());
}

TEST(ColorGrain, WithoutColourVariationGraysStayGray)
{
    const IntRect r(0, 0, 40, 30);
    std::unique_ptr<Image<float>> img(
        MakeFloat(PixelOrganization::RGB(), r, [](int x, int y, int) { return Pattern(x, y, 0); }));
    // At variation 0 a gray pixel may only change in brightness, so its three samples must stay
    // exactly equal. The flag `moved` keeps the test from passing when the grain does nothing.
    Grain(Strong(), 0, *img);
    bool moved = false;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const float* s = img->PixelAt(x, y);
            EXPECT_EQ(s[0], s[1]);
            EXPECT_EQ(s[1], s[2]);
            moved |= s[0] != Pattern(x, y, 0);
        }
    EXPECT_TRUE(moved);
}

TEST(ColorGrain, FullVariationSpecklesGraysInManyHues)
{
    const IntRect r(0, 0, 60, 40);
    std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, [](int, int, int) { return 0.5f; }));
    Grain(Strong(), 100, *img);
    int colored = 0, gray = 0, redMost = 0, greenMost = 0, blueMost = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const float* s = img->PixelAt(x, y);
            if (s[0] == s[1] && s[1] == s[2]) {
                ++gray;
                continue;
            }
            ++colored;
            // Strict comparisons leave out ties, so a pixel with two equal highest samples counts
            // as colored but for none of the three hues.
            redMost += s[0] > s[1] && s[0] > s[2];
            greenMost += s[1] > s[0] && s[1] > s[2];
            blueMost += s[2] > s[0] && s[2] > s[1];
        }
    EXPECT_GT(colored, 0);
    EXPECT_GT(gray, 0);  // where the saturation noise is not positive
    EXPECT_GT(redMost, 0);
    EXPECT_GT(greenMost, 0);
    EXPECT_GT(blueMost, 0);
}

// The grain of an image cut into squares, each grained on its own work copy, is the grain of the whole image:
// the field and the gray pixels' hues follow the position alone.
TEST(ColorGrain, SameForAnyNumberOfSquares)
{
    const IntRect r(-3, 7, 50, 41);
    const PixelOrganization rgba = PixelOrganization::RGBA();
    std::unique_ptr<Image<float>> whole(MakeFloat(rgba, r, Mixed));
    Grain(Strong(), 100, *whole);
    for (unsigned n : {1u, 4u, 15u}) {
        std::unique_ptr<Image<float>> cut(MakeFloat(rgba, r, Mixed));
        for (const IntRect& q : r.DivideIntoSquares(n)) {
            // The piece keeps its absolute coordinates, so it starts with the same input as that
            // part of the whole image. Noise taken relative to the piece's corner would differ
            // from the whole.
            std::unique_ptr<Image<float>> piece(MakeFloat(rgba, q, Mixed));
            Grain(Strong(), 100, *piece);
            for (int y = q.top; y < q.bottom; ++y)
                for (int x = q.left; x < q.right; ++x)
                    for (int c = 0; c < 4; ++c) cut->PixelAt(x, y)[c] = piece->PixelAt(x, y)[c];
        }
        // The cut image started ungrained, so a gap between the squares would show here as well.
        EXPECT_TRUE(TestImages::SameSamples(*whole, *cut)) << n << " squares";
    }
}

// Rows sampled across pixels give the image that one sample per pixel gives, for rows that end mid-vector and
// bounds left of and above the origin.
TEST(ColorGrain, SameWithTheFieldSampledAcrossPixelsOrOneByOne)
{
    // The widths are 37, 1 and 64: a row with a remainder, a single pixel, and a whole number of
    // 8-lane vectors.
    for (const IntRect& r : {IntRect(-13, -5, 24, 9), IntRect(1000, 3, 1001, 6), IntRect(0, 0, 64, 3)}) {
        std::unique_ptr<Image<float>> across(MakeFloat(PixelOrganization::RGBA(), r, Mixed));
        std::unique_ptr<Image<float>> single(MakeFloat(PixelOrganization::RGBA(), r, Mixed));
        Grain(Strong(), 100, *across);
        // The switch outlives this call, so the old setting is put back before any check; later
        // tests then run with the setting they expect.
        const bool before = SetColorGrainVectors(false);
        Grain(Strong(), 100, *single);
        SetColorGrainVectors(before);
        EXPECT_TRUE(TestImages::SameSamples(*across, *single)) << r.left << "," << r.top;
        // Two images that were both left alone would also be equal, so the grain must be shown to
        // have changed something.
        std::unique_ptr<Image<float>> untouched(MakeFloat(PixelOrganization::RGBA(), r, Mixed));
        EXPECT_FALSE(TestImages::SameSamples(*across, *untouched));
    }
}

TEST(ColorGrain, HueWrapsAndOnlyTheFirstThreeSamplesChange)
{
    // A red just below hue 1 pushed up by the hue noise comes out near hue 0, still red.
    GrainResponse r = Strong();
    // The noise triple is hue, saturation, brightness, so only the hue moves. It has to rise by
    // more than 0.02 / 6 = 0.0033 to pass 1 and wrap; saturation and brightness are both 1, which
    // keeps red at exactly 1.
    float px[3] = {1.0f, 0.0f, 0.02f};  // hue 1 - 0.02 / 6
    const float up[3] = {1.0f, 0.0f, 0.0f};
    color_grain::GrainPixel(px, up, r, 0.05f, 0.8f, 0.0f);
    EXPECT_GT(px[1], px[2]);  // past red: the green now leads the blue
    EXPECT_EQ(px[0], 1.0f);

    // Five samples per pixel: index 3 is the fourth ink and index 4 the alpha, and neither may
    // change.
    const PixelOrganization cmyka = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true);
    const IntRect area(0, 0, 6, 5);
    std::unique_ptr<Image<float>> img(MakeFloat(cmyka, area, Pattern));
    Grain(Strong(), 50, *img);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            EXPECT_EQ(img->PixelAt(x, y)[3], Pattern(x, y, 3));
            EXPECT_EQ(img->PixelAt(x, y)[4], Pattern(x, y, 4));
        }
}

TEST(ColorGrain, GrayHueIsSpreadAndFollowsTheSeed)
{
    // Of 2500 positions an even spread puts 1250 in each half, so 1100 leaves room for chance.
    // Seeds 7 and 8 may agree at fewer than 100 positions.
    int low = 0, high = 0, differ = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const float h = color_grain::GrayHue(7, x, y);
            ASSERT_GE(h, 0.0f);
            ASSERT_LT(h, 1.0f);
            low += h < 0.5f;
            high += h >= 0.5f;
            differ += h != color_grain::GrayHue(8, x, y);
        }
    EXPECT_GT(low, 1100);
    EXPECT_GT(high, 1100);
    EXPECT_GT(differ, 2400);
    // Negative seeds and far positions must be repeatable as well, which rules out state kept
    // between calls.
    EXPECT_EQ(color_grain::GrayHue(-5, -100000, 2000000), color_grain::GrayHue(-5, -100000, 2000000));
}

TEST(ColorGrain, AbsurdStrengthsKeepSamplesInRange)
{
    GrainResponse wild = Strong();
    wild.shadowStrength = wild.midtoneStrength = wild.highlightStrength = std::numeric_limits<float>::infinity();
    wild.gain = 1e30f;
    const IntRect r(0, 0, 16, 12);
    // The extremes of the variation are tried with infinite strengths, where products can become
    // infinite or not a number.
    for (int variation : {0, 100, 2147483647, -2147483647}) {
        std::unique_ptr<Image<float>> img(MakeFloat(PixelOrganization::RGB(), r, Mixed));
        Grain(wild, variation, *img);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float v = img->PixelAt(x, y)[c];
                    // A sample that is not a number fails both comparisons, so this catches it
                    // along with values out of range.
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << variation << " at " << x << "," << y << ": " << v;
                }
    }
}

}  // namespace
