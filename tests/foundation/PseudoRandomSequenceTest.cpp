/*
 * Fixes the exact output of the random generator, so that a seed keeps giving the same numbers.
 * Integer, floating-point, vector and Gaussian draws share one state, and the tests follow a draw
 * with a plain Random() to count the steps it took. The Gaussian spare is kept beside that state,
 * so it has tests of its own.
 */
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "foundation/PseudoRandomSequence.h"

// Reference values: the minimal standard sequence x(n+1) = 16807 x(n) mod (2^31 - 1), computed by plain
// modular arithmetic. Seeding starts from (seed mod 2147483646) + 1 and takes one step.
namespace {
struct SeedCase {
    int seed;
    int first[3];
};

// The seed is reduced to a non-negative remainder, so 2147483646 repeats seed 0 and 2147483647
// repeats seed 1. For -1 the start is 2147483646, which mirrors seed 0: 2147483647 - 282475249 =
// 1865008398.
const SeedCase kSeedCases[] = {
    {0, {282475249, 1622650073, 984943658}},
    {1, {564950498, 1097816499, 1969887316}},
    {-1, {1865008398, 524833574, 1162539989}},
    {2147483646, {282475249, 1622650073, 984943658}},
    {2147483647, {564950498, 1097816499, 1969887316}},
    {INT_MIN, {1582533149, 1049667148, 177596331}},
    {42, {1409017472, 1054476435, 1550388001}},
};
}  // namespace

TEST(PseudoRandomSequence, FirstThreeValuesOfSeeds)
{
    for (const SeedCase& c : kSeedCases) {
        SCOPED_TRACE(c.seed);
        PseudoRandomSequence constructed(c.seed);
        PseudoRandomSequence reseeded(12345);
        // Drawing once first shows that Seed replaces a state already in use.
        reseeded.Random();
        reseeded.Seed(c.seed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(constructed.Random(), c.first[i]);
            EXPECT_EQ(reseeded.Random(), c.first[i]);
        }
    }
}

TEST(PseudoRandomSequence, EveryDrawAdvancesOnce)
{
    // Seed 0: 282475249, 1622650073, 984943658.
    PseudoRandomSequence a(0);
    EXPECT_EQ(a.Random(10), 282475249 % 10);
    // The upper bound is exclusive: 1622650073 % 10 is 3, so the draw from 5 to 15 gives 8.
    EXPECT_EQ(a.Random(5, 15), 5 + 1622650073 % 10);
    EXPECT_EQ(a.Random(), 984943658);

    PseudoRandomSequence b(0);
    EXPECT_DOUBLE_EQ(b.Random_Double(), 282475249 / 2147483647.0);
    EXPECT_EQ(b.Random_Double(3.0), (1622650073 / 2147483647.0) * 3.0);
    EXPECT_EQ(b.Random_Double(-2.0, 6.0), (984943658 / 2147483647.0) * 8.0 + -2.0);

    // float(282475249) = 282475264 and float(1622650073) = 1622650112; times 2^-31 exactly.
    PseudoRandomSequence c(0);
    // The state is rounded to float before it is scaled, which is why the expected value starts
    // from 282475264.
    EXPECT_EQ(c.Random_Float(), static_cast<float>(std::ldexp(282475264.0, -31)));
    EXPECT_EQ(c.Random_Float(2.0f), static_cast<float>(std::ldexp(1622650112.0, -30)));
    EXPECT_EQ(c.Random(), 984943658);
}

TEST(PseudoRandomSequence, RandomFloatReachesOneFrom2147483584)
{
    // Seeds chosen so that the first draw uses the given state.
    struct {
        int seed;
        int state;
        float value;
    } cases[] = {
        {1525957063, 2147483584, 1.0f},
        {671875338, 2147483646, 1.0f},
        {50348755, 2147483583, static_cast<float>(std::ldexp(2147483520.0, -31))},
    };
    for (const auto& k : cases) {
        PseudoRandomSequence check(k.seed);
        EXPECT_EQ(check.Random(), k.state);
        PseudoRandomSequence s(k.seed);
        EXPECT_EQ(s.Random_Float(), k.value) << k.state;
    }
}

TEST(PseudoRandomSequence, Probability)
{
    const double p = 282475249 / 2147483647.0;
    PseudoRandomSequence a(0);
    EXPECT_FALSE(a.Probability(p));  // strict comparison
    PseudoRandomSequence b(0);
    EXPECT_TRUE(b.Probability(std::nextafter(p, 1.0)));
    PseudoRandomSequence c(0);
    EXPECT_FALSE(c.Probability(0.0));
    EXPECT_TRUE(c.Probability(1.0));
}

TEST(PseudoRandomSequence, VectorsTakeYFromTheFirstStep)
{
    PseudoRandomSequence a(0);
    const Vector2<int> vi = a.RandomIntVector2(Vector2<int>(1000, 7));
    // The y component is drawn before x, so swapping the two draws would change every sequence
    // that uses vectors.
    EXPECT_EQ(vi.y, 282475249 % 7);
    EXPECT_EQ(vi.x, 1622650073 % 1000);
    EXPECT_EQ(a.Random(), 984943658);

    PseudoRandomSequence b(0);
    const Vector2<float> vf = b.RandomFloatVector2(Vector2<float>(4.0f, 2.0f));
    EXPECT_EQ(vf.y, static_cast<float>(std::ldexp(282475264.0, -30)));
    EXPECT_EQ(vf.x, static_cast<float>(std::ldexp(1622650112.0, -29)));

    PseudoRandomSequence c(0);
    const Vector2<double> vd = c.RandomDoubleVector2(Vector2<double>(4.0, 2.0));
    EXPECT_EQ(vd.y, 282475249 / 2147483647.0 * 2.0);
    EXPECT_EQ(vd.x, 1622650073 / 2147483647.0 * 4.0);
}

TEST(PseudoRandomSequence, GaussianPairAndSpare)
{
    // Seed 42: u = 2 * 1409017472 / M - 1, v = 2 * 1054476435 / M - 1, accepted at once.
    const double u = 2.0 * (1409017472 / 2147483647.0) - 1.0;
    const double v = 2.0 * (1054476435 / 2147483647.0) - 1.0;
    // Polar method: a pair is accepted when w lies inside the unit circle, and both scaled values
    // are normal deviates. The first is returned at once and the second kept as the spare. Here u
    // is about 0.312 and v about -0.018, so w is about 0.098.
    const double w = u * u + v * v;
    const double f = std::sqrt(-2.0 * std::log(w) / w);
    EXPECT_NEAR(u * f, 2.152652855357453, 1e-12);
    EXPECT_NEAR(v * f, -0.12369432062733164, 1e-12);

    PseudoRandomSequence s(42);
    EXPECT_EQ(s.Random_Gaussian(), u * f);
    EXPECT_EQ(s.Random_Gaussian(), v * f);
    EXPECT_EQ(s.Random(), 1550388001);  // the pair took exactly two steps

    PseudoRandomSequence m(42);
    // The mean comes first and the deviation second: 2.1527 * 2 + 10 is about 14.305.
    EXPECT_EQ(m.Random_Gaussian(10.0, 2.0), u * f * 2.0 + 10.0);
}

TEST(PseudoRandomSequence, GaussianRejectedPairStillAdvances)
{
    // Seed 7: the first pair lies outside the unit circle; the second is used.
    PseudoRandomSequence s(7);
    EXPECT_NEAR(s.Random_Gaussian(), 0.8504736252037284, 1e-12);
    EXPECT_NEAR(s.Random_Gaussian(), -1.1955920878847306, 1e-12);
    // The rejected and the accepted pair take two steps each, so this is the fifth value of the
    // sequence.
    EXPECT_EQ(s.Random(), 1614206529);
}

TEST(PseudoRandomSequence, SpareSurvivesReseed)
{
    PseudoRandomSequence s(42);
    s.Random_Gaussian();
    // Seed leaves a pending spare in place, so the next Gaussian still belongs to seed 42.
    s.Seed(1);
    EXPECT_NEAR(s.Random_Gaussian(), -0.12369432062733164, 1e-12);
    EXPECT_EQ(s.Random(), 564950498);  // the spare took no step
}

TEST(PseudoRandomSequence, DegenerateRangesAreDefined)
{
    PseudoRandomSequence s(0);
    // An empty range returns its lower bound, which avoids a remainder by zero.
    EXPECT_EQ(s.Random(0), 0);
    EXPECT_EQ(s.Random(5, 5), 5);
    EXPECT_EQ(s.Random(), 984943658);  // both still stepped

    PseudoRandomSequence wide(0);
    // The span 2^32 - 1 exceeds int: INT_MIN + 282475249.
    EXPECT_EQ(wide.Random(INT_MIN, INT_MAX), INT_MIN + 282475249);
    const Vector2<int> v = wide.RandomIntVector2(Vector2<int>(0, 0));
    EXPECT_EQ(v, Vector2<int>(0, 0));
}
