/*
 * Checks masking, opacity products, compositing, fills and brightening from KvImageUtils against
 * hand-worked results for 8-bit, 16-bit and float samples. Tests build small images with the
 * TestImages helpers, run an operation over an area and read single samples back through PixelAt.
 * Target images are changed in place, so their starting value doubles as a sentinel for samples
 * that must stay as they were. Integer results are truncated, so the expected numbers depend on
 * the order of multiply, divide and add. Where several operations run on one image, later
 * expectations build on the earlier results.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "image/KvImageUtilsMask.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

// Sample 3 is alpha in kRGBA. kRGB has three samples and no alpha, which the error tests use to
// provoke a rejection.
const PixelOrganization kRGBA = PixelOrganization::RGBA();
const PixelOrganization kRGB = PixelOrganization::RGB();

// ---- The masked mix on one pixel ----

template <typename T>
T MaskOne(T u, T p, T m)
{
    // All four samples get the same value, so one number describes the whole pixel and the loop
    // below can show that Mask blends alpha exactly like the colours.
    auto unfiltered = TestImages::Flat<T>(kRGBA, IntRect(0, 0, 1, 1), u);
    auto processed = TestImages::Flat<T>(kRGBA, IntRect(0, 0, 1, 1), p);
    auto mask = TestImages::MakeMask<T>(IntRect(0, 0, 1, 1), [m](int, int) { return m; });
    // The last image is both the second input and the output. A mask of 0 brings u back, full
    // scale keeps p, and values between blend the two.
    Mask(IntRect(0, 0, 1, 1), *unfiltered, *mask, *processed);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(processed->PixelAt(0, 0)[c], processed->PixelAt(0, 0)[0]);
    return processed->PixelAt(0, 0)[0];
}

// The expected value is u + trunc((p - u) * m / 255). Truncation applies to the signed product, so
// a falling value is rounded towards u just as a rising one is.
TEST(MaskMix, EightBitTruncatesTowardZero)
{
    // For 200 to 100 at 128 the product is -12800 / 255 = -50.2, cut to -50, giving 150. For 11 to
    // 10 it is -0.5, cut to 0, so 11 stays; rounding down would give 10.
    const struct {
        int u, p, m, out;
    } cases[] = {
        {100, 200, 128, 150}, {200, 100, 128, 150}, {0, 255, 1, 1},   {255, 0, 1, 254},  {10, 11, 128, 10},
        {11, 10, 128, 11},    {37, 201, 0, 37},     {37, 201, 255, 201}, {0, 255, 254, 254}, {255, 0, 254, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskOne<unsigned char>(c.u, c.p, c.m), c.out) << c.u << " " << c.p << " " << c.m;
}

// Full scale is 32768 here, so the divisor is a power of two, but the result must still be cut
// towards zero for negative differences.
TEST(MaskMix, SixteenBitTruncatesTowardZero)
{
    // For 100 to 0 at 16385 the product is -1638500 / 32768 = -50.003, cut to -50, so 50 comes
    // out. An arithmetic right shift would round down to -51 and give 49.
    const struct {
        int u, p, m, out;
    } cases[] = {
        {0, 32768, 16384, 16384}, {100, 0, 16385, 50}, {0, 100, 16385, 50}, {32768, 0, 32768, 0},
        {32768, 0, 0, 32768},     {1, 2, 32767, 1},    {2, 1, 32767, 2},    {5, 32768, 32768, 32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskOne<unsigned short>(c.u, c.p, c.m), c.out) << c.u << " " << c.p << " " << c.m;
}

// The comparison is exact, so the mix has to be evaluated as u + (p - u) * m in float. Going
// through double or regrouping the terms could change the last bit of the third case.
TEST(MaskMix, FloatMixesInFloat)
{
    EXPECT_EQ(MaskOne<float>(0.25f, 0.75f, 0.5f), 0.5f);
    EXPECT_EQ(MaskOne<float>(0.75f, 0.25f, 1.0f), 0.25f);
    EXPECT_EQ(MaskOne<float>(0.1f, 0.9f, 0.3f), 0.1f + (0.9f - 0.1f) * 0.3f);
}

// ---- Mask over an area with a partial mask ----

template <typename T>
class MaskArea : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, unsigned short, float>;
TYPED_TEST_SUITE(MaskArea, SampleTypes);

// The three images have different bounds, so this also checks that each one is addressed by its
// own origin and row step and not by a shared offset.
TYPED_TEST(MaskArea, OutsideTheMaskTheUnfilteredPixelComesBackWhole)
{
    using T = TypeParam;
    const T F = SampleTraits<T>::FullScale;
    // The unfiltered input is larger than the output square (a margin), the processed square a view.
    auto unfiltered = TestImages::Make<T>(kRGBA, IntRect(-2, -2, 10, 8), [](int x, int y, int c) {
        // Values vary with x, y and sample, so a read from a wrong pixel shows up. For 8-bit at x
        // 3, y 1, sample 0 this is trunc(6 * 0.01 * 255 + 1) = 16, far from the processed value of
        // 255.
        return static_cast<T>((x + 3) * 0.01 * SampleTraits<T>::FullScale + y + c);
    });
    auto output = TestImages::Flat<T>(kRGBA, IntRect(-2, -2, 10, 8), F);
    // The view shares the samples of output, so what Mask writes through processed can be read in
    // output, including any write that strays past the view's edge.
    Image<T> processed(*output, IntRect(0, 0, 6, 4));
    // Mask bounds {2, 1, 5, 3}: column 2 is 0, column 3 half, column 4 full.
    auto mask = TestImages::MakeMask<T>(IntRect(2, 1, 5, 3), [F](int x, int) {
        // At 8 bits the half value is 127. With u = 16 the mix is 16 + trunc(239 * 127 / 255) =
        // 135, which is why column 3 need only differ from u below.
        return x == 2 ? T(0) : x == 4 ? F : static_cast<T>(F / 2);
    });
    const IntRect area(0, 0, 6, 4);
    Mask(area, *unfiltered, *mask, processed);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c) {
                const T u = unfiltered->PixelAt(x, y)[c];
                const T got = processed.PixelAt(x, y)[c];
                // Bounds are half-open: columns 2 to 4 and rows 1 to 2 lie in the mask. Elsewhere
                // in the area the result equals a mask value of 0.
                const bool inMask = x >= 2 && x < 5 && y >= 1 && y < 3;
                if (!inMask || x == 2)
                    EXPECT_EQ(got, u) << x << "," << y << "," << c;
                else if (x == 4)
                    EXPECT_EQ(got, F) << x << "," << y << "," << c;
                else
                    EXPECT_NE(got, u) << x << "," << y << "," << c;
            }
    // Pixels of the output outside the area are untouched.
    EXPECT_EQ(output->PixelAt(-1, 0)[0], F);
    EXPECT_EQ(output->PixelAt(6, 3)[3], F);
}

// The mask holds full scale but never meets the area, so its contents must not matter: inside the
// area the unfiltered pixel replaces the processed one, and the frame around it keeps 9.
TYPED_TEST(MaskArea, DisjointMaskRestoresEverything)
{
    using T = TypeParam;
    auto unfiltered = TestImages::Make<T>(kRGB, IntRect(0, 0, 5, 5), [](int x, int y, int c) { return static_cast<T>(x + y + c); });
    auto processed = TestImages::Flat<T>(kRGB, IntRect(0, 0, 5, 5), T(9));
    auto mask = TestImages::MakeMask<T>(IntRect(20, 20, 30, 30), [](int, int) { return SampleTraits<T>::FullScale; });
    Mask(IntRect(1, 1, 4, 4), *unfiltered, *mask, *processed);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool in = x >= 1 && x < 4 && y >= 1 && y < 4;
            EXPECT_EQ(processed->PixelAt(x, y)[2], in ? static_cast<T>(x + y + 2) : T(9));
        }
}

// Each image must contain a nonempty area, and the unfiltered image must have at least as many
// samples per pixel as the processed one.
TEST(MaskErrors, AreaOutsideTheImagesIsRejected)
{
    auto u = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 4, 4), 1);
    auto p = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 3, 3), 2);
    auto m = TestImages::MakeMask<unsigned char>(IntRect(0, 0, 4, 4), [](int, int) { return 255; });
    // The area fits u and m, but p ends at 3, so p alone causes the rejection.
    EXPECT_THROW(Mask(IntRect(0, 0, 4, 4), *u, *m, *p), std::invalid_argument);
    EXPECT_THROW(Mask(IntRect(-1, 0, 2, 2), *u, *m, *p), std::invalid_argument);
    EXPECT_EQ(p->PixelAt(0, 0)[0], 2);
    // Fewer unfiltered samples than the processed pixel uses.
    auto rgb = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 4, 4), 1);
    EXPECT_THROW(Mask(IntRect(0, 0, 2, 2), *rgb, *m, *p), std::invalid_argument);
    // An empty area is fine wherever it lies.
    EXPECT_NO_THROW(Mask(IntRect(50, 50, 50, 60), *u, *m, *p));
}

// ---- MaskSafe ----

class RecordingSink : public ProgressUpdateSink {
public:
    // Keeps the reported fractions in call order. The list is not cleared between operations, so a
    // later call that reports nothing leaves the size as it was.
    void Update(double f) override { reports.push_back(f); }
    std::vector<double> reports;
};

// Mask restores the unfiltered pixel beyond the mask bounds, while MaskSafe blends there with the
// mask's outsideValue as if the mask went on.
TEST(MaskSafe, OutsideValueDecidesOutsideTheMask)
{
    for (int outside : {255, 0, 128}) {
        auto u = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 4, 3), 100);
        auto p = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 4, 3), 200);
        // The mask covers the single pixel (1, 1) with 0, so that pixel returns to 100 whatever
        // the outside value is.
        auto m = TestImages::MakeMask<unsigned char>(IntRect(1, 1, 2, 2), [](int, int) { return 0; });
        m->outsideValue = static_cast<unsigned char>(outside);
        MaskSafe(IntRect(0, 0, 4, 3), *u, *m, *p);
        // Outside 255 keeps the processed 200, 0 restores 100, and 128 gives 100 + trunc(100 * 128
        // / 255) = 150.
        const int expected = outside == 255 ? 200 : outside == 0 ? 100 : 150;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(p->PixelAt(x, y)[c], (x == 1 && y == 1) ? 100 : expected) << outside << " " << x << "," << y;
    }
}

TEST(MaskSafe, ReportsProgressAfterEachRow)
{
    auto u = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 2), 0);
    auto p = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 2), 255);
    auto m = TestImages::MakeMask<unsigned char>(IntRect(0, 0, 3, 2), [](int x, int) { return x * 100; });
    RecordingSink sink;
    // The last two arguments are the start and end of the progress range. Two rows split 0.2 to
    // 0.6 into equal steps, so 0.4 follows the first row and exactly the end value follows the
    // second.
    MaskSafe(IntRect(0, 0, 3, 2), *u, *m, *p, &sink, 0.2, 0.6);
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_DOUBLE_EQ(sink.reports[0], 0.4);
    EXPECT_DOUBLE_EQ(sink.reports[1], 0.6);
    // The mask is 200 at x = 2, so 0 + 255 * 200 / 255 = 200. At x = 0 it is 0 and the unfiltered
    // 0 returns.
    EXPECT_EQ(p->PixelAt(2, 1)[0], 200);
    EXPECT_EQ(p->PixelAt(0, 1)[0], 0);
    MaskSafe(IntRect(0, 0, 3, 0), *u, *m, *p, &sink, 0.0, 1.0);
    EXPECT_EQ(sink.reports.size(), 2u) << "an empty area reports nothing";
}

// ---- Opacity products ----

TEST(MaskOpacity, ProductsAndOutsideValue)
{
    // The source alpha times the mask goes into the destination alpha. The old destination alpha
    // of 7 takes no part, and colours are neither read nor written.
    auto src = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 3, 1), 200);
    auto dst = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 3, 1), 7);
    auto m = TestImages::MakeMask<unsigned char>(IntRect(0, 0, 1, 1), [](int, int) { return 128; });
    // Only pixel 0 lies in the mask. The other two take 255 as their factor, so the source alpha
    // of 200 arrives unchanged.
    m->outsideValue = 255;
    MaskOpacitySafe(IntRect(0, 0, 3, 1), *src, *m, *dst);
    EXPECT_EQ(dst->PixelAt(0, 0)[3], 100);  // floor(200 * 128 / 255)
    EXPECT_EQ(dst->PixelAt(2, 0)[3], 200);
    EXPECT_EQ(dst->PixelAt(2, 0)[0], 7) << "colours untouched";

    auto s16 = TestImages::Flat<unsigned short>(kRGBA, IntRect(0, 0, 2, 1), 20000);
    auto d16 = TestImages::Flat<unsigned short>(kRGBA, IntRect(0, 0, 2, 1), 1);
    auto m16 = TestImages::MakeMask<unsigned short>(IntRect(0, 0, 1, 1), [](int, int) { return 30000; });
    MaskOpacitySafe(IntRect(0, 0, 2, 1), *s16, *m16, *d16);
    EXPECT_EQ(d16->PixelAt(0, 0)[3], 18310);  // (20000 * 30000) >> 15
    EXPECT_EQ(d16->PixelAt(1, 0)[3], 0) << "outsideValue 0";

    // Here the destination alpha is a factor too: it is multiplied in place by the source alpha.
    // The 18310 left by the call above is therefore an input, and 18310 * 20000 >> 15 gives 11175.
    MaskWithAutoselect(IntRect(0, 0, 2, 1), *s16, *d16);
    EXPECT_EQ(d16->PixelAt(0, 0)[3], (18310 * 20000) >> 15);
    auto sf = TestImages::Flat<float>(kRGBA, IntRect(0, 0, 1, 1), 0.5f);
    auto df = TestImages::Flat<float>(kRGBA, IntRect(0, 0, 1, 1), 0.5f);
    MaskWithAutoselect(IntRect(0, 0, 1, 1), *sf, *df);
    EXPECT_EQ(df->PixelAt(0, 0)[3], 0.25f);
    EXPECT_EQ(df->PixelAt(0, 0)[0], 0.5f);

    auto rgb = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 1), 0);
    // Both operations need an alpha on each image: rgb fails as the destination of the first and
    // as the source of the second.
    EXPECT_THROW(MaskOpacitySafe(IntRect(0, 0, 3, 1), *src, *m, *rgb), std::invalid_argument);
    EXPECT_THROW(MaskWithAutoselect(IntRect(0, 0, 3, 1), *rgb, *dst), std::invalid_argument);
}

// ---- Top over bottom ----

struct OverCase {
    // When the bottom image has no alpha, ba is not read, and outAlpha is not compared either
    // because the out alpha must keep its old value.
    int top, ta, bottom, ba;  // one colour value for all three samples
    int outColour, outAlpha;  // expected; -1 colour: the out colour keeps its sentinel
};

// The bottom's weight is bw = floor(ba * (255 - ta) / 255), the out alpha is ta + bw, and the
// colour is (ta * top + bw * bottom) / outAlpha, truncated. An out alpha of 0 would divide by
// zero, so the colour is then left alone.
TEST(CompositeEightBit, OverOntoBottomWithAlpha)
{
    const OverCase cases[] = {
        {200, 128, 100, 255, 150, 255},  // oa = 128 + floor(255 * 127 / 255); (128*200 + 127*100) / 255
        {0, 0, 0, 0, -1, 0},             // both transparent: colour kept
        {30, 0, 90, 100, 90, 100},       // transparent top shows the bottom
        {30, 255, 90, 100, 30, 255},     // opaque top
        {77, 60, 90, 0, 77, 60},         // table[ta][0] = (0, ta)
        {255, 100, 0, 100, 159, 160},    // bw = floor(100 * 155 / 255) = 60, 25500 / 160
    };
    for (const OverCase& c : cases) {
        // The images are two pixels wide: pixel 1 is compared with the table and pixel 0 with the
        // single-pixel version, so stepping from one pixel to the next is covered too.
        auto top = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 2, 1), [&](int, int, int s) { return s == 3 ? c.ta : c.top; });
        auto bottom = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 2, 1), [&](int, int, int s) { return s == 3 ? c.ba : c.bottom; });
        auto out = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 2, 1), 42);
        CompositeFramebuffer(IntRect(0, 0, 2, 1), *top, *bottom, *out);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(out->PixelAt(1, 0)[s], c.outColour < 0 ? 42 : c.outColour) << c.ta << "/" << c.ba;
        EXPECT_EQ(out->PixelAt(1, 0)[3], c.outAlpha) << c.ta << "/" << c.ba;

        // The pixel member gives the same.
        Pixel<unsigned char> pt(kRGBA), pb(kRGBA), po(kRGBA);
        for (int s = 0; s < 4; ++s) {
            pt[s] = top->PixelAt(0, 0)[s];
            pb[s] = bottom->PixelAt(0, 0)[s];
            po[s] = 42;
        }
        // The pixel the member is called on is the output. It starts at 42 like the out image, so
        // the both-transparent case must keep 42 in both versions.
        po.CompositeFramebuffer(pt, pb);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(po[s], out->PixelAt(0, 0)[s]);
    }
}

// With an opaque bottom the result is bottom + trunc((top - bottom) * ta / 255), with no division
// by a combined alpha. The out image may have an alpha or not, and both kinds must get the same
// colours.
TEST(CompositeEightBit, OverOntoBottomWithoutAlpha)
{
    const OverCase cases[] = {
        {10, 0, 200, 0, 200, -1},    // transparent top copies the bottom
        {10, 255, 200, 0, 10, -1},   // opaque top
        {0, 128, 100, 0, 50, -1},    // 100 + trunc(-100 * 128 / 255) = 100 - 50
        {255, 128, 100, 0, 177, -1}, // 100 + trunc(155 * 128 / 255) = 100 + 77
    };
    for (const OverCase& c : cases) {
        auto top = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 1, 1), [&](int, int, int s) { return s == 3 ? c.ta : c.top; });
        auto bottom = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 1, 1), static_cast<unsigned char>(c.bottom));
        auto outA = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 1, 1), 42);
        auto outRGB = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 1, 1), 42);
        CompositeFramebuffer(IntRect(0, 0, 1, 1), *top, *bottom, *outA);
        CompositeFramebuffer(IntRect(0, 0, 1, 1), *top, *bottom, *outRGB);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(outA->PixelAt(0, 0)[s], c.outColour) << c.top << " " << c.ta;
            EXPECT_EQ(outRGB->PixelAt(0, 0)[s], c.outColour) << c.top << " " << c.ta;
        }
        EXPECT_EQ(outA->PixelAt(0, 0)[3], 42) << "out alpha left alone";
    }
}

TEST(CompositeEightBit, ThumbnailOntoWhite)
{
    // The navigator's use: a transparent-edged thumbnail onto white, out without alpha.
    auto thumb = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 3, 1), [](int x, int, int s) { return s == 3 ? x * 127 : 0; });
    auto white = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 1), 255);
    auto out = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 1), 1);
    CompositeFramebuffer(thumb->Bounds(), *thumb, *white, *out);
    EXPECT_EQ(out->PixelAt(0, 0)[0], 255);
    EXPECT_EQ(out->PixelAt(1, 0)[0], 128);  // 255 + trunc(-255 * 127 / 255)
    EXPECT_EQ(out->PixelAt(2, 0)[0], 1);    // 255 + trunc(-255 * 254 / 255)
}

// The top always needs an alpha, while the out image needs one only if the bottom has it.
TEST(CompositeErrors, AlphaThatIsNotThere)
{
    auto rgb = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 2, 2), 1);
    auto rgba = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 2, 2), 1);
    EXPECT_THROW(CompositeFramebuffer(IntRect(0, 0, 2, 2), *rgb, *rgba, *rgba), std::invalid_argument);
    EXPECT_THROW(CompositeFramebuffer(IntRect(0, 0, 2, 2), *rgba, *rgba, *rgb), std::invalid_argument)
        << "a bottom with alpha writes an alpha the out image lacks";
    EXPECT_THROW(CompositeFramebuffer(IntRect(0, 0, 3, 2), *rgba, *rgba, *rgba), std::invalid_argument);
    Pixel<unsigned char> t(kRGBA), b(kRGBA), o(kRGB);
    // The single-pixel version enforces the same rule: t and b have alpha, o has no place for the
    // result.
    EXPECT_THROW(o.CompositeFramebuffer(t, b), std::invalid_argument);
}

// The formulas match the 8-bit ones with 32768 in place of 255. In the second case the colour is
// (10000 * 30000 + 13896 * 1000) / 23896 = 13135.9, cut to 13135.
TEST(CompositeSixteenBit, OverWithoutTable)
{
    const OverCase withAlpha[] = {
        {32768, 16384, 0, 32768, 16384, 32768},
        {30000, 10000, 1000, 20000, 13135, 23896},  // bw = floor(22768 * 20000 / 32768) = 13896
        {5, 0, 9, 0, -1, 0},                        // both transparent: colour kept
        {5, 32768, 9, 0, 5, 32768},
    };
    for (const OverCase& c : withAlpha) {
        auto top = TestImages::Make<unsigned short>(kRGBA, IntRect(0, 0, 1, 1), [&](int, int, int s) { return s == 3 ? c.ta : c.top; });
        auto bottom = TestImages::Make<unsigned short>(kRGBA, IntRect(0, 0, 1, 1), [&](int, int, int s) { return s == 3 ? c.ba : c.bottom; });
        auto out = TestImages::Flat<unsigned short>(kRGBA, IntRect(0, 0, 1, 1), 42);
        CompositeFramebuffer(IntRect(0, 0, 1, 1), *top, *bottom, *out);
        EXPECT_EQ(out->PixelAt(0, 0)[1], c.outColour < 0 ? 42 : c.outColour) << c.ta << "/" << c.ba;
        EXPECT_EQ(out->PixelAt(0, 0)[3], c.outAlpha) << c.ta << "/" << c.ba;
    }
    // An alpha one above half makes the product -50.003. Cutting towards zero gives 50, where
    // rounding down would give 49.
    auto top = TestImages::Make<unsigned short>(kRGBA, IntRect(0, 0, 1, 1), [](int, int, int s) { return s == 3 ? 16385 : 0; });
    auto bottom = TestImages::Flat<unsigned short>(kRGB, IntRect(0, 0, 1, 1), 100);
    auto out = TestImages::Flat<unsigned short>(kRGBA, IntRect(0, 0, 1, 1), 42);
    CompositeFramebuffer(IntRect(0, 0, 1, 1), *top, *bottom, *out);
    EXPECT_EQ(out->PixelAt(0, 0)[0], 50);  // 100 + trunc(-100 * 16385 / 32768)
    EXPECT_EQ(out->PixelAt(0, 0)[3], 42);
}

// ---- Fills and marks ----

TEST(Fills, OpacityColorsAndOpacityFromPlane)
{
    auto f = TestImages::Flat<float>(kRGBA, IntRect(0, 0, 3, 3), 0.2f);
    // The area covers columns 1 and 2 of row 1. Without an area argument, as further down, the
    // whole image is filled.
    FillOpacity(*f, 1.0f, IntRect(1, 1, 3, 2));
    EXPECT_EQ(f->PixelAt(1, 1)[3], 1.0f);
    EXPECT_EQ(f->PixelAt(1, 1)[0], 0.2f);
    EXPECT_EQ(f->PixelAt(0, 1)[3], 0.2f);
    auto s = TestImages::Flat<unsigned short>(kRGBA, IntRect(0, 0, 2, 2), 3);
    FillOpacity(*s, 32768);
    EXPECT_EQ(s->PixelAt(1, 1)[3], 32768);
    auto rgb16 = TestImages::Flat<unsigned short>(kRGB, IntRect(0, 0, 2, 2), 3);
    EXPECT_THROW(FillOpacity(*rgb16, 1), std::invalid_argument);

    Pixel<unsigned short> colour(kRGBA);
    colour[0] = 1;
    colour[1] = 2;
    colour[2] = 3;
    colour[3] = 4;
    // Only the three colour samples are copied. The 4 in colour[3] is ignored, and the alpha stays
    // at the 32768 set by FillOpacity above.
    FillColors(*s, colour, IntRect(0, 1, 2, 2));
    EXPECT_EQ(s->PixelAt(1, 1)[2], 3);
    EXPECT_EQ(s->PixelAt(1, 1)[3], 32768) << "alpha untouched";
    EXPECT_EQ(s->PixelAt(1, 0)[0], 3) << "outside the area";
    Pixel<unsigned short> wrong(kRGB);
    // The colour must match the image's pixel layout; a pixel without alpha is refused even though
    // alpha would not be copied.
    EXPECT_THROW(FillColors(*s, wrong), std::invalid_argument);

    auto target = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 4, 4), 9);
    auto far = TestImages::MakeMask<unsigned char>(IntRect(10, 10, 12, 12), [](int, int) { return 1; });
    // The plane is copied where the two bounds overlap. No overlap is not an error; it changes
    // nothing.
    CopyImage1ToOpacity(*far, *target);
    EXPECT_TRUE(TestImages::SameSamples(*target, *TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 4, 4), 9)));
    auto plane = TestImages::MakeMask<unsigned char>(IntRect(2, 3, 8, 8), [](int x, int y) { return x * 10 + y; });
    // The overlap is columns 2 and 3 of row 3, so pixel (3, 3) gets 3 * 10 + 3 = 33 as alpha and
    // column 1 keeps 9.
    CopyImage1ToOpacity(*plane, *target);
    EXPECT_EQ(target->PixelAt(3, 3)[3], 33);
    EXPECT_EQ(target->PixelAt(3, 3)[2], 9);
    EXPECT_EQ(target->PixelAt(1, 3)[3], 9);
}

// The pattern repeats every 6 columns and 10 rows, counted from the coordinate origin and not from
// the image corner. Columns 0 to 2 with rows 0 to 4 are magenta, columns 3 to 5 with rows 5 to 9
// green, and the other cells black.
TEST(Fills, CheckerboardPattern)
{
    // Cells 3 wide and 5 tall; only fully transparent pixels change.
    auto img = TestImages::Flat<unsigned char>(kRGBA, IntRect(-1, -1, 7, 11), 0);
    // An alpha of 1 is enough to protect this pixel, though it lies in a magenta cell.
    img->PixelAt(1, 1)[3] = 1;
    img->PixelAt(1, 1)[0] = 33;
    CheckerboardInTransparentAreas(*img);
    const struct {
        int x, y, r, g, b;
    } cases[] = {
        {-1, -1, 0, 255, 0},  // X = 5, Y = 9: green
        {0, 0, 255, 0, 255},  {2, 4, 255, 0, 255}, {3, 0, 0, 0, 0}, {0, 5, 0, 0, 0},
        {3, 5, 0, 255, 0},    {6, 10, 255, 0, 255}, {1, 1, 33, 0, 0},
    };
    for (const auto& c : cases) {
        const unsigned char* p = img->PixelAt(c.x, c.y);
        EXPECT_EQ(p[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(p[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(p[2], c.b) << c.x << "," << c.y;
    }
    // Painting leaves alpha at 0, so the pixels stay transparent.
    EXPECT_EQ(img->PixelAt(0, 0)[3], 0);

    const PixelOrganization cmyk = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true);
    auto c16 = TestImages::Flat<unsigned short>(cmyk, IntRect(0, 0, 6, 6), 0);
    CheckerboardInTransparentAreas(*c16);
    // These are the four colour samples; alpha comes after them. Sample 1 is empty in the first
    // kind of cell and full in the second, samples 0 and 2 the reverse, and sample 3 is full in
    // both.
    const unsigned short magenta[] = {32768, 0, 32768, 32768}, green[] = {0, 32768, 0, 32768}, black[] = {0, 0, 0, 0};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(c16->PixelAt(0, 0)[s], magenta[s]);
        EXPECT_EQ(c16->PixelAt(3, 5)[s], green[s]);
        EXPECT_EQ(c16->PixelAt(3, 0)[s], black[s]);
    }

    // With a single colour sample both coloured cells become full scale, so magenta and green
    // cannot be told apart.
    const PixelOrganization greyA = PixelOrganization::Make(COLOR_SPACE_GRAY, 1, true);
    auto g = TestImages::Flat<float>(greyA, IntRect(0, 0, 6, 6), 0.0f);
    CheckerboardInTransparentAreas(*g);
    EXPECT_EQ(g->PixelAt(0, 0)[0], 1.0f);
    EXPECT_EQ(g->PixelAt(3, 5)[0], 1.0f);
    EXPECT_EQ(g->PixelAt(0, 5)[0], 0.0f);

    auto noAlpha = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 3), 0);
    // Without an alpha there are no transparent pixels, so the call does nothing and does not
    // throw.
    CheckerboardInTransparentAreas(*noAlpha);
    EXPECT_EQ(noAlpha->PixelAt(0, 0)[0], 0);
}

TEST(Fills, Brighten)
{
    auto img = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 3, 1), [](int x, int, int) { return x == 0 ? 100 : x == 1 ? 200 : 255; });
    // Colours are multiplied and limited to full scale: 100 becomes 200, while 200 would be 400
    // and stops at 255.
    Brighten(*img, 2.0);
    EXPECT_EQ(img->PixelAt(0, 0)[0], 200);
    EXPECT_EQ(img->PixelAt(1, 0)[2], 255);
    EXPECT_EQ(img->PixelAt(0, 0)[3], 100) << "alpha unchanged";
    // This works on the result of the first call. Pixel 2 was held at 255, and 255 * 0.5 = 127.5
    // is cut to 127.
    Brighten(*img, 0.5);
    EXPECT_EQ(img->PixelAt(2, 0)[0], 127);
    EXPECT_THROW(Brighten(*img, -1.0), std::invalid_argument);
    EXPECT_THROW(Brighten(*img, std::numeric_limits<double>::infinity()), std::invalid_argument);
}

}  // namespace
