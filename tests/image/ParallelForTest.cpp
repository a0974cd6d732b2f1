#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "image/ParallelFor.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/TestAbort.h"

namespace {

using TestSupport::RecordingSink;

using TestSupport::PoolThreads;

TEST(ParallelFor, EveryIndexRunsOnceWhateverTheThreadsAndRuns)
{
    struct Case {
        int threads, count, run;
    };
    for (const Case c : {Case{1, 100, 7}, Case{4, 1000, 1}, Case{8, 37, 50}, Case{3, 1, 1}, Case{16, 5000, 3}}) {
        PoolThreads pool(c.threads);
        std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
        RecordingSink sink;
        ParallelFor(c.count, c.run, [&](int i) { hits[static_cast<size_t>(i)].fetch_add(1); }, &sink);
        for (int i = 0; i < c.count; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << i;
        // Only the caller reports, so the fractions rise; the last index done reports 1.
        for (size_t i = 1; i < sink.values.size(); ++i) EXPECT_GE(sink.values[i], sink.values[i - 1]);
        for (double v : sink.values) EXPECT_LE(v, 1.0);
        ASSERT_FALSE(sink.values.empty());
        EXPECT_EQ(sink.values.back(), 1.0);
    }
    ParallelFor(0, 4, [](int) { FAIL() << "nothing to run"; });
}

TEST(ParallelFor, AFailingBodyStopsTheLoopAndItsExceptionReachesTheCaller)
{
    PoolThreads pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(ParallelFor(100000, 1,
                             [&](int i) {
                                 ran.fetch_add(1);
                                 if (i == 10) throw std::runtime_error("stop");
                             }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 100000);
}

// Loops inside tasks of the same pool end even when every thread of the pool is such a task.
TEST(ParallelFor, NestedInTasksOfTheSamePool)
{
    PoolThreads pool(2);
    std::atomic<long> sum{0};
    ParallelFor(4, 1, [&](int) { ParallelFor(1000, 10, [&](int i) { sum.fetch_add(i); }); });
    EXPECT_EQ(sum.load(), 4L * 999 * 1000 / 2);
}

TEST(ParallelBands, BandsCoverTheImageAndProgressCountsRows)
{
    PoolThreads pool(4);
    Image<float> image(PixelOrganization::RGB(), IntRect(3, -2, 803, 598));
    RecordingSink sink;
    ParallelBands(image, &sink, [](Image<float>& band, ProgressUpdateSink& progress) {
        const IntRect r = band.Bounds();
        for (int y = r.top; y < r.bottom; ++y) {
            float* p = band.RowStart(y);
            for (int x = r.left; x < r.right; ++x, p += band.pixelStep) p[0] = static_cast<float>(x + 1000 * y);
            progress.Update(static_cast<double>(y - r.top + 1) / r.Height());
        }
    });
    for (int y = -2; y < 598; ++y)
        for (int x = 3; x < 803; ++x) ASSERT_EQ(image.PixelAt(x, y)[0], static_cast<float>(x + 1000 * y));
    ASSERT_FALSE(sink.values.empty());
    for (size_t i = 1; i < sink.values.size(); ++i) EXPECT_GE(sink.values[i], sink.values[i - 1]);
    EXPECT_EQ(sink.values.back(), 1.0);
}

// Bands cover the rows once, in order; they never grow, so the last ones handed out are the smallest; none but
// the last is under the least rows, and the first is a quarter of a thread's share where that is larger.
TEST(ParallelBands, BandsShrinkTowardTheEnd)
{
    const struct {
        int threads, rows;
        long long rowSamples;
        int firstBand;
    } cases[] = {
        {15, 2000, 6000, 34},  // ceil(2000 / 60) rows, above the least of 32768 / 6000 = 5
        {15, 100, 6000, 5},    // ceil(100 / 60) = 2 is under the least
        {1, 1000, 3000, 250},  // one thread: a quarter of the rows first
        {4, 7, 100000, 1},     // rows wider than 32768 samples: at least one row
        {8, 1, 10, 1},         // the least is cut to the rows there are
    };
    for (const auto& c : cases) {
        PoolThreads pool(c.threads);
        const std::vector<int> cuts = ParallelBandCuts(c.rows, c.rowSamples);
        const int least = ParallelRunFor(c.rowSamples);
        ASSERT_GE(cuts.size(), 2u);
        EXPECT_EQ(cuts.front(), 0);
        EXPECT_EQ(cuts.back(), c.rows);
        EXPECT_EQ(cuts[1], c.firstBand) << c.threads << " threads, " << c.rows << " rows";
        for (size_t i = 1; i + 1 < cuts.size(); ++i) {
            const int band = cuts[i] - cuts[i - 1], next = cuts[i + 1] - cuts[i];
            EXPECT_GT(next, 0);
            EXPECT_LE(next, band);
            EXPECT_GE(band, least);
        }
    }
    EXPECT_EQ(ParallelBandCuts(0, 100), std::vector<int>{0});
}

}  // namespace
