/*
 * Checks unsharp masking from its weight curve up to whole images. The two-image form takes a
 * source and a target: the target is blurred in place, then the sharpened result is written over
 * it inside a rectangle. The early tests turn the blur off and supply a hand-picked target, so
 * expected samples can be worked out on paper. Later ones use a real blur and compare with a
 * separately blurred image, or compare the in-place form with the two-image form. Progress
 * reports, clipping and refusal of mismatched images are covered as well.
 */
#include <gtest/gtest.h>

#include <vector>

#include "effects/GaussianBlur.h"
#include "effects/UnsharpMask.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/TestAbort.h"

namespace {

using TestSupport::NeverAbort;
using TestSupport::RecordingSink;

using ImagePtr = boost::shared_ptr<Image<float>>;

// Half-width of the soft zone around the threshold, about 0.196. The weight climbs from 0 at
// threshold - kBand to 1 at threshold + kBand, with t = (|difference| - threshold + kBand) / (2
// kBand). For 0.05 and threshold 0 that is 0.24608 / 0.39216 = 0.6275.
constexpr double kBand = 50.0 / 255.0;

TEST(UnsharpMask, Weights)
{
    struct Case {
        double difference, threshold, weight;
    };
    // The rows placed 1e-6 beyond the band edges expect exactly the end values, so the curve must
    // be flat outside the band.
    const Case cases[] = {
        {0.0, 0.0, 0.5},                  // no difference: half weight, and no change either
        {kBand + 1e-6, 0.0, 1.0},         // above the band: full amount
        {-(kBand + 1e-6), 0.0, 1.0},      // the sign does not matter
        {0.05, 0.0, 0.687104656},         // t = 0.6275 inside the band: t^2 (3 - 2t)
        {0.5, 0.5, 0.5},                  // at the threshold
        {0.5 - kBand - 1e-6, 0.5, 0.0},   // below the band: untouched
        {0.5 + kBand + 1e-6, 0.5, 1.0},
        {0.2, 0.5, 0.0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(KvImageUtils::UnsharpWeight(k.difference, k.threshold), k.weight, 1e-9)
            << k.difference << " " << k.threshold;
}

// Below sigma 0.01 the blur does nothing, so the target can stand for a blurred copy chosen by the test.
KvResult Sharpen(const Image<float>& s, Image<float>& b, const IntRect& rect, double amount, double threshold,
                 bool brightnessOnly, ProgressUpdateSink* sink = nullptr)
{
    NeverAbort never;
    // The sigma of 0.0 is what switches the blur off, so b enters the sharpening step exactly as
    // the test filled it. The result overwrites b, while s is only read.
    return KvImageUtils::UnsharpMask(s, b, rect, 0.0, amount, threshold, brightnessOnly, never, sink, 0.0, 1.0);
}

TEST(UnsharpMask, PerChannelPushesAwayFromTheBlur)
{
    const IntRect r(0, 0, 1, 1);
    const PixelOrganization rgba = PixelOrganization::RGBA();
    // These arrays are static so that the lambdas below can read them without capturing. Each
    // channel tests another part of the curve: differences of 0.4, 0, 0.05 and, for alpha, 0.5.
    static const float s[4] = {0.6f, 0.3f, 0.25f, 1.0f};
    static const float b[4] = {0.2f, 0.3f, 0.2f, 0.5f};
    auto source = TestImages::Make<float>(rgba, r, [](int, int, int c) { return s[c]; });
    auto blurred = TestImages::Make<float>(rgba, r, [](int, int, int c) { return b[c]; });
    EXPECT_EQ(Sharpen(*source, *blurred, r, 0.5, 0.0, false).code, KV_RESULT_SUCCESS);
    const float* p = blurred->PixelAt(0, 0);
    EXPECT_NEAR(p[0], 0.6 + 0.5 * 0.4, 1e-6);                 // full weight
    EXPECT_FLOAT_EQ(p[1], 0.3f);                               // no difference, no change
    // The difference 0.05 has weight 0.6871, so the gain is 0.6871 * 0.5 * 0.05 = 0.0172 and the
    // result about 0.2672.
    EXPECT_NEAR(p[2], 0.25 + 0.687104656 * 0.5 * 0.05, 1e-6);  // inside the band
    EXPECT_EQ(p[3], 0.5f);                                     // alpha keeps the blur

    auto source2 = TestImages::Flat<float>(rgba, r, 0.6f);
    auto blurred2 = TestImages::Flat<float>(rgba, r, 0.4f);
    // The lower edge of the band is 0.5 - 0.196 = 0.304, so 0.2 gets weight 0. The target must
    // then receive the source value 0.6; leaving it alone would keep the blurred 0.4.
    Sharpen(*source2, *blurred2, r, 1.0, 0.5, false);  // 0.2 lies below 0.5 - 50/255
    EXPECT_FLOAT_EQ(blurred2->PixelAt(0, 0)[0], 0.6f);
}

TEST(UnsharpMask, BrightnessOnlyScalesTheBrightnessChannels)
{
    const IntRect r(0, 0, 2, 1);
    auto source = TestImages::Make<float>(PixelOrganization::RGB(), r,
                                          [](int x, int, int) { return x == 0 ? 0.5f : 0.0f; });
    // The difference of 0.2 is only just above the band edge of 0.196, so the full weight applies
    // and the factor is 1.4. The second pixel has source brightness 0, which cannot serve as the
    // divisor of that factor.
    auto blurred = TestImages::Flat<float>(PixelOrganization::RGB(), r, 0.3f);
    Sharpen(*source, *blurred, r, 1.0, 0.0, true);
    // Y 0.5 against 0.3: f = (0.5 + 0.2) / 0.5.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(blurred->PixelAt(0, 0)[c], 0.7, 1e-6);
    // A black source pixel keeps the source value.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(blurred->PixelAt(1, 0)[c], 0.0f);

    // One pixel per colour space. The expected values show which samples are replaced by the
    // source times the factor and which keep the blur.
    struct Space {
        PixelOrganization org;
        std::vector<float> source, blurred, expected;
    };
    // The factor is 1.5. In HSB only the third sample is scaled and in LAB only the first, while
    // the others keep their blurred values. In the CMYK row only the fourth sample differs between
    // source and blur, yet all four are scaled, and 1.0 becomes 1.5 without clamping. An
    // unspecified space has no brightness channel to scale, so its blurred samples remain.
    const float f = (0.5f + 0.25f) / 0.5f;  // brightness 0.5 against 0.25, difference above the band
    const std::vector<Space> spaces = {
        {PixelOrganization::Gray(), {0.5f}, {0.25f}, {0.5f * f}},
        {PixelOrganization::Make(COLOR_SPACE_HSB, 3, false), {0.1f, 0.2f, 0.5f}, {0.3f, 0.3f, 0.25f},
         {0.3f, 0.3f, 0.5f * f}},
        {PixelOrganization::Make(COLOR_SPACE_LAB, 3, false), {0.5f, 0.2f, 0.7f}, {0.25f, 0.4f, 0.4f},
         {0.5f * f, 0.4f, 0.4f}},
        {PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false), {0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f},
         {0.5f * f, 0.5f * f, 0.5f * f, 1.0f * f}},
        {PixelOrganization::Make(COLOR_SPACE_UNSPECIFIED, 3, false), {0.9f, 0.9f, 0.9f}, {0.1f, 0.2f, 0.3f},
         {0.1f, 0.2f, 0.3f}},
    };
    const IntRect one(0, 0, 1, 1);
    for (const Space& s : spaces) {
        auto src = TestImages::Make<float>(s.org, one, [&s](int, int, int c) { return s.source[c]; });
        auto blr = TestImages::Make<float>(s.org, one, [&s](int, int, int c) { return s.blurred[c]; });
        Sharpen(*src, *blr, one, 1.0, 0.0, true);
        for (size_t c = 0; c < s.expected.size(); ++c)
            EXPECT_NEAR(blr->PixelAt(0, 0)[c], s.expected[c], 1e-6) << s.org.space << " " << c;
    }
}

TEST(UnsharpMask, AlphaFirstShiftsTheColourPositions)
{
    PixelOrganization argb = PixelOrganization::RGBA();
    // Clearing alphaLast moves alpha to sample 0 and the colours to samples 1 to 3.
    argb.alphaLast = 0;
    const IntRect one(0, 0, 1, 1);
    auto src = TestImages::Make<float>(argb, one, [](int, int, int c) { return c == 0 ? 1.0f : 0.5f; });
    auto blr = TestImages::Make<float>(argb, one, [](int, int, int c) { return c == 0 ? 0.0f : 0.25f; });
    Sharpen(*src, *blr, one, 1.0, 0.0, true);
    // Source alpha is 1 and blurred alpha 0, so a result of 0 shows that sample 0 was not treated
    // as a colour. The colours go from 0.5 to 0.5 * 1.5 = 0.75.
    EXPECT_EQ(blr->PixelAt(0, 0)[0], 0.0f);
    for (int c = 1; c < 4; ++c) EXPECT_NEAR(blr->PixelAt(0, 0)[c], 0.75, 1e-6);
}

TEST(UnsharpMask, OutsideTheRectangleTheBlurStays)
{
    const IntRect r(0, 0, 12, 10);
    auto source = TestImages::Make<float>(PixelOrganization::RGB(), r,
                                          [](int x, int y, int c) { return ((x * 7 + y * 3 + c) % 11) / 11.0f; });
    // The target starts as a copy of the source because UnsharpMask blurs it in place. The second
    // copy, blurred on its own with the same sigma, serves as the reference.
    auto target = TestImages::Make<float>(PixelOrganization::RGB(), r,
                                          [&](int x, int y, int c) { return source->PixelAt(x, y)[c]; });
    auto blurred = TestImages::Make<float>(PixelOrganization::RGB(), r,
                                           [&](int x, int y, int c) { return source->PixelAt(x, y)[c]; });
    NeverAbort never;
    GaussianBlur(*blurred, 1.5, never, true, nullptr, 0.0, 1.0);
    const IntRect inner(3, 2, 9, 8);
    RecordingSink sink;
    EXPECT_EQ(KvImageUtils::UnsharpMask(*source, *target, inner, 1.5, 0.8, 0.0, false, never, &sink, 0.0, 1.0).code,
              KV_RESULT_SUCCESS);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const float* t = target->PixelAt(x, y);
            const float* b = blurred->PixelAt(x, y);
            const float* s = source->PixelAt(x, y);
            for (int c = 0; c < 3; ++c) {
                if (x < inner.left || x >= inner.right || y < inner.top || y >= inner.bottom) {
                    // Equality is exact here: the blur covers the whole image, and the sharpening
                    // step may not touch samples outside the rectangle.
                    EXPECT_EQ(t[c], b[c]);
                } else {
                    // The difference is formed in double from the stored float samples, and only
                    // the final sum is rounded to float.
                    const double d = static_cast<double>(s[c]) - b[c];
                    EXPECT_FLOAT_EQ(t[c], static_cast<float>(s[c] + KvImageUtils::UnsharpWeight(d, 0.0) * 0.8 * d));
                }
            }
        }
    // The blur reports up to the middle, then one report per row of the rectangle up to the end.
    ASSERT_EQ(sink.values.size(), 3u * (12 + 10) + 6u);
    // The 12 columns and 10 rows account for 3 * 22 = 66 blur reports, so index 65 is the last of
    // them. Index 66 is the first of the six rectangle rows, at 0.5 + 0.5 / 6 = 0.5833. The ASSERT
    // above guards these indexes.
    EXPECT_LT(sink.values[3 * 22 - 1], 0.5);
    EXPECT_DOUBLE_EQ(sink.values[3 * 22], 0.5 + 0.5 / 6);
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
}

TEST(UnsharpMask, ARectangleBeyondTheImagesIsClipped)
{
    const IntRect r(0, 0, 4, 4);
    auto source = TestImages::Flat<float>(PixelOrganization::RGB(), r, 0.8f);
    auto target = TestImages::Flat<float>(PixelOrganization::RGB(), r, 0.4f);
    EXPECT_EQ(Sharpen(*source, *target, IntRect(-100, -100, 100, 100), 1.0, 0.0, false).code, KV_RESULT_SUCCESS);
    // 0.8 plus the full difference of 0.4 gives 1.2, so float results above 1 are not clamped. The
    // pixel checked is the last one inside the clipped area.
    EXPECT_NEAR(target->PixelAt(3, 3)[2], 1.2, 1e-6);
    auto gray = TestImages::Flat<float>(PixelOrganization::Gray(), r, 0.4f);
    // An RGB source cannot sharpen a gray target, and the refusal has to come before the target is
    // written.
    EXPECT_EQ(Sharpen(*source, *gray, r, 1.0, 0.0, false).code, KV_RESULT_GENERAL_ERROR);
    EXPECT_EQ(gray->PixelAt(0, 0)[0], 0.4f);
}

}  // namespace

// Sharpening in place through a scratch image gives, over the rectangle, what sharpening a copy into the image
// gives; outside it the image keeps its own samples.
TEST(UnsharpMask, InPlaceIsTheSharpeningOfACopy)
{
    PixelOrganization argb = PixelOrganization::RGBA();
    argb.alphaLast = 0;
    const PixelOrganization organizations[] = {PixelOrganization::RGB(), PixelOrganization::RGBA(), argb,
                                               PixelOrganization::Gray(),
                                               PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true),
                                               PixelOrganization::Make(COLOR_SPACE_HSB, 3, false)};
    const IntRect r(-3, 2, 45, 38);
    const IntRect rect(2, 6, 40, 30);
    // Six organizations, two sigmas and both modes give 24 combinations, with alpha last, alpha
    // first and no alpha among them.
    for (const PixelOrganization& o : organizations)
        for (double sigma : {0.4, 2.5})
            for (bool brightnessOnly : {false, true}) {
                // Builds a fresh, identical image on each call, since both forms overwrite their
                // input. The remainder keeps the sign of its dividend, so columns left of 0 can
                // hold negative samples: x = -3, y = 2, c = 0 gives -89 % 29 = -2.
                auto make = [&] {
                    return TestImages::Make<float>(o, r, [](int x, int y, int c) {
                        return static_cast<float>(((x * 37 + y * 11 + c * 5) % 29) / 28.0);
                    });
                };
                auto copy = make();
                auto expected = make();
                NeverAbort never;
                ASSERT_EQ(KvImageUtils::UnsharpMask(*copy, *expected, rect, sigma, 0.8, 0.02, brightnessOnly, never,
                                                    nullptr, 0.0, 1.0)
                              .code,
                          KV_RESULT_SUCCESS);
                auto image = make();
                const auto original = make();
                // The scratch image has the organization and bounds of the image itself.
                Image<float> scratch(o, r);
                ASSERT_EQ(KvImageUtils::UnsharpMaskInPlace(*image, scratch, rect, sigma, 0.8, 0.02, brightnessOnly,
                                                           never, nullptr, 0.0, 1.0)
                              .code,
                          KV_RESULT_SUCCESS);
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x) {
                        const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                        // The rectangle lies inside the image on all sides, so both references are
                        // used. Samples must match exactly, so the two forms may not differ even
                        // in rounding.
                        const Image<float>& want = inside ? *expected : *original;
                        for (int c = 0; c < o.samplesPerPixel; ++c)
                            ASSERT_EQ(image->PixelAt(x, y)[c], want.PixelAt(x, y)[c])
                                << "sample " << c << " at " << x << "," << y << " sigma " << sigma
                                << " brightness only " << brightnessOnly;
                    }
            }

    // A scratch image of another size is refused before anything changes.
    auto image = TestImages::Make<float>(PixelOrganization::RGB(), r, [](int, int, int) { return 0.5f; });
    // The organization matches, so only the 5 x 5 bounds give a reason to refuse.
    Image<float> small(PixelOrganization::RGB(), IntRect(0, 0, 5, 5));
    NeverAbort never;
    EXPECT_EQ(KvImageUtils::UnsharpMaskInPlace(*image, small, rect, 2.5, 0.8, 0.0, false, never, nullptr, 0.0, 1.0).code,
              KV_RESULT_GENERAL_ERROR);
}
