/*
 * Builds small ToneCurve objects and checks the numbers they give back. SampleRaw follows a
 * channel's control points alone, while Sample applies the adjuster amounts on top. Two kinds of
 * derived state sit between an edit and a sample: the spline segments, rebuilt by the next sample
 * once segmentsValid is false, and the bends, which follow a direct write to midtone, shadow or
 * highlight only after UpdateBends or a copy. The helpers start from the identity, so a test
 * changes just the part it is about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "effects/curves/ToneCurve.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

constexpr ToneCurve::enChannel M = ToneCurve::CHANNEL_MASTER;

// A size mismatch leaves only this helper, so the calling test goes on; the check comes first
// because the loop indexes both lists.
void ExpectPoints(const Points& actual, const Points& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-6f) << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-6f) << i;
    }
}

Points PointsOf(const ToneCurve& curve, ToneCurve::enChannel c)
{
    Points out;
    for (const auto& p : curve.controlPoints[c]) out.emplace_back(p.first, p.second.y);
    return out;
}

ToneCurve Identity()
{
    ToneCurve curve;
    curve.Reset(ToneCurve::CHANNEL_ALL);
    return curve;
}

// The identity ends are cleared first; otherwise {{0.4, 0.6}} would become a curve of three
// points. An empty list leaves the channel without points.
ToneCurve WithPoints(const Points& points, ToneCurve::enChannel c = M)
{
    ToneCurve curve = Identity();
    curve.controlPoints[c].clear();
    for (const auto& p : points) curve.AddControlPoint(c, p.first, ToneCurveControlPoint{p.second});
    return curve;
}

// DefaultCurve is false for an untouched channel and true once its points or adjusters differ from
// the identity; CanAffectInput asks the same of the whole curve.
TEST(ToneCurve, ResetGivesFourIdentityChannels)
{
    ToneCurve curve = Identity();
    EXPECT_FALSE(curve.CanAffectInput());
    for (int c = 0; c < ToneCurve::Channels; ++c) {
        const auto ch = static_cast<ToneCurve::enChannel>(c);
        EXPECT_FALSE(curve.DefaultCurve(ch));
        EXPECT_FALSE(curve.HasSecondCurve(ch));
        EXPECT_EQ(PointsOf(curve, ch), (Points{{0.0f, 0.0f}, {1.0f, 1.0f}}));
        for (int i = 0; i <= 20; ++i) {
            const float x = i / 20.0f;
            EXPECT_NEAR(curve.Sample(ch, x), x, 1e-6f) << c << " " << x;
        }
    }
}

TEST(ToneCurve, AnyChangeMakesTheCurveAffectInput)
{
    ToneCurve moved = Identity();
    moved.AddControlPoint(ToneCurve::CHANNEL_BLUE, 0.5f, ToneCurveControlPoint{0.6f});
    EXPECT_TRUE(moved.DefaultCurve(ToneCurve::CHANNEL_BLUE));
    EXPECT_FALSE(moved.DefaultCurve(ToneCurve::CHANNEL_RED));
    EXPECT_TRUE(moved.CanAffectInput());

    ToneCurve adjusted = Identity();
    adjusted.highlight[ToneCurve::CHANNEL_GREEN] = 0.1f;
    EXPECT_TRUE(adjusted.HasSecondCurve(ToneCurve::CHANNEL_GREEN));
    EXPECT_TRUE(adjusted.DefaultCurve(ToneCurve::CHANNEL_GREEN));
    EXPECT_TRUE(adjusted.CanAffectInput());

    ToneCurve notANumber = Identity();
    notANumber.contrast[M] = std::nanf("");
    EXPECT_TRUE(notANumber.HasSecondCurve(M));
}

TEST(ToneCurve, SplineThroughItsPoints)
{
    // Natural cubic spline through (0, 0), (0.5, 0.8), (1, 1): the inner second derivative is -3.6,
    // which gives 0.45625 at 0.25 and 0.95625 at 0.75.
    ToneCurve curve = WithPoints({{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}});
    EXPECT_NEAR(curve.SampleRaw(M, 0.5f), 0.8f, 1e-6f);
    EXPECT_NEAR(curve.SampleRaw(M, 0.25f), 0.45625f, 1e-5f);
    EXPECT_NEAR(curve.SampleRaw(M, 0.75f), 0.95625f, 1e-5f);
    EXPECT_NEAR(curve.Sample(M, 0.5f), 0.8f, 1e-6f);
    // Segments exist only after a sample, so this relies on the calls above. The check also guards
    // front() and back(), which need a non-empty vector.
    ASSERT_EQ(curve.segments[M].size(), 2u);
    // Straight-line ends: no curvature at the first and the last point.
    for (const auto& s : {curve.segments[M].front()}) EXPECT_NEAR(2 * s.c + 6 * s.d * s.x0, 0.0f, 1e-4f);
    // This is the second derivative of a + b*x + c*x^2 + d*x^3, so the coefficients are in x
    // itself, not in the distance from x0.
    for (const auto& s : {curve.segments[M].back()}) EXPECT_NEAR(2 * s.c + 6 * s.d * s.x1, 0.0f, 1e-4f);
}

TEST(ToneCurve, TwoPointsGiveAStraightLineAndTheEndsHoldTheirOutputs)
{
    ToneCurve line = WithPoints({{0.2f, 0.1f}, {0.8f, 0.7f}});
    // The slope is 0.6 / 0.6 = 1, so 0.5 gives 0.1 + 0.3 = 0.4. Beyond either end the stored
    // output is returned without extrapolation.
    EXPECT_NEAR(line.SampleRaw(M, 0.5f), 0.4f, 1e-6f);
    EXPECT_NEAR(line.SampleRaw(M, 0.35f), 0.25f, 1e-6f);
    EXPECT_EQ(line.SampleRaw(M, 0.0f), 0.1f);
    EXPECT_EQ(line.SampleRaw(M, 0.95f), 0.7f);

    ToneCurve raised = WithPoints({{0.1f, 0.3f}, {1.0f, 1.0f}});
    for (float x : {-1.0f, 0.0f, 0.05f, 0.1f}) EXPECT_EQ(raised.Sample(M, x), 0.3f) << x;

    // Ends are taken as stored, even outside [0, 1].
    ToneCurve outside = WithPoints({{0.0f, -0.5f}, {1.0f, 1.5f}});
    EXPECT_EQ(outside.SampleRaw(M, 0.0f), -0.5f);
    EXPECT_EQ(outside.SampleRaw(M, 1.0f), 1.5f);
    // The line is -0.5 + 2x, so 0.9 would give 1.3 without the clamp.
    EXPECT_EQ(outside.SampleRaw(M, 0.9f), 1.0f);  // inside a segment the result is clamped
}

TEST(ToneCurve, OnePointIsConstantAndNoPointsIsTheIdentity)
{
    ToneCurve single = WithPoints({{0.4f, 0.6f}});
    for (float x : {0.0f, 0.4f, 0.9f}) EXPECT_EQ(single.Sample(M, x), 0.6f);

    ToneCurve none = WithPoints({});
    for (float x : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_EQ(none.SampleRaw(M, x), x);
    EXPECT_EQ(none.SampleRaw(M, -0.5f), 0.0f);
    EXPECT_EQ(none.SampleRaw(M, 1.5f), 1.0f);
    none.contrast[M] = 1.0f;
    // Contrast needs no UpdateBends: at full amount the lower half follows 2x^2, here 2 * 0.0625.
    EXPECT_FLOAT_EQ(none.Sample(M, 0.25f), 0.125f);

    // A freshly constructed curve has no points anywhere and must sample too.
    ToneCurve fresh;
    EXPECT_EQ(fresh.Sample(ToneCurve::CHANNEL_RED, 0.3f), 0.3f);
}

struct AdjusterCase {
    const char* name;
    float midtone, contrast, shadow, highlight;
    float in, out, tolerance;
};

class Adjusters : public ::testing::TestWithParam<AdjusterCase> {};

// The amounts are written straight to the arrays, so UpdateBends has to run before sampling;
// without it the midtone, shadow and highlight rows would come back unbent.
TEST_P(Adjusters, MapLevels)
{
    const AdjusterCase& k = GetParam();
    ToneCurve curve = Identity();
    curve.midtone[M] = k.midtone;
    curve.contrast[M] = k.contrast;
    curve.shadow[M] = k.shadow;
    curve.highlight[M] = k.highlight;
    curve.UpdateBends(M);
    EXPECT_NEAR(curve.Sample(M, k.in), k.out, k.tolerance);
}

// Full contrast mirrors its lower half above the middle as 1 - 2(1 - x)^2, so 0.75 becomes 1 - 2 *
// 0.0625 = 0.875; contrast -1 undoes this. Shadow acts below one half and highlight above it,
// which is why the rows on their other side use tolerance 0. Names come from the index because
// gtest does not accept characters such as the plus sign and space in a label like "contrast+
// low".
INSTANTIATE_TEST_SUITE_P(
    Examples, Adjusters,
    ::testing::Values(AdjusterCase{"contrast+ low", 0, 1, 0, 0, 0.25f, 0.125f, 1e-6f},
                      AdjusterCase{"contrast+ high", 0, 1, 0, 0, 0.75f, 0.875f, 1e-6f},
                      AdjusterCase{"contrast- low", 0, -1, 0, 0, 0.125f, 0.25f, 1e-6f},
                      AdjusterCase{"contrast- high", 0, -1, 0, 0, 0.875f, 0.75f, 1e-6f},
                      AdjusterCase{"contrast+ half", 0, 1, 0, 0, 0.5f, 0.5f, 1e-7f},
                      AdjusterCase{"contrast- half", 0, -1, 0, 0, 0.5f, 0.5f, 1e-7f},
                      AdjusterCase{"contrast part half", 0, 0.37f, 0, 0, 0.5f, 0.5f, 1e-7f},
                      AdjusterCase{"midtone+", 1, 0, 0, 0, 0.2f, 0.8f, 1e-5f},
                      AdjusterCase{"midtone+ half", 1, 0, 0, 0, 0.5f, 0.9412f, 1e-4f},
                      AdjusterCase{"midtone-", -1, 0, 0, 0, 0.8f, 0.2f, 1e-5f},
                      AdjusterCase{"shadow+", 0, 0, 1, 0, 0.25f, 0.3149f, 1e-4f},
                      AdjusterCase{"shadow+ half", 0, 0, 1, 0, 0.5f, 0.5f, 0},
                      AdjusterCase{"shadow+ above", 0, 0, 1, 0, 0.8f, 0.8f, 0},
                      AdjusterCase{"highlight+", 0, 0, 0, 1, 0.75f, 0.8603f, 1e-4f},
                      AdjusterCase{"highlight+ half", 0, 0, 0, 1, 0.5f, 0.5f, 0},
                      AdjusterCase{"highlight+ below", 0, 0, 0, 1, 0.3f, 0.3f, 0}),
    [](const ::testing::TestParamInfo<AdjusterCase>& info) { return "case" + std::to_string(info.index); });

TEST(ToneCurve, BendsFollowTheirStrengths)
{
    // Negative shadow and positive highlight use 0.3, the other sides 0.14.
    const CurveBend mid = CurveBend::For(1.0f, 0.3f);
    // At amount 1 a strength s maps 0.5 - s to 0.5 + s, here 0.2 to 0.8, with 0 and 1 fixed. A
    // negative amount maps the other way.
    EXPECT_FALSE(mid.identity);
    EXPECT_NEAR(mid(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(mid(1.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(mid(0.2f), 0.8f, 1e-6f);
    ToneCurve curve = Identity();
    curve.shadow[M] = -1.0f;
    curve.highlight[M] = -1.0f;
    curve.UpdateBends(M);
    EXPECT_NEAR(curve.shadowBend[M](0.8f), 0.2f, 1e-5f);        // 0.3 strength: 0.8 -> 0.2
    EXPECT_NEAR(curve.highlightBend[M](0.64f), 0.36f, 1e-5f);   // 0.14 strength: 0.64 -> 0.36
}

TEST(ToneCurve, TinyAmountsBendNothingButStillCount)
{
    ToneCurve curve = Identity();
    curve.midtone[M] = 1e-5f;
    curve.UpdateBends(M);
    // The bend is the identity, so sampling matches SampleRaw exactly, but HasSecondCurve looks at
    // the amount itself.
    EXPECT_TRUE(curve.midtoneBend[M].identity);
    EXPECT_TRUE(curve.HasSecondCurve(M));
    for (float x : {0.1f, 0.3f, 0.5f, 0.9f}) EXPECT_EQ(curve.Sample(M, x), curve.SampleRaw(M, x));
}

TEST(ToneCurve, CopiesComputeBendsAndRebuildSegments)
{
    ToneCurve curve = Identity();
    curve.midtone[M] = 1.0f;  // set without its bend: the original still samples unbent
    // This sample also builds the original's segments, so the checks on the copy show that it does
    // not take them over.
    EXPECT_NEAR(curve.Sample(M, 0.2f), 0.2f, 1e-6f);
    ToneCurve copy(curve);
    EXPECT_FALSE(copy.segmentsValid);
    EXPECT_TRUE(copy.segments[M].empty());
    // Copying has recomputed the bend from the amount, and this first sample rebuilds the segments
    // from the copied points.
    EXPECT_NEAR(copy.Sample(M, 0.2f), 0.8f, 1e-5f);
    ToneCurve assigned;
    assigned = curve;
    EXPECT_NEAR(assigned.Sample(M, 0.2f), 0.8f, 1e-5f);
    EXPECT_EQ(PointsOf(assigned, M), PointsOf(curve, M));
}

TEST(ToneCurve, PointEditing)
{
    ToneCurve curve = Identity();
    curve.AddControlPoint(M, 0.5f, ToneCurveControlPoint{0.6f});
    curve.AddControlPoint(M, 0.5f, ToneCurveControlPoint{0.7f});
    EXPECT_EQ(PointsOf(curve, M), (Points{{0.0f, 0.0f}, {0.5f, 0.7f}, {1.0f, 1.0f}}));
    EXPECT_FALSE(curve.segmentsValid);

    EXPECT_EQ(curve.SelectControlPoint(M, 0.5f), 0);
    EXPECT_TRUE(curve.ControlPointIsSelected(M, 0.5f));
    // A miss returns -1 and keeps the earlier selection at 0.5.
    EXPECT_EQ(curve.SelectControlPoint(M, 0.25f), -1);
    EXPECT_EQ(curve.selectedX[M], 0.5f);
    EXPECT_EQ(curve.GetLeftControlPoint(M, 0.5f)->first, 0.0f);
    // The first point has no left neighbour, and 0.3 is not a point at all. Both give end(), so
    // callers must test before dereferencing.
    EXPECT_TRUE(curve.GetLeftControlPoint(M, 0.0f) == curve.controlPoints[M].end());
    EXPECT_TRUE(curve.GetLeftControlPoint(M, 0.3f) == curve.controlPoints[M].end());

    // Makes segmentsValid true again, so the check after the removal proves that removing a point
    // clears it.
    curve.Sample(M, 0.1f);
    EXPECT_EQ(curve.RemoveControlPoint(M, 0.5f, false), 0.7f);
    EXPECT_EQ(curve.selectedX[M], -1.0f);
    EXPECT_FALSE(curve.segmentsValid);
    EXPECT_EQ(curve.RemoveControlPoint(M, 0.5f, false), 0.0f);  // no point there

    // With the last argument true the end point stays in place, although its output is still
    // returned.
    EXPECT_EQ(curve.RemoveControlPoint(M, 1.0f, true), 1.0f);
    EXPECT_EQ(curve.controlPoints[M].size(), 2u);
    EXPECT_EQ(curve.SelectControlPoint(M, 1.0f), 0);
    EXPECT_EQ(curve.SelectControlPoint(M, -1.0f), 0);
    EXPECT_EQ(curve.selectedX[M], -1.0f);
}

// Offers the point setters a colour whose gray is independent of its components, so a test can
// tell which of the two was used.
struct FakeColor {
    short components[4];
    unsigned char gray;
    void Convert(ColorSpace to, unsigned char* out)
    {
        out[0] = to == COLOR_SPACE_GRAY ? gray : 0;
        out[1] = out[2] = out[3] = 0;
    }
};

TEST(ToneCurve, BlackAndWhitePoints)
{
    ToneCurve curve = Identity();
    // The components are 0 but the gray is 255, so a point near 1 shows that the master uses
    // Convert. The level 1.0 is held at 0.95, below the white end.
    curve.SetBlackPoint(FakeColor{{0, 0, 0, 0}, 255}, true);
    EXPECT_EQ(PointsOf(curve, M), (Points{{0.95f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_FALSE(curve.segmentsValid);
    curve.Reset(M);
    curve.SetWhitePoint(FakeColor{{255, 255, 255, 0}, 0}, true);
    EXPECT_EQ(PointsOf(curve, M), (Points{{0.0f, 0.0f}, {0.05f, 1.0f}}));
    for (int c = 1; c < 4; ++c) EXPECT_FALSE(curve.DefaultCurve(static_cast<ToneCurve::enChannel>(c)));

    // Per colour channel from the components; the master is left alone.
    ToneCurve rgb = Identity();
    const int levels[3] = {51, 102, 255};
    rgb.SetBlackPoint(levels, 0, false);
    EXPECT_FALSE(rgb.DefaultCurve(M));
    EXPECT_EQ(PointsOf(rgb, ToneCurve::CHANNEL_RED), (Points{{0.2f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(PointsOf(rgb, ToneCurve::CHANNEL_GREEN), (Points{{0.4f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(PointsOf(rgb, ToneCurve::CHANNEL_BLUE), (Points{{0.95f, 0.0f}, {1.0f, 1.0f}}));

    // The surviving end moves out of the way, keeping its output.
    ToneCurve low = WithPoints({{0.0f, 0.0f}, {0.1f, 0.9f}});
    // Gray 51 puts black at 0.2, right of the other end at 0.1, so that end moves to 0.2 + 0.05 =
    // 0.25; otherwise the two would change places.
    low.SetBlackPoint(levels, 51, true);
    ExpectPoints(PointsOf(low, M), {{0.2f, 0.0f}, {0.25f, 0.9f}});
    ToneCurve high = WithPoints({{0.5f, 0.2f}, {1.0f, 1.0f}});
    high.SetWhitePoint(levels, 102, true);
    ExpectPoints(PointsOf(high, M), {{0.35f, 0.2f}, {0.4f, 1.0f}});

    // A channel without points is treated as the identity it samples as.
    ToneCurve empty;
    empty.SetBlackPoint(levels, 51, true);
    EXPECT_EQ(PointsOf(empty, M), (Points{{0.2f, 0.0f}, {1.0f, 1.0f}}));
}

TEST(ToneCurve, GrayPoint)
{
    ToneCurve curve = Identity();
    const int mid[3] = {100, 100, 100};
    curve.SetGrayPoint(mid);
    EXPECT_FALSE(curve.DefaultCurve(M));
    for (int c = 1; c < 4; ++c) {
        const Points p = PointsOf(curve, static_cast<ToneCurve::enChannel>(c));
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NEAR(p[1].first, 100.0f / 255.0f, 1e-6f);
        EXPECT_NEAR(p[1].second, 100.0f / 255.0f, 1e-6f);
    }
    // Inputs are clamped to [0.05, 0.95]; the output is the gray level; inner points are dropped first.
    ToneCurve dark = WithPoints({{0.0f, 0.0f}, {0.3f, 0.5f}, {0.6f, 0.5f}, {1.0f, 1.0f}}, ToneCurve::CHANNEL_RED);
    const int low[3] = {5, 5, 5};
    // 5 / 255 is about 0.0196: the input is raised to 0.05, the output is not.
    dark.SetGrayPoint(low);
    const Points p = PointsOf(dark, ToneCurve::CHANNEL_RED);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[1].first, 0.05f, 1e-7f);
    EXPECT_NEAR(p[1].second, 5.0f / 255.0f, 1e-7f);

    // Uneven components: each channel's own level, the common gray (the mean) as output.
    ToneCurve mixed = Identity();
    const int rgb[3] = {51, 102, 153};
    // The gray field is 0, so the expected output must come from the components: (51 + 102 + 153)
    // / 3 = 102, and 102 / 255 = 0.4.
    mixed.SetGrayPoint(FakeColor{{51, 102, 153, 0}, 0});
    const int channelOf[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        const Points q = PointsOf(mixed, static_cast<ToneCurve::enChannel>(channelOf[i]));
        ASSERT_EQ(q.size(), 3u);
        EXPECT_NEAR(q[1].first, rgb[i] / 255.0f, 1e-6f);
        EXPECT_NEAR(q[1].second, 0.4f, 1e-6f);
    }

    // One point: t is clamped and the point is set to its own output.
    ToneCurve single = WithPoints({{0.4f, 0.6f}}, ToneCurve::CHANNEL_GREEN);
    single.SetGrayPoint(mid);
    EXPECT_EQ(PointsOf(single, ToneCurve::CHANNEL_GREEN), (Points{{0.4f, 0.6f}}));
}

TEST(ToneCurve, RebuildsAllChannelsOnceAfterAChange)
{
    ToneCurve curve = Identity();
    curve.AddControlPoint(ToneCurve::CHANNEL_RED, 0.5f, ToneCurveControlPoint{0.9f});
    // Sampling the master alone rebuilds the other channels too, since segmentsValid covers the
    // whole curve. Red has three points and so two segments.
    curve.Sample(M, 0.5f);
    EXPECT_TRUE(curve.segmentsValid);
    EXPECT_EQ(curve.segments[ToneCurve::CHANNEL_RED].size(), 2u);
    EXPECT_EQ(curve.segments[ToneCurve::CHANNEL_BLUE].size(), 1u);
}

TEST(ToneCurve, NearlyCoincidentPointsStillSample)
{
    const float x = 0.5f;
    // The middle points are one float step apart, about 6e-8, so the slope between them is
    // enormous. A NaN would fail both bounds as well.
    ToneCurve curve = WithPoints({{0.0f, 0.0f}, {x, 0.2f}, {std::nextafter(x, 1.0f), 0.9f}, {1.0f, 1.0f}});
    for (int i = 0; i <= 10; ++i) {
        const float v = curve.Sample(M, i / 10.0f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
