/*
 * Runs the halation glow and the blur-and-sharpen step on float images, with a fixture that keeps
 * a live filter and a host reporting a settable document size. A test starts from parameters with
 * the parts off, turns on what it needs, runs the step in place and compares the image with a copy
 * or with a result built from the blur and the unsharp mask. Other tests check derived sizes and
 * margins, wild values, refused memory, aborts, progress and equal samples across thread counts.
 * Radii scale with the document, so its size is set before the run.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>
#include <limits>
#include <new>

#include "effects/BlurAndSharpen.h"
#include "effects/GaussianBlur.h"
#include "effects/Halation.h"
#include "effects/UnsharpMask.h"
#include "framework/GeneralFilter.h"
#include "tests/effects/EffectFixtures.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"
#include "tests/support/PoolThreads.h"

namespace {

using namespace EffectFixtures;
using ImagePtr = boost::shared_ptr<Image<float>>;

// A live filter whose host reports a document of the size a test sets.
class Focus : public ::testing::Test {
protected:
    // The test filters are installed before the filter is created. The 3000 x 2000 document, with
    // a mean side of 2500, is the default behind many of the hand-worked sizes; tests that need
    // another one call Document themselves.
    void SetUp() override
    {
        TestFilters::Install();
        filter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(filter, nullptr);
        Document(3000, 2000);
    }
    void TearDown() override { DeleteGeneralFilter(filter); }
    // Changes the answer of the host that the live filter already points to, so it can be called
    // again between runs within one test.
    void Document(int w, int h) { host.answers.documentArea = IntRect(0, 0, w, h); }

    // Render parameters with every focus parameter off.
    static Render<unsigned char> Off(int layerWidth, int layerHeight, double scale = 1.0)
    {
        // The four switches CFbo, BWpu, CFsa and IRho are zero, while the radii and spreads keep
        // usable values. A test can therefore turn one part on by setting one parameter.
        Render<unsigned char> r(layerWidth, layerHeight, scale);
        r.Set("CFbo", 0).Set("BWpu", 0.0).Set("CFbr", 5.0).Set("CFlb", 0).Set("CFsa", 0.0).Set("CFsr", 25.0);
        r.Set("CFst", 0.0).Set("CFsl", true).Set("IRho", 0).Set("IRhg", 20.0);
        r.Set("CGau", false).Set("CGsa", 1.5).Set("CGsr", 1.0);
        return r;
    }

    // The filter holds a pointer to the host, so the host has to outlive it; TearDown deletes the
    // filter before the members are destroyed.
    TestHostAdapter host{8, 8, 1};
    IGeneralFilter* filter = nullptr;
};

ImagePtr Photo(const PixelOrganization& o, const IntRect& r)
{
    return TestImages::Make<float>(o, r, [](int x, int y, int c) { return Pattern(x, y, c); });
}

// Reads the samples into a new image, so the copy stays as it was when the original is processed
// in place.
ImagePtr Copy(const Image<float>& img)
{
    return TestImages::Make<float>(img.Organization(), img.Bounds(),
                                   [&img](int x, int y, int c) { return img.PixelAt(x, y)[c]; });
}

// One NaN or infinity is enough to fail. A blur spreads such a value to its neighbours, so a
// single bad intermediate would show in many places.
bool AllFinite(const Image<float>& img)
{
    const IntRect r = img.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < img.SamplesPerPixel(); ++c)
                if (!std::isfinite(img.PixelAt(x, y)[c])) return false;
    return true;
}

void RunHalation(Render<unsigned char>& r, Image<float>& img)
{
    ProgressRange progress(nullptr, 0, 1);
    Halation(&r.rp, progress, img);
}

// Splits the progress as a render does, blur in the first half and sharpening in the second. With
// noHalation left at true the glow is skipped whatever IRho says, so tests of the glow within this
// step pass false.
void RunFocus(Render<unsigned char>& r, Image<float>& img, bool noHalation = true)
{
    ProgressRange blur(nullptr, 0, 0.5), sharpen(nullptr, 0.5, 1);
    BlurAndSharpen(&r.rp, blur, sharpen, img, noHalation);
}

// ---- halation

TEST_F(Focus, HalationThresholdAndGlowSize)
{
    // The threshold falls with the spread as 0.7 - 0.005 * spread: 20 gives 0.6 and 100 gives 0.2.
    // A wide glow thus also draws on darker samples.
    EXPECT_FLOAT_EQ(halation_detail::BrightThreshold(1), 0.695f);
    EXPECT_FLOAT_EQ(halation_detail::BrightThreshold(20), 0.6f);
    EXPECT_FLOAT_EQ(halation_detail::BrightThreshold(100), 0.2f);

    // The pass stretches the part above the threshold to 0..1 and clamps it: (0.8 - 0.6) / (1 -
    // 0.6) = 0.5. Samples over full scale, such as 1.5, count as 1 and cannot add extra light.
    EXPECT_FLOAT_EQ(halation_detail::BrightPass(0.59f, 0.6f), 0.0f);
    EXPECT_FLOAT_EQ(halation_detail::BrightPass(0.8f, 0.6f), 0.5f);
    EXPECT_FLOAT_EQ(halation_detail::BrightPass(1.0f, 0.6f), 1.0f);
    EXPECT_FLOAT_EQ(halation_detail::BrightPass(1.5f, 0.6f), 1.0f);

    struct Case {
        int w, h;
        double spread;
        float sigma;
    };
    // The sigma is 2 percent of the mean side times spread / 100: for 3000 x 2000 and spread 100,
    // 2500 * 0.02 = 50. The 40 x 40 document would give 0.8 and is lifted to the floor of 1, as is
    // a spread of 0.
    const Case cases[] = {
        {3000, 2000, 100, 50.0f}, {3000, 2000, 20, 10.0f}, {40, 40, 100, 1.0f}, {3000, 2000, 0, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(halation_detail::GlowSigma(c.spread, IntRect(0, 0, c.w, c.h)), c.sigma) << c.w << " " << c.spread;
}

// The step equals its own recipe built from the blur: bright pass, blur by sigma / scale, screen.
TEST_F(Focus, HalationBlursTheGlowBySigmaOverScale)
{
    struct Case {
        double scale;
        double sigma;
    };
    // Spread 100 on the default document means sigma 50 at full size, hence 25 when the render is
    // at half size.
    for (const Case& c : {Case{1.0, 50.0}, Case{2.0, 25.0}}) {
        Render<unsigned char> r = Off(3000, 2000, c.scale);
        r.Set("IRho", 80).Set("IRhg", 100.0);
        const IntRect area(0, 0, 160, 120);
        auto img = Photo(PixelOrganization::Gray(), area);
        auto expected = Copy(*img);
        auto glow = Copy(*img);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                float& g = glow->PixelAt(x, y)[0];
                // The threshold is written out: spread 100 gives 0.2.
                g = halation_detail::BrightPass(g, 0.2f);
            }
        NeverAbort never;
        GaussianBlur(*glow, c.sigma, never, true, nullptr, 0, 1);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                float& w = expected->PixelAt(x, y)[0];
                // IRho 80 is a strength of 0.8. The clamp and the order of the operations follow
                // the step itself, since the images are compared sample for sample and a reordered
                // float expression could round differently.
                const float h = std::min(1.0f, std::max(0.0f, 0.8f * glow->PixelAt(x, y)[0]));
                w = w + h * (1.0f - w);
            }

        RunHalation(r, *img);
        EXPECT_TRUE(TestImages::SameSamples(*img, *expected)) << "scale " << c.scale;
    }
}

TEST_F(Focus, HalationOffOrDarkLeavesTheImage)
{
    const IntRect area(0, 0, 50, 40);
    {
        Render<unsigned char> r = Off(300, 200);
        auto img = Photo(PixelOrganization::Gray(), area);
        auto before = Copy(*img);
        // Reset comes after both images exist, so their own allocations are not counted and zero
        // means that the halation returned before asking for any memory.
        TestMemory::Reset();
        RunHalation(r, *img);
        EXPECT_EQ(TestMemory::Get().mallocCalls, 0u);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    }
    {
        Render<unsigned char> r = Off(300, 200);
        r.Set("IRho", 100).Set("IRhg", 20.0);
        // Spread 20 puts the threshold at 0.6, so a flat 0.55 gives a glow of zero. Screening with
        // zero leaves w + 0 * (1 - w) = w, exactly the old sample.
        auto img = TestImages::Flat<float>(PixelOrganization::Gray(), area, 0.55f);
        auto before = Copy(*img);
        RunHalation(r, *img);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    }
}

TEST_F(Focus, HalationOnlyLightensAndStaysInRange)
{
    Render<unsigned char> r = Off(300, 200);
    r.Set("IRho", 100).Set("IRhg", 60.0);
    const IntRect area(0, 0, 80, 60);
    auto img = TestImages::Make<float>(PixelOrganization::Make(COLOR_SPACE_GRAY, 1, true), area,
                                       [](int x, int y, int c) { return c ? 0.5f : Pattern(x, y, c); });
    // A bright block in the middle stays at full scale and lights its surroundings.
    for (int y = 20; y < 40; ++y)
        for (int x = 30; x < 50; ++x) img->PixelAt(x, y)[0] = 1.0f;
    auto before = Copy(*img);
    RunHalation(r, *img);
    int lifted = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const float v = img->PixelAt(x, y)[0], b = before->PixelAt(x, y)[0];
            // Screening adds h * (1 - w), which is neither negative nor larger than the room left
            // up to 1. The block at 1 has no room and stays at exactly 1, and the alpha of 0.5 has
            // to come through unchanged.
            ASSERT_GE(v, b);
            ASSERT_LE(v, 1.0f);
            lifted += v > b;
            ASSERT_EQ(img->PixelAt(x, y)[1], 0.5f);
        }
    EXPECT_EQ(img->PixelAt(40, 30)[0], 1.0f);
    EXPECT_GT(lifted, 1000);
}

TEST_F(Focus, HalationAcceptsAnySpread)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Spreads far outside the range, infinite or not a number must still end in a usable sigma and
    // threshold. A NaN compares false with everything, so a plain lower and upper limit need not
    // catch it.
    for (double spread : {-60.0, -1e300, 1e300, nan, inf, -inf}) {
        Document(300, 200);
        Render<unsigned char> r = Off(300, 200);
        r.Set("IRho", 100).Set("IRhg", spread);
        auto img = Photo(PixelOrganization::Gray(), IntRect(0, 0, 40, 30));
        // One sample at full scale passes the bright pass, so there is light to spread even if the
        // pattern stays below the threshold.
        img->PixelAt(3, 3)[0] = 1.0f;
        RunHalation(r, *img);
        EXPECT_TRUE(AllFinite(*img)) << spread;
    }
}

// ---- blur and sharpen

TEST_F(Focus, StepRunsOnlyWhenOneOfItsFourPartsIsOn)
{
    struct Case {
        int blurOpacity;
        double push;
        double sharpen;
        int halation;
        bool runs;
    };
    // A negative push can cancel the blur opacity: CFbo 50 with push -3 comes out below 0 and
    // nothing runs. A push of 3 turns the blur on with CFbo at 0. The smallest sharpening amounts
    // still start the step.
    const Case cases[] = {
        {0, 0, 0, 0, false},     {50, -3, 0, 0, false}, {0, 0, 0.001, 0, true}, {0, 0, 0.0005, 0, true},
        {10, 0, 0, 0, true},     {0, 3, 0, 0, true},    {0, 0, 0, 1, true},     {0, -3, 0, 0, false},
    };
    const IntRect area(0, 0, 40, 30);
    for (const Case& c : cases) {
        Render<unsigned char> r = Off(300, 200);
        r.Set("CFbo", c.blurOpacity).Set("BWpu", c.push).Set("CFsa", c.sharpen).Set("IRho", c.halation);
        auto img = Photo(PixelOrganization::RGB(), area);
        // An allocation is taken as the sign that the step ran, because it works on a copy of the
        // image. The photo is made before the counter is reset, so it does not count.
        TestMemory::Reset();
        RunFocus(r, *img, false);
        EXPECT_EQ(TestMemory::Get().mallocCalls > 0, c.runs) << c.blurOpacity << " " << c.push << " " << c.sharpen;
    }
    // Sharpen amounts up to 0.001 allocate the copy but change nothing.
    Render<unsigned char> r = Off(300, 200);
    r.Set("CFsa", 0.001);
    auto img = Photo(PixelOrganization::RGB(), area);
    auto before = Copy(*img);
    RunFocus(r, *img);
    EXPECT_TRUE(TestImages::SameSamples(*img, *before));
}

TEST_F(Focus, SizesFollowTheDocumentAndTheScale)
{
    using namespace blur_sharpen_detail;
    // The sharpening radius is the mean side * 0.0025 * CFsr / 100, divided by the scale: 3500 *
    // 0.0025 * 0.25 = 2.1875. For 400 x 300 the result of 0.21875 is below the floor and becomes
    // 0.4.
    EXPECT_DOUBLE_EQ(SharpenRadius(25, IntRect(0, 0, 4000, 3000), 1.0), 2.1875);
    EXPECT_DOUBLE_EQ(SharpenRadius(25, IntRect(0, 0, 4000, 3000), 2.0), 1.09375);
    EXPECT_DOUBLE_EQ(SharpenRadius(25, IntRect(0, 0, 400, 300), 1.0), 0.4);

    Render<unsigned char> r = Off(3000, 2000);
    r.Set("CFbo", 100).Set("CFbr", 100.0);
    // At full blur the sigma is 5 percent of the mean side: 2500 * 0.05 = 125, and 25 at scale 5.
    EXPECT_FLOAT_EQ(static_cast<float>(BlurSigma(r.parameters, IntRect(0, 0, 3000, 2000), 1.0)), 125.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(BlurSigma(r.parameters, IntRect(0, 0, 3000, 2000), 5.0)), 25.0f);
    // A blur sigma of about 1 pixel seen at scale 4 falls to the floor.
    r.Set("CFbr", 5.0).Set("CFbo", 100);
    const double oneish = BlurSigma(r.parameters, IntRect(0, 0, 3000, 2000), 1.0);
    EXPECT_GT(oneish, 1.0);
    EXPECT_LT(oneish, 2.0);
    // A sigma between 1 and 2 would shrink to between 0.125 and 0.25 at scale 8; the floor holds
    // it at 0.35.
    EXPECT_DOUBLE_EQ(BlurSigma(r.parameters, IntRect(0, 0, 3000, 2000), 8.0), 0.35);

    // The opacity is not limited to 0..1 here: a push of 3 lifts a full blur to 1.6, and a push of
    // -3 takes half a blur below 0, which callers read as no blur.
    EXPECT_FLOAT_EQ(BlurOpacity(Off(10, 10).Set("CFbo", 100).Set("BWpu", 3.0).parameters), 1.6f);
    EXPECT_LT(BlurOpacity(Off(10, 10).Set("CFbo", 50).Set("BWpu", -3.0).parameters), 0.0f);
}

TEST_F(Focus, LensFalloffShapesTheOpacity)
{
    using namespace blur_sharpen_detail;
    // Odd sides put the centre exactly on pixel (200, 150). The distance unit of 175 equals the
    // mean of these two half sides, so a corner, 250 pixels away, lies at about 1.43 units.
    const IntRect layer(0, 0, 401, 301);
    const LensFalloff none = LensFalloffFor(0, layer);
    EXPECT_FALSE(none.radial);
    EXPECT_EQ(none.Mix(0, 0), 1.0);
    EXPECT_EQ(none.Mix(200, 150), 1.0);

    const LensFalloff full = LensFalloffFor(100, layer);
    EXPECT_DOUBLE_EQ(full.offset, -0.4);
    EXPECT_DOUBLE_EQ(full.bendPoint, 0.6);
    EXPECT_DOUBLE_EQ(full.centerX, 200.0);
    EXPECT_DOUBLE_EQ(full.centerY, 150.0);
    EXPECT_EQ(full.divisor, 175);
    // The curve k + q / (x - k) has to pass through 0.5 at x = 1 - bendPoint, here 0.4. That ties
    // k and q to the bend point; changing one of the three alone would move the curve off this
    // value.
    EXPECT_NEAR(full.k + full.q / (1.0 - 0.6 - full.k), 0.5, 1e-12);
    EXPECT_NEAR(full.Mix(200, 150), 0.0, 1e-12);  // the centre keeps its sharp value
    EXPECT_EQ(full.Mix(0, 0), 1.0);       // the corners take the full blur
    EXPECT_EQ(full.Mix(400, 300), 1.0);

    const LensFalloff half = LensFalloffFor(50, layer);
    EXPECT_TRUE(half.bends);
    EXPECT_DOUBLE_EQ(half.bendPoint, 0.325);
    EXPECT_DOUBLE_EQ(half.offset, -0.15);
    EXPECT_NEAR(half.k + half.q / (1.0 - 0.325 - half.k), 0.5, 1e-12);

    // A layer of one pixel, or none, still gives a distance unit of at least 1.
    for (const IntRect& tiny : {IntRect(0, 0, 1, 1), IntRect(), IntRect(0, 0, 2, 1)}) {
        const LensFalloff f = LensFalloffFor(100, tiny);
        EXPECT_EQ(f.divisor, 1);
        EXPECT_TRUE(std::isfinite(f.Mix(0, 0)));
    }
}

TEST_F(Focus, FullOpacityWithoutLensIsThePlainBlur)
{
    Render<unsigned char> r = Off(3000, 2000);
    r.Set("CFbo", 100).Set("CFbr", 5.0);
    const IntRect area(0, 0, 60, 50);
    auto img = Photo(PixelOrganization::RGB(), area);
    auto expected = Copy(*img);
    // The expected image takes its sigma from the same helper, so this test is about the mix
    // alone: at opacity 1 without a lens the blurred samples must arrive unchanged, with no
    // rounding from blending.
    NeverAbort never;
    GaussianBlur(*expected, blur_sharpen_detail::BlurSigma(r.parameters, IntRect(0, 0, 3000, 2000), 1.0), never,
                 true, nullptr, 0, 1);
    RunFocus(r, *img);
    EXPECT_TRUE(TestImages::SameSamples(*img, *expected));
}

TEST_F(Focus, LensKeepsTheCentreSharpAndBlursTheCorners)
{
    Render<unsigned char> r = Off(300, 200);
    Document(300, 200);
    r.Set("CFbo", 100).Set("CFbr", 50.0).Set("CFlb", 100);
    const IntRect area(0, 0, 300, 200);
    auto img = Photo(PixelOrganization::RGB(), area);
    auto sharp = Copy(*img);
    auto blurred = Copy(*img);
    NeverAbort never;
    GaussianBlur(*blurred, blur_sharpen_detail::BlurSigma(r.parameters, IntRect(0, 0, 300, 200), 1.0), never, true,
                 nullptr, 0, 1);
    RunFocus(r, *img);
    // Equality is exact at both ends. A mix of 0 has to return the sharp sample itself and a mix
    // of 1 the blurred one, not a sum that comes close to it.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(img->PixelAt(150, 100)[c], sharp->PixelAt(150, 100)[c]);
        EXPECT_EQ(img->PixelAt(0, 0)[c], blurred->PixelAt(0, 0)[c]);
        EXPECT_EQ(img->PixelAt(299, 199)[c], blurred->PixelAt(299, 199)[c]);
    }
}

TEST_F(Focus, SharpeningUsesTheUnsharpMask)
{
    struct Case {
        bool noHalation;
        bool brightnessOnly;
    };
    // Black and White (halation on) never sharpens the brightness alone.
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        Render<unsigned char> r = Off(4000, 3000);
        Document(4000, 3000);
        r.Set("CFsa", 40.0).Set("CFsr", 25.0).Set("CFst", 10.0).Set("CFsl", true);
        const IntRect area(0, 0, 50, 40);
        auto img = Photo(PixelOrganization::RGB(), area);
        auto source = Copy(*img);
        auto expected = Copy(*img);
        NeverAbort never;
        // The arguments are worked by hand: CFsr 25 on a mean side of 3500 gives the radius
        // 2.1875, CFsa 40 gives the amount 0.01 * 40 * 5 = 2, and CFst 10 gives the threshold 0.1.
        KvImageUtils::UnsharpMask(*source, *expected, area, 2.1875, static_cast<float>(0.01 * 40.0 * 5.0), 0.1f,
                                  c.brightnessOnly, never, nullptr, 0, 1);
        RunFocus(r, *img, c.noHalation);
        EXPECT_TRUE(TestImages::SameSamples(*img, *expected)) << c.noHalation;
    }
}

TEST_F(Focus, AlphaIsTakenOutAndPutBack)
{
    Render<unsigned char> r = Off(300, 200);
    Document(300, 200);
    r.Set("CFbo", 60).Set("CFsa", 30.0);
    const IntRect area(0, 0, 40, 30);
    // The five columns at the left have alpha 0 but colours other than 0. Dividing by that alpha
    // would give infinities, which the blur would carry into the neighbouring columns.
    auto img = TestImages::Make<float>(PixelOrganization::RGBA(), area, [](int x, int y, int c) {
        if (c == 3) return x < 5 ? 0.0f : 0.25f + 0.5f * Pattern(x, y, c);
        return Pattern(x, y, c);
    });
    RunFocus(r, *img);
    EXPECT_EQ(img->alphaKind, 1);
    // Column 2 lies within the transparent strip, so its colours must be 0 once alpha has been
    // multiplied back in.
    for (int y = area.top; y < area.bottom; ++y)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(img->PixelAt(2, y)[c], 0.0f);  // premultiplied by 0 stays 0
    EXPECT_TRUE(AllFinite(*img));
}

TEST_F(Focus, UncheckedSizesStayBoundedByTheDocument)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), big = 1e300;
    struct Case {
        // An array of five chars rather than a pointer, because Set takes a reference to exactly
        // such an array.
        char key[5];
        QVariant value;
    };
    const Case cases[] = {
        {"CFbr", 1.3}, {"CFbr", big}, {"CFbr", -big}, {"CFbr", nan}, {"CGsa", big}, {"CGsa", nan},
        {"CFsr", big}, {"CFsr", nan}, {"CFsr", -big}, {"CFbo", 2000000000}, {"CFlb", 2000000000},
        {"CFlb", -2000000000}, {"BWpu", big},
    };
    for (const Case& c : cases) {
        Document(300, 200);
        Render<unsigned char> r = Off(300, 200);
        // The blur, the lens and the sharpening are on before the tested value is set, so an
        // extreme radius or strength really reaches the code that uses it.
        r.Set("CFbo", 100).Set("CFlb", 50).Set("CFsa", 50.0);
        r.Set(c.key, c.value);
        // The limit of 300 is the document's longer side. A sigma without such a bound would make
        // the blur's reach, and with it time and memory, grow with the parameter.
        const IntRect document(0, 0, 300, 200);
        EXPECT_LE(blur_sharpen_detail::BlurSigma(r.parameters, document, 1.0), 300.0) << c.key;
        EXPECT_LE(blur_sharpen_detail::SharpenRadius(r.parameters.GetParameter<double>(KvKey("CFsr")), document, 1.0),
                  300.0)
            << c.key;
        auto img = Photo(PixelOrganization::RGB(), IntRect(0, 0, 30, 20));
        RunFocus(r, *img);
        EXPECT_TRUE(AllFinite(*img)) << c.key;
    }
}

TEST_F(Focus, AbortLeavesThroughTheBlur)
{
    Render<unsigned char> r = Off(300, 200);
    Document(300, 200);
    r.Set("CFbo", 100).Set("CFbr", 50.0);
    // The tester stops the run after a few checks, well before the 30 rows are blurred. It is
    // declared in the test because the parameters keep just its address.
    AbortAfter abort(3);
    r.rp.abortTester = &abort;
    auto img = Photo(PixelOrganization::RGB(), IntRect(0, 0, 40, 30));
    EXPECT_THROW(RunFocus(r, *img), RenderAbortException);
}

TEST_F(Focus, MarginCoversTheReachOfEveryPart)
{
    struct Case {
        const char* what;
        int w, h;
        int blurOpacity;
        double push, sharpen, sharpenRadius;
        int halation;
        double spread;
        int margin;
    };
    // The margin is 4 times the largest reach, rounded up, plus 2. Sharpening alone: 2500 * 0.0025
    // * 0.25 = 1.5625, times 4 = 6.25, so 7 + 2 = 9. A tiny halation has the sigma floor of 1: 4 +
    // 2 = 6. Full blur: 4 * 125 + 2 = 502.
    const Case cases[] = {
        {"all off", 3000, 2000, 0, 0, 0, 25, 0, 20, 2},
        {"sharpening only", 3000, 2000, 0, 0, 50, 25, 0, 20, 9},
        {"full sharpening radius", 4000, 3000, 0, 0, 100, 100, 0, 20, 37},
        {"tiny halation", 3000, 2000, 0, 0, 0, 25, 10, 0.001, 6},
        {"halation 100", 3000, 2000, 0, 0, 0, 25, 10, 100, 202},
        {"full blur", 3000, 2000, 100, 0, 0, 25, 0, 20, 502},
    };
    for (const Case& c : cases) {
        Render<unsigned char> r = Off(c.w, c.h);
        r.Set("CFbo", c.blurOpacity).Set("BWpu", c.push).Set("CFsa", c.sharpen).Set("CFsr", c.sharpenRadius);
        // CFbr is 100 in all cases, yet the first rows have small margins: a radius whose part is
        // off must not widen the area to be rendered.
        r.Set("IRho", c.halation).Set("IRhg", c.spread).Set("CFbr", 100.0);
        EXPECT_EQ(BlurAndSharpenMargin(r.parameters, IntRect(0, 0, c.w, c.h)), c.margin) << c.what;
    }
}

TEST_F(Focus, MarginStaysBoundedWhateverTheValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), big = 1e300;
    const IntRect document(0, 0, 300, 200);
    for (double v : {big, -big, nan}) {
        Render<unsigned char> r = Off(300, 200);
        r.Set("CFbo", 100).Set("CFsa", 50.0).Set("IRho", 50);
        r.Set("CFsr", v).Set("IRhg", v).Set("CFbr", v).Set("CGsa", v).Set("BWpu", v);
        const int m = BlurAndSharpenMargin(r.parameters, document);
        EXPECT_GE(m, 2) << v;
        // The upper limit allows a reach of three times the longer side, 4 * 900 + 2 = 3602. It is
        // deliberately loose, as the point is that no value yields a huge, negative or overflowing
        // margin.
        EXPECT_LE(m, 4 * 3 * 300 + 2) << v;
    }
    Render<unsigned char> r = Off(300, 200);
    // A hugely negative opacity meets a hugely positive push, so their sum must not upset the
    // conversion to an int margin.
    r.Set("CFbo", -2000000000).Set("BWpu", 1e9);
    EXPECT_GE(BlurAndSharpenMargin(r.parameters, document), 2);
}

TEST_F(Focus, ValuesBeyondTheSlidersSizeNoMoreThanTheirEnds)
{
    // A 1200 x 800 document: mean side 1000. Each case turns one reach on and sets one of its values beyond
    // its slider's end; the margin is the one at the end itself.
    const double big = 1e300;
    struct Case {
        const char* key;
        QVariant beyond, end;
        int margin;  // 4 x reach + 2, by hand
    };
    const Case cases[] = {
        {"CFsr", big, 100.0, 12},         // 1000 x 1 x 0.0025 = 2.5
        {"CFsr", 1000.0, 100.0, 12},
        {"IRhg", big, 100.0, 82},         // 1000 x 1 x 0.02 = 20
        {"CFbo", 2000000000, 100, 202},   // full blur: 1000 x 0.05 = 50
        {"CFbr", big, 100.0, 202},
        {"CFbr", 120.0, 100.0, 202},
        {"CGsa", big, 15.0, 114},         // half blur: 0.5 x (50 - 0.4 x 15) + 6 = 28
        {"BWpu", big, 3.0, 119},          // push 1 x 0.4 + 1 = 1.4 times the grain: 0.5 x (50 - 8.4) + 8.4 = 29.2
    };
    const IntRect document(0, 0, 1200, 800);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.beyond.toString().toStdString());
        // Rebuilds the key as a five-char array for Set, since the table holds a pointer here.
        const char key[5] = {c.key[0], c.key[1], c.key[2], c.key[3], 0};
        auto margin = [&](const QVariant& v) {
            Render<unsigned char> r = Off(1200, 800);
            r.Set("CFbr", 100.0).Set("CGsa", 1.5);
            // Turns on the part that uses the tested value; with that part off the margin would be
            // 2 for both values and the comparison would prove nothing. Going through std::string
            // compares the characters, not the addresses.
            if (key == std::string("CFsr")) r.Set("CFsa", 50.0);
            if (key == std::string("IRhg")) r.Set("IRho", 50);
            if (key == std::string("CFbo") || key == std::string("CFbr")) r.Set("CFbo", 100);
            if (key == std::string("CGsa") || key == std::string("BWpu")) r.Set("CFbo", 50).Set("CGsa", 15.0);
            r.Set(key, v);
            return BlurAndSharpenMargin(r.parameters, document);
        };
        // The end value is checked against the hand-worked margin first, so equality with the
        // value beyond it cannot come from both being wrong together.
        EXPECT_EQ(margin(c.end), c.margin);
        EXPECT_EQ(margin(c.beyond), c.margin);
    }
    // The render takes the same sizes as its margin.
    EXPECT_DOUBLE_EQ(blur_sharpen_detail::SharpenRadius(big, document, 1.0), 2.5);
    EXPECT_DOUBLE_EQ(blur_sharpen_detail::SharpenRadius(big, document, 2.0),
                     blur_sharpen_detail::SharpenRadius(100.0, document, 2.0));
    EXPECT_FLOAT_EQ(halation_detail::GlowSigma(big, document), 20.0f);
    EXPECT_FLOAT_EQ(halation_detail::GlowSigma(150.0, document), 20.0f);
}

TEST_F(Focus, RefusedMemoryStopsBeforeAnyChange)
{
    Render<unsigned char> r = Off(300, 200);
    Document(300, 200);
    r.Set("CFbo", 50).Set("IRho", 60).Set("IRhg", 50.0);
    const IntRect area(0, 0, 30, 20);
    {
        auto img = Photo(PixelOrganization::Gray(), area);
        auto before = Copy(*img);
        // Refuses the very next allocation. The images are made beforehand, and the scope object
        // has a name so that it lasts to the end of the block; a temporary would end at once.
        const auto refuse = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_THROW(RunHalation(r, *img), std::bad_alloc);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    }
    {
        auto img = Photo(PixelOrganization::RGB(), area);
        auto before = Copy(*img);
        const auto refuse = TestMemory::FailureScope::AfterCalls(0);
        // The step throws before it has written to the image, so the caller still holds the
        // unprocessed samples.
        EXPECT_THROW(RunFocus(r, *img, false), std::bad_alloc);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
    }
    // The work copy is had but the glow is not.
    auto img = Photo(PixelOrganization::RGB(), area);
    // One allocation succeeds and the second is refused, which puts the failure in the halation
    // inside the step. Here just the exception is checked, not the state of the image.
    const auto refuse = TestMemory::FailureScope::AfterCalls(1);
    EXPECT_THROW(RunFocus(r, *img, false), std::bad_alloc);
}

TEST_F(Focus, ProgressRunsThroughBothRangesInOrder)
{
    Render<unsigned char> r = Off(300, 200);
    Document(300, 200);
    r.Set("CFbo", 50).Set("CFsa", 50.0).Set("IRho", 60).Set("IRhg", 50.0);
    auto img = Photo(PixelOrganization::RGB(), IntRect(0, 0, 30, 20));
    RecordingSink sink;
    ProgressRange blur(&sink, 0.0, 0.5), sharpen(&sink, 0.5, 1.0);
    BlurAndSharpen(&r.rp, blur, sharpen, *img, false);
    ASSERT_FALSE(sink.values.empty());
    bool sharpening = false;
    int blurReports = 0;
    for (double v : sink.values) {
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
        // The blur range ends at 0.5, so a report of exactly 0.5 may still belong to it; a larger
        // value is the first sure sign of sharpening. After that no value may drop below 0.5
        // again.
        if (v > 0.5) sharpening = true;
        if (sharpening) {
            ASSERT_GE(v, 0.5);  // no blur report after the sharpening began
        }
        if (!sharpening) ++blurReports;
    }
    EXPECT_TRUE(sharpening);
    // The image has 20 rows, and two blurs with at least one report per row give more than 40
    // reports in the first half.
    EXPECT_GT(blurReports, 2 * 20);  // the halation's blur and the focus blur each report per row
}

// ---- the step on the global pool

using TestSupport::PoolThreads;

TEST_F(Focus, TheSamplesDoNotDependOnThePoolSize)
{
    // Halation, a lens-shaped blur and sharpening at once, on images large enough to be shared out; one
    // sharpening radius takes the direct kernel, the other the recursive filter.
    Document(1200, 900);
    PixelOrganization argb = PixelOrganization::RGBA();
    argb.alphaLast = 0;
    // On a mean side of 1050 the radius 10 gives 1050 * 0.0025 * 0.1 = 0.26, under the floor of
    // 0.4, while 60 gives 1.575, or 0.79 at scale 2.
    for (double radius : {10.0, 60.0})
        for (const PixelOrganization& o : {PixelOrganization::RGB(), PixelOrganization::RGBA(), argb}) {
            Render<unsigned char> r = Off(1200, 900, 2.0);
            r.Set("CFbo", 70).Set("CFbr", 20.0).Set("CFlb", 60).Set("CFsa", 60.0).Set("CFsr", radius);
            r.Set("CFst", 5.0).Set("IRho", 80).Set("IRhg", 40.0);
            auto make = [&o] {
                return TestImages::Make<float>(o, IntRect(0, 0, 600, 450), [&o](int x, int y, int c) {
                    // Scatters fully transparent pixels over the image, so that taking alpha out
                    // and putting it back meets zeros in whatever way the rows are shared out.
                    if (o.hasAlpha && c == o.AlphaIndex()) return (x + 2 * y) % 7 == 0 ? 0.0f : Pattern(x, y, c);
                    return Pattern(x, y, c);
                });
            };
            ImagePtr single = make();
            {
                // The run with one thread is the reference. A result that depended on how the rows
                // are split, or on a neighbour's rows already being changed, would differ with 3
                // or 8 threads.
                PoolThreads pool(1);
                RunFocus(r, *single, false);
            }
            for (int threads : {3, 8}) {
                PoolThreads pool(threads);
                ImagePtr img = make();
                RunFocus(r, *img, false);
                EXPECT_TRUE(TestImages::SameSamples(*img, *single))
                    << "radius " << radius << " samples " << o.samplesPerPixel << " threads " << threads;
            }
        }
}

TEST_F(Focus, ProgressRisesThroughTheWholeStepOnManyThreads)
{
    PoolThreads pool(8);
    Render<unsigned char> r = Off(1200, 900);
    Document(1200, 900);
    r.Set("CFbo", 50).Set("CFbr", 20.0).Set("CFsa", 50.0).Set("IRho", 60).Set("IRhg", 50.0);
    auto img = Photo(PixelOrganization::RGB(), IntRect(0, 0, 600, 450));
    RecordingSink sink;
    ProgressRange blur(&sink, 0.0, 0.5), sharpen(&sink, 0.5, 1.0);
    BlurAndSharpen(&r.rp, blur, sharpen, *img, false);
    ASSERT_FALSE(sink.values.empty());
    EXPECT_GE(sink.values.front(), 0.0);
    // The last report has to be the end of the second range, so a progress bar fed by it finishes.
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
    // Equal neighbours are allowed but no step back, although rows may finish in any order on
    // eight threads.
    for (size_t i = 1; i < sink.values.size(); ++i) ASSERT_GE(sink.values[i], sink.values[i - 1]) << i;
}

}  // namespace

// Where only part of the image is kept, that part gets the samples of the whole step; the blur and halation still
// draw on the rest.
TEST_F(Focus, AKeptPartGetsTheSamplesOfTheWholeStep)
{
    Document(1200, 900);
    PixelOrganization argb = PixelOrganization::RGBA();
    argb.alphaLast = 0;
    // The kept part lies well inside the image on all four sides, so the blur and the glow have to
    // read samples beyond it.
    const IntRect area(0, 0, 160, 120), kept(30, 25, 130, 95);
    for (bool brightnessOnly : {false, true})
        for (bool halation : {false, true})
            for (const PixelOrganization& o : {PixelOrganization::RGB(), PixelOrganization::Gray(), argb}) {
                Render<unsigned char> r = Off(1200, 900);
                r.Set("CFbo", 70).Set("CFbr", 20.0).Set("CFlb", 60).Set("CFsa", 60.0).Set("CFsr", 40.0);
                r.Set("CFsl", brightnessOnly).Set("IRho", 80).Set("IRhg", 40.0);
                auto make = [&o, &area] {
                    return TestImages::Make<float>(o, area, [&o](int x, int y, int c) {
                        if (o.hasAlpha && c == o.AlphaIndex()) return (x + 2 * y) % 7 == 0 ? 0.0f : Pattern(x, y, c);
                        return Pattern(x, y, c);
                    });
                };
                ImagePtr whole = make(), part = make();
                RunFocus(r, *whole, !halation);
                ProgressRange blur(nullptr, 0, 0.5), sharpen(nullptr, 0.5, 1);
                // The same parameters and source as for the whole image, with the kept rectangle
                // added. Samples outside it are not compared, so their content is left open.
                BlurAndSharpen(&r.rp, blur, sharpen, *part, !halation, kept);
                // Counts the differences instead of stopping at the first, so a failure shows
                // whether a few edge samples or the whole part is off.
                long differ = 0;
                for (int y = kept.top; y < kept.bottom; ++y)
                    for (int x = kept.left; x < kept.right; ++x)
                        for (int c = 0; c < o.samplesPerPixel; ++c)
                            differ += whole->PixelAt(x, y)[c] != part->PixelAt(x, y)[c];
                EXPECT_EQ(differ, 0) << "brightness only " << brightnessOnly << " halation " << halation
                                     << " samples " << o.samplesPerPixel;
            }
}
