/*
 * Checks conversions between RGB and HSB, HSL, XYZ, Lab, Luv, LCH and CMYK against worked values
 * and round trips, then the operations that darken, invert or contrast whole pixels. The typed
 * tests run once for float and once for double, with the allowed error taken from Tolerance or set
 * in the test. RGB, hue, saturation and lightness lie in 0..1 here, with hue counted in turns,
 * while LCH hue is in radians. Most results go through ExpectNear3; exact comparison is kept for
 * overloads that must agree and for outputs that must stay untouched.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/KvColorUtil.h"

namespace {
// Declared without a body, so a type that has no specialization fails to compile instead of
// running with a meaningless tolerance.
template <typename T>
struct Tolerance;
template <>
struct Tolerance<float> {
    // About 17 times the float epsilon of 1.19e-7, which leaves room for a few rounding steps on
    // values near 1.
    static constexpr float value = 2e-6f;
};
template <>
struct Tolerance<double> {
    static constexpr double value = 1e-12;
};

// Holds no state; it only carries the type parameter. The suite has to be registered with
// FloatTypes before the first TYPED_TEST that names it.
template <typename T>
class KvColorUtilTyped : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(KvColorUtilTyped, FloatTypes);

// Values and tolerance must have exactly the element type of got, or T cannot be deduced. That is
// why the callers wrap their constants in T().
template <typename T>
void ExpectNear3(const T* got, T a, T b, T c, T tol)
{
    EXPECT_NEAR(got[0], a, tol);
    EXPECT_NEAR(got[1], b, tol);
    EXPECT_NEAR(got[2], c, tol);
}

// With Y = 1, these are the white that XYZtoLab maps to L = 100, a = b = 0. They differ slightly
// from the matrix row sums 0.950456 and 1.088754 that RGB white produces.
const double kXn = 0.9504492182751;
const double kZn = 1.08891664843047;
const double kPi = 3.14159265358979323846;
}  // namespace

TYPED_TEST(KvColorUtilTyped, RGBtoHSBCases)
{
    using T = TypeParam;
    const T tol = Tolerance<T>::value;
    struct Case {
        T rgb[3];
        T hsb[3];
    };
    // Greys and black have no hue and, for black, no saturation either; they must give 0 rather
    // than a division by zero. For magenta red is the maximum: (0 - 1) / 6 = -1/6, plus 1 gives
    // 5/6. For 0.4, 0.2, 0.2 saturation is 0.2 / 0.4 = 0.5.
    const Case cases[] = {
        {{T(0.5), T(0.5), T(0.5)}, {T(0), T(0), T(0.5)}},
        {{T(0), T(0), T(0)}, {T(0), T(0), T(0)}},
        {{T(1), T(0), T(0)}, {T(0), T(1), T(1)}},
        {{T(0), T(1), T(0)}, {T(1) / T(3), T(1), T(1)}},
        {{T(0), T(0), T(1)}, {T(2) / T(3), T(1), T(1)}},
        {{T(1), T(0), T(1)}, {T(5) / T(6), T(1), T(1)}},  // negative hue wrapped by one turn
        {{T(1), T(0.5), T(0)}, {T(1) / T(12), T(1), T(1)}},
        {{T(0.4), T(0.2), T(0.2)}, {T(0), T(0.5), T(0.4)}},
    };
    for (const Case& c : cases) {
        T out[3];
        KvColorUtil::RGBtoHSB(c.rgb, out);
        ExpectNear3(out, c.hsb[0], c.hsb[1], c.hsb[2], tol);
        T h, s, b;
        // The overload with one pointer per component must match the array form bit for bit, so no
        // tolerance is given.
        KvColorUtil::RGBtoHSB(&c.rgb[0], &c.rgb[1], &c.rgb[2], &h, &s, &b);
        EXPECT_EQ(h, out[0]);
        EXPECT_EQ(s, out[1]);
        EXPECT_EQ(b, out[2]);
    }
}

TYPED_TEST(KvColorUtilTyped, HSBtoRGBCases)
{
    using T = TypeParam;
    const T tol = Tolerance<T>::value;
    struct Case {
        T hsb[3];
        T rgb[3];
    };
    // Hue times 6 gives the sector and the fraction within it. For 0.9, 0.5, 0.8 that is 5.4, so
    // sector 5 and fraction 0.4: red is 0.8, green 0.8 * (1 - 0.5) = 0.4 and blue 0.8 * (1 - 0.5 *
    // 0.4) = 0.64. Hue -0.1 gives -0.6, which truncates to sector 0.
    const Case cases[] = {
        {{T(0), T(1), T(1)}, {T(1), T(0), T(0)}},
        {{T(1), T(1), T(1)}, {T(1), T(0), T(0)}},  // hue 1 is hue 0
        {{T(0.25), T(1), T(1)}, {T(0.5), T(1), T(0)}},
        {{T(0.5), T(1), T(1)}, {T(0), T(1), T(1)}},
        {{T(0.75), T(1), T(0.5)}, {T(0.25), T(0), T(0.5)}},
        {{T(0.3), T(0), T(0.6)}, {T(0.6), T(0.6), T(0.6)}},
        {{T(-0.1), T(1), T(1)}, {T(1), T(-0.6), T(0)}},  // sector 0 with a negative fraction
        {{T(0.9), T(0.5), T(0.8)}, {T(0.8), T(0.4), T(0.64)}},
    };
    for (const Case& c : cases) {
        // No case expects -9, so a component that is not written fails the comparison.
        T out[3] = {T(-9), T(-9), T(-9)};
        KvColorUtil::HSBtoRGB(c.hsb, out);
        ExpectNear3(out, c.rgb[0], c.rgb[1], c.rgb[2], tol);
    }
}

TYPED_TEST(KvColorUtilTyped, HSBtoRGBOutsideTheSectorsWritesNothing)
{
    using T = TypeParam;
    // 1.2 lands in sector 7 and -1/6 in sector -1. Compare -0.1 in the test above, which still
    // truncates to sector 0. NaN, infinity and 1e30 have no sector that an int could hold.
    const T hues[] = {T(1.2), T(-1) / T(6), T(-0.5), T(7), std::numeric_limits<T>::quiet_NaN(),
                      std::numeric_limits<T>::infinity(), T(1e30)};
    for (T h : hues) {
        const T hsb[3] = {h, T(0.5), T(0.5)};
        // These values must come back unchanged, so a caller has to fill the output beforehand if
        // the hue may be out of range.
        T out[3] = {T(0.1), T(0.2), T(0.3)};
        KvColorUtil::HSBtoRGB(hsb, out);
        EXPECT_EQ(out[0], T(0.1)) << h;
        EXPECT_EQ(out[1], T(0.2));
        EXPECT_EQ(out[2], T(0.3));
        T r = T(0.1), g = T(0.2), b = T(0.3);
        KvColorUtil::HSBtoRGB(&hsb[0], &hsb[1], &hsb[2], &r, &g, &b);
        EXPECT_EQ(r, T(0.1));
        EXPECT_EQ(b, T(0.3));
    }
}

TYPED_TEST(KvColorUtilTyped, HSBRoundTrip)
{
    using T = TypeParam;
    // Two conversions in a row add up their rounding errors, hence four times the usual tolerance.
    const T tol = Tolerance<T>::value * T(4);
    for (int r = 0; r <= 8; ++r)
        for (int g = 0; g <= 8; ++g)
            for (int b = 0; b <= 8; ++b) {
                // Eighths are exact in binary, so the inputs carry no error of their own. The 9 *
                // 9 * 9 = 729 colours include black, white and the greys, where hue is undefined,
                // and ties for the largest component.
                const T rgb[3] = {T(r) / T(8), T(g) / T(8), T(b) / T(8)};
                T hsb[3], back[3];
                KvColorUtil::RGBtoHSB(rgb, hsb);
                KvColorUtil::HSBtoRGB(hsb, back);
                ExpectNear3(back, rgb[0], rgb[1], rgb[2], tol);
                T hsl[3], back2[3];
                KvColorUtil::RGBtoHSL(rgb, hsl);
                KvColorUtil::HSLtoRGB(hsl, back2);
                ExpectNear3(back2, rgb[0], rgb[1], rgb[2], tol);
            }
}

TYPED_TEST(KvColorUtilTyped, HSLCases)
{
    using T = TypeParam;
    const T tol = Tolerance<T>::value;
    T out[3];
    const T red[3] = {T(1), T(0), T(0)};
    KvColorUtil::RGBtoHSL(red, out);
    ExpectNear3(out, T(0), T(1), T(0.5), tol);
    const T grey[3] = {T(0.3), T(0.3), T(0.3)};
    KvColorUtil::RGBtoHSL(grey, out);
    ExpectNear3(out, T(0), T(0), T(0.3), tol);
    // The divisor for saturation depends on the half: the sum of maximum and minimum below
    // lightness 0.5, and 2 minus that sum above it. This colour and the light one below take one
    // branch each and both end at 1/3.
    const T dark[3] = {T(0.2), T(0.1), T(0.1)};  // lightness 0.15 < 0.5: s = 0.1 / 0.3
    KvColorUtil::RGBtoHSL(dark, out);
    ExpectNear3(out, T(0), T(1) / T(3), T(0.15), tol);
    const T light[3] = {T(0.9), T(0.8), T(0.8)};  // lightness 0.85: s = 0.1 / (2 - 1.7)
    KvColorUtil::RGBtoHSL(light, out);
    ExpectNear3(out, T(0), T(1) / T(3), T(0.85), tol);

    const T green[3] = {T(1) / T(3), T(1), T(0.5)};
    KvColorUtil::HSLtoRGB(green, out);
    ExpectNear3(out, T(0), T(1), T(0), tol);
    // With saturation 0 the hue of 0.7 must have no effect, and the lightness goes straight to the
    // three outputs.
    const T achromatic[3] = {T(0.7), T(0), T(0.4)};
    KvColorUtil::HSLtoRGB(achromatic, out);
    ExpectNear3(out, T(0.4), T(0.4), T(0.4), tol);

    // The hue ramp: rising sixth, plateau, falling sixth, floor; hues wrapped once.
    EXPECT_NEAR(KvColorUtil::RGBValue(T(0.2), T(0.8), T(0.1)), T(0.2) + T(0.6) * T(0.6), tol);
    EXPECT_NEAR(KvColorUtil::RGBValue(T(0.2), T(0.8), T(0.3)), T(0.8), tol);
    EXPECT_NEAR(KvColorUtil::RGBValue(T(0.2), T(0.8), T(0.6)), T(0.2) + T(0.6) * (T(2) / T(3) - T(0.6)) * T(6), tol);
    EXPECT_NEAR(KvColorUtil::RGBValue(T(0.2), T(0.8), T(0.9)), T(0.2), tol);
    // -0.7 + 1 = 0.3 falls on the plateau, and in the next check 1.1 - 1 = 0.1 falls on the rising
    // part.
    EXPECT_NEAR(KvColorUtil::RGBValue(T(0.2), T(0.8), T(-0.7)), T(0.8), tol);
    EXPECT_NEAR(KvColorUtil::RGBValue(T(0.2), T(0.8), T(1.1)), T(0.2) + T(0.6) * T(0.6), tol);
}

TYPED_TEST(KvColorUtilTyped, XYZAndLab)
{
    using T = TypeParam;
    // Roots, powers and matrix products lose more precision than the HSB arithmetic, so the
    // tolerance is wider than Tolerance<T>.
    const T tol = std::is_same<T, float>::value ? T(2e-4) : T(1e-9);
    T out[3];
    // White: the row sums 0.950456, 1.000000, 1.088754, Z clamped.
    const T white[3] = {T(1), T(1), T(1)};
    KvColorUtil::RGBtoXYZ(white, out);
    ExpectNear3(out, T(0.950456), T(1), T(1), T(1e-6));
    // Same result as without the transfer curve, because decoding leaves 0 and 1 where they are.
    KvColorUtil::sRGBtoXYZ(white, out);
    ExpectNear3(out, T(0.950456), T(1), T(1), T(1e-6));
    const T over[3] = {T(2), T(0), T(0)};  // 6.480958, -1.938512, 0.111296: clamped
    KvColorUtil::XYZtoRGB(over, out);
    ExpectNear3(out, T(1), T(0), T(0.111296), T(1e-6));
    T r, g, b;
    KvColorUtil::XYZtoRGB(&over[0], &over[1], &over[2], &r, &g, &b);
    EXPECT_EQ(r, out[0]);
    EXPECT_EQ(b, out[2]);
    KvColorUtil::RGBtoXYZ(&white[0], &white[1], &white[2], &r, &g, &b);
    EXPECT_NEAR(r, T(0.950456), T(1e-6));

    const T referenceWhite[3] = {T(kXn), T(1), T(kZn)};
    // The input Z of about 1.0889 is used as it is. Clamping it to 1 on the way in would make b
    // differ from 0.
    KvColorUtil::XYZtoLab(referenceWhite, out);
    ExpectNear3(out, T(100), T(0), T(0), tol);
    const T labWhite[3] = {T(100), T(0), T(0)};
    KvColorUtil::LabtoXYZ(labWhite, out);
    ExpectNear3(out, T(kXn), T(1), T(1), tol);  // Z clamped

    // Dark values use the linear branch: Y = 0.005 gives L = 903.3 * 0.005.
    const T dark[3] = {T(0.005) * T(kXn), T(0.005), T(0.005) * T(kZn)};
    KvColorUtil::XYZtoLab(dark, out);
    ExpectNear3(out, T(4.5165), T(0), T(0), tol);
    T back[3];
    KvColorUtil::LabtoXYZ(out, back);
    ExpectNear3(back, dark[0], dark[1], dark[2], T(1e-6));

    // sRGB through Lab and back.
    const T colour[3] = {T(0.8), T(0.3), T(0.1)};
    T lab[3];
    KvColorUtil::RGBtoLab(colour, lab);
    KvColorUtil::LabtoRGB(lab, back);
    ExpectNear3(back, colour[0], colour[1], colour[2], std::is_same<T, float>::value ? T(1e-4) : T(1e-6));
}

TYPED_TEST(KvColorUtilTyped, SRGBTransferIsContinuous)
{
    using T = TypeParam;
    // Decoding at 0.04045 from either side lands on 0.0031308 (times the matrix row of red).
    const T below[3] = {T(0.04045), T(0), T(0)};
    // The next representable number above the threshold, so the two calls take different branches
    // with practically the same input.
    const T above[3] = {std::nextafter(T(0.04045), T(1)), T(0), T(0)};
    T a[3], b[3];
    KvColorUtil::sRGBtoXYZ(below, a);
    KvColorUtil::sRGBtoXYZ(above, b);
    // The linear piece divides by 12.92: 0.04045 / 12.92 = 0.0031308. 0.412453 is the weight of
    // red in X.
    EXPECT_NEAR(a[0], T(0.0031308) * T(0.412453), T(1e-8));
    EXPECT_NEAR(a[0], b[0], T(1e-7));

    // Encoding at a linear grey of 0.0031308 from either side gives 0.04045.
    const T rowSums[3] = {T(0.950456), T(1.0), T(1.088754)};
    const T v = T(0.0031308);
    // Scaling the white's XYZ by v gives a linear grey of v. The factors 0.9999 and 1.0001 put it
    // just under and just over the threshold, far enough that rounding in the matrix does not
    // change the side.
    const T xyzBelow[3] = {rowSums[0] * v * T(0.9999), rowSums[1] * v * T(0.9999), rowSums[2] * v * T(0.9999)};
    const T xyzAbove[3] = {rowSums[0] * v * T(1.0001), rowSums[1] * v * T(1.0001), rowSums[2] * v * T(1.0001)};
    KvColorUtil::XYZtosRGB(xyzBelow, a);
    KvColorUtil::XYZtosRGB(xyzAbove, b);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], T(0.04045), T(2e-5));
        EXPECT_NEAR(b[i], T(0.04045), T(2e-5));
    }
}

TEST(KvColorUtil, CMYK)
{
    struct Case {
        double cmyk[4];
        double rgb[3];
    };
    // Each channel is 1 - (ink * (1 - k) + k), with the sum held in 0..1. For ink 0.7 and k 0.5
    // that is 1 - (0.35 + 0.5) = 0.15. Ink 1.5 gives a sum of 1.25 and so 0; ink -2 with k 0.1
    // gives -1.7 and so 1.
    const Case cases[] = {
        {{0, 0, 0, 0}, {1, 1, 1}},
        {{0, 0.3, 1, 1}, {0, 0, 0}},
        {{0.7, 0.8, 0, 0.5}, {0.15, 0.1, 0.5}},
        {{1.5, 0.2, 0, 0.5}, {0, 0.4, 0.5}},    // a sum above 1 gives 0
        {{-2, 0, 0, 0.1}, {1, 0.9, 0.9}},       // a negative sum gives 1
    };
    for (const Case& c : cases) {
        double out[3];
        KvColorUtil::CMYKtoRGB(c.cmyk, out);
        ExpectNear3(out, c.rgb[0], c.rgb[1], c.rgb[2], 1e-12);
    }

    double cmyk[4];
    const double red[3] = {1, 0, 0};
    KvColorUtil::RGBtoCMYK(red, cmyk);
    EXPECT_DOUBLE_EQ(cmyk[0], 0);
    EXPECT_DOUBLE_EQ(cmyk[1], 1);
    EXPECT_DOUBLE_EQ(cmyk[2], 1);
    EXPECT_DOUBLE_EQ(cmyk[3], 0);
    // k = 1 - 0.5 = 0.5, and yellow = (1 - 0.25 - 0.5) / (1 - 0.5) = 0.5.
    const double grey[3] = {0.5, 0.5, 0.25};
    KvColorUtil::RGBtoCMYK(grey, cmyk);
    EXPECT_DOUBLE_EQ(cmyk[0], 0);
    EXPECT_DOUBLE_EQ(cmyk[2], 0.5);
    EXPECT_DOUBLE_EQ(cmyk[3], 0.5);
    // Here k is 1 and 1 - k would be a zero divisor, so the three inks have to come out as plain 0
    // and not NaN.
    const double black[3] = {0, 0, 0};
    KvColorUtil::RGBtoCMYK(black, cmyk);
    EXPECT_EQ(cmyk[0], 0.0);
    EXPECT_EQ(cmyk[1], 0.0);
    EXPECT_EQ(cmyk[2], 0.0);
    EXPECT_EQ(cmyk[3], 1.0);
}

TEST(KvColorUtil, LuvAndLCH)
{
    double out[3];
    // The equal-energy white: L = 100, u = v = 0, and back.
    const double white[3] = {1, 1, 1};
    KvColorUtil::XYZtoLuv(white, out);
    ExpectNear3(out, 100.0, 0.0, 0.0, 1e-9);
    const double luvWhite[3] = {100, 0, 0};
    KvColorUtil::LuvtoXYZ(luvWhite, out);
    ExpectNear3(out, 1.0, 1.0, 1.0, 1e-9);
    const double dark[3] = {0.004, 0.005, 0.006};  // linear branch: L = 903.3 * 0.005
    KvColorUtil::XYZtoLuv(dark, out);
    EXPECT_NEAR(out[0], 4.5165, 1e-12);
    double back[3];
    KvColorUtil::LuvtoXYZ(out, back);
    ExpectNear3(back, dark[0], dark[1], dark[2], 1e-9);

    const double rgb[3] = {0.6, 0.3, 0.2};
    double luv[3];
    KvColorUtil::RGBtoLuv(rgb, luv);
    KvColorUtil::LuvtoRGB(luv, back);
    ExpectNear3(back, rgb[0], rgb[1], rgb[2], 1e-5);

    struct Case {
        double lab[3];
        double lch[3];
    };
    // Chroma is the length of (a, b), here sqrt(9 + 16) = 5. A negative angle gets one turn added:
    // atan2(-4, 3) is about -0.927 and becomes 5.356. The second case sits just below pi, where b
    // is barely positive and nothing may be added.
    const Case cases[] = {
        {{50, 3, 4}, {50, 5, std::atan2(4.0, 3.0)}},
        {{50, -10, 1e-9}, {50, 10, kPi - 1e-10}},
        {{50, -3, -4}, {50, 5, std::atan2(-4.0, -3.0) + 6.283185308}},
        {{50, 3, -4}, {50, 5, std::atan2(-4.0, 3.0) + 6.283185308}},
    };
    for (const Case& c : cases) {
        KvColorUtil::LabtoLCH(c.lab, out);
        ExpectNear3(out, c.lch[0], c.lch[1], c.lch[2], 1e-9);
        KvColorUtil::LCHtoLab(out, back);
        // The looser tolerance covers the trip through the angle and back.
        ExpectNear3(back, c.lab[0], c.lab[1], c.lab[2], 1e-6);
    }
}

TEST(KvColorUtil, PixelOperations)
{
    Pixel<unsigned char> rgba(PixelOrganization::RGBA());
    rgba[0] = 200;
    rgba[1] = 255;
    rgba[2] = 1;
    rgba[3] = 17;
    // k is 0.5 * 255 rounded to 128. Samples become value * k / 255 with the fraction dropped: 200
    // gives 100 and 1 gives 0. Alpha keeps its 17.
    KvColorUtil::DarkenFramebuffer(rgba, 0.5);  // k = 128
    EXPECT_EQ(rgba[0], 100);
    EXPECT_EQ(rgba[1], 128);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 17);
    KvColorUtil::ForceOpaque(rgba);
    EXPECT_EQ(rgba[3], 255);

    Pixel<unsigned short> wide(PixelOrganization::RGBA());
    wide[0] = 32768;
    wide[1] = 1000;
    wide[3] = 5;
    // 16-bit samples use 32768 as full scale: 0.25 * 32768 = 8192, and 1000 * 8192 / 32768 = 250.
    KvColorUtil::DarkenFramebuffer(wide, 0.25);  // k = 8192
    EXPECT_EQ(wide[0], 8192);
    EXPECT_EQ(wide[1], 250);
    KvColorUtil::ForceOpaque(wide);
    EXPECT_EQ(wide[3], 32768);
    Pixel<unsigned short> noAlpha(PixelOrganization::RGB());
    noAlpha[2] = 9;
    // Without an alpha sample nothing may be written, or the last colour sample would be
    // overwritten.
    KvColorUtil::ForceOpaque(noAlpha);
    EXPECT_EQ(noAlpha[2], 9);

    Pixel<unsigned char> cmyk(PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false));
    for (int i = 0; i < 4; ++i) cmyk[i] = 255;
    // CMYK has four colour samples and no alpha here, so the fourth is scaled as well.
    KvColorUtil::DarkenFramebuffer(cmyk, 0.5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cmyk[i], 128);

    Pixel<unsigned char> lab(PixelOrganization::Make(COLOR_SPACE_LAB, 3, false));
    lab[0] = lab[1] = lab[2] = 200;
    // Only the lightness is scaled. The other two samples hold the hue and would shift the colour
    // if they were reduced.
    KvColorUtil::DarkenFramebuffer(lab, 0.5);
    EXPECT_EQ(lab[0], 100);
    EXPECT_EQ(lab[1], 200);

    Pixel<unsigned char> gray(PixelOrganization::Make(COLOR_SPACE_GRAY, 1, true));
    gray[0] = gray[1] = 200;
    KvColorUtil::DarkenFramebuffer(gray, 0.5);
    EXPECT_EQ(gray[0], 100);
    EXPECT_EQ(gray[1], 200);

    Pixel<unsigned char> other(PixelOrganization::Make(COLOR_SPACE_UNSPECIFIED, 2, true));
    other[0] = other[1] = other[2] = 200;
    // For an unspecified space the organization decides: two colour samples are scaled, and the
    // alpha behind them is kept.
    KvColorUtil::DarkenFramebuffer(other, 0.5);
    EXPECT_EQ(other[0], 100);
    EXPECT_EQ(other[1], 100);
    EXPECT_EQ(other[2], 200);

    // Amounts outside 0..1 cannot brighten or wrap a sample.
    Pixel<unsigned char> p(PixelOrganization::RGB());
    p[0] = 200;
    // 3.0 is held at 1, which leaves the sample at 200. NaN counts as 0 and turns it black.
    KvColorUtil::DarkenFramebuffer(p, 3.0);
    EXPECT_EQ(p[0], 200);
    KvColorUtil::DarkenFramebuffer(p, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p[0], 0);

    PixelOrganization alphaFirst = PixelOrganization::RGBA();
    alphaFirst.alphaLast = 0;
    Pixel<double> in(alphaFirst);
    in[0] = 0.5;
    in[1] = 100;
    in[2] = 200;
    in[3] = 50;
    Pixel<double> out(alphaFirst);
    out[0] = 0.25;
    // Inverts against 255 even for doubles: 255 - 100 = 155. The output keeps its own alpha of
    // 0.25 and does not take over the 0.5 of the input.
    KvColorUtil::InvertPixel(in, out);
    EXPECT_EQ(out[0], 0.25);
    EXPECT_EQ(out[1], 155.0);
    EXPECT_EQ(out[2], 55.0);
    EXPECT_EQ(out[3], 205.0);

    KvColorUtil::NoticeableContrast(in, out);  // max(100, min(200, 50)) = 100: light
    EXPECT_EQ(out[0], 0.25);
    EXPECT_EQ(out[1], 255.0);
    EXPECT_EQ(out[3], 255.0);
    // Now max(128, min(200, 50)) = 128, which counts as bright, so the contrast colour flips from
    // 255 to 0.
    in[1] = 128;
    KvColorUtil::NoticeableContrast(in, out);
    EXPECT_EQ(out[2], 0.0);
}
