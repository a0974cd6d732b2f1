/*
 * Checks the Gaussian blur against independent, slow readings of its own definition. Small sigmas
 * go through a 5 x 5 kernel, larger ones through a recursive filter run over rows and then
 * columns, and the tests pin where one takes over from the other. Deterministic noise images are
 * blurred in place and compared with the output of ReferenceDirect or ReferenceRecursive, across
 * pixel layouts, pool sizes and vector widths. Other tests cover what surrounds the arithmetic:
 * progress values, aborts, refused allocations, views into larger images and mixing the blur
 * straight into its source. Pool size, vector width and memory counters are shared state, so the
 * tests set them through scoped objects or explicit resets.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "effects/GaussianBlur.h"
#include "image/RenderExceptions.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/FloatBits.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/TestAbort.h"

namespace {

using TestSupport::NeverAbort;
using TestSupport::AbortAfter;
using TestSupport::RecordingSink;

using ImagePtr = boost::shared_ptr<Image<float>>;

// A pure function of its arguments, so an image built twice from the same bounds holds the same
// samples. Tests rely on this when they rebuild an input instead of keeping a copy of it.
float Noise(int x, int y, int c)
{
    // The arithmetic is unsigned so that large products and negative coordinates wrap around
    // instead of overflowing. Multiplication binds tighter than ^, so three products are combined.
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^
                 static_cast<unsigned>(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The remainder lies in 0 to 9999, which gives samples from 0 to 0.9999 in steps of 1/10000.
    return static_cast<float>(h % 10000u) / 10000.0f;
}

ImagePtr NoiseImage(const PixelOrganization& o, const IntRect& r)
{
    return TestImages::Make<float>(o, r, [](int x, int y, int c) { return Noise(x, y, c); });
}

ImagePtr Copy(const Image<float>& img)
{
    // Reads by the image's own coordinates and keeps its bounds, so a copy of a view is a
    // standalone image addressed like the view.
    return TestImages::Make<float>(img.Organization(), img.Bounds(),
                                   [&img](int x, int y, int c) { return img.PixelAt(x, y)[c]; });
}

using TestSupport::PoolThreads;

// Lets the blur use 4-double vectors (where the processor has them) or not, for a scope.
class VectorWidth {
public:
    explicit VectorWidth(bool wide) { gaussian_blur_detail::AllowWideVectors(wide); }
    // Switches wide vectors back on whatever the setting was before. Scopes must therefore not
    // nest: the end of an inner one would turn them on for the rest of an outer one that had them
    // off.
    ~VectorWidth() { gaussian_blur_detail::AllowWideVectors(true); }
    // A copy would have its own destructor and end the setting early, so copying is ruled out.
    VectorWidth(const VectorWidth&) = delete;
    VectorWidth& operator=(const VectorWidth&) = delete;
};

// Runs an in-place blur that no abort interrupts, with progress mapped to the range 0 to 1. Tests
// that need an abort or another range call GaussianBlur directly.
KvResult Blur(Image<float>& img, double sigma, bool extend = true, ProgressUpdateSink* sink = nullptr)
{
    NeverAbort never;
    return GaussianBlur(img, sigma, never, extend, sink, 0.0, 1.0);
}

TEST(GaussianBlur, PathFollowsSigma)
{
    struct Case {
        double sigma;
        GaussianBlurPath path;
    };
    // Both limits belong to the upper side: 0.01 is already Direct and 0.5 already Recursive.
    // Negative values and NaN must select no path at all.
    const Case cases[] = {{-1.0, GaussianBlurPath::None},
                          {0.0, GaussianBlurPath::None},
                          {0.009, GaussianBlurPath::None},
                          {0.01, GaussianBlurPath::Direct},
                          {0.3, GaussianBlurPath::Direct},
                          {0.4999, GaussianBlurPath::Direct},
                          {0.5, GaussianBlurPath::Recursive},
                          {2.5, GaussianBlurPath::Recursive},
                          {100.0, GaussianBlurPath::Recursive},
                          {std::numeric_limits<double>::quiet_NaN(), GaussianBlurPath::None}};
    for (const Case& k : cases) EXPECT_EQ(ChooseGaussianBlurPath(k.sigma), k.path) << k.sigma;
}

TEST(GaussianBlur, ThePathShowsInWhatItDoes)
{
    // Each path reports differently: none at all, once per row, once per line and channel.
    const IntRect r(3, -2, 13, 5);
    const struct {
        double sigma;
        // The bounds are 10 wide and 7 high. The direct path reports its 7 rows; the recursive one
        // reports 10 + 7 lines for each of 4 channels, which makes 68.
        size_t reports;
    } cases[] = {{0.009, 0u}, {0.01, 7u}, {0.49, 7u}, {0.5, 4u * (10 + 7)}, {2.5, 4u * (10 + 7)}};
    for (const auto& k : cases) {
        ImagePtr img = NoiseImage(PixelOrganization::RGBA(), r);
        ImagePtr before = Copy(*img);
        RecordingSink sink;
        EXPECT_EQ(Blur(*img, k.sigma, true, &sink).code, KV_RESULT_SUCCESS);
        EXPECT_EQ(sink.values.size(), k.reports) << k.sigma;
        if (k.sigma < 0.01) {
            EXPECT_TRUE(TestImages::SameSamples(*img, *before));
        }
        // Alpha is blurred only on the recursive path.
        bool alphaChanged = false;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) alphaChanged |= img->PixelAt(x, y)[3] != before->PixelAt(x, y)[3];
        // Noise alpha makes this a real test in both directions: it must survive the direct path
        // exactly, and at least one sample must change on the recursive one.
        EXPECT_EQ(alphaChanged, k.sigma >= 0.5) << k.sigma;
    }
}

TEST(GaussianBlur, RecursiveCoefficients)
{
    // Below 2.5 the small-sigma formula: q = 3.97156 - 4.14554 * sqrt(1 - 0.26891 * 0.5).
    EXPECT_NEAR(RecursiveGaussianFor(0.5).q, 0.1147705, 1e-6);
    // With sigma 2 the root is sqrt(1 - 0.53782) = 0.67984, and 3.97156 - 4.14554 * 0.67984 gives
    // 1.15326.
    EXPECT_NEAR(RecursiveGaussianFor(2.0).q, 1.1532635, 1e-6);
    // From 2.5 on the straight line: 0.98711 * 2.5 - 0.96330.
    EXPECT_NEAR(RecursiveGaussianFor(2.5).q, 1.504475, 1e-12);
    EXPECT_NEAR(RecursiveGaussianFor(10.0).q, 8.90780, 1e-12);
    const RecursiveGaussianCoefficients k = RecursiveGaussianFor(2.5);
    const double q = 1.504475;
    EXPECT_NEAR(k.b0, 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q, 1e-12);
    EXPECT_NEAR(k.b3, 0.422205 * q * q * q, 1e-12);
    // The gain for a constant input is 1: if the three previous outputs and the input all equal v,
    // the next output is v again. Flat areas and the constant padding depend on this.
    EXPECT_NEAR(k.B + (k.b1 + k.b2 + k.b3) / k.b0, 1.0, 1e-15);
}

TEST(GaussianBlur, PadLengths)
{
    struct Case {
        double sigma;
        bool extend;
        int pad;
    };
    // With extension the expected pads fit six sigma with a floor of 10: 1.75 gives 10.5 and is
    // expected as 11, while 0.5 gives 3 and is raised to 10. Without extension they fit three
    // sigma with a floor of 3, which is the number of earlier samples the recursion reads.
    const Case cases[] = {{1.0, true, 10},  {3.0, true, 18},  {0.5, true, 10},   {1.75, true, 11},
                          {100.0, true, 600}, {1.0, false, 3}, {3.0, false, 9},  {0.5, false, 3}};
    for (const Case& k : cases) EXPECT_EQ(GaussianBlurPadLength(k.sigma, k.extend), k.pad) << k.sigma;
    // Six times 1e12 does not fit an int, so the length has to be refused before any conversion.
    // The refusal takes the form of a failed allocation, which is what callers see from Blur as
    // well.
    EXPECT_THROW(GaussianBlurPadLength(1e12, true), std::bad_alloc);
    EXPECT_THROW(GaussianBlurPadLength(std::numeric_limits<double>::infinity(), true), std::bad_alloc);
}

TEST(GaussianBlur, AbsurdSigmaIsARefusedAllocation)
{
    ImagePtr img = TestImages::Flat<float>(PixelOrganization::Gray(), IntRect(0, 0, 8, 8), 0.5f);
    EXPECT_THROW(Blur(*img, 1e300), std::bad_alloc);
    // The refusal must come before any sample is written.
    EXPECT_EQ(img->PixelAt(3, 3)[0], 0.5f);
}

TEST(GaussianBlur, ConstantImagesStayConstant)
{
    // The first two values take the direct path, the rest the recursive one. At 40 the padding of
    // 240 samples is far longer than either side of the 45 x 24 image.
    for (double sigma : {0.2, 0.45, 0.5, 1.0, 2.5, 7.0, 40.0}) {
        ImagePtr img = TestImages::Flat<float>(PixelOrganization::RGBA(), IntRect(-5, 7, 40, 31), 0.37f);
        Blur(*img, sigma);
        // The tolerance is a few float steps at 0.37, enough for rounding but not for a kernel or
        // recursion whose weights fail to sum to 1.
        for (int y = 7; y < 31; ++y)
            for (int x = -5; x < 40; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(img->PixelAt(x, y)[c], 0.37f, 2e-7f) << sigma;
    }
}

TEST(GaussianBlur, ThinImagesOnlyTakeTheDirectPath)
{
    // Each of these has at least one side of 3 samples or fewer, the size up to which the
    // recursive path leaves an image alone, even when the other side is long enough.
    for (const IntRect& r : {IntRect(0, 0, 3, 20), IntRect(0, 0, 20, 3), IntRect(0, 0, 1, 1)}) {
        ImagePtr img = NoiseImage(PixelOrganization::RGB(), r);
        ImagePtr before = Copy(*img);
        Blur(*img, 0.5);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
        Blur(*img, 5.0);
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
        // Nothing to filter, so not even a sigma too large for any line is refused.
        EXPECT_NO_THROW(Blur(*img, 1e300));
        EXPECT_TRUE(TestImages::SameSamples(*img, *before));
        Blur(*img, 0.4);
        // The direct path has no minimum size. Only the 1 x 1 image comes out unchanged, because
        // all 25 kernel positions reflect onto its single pixel and the weights sum to 1.
        EXPECT_EQ(TestImages::SameSamples(*img, *before), r.Width() == 1 && r.Height() == 1);
    }
}

// The direct kernel is the product of two normalised 1-D kernels of weights exp(-d^2 / (2 sigma^2)).
double Kernel1D(double sigma, int d)
{
    double sum = 0;
    // Unary minus binds before the product, so -i * i is -(i * i). With sigma 0.4 the five terms
    // add up to about 1.0879, giving a centre weight of 0.9192 and 0.0404 for each direct
    // neighbour.
    for (int i = -2; i <= 2; ++i) sum += std::exp(-i * i / (2 * sigma * sigma));
    return std::exp(-d * d / (2 * sigma * sigma)) / sum;
}

TEST(GaussianBlur, DirectKernelWeights)
{
    const double sigma = 0.4;
    // A single lit pixel turns the result into a picture of the kernel itself. From the centre of
    // a 9 x 9 image the kernel's reach of 2 ends well inside the edges, so reflection plays no
    // part.
    ImagePtr img = TestImages::Make<float>(PixelOrganization::Gray(), IntRect(0, 0, 9, 9),
                                           [](int x, int y, int) { return x == 4 && y == 4 ? 1.0f : 0.0f; });
    Blur(*img, sigma);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const int dx = x - 4, dy = y - 4;
            // Beyond two pixels the expected value is exactly 0, which also pins the kernel's
            // radius.
            const double expected =
                std::abs(dx) <= 2 && std::abs(dy) <= 2 ? Kernel1D(sigma, dx) * Kernel1D(sigma, dy) : 0.0;
            EXPECT_NEAR(img->PixelAt(x, y)[0], expected, 1e-7) << x << "," << y;
        }
}

TEST(GaussianBlur, DirectEdgesMirrorWithoutRepeatingTheFarSide)
{
    // One row, values 0, 1, 2, 3: outside the left edge the columns read 0 then 1 (first column
    // repeated), outside the right edge 2 then 1 (second- and third-to-last).
    const double sigma = 0.45;
    // Every row is alike, so the vertical half of the kernel changes nothing and the
    // one-dimensional sums below hold. With a single row, all vertical positions reflect back onto
    // that row.
    for (int rows : {1, 5}) {
        ImagePtr img = TestImages::Make<float>(PixelOrganization::Gray(), IntRect(10, 0, 14, rows),
                                               [](int x, int, int) { return static_cast<float>(x - 10); });
        Blur(*img, sigma);
        // These are the samples read at offsets -2 to 2 around the first column, and below around
        // the last one. The middle entry is the pixel itself: 0 on the left, 3 on the right.
        const int left[5] = {1, 0, 0, 1, 2};
        const int right[5] = {1, 2, 3, 2, 1};
        double l = 0, rr = 0;
        for (int i = 0; i < 5; ++i) {
            l += Kernel1D(sigma, i - 2) * left[i];
            rr += Kernel1D(sigma, i - 2) * right[i];
        }
        for (int y = 0; y < rows; ++y) {
            EXPECT_NEAR(img->PixelAt(10, y)[0], l, 2e-6);
            EXPECT_NEAR(img->PixelAt(13, y)[0], rr, 2e-6);
        }
    }
    // Without edge extension the outside is 0.
    ImagePtr flat = TestImages::Flat<float>(PixelOrganization::Gray(), IntRect(0, 0, 6, 6), 1.0f);
    Blur(*flat, sigma, false);
    // At the corner, three of the five weights along each axis fall inside. The kernel is not
    // renormalised for the missing ones, so the corner darkens: at sigma 0.45 inside is about
    // 0.928 and the pixel about 0.86.
    const double inside = Kernel1D(sigma, 0) + Kernel1D(sigma, 1) + Kernel1D(sigma, 2);
    EXPECT_NEAR(flat->PixelAt(0, 0)[0], inside * inside, 1e-6);
    EXPECT_NEAR(flat->PixelAt(3, 3)[0], 1.0, 1e-6);
}

TEST(GaussianBlur, DirectPathKeepsAlphaAndTransparentPixels)
{
    const IntRect r(0, 0, 6, 5);
    ImagePtr img = TestImages::Make<float>(PixelOrganization::RGBA(), r, [](int x, int y, int c) {
        // One fully transparent pixel sits among partly opaque ones, whose alpha runs from 0.25 to
        // 0.75 by column.
        if (c == 3) return (x == 2 && y == 2) ? 0.0f : 0.25f + 0.1f * x;
        return Noise(x, y, c);
    });
    ImagePtr before = Copy(*img);
    Blur(*img, 0.4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(img->PixelAt(x, y)[3], before->PixelAt(x, y)[3]);
    // The transparent pixel keeps its colour samples as well as its alpha. Its right-hand
    // neighbour, checked next, shows that the blur did run around it.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(img->PixelAt(2, 2)[c], before->PixelAt(2, 2)[c]);
    EXPECT_NE(img->PixelAt(3, 2)[0], before->PixelAt(3, 2)[0]);
}

TEST(GaussianBlur, DirectPathStopsAtARowAndReleasesItsMemory)
{
    TestMemory::Reset();
    const IntRect r(0, 0, 8, 6);
    ImagePtr img = NoiseImage(PixelOrganization::RGB(), r);
    ImagePtr before = Copy(*img);
    // Taken once both images exist, so an equal count after the blur means that it gave back every
    // block it took, even though it was stopped.
    const size_t live = TestMemory::Get().liveBlocks;
    AbortAfter abort(3);
    RecordingSink sink;
    // An abort on the direct path still returns success and leaves a partly blurred image. The
    // recursive path throws instead.
    EXPECT_EQ(GaussianBlur(*img, 0.4, abort, true, &sink, 0.0, 1.0).code, KV_RESULT_SUCCESS);
    EXPECT_EQ(TestMemory::Get().liveBlocks, live);
    ASSERT_EQ(sink.values.size(), 3u);
    // Three rows are allowed through, so three of six are reported. Row 2 is the last one blurred
    // and row 3 the first left alone, which the loop below checks.
    EXPECT_DOUBLE_EQ(sink.values.back(), 3.0 / 6.0);
    for (int x = 0; x < 8; ++x) {
        EXPECT_NE(img->PixelAt(x, 2)[0], before->PixelAt(x, 2)[0]);
        EXPECT_EQ(img->PixelAt(x, 3)[0], before->PixelAt(x, 3)[0]);
    }

    // Rows wide enough to be shared out in bands: no memory for the rows next to the bands' boundaries
    // gives std::bad_alloc and nothing changed.
    {
        PoolThreads pool(4);
        ImagePtr wide = NoiseImage(PixelOrganization::RGB(), IntRect(0, 0, 11000, 40));
        ImagePtr untouched = Copy(*wide);
        // Set up after both images exist, so that the refused allocation falls on the blur and not
        // on the test's own data.
        auto failing = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_THROW(Blur(*wide, 0.3), std::bad_alloc);
        EXPECT_TRUE(TestImages::SameSamples(*wide, *untouched));
    }
    // The counters are reached through static calls and outlive this test, so they are cleared
    // again for whichever runs next.
    TestMemory::Reset();
}

TEST(GaussianBlur, RecursivePathAbortsByThrowing)
{
    ImagePtr img = NoiseImage(PixelOrganization::RGB(), IntRect(0, 0, 12, 9));
    // The image has 9 rows in 3 channels, hence 27 row lines. Thirty permitted polls put the abort
    // in the column pass, at its fourth line.
    AbortAfter abort(30);
    EXPECT_THROW(GaussianBlur(*img, 1.5, abort, true, nullptr, 0.0, 1.0), RenderAbortException);
    EXPECT_EQ(abort.calls, 31);  // one test before each line, reports or not
}

TEST(GaussianBlur, RecursiveProgressRisesOncePerLine)
{
    // The rows of every channel take the first half of the range, the columns the second; each line
    // reports the lines begun before it.
    const IntRect r(0, 0, 8, 4);
    ImagePtr img = NoiseImage(PixelOrganization::RGB(), r);
    RecordingSink sink;
    NeverAbort never;
    GaussianBlur(*img, 1.0, never, true, &sink, 0.2, 0.8);
    // There are 3 x 4 = 12 row lines and 3 x 8 = 24 column lines. Each half of the range is 0.3
    // wide, so a row line advances by 0.3 / 12 and a column line by 0.3 / 24.
    ASSERT_EQ(sink.values.size(), 3u * (4 + 8));
    EXPECT_DOUBLE_EQ(sink.values[0], 0.2);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.2 + 0.3 / 12);
    EXPECT_DOUBLE_EQ(sink.values[12], 0.5);
    EXPECT_DOUBLE_EQ(sink.values[13], 0.5 + 0.3 / 24);
    for (size_t i = 1; i < sink.values.size(); ++i) EXPECT_GT(sink.values[i], sink.values[i - 1]);
    // Lines are reported as they begin, so the end of the range is not reached: the last value is
    // 0.5 + 0.3 * 23 / 24 = 0.7875.
    EXPECT_LT(sink.values.back(), 0.8);
}

// The recursion of one line written out plainly, as the blur defines it.
void ReferenceLine(std::vector<float>& line, double sigma, bool extend)
{
    const RecursiveGaussianCoefficients k = RecursiveGaussianFor(sigma);
    const int n = GaussianBlurPadLength(sigma, extend);
    const int L = static_cast<int>(line.size());
    // The line sits in the middle of both buffers with n samples of padding on each side: w takes
    // the forward pass, o the backward one.
    std::vector<double> w(L + 2 * n, 0.0), o(L + 2 * n, 0.0);
    for (int i = 0; i < n; ++i) {
        w[i] = extend ? line.front() : 0.0;
        w[n + L + i] = extend ? line.back() : 0.0;
    }
    for (int i = 0; i < L; ++i) w[n + i] = line[i];
    // Works in place: w[i] on the right is still the raw input while the three before it are
    // already filtered. Starting at n needs n >= 3, and the left padding serves as unfiltered
    // history. Because the gain is 1, that history is already the steady state for an extended
    // edge. Keep the grouping of the terms, since another order can round differently.
    for (int i = n; i < L + 2 * n; ++i)
        w[i] = k.B * w[i] + (k.b1 * w[i - 1] + k.b2 * w[i - 2] + k.b3 * w[i - 3]) / k.b0;
    // The backward pass needs three later outputs to start from, and takes them from the forward
    // result at the far end of the right padding.
    for (int i = L + 2 * n - 3; i < L + 2 * n; ++i) o[i] = w[i];
    // Stops at n because nothing in the left padding is read afterwards.
    for (int i = L + 2 * n - 4; i >= n; --i)
        o[i] = k.B * w[i] + (k.b1 * o[i + 1] + k.b2 * o[i + 2] + k.b3 * o[i + 3]) / k.b0;
    // Values stay double within a line and are narrowed to float only here. The column pass
    // therefore starts from row results already rounded to float, which an exact comparison
    // depends on.
    for (int i = 0; i < L; ++i) line[i] = static_cast<float>(o[n + i]);
}

TEST(GaussianBlur, RecursivePathFollowsItsDefinitionExactly)
{
    // Sizes that leave lines outside the batches the filter runs side by side.
    for (bool extend : {true, false}) {
        for (double sigma : {0.7, 3.3}) {
            // The area is 19 x 11, with a negative left edge so that a mix-up of coordinates and
            // offsets would show.
            const IntRect r(-3, 2, 16, 13);
            ImagePtr img = NoiseImage(PixelOrganization::RGBA(), r);
            ImagePtr ref = Copy(*img);
            Blur(*img, sigma, extend);
            for (int c = 0; c < 4; ++c) {
                // The order matters for exact equality: a channel's rows are finished and written
                // back before its first column is read.
                for (int y = r.top; y < r.bottom; ++y) {
                    std::vector<float> line;
                    for (int x = r.left; x < r.right; ++x) line.push_back(ref->PixelAt(x, y)[c]);
                    ReferenceLine(line, sigma, extend);
                    for (int x = r.left; x < r.right; ++x) ref->PixelAt(x, y)[c] = line[x - r.left];
                }
                for (int x = r.left; x < r.right; ++x) {
                    std::vector<float> line;
                    for (int y = r.top; y < r.bottom; ++y) line.push_back(ref->PixelAt(x, y)[c]);
                    ReferenceLine(line, sigma, extend);
                    for (int y = r.top; y < r.bottom; ++y) ref->PixelAt(x, y)[c] = line[y - r.top];
                }
            }
            EXPECT_TRUE(TestImages::SameSamples(*img, *ref)) << sigma << " " << extend;
        }
    }
}

// ---- the blur against a plain serial reading of its definition, at several pool sizes

// Every sample channel alike: each row, then each column, filtered as one line.
void ReferenceRecursive(Image<float>& img, double sigma, bool extend)
{
    const IntRect r = img.Bounds();
    // Filtering happens only when both sides exceed 3 samples; otherwise the image stays as it is.
    if (r.Width() <= 3 || r.Height() <= 3) return;
    // Runs over all samples of a pixel, alpha included, with no weighting of colour by alpha.
    for (int c = 0; c < img.SamplesPerPixel(); ++c) {
        for (int y = r.top; y < r.bottom; ++y) {
            std::vector<float> line;
            for (int x = r.left; x < r.right; ++x) line.push_back(img.PixelAt(x, y)[c]);
            ReferenceLine(line, sigma, extend);
            for (int x = r.left; x < r.right; ++x) img.PixelAt(x, y)[c] = line[x - r.left];
        }
        for (int x = r.left; x < r.right; ++x) {
            std::vector<float> line;
            for (int y = r.top; y < r.bottom; ++y) line.push_back(img.PixelAt(x, y)[c]);
            ReferenceLine(line, sigma, extend);
            for (int y = r.top; y < r.bottom; ++y) img.PixelAt(x, y)[c] = line[y - r.top];
        }
    }
}

// Outside a side of n samples, offset d reflects with period 2n - 1: the near edge is repeated
// (-1 reads 0, -2 reads 1), the far one is not (n reads n - 2).
int Reflect(int d, int n)
{
    const int period = 2 * n - 1;
    // The remainder of a negative number is negative in C++, so the period is added and the
    // remainder taken again. For n = 4 the period is 7: -1 becomes 6 and then 8 - 2 - 6 = 0, while
    // 4 stays 4 and becomes 2. A coordinate inside the image maps to itself.
    const int m = ((d % period) + period) % period;
    return m < n ? m : 2 * n - 2 - m;
}

// The 5 x 5 kernel: weights exp(-(di^2 + dj^2) / (2 sigma^2)), the exponent taken as a product with
// 1 / (2 sigma^2), normalised by their sum; each colour sample sums weight x neighbour from 0, rows of
// the kernel outer. Alpha, and every sample of a pixel whose alpha is 0, stay.
void ReferenceDirect(Image<float>& img, double sigma, bool extend)
{
    const IntRect r = img.Bounds();
    const PixelOrganization o = img.Organization();
    const double inverse = 1.0 / (2.0 * (sigma * sigma));
    double w[5][5];
    double sum = 0.0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const double di = 2 - i, dj = 2 - j;
            w[i][j] = std::exp(-(di * di + dj * dj) * inverse);
            sum += w[i][j];
        }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) w[i][j] /= sum;
    // Every neighbour is read from this untouched copy; reading from img would pick up pixels
    // already blurred.
    ImagePtr source = Copy(img);
    auto at = [&](int x, int y, int c) -> float {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return source->PixelAt(x, y)[c];
        if (!extend) return 0.0f;
        // Each axis reflects independently, so a position past a corner folds back in both
        // directions, and one past a single edge keeps its other coordinate.
        return source->PixelAt(r.left + Reflect(x - r.left, r.Width()), r.top + Reflect(y - r.top, r.Height()))[c];
    };
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // Only the transparent pixel's own result is skipped. Its colours still count in the
            // sums of its neighbours, since the lookup above takes no notice of alpha.
            if (o.hasAlpha && source->PixelAt(x, y)[o.AlphaIndex()] == 0.0f) continue;
            for (int c = 0; c < o.colorChannels; ++c) {
                const int ci = o.ColorIndex(c);
                double acc = 0.0;
                for (int j = 0; j < 5; ++j)
                    for (int i = 0; i < 5; ++i) acc += w[i][j] * at(x + i - 2, y + j - 2, ci);
                img.PixelAt(x, y)[ci] = static_cast<float>(acc);
            }
        }
}

struct OrganizationCase {
    const char* name;
    PixelOrganization organization;
};

std::vector<OrganizationCase> Organizations()
{
    PixelOrganization argb = PixelOrganization::RGBA();
    // Puts alpha in front of the colours, which catches code that takes it to be the last sample
    // instead of asking for its index.
    argb.alphaLast = 0;
    return {{"gray", PixelOrganization::Gray()},
            {"gray+alpha", PixelOrganization::Make(COLOR_SPACE_GRAY, 1, true)},
            {"RGB", PixelOrganization::RGB()},
            {"RGBA", PixelOrganization::RGBA()},
            {"ARGB", argb},
            {"CMYK+alpha", PixelOrganization::Make(COLOR_SPACE_CMYK, 4, true)}};
}

// Noise with alpha 0 at every fifth pixel or so, and an exact 0 and 1 here and there.
ImagePtr CaseImage(const PixelOrganization& o, const IntRect& r)
{
    return TestImages::Make<float>(o, r, [&o](int x, int y, int c) {
        // The rule also holds left of the origin, since the remainder of a negative multiple of 5
        // is 0 too: x = -1 with y = 3 gives alpha 0.
        if (o.hasAlpha && c == o.AlphaIndex()) return (x * 3 + y) % 5 == 0 ? 0.0f : Noise(x, y, c);
        const float v = Noise(x, y, c);
        return v < 0.05f ? 0.0f : (v > 0.95f ? 1.0f : v);
    });
}

TEST(GaussianBlur, GivesTheSamplesOfItsDefinitionAtAnyPoolSize)
{
    // Lines of 4 to 20 samples and sizes that are no multiple of 16, away from the origin.
    const IntRect sizes[] = {IntRect(0, 0, 4, 20),   IntRect(-7, 3, 13, 7),    IntRect(5, -9, 22, 8),
                             IntRect(0, 0, 33, 19),  IntRect(-2, -2, 3, 37),   IntRect(11, 4, 82, 49)};
    const double sigmas[] = {0.3, 0.45, 0.6, 2.5, 7.0};
    for (const OrganizationCase& o : Organizations())
        for (const IntRect& r : sizes)
            for (double sigma : sigmas)
                for (bool extend : {true, false}) {
                    // The expected image is computed once per combination and shared by the six
                    // runs below, which differ only in thread count and vector width and so must
                    // agree with each other too.
                    ImagePtr expected = CaseImage(o.organization, r);
                    if (sigma < 0.5)
                        ReferenceDirect(*expected, sigma, extend);
                    else
                        ReferenceRecursive(*expected, sigma, extend);
                    for (int threads : {1, 3, 8})
                        for (bool wide : {true, false}) {
                            // Both objects live for one iteration, so each blur runs under exactly
                            // one pool size and one vector setting.
                            PoolThreads pool(threads);
                            VectorWidth width(wide);
                            ImagePtr img = CaseImage(o.organization, r);
                            EXPECT_EQ(Blur(*img, sigma, extend).code, KV_RESULT_SUCCESS);
                            ASSERT_TRUE(TestImages::SameSamples(*img, *expected))
                                << o.name << " " << r.Width() << "x" << r.Height() << " sigma " << sigma
                                << " extend " << extend << " threads " << threads << " wide " << wide;
                        }
                }
}

TEST(GaussianBlur, BlursAViewInsideALargerImageAlone)
{
    // Rows of the view lie further apart than its width: the parent's samples around it stay.
    const IntRect parentArea(0, 0, 61, 40);
    const IntRect viewArea(7, 5, 50, 33);
    for (double sigma : {0.3, 3.0}) {
        PoolThreads pool(4);
        ImagePtr parent = CaseImage(PixelOrganization::RGB(), parentArea);
        ImagePtr expected = Copy(*parent);
        {
            // A window onto expected: what is written through it below must land in the full-size
            // image that is compared at the end.
            Image<float> part(*expected, viewArea);
            // The reference runs on a detached copy of the window, so it reflects at the window's
            // edges and cannot draw on the surrounding samples. The blur of the view has to do the
            // same.
            ImagePtr alone = Copy(part);
            sigma < 0.5 ? ReferenceDirect(*alone, sigma, true) : ReferenceRecursive(*alone, sigma, true);
            for (int y = viewArea.top; y < viewArea.bottom; ++y)
                for (int x = viewArea.left; x < viewArea.right; ++x)
                    for (int c = 0; c < 3; ++c) part.PixelAt(x, y)[c] = alone->PixelAt(x, y)[c];
        }
        Image<float> view(*parent, viewArea);
        Blur(view, sigma);
        EXPECT_TRUE(TestImages::SameSamples(*parent, *expected)) << sigma;
    }
}

TEST(GaussianBlur, LargeImagesGiveTheSamplesOfTheirDefinitionOnManyThreads)
{
    // Large enough for the lines and rows to be shared out in many runs; the long thin ones in bands of one
    // or two rows.
    const struct {
        PixelOrganization organization;
        IntRect bounds;
    } cases[] = {{PixelOrganization::RGB(), IntRect(-5, 3, 697, 303)},
                 {PixelOrganization::RGBA(), IntRect(-5, 3, 697, 303)},
                 {PixelOrganization::Gray(), IntRect(0, 0, 11000, 9)},
                 {PixelOrganization::RGBA(), IntRect(0, 0, 9000, 5)}};
    for (const auto& k : cases)
        for (double sigma : {0.3, 2.5, 40.0})
            for (bool extend : {true, false}) {
                ImagePtr expected = CaseImage(k.organization, k.bounds);
                sigma < 0.5 ? ReferenceDirect(*expected, sigma, extend) : ReferenceRecursive(*expected, sigma, extend);
                for (int threads : {1, 8})
                    for (bool wide : {true, false}) {
                        PoolThreads pool(threads);
                        VectorWidth width(wide);
                        ImagePtr img = CaseImage(k.organization, k.bounds);
                        Blur(*img, sigma, extend);
                        ASSERT_TRUE(TestImages::SameSamples(*img, *expected))
                            << k.organization.samplesPerPixel << " " << k.bounds.Width() << "x" << k.bounds.Height()
                            << " sigma " << sigma << " extend " << extend << " threads " << threads << " wide "
                            << wide;
                    }
            }
}

TEST(GaussianBlur, ProgressRisesOnManyThreads)
{
    PoolThreads pool(8);
    for (double sigma : {0.3, 3.0}) {
        ImagePtr img = NoiseImage(PixelOrganization::RGB(), IntRect(0, 0, 700, 300));
        RecordingSink sink;
        NeverAbort never;
        GaussianBlur(*img, sigma, never, true, &sink, 0.25, 0.75);
        // Stops here on an empty list, because front() and back() below are undefined for one.
        ASSERT_FALSE(sink.values.empty()) << sigma;
        EXPECT_GE(sink.values.front(), 0.25) << sigma;
        EXPECT_LE(sink.values.back(), 0.75) << sigma;
        // Equal neighbours are accepted here, unlike in the test for a small image, and the number
        // of reports is left open. Only a step backwards fails.
        for (size_t i = 1; i < sink.values.size(); ++i) ASSERT_GE(sink.values[i], sink.values[i - 1]) << sigma;
    }
}

TEST(GaussianBlur, AnAbortOnManyThreadsLeavesAsBefore)
{
    PoolThreads pool(8);
    const IntRect r(0, 0, 700, 300);
    // Polls in the row pass, and in the column pass (after 300 x 3 row lines).
    for (int allowed : {0, 5, 400, 1500}) {
        ImagePtr img = NoiseImage(PixelOrganization::RGB(), r);
        AbortAfter abort(allowed);
        EXPECT_THROW(GaussianBlur(*img, 2.0, abort, true, nullptr, 0.0, 1.0), RenderAbortException) << allowed;
        // The exact count is not fixed: other threads may still poll between the first refusal and
        // the exception.
        EXPECT_GT(abort.calls, allowed);
    }
    // The direct path stops early with success, some rows blurred and others not.
    ImagePtr img = NoiseImage(PixelOrganization::RGB(), r);
    ImagePtr before = Copy(*img);
    AbortAfter abort(20);
    EXPECT_EQ(GaussianBlur(*img, 0.3, abort, true, nullptr, 0.0, 1.0).code, KV_RESULT_SUCCESS);
    int changed = 0, kept = 0;
    // The conditional selects one of the two counters and the increment applies to it. One sample
    // from the middle column stands for its whole row.
    for (int y = r.top; y < r.bottom; ++y) (img->PixelAt(350, y)[0] != before->PixelAt(350, y)[0] ? changed : kept)++;
    EXPECT_GT(changed, 0);
    EXPECT_GT(kept, 0);
}

struct ImpulseResponse {
    double sum = 0;
    double meanX = 0, meanY = 0;
    double worst = 0;  // largest difference from the sampled Gaussian, relative to its peak
};

// A unit impulse far from the edges, against a normalised 2-D Gaussian of referenceSigma.
ImpulseResponse Impulse(double sigma, double referenceSigma)
{
    // Always odd, so the impulse has a true centre, and it lies 8 sigma plus 10 pixels from each
    // edge. Sigma 2 gives 2 * 16 + 21 = 53 with the centre at 26, where padding and edges have
    // practically no influence.
    const int size = 2 * static_cast<int>(8 * sigma) + 21;
    const int c = size / 2;
    ImagePtr img = TestImages::Make<float>(PixelOrganization::Gray(), IntRect(0, 0, size, size),
                                           [c](int x, int y, int) { return x == c && y == c ? 1.0f : 0.0f; });
    Blur(*img, sigma);
    std::vector<double> g(size);
    double norm = 0;
    // Stores each weight and adds it to the norm in one expression. The blur above used sigma;
    // referenceSigma enters only here, so one blur can be held against a Gaussian of another
    // width.
    for (int i = 0; i < size; ++i) norm += g[i] = std::exp(-(i - c) * (i - c) / (2 * referenceSigma * referenceSigma));
    for (double& v : g) v /= norm;
    ImpulseResponse out;
    const double peak = g[c] * g[c];
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double v = img->PixelAt(x, y)[0];
            out.sum += v;
            // The means are not divided by the sum, which the caller separately expects to be 1. A
            // drift to one side, such as an unbalanced forward and backward pass, would move them
            // away from 0.
            out.meanX += v * (x - c);
            out.meanY += v * (y - c);
            out.worst = std::fmax(out.worst, std::fabs(v - g[x] * g[y]) / peak);
        }
    return out;
}

TEST(GaussianBlur, RecursivePathApproachesATrueGaussian)
{
    // The recursive filter is an approximation whose tails run a little wide; the tolerance still tells
    // its sigma from a Gaussian 15 % narrower or 20 % wider.
    const struct {
        double sigma;
        double tolerance;
    } cases[] = {{2.0, 0.08}, {8.0, 0.05}, {30.0, 0.03}};
    for (const auto& k : cases) {
        const ImpulseResponse r = Impulse(k.sigma, k.sigma);
        EXPECT_NEAR(r.sum, 1.0, 1e-4) << k.sigma;
        EXPECT_NEAR(r.meanX, 0.0, 1e-4) << k.sigma;
        EXPECT_NEAR(r.meanY, 0.0, 1e-4) << k.sigma;
        EXPECT_LT(r.worst, k.tolerance) << k.sigma;
        // A Gaussian of 0.85 sigma is 1 / 0.7225 times as high at its centre, so an ideal blur
        // differs there by about 0.28 of that peak. That exceeds twice the loosest tolerance,
        // 0.16. For 1.2 sigma the difference is about 0.44.
        EXPECT_GT(Impulse(k.sigma, 0.85 * k.sigma).worst, 2 * k.tolerance) << k.sigma;
        EXPECT_GT(Impulse(k.sigma, 1.2 * k.sigma).worst, 2 * k.tolerance) << k.sigma;
    }
}

}  // namespace

namespace {

// Bit for bit, except that any NaN matches any NaN.
bool SameBits(const Image<float>& a, const Image<float>& b) { return TestSupport::SameBits(a, b, true); }

}  // namespace

// Blurring from a source, and mixing straight into an image, give what a copy, its blur and the mix give one after
// another.
TEST(GaussianBlur, FromASourceIsTheBlurOfACopyAndMixesIntoAnImage)
{
    const IntRect sizes[] = {IntRect(0, 0, 4, 20), IntRect(-7, 3, 13, 7), IntRect(11, 4, 82, 49),
                             IntRect(0, 0, 45, 33)};
    // An empty function stands for a mix without weights. The other yields quarter steps, negative
    // ones left of the origin: at (-7, 3) the remainder is -1 and the weight -0.25, which the mix
    // has to apply as it stands.
    const std::function<double(int, int)> weights[] = {nullptr,
                                                       [](int x, int y) { return ((x + 2 * y) % 5) * 0.25; }};
    for (const OrganizationCase& o : Organizations())
        for (const IntRect& r : sizes)
            for (double sigma : {0.6, 2.5, 7.0})
                for (double opacity : {0.3, 1.0})
                    for (const auto& weight : weights) {
                        // Samples that are not numbers or infinite mix as they would.
                        ImagePtr original = CaseImage(o.organization, r);
                        // Sample 0 is a colour in most of these layouts but alpha where alpha
                        // comes first. The smallest side tested is 4, so both positions exist in
                        // every size.
                        original->PixelAt(r.left + 1, r.top + 2)[0] = std::numeric_limits<float>::quiet_NaN();
                        original->PixelAt(r.left + 2, r.top + 1)[0] = std::numeric_limits<float>::infinity();
                        ImagePtr expected = Copy(*original);
                        ImagePtr blurred = Copy(*original);
                        // The in-place blur serves as the reference here; other tests hold it
                        // against the written-out definition.
                        Blur(*blurred, sigma);
                        for (int y = r.top; y < r.bottom; ++y)
                            for (int x = r.left; x < r.right; ++x) {
                                const double a = weight ? opacity * weight(x, y) : opacity;
                                for (int c = 0; c < expected->SamplesPerPixel(); ++c) {
                                    const double s = expected->PixelAt(x, y)[c];
                                    const double b = blurred->PixelAt(x, y)[c];
                                    // Computed in double and narrowed once. A weight of 0 does not
                                    // keep the source where the blur is NaN, because NaN times 0
                                    // is NaN, so skipping such pixels would give a different
                                    // result.
                                    expected->PixelAt(x, y)[c] = static_cast<float>(s + (b - s) * a);
                                }
                            }
                        for (int threads : {1, 5})
                            for (bool wide : {true, false}) {
                                PoolThreads pool(threads);
                                VectorWidth width(wide);
                                if (!weight && opacity == 1.0) {
                                    // Without a mix the blur lands in the scratch image, the source untouched.
                                    Image<float> into(original->Organization(), r);
                                    NeverAbort never;
                                    ASSERT_TRUE(GaussianBlurFrom(*original, into, sigma, never, true, nullptr, 0.0,
                                                                 1.0));
                                    ASSERT_TRUE(SameBits(into, *blurred)) << o.name << " sigma " << sigma;
                                    // Rebuilt from the same deterministic noise and given the same
                                    // two special samples, which shows the source was not written
                                    // to.
                                    ImagePtr again = CaseImage(o.organization, r);
                                    again->PixelAt(r.left + 1, r.top + 2)[0] = std::numeric_limits<float>::quiet_NaN();
                                    again->PixelAt(r.left + 2, r.top + 1)[0] = std::numeric_limits<float>::infinity();
                                    ASSERT_TRUE(SameBits(*original, *again));
                                }
                                ImagePtr img = Copy(*original);
                                Image<float> scratch(img->Organization(), r);
                                BlurMix mix;
                                // The mix goes back into the image being read as the source, while
                                // scratch is a separate image of the same layout and bounds. The
                                // pointer is not owning, so img has to outlive the call.
                                mix.into = img.get();
                                mix.opacity = opacity;
                                mix.weight = weight;
                                NeverAbort never;
                                ASSERT_TRUE(GaussianBlurFrom(*img, scratch, sigma, never, true, nullptr, 0.0, 1.0,
                                                             &mix));
                                ASSERT_TRUE(SameBits(*img, *expected))
                                    << o.name << " " << r.Width() << "x" << r.Height() << " sigma " << sigma
                                    << " opacity " << opacity << " weight " << bool(weight) << " threads "
                                    << threads << " wide " << wide;
                            }
                    }

    // Another path, or too small an image, leaves everything to the caller.
    NeverAbort never;
    // The first pair selects the direct path by its sigma, the second is only 3 samples wide. Both
    // must return false, with or without a mix, and leave the source as it was, so the caller can
    // still blur it another way.
    for (const auto& c : {std::make_pair(IntRect(0, 0, 30, 30), 0.3), std::make_pair(IntRect(0, 0, 3, 30), 2.0)}) {
        ImagePtr img = NoiseImage(PixelOrganization::RGB(), c.first);
        ImagePtr before = Copy(*img);
        Image<float> scratch(img->Organization(), c.first);
        BlurMix mix;
        mix.into = img.get();
        mix.opacity = 1.0;
        EXPECT_FALSE(GaussianBlurFrom(*img, scratch, c.second, never, true, nullptr, 0.0, 1.0, &mix));
        EXPECT_FALSE(GaussianBlurFrom(*img, scratch, c.second, never, true, nullptr, 0.0, 1.0));
        EXPECT_TRUE(SameBits(*img, *before));
    }
}
