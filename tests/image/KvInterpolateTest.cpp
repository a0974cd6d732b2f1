#include <gtest/gtest.h>

#include "image/KvInterpolate.h"
#include "tests/support/ImageBuilders.h"

namespace {

using V = Vector2<double>;

// A 2 x 1 grey image holding 0 and 255.
boost::shared_ptr<Image<unsigned char>> BlackWhite()
{
    return TestImages::Make<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 2, 1),
                                           [](int x, int, int) { return x == 0 ? 0 : 255; });
}

TEST(KvInterpolate, PremultipliedClampsIntoTheImage)
{
    auto img = BlackWhite();
    struct Case {
        V point;
        int expected;
    } cases[] = {
        {V(0.5, 0), 127},    // 127.5 truncated
        {V(5, 3), 255},      // clamped to (1.99, 0.99): every neighbour is the right pixel
        {V(-3, 0), 0},       // clamped to (0, 0)
        {V(0.25, -7), 63},   // 63.75 truncated, y clamped to the top
        {V(1, 0), 255},
    };
    for (const Case& c : cases) {
        Pixel<unsigned char> out(img->Organization());
        KvInterpolate::InterpolatePremultiplied(*img, c.point, out);
        EXPECT_EQ(out[0], c.expected) << c.point.x << "," << c.point.y;
        // Without alpha the general form is the clamped one.
        Pixel<unsigned char> same(img->Organization());
        KvInterpolate::Interpolate(*img, c.point, same);
        EXPECT_EQ(same[0], c.expected);
    }
}

TEST(KvInterpolate, LastPixelAndLastRowBand)
{
    auto rgb = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 2, 2),
                                               [](int x, int y, int c) { return 10 + 40 * y + 11 * x + c; });
    Pixel<unsigned char> out(rgb->Organization());
    KvInterpolate::InterpolatePremultiplied(*rgb, V(1, 1), out);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], rgb->PixelAt(1, 1)[c]);

    // fy = 0.5 in the last row: the missing row below repeats it, so the result is that row's mean.
    KvInterpolate::InterpolatePremultiplied(*rgb, V(0.5, 1.5), out);
    EXPECT_EQ(out[0], 55);  // (50 + 61) / 2 = 55.5
    EXPECT_EQ(out[1], 56);
    EXPECT_EQ(out[2], 57);
}

TEST(KvInterpolate, SixteenBitAndFloatInstances)
{
    auto wide = TestImages::Make<unsigned short>(PixelOrganization::Gray(), IntRect(4, 4, 6, 5),
                                                 [](int x, int, int) { return x == 4 ? 0 : 32768; });
    Pixel<unsigned short> w(wide->Organization());
    KvInterpolate::InterpolatePremultiplied(*wide, V(4.75, 4), w);
    EXPECT_EQ(w[0], 24576);

    auto flt = TestImages::Make<float>(PixelOrganization::Gray(), IntRect(0, 0, 2, 1),
                                       [](int x, int, int) { return x == 0 ? 0.0f : 1.0f; });
    Pixel<float> f(flt->Organization());
    KvInterpolate::InterpolatePremultiplied(*flt, V(0.25, 0), f);
    EXPECT_FLOAT_EQ(f[0], 0.25f);  // float keeps the value
}

TEST(KvInterpolate, AlphaWeightsColoursAndTreatsOutsideAsTransparent)
{
    // Opaque red beside transparent green.
    auto rgba = TestImages::Make<unsigned char>(PixelOrganization::RGBA(), IntRect(0, 0, 2, 1), [](int x, int, int c) {
        static const int red[4] = {255, 0, 0, 255};
        static const int green[4] = {0, 255, 0, 0};
        return x == 0 ? red[c] : green[c];
    });
    Pixel<unsigned char> out(rgba->Organization());
    KvInterpolate::Interpolate(*rgba, V(0.5, 0), out);
    EXPECT_EQ(out[3], 127);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);

    // Half a pixel past the bottom edge: the outside lends transparency, not colour.
    KvInterpolate::Interpolate(*rgba, V(0, 0.5), out);
    EXPECT_EQ(out[3], 127);
    EXPECT_EQ(out[0], 255);

    // Wholly outside: alpha 0, colours left as they were.
    for (const V& p : {V(10, 0), V(-2.5, 0), V(0, -1.5), V(0, 1e12)}) {
        Pixel<unsigned char> keep(rgba->Organization());
        keep[0] = 7;
        keep[1] = 8;
        keep[2] = 9;
        keep[3] = 200;
        KvInterpolate::Interpolate(*rgba, p, keep);
        EXPECT_EQ(keep[3], 0);
        EXPECT_EQ(keep[0], 7);
        EXPECT_EQ(keep[1], 8);
        EXPECT_EQ(keep[2], 9);
    }

    // A transparent result writes no colour even inside the image.
    Pixel<unsigned char> keep(rgba->Organization());
    keep[1] = 42;
    KvInterpolate::Interpolate(*rgba, V(1, 0), keep);
    EXPECT_EQ(keep[3], 0);
    EXPECT_EQ(keep[1], 42);
}

TEST(KvInterpolate, SingleChannelReadsTheOutsideValue)
{
    auto mask = TestImages::MakeMask<unsigned char>(IntRect(0, 0, 3, 3), [](int, int) { return 255; });
    mask->outsideValue = 0;
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(2.5, 0)), 127);  // right neighbours outside
    // Four equal neighbours give the value exactly, whatever the fractions.
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(0.3, 0.7)), 255);
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(1.13, 1.91)), 255);
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(-0.5, 1)), 127);
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(-40, 1)), 0);
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(1, 3)), 0);

    mask->outsideValue = 255;
    EXPECT_EQ(KvInterpolate::Interpolate(*mask, V(2.5, -0.5)), 255);

    auto m16 = TestImages::MakeMask<unsigned short>(IntRect(10, 10, 12, 11), [](int x, int) { return x == 10 ? 100 : 300; });
    m16->outsideValue = 1000;
    EXPECT_EQ(KvInterpolate::Interpolate(*m16, V(10.5, 10)), 200);
    EXPECT_EQ(KvInterpolate::Interpolate(*m16, V(10, 10.5)), 550);  // (100 + 1000) / 2
}

}  // namespace
