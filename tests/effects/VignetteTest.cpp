#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "effects/Vignette.h"
#include "tests/support/FloatBits.h"
#include "image/ParallelFor.h"
#include "tests/effects/EffectFixtures.h"
#include "tests/support/ImageBuilders.h"

namespace {

using TestSupport::BitsOf;
using TestSupport::FloatWithBits;
using TestSupport::SameBits;

using namespace EffectFixtures;
using ImagePtr = boost::shared_ptr<Image<float>>;

// A 300 x 200 layer (3:2) without distortion; the outline's centre is (150, 100).
Render<unsigned char> Layer(int amount, int feather, int squareness = 0, int size = 0)
{
    Render<unsigned char> r(300, 200);
    r.Set("SVva", amount).Set("SVvf", feather).Set("SVrn", squareness).Set("SVvs", size).Set("SVda", 0).Set("SVds", 8);
    r.Set("RndS", 5);
    return r;
}

ImagePtr Gray(const IntRect& bounds, float v) { return TestImages::Flat<float>(PixelOrganization::Gray(), bounds, v); }

float After(Render<unsigned char>& r, int x, int y, float v)
{
    auto img = Gray(IntRect(x, y, x + 1, y + 1), v);
    ProgressRange progress(nullptr, 0, 1);
    Vignette(&r.rp, progress, *img);
    return img->PixelAt(x, y)[0];
}

TEST(Vignette, DerivedSizes)
{
    EXPECT_NEAR(vignette_detail::FeatherFor(0), 0.004f, 1e-7);
    EXPECT_NEAR(vignette_detail::FeatherFor(20), 0.0832f, 1e-7);
    EXPECT_FLOAT_EQ(vignette_detail::FeatherFor(100), 0.4f);
    EXPECT_NEAR(vignette_detail::TransitionHalfWidth(0.004f), 0.02392f, 1e-7);
    EXPECT_NEAR(vignette_detail::TransitionHalfWidth(0.4f), 0.412f, 1e-7);
    EXPECT_NEAR(vignette_detail::TransitionHalfWidth(-3.0f), 0.02f, 1e-7);  // floor of the feather
    EXPECT_FLOAT_EQ(vignette_detail::SizeDivisor(100), 1.8f);
    EXPECT_FLOAT_EQ(vignette_detail::SizeDivisor(-100), 0.5f);
    EXPECT_FLOAT_EQ(vignette_detail::SizeDivisor(0), 1.0f);
    const IntRect layer(0, 0, 3000, 2000);
    EXPECT_NEAR(vignette_detail::NoiseCell(8, layer), (0.08f * 0.49f + 0.01f) * 5000, 1e-2);
    EXPECT_EQ(vignette_detail::NoiseCell(-100, layer), 1.0f);  // never below one pixel
    EXPECT_EQ(vignette_detail::NoiseCell(8, IntRect(0, 0, 1, 1)), 1.0f);
}

TEST(Vignette, ZeroAmountLeavesTheImageAndReportsNothing)
{
    Render<unsigned char> r = Layer(0, 20);
    auto img = TestImages::Make<float>(PixelOrganization::RGB(), IntRect(0, 0, 40, 30), Pattern);
    auto before = TestImages::Make<float>(PixelOrganization::RGB(), IntRect(0, 0, 40, 30), Pattern);
    RecordingSink sink;
    ProgressRange progress(&sink, 0, 1);
    Vignette(&r.rp, progress, *img);
    EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    EXPECT_TRUE(sink.values.empty());
}

struct Point {
    const char* what;
    int amount, feather, squareness;
    int x, y;
    float in, out;
    double tolerance;
};

TEST(Vignette, OutlineFeatherAndExtremes)
{
    const Point points[] = {
        // Lighten at full strength: outside the transition exactly 1, inside unchanged.
        {"lighten corner", -100, 0, 0, 0, 0, 0.3f, 1.0f, 0},
        {"lighten inside", -100, 0, 0, 5, 100, 0.3f, 0.3f, 0},
        // d = 148/150 inside the narrow transition (b = 0.02392).
        {"narrow transition", -100, 0, 0, 2, 100, 0.5f, 0.56262f, 2e-5},
        // The unfeathered outline is the ellipse through the middles of the edges: S = 0.5 there.
        {"ellipse left", -100, 100, 0, 0, 100, 0.5f, 0.75f, 2e-5},
        {"ellipse top", -100, 100, 0, 150, 0, 0.5f, 0.75f, 2e-5},
        {"wide feather inside", -100, 100, 0, 62, 100, 0.5f, 0.5f, 0},
        // Squareness 100: a circle of radius 300 * 200 / 500 = 120.
        {"circle right", -100, 100, 100, 270, 100, 0.5f, 0.75f, 2e-5},
        {"circle below right", -100, 100, 100, 222, 196, 0.5f, 0.75f, 2e-5},
        {"circle above left", -100, 100, 100, 54, 28, 0.5f, 0.75f, 2e-5},
        // Squareness -100: exponent 8; at 0.9 of both half-axes d = 0.9 * 2^(1/8).
        {"superellipse", -100, 100, -100, 15, 10, 0.5f, 0.73313f, 2e-5},
        // Darken at full strength: outside the transition 0; at S = 0 through both powers unchanged.
        {"darken corner", 100, 0, 0, 0, 0, 0.8f, 0.0f, 0},
        {"darken inside", 100, 0, 0, 150, 100, 0.3f, 0.3f, 1e-6},
        {"darken on the outline", 100, 100, 0, 0, 100, 0.5f, 0.039330f, 2e-5},
        // Amount 50 darkens by 0.5^2.2 in gamma 2.2.
        {"darken half", 50, 0, 0, 0, 0, 0.5f, 0.22940f, 2e-5},
    };
    for (const Point& p : points) {
        Render<unsigned char> r = Layer(p.amount, p.feather, p.squareness);
        EXPECT_NEAR(After(r, p.x, p.y, p.in), p.out, p.tolerance) << p.what;
    }
}

TEST(Vignette, SizeScalesTheOutline)
{
    // Size 100: the outline grows 1.8 times; (0, 100) lies at d = 1/1.8, inside even the wide transition.
    Render<unsigned char> big = Layer(-100, 100, 0, 100);
    EXPECT_EQ(After(big, 0, 100, 0.5f), 0.5f);
    // Size -100: half size; (75, 100) lies on the new outline.
    Render<unsigned char> small = Layer(-100, 100, 0, -100);
    EXPECT_NEAR(After(small, 75, 100, 0.5f), 0.75f, 2e-5);
}

TEST(Vignette, OnlyColourSamplesChange)
{
    Render<unsigned char> r = Layer(100, 0);
    auto img = TestImages::Flat<float>(PixelOrganization::RGBA(), IntRect(0, 0, 3, 3), 0.6f);
    ProgressRange progress(nullptr, 0, 1);
    Vignette(&r.rp, progress, *img);
    const float* p = img->PixelAt(0, 0);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[3], 0.6f);
}

Render<unsigned char> Distorted(double scale)
{
    Render<unsigned char> r(600, 400, scale);
    r.Set("SVva", 70).Set("SVvf", 10).Set("SVrn", 35).Set("SVvs", -5).Set("SVda", 100).Set("SVds", 3);
    r.Set("RndS", 1234);
    return r;
}

TEST(Vignette, SquaresJoinWithoutSeams)
{
    Render<unsigned char> r = Distorted(1.0);
    const IntRect area(0, 0, 600, 400);
    auto whole = TestImages::Make<float>(PixelOrganization::RGB(), area, Pattern);
    ProgressRange progress(nullptr, 0, 1);
    Vignette(&r.rp, progress, *whole);

    const std::vector<IntRect> squares = area.DivideIntoSquares(7);
    ASSERT_GE(squares.size(), 6u);
    for (const IntRect& sq : squares) {
        auto part = TestImages::Make<float>(PixelOrganization::RGB(), sq, Pattern);
        Vignette(&r.rp, progress, *part);
        for (int y = sq.top; y < sq.bottom; ++y)
            for (int x = sq.left; x < sq.right; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(part->PixelAt(x, y)[c], whole->PixelAt(x, y)[c]) << x << "," << y << " in square";
    }
}

TEST(Vignette, DistortionFollowsTheSeedAndAPreviewShowsTheSameFigure)
{
    Render<unsigned char> full = Distorted(1.0);
    auto a = Gray(IntRect(0, 0, 600, 400), 0.5f);
    ProgressRange progress(nullptr, 0, 1);
    Vignette(&full.rp, progress, *a);

    // Another seed moves the edge.
    Render<unsigned char> other = Distorted(1.0);
    other.Set("RndS", 1235);
    auto b = Gray(IntRect(0, 0, 600, 400), 0.5f);
    Vignette(&other.rp, progress, *b);
    int differ = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) differ += a->PixelAt(x, y)[0] != b->PixelAt(x, y)[0];
    EXPECT_GT(differ, 1000);

    // At scale 2 every size halves exactly, so each preview pixel equals the full render's at twice its position.
    Render<unsigned char> preview = Distorted(2.0);
    auto p = Gray(IntRect(0, 0, 300, 200), 0.5f);
    Vignette(&preview.rp, progress, *p);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) ASSERT_EQ(p->PixelAt(x, y)[0], a->PixelAt(2 * x, 2 * y)[0]) << x << "," << y;
}

TEST(Vignette, ProgressPerRowAndAbortBeforeARow)
{
    Render<unsigned char> r = Layer(50, 20);
    auto img = Gray(IntRect(0, 10, 300, 14), 0.5f);
    RecordingSink sink;
    ProgressRange progress(&sink, 0, 1);
    Vignette(&r.rp, progress, *img);
    EXPECT_EQ(sink.values, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));

    AbortAfter stop(2);
    r.rp.abortTester = &stop;
    auto second = Gray(IntRect(0, 10, 300, 14), 0.5f);
    EXPECT_THROW(Vignette(&r.rp, progress, *second), RenderAbortException);
    EXPECT_NE(second->PixelAt(0, 11)[0], 0.5f);  // rows done before the abort stay changed
    EXPECT_EQ(second->PixelAt(0, 12)[0], 0.5f);
}

// Restores the lanes setting when a test ends, whatever it asserted.
struct LanesSetting {
    explicit LanesSetting(int lanes) : before(SetVignetteLanes(lanes)) {}
    ~LanesSetting() { SetVignetteLanes(before); }
    int before;
};

// The pixel layouts rows are given: the step between pixels and where their colour samples lie.
struct RowLayout {
    const char* what;
    int pixelStep;
    std::vector<int> colour;
};

const RowLayout kLayouts[] = {
    {"gray", 1, {0}},
    {"rgb", 3, {0, 1, 2}},
    {"rgba", 4, {0, 1, 2}},
    {"bgr order", 3, {2, 1, 0}},
    {"colours spread over ten samples", 10, {1, 4, 7}},
    {"no colours", 2, {}},
};

// Samples that meet every branch of both shadings: the ends of [0, 1], beyond them, NaN and infinities.
const float kSpecialSamples[] = {0.0f, -0.0f, 1.0f, 0.5f, 1.5f, -0.5f, 0.999999f, 1e-42f,
                                 std::numeric_limits<float>::quiet_NaN(), HUGE_VALF, -HUGE_VALF, 0.25f};

// Distance terms around where d = term^(1/p) crosses 1 - b and 1 + b, with a margin of 2^-10 either way and a few
// units in the last place on both sides of each, plus the terms no pixel should see and random ones.
std::vector<float> TermsFor(float p, float b, std::mt19937& random, int randomCount)
{
    std::vector<float> terms = {0.0f,      -0.0f,      1.0f,    -1.0f, 1e-45f, 3e38f, HUGE_VALF, -HUGE_VALF,
                                std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
    const double e = 1.0 / static_cast<double>(1.0f / p);
    for (double edge : {1.0 - b, 1.0 + b})
        for (double margin : {1.0, 1.0 - 1.0 / 1024.0, 1.0 + 1.0 / 1024.0}) {
            float up = static_cast<float>(std::pow(edge, e) * margin), down = up;
            for (int i = 0; i < 4; ++i) {
                terms.push_back(up);
                terms.push_back(down);
                up = std::nextafter(up, HUGE_VALF);
                down = std::nextafter(down, 0.0f);
            }
        }
    std::uniform_real_distribution<float> anywhere(0.0f, 4.0f);
    for (int i = 0; i < randomCount; ++i) terms.push_back(anywhere(random));
    return terms;
}

// Runs one row with the given lanes on a copy of the samples.
std::vector<float> RowWith(int lanes, bool lighten, const RowLayout& layout, std::vector<float> samples,
                           const std::vector<float>& terms, float p, float b, float k, float rowTerm)
{
    vignette_detail::SeparableRow(lanes, lighten, samples.data(), layout.pixelStep, layout.colour.data(),
                                  static_cast<int>(layout.colour.size()), static_cast<int>(terms.size()), p, b, k,
                                  terms.data(), rowTerm);
    return samples;
}

TEST(VignetteRows, VectorRowsGiveThePixelByPixelBits)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> sample(-0.25f, 1.25f);
    const float halfWidths[] = {vignette_detail::TransitionHalfWidth(0.0f),
                                vignette_detail::TransitionHalfWidth(vignette_detail::FeatherFor(0)),
                                vignette_detail::TransitionHalfWidth(vignette_detail::FeatherFor(20)),
                                vignette_detail::TransitionHalfWidth(0.4f)};
    for (bool lighten : {true, false})
        for (float p : {2.0f, 3.5f, 8.0f})
            for (float b : halfWidths) {
                const std::vector<float> pool = TermsFor(p, b, random, 1500);
                for (float k : {lighten ? 0.4f : std::pow(0.5f, 2.2f), 1.0f})
                    for (int width : {1, 7, 9, 63})
                        for (const RowLayout& layout : kLayouts) {
                            const std::string what = std::string(lighten ? "lighten" : "darken") + " p " +
                                                     std::to_string(p) + " b " + std::to_string(b) + " k " +
                                                     std::to_string(k) + " width " + std::to_string(width) + " " +
                                                     layout.what;
                            for (size_t start = 0; start < pool.size(); start += static_cast<size_t>(width)) {
                                std::vector<float> terms(static_cast<size_t>(width));
                                for (int i = 0; i < width; ++i) terms[i] = pool[(start + i) % pool.size()];
                                std::vector<float> samples(static_cast<size_t>(width * layout.pixelStep));
                                for (size_t i = 0; i < samples.size(); ++i)
                                    samples[i] = (start + i) % 3 == 0
                                                     ? kSpecialSamples[(start + i) % std::size(kSpecialSamples)]
                                                     : sample(random);
                                const float rowTerm = start % 2 ? 0.0f : 0.0625f;
                                const std::vector<float> reference =
                                    RowWith(1, lighten, layout, samples, terms, p, b, k, rowTerm);
                                for (int lanes : {4, 8}) {
                                    const std::vector<float> got =
                                        RowWith(lanes, lighten, layout, samples, terms, p, b, k, rowTerm);
                                    ASSERT_EQ(std::memcmp(got.data(), reference.data(), got.size() * sizeof(float)),
                                              0)
                                        << what << " lanes " << lanes << " terms from " << start;
                                }
                            }
                        }
            }
}

TEST(VignetteRows, LighteningOutsideTheOutlineGivesWhiteAndInsideKeepsTheSample)
{
    // Terms far from the transition take no power on the vector rows; the results are still the shading's own.
    const float terms[] = {0.0f, 0.25f, 0.5f, 4.0f, 100.0f, HUGE_VALF, 0.81f};
    const int colour = 0;
    for (int lanes : {1, 4, 8}) {
        float samples[] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
        vignette_detail::SeparableRow(lanes, true, samples, 1, &colour, 1, 7, 2.0f, 0.1f, 1.0f, terms, 0.0f);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(samples[i], 0.3f) << "inside, lanes " << lanes;
        for (int i = 3; i < 6; ++i) EXPECT_EQ(samples[i], 1.0f) << "outside, lanes " << lanes;
        // d = 0.9: t = 0, S = 0 through the transition's own formula.
        EXPECT_NEAR(samples[6], 0.3f, 1e-6) << "lanes " << lanes;
    }
}

// Every float bit pattern as a distance term, 2^20 rows of 2^12 pixels over the thread pool: the render's vector
// rows (the narrower ones are checked above) give the pixel-by-pixel row's bits wherever the thresholds skip the
// power and wherever they do not. glibc's
// powf(x, 0.5f) and sqrtf(x) differ for over a million x (among them 21346 in [0.25, 4]), so d keeps the power.
struct EveryTermCase {
    const char* what;
    float p, b;
};

void PrintTo(const EveryTermCase& c, std::ostream* os) { *os << c.what << " (p " << c.p << ", b " << c.b << ")"; }

std::string EveryTermName(const ::testing::TestParamInfo<EveryTermCase>& info)
{
    static const char* const names[] = {"RoundDefaultFeather", "RoundTransitionFromTheCentre"};
    return names[info.index];
}

class VignetteEveryTerm : public ::testing::TestWithParam<EveryTermCase> {};

TEST_P(VignetteEveryTerm, VectorRowsGiveThePixelByPixelBits)
{
    const EveryTermCase c = GetParam();
    constexpr int kWidth = 1 << 12;  // rows small enough for the heap to reuse, not map afresh
    std::atomic<long long> differing{0};
    std::atomic<uint32_t> firstDiffering{0};
    const int colour = 0;
    ParallelFor(1 << 20, 16, [&](int row) {
        std::vector<float> terms(kWidth);
        for (int i = 0; i < kWidth; ++i) terms[i] = FloatWithBits(static_cast<uint32_t>(row) << 12 | static_cast<uint32_t>(i));
        std::vector<float> reference(kWidth, 0.5f);
        vignette_detail::SeparableRow(1, true, reference.data(), 1, &colour, 1, kWidth, c.p, c.b, 0.4f, terms.data(),
                                      -0.0f);
        std::vector<float> got(kWidth, 0.5f);
        vignette_detail::SeparableRow(8, true, got.data(), 1, &colour, 1, kWidth, c.p, c.b, 0.4f, terms.data(),
                                      -0.0f);
        if (std::memcmp(got.data(), reference.data(), sizeof(float) * kWidth) == 0) return;
        for (int i = 0; i < kWidth; ++i)
            if (BitsOf(got[i]) != BitsOf(reference[i]) && differing++ == 0) firstDiffering = BitsOf(terms[i]);
    });
    EXPECT_EQ(differing.load(), 0) << c.what << ": first at term bits 0x" << std::hex << firstDiffering.load();
}

INSTANTIATE_TEST_SUITE_P(
    Vignette, VignetteEveryTerm,
    ::testing::Values(
        EveryTermCase{"round, default feather", 2.0f,
                      vignette_detail::TransitionHalfWidth(vignette_detail::FeatherFor(20))},
        // lo = 0, hi = 2: every term up to 4 goes through the power and the transition, so d's last bit counts.
        EveryTermCase{"round, transition from the centre", 2.0f, 1.0f}),
    EveryTermName);

float MixedSample(int x, int y, int c)
{
    const int h = (x * 31 + y * 17 + c * 7) % 41;
    return h < static_cast<int>(std::size(kSpecialSamples)) ? kSpecialSamples[h] : Pattern(x, y, c);
}

TEST(Vignette, EveryLaneSettingGivesTheSameImage)
{
    struct Setting {
        const char* what;
        int amount, feather, squareness, size;
    } settings[] = {
        {"typical lighten", -40, 20, 0, -5},   {"full lighten, hard edge", -100, 0, 35, 0},
        {"darken, square", 70, 10, -60, 10},   {"full darken, soft", 100, 100, 100, -100},
        {"slight darken, squarest", 5, 50, -100, 40},
    };
    for (const Setting& s : settings)
        for (const PixelOrganization& o : {PixelOrganization::RGB(), PixelOrganization::RGBA()}) {
            Render<unsigned char> r = Layer(s.amount, s.feather, s.squareness, s.size);
            // A square off the origin whose width is no multiple of 8, crossing the outline.
            const IntRect square(3, 1, 3 + 141, 1 + 67);
            ProgressRange progress(nullptr, 0, 1);
            auto reference = TestImages::Make<float>(o, square, MixedSample);
            {
                LanesSetting one(1);
                Vignette(&r.rp, progress, *reference);
            }
            for (int lanes : {4, 8}) {
                auto img = TestImages::Make<float>(o, square, MixedSample);
                LanesSetting vector(lanes);
                Vignette(&r.rp, progress, *img);
                EXPECT_TRUE(SameBits(*img, *reference)) << s.what << " lanes " << lanes;
            }
        }
}

}  // namespace
