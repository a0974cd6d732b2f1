#include <gtest/gtest.h>

#include <stdexcept>

#include "image/KvImageUtilsScale.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

using Gray16 = boost::shared_ptr<Image<unsigned short>>;

// A 16-bit grey image whose rows are all alike: full scale in `column`, 0 elsewhere.
Gray16 ColumnImpulse(int width, int height, int column)
{
    return TestImages::Make<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, width, height),
                                            [column](int x, int, int) { return x == column ? 32768 : 0; });
}

// dst(x, y) of scaling `src` (its bounds as the source area) into a destination area of the given size.
int Scaled(const Image<unsigned short>& src, int dstWidth, int dstHeight, Interpolation kind, int x, int y)
{
    Image<unsigned short> dst(PixelOrganization::Gray(), IntRect(0, 0, dstWidth, dstHeight));
    ScaleImage(dst, src, src.Bounds(), dst.Bounds(), kind);
    return dst.PixelAt(x, y)[0];
}

TEST(ScaleTaps, FlatAreasAtUnitScale)
{
    // Table quantisation and truncation: the figures the operation order gives.
    struct Case {
        Interpolation kind;
        int value, expected;
    } cases[] = {
        {SCALE_TENT, 11, 10},
        {SCALE_TENT, 200, 200},
        {SCALE_CATMULL_ROM, 200, 199},
    };
    for (const Case& c : cases) {
        auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 6, 5), c.value);
        Image<unsigned char> dst(PixelOrganization::RGB(), src->Bounds());
        ScaleImage(dst, *src, src->Bounds(), dst.Bounds(), c.kind);
        auto expected = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), src->Bounds(), c.expected);
        EXPECT_TRUE(TestImages::SameSamples(dst, *expected)) << c.kind << " " << c.value;
    }
}

TEST(ScaleTaps, TentEnlargingByTwoIsBilinear)
{
    auto src = ColumnImpulse(8, 4, 3);
    Image<unsigned short> dst(PixelOrganization::Gray(), IntRect(0, 0, 16, 8));
    ScaleImage(dst, *src, src->Bounds(), dst.Bounds(), SCALE_TENT);
    const int y = 3;
    EXPECT_NEAR(dst.PixelAt(6, y)[0], 32768, 10);  // fraction 0: the pixel weighs almost 1
    EXPECT_NEAR(dst.PixelAt(7, y)[0], 16384, 2);   // fraction 0.5: half each
    EXPECT_NEAR(dst.PixelAt(5, y)[0], 16384, 2);
    EXPECT_NEAR(dst.PixelAt(4, y)[0], 3, 1);       // a neighbour's tiny table entry 4999
    EXPECT_EQ(dst.PixelAt(3, y)[0], 0);
    EXPECT_EQ(dst.PixelAt(9, y)[0], 0);
}

TEST(ScaleTaps, TentHalvingUsesThreeSymmetricTaps)
{
    // 1000 to 500: w = 1.8018; at position 500 the raw weights are 0.2470, 0.5550, 0.2470, 0.
    int response[5];
    for (int off = -2; off <= 2; ++off) response[off + 2] = Scaled(*ColumnImpulse(1000, 3, 500 + off), 500, 3, SCALE_TENT, 250, 1);
    EXPECT_NEAR(response[2], 17337, 20);
    EXPECT_NEAR(response[1], 7714, 20);
    EXPECT_EQ(response[1], response[3]);
    EXPECT_EQ(response[0], 0);  // not a tap
    EXPECT_EQ(response[4], 0);  // the fourth tap weighs 0
}

TEST(ScaleTaps, AdaptiveSincReductions)
{
    // 1000 to 500: three taps, about half in the middle (0.5018, 0.2491 each side).
    int half[9];
    for (int off = -4; off <= 4; ++off) half[off + 4] = Scaled(*ColumnImpulse(1000, 5, 500 + off), 500, 5, SCALE_LANCZOS_ADAPTIVE, 250, 2);
    EXPECT_NEAR(half[4], 16441, 30);
    EXPECT_NEAR(half[3], 8163, 30);
    EXPECT_EQ(half[3], half[5]);
    for (int off : {-4, -3, -2, 2, 3, 4}) EXPECT_EQ(half[off + 4], 0) << off;

    // 1000 to 250 (G = 2): the three nearest taps carry nearly all the weight; the far ones only the residue.
    int quarter[9];
    for (int off = -4; off <= 4; ++off) quarter[off + 4] = Scaled(*ColumnImpulse(1000, 5, 500 + off), 250, 5, SCALE_LANCZOS_ADAPTIVE, 125, 2);
    EXPECT_NEAR(quarter[3] + quarter[4] + quarter[5], 32768, 8);
    EXPECT_EQ(quarter[3], quarter[5]);
    EXPECT_GT(quarter[4], quarter[3]);
    for (int off : {-4, -3, 3, 4}) EXPECT_EQ(quarter[off + 4], 0) << off;
}

TEST(ScaleTaps, FixedSincAtHalfPixel)
{
    auto src = ColumnImpulse(8, 6, 3);
    Image<unsigned short> dst(PixelOrganization::Gray(), IntRect(0, 0, 16, 12));
    ScaleImage(dst, *src, src->Bounds(), dst.Bounds(), SCALE_LANCZOS_FIXED);
    EXPECT_NEAR(dst.PixelAt(7, 4)[0], 16384, 2);
    EXPECT_NEAR(dst.PixelAt(5, 4)[0], 16384, 2);
    // At fraction 0 the neighbours keep entry 2499, L(0.9997) = 1.9e-4 of the weight.
    EXPECT_NEAR(dst.PixelAt(6, 4)[0], 32768 / (1 + 2 * 1.9e-4), 4);
    EXPECT_NEAR(dst.PixelAt(4, 4)[0], 6, 1);
    EXPECT_EQ(dst.PixelAt(2, 4)[0], 0);  // residue only
}

TEST(ScaleTaps, TapsReflectAtTheEdges)
{
    // Unit tent: column 0 takes e = 1/9999 of column -1 and of column 1. Reflected, -1 is column 1 again,
    // so two entries of full scale reach it (6.55); clamping would give one (3.28).
    EXPECT_EQ(Scaled(*ColumnImpulse(5, 5, 1), 5, 5, SCALE_TENT, 0, 2), 6);
    EXPECT_EQ(Scaled(*ColumnImpulse(5, 5, 3), 5, 5, SCALE_TENT, 4, 2), 6);
    auto rowImpulse = TestImages::Make<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, 5, 5),
                                                       [](int, int y, int) { return y == 1 ? 32768 : 0; });
    EXPECT_EQ(Scaled(*rowImpulse, 5, 5, SCALE_TENT, 2, 0), 6);
}

TEST(ScaleTaps, ResultsTruncateThenClamp)
{
    // Catmull-Rom enlarging a step from 0 to 255: weights -0.0625, 0.5625, 0.5625, -0.0625 at half pixels.
    auto step = TestImages::Make<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 8, 3),
                                                [](int x, int, int) { return x < 4 ? 0 : 255; });
    Image<unsigned char> dst(PixelOrganization::Gray(), IntRect(0, 0, 16, 3));
    ScaleImage(dst, *step, step->Bounds(), dst.Bounds(), SCALE_CATMULL_ROM);
    EXPECT_EQ(dst.PixelAt(5, 1)[0], 0);    // -15.9
    EXPECT_EQ(dst.PixelAt(9, 1)[0], 255);  // 270.9
    EXPECT_NEAR(dst.PixelAt(7, 1)[0], 127, 1);
}

TEST(ScaleTaps, SixteenBitClampsAtFullScale)
{
    auto step = TestImages::Make<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, 8, 3),
                                                 [](int x, int, int) { return x < 4 ? 0 : 32768; });
    Image<unsigned short> dst(PixelOrganization::Gray(), IntRect(0, 0, 16, 3));
    ScaleImage(dst, *step, step->Bounds(), dst.Bounds(), SCALE_CATMULL_ROM);
    EXPECT_EQ(dst.PixelAt(9, 1)[0], 32768);
    EXPECT_EQ(dst.PixelAt(5, 1)[0], 0);
}

TEST(ScaleTaps, BadInputsAreRefused)
{
    auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 6, 6), 9);
    Image<unsigned char> rgba(PixelOrganization::RGBA(), IntRect(0, 0, 3, 3));
    EXPECT_THROW(ScaleImage(rgba, *src, src->Bounds(), rgba.Bounds(), SCALE_TENT), std::invalid_argument);
    EXPECT_THROW(ScaleImage(rgba, *src, src->Bounds(), rgba.Bounds(), SCALE_LANCZOS_ADAPTIVE), std::invalid_argument);
    Image<unsigned char> rgb(PixelOrganization::RGB(), IntRect(0, 0, 3, 3));
    EXPECT_THROW(ScaleImage(rgb, *src, src->Bounds(), IntRect(0, 0, 3, 0), SCALE_TENT), std::invalid_argument);
    EXPECT_THROW(ScaleImage4tap(rgb, *src, src->Bounds(), rgb.Bounds(), std::vector<float>()), std::invalid_argument);
}

}  // namespace
