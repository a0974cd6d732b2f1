#include <gtest/gtest.h>

#include <memory>

#include "effects/Vignette.h"
#include "tests/effects/EffectFixtures.h"
#include "tests/support/ImageBuilders.h"

namespace {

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

}  // namespace
