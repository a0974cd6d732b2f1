/*
 * Checks how an image pyramid is built level by level on the thread pool, which level it serves
 * for a target size, and how it ends after failure or cancellation. A build starts in
 * initialize(), and later levels follow as finished work is noticed in the event loop, so the
 * tests must keep events running. The count of finished levels decides what getImage() may hand
 * out. A signal spy is attached before initialize() because a one-level pyramid has nothing to
 * wait for.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <boost/make_shared.hpp>
#include <limits>

#include "preview/ImagePyramid.h"
#include "tests/support/ImageBuilders.h"

namespace {

// Samples follow position and channel, so a shifted or swapped read shows. At (10, 5) channel 1
// holds 10 + 10 + 40 = 60; larger sums wrap at 256.
boost::shared_ptr<Image<unsigned char>> Source(int w, int h)
{
    return TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, w, h),
                                           [](int x, int y, int c) { return (x + 2 * y + 40 * c) & 255; });
}

// Runs events for the whole time instead of stopping at a condition. This suits checks that
// something does not happen, where there is no signal to wait for.
void RunEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
}

TEST(ImagePyramidLevels, CountFromTheSmallerSide)
{
    // Halving goes on until the smaller side is below 64: 3000, 1500, 750, 375, 188, 94, 47 makes
    // seven levels. A side of 63 stops at once, while 64 gives one more level.
    struct Case {
        int w, h, levels;
    } cases[] = {{4000, 3000, 7}, {63, 63, 1}, {64, 64, 2}, {50, 50, 1}, {3000, 4000, 7}, {128, 5000, 3},
                 {1, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ImagePyramid::LevelCount(IntRect(0, 0, c.w, c.h)), c.levels) << c.w << " x " << c.h;
}

class BuiltPyramid : public ::testing::Test {
protected:
    void Build(int w, int h)
    {
        source = Source(w, h);
        QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
        ASSERT_EQ(pyramid.initialize(source).code, 0);
        // The count is looked at first, since waiting for a signal that has already come would run
        // into the timeout.
        ASSERT_TRUE(completed.count() == 1 || completed.wait(20000));
        EXPECT_EQ(completed.count(), 1);
    }

    boost::shared_ptr<Image<unsigned char>> source;
    ImagePyramid pyramid;
};

TEST_F(BuiltPyramid, LevelsHalveWithTheTent)
{
    Build(4000, 3000);
    // Odd sides round up when halved: 375 becomes 188 and 125 becomes 63.
    const int sizes[][2] = {{4000, 3000}, {2000, 1500}, {1000, 750}, {500, 375}, {250, 188}, {125, 94}, {63, 47}};
    ASSERT_EQ(pyramid.levels.size(), 7u);
    EXPECT_EQ(pyramid.finishedLevels, 7);
    // Level 0 is the caller's image itself, not a copy.
    EXPECT_EQ(pyramid.levels[0].get(), source.get());
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(pyramid.levels[k]->Width(), sizes[k][0]) << k;
        EXPECT_EQ(pyramid.levels[k]->Height(), sizes[k][1]) << k;
    }
    // Each level is the tent halving of the one before it.
    for (size_t k = 4; k < 7; ++k) {
        // The expected image is made from the pyramid's own previous level, so an error in one
        // level is not blamed on the next.
        Image<unsigned char> expected(PixelOrganization::RGB(), pyramid.levels[k]->Bounds());
        KvImageUtils::ScaleImage<unsigned char>(expected, *pyramid.levels[k - 1], pyramid.levels[k - 1]->Bounds(),
                                                pyramid.levels[k]->Bounds(), KvImageUtils::SCALE_TENT);
        EXPECT_TRUE(TestImages::SameSamples(expected, *pyramid.levels[k])) << k;
    }
}

TEST_F(BuiltPyramid, ChoosesTheLevelByWholeHalvings)
{
    Build(4000, 3000);
    struct Case {
        int w, h;
        // The tighter of the two ratios counts. For 250 x 188 the width allows 16, but 3000 / 188
        // is about 15.96, which holds only three whole halvings. Larger targets get level 0, tiny
        // ones the last level.
        size_t level;
    } cases[] = {{900, 675, 2}, {600, 450, 2}, {250, 188, 3}, {5000, 4000, 0}, {4000, 3000, 0},
                 {10, 10, 6},   {2000, 1500, 1}};
    for (const Case& c : cases) {
        IntRect target(0, 0, c.w, c.h);
        EXPECT_EQ(pyramid.getImage(target).get(), pyramid.levels[c.level].get()) << c.w << " x " << c.h;
    }
    // Only finished levels are served.
    pyramid.finishedLevels = 2;
    // A 40-fold reduction would pick level 5, but with two levels finished the choice stops at
    // level 1.
    IntRect small(0, 0, 100, 75);
    EXPECT_EQ(pyramid.getImage(small).get(), pyramid.levels[1].get());
}

TEST_F(BuiltPyramid, TinySourceCompletesAtOnce)
{
    Build(50, 50);
    EXPECT_EQ(pyramid.finishedLevels, 1);
    IntRect target(0, 0, 20, 20);
    EXPECT_EQ(pyramid.getImage(target).get(), source.get());
    pyramid.clear();
    EXPECT_TRUE(pyramid.levels.empty());
    EXPECT_EQ(pyramid.finishedLevels, 0);
    // With no levels left the answer is a null pointer, not an error.
    EXPECT_EQ(pyramid.getImage(target).get(), nullptr);
}

// A pyramid whose chosen level runs out of memory on the pool.
class FailingPyramid : public ImagePyramid {
public:
    size_t failingLevel = 2;

protected:
    QFuture<KvResult> StartLevel(size_t level) override
    {
        // Other levels take the normal route, so with the default the chain has already advanced
        // once when it fails.
        if (level != failingLevel) return ImagePyramid::StartLevel(level);
        return QtConcurrent::run([] {
            QThread::msleep(20);
            return KvResult(KV_RESULT_OUT_OF_MEMORY);
        });
    }
};

TEST(ImagePyramidFailure, FailedLevelClearsWithoutCompletion)
{
    FailingPyramid pyramid;
    auto source = Source(800, 600);
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    ASSERT_EQ(pyramid.initialize(source).code, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pyramid.IsBuilding(); }, 20000));
    // Gives a wrongly queued completion time to arrive before the count is checked.
    RunEventsFor(50);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_TRUE(pyramid.levels.empty());
    EXPECT_EQ(pyramid.finishedLevels, 0);
    // Clearing the levels leaves the future alone, so the cause can still be read from it.
    EXPECT_EQ(pyramid.future.result().code, -108);

    // The failure does not stay with the pyramid: the next build completes.
    pyramid.failingLevel = 99;
    // An 800 x 600 source has levels 0 to 4, so 99 matches none of them and the normal route is
    // taken throughout.
    ASSERT_EQ(pyramid.initialize(source).code, 0);
    EXPECT_TRUE(completed.count() == 1 || completed.wait(20000));
    EXPECT_EQ(pyramid.finishedLevels, ImagePyramid::LevelCount(source->Bounds()));
}

TEST(ImagePyramidCancel, CancelledLevelEndsTheChain)
{
    ImagePyramid pyramid;
    auto source = Source(4000, 3000);
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    ASSERT_EQ(pyramid.initialize(source).code, 0);
    ASSERT_TRUE(pyramid.IsBuilding());
    ASSERT_EQ(pyramid.finishedLevels, 1);
    pyramid.watcher.cancel();
    pyramid.future.cancel();
    // Waiting here handles no events, so the pyramid learns of the cancellation only while the
    // events run below.
    pyramid.future.waitForFinished();
    RunEventsFor(100);
    EXPECT_FALSE(pyramid.IsBuilding());
    EXPECT_EQ(pyramid.finishedLevels, 1);  // the cancelled level is not served
    EXPECT_EQ(completed.count(), 0);
    // A complete pyramid would serve level 3 for this size; here only the source is finished.
    IntRect target(0, 0, 500, 375);
    EXPECT_EQ(pyramid.getImage(target).get(), source.get());

    // A late finished() after clear() and a fresh build is harmless.
    pyramid.advancePyramid();
    pyramid.clear();
    auto tiny = Source(50, 50);
    ASSERT_EQ(pyramid.initialize(tiny).code, 0);
    RunEventsFor(300);
    // The spy has listened since before the cancelled build, so a single signal belongs to the
    // tiny image alone.
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.finishedLevels, 1);
    EXPECT_EQ(pyramid.levels[0].get(), tiny.get());
}

TEST(ImagePyramidCancel, ClearDuringTheFirstLevelThenRebuild)
{
    ImagePyramid pyramid;
    auto source = Source(4000, 3000);
    QSignalSpy completed(&pyramid, &ImagePyramid::PyramidCompleted);
    ASSERT_EQ(pyramid.initialize(source).code, 0);
    // Handling events between cancels lets finished notifications reach the pyramid before
    // clear(), and the loop ends once the watched work has stopped.
    while (pyramid.watcher.isRunning()) {
        pyramid.watcher.cancel();
        QCoreApplication::processEvents();
    }
    pyramid.clear();
    auto tiny = Source(50, 50);
    ASSERT_EQ(pyramid.initialize(tiny).code, 0);
    RunEventsFor(300);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(pyramid.levels.size(), 1u);
}

}  // namespace
