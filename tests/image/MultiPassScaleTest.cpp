/*
 * Runs the scaling calls on small synthetic images and compares samples, progress values, abort
 * polls and result codes with hand-worked numbers. ScaleImage picks a path by size: equal sizes
 * are copied, growth goes through the stretch, a shrink on one axis through the Gaussian pass, and
 * mixed or double changes through an intermediate image. The progress and abort helpers count
 * calls, which shows which path ran and in what order. Errors are expected as KvResult codes, not
 * as exceptions. Allocation counts live in shared TestMemory state, so the fixture resets it
 * around a test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/KvImageUtilsMultiPass.h"
#include "image/RenderExceptions.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/TestAbort.h"

namespace {

using Recorder = TestSupport::RecordingSink;
using TestSupport::AbortAfter;

using namespace KvImageUtils;

class MultiPass : public ::testing::Test {
protected:
    void SetUp() override { TestMemory::Reset(); }
    void TearDown() override { TestMemory::Reset(); }
};

// Builds a one-pixel-thick grey image along either axis, so one list of values can drive the
// horizontal and the vertical pass alike. Values are doubles so that the same helper serves byte,
// 16-bit and float images.
template <typename T>
boost::shared_ptr<Image<T>> Line(std::initializer_list<double> values, bool vertical = false)
{
    const std::vector<double> v(values);
    const int n = static_cast<int>(v.size());
    const IntRect b = vertical ? IntRect(0, 0, 1, n) : IntRect(0, 0, n, 1);
    return TestImages::Make<T>(PixelOrganization::Gray(), b, [v, vertical](int x, int y, int) { return v[vertical ? y : x]; });
}

TEST_F(MultiPass, SameSizeCopiesByRelativePositionWithoutAbortTest)
{
    // The sample values are all different and run from 115 at (5, 5) to 183 at (8, 7), so a
    // shifted row, column or channel would show. The first of them must land at (100, 200).
    auto src = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(5, 5, 9, 8),
                                               [](int x, int y, int c) { return x * 20 + y * 3 + c; });
    Image<unsigned char> dst(PixelOrganization::RGB(), IntRect(100, 200, 104, 203));
    // With 0 the very first poll would answer abort. Success together with zero calls therefore
    // shows that the copy path does not ask at all.
    AbortAfter abortNow(0);
    Recorder progress;
    EXPECT_EQ(ScaleImage(*src, dst, &abortNow, &progress, 0.2, 0.6), KvResult(KV_RESULT_SUCCESS));
    EXPECT_EQ(abortNow.calls, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.PixelAt(100 + x, 200 + y)[c], src->PixelAt(5 + x, 5 + y)[c]);
    ASSERT_EQ(progress.values.size(), 3u);  // once per row
    // The range 0.2 to 0.6 is split over three rows and reported after a row is done, so the last
    // report reaches 0.6 exactly.
    EXPECT_DOUBLE_EQ(progress.values[0], 0.2 + 0.4 / 3);
    EXPECT_DOUBLE_EQ(progress.values[2], 0.6);
}

TEST_F(MultiPass, StretchPutsCornersOnCorners)
{
    auto src = TestImages::Make<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 2, 2), [](int x, int y, int) {
        static const int v[2][2] = {{10, 20}, {30, 41}};
        return v[y][x];
    });
    // Destination index i, counted from the image's own corner, reads source position i * (2 - 1)
    // / (3 - 1), that is 0, 0.5 or 1. The centre is then (10 + 20 + 30 + 41) / 4 = 25.25. The
    // negative origin checks that positions are relative.
    Image<unsigned char> dst(PixelOrganization::Gray(), IntRect(-1, -1, 2, 2));
    EXPECT_EQ(ScaleImage(*src, dst), KvResult(KV_RESULT_SUCCESS));
    const int expected[3][3] = {{10, 15, 20}, {20, 25, 30}, {30, 35, 41}};  // 25.25, 30.5, 35.5 truncated
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.PixelAt(x - 1, y - 1)[0], expected[y][x]) << x << "," << y;
}

TEST_F(MultiPass, StretchWeightsColoursByAlpha)
{
    auto src = TestImages::Make<unsigned char>(PixelOrganization::RGBA(), IntRect(0, 0, 2, 1), [](int x, int, int c) {
        static const int red[4] = {255, 0, 0, 255};
        static const int clear[4] = {0, 255, 0, 0};
        return x == 0 ? red[c] : clear[c];
    });
    // The middle pixel sits at source position 0.5. Its alpha is 255 / 2 = 127.5, truncated, and
    // its colour is divided by that alpha again, so red returns to 255. The green neighbour has
    // alpha 0 and adds nothing; a plain mean would have given 127 in both channels.
    Image<unsigned char> dst(PixelOrganization::RGBA(), IntRect(0, 0, 3, 1));
    EXPECT_EQ(StretchImage(*src, dst), KvResult(KV_RESULT_SUCCESS));
    EXPECT_EQ(dst.PixelAt(1, 0)[3], 127);
    EXPECT_EQ(dst.PixelAt(1, 0)[0], 255);
    EXPECT_EQ(dst.PixelAt(1, 0)[1], 0);
}

TEST_F(MultiPass, GaussianShrink)
{
    struct Case {
        std::vector<double> in;
        std::vector<int> out;
    };
    // 5 to 3: scale 2, h = 1, sigma = 0.5; the middle takes positions 1 and 2 with weights exp(-2) and 1:
    // (100 e^-2 + 200) / (1 + e^-2) = 188.08. To 1: only the left column.
    auto run = [](const boost::shared_ptr<Image<unsigned char>>& src, int n, bool vertical) {
        Image<unsigned char> dst(PixelOrganization::Gray(), vertical ? IntRect(0, 0, 1, n) : IntRect(0, 0, n, 1));
        EXPECT_EQ(ScaleImage(*src, dst), KvResult(KV_RESULT_SUCCESS));
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(vertical ? dst.PixelAt(0, i)[0] : dst.PixelAt(i, 0)[0]);
        return v;
    };
    // Both directions must give the same numbers, since rows and columns are shrunk by the same
    // rule.
    for (bool vertical : {false, true}) {
        // The window is one-sided: the middle pixel stops at position 2. If it also took the 250
        // at position 3, the result would be about 195 instead of 188. The last pixel takes
        // positions 3 and 4, both 250.
        EXPECT_EQ(run(Line<unsigned char>({0, 100, 200, 250, 250}, vertical), 3, vertical), (std::vector<int>{0, 188, 250}));
        EXPECT_EQ(run(Line<unsigned char>({7, 100, 200}, vertical), 1, vertical), (std::vector<int>{7}));
        // Rounded to the nearest value: (0 e^-2 + 1) / (1 + e^-2) = 0.88 gives 1.
        EXPECT_EQ(run(Line<unsigned char>({0, 0, 1, 1, 1}, vertical), 3, vertical), (std::vector<int>{0, 1, 1}));
    }
}

TEST_F(MultiPass, ShrinkConversionPerSampleType)
{
    // The 16-bit range ends at 32768, not 65535. The weighted mean of a flat 40000 is 40000, and
    // the conversion back to samples clamps it.
    auto wide = Line<unsigned short>({40000, 40000, 40000, 40000});
    Image<unsigned short> w(PixelOrganization::Gray(), IntRect(0, 0, 2, 1));
    EXPECT_EQ(ScaleImage(*wide, w), KvResult(KV_RESULT_SUCCESS));
    EXPECT_EQ(w.PixelAt(0, 0)[0], 32768);
    EXPECT_EQ(w.PixelAt(1, 0)[0], 32768);

    // Scale is 2 again, so the last pixel averages positions 3 and 4, both -1. Neither the
    // negative value nor 2.5 may be forced into a 0 to 1 range.
    auto flt = Line<float>({2.5, 2.5, 2.5, -1, -1});
    Image<float> f(PixelOrganization::Gray(), IntRect(0, 0, 3, 1));
    EXPECT_EQ(ScaleImage(*flt, f), KvResult(KV_RESULT_SUCCESS));
    EXPECT_FLOAT_EQ(f.PixelAt(0, 0)[0], 2.5f);  // not clamped
    EXPECT_FLOAT_EQ(f.PixelAt(2, 0)[0], -1.0f);
}

TEST_F(MultiPass, ShrinkReportsBeforeEachLine)
{
    auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 4, 3), 9);
    Image<unsigned char> dst(PixelOrganization::RGB(), IntRect(0, 0, 2, 3));
    Recorder progress;
    // The flag selects the horizontal direction: the width goes from 4 to 2 and the 3 rows are
    // kept. Row i reports 1 + i / 3 before it is worked on, so the end value 2 is not reported
    // here.
    EXPECT_EQ(ShrinkImageInOneDimension(*src, dst, true, nullptr, &progress, 1, 2), KvResult(KV_RESULT_SUCCESS));
    ASSERT_EQ(progress.values.size(), 3u);
    EXPECT_DOUBLE_EQ(progress.values[0], 1);
    EXPECT_DOUBLE_EQ(progress.values[1], 1 + 1.0 / 3);
    EXPECT_DOUBLE_EQ(progress.values[2], 1 + 2.0 / 3);
}

TEST_F(MultiPass, TwoPassesRunTheGrowingAxisFirst)
{
    struct Case {
        IntRect src, dst;
        // Pins the order of the passes where the two orders differ in size: shrinking first in the
        // first case would need only 450 * 200 bytes. In the third case both orders need 90000
        // bytes, and only the report counts tell them apart, 300 + 100 against 200 + 150.
        size_t intermediateBytes;  // rows of 3 bytes a pixel
        size_t reports;
        size_t firstPassReports;
        bool stretchFirst;  // a stretch reports after its last row, a shrink only before each line
    } cases[] = {
        // Width shrinks, height grows: vertical stretch into 300 x 400, then 400 horizontal lines.
        {IntRect(0, 0, 300, 200), IntRect(0, 0, 150, 400), 900u * 400u, 800u, 400u, true},
        // Width grows, height shrinks: horizontal stretch into 400 x 200, then 400 vertical lines.
        {IntRect(0, 0, 300, 200), IntRect(0, 0, 400, 100), 1200u * 200u, 600u, 200u, true},
        // Both shrink: vertical first into 300 x 100 (300 column lines), then 100 horizontal lines.
        {IntRect(0, 0, 300, 200), IntRect(0, 0, 150, 100), 900u * 100u, 400u, 300u, false},
    };
    for (const Case& c : cases) {
        auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), c.src, 90);
        Image<unsigned char> dst(PixelOrganization::RGB(), c.dst);
        Recorder progress;
        // Must come after both images are made, so that the byte count below holds only what
        // ScaleImage itself requests.
        TestMemory::Reset();
        EXPECT_EQ(ScaleImage(*src, dst, nullptr, &progress, 0, 1), KvResult(KV_RESULT_SUCCESS));
        EXPECT_EQ(TestMemory::Get().bytesRequested, c.intermediateBytes);
        EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);  // the intermediate is released
        ASSERT_EQ(progress.values.size(), c.reports);
        // A first pass owns the lower half of the range. A stretch ends it with a report of
        // exactly 0.5, while the 300-line shrink stops at 0.5 * 299 / 300.
        if (c.stretchFirst) EXPECT_DOUBLE_EQ(progress.values[c.firstPassReports - 1], 0.5);
        else EXPECT_LT(progress.values[c.firstPassReports - 1], 0.5);
        // In all three cases the second pass is a shrink, which reports before its first line and
        // so gives the bare start of its range.
        EXPECT_DOUBLE_EQ(progress.values[c.firstPassReports], 0.5);  // the second pass starts at the middle
        // Two passes convert to bytes twice, so a flat 90 may drift by one level.
        EXPECT_NEAR(dst.PixelAt(c.dst.right - 1, c.dst.bottom - 1)[2], 90, 1);
    }
}

TEST_F(MultiPass, AbortBeforeTheStartWritesNothing)
{
    struct Case {
        IntRect src, dst;
        KvResult expected;
    } cases[] = {
        {IntRect(0, 0, 2, 2), IntRect(0, 0, 4, 4), KV_RESULT_ABORTED},  // stretch
        {IntRect(0, 0, 4, 1), IntRect(0, 0, 2, 1), KV_RESULT_ABORTED},  // shrink
        {IntRect(0, 0, 6, 4), IntRect(0, 0, 3, 8), KV_RESULT_ABORTED},  // two passes
        {IntRect(0, 0, 6, 4), IntRect(0, 0, 3, 2), KV_RESULT_ABORTED},
        {IntRect(0, 0, 3, 3), IntRect(5, 5, 8, 8), KV_RESULT_SUCCESS},  // same size: copied
    };
    for (const Case& c : cases) {
        auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), c.src, 10);
        auto dst = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), c.dst, 77);
        AbortAfter abortNow(0);
        EXPECT_EQ(ScaleImage(*src, *dst, &abortNow, nullptr, 0, 1), c.expected);
        // The destination starts at 77 and the source is 10, so whatever an aborted call had
        // written would stand out in the full comparison below.
        const unsigned char expectedValue = c.expected == KvResult(KV_RESULT_SUCCESS) ? 10 : 77;
        auto expected = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), c.dst, expectedValue);
        EXPECT_TRUE(TestImages::SameSamples(*dst, *expected)) << c.dst.Width() << "x" << c.dst.Height();
    }
}

TEST_F(MultiPass, AbortMidwayKeepsTheRowsWritten)
{
    auto src = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 4, 4), 0);
    auto dst = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 8, 8), 77);
    // Two polls pass and the third aborts. The stretch asks before it writes a row, so rows 0 and
    // 1 are done and row 2 is untouched; the count of 3 shows that it stops asking once told to
    // abort.
    AbortAfter abortThird(2);
    EXPECT_EQ(StretchImage(*src, *dst, &abortThird, nullptr, 0, 1), KvResult(KV_RESULT_ABORTED));
    EXPECT_EQ(abortThird.calls, 3);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(dst->PixelAt(5, y)[0], y < 2 ? 0 : 77) << y;
}

TEST_F(MultiPass, FailuresBecomeCodes)
{
    auto src = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 6, 4), 10);
    Image<unsigned char> dst(PixelOrganization::RGB(), IntRect(0, 0, 3, 8));
    {
        // Source and destination already exist, so the first allocation to fail is that of the
        // intermediate image, needed because both axes change. The failure has to come back as a
        // code and not escape as an exception.
        auto scope = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_EQ(ScaleImage(*src, dst), KvResult(KV_RESULT_OUT_OF_MEMORY));
    }
    Image<unsigned char> gray(PixelOrganization::Gray(), IntRect(0, 0, 3, 8));
    EXPECT_EQ(ScaleImage(*src, gray), KvResult(KV_RESULT_GENERAL_ERROR));
    EXPECT_EQ(StretchImage(*src, gray), KvResult(KV_RESULT_GENERAL_ERROR));
    Image<unsigned char> noSource(*src, IntRect(2, 2, 2, 2));
    EXPECT_EQ(ScaleImage(noSource, dst), KvResult(KV_RESULT_GENERAL_ERROR));
    EXPECT_EQ(ShrinkImageInOneDimension(noSource, dst, true), KvResult(KV_RESULT_GENERAL_ERROR));
    // The kept axis must keep its size.
    Image<unsigned char> taller(PixelOrganization::RGB(), IntRect(0, 0, 3, 5));
    // With the horizontal flag the heights must match, and here they are 4 and 5.
    EXPECT_EQ(ShrinkImageInOneDimension(*src, taller, true), KvResult(KV_RESULT_GENERAL_ERROR));
    // No destination pixel: nothing to do.
    Image<unsigned char> none(dst, IntRect(1, 1, 1, 1));
    EXPECT_EQ(ScaleImage(*src, none), KvResult(KV_RESULT_SUCCESS));
    // Both images are empty, and success is expected: an empty destination is settled before the
    // source is judged, the reverse of the error for an empty source above.
    EXPECT_EQ(StretchImage(noSource, none), KvResult(KV_RESULT_SUCCESS));
}

}  // namespace
