/*
 * Checks the weight tables behind the filtering modes, then the dispatcher that uses them. A table
 * has 10000 entries indexed by distance: entry i stands for 2i/9999 in the tent and cubic tables
 * and for 4i/9999 in the windowed-sinc ones, which explains the indices tested.
 * AdaptiveKernelWidth turns the two areas into a width that stretches the tent and the adaptive
 * sinc, while the cubic and the fixed sinc ignore the areas. The last test compares ScaleImage
 * with direct calls that are given a newly built table.
 */
#include <gtest/gtest.h>

#include "image/KvImageUtilsScale.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

// L(1) with the ten-digit pi: 2 sin(3.141592654) / pi^2 = -8.3125e-11 (sin(pi + e) = -e, e = 4.1021e-10).
constexpr double kResidue = -8.3125e-11;

TEST(ScaleTables, UnknownInterpolationLeavesTheDestination)
{
    auto src = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 8, 8),
                                               [](int x, int y, int c) { return x * 20 + y + c; });
    // An unknown kind is no error: nothing is thrown, the destination keeps its 77s and the table
    // comes back empty.
    for (int value : {6, -1, 100}) {
        auto dst = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 4, 4), 77);
        ScaleImage(*dst, *src, src->Bounds(), dst->Bounds(), static_cast<Interpolation>(value));
        auto untouched = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 4, 4), 77);
        EXPECT_TRUE(TestImages::SameSamples(*dst, *untouched)) << value;
        EXPECT_TRUE(MakeWeightTable(static_cast<Interpolation>(value), src->Bounds(), dst->Bounds()).empty());
    }
}

TEST(ScaleTables, AdaptiveWidth)
{
    // The expected widths are 0.9 times the larger of the two ratios (source size - 1) /
    // (destination size - 1), held between 1 and 2. For 1000 to 250 that is 0.9 * 999 / 249 = 3.6,
    // capped to 2; for 100 to 100 it is 0.9, raised to 1.
    struct Case {
        IntRect src, dst;
        float w;
    } cases[] = {
        {IntRect(0, 0, 100, 100), IntRect(0, 0, 400, 400), 1.0f},    // enlargement
        {IntRect(0, 0, 100, 100), IntRect(0, 0, 100, 100), 1.0f},    // u = 0.9
        {IntRect(0, 0, 1000, 1000), IntRect(0, 0, 500, 500), 0.9f * (999.0f / 499.0f)},
        {IntRect(0, 0, 1000, 1000), IntRect(0, 0, 250, 250), 2.0f},  // capped
        {IntRect(0, 0, 1000, 100), IntRect(0, 0, 1000, 50), 0.9f * (99.0f / 49.0f)},  // the larger ratio
        // One pixel high counts as size - 1 = 1, not 0.
        {IntRect(0, 0, 1, 3), IntRect(0, 0, 1, 1), 0.9f * 2.0f},
        {IntRect(0, 0, 1, 1), IntRect(0, 0, 1, 1), 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(AdaptiveKernelWidth(c.src, c.dst), c.w);
}

TEST(ScaleTables, TentIsTheUnitTentForEnlargements)
{
    // The second size is a slight reduction, but 0.9 * 99 / 94 = 0.95 is still below 1, so the
    // tent keeps width 1.
    for (const IntRect& dst : {IntRect(0, 0, 300, 300), IntRect(0, 0, 95, 95)}) {
        const std::vector<float> t = MakeWeightTable(SCALE_TENT, IntRect(0, 0, 100, 100), dst);
        ASSERT_EQ(t.size(), 10000u);
        EXPECT_EQ(t[0], 1.0f);
        EXPECT_NEAR(t[4999], 1.0 / 9999, 1e-7);
        EXPECT_NEAR(t[2500], 0.5, 1e-3);
        for (int i = 5000; i < 10000; ++i) ASSERT_EQ(t[i], 0.0f) << i;
    }
}

TEST(ScaleTables, TentWidensForReductions)
{
    const float w = 0.9f * (999.0f / 499.0f);
    const std::vector<float> half = MakeWeightTable(SCALE_TENT, IntRect(0, 0, 1000, 1000), IntRect(0, 0, 500, 500));
    // A tent that reaches w to either side is 1 / w high, which keeps its area at 1 however far it
    // widens.
    EXPECT_FLOAT_EQ(half[0], 1.0f / w);
    EXPECT_GT(half[9008], 0.0f);  // d = 1.80178 < w = 1.80180
    EXPECT_EQ(half[9009], 0.0f);  // d = 1.80198

    const std::vector<float> quarter = MakeWeightTable(SCALE_TENT, IntRect(0, 0, 1000, 1000), IntRect(0, 0, 250, 250));
    EXPECT_EQ(quarter[0], 0.5f);
    EXPECT_NEAR(quarter[4999], 0.25, 1e-4);
    EXPECT_GT(quarter[9998], 0.0f);
    EXPECT_EQ(quarter[9999], 0.0f);
}

TEST(ScaleTables, WindowedSincHoldsOnlyTheMainLobe)
{
    const std::vector<float> half =
        MakeWeightTable(SCALE_LANCZOS_ADAPTIVE, IntRect(0, 0, 1000, 1000), IntRect(0, 0, 500, 500));
    const float G = 0.9f * (999.0f / 499.0f);
    EXPECT_FLOAT_EQ(half[0], 1.0f / G);
    for (int i = 0; i <= 4504; ++i) ASSERT_GT(half[i], 0.0f) << i;
    // Past the main lobe the entries are not 0 but a tiny negative constant. The tolerance of
    // 2e-14 is about two thousand times smaller than that constant, so a tail of exact zeros would
    // fail.
    for (int i = 4505; i < 10000; ++i) ASSERT_NEAR(half[i], kResidue / G, 0.002e-11) << i;

    const std::vector<float> quarter =
        MakeWeightTable(SCALE_LANCZOS_ADAPTIVE, IntRect(0, 0, 1000, 1000), IntRect(0, 0, 250, 250));
    EXPECT_EQ(quarter[0], 0.5f);
    EXPECT_GT(quarter[4999], 0.0f);
    for (int i = 5000; i < 10000; ++i) ASSERT_NEAR(quarter[i], kResidue / 2, 0.002e-11) << i;

    // The fixed width ignores the areas.
    for (const IntRect& dst : {IntRect(0, 0, 250, 250), IntRect(0, 0, 4000, 4000)}) {
        const std::vector<float> fixed = MakeWeightTable(SCALE_LANCZOS_FIXED, IntRect(0, 0, 1000, 1000), dst);
        EXPECT_EQ(fixed[0], 1.0f);
        EXPECT_GT(fixed[2499], 0.0f);
        EXPECT_LT(fixed[2499], 1e-3f);
        // Half-way the window is sinc(1/2) sinc(1/4) = 0.5732.
        EXPECT_NEAR(fixed[1250], 0.5732, 1e-3);
        for (int i = 2500; i < 10000; ++i) ASSERT_NEAR(fixed[i], kResidue, 0.002e-11) << i;
        EXPECT_LT(fixed[2500], 0.0f);
    }
}

TEST(ScaleTables, CatmullRom)
{
    // Although this is a reduction by more than 3, the cubic is not widened: it still changes sign
    // at distance 1, between entry 4999 (0.9999) and entry 5000 (1.0001).
    const std::vector<float> t = MakeWeightTable(SCALE_CATMULL_ROM, IntRect(0, 0, 10, 10), IntRect(0, 0, 3, 3));
    ASSERT_EQ(t.size(), 10000u);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_GT(t[4999], 0.0f);  // just below 1
    EXPECT_LT(t[4999], 1e-4f);
    EXPECT_LT(t[5000], 0.0f);  // just above 1
    EXPECT_GT(t[5000], -1e-4f);
    EXPECT_EQ(t[9999], 0.0f);
    // At 1.5 the cubic is -0.0625; at 0.5, 0.5625.
    EXPECT_NEAR(t[7499], -0.0625, 1e-4);
    EXPECT_NEAR(t[2500], 0.5625, 1e-3);
    // The same table whatever the areas.
    EXPECT_EQ(t, MakeWeightTable(SCALE_CATMULL_ROM, IntRect(0, 0, 5, 5), IntRect(0, 0, 500, 500)));
}

// The dispatcher keeps the tables it built; calls that alternate between widths must each get their own.
TEST(ScaleTables, DispatcherMatchesAFreshTableForEveryWidth)
{
    auto src = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 60, 40),
                                               [](int x, int y, int c) { return (x * 37 + y * 11 + c * 70) % 256; });
    // These give kernel widths of about 1.85, 2, 1.21 and 1, then 1.85 again, so a kept table is
    // asked for once more after others were built.
    const IntRect dstAreas[] = {IntRect(0, 0, 30, 20), IntRect(0, 0, 15, 10), IntRect(0, 0, 45, 30),
                                IntRect(0, 0, 120, 80), IntRect(0, 0, 30, 20)};
    for (int round = 0; round < 2; ++round)
        for (Interpolation kind : {SCALE_TENT, SCALE_CATMULL_ROM, SCALE_LANCZOS_ADAPTIVE, SCALE_LANCZOS_FIXED})
            for (const IntRect& area : dstAreas) {
                auto viaDispatcher = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), area, 0);
                auto direct = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), area, 0);
                ScaleImage(*viaDispatcher, *src, src->Bounds(), area, kind);
                const std::vector<float> table = MakeWeightTable(kind, src->Bounds(), area);
                // This pairing has to match the dispatcher's: tables that reach 2 to either side
                // go with four taps, those that reach 4 with eight.
                if (kind == SCALE_TENT || kind == SCALE_CATMULL_ROM)
                    ScaleImage4tap(*direct, *src, src->Bounds(), area, table);
                else
                    ScaleImage8tap(*direct, *src, src->Bounds(), area, table);
                EXPECT_TRUE(TestImages::SameSamples(*viaDispatcher, *direct))
                    << "kind " << kind << " width " << area.Width();
            }
}

}  // namespace
