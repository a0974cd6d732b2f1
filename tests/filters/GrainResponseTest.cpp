/*
 * Checks the values that GrainResponse::Compute derives from a parameter set, a scale and the
 * document rectangle: noise gain, noise curve, tone strengths and cell size. The tests set
 * parameters by key, compute a response and compare its fields, or the results of Shape and
 * Strength, with numbers worked by hand. The blend of the three strengths is tested on a response
 * filled in directly, apart from the parameters.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "filters/GrainResponse.h"
#include "foundation/IntRect.h"
#include "framework/FilterParameters.h"

namespace {

const IntRect kDocument{0, 0, 6000, 4000};

// CGsa stays unset, so the gain and the curve must be filled in even without a cell size.
GrainResponse WithRoughness(double percent)
{
    FilterParameters p;
    p.SetParameter(KvKey("CGgo"), percent);
    p.SetParameter(KvKey("CGst"), 100.0);
    return GrainResponse::Compute(p, 1.0, kDocument);
}

TEST(GrainResponseTest, GainFallsWithRoughness)
{
    // The expected gains fit 0.3 / (0.7 + 0.6 r), where r is the roughness as a fraction held to
    // 0..1: 0.3 / 1.3 = 0.230769 at 100 and again at 300.
    const struct {
        double roughness;
        float gain;
    } cases[] = {{0, 0.428571f}, {50, 0.3f}, {100, 0.230769f}, {300, 0.230769f}, {-20, 0.428571f}};
    for (const auto& c : cases) EXPECT_NEAR(WithRoughness(c.roughness).gain, c.gain, 1e-5) << c.roughness;
}

TEST(GrainResponseTest, CurveMapsHalfToTheRoughnessPoint)
{
    // The expected values fit 0.2 + 0.6 r, so 25 gives 0.35. At 50 the result would be 0.5, a
    // straight line, which is the identity case tested below.
    const struct {
        double roughness;
        float half;
    } cases[] = {{0, 0.2f}, {25, 0.35f}, {100, 0.8f}, {400, 0.8f}, {-50, 0.2f}};
    for (const auto& c : cases) {
        const GrainResponse g = WithRoughness(c.roughness);
        ASSERT_FALSE(g.identityCurve) << c.roughness;
        EXPECT_NEAR(g.Shape(0.5f), c.half, 1e-5) << c.roughness;
        EXPECT_NEAR(g.Shape(-0.5f), -c.half, 1e-5) << c.roughness;
        EXPECT_NEAR(g.Shape(0.0f), 0.0f, 1e-5) << c.roughness;
        EXPECT_NEAR(g.Shape(1.0f), 1.0f, 1e-5) << c.roughness;
        // Steps of 0.125 are exact in binary, so the loop does reach 1.0.
        for (float n = -1.0f; n <= 1.0f; n += 0.125f) {
            EXPECT_GE(g.Shape(n), -1.0f);
            EXPECT_LE(g.Shape(n), 1.0f);
        }
    }
}

TEST(GrainResponseTest, MiddleRoughnessLeavesNoiseAlone)
{
    const GrainResponse g = WithRoughness(50);
    EXPECT_TRUE(g.identityCurve);
    EXPECT_FLOAT_EQ(g.Shape(0.3f), 0.3f);
    EXPECT_FLOAT_EQ(g.Shape(-0.8f), -0.8f);
}

TEST(GrainResponseTest, ToneBumpsBlendTheThreeStrengths)
{
    GrainResponse g;
    g.shadowStrength = 1;
    g.midtoneStrength = 1;
    g.highlightStrength = 1;
    for (float d = 0.0f; d <= 1.0f; d += 0.0625f) EXPECT_NEAR(g.Strength(d), 1.0f, 1e-5) << d;

    g.shadowStrength = 0.2f;
    g.midtoneStrength = 0.5f;
    g.highlightStrength = 0.9f;
    EXPECT_NEAR(g.Strength(0.0f), 0.2f, 1e-6);
    EXPECT_NEAR(g.Strength(0.5f), 0.5f, 1e-6);
    EXPECT_NEAR(g.Strength(1.0f), 0.9f, 1e-6);
    // Halfway between shadow and midtone both count equally: (0.2 + 0.5) / 2 = 0.35.
    EXPECT_NEAR(g.Strength(0.25f), 0.35f, 1e-6);
}

TEST(GrainResponseTest, StrengthsComeFromTheToneLevelsAndPush)
{
    FilterParameters p;
    EXPECT_FALSE(GrainResponse::Compute(p, 1.0, kDocument).Active());
    // No cell size leaves no strength.
    p.SetParameter(KvKey("CGst"), 50.0);
    p.SetParameter(KvKey("CGmi"), 100.0);
    EXPECT_FALSE(GrainResponse::Compute(p, 1.0, kDocument).Active());

    p.SetParameter(KvKey("CGsa"), 2.0);
    p.SetParameter(KvKey("CGst"), 50.0);
    p.SetParameter(KvKey("CGsh"), 40.0);
    p.SetParameter(KvKey("CGmi"), 100.0);
    p.SetParameter(KvKey("CGhi"), 0.0);
    GrainResponse g = GrainResponse::Compute(p, 1.0, kDocument);
    ASSERT_TRUE(g.Active());
    const float f = g.strengthFactor;
    EXPECT_NEAR(g.shadowStrength, f * 0.5f * 0.4f, 1e-6);
    EXPECT_NEAR(g.midtoneStrength, f * 0.5f, 1e-6);
    EXPECT_NEAR(g.highlightStrength, 0.0f, 1e-6);

    // One stop of push lifts every level by a fifteenth and stays within 1.
    p.SetParameter(KvKey("BWpu"), 1.0);
    g = GrainResponse::Compute(p, 1.0, kDocument);
    EXPECT_NEAR(g.shadowStrength, g.strengthFactor * 0.5f * (0.4f + 0.2f / 3), 1e-6);
    // The midtone level is already at 1, so the push cannot raise it.
    EXPECT_NEAR(g.midtoneStrength, g.strengthFactor * 0.5f, 1e-6);
    // The push adds roughness too, although CGgo was not set.
    EXPECT_NEAR(g.roughness, 0.1f, 1e-6);
}

TEST(GrainResponseTest, CellIsAtLeastOnePixel)
{
    FilterParameters p;
    p.SetParameter(KvKey("CGsa"), 2.0);
    p.SetParameter(KvKey("CGst"), 100.0);
    for (double scale : {0.01, 1.0, 3.0, 50.0}) {
        const GrainResponse g = GrainResponse::Compute(p, scale, kDocument);
        EXPECT_GE(g.cellSize, 1.0f) << scale;
        EXPECT_GT(g.strengthFactor, 0.0f) << scale;
        EXPECT_LE(g.strengthFactor, 1.0f) << scale;
    }
}

}  // namespace
