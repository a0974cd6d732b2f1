/*
 * Checks the two forms of an edge-following blur against values worked out by hand: one smooths a
 * mask by its own gradient, the other smooths an image by the gradient of a separate guide mask.
 * Both write in place, row by row from the top, so a pixel reads neighbours above and to its left
 * that are already smoothed, and the expected numbers depend on that order. The abort helper
 * counts how often it is asked, and the recorder collects the progress values passed on by the
 * range.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "image/KvImageUtilsAnisotropic.h"
#include "image/RenderExceptions.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/TestAbort.h"

namespace {

using Recorder = TestSupport::RecordingSink;
using TestSupport::AbortAfter;

using namespace KvImageUtils;

// A 3 x 3 mask from its rows, outside value 0.
boost::shared_ptr<SingleChannelImage<unsigned char>> Mask3(const int (&v)[3][3])
{
    // The lambda swaps the indices, v[y][x], so that the array literals in the tests read like a
    // picture, top row first.
    return TestImages::MakeMask<unsigned char>(IntRect(0, 0, 3, 3), [&v](int x, int y) { return v[y][x]; });
}

TEST(AnisotropicBlur, FlatMaskStaysFlat)
{
    // The bounds start at (3, 4), so indexing from zero would miss the pixels. The outside value
    // has to equal the mask as well: with 0 outside, a top row pixel would become (0 + 77 + 77) /
    // 3 = 51.
    auto m8 = TestImages::MakeMask<unsigned char>(IntRect(3, 4, 8, 8), [](int, int) { return 77; });
    m8->outsideValue = 77;
    // The limit of 1000 is far above the one question per row, so this never aborts and serves as
    // a counter.
    AbortAfter never(1000);
    Recorder rec;
    ProgressRange progress(&rec, 0, 1);
    AnisotropicBlur(*m8, 0.0, never, progress);
    for (int y = 4; y < 8; ++y)
        for (int x = 3; x < 8; ++x) EXPECT_EQ(m8->At(x, y), 77);
    ASSERT_EQ(rec.values.size(), 4u);  // after every row
    EXPECT_DOUBLE_EQ(rec.values.back(), 1.0);
    EXPECT_EQ(never.calls, 4);  // at the start of every row

    // Three samples of 30000 add up to 90000, more than 16 bits hold, so the sum needs a wider
    // type than the sample.
    auto m16 = TestImages::MakeMask<unsigned short>(IntRect(0, 0, 4, 4), [](int, int) { return 30000; });
    m16->outsideValue = 30000;
    AnisotropicBlur(*m16, 0.0, never, progress);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(m16->At(x, y), 30000);
}

TEST(AnisotropicBlur, HorizontalGradientSamplesAboveAndBelow)
{
    // Row 0 smooths first (flat direction: outside above, row 1 below), so (1, 0) becomes
    // (0 + 30 + 61) / 3 = 30 and the gradient at (1, 1) is (90 - 0, 30 - 30): along x.
    const int v[3][3] = {{0, 30, 0}, {0, 61, 90}, {0, 30, 0}};
    auto m = Mask3(v);
    AbortAfter never(1000);
    ProgressRange progress(nullptr, 0, 1);
    AnisotropicBlur(*m, 0.0, never, progress);
    EXPECT_EQ(m->At(1, 0), 30);
    EXPECT_EQ(m->At(1, 1), 40);  // (30 + 61 + 30) / 3 = 40.3; left and right would give 50
}

TEST(AnisotropicBlur, VerticalGradientSamplesRightAndLeft)
{
    // After row 0 and (0, 1): (0, 0) = 10, (1, 0) = 20, (2, 0) = 11, (0, 1) = (10 + 30 + 60) / 3 = 33.
    // At (1, 1) the gradient is (33 - 33, 90 - 20): along y.
    const int v[3][3] = {{0, 0, 0}, {30, 60, 33}, {60, 90, 0}};
    // The 33 at the right of the middle row equals (0, 1) after smoothing. With the original 30
    // there, the horizontal difference would be 3 and not 0, so this also proves that smoothed
    // values are read.
    auto m = Mask3(v);
    AbortAfter never(1000);
    ProgressRange progress(nullptr, 0, 1);
    AnisotropicBlur(*m, 0.0, never, progress);
    EXPECT_EQ(m->At(0, 1), 33);
    EXPECT_EQ(m->At(1, 1), 42);  // (33 + 60 + 33) / 3; above and below would give 56
    // Border pixels after it keep that direction: (2, 1) samples outside (0) and (1, 1) (42).
    EXPECT_EQ(m->At(2, 1), 25);
    // (0, 2) samples (1, 2) = 90 and the outside.
    EXPECT_EQ(m->At(0, 2), 50);
}

TEST(AnisotropicBlur, AbortLeavesTheRestUntouched)
{
    const int v[3][3] = {{0, 30, 0}, {0, 61, 90}, {0, 30, 0}};
    auto m = Mask3(v);
    ProgressRange progress(nullptr, 0, 1);
    // The first question already aborts, before row 0 is written, so the whole mask must still
    // hold its input.
    AbortAfter now(0);
    EXPECT_THROW(AnisotropicBlur(*m, 0.0, now, progress), RenderAbortException);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(m->At(x, y), v[y][x]);

    // The mask is still unchanged here, so it can be used again. One question passes, row 0 is
    // smoothed, and the abort comes at the start of row 1.
    AbortAfter second(1);
    EXPECT_THROW(AnisotropicBlur(*m, 0.0, second, progress), RenderAbortException);
    EXPECT_EQ(m->At(1, 0), 30);
    EXPECT_EQ(m->At(0, 0), 0);
    for (int y = 1; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(m->At(x, y), v[y][x]);
}

// Rows of three RGB pixels alike: (10, 20, 30), (40, 50, 61), (70, 80, 90).
template <typename T>
boost::shared_ptr<Image<T>> Banded()
{
    // The column is ignored, so averaging left and right would change nothing and only averaging
    // above and below can show.
    return TestImages::Make<T>(PixelOrganization::RGB(), IntRect(0, 0, 3, 3), [](int, int y, int c) {
        // Red and green rise evenly, so their averages equal the middle value. Only the 61 makes
        // smoothing visible: (30 + 61 + 90) / 3 gives 60.
        static const int v[3][3] = {{10, 20, 30}, {40, 50, 61}, {70, 80, 90}};
        return v[y][c];
    });
}

// A guide rising from 0 to 32768 across the columns: at (1, 1) strength 32768 / 46340.95 = 0.707.
boost::shared_ptr<SingleChannelImage<unsigned short>> EdgeGuide(const IntRect& b)
{
    // The divisor 46340.95 is 32768 times the square root of 2, the length of a gradient whose two
    // differences are both 32768.
    return TestImages::MakeMask<unsigned short>(b, [](int x, int) { return x <= 0 ? 0 : (x == 1 ? 16384 : 32768); });
}

template <typename T>
void CheckGuidedSmoothing()
{
    AbortAfter never(1000);
    ProgressRange progress(nullptr, 0, 1);
    auto img = Banded<T>();
    auto guide = EdgeGuide(img->Bounds());
    AnisotropicBlur(*img, *guide, 0.5, never, progress);
    auto expected = Banded<T>();
    // Only the centre pixel may change; the eight pixels on the border must keep their samples,
    // including the 61 at both ends of the middle row.
    T* mid = expected->PixelAt(1, 1);
    mid[0] = 40;  // (10 + 40 + 70) / 3
    mid[1] = 50;
    mid[2] = 60;  // 181 / 3
    EXPECT_TRUE(TestImages::SameSamples(*img, *expected));

    // Below the threshold, and at threshold 1, nothing changes.
    for (double threshold : {0.75, 1.0}) {
        // The blur works in place, so each threshold gets a new image.
        auto untouched = Banded<T>();
        AnisotropicBlur(*untouched, *guide, threshold, never, progress);
        EXPECT_TRUE(TestImages::SameSamples(*untouched, *Banded<T>())) << threshold;
    }
}

TEST(AnisotropicBlur, GuidedFormSmoothsAlongTheGuidesEdges)
{
    CheckGuidedSmoothing<unsigned char>();
    CheckGuidedSmoothing<unsigned short>();
}

TEST(AnisotropicBlur, GuidedFormWithFlatOrSteepestGuide)
{
    AbortAfter never(1000);
    ProgressRange progress(nullptr, 0, 1);
    auto img = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 6, 5),
                                               [](int x, int y, int c) { return (x * 41 + y * 97 + c * 13) % 256; });
    auto original = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 6, 5),
                                                    [](int x, int y, int c) { return (x * 41 + y * 97 + c * 13) % 256; });
    auto flat = TestImages::MakeMask<unsigned short>(IntRect(0, 0, 6, 5), [](int, int) { return 20000; });
    // A flat guide has strength 0, and at threshold 0.0 the image still stays as it was: the
    // strength must exceed the threshold, not just reach it.
    for (double threshold : {0.0, 0.4}) AnisotropicBlur(*img, *flat, threshold, never, progress);
    EXPECT_TRUE(TestImages::SameSamples(*img, *original));

    // The steepest guide: along the diagonal x + y = 3 both differences are 32768, a strength of 1 after
    // the clamp, which never exceeds a threshold of 1.
    auto steep = TestImages::MakeMask<unsigned short>(IntRect(-2, -2, 10, 10),
                                                      [](int x, int y) { return x + y >= 4 ? 32768 : 0; });
    AnisotropicBlur(*img, *steep, 1.0, never, progress);
    EXPECT_TRUE(TestImages::SameSamples(*img, *original));
    // The image still equals the original at this point, so any difference comes from this call,
    // where strength 1 exceeds 0.99.
    AnisotropicBlur(*img, *steep, 0.99, never, progress);
    EXPECT_FALSE(TestImages::SameSamples(*img, *original));
}

TEST(AnisotropicBlur, GuidedFormRefusesASmallGuideAndAborts)
{
    ProgressRange progress(nullptr, 0, 1);
    auto img = Banded<unsigned char>();
    // Two guide rows for three image rows: the guide has to cover the whole image.
    auto small = EdgeGuide(IntRect(0, 0, 3, 2));
    AbortAfter never(1000);
    EXPECT_THROW(AnisotropicBlur(*img, *small, 0.5, never, progress), std::invalid_argument);

    auto guide = EdgeGuide(img->Bounds());
    AbortAfter now(0);
    EXPECT_THROW(AnisotropicBlur(*img, *guide, 0.5, now, progress), RenderAbortException);
    EXPECT_TRUE(TestImages::SameSamples(*img, *Banded<unsigned char>()));
}

}  // namespace
