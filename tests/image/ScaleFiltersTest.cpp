/*
 * Checks the bilinear, bicubic and Lanczos scalers against values worked out from their weights.
 * The calls take a source area and a destination area, whose ratio sets the scale, and write into
 * an image that may be larger than the destination area. Most cases aim at rounding, clamping to
 * the sample range and the treatment of edges, where a small change in the arithmetic shows first.
 * Unlike the multi-pass calls, these report failure by throwing.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "image/KvImageUtilsScale.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

class ScaleFilters : public ::testing::Test {
protected:
    void SetUp() override { TestMemory::Reset(); }
    void TearDown() override { TestMemory::Reset(); }
};

boost::shared_ptr<Image<unsigned char>> GrayRow(std::initializer_list<int> values)
{
    const std::vector<int> v(values);
    return TestImages::Make<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, static_cast<int>(v.size()), 1),
                                           [v](int x, int, int) { return v[x]; });
}

TEST_F(ScaleFilters, BilinearTruncatesTheStep)
{
    struct Case {
        int a, b, half;
    } cases[] = {{10, 13, 11}, {13, 10, 12}, {0, 255, 127}, {200, 200, 200}};
    for (const Case& c : cases) {
        auto src = GrayRow({c.a, c.b});
        // Scale is 0.5, so pixel 1 lies halfway between a and b. The step (b - a) / 2 is truncated
        // toward zero before it is added: 13 to 10 gives 13 - 1 = 12, whereas truncating the sum
        // 11.5 would give 11.
        Image<unsigned char> dst(PixelOrganization::Gray(), IntRect(0, 0, 4, 1));
        ScaleImageBilinear(dst, *src, src->Bounds(), dst.Bounds());
        EXPECT_EQ(dst.PixelAt(0, 0)[0], c.a);
        EXPECT_EQ(dst.PixelAt(1, 0)[0], c.half) << c.a << " " << c.b;
        EXPECT_EQ(dst.PixelAt(3, 0)[0], c.b);  // the tap past the edge repeats it
    }
}

TEST_F(ScaleFilters, BilinearClampsIntoTheSourceArea)
{
    auto src = GrayRow({10, 20, 30, 40, 50, 60});
    Image<unsigned char> dst(PixelOrganization::Gray(), IntRect(0, 0, 6, 1));
    // Both areas are 3 wide, so the scale is 1, but the destination image has 6 columns. Columns 3
    // to 5 map past the source area and must repeat its last pixel, 30, not read the 40, 50 and 60
    // that the image holds there.
    ScaleImageBilinear(dst, *src, IntRect(0, 0, 3, 1), IntRect(0, 0, 3, 1));
    const int expected[6] = {10, 20, 30, 30, 30, 30};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.PixelAt(x, 0)[0], expected[x]) << x;
}

TEST_F(ScaleFilters, BicubicAtWholePositions)
{
    // Weights 1 and twice entry 4999 (5.0e-5), unnormalised: 16-bit flats grow by 3 levels a pass.
    struct Case {
        int value, expected;
    } cases[] = {{30000, 30006}, {32768, 32768}, {0, 0}};
    // 30000 * 1.0001 = 30003 after one pass and 30006 after the second. At 32768 the same gain is
    // cut off by the 16-bit maximum, and 0 has nothing to gain.
    for (const Case& c : cases) {
        auto src = TestImages::Flat<unsigned short>(PixelOrganization::RGB(), IntRect(0, 0, 9, 7), static_cast<unsigned short>(c.value));
        Image<unsigned short> dst(PixelOrganization::RGB(), src->Bounds());
        ScaleImageBicubic(dst, *src, src->Bounds(), dst.Bounds());
        auto expected = TestImages::Flat<unsigned short>(PixelOrganization::RGB(), src->Bounds(), static_cast<unsigned short>(c.expected));
        EXPECT_TRUE(TestImages::SameSamples(dst, *expected)) << c.value << " gave " << dst.PixelAt(4, 3)[0];
    }
    // In 8 bits the gain is 200 * 0.0001 = 0.02 a pass, which rounding removes.
    auto flat8 = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 9, 7), 200);
    Image<unsigned char> dst8(PixelOrganization::RGB(), flat8->Bounds());
    ScaleImageBicubic(dst8, *flat8, flat8->Bounds(), dst8.Bounds());
    EXPECT_TRUE(TestImages::SameSamples(dst8, *flat8));
}

TEST_F(ScaleFilters, BicubicClampsOvershootAndEdges)
{
    auto step = TestImages::Make<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 8, 3),
                                                [](int x, int, int) { return x < 4 ? 0 : 255; });
    // Doubling puts pixel 5 at 2.5 and pixel 9 at 4.5. The outer taps weigh -1/16: pixel 5 gets
    // 255 * -1/16 = -15.9, and pixel 9, with the 0 under its negative tap, gets 255 * 17/16 = 271.
    // Without the clamp both would wrap in a byte.
    Image<unsigned char> dst(PixelOrganization::Gray(), IntRect(0, 0, 16, 3));
    ScaleImageBicubic(dst, *step, step->Bounds(), dst.Bounds());
    EXPECT_EQ(dst.PixelAt(5, 1)[0], 0);    // -15.9 + 0.5
    EXPECT_EQ(dst.PixelAt(9, 1)[0], 255);  // 271
    EXPECT_EQ(dst.PixelAt(0, 1)[0], 0);
    EXPECT_EQ(dst.PixelAt(15, 1)[0], 255);

    // Column 0 sees column 1 through its right neighbour only: the left tap repeats column 0 (0), it is
    // not mirrored onto column 1. 32768 * 5.0e-5 + 0.5 = 2.1; mirrored it would be 3.8.
    auto impulse = TestImages::Make<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, 5, 5),
                                                    [](int x, int, int) { return x == 1 ? 32768 : 0; });
    Image<unsigned short> out(PixelOrganization::Gray(), impulse->Bounds());
    ScaleImageBicubic(out, *impulse, impulse->Bounds(), out.Bounds());
    EXPECT_EQ(out.PixelAt(0, 2)[0], 2);
}

TEST_F(ScaleFilters, LanczosLobeScale)
{
    // Lobe scale 1 at unit scale: the neighbours keep only L(0.9999), so 8-bit images come back unchanged.
    auto noise = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 9, 9),
                                                 [](int x, int y, int c) { return (x * 73 + y * 151 + c * 37) % 256; });
    Image<unsigned char> same(PixelOrganization::RGB(), noise->Bounds());
    ScaleImageLanczos(same, *noise, noise->Bounds(), same.Bounds(), 1);
    // The noise makes this strict: a shift by one pixel or a mixed-up channel would change
    // samples, which a flat image would hide.
    EXPECT_TRUE(TestImages::SameSamples(same, *noise));

    // A 16-bit impulse: with lobe scale 1 nothing reaches two pixels away; with 2 the halved window reaches
    // distance 1 with L(0.5) / 2 = 0.2866 and distance 3 with a negative weight, clamped to 0.
    auto impulse = TestImages::Make<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, 9, 9),
                                                    [](int x, int y, int) { return x == 4 && y == 4 ? 32768 : 0; });
    Image<unsigned short> one(PixelOrganization::Gray(), impulse->Bounds());
    ScaleImageLanczos(one, *impulse, impulse->Bounds(), one.Bounds(), 1);
    EXPECT_EQ(one.PixelAt(6, 4)[0], 0);
    // The tiny weight just inside the lobe may leave a few levels of 32768, and the centre may
    // lose as much, hence the bounds instead of exact values.
    EXPECT_LE(one.PixelAt(5, 4)[0], 3);
    EXPECT_GE(one.PixelAt(4, 4)[0], 32768 - 3);

    Image<unsigned short> two(PixelOrganization::Gray(), impulse->Bounds());
    ScaleImageLanczos(two, *impulse, impulse->Bounds(), two.Bounds(), 2);
    // The centre weight is halved with the window, so two passes leave 32768 * 0.5 * 0.5.
    EXPECT_EQ(two.PixelAt(4, 4)[0], 8192);  // 0.5 in each pass
    // One pass contributes the neighbour weight 0.2866 and the other the centre weight 0.5, about
    // 4696 in all.
    EXPECT_NEAR(two.PixelAt(5, 4)[0], 32768 * 0.2866 * 0.5, 4);
    EXPECT_EQ(two.PixelAt(5, 4)[0], two.PixelAt(3, 4)[0]);
    EXPECT_EQ(two.PixelAt(7, 4)[0], 0);
    // The same negative weight at distance 3, this time from the vertical pass.
    EXPECT_EQ(two.PixelAt(4, 1)[0], 0);
}

TEST_F(ScaleFilters, BadInputsAreRefused)
{
    auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 6, 6), 9);
    Image<unsigned char> dst(PixelOrganization::RGB(), IntRect(0, 0, 3, 3));
    // A lobe scale of 0 leaves the filter no width. The calls below bring a source area without
    // height, an area wholly off the source, and images whose pixel organizations differ.
    EXPECT_THROW(ScaleImageLanczos(dst, *src, src->Bounds(), dst.Bounds(), 0), std::invalid_argument);
    EXPECT_THROW(ScaleImageBicubic(dst, *src, IntRect(0, 0, 6, 0), dst.Bounds()), std::invalid_argument);
    EXPECT_THROW(ScaleImageBilinear(dst, *src, IntRect(10, 10, 16, 16), dst.Bounds()), std::invalid_argument);
    Image<unsigned char> gray(PixelOrganization::Gray(), IntRect(0, 0, 3, 3));
    EXPECT_THROW(ScaleImageBilinear(gray, *src, src->Bounds(), gray.Bounds()), std::invalid_argument);

    // The intermediate image comes from the memory hook; its failure leaves nothing behind.
    const size_t live = TestMemory::Get().liveBlocks;
    {
        // Source and destination were allocated earlier, so the first request inside this scope is
        // the scaler's own.
        auto scope = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_THROW(ScaleImageBicubic(dst, *src, src->Bounds(), dst.Bounds()), std::bad_alloc);
    }
    EXPECT_EQ(TestMemory::Get().liveBlocks, live);
}

}  // namespace
