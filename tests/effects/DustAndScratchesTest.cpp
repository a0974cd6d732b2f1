/*
 * Renders dust and scratches over synthetic photos and checks both the small helpers and the
 * finished samples. The angle, shape, size and blend helpers are called directly with ordinary and
 * extreme values; the other tests build render parameters, run the effect in place and compare the
 * image with an untouched copy or with another render. The pattern must depend on the seed and the
 * position in the layer, not on the piece being rendered, so pieces and repeated renders are
 * compared sample for sample. Counts of changed samples keep such a comparison from passing on an
 * image without any pattern.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "effects/DustAndScratches.h"
#include "effects/NoiseFields.h"
#include "tests/effects/EffectFixtures.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace EffectFixtures;
constexpr float kPi = 3.14159265358979f;

// The ends of int are included because INT_MIN has no positive counterpart and INT_MAX has no
// successor, so plain negation or increment of a seed would overflow.
const int kSeeds[] = {0, 1, 2, 17, 1234, 9999, -1, -5000, INT_MAX, INT_MIN};

TEST(DustAndScratches, ScratchAnglesStayInTheirRanges)
{
    for (int seed : kSeeds) {
        const dust_detail::ScratchAngles a = dust_detail::ScratchAnglesFor(seed);
        // The factors 0.99999 and 1.00001 allow for float rounding at the ends of a range; the
        // ranges themselves are closed.
        EXPECT_GE(a.a1, 0.27f * kPi * 0.99999f) << seed;
        EXPECT_LE(a.a1, 0.33f * kPi * 1.00001f) << seed;
        EXPECT_GE(a.a2, 0.63f * kPi * 0.99999f) << seed;
        EXPECT_LE(a.a2, 0.77f * kPi * 1.00001f) << seed;
        EXPECT_GE(a.a3, kPi * 0.99999f) << seed;
        EXPECT_LE(a.a3, 1.05f * kPi * 1.00001f) << seed;
    }
    // Neighbouring seeds must already give different angles for all three streaks, or small seed
    // changes would repeat the same scratches.
    const dust_detail::ScratchAngles a = dust_detail::ScratchAnglesFor(1234);
    const dust_detail::ScratchAngles b = dust_detail::ScratchAnglesFor(1235);
    EXPECT_NE(a.a1, b.a1);
    EXPECT_NE(a.a2, b.a2);
    EXPECT_NE(a.a3, b.a3);
}

TEST(DustAndScratches, ScratchShapesAndLengths)
{
    // With w = 5, length 0 gives streaks of 7 * 5 = 35. At full length the factor k takes over:
    // the first streak has k from 10 to 39, so it runs from 50 to 195.
    const float w = 5.0f;
    for (int seed : kSeeds) {
        const dust_detail::ScratchShapes zero = dust_detail::ScratchShapesFor(seed, w, 0.0f);
        const dust_detail::ScratchShapes full = dust_detail::ScratchShapesFor(seed, w, 1.0f);
        const dust_detail::ScratchShapes negative = dust_detail::ScratchShapesFor(seed, w, -3.0f);
        const int lo[3] = {10, 20, 40}, hi[3] = {40, 40, 50};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(zero.L[i], 7 * w) << seed << " streak " << i;
            EXPECT_FLOAT_EQ(full.L[i], full.k[i] * w) << seed << " streak " << i;
            EXPECT_GE(full.k[i], lo[i]);
            EXPECT_LT(full.k[i], hi[i]);
            EXPECT_FLOAT_EQ(negative.L[i], 7 * w);  // a negative length counts as none
        }
        EXPECT_GE(full.S[0], 0.5f * w);
        EXPECT_LE(full.S[0], 1.5f * w);
        EXPECT_GE(full.S[1], 0.5f * w);
        EXPECT_LE(full.S[1], 1.5f * w);
        EXPECT_GE(full.S[2], 0.8f * w);
        EXPECT_LE(full.S[2], 1.0f * w);
    }
}

TEST(DustAndScratches, SizesFollowTheLayerAndTheScale)
{
    // The expected values are fractions of the 3000-pixel side divided by the scale. Size 33 gives
    // a dust cell of 0.05 + 33 * 0.001 = 0.083 and a scratch width of 0.006 + 33 * 0.00024 =
    // 0.01392 of it; at scale 2 the side counts as 1500.
    const IntRect layer(0, 0, 3000, 2000);
    struct Case {
        int size;
        double scale;
        float dust, width;
    };
    const Case cases[] = {
        {33, 1.0, 3000 * 0.083f, 3000 * 0.01392f},
        {33, 2.0, 1500 * 0.083f, 1500 * 0.01392f},
        {100, 1.0, 3000 * 0.15f, 3000 * 0.03f},
        {0, 1.0, 3000 * 0.05f, 3000 * 0.006f},
        // Sizes that would be 0 or negative take the dialog's smallest, 1.
        {-1000, 1.0, 3000 * 0.051f, 3000 * 0.00624f},
        {INT_MIN, 4.0, 750 * 0.051f, 750 * 0.00624f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(dust_detail::DustCell(c.size, layer, c.scale), c.dust, c.dust * 1e-5) << c.size;
        EXPECT_NEAR(dust_detail::NominalScratchWidth(c.size, layer, c.scale), c.width, c.width * 1e-5) << c.size;
    }
    // The nominal width has a floor of 3 pixels for drawing: 1.2 becomes 3, while 41.5 passes
    // unchanged.
    EXPECT_EQ(dust_detail::ScratchWidth(1.2f), 3.0f);
    EXPECT_EQ(dust_detail::ScratchWidth(41.5f), 41.5f);
}

TEST(DustAndScratches, BlendsAtEightBits)
{
    struct Case {
        unsigned char v;
        float a;
        unsigned char screened, subtracted;
    };
    // The opacity becomes A = trunc(a * 255). Screening gives A + v - A * v / 255 with the product
    // rounded: for v = 200 and A = 127 that is 127 + 200 - 100 = 227. Subtracting gives v - A,
    // held at 0.
    const Case cases[] = {
        {100, 0.5f, 177, 0},  // A = 127: 127 + 100 - 50; 100 - 127 below 0
        {200, 0.5f, 227, 73},
        {0, 1.0f, 255, 0},
        {255, 1.0f, 255, 0},
        {80, 0.0f, 80, 80},
        {32, 0.999f, 254, 0},  // A = trunc(254.745)
    };
    for (const Case& c : cases) {
        unsigned char s = c.v, d = c.v;
        dust_detail::Screen(s, c.a);
        dust_detail::Subtract(d, c.a);
        EXPECT_EQ(s, c.screened) << int(c.v) << " " << c.a;
        EXPECT_EQ(d, c.subtracted) << int(c.v) << " " << c.a;
    }
    // Float samples need no truncated A: screening gives 0.5 + 0.5 - 0.25 = 0.75. The same
    // variable then goes on to the subtraction, where 0.75 - 0.9 must stop at 0.
    float f = 0.5f;
    dust_detail::Screen(f, 0.5f);
    EXPECT_EQ(f, 0.75f);
    dust_detail::Subtract(f, 0.9f);
    EXPECT_EQ(f, 0.0f);
}

// Sweeps sample values against opacities from -0.1 to 1.1, so a little beyond both ends. The
// results are unsigned, so a value that fell below zero would wrap to a large number and break one
// of the upper limits instead of showing as negative.
template <typename T>
void ExpectBlendsInRange(int step)
{
    constexpr int M = SampleTraits<T>::FullScale;
    // The counter is an int, as an unsigned char would wrap at 255 and the loop would not end.
    for (int v = 0; v <= M; v += step)
        for (int i = -2; i <= 22; ++i) {
            const float a = static_cast<float>(i) / 20.0f;
            T s = static_cast<T>(v), d = static_cast<T>(v);
            dust_detail::Screen(s, a);
            dust_detail::Subtract(d, a);
            ASSERT_LE(static_cast<int>(s), M) << v << " " << a;
            ASSERT_LE(static_cast<int>(d), v) << v << " " << a;  // subtracting never lightens
            // Opacities outside 0 to 1 have no lower limit here, since a negative one may darken
            // under screening.
            if (i >= 0 && i <= 20) {
                ASSERT_GE(static_cast<int>(s), v - 1) << v << " " << a;  // A is truncated
            }
        }
    T top = static_cast<T>(M);
    dust_detail::Screen(top, 1.0f);
    EXPECT_EQ(static_cast<int>(top), M);
}

TEST(DustAndScratches, BlendsStayInRange)
{
    ExpectBlendsInRange<unsigned char>(1);
    ExpectBlendsInRange<unsigned short>(7);
    // Steps of 7 end at 32767, one short of the 16-bit full scale of 32768; this call adds the two
    // end values themselves.
    ExpectBlendsInRange<unsigned short>(32768);
}

// Parameters over a 400 x 300 layer with size 33 and length 59 held fixed, so a test varies just
// the two strengths and the seed.
template <typename T>
Render<T> Handled(int dust, int scratches, int seed = 4321)
{
    Render<T> r(400, 300);
    r.Set("DSst", dust).Set("DSss", scratches).Set("DSsi", 33).Set("DSsl", 59).Set("RndS", seed);
    return r;
}

// A Pattern value of 0 becomes 0.2 and a value of 1 becomes 0.8 of full scale, which leaves room
// both to lighten and to darken. The samples come from image coordinates, so a photo of a piece
// equals that piece of the whole photo.
template <typename T>
boost::shared_ptr<Image<T>> Photo(const IntRect& area, const PixelOrganization& o = PixelOrganization::RGB())
{
    constexpr float M = static_cast<float>(SampleTraits<T>::FullScale);
    return TestImages::Make<T>(o, area, [M](int x, int y, int c) {
        return static_cast<T>(0.2f * M + 0.6f * M * Pattern(x, y, c));
    });
}

// Counts samples, not pixels, alpha included. The second image must cover the bounds of the first
// and have as many samples per pixel.
template <typename T>
int CountDifferences(const Image<T>& a, const Image<T>& b)
{
    int n = 0;
    const IntRect r = a.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < a.SamplesPerPixel(); ++c) n += a.PixelAt(x, y)[c] != b.PixelAt(x, y)[c];
    return n;
}

// Renders the layer once in one go and once in squares with the same parameters. A pattern that
// took its origin from the image rather than from the layer would differ in the squares away from
// the corner.
template <typename T>
void ExpectSquaresJoin()
{
    Render<T> r = Handled<T>(80, 90);
    const IntRect area(0, 0, 400, 300);
    auto whole = Photo<T>(area);
    auto original = Photo<T>(area);
    ProgressRange progress(nullptr, 0, 1);
    DustAndScratches(&r.rp, progress, *whole);
    ASSERT_GT(CountDifferences(*whole, *original), 1000);  // the pattern is there to be compared

    const std::vector<IntRect> squares = area.DivideIntoSquares(7);
    ASSERT_GE(squares.size(), 6u);
    for (const IntRect& sq : squares) {
        auto part = Photo<T>(sq);
        DustAndScratches(&r.rp, progress, *part);
        for (int y = sq.top; y < sq.bottom; ++y)
            for (int x = sq.left; x < sq.right; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(part->PixelAt(x, y)[c], whole->PixelAt(x, y)[c]) << x << "," << y;
    }
}

TEST(DustAndScratches, SquaresJoinWithoutSeams)
{
    ExpectSquaresJoin<unsigned char>();
    ExpectSquaresJoin<unsigned short>();
}

TEST(DustAndScratches, NoStrengthLeavesTheSquareAndReportsNothing)
{
    Render<unsigned short> r = Handled<unsigned short>(0, 0);
    const IntRect area(10, 20, 90, 70);
    auto img = Photo<unsigned short>(area, PixelOrganization::RGBA());
    auto before = Photo<unsigned short>(area, PixelOrganization::RGBA());
    RecordingSink sink;
    ProgressRange progress(&sink, 0, 1);
    DustAndScratches(&r.rp, progress, *img);
    EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    EXPECT_TRUE(sink.values.empty());
}

TEST(DustAndScratches, SeedDecidesThePattern)
{
    const IntRect area(0, 0, 400, 300);
    ProgressRange progress(nullptr, 0, 1);
    // Two separately built parameter sets with seed 8 show that nothing but the values decides the
    // pattern; seed 9 then has to change it visibly.
    Render<unsigned char> r1 = Handled<unsigned char>(70, 70, 8);
    Render<unsigned char> r2 = Handled<unsigned char>(70, 70, 8);
    Render<unsigned char> r3 = Handled<unsigned char>(70, 70, 9);
    auto a = Photo<unsigned char>(area), b = Photo<unsigned char>(area), c = Photo<unsigned char>(area);
    DustAndScratches(&r1.rp, progress, *a);
    DustAndScratches(&r2.rp, progress, *b);
    DustAndScratches(&r3.rp, progress, *c);
    EXPECT_TRUE(TestImages::SameSamples(*a, *b));
    EXPECT_GT(CountDifferences(*a, *c), 1000);
}

TEST(DustAndScratches, ScratchesOnlyLightenAndAlphaIsKept)
{
    // Float samples are used so that no truncation hides a darkening: a screened sample may not
    // fall below its old value by even a rounding step.
    Render<float> r = Handled<float>(0, 100);
    const IntRect area(0, 0, 400, 300);
    auto img = Photo<float>(area, PixelOrganization::RGBA());
    auto before = Photo<float>(area, PixelOrganization::RGBA());
    ProgressRange progress(nullptr, 0, 1);
    DustAndScratches(&r.rp, progress, *img);
    int lighter = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const float* p = img->PixelAt(x, y);
            const float* q = before->PixelAt(x, y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(p[c], q[c]);
                ASSERT_LE(p[c], 1.0f);
                lighter += p[c] > q[c];
            }
            ASSERT_EQ(p[3], q[3]);
        }
    EXPECT_GT(lighter, 100);
}

TEST(DustAndScratches, ProgressSpansOfThePasses)
{
    const IntRect area(0, 0, 50, 4);
    struct Case {
        int dust, scratches;
        std::vector<double> reports;
    };
    // The image has 4 rows and progress is reported before a row, so one pass gives 0, 1/4, 2/4,
    // 3/4. With both passes on, each takes half the range: the second row of the scratches reports
    // 0.5 + 0.5 * 1/4 = 0.625.
    const Case cases[] = {
        {30, 0, {0, 0.25, 0.5, 0.75}},
        {0, 30, {0, 0.25, 0.5, 0.75}},
        {30, 30, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}},
    };
    for (const Case& c : cases) {
        Render<unsigned char> r = Handled<unsigned char>(c.dust, c.scratches);
        auto img = Photo<unsigned char>(area);
        RecordingSink sink;
        ProgressRange progress(&sink, 0, 1);
        DustAndScratches(&r.rp, progress, *img);
        ASSERT_EQ(sink.values.size(), c.reports.size()) << c.dust << "/" << c.scratches;
        for (size_t i = 0; i < c.reports.size(); ++i) EXPECT_NEAR(sink.values[i], c.reports[i], 1e-12);
    }
}

TEST(DustAndScratches, AbortBeforeARowKeepsTheRowsDone)
{
    Render<unsigned char> r = Handled<unsigned char>(100, 0);
    // The smallest size gives a dust cell of 400 * 0.051 = 20.4 pixels, so the 150 rows before the
    // stop span about seven cells and are sure enough to show dust.
    r.Set("DSsi", 1);
    AbortAfter stop(150);
    r.rp.abortTester = &stop;
    const IntRect area(0, 0, 400, 300);
    auto img = Photo<unsigned char>(area);
    auto before = Photo<unsigned char>(area);
    ProgressRange progress(nullptr, 0, 1);
    EXPECT_THROW(DustAndScratches(&r.rp, progress, *img), RenderAbortException);
    // The effect writes in place and does not roll back: after the exception the rows above 150
    // keep their dust and the rest still holds the original.
    int changedAbove = 0, changedBelow = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            for (int c = 0; c < 3; ++c)
                (y < 150 ? changedAbove : changedBelow) += img->PixelAt(x, y)[c] != before->PixelAt(x, y)[c];
    EXPECT_GT(changedAbove, 0);
    EXPECT_EQ(changedBelow, 0);
}

TEST(DustAndScratches, UncheckedParameterValuesStayDefined)
{
    struct Case {
        int dust, size, scratches, length;
    };
    const Case cases[] = {
        {100, INT_MIN, 100, INT_MIN}, {100, -50, 100, -1000}, {100, 0, 100, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {-20, 33, -20, 59},
    };
    // Extreme strengths, sizes and lengths must not lead to samples above full scale. Negative
    // values cannot appear in an unsigned sample, so a wrapped one would show up here as too
    // large.
    const IntRect area(0, 0, 120, 80);
    for (const Case& c : cases) {
        Render<unsigned short> r(120, 80);
        r.Set("DSst", c.dust).Set("DSsi", c.size).Set("DSss", c.scratches).Set("DSsl", c.length).Set("RndS", 3);
        auto img = Photo<unsigned short>(area);
        ProgressRange progress(nullptr, 0, 1);
        DustAndScratches(&r.rp, progress, *img);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                for (int k = 0; k < 3; ++k) ASSERT_LE(img->PixelAt(x, y)[k], 32768) << c.size << " " << c.length;
    }
}

// Stopping the dust and streak fields where they cannot show changes no integer sample: renders of pieces of
// full-sized layers, at full and preview scales, with every strength, size and length, match those with the
// fields finished everywhere, at both lane counts.
struct SkipCase {
    int layerWidth, layerHeight;
    double scale;
    // In pixels of the scaled render, not of the layer: at scale 4 the 6000-wide layer is 1500
    // wide. A piece may also begin outside the layer, as the one at -40 does.
    IntRect piece;
    int dust, scratches, size, length, seed;
};

// Renders a reference with skipping off, then compares renders with skipping on at 4 and 8 lanes
// against it. It returns how many samples the effect changed, so the caller can tell that there
// was a pattern. Because it returns a value it has to use EXPECT, as the fatal assertions work
// only in void functions.
template <typename T>
int ExpectSkippingKeepsEverySample(const SkipCase& c)
{
    Render<T> r(c.layerWidth, c.layerHeight, c.scale);
    r.Set("DSst", c.dust).Set("DSss", c.scratches).Set("DSsi", c.size).Set("DSsl", c.length).Set("RndS", c.seed);
    ProgressRange progress(nullptr, 0, 1);
    auto render = [&](bool skipping, int lanes) {
        // Both switches outlast the render, so the former settings are kept and put back;
        // otherwise one render's choice would leak into the next and into other tests.
        const bool skippingBefore = SetFastFieldSkipping(skipping);
        const int lanesBefore = SetFastFieldLanes(lanes);
        auto img = Photo<T>(c.piece);
        DustAndScratches(&r.rp, progress, *img);
        SetFastFieldLanes(lanesBefore);
        SetFastFieldSkipping(skippingBefore);
        return img;
    };
    const auto finished = render(false, 8);
    for (int lanes : {4, 8}) {
        const auto skipped = render(true, lanes);
        EXPECT_TRUE(TestImages::SameSamples(*skipped, *finished)) << lanes << " lanes, seed " << c.seed;
    }
    return CountDifferences(*finished, *Photo<T>(c.piece));
}

TEST(DustAndScratches, SkippingHiddenOctavesKeepsEverySample)
{
    const SkipCase cases[] = {
        {6000, 4000, 1.0, IntRect(2000, 1500, 2320, 1700), 30, 30, 33, 59, 17},
        {6000, 4000, 4.0, IntRect(-40, 500, 360, 740), 100, 100, 1, 100, 4321},
        {6000, 4000, 2.0, IntRect(900, 300, 1200, 540), 70, 45, 100, 0, -5},
        {4000, 6000, 1.0, IntRect(1000, 3000, 1300, 3200), 100, 20, 10, 30, 99999},
        {1200, 900, 1.0, IntRect(0, 0, 400, 300), 55, 80, 60, 75, INT_MIN},
        // Unchecked values far outside the dialog's ranges.
        {1200, 900, 1.0, IntRect(100, 100, 300, 250), INT_MAX, INT_MAX, INT_MAX, INT_MAX, 3},
        {1200, 900, 1.0, IntRect(100, 100, 300, 250), 100, 1000, INT_MIN, -1000, 3},
    };
    // Summed over the cases, since a single one with faint or sparse dust need not change many
    // samples.
    int changed8 = 0, changed16 = 0;
    for (const SkipCase& c : cases) {
        changed8 += ExpectSkippingKeepsEverySample<unsigned char>(c);
        changed16 += ExpectSkippingKeepsEverySample<unsigned short>(c);
    }
    EXPECT_GT(changed8, 10000);  // dust and scratches were there to be compared
    EXPECT_GT(changed16, 10000);
}

}  // namespace
