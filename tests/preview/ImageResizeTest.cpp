/*
 * Checks the pieces of tiled preview scaling: combining tile results into one code, choosing the
 * interpolation, and splitting a scale into jobs. The two reducers treat an aborted tile
 * differently, so one table holds both expected totals. The tiled paths are compared sample by
 * sample with a single ScaleImage call over the same rectangles, which makes the result
 * independent of the number of tiles.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "preview/ImageResize.h"
#include "preview/PreviewTile.h"
#include "tests/support/ImageBuilders.h"

namespace {

// One step of a reduction: a running total, the next tile's result, and the total expected from
// either reducer.
struct ReduceCase {
    int start;
    int result;
    int scaling;  // the scaler's total
    int preview;  // the preview's total
};

// The scaler counts an aborted tile as a failure; the preview keeps the most severe code.
const ReduceCase kReduceCases[] = {
    {0, 0, 0, 0},          {0, 1, -1, 1},         {0, -1, -1, -1},        {0, -108, -108, -108},
    {1, 0, 1, 1},          {1, 1, -1, 1},         {1, -1, -1, -1},        {1, -108, -108, -108},
    {-1, 0, -1, -1},       {-1, 1, -1, -1},       {-1, -1, -1, -1},       {-1, -108, -108, -108},
    {-108, 0, -108, -108}, {-108, 1, -1, -108},   {-108, -1, -1, -108},   {-108, -108, -108, -108},
};

TEST(Reducers, PairTables)
{
    for (const ReduceCase& c : kReduceCases) {
        // The reducers change their first argument in place, so each gets its own total. In the
        // scaler a 0 changes nothing and a later failure replaces an earlier one: -108 then -1
        // gives -1. The preview ranks 0, 1, -1, -108 from mild to severe and keeps -108.
        KvResult scaling(c.start);
        ImageResize::ReduceTaskResults(scaling, KvResult(c.result));
        EXPECT_EQ(scaling.code, c.scaling) << c.start << " then " << c.result;
        KvResult preview(c.start);
        PreviewReduceTaskResults(preview, KvResult(c.result));
        EXPECT_EQ(preview.code, c.preview) << c.start << " then " << c.result;
    }
}

TEST(Reducers, PreviewOrderDoesNotMatter)
{
    const int codes[] = {0, 1, -1, -108};
    std::vector<int> order(std::begin(codes), std::end(codes));
    // next_permutation stops after the highest order, so starting sorted is what makes the loop
    // visit all 24.
    std::sort(order.begin(), order.end());
    do {
        KvResult total;
        for (int c : order) PreviewReduceTaskResults(total, KvResult(c));
        EXPECT_EQ(total.code, -108);
    } while (std::next_permutation(order.begin(), order.end()));
    KvResult total;
    // Repeated codes and a closing 0 must not soften the total; -1 is the most severe one here.
    for (int c : {1, 0, -1, 1, 0}) PreviewReduceTaskResults(total, KvResult(c));
    EXPECT_EQ(total.code, -1);
}

TEST(PreviewScaling, InterpolationFollowsTheHorizontalRatio)
{
    // Only the widths decide. A ratio of exactly 1 already takes the tent, while 99 / 100 takes
    // the nearest neighbour even though the height shrinks forty times.
    struct Case {
        IntRect source, destination;
        KvImageUtils::Interpolation expected;
    } cases[] = {
        {IntRect(0, 0, 100, 100), IntRect(0, 0, 100, 400), KvImageUtils::SCALE_TENT},   // 1 across, taller
        {IntRect(0, 0, 300, 10), IntRect(0, 0, 100, 10), KvImageUtils::SCALE_TENT},
        {IntRect(0, 0, 99, 400), IntRect(0, 0, 100, 10), KvImageUtils::SCALE_NEAREST_NEIGHBOR},
        {IntRect(0, 0, 10, 10), IntRect(0, 0, 35, 5), KvImageUtils::SCALE_NEAREST_NEIGHBOR},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageResize::PreviewInterpolation(c.source, c.destination), c.expected);
}

class TiledScaling : public ::testing::TestWithParam<std::tuple<IntRect, IntRect>> {};

TEST_P(TiledScaling, TilesJoinToOneCall)
{
    const IntRect srcRect = std::get<0>(GetParam());
    const IntRect dstRect = std::get<1>(GetParam());
    // The product term makes the pattern uneven, so a tile that starts from a wrong offset is
    // unlikely to match by chance.
    auto source = TestImages::Make<unsigned char>(PixelOrganization::RGB(), srcRect, [](int x, int y, int c) {
        return (x * 7 + y * 13 + c * 31 + (x * y) % 17) & 255;
    });
    const KvImageUtils::Interpolation interpolation = ImageResize::PreviewInterpolation(srcRect, dstRect);
    // This untiled result is the reference for both routes below.
    auto single = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), dstRect);
    KvImageUtils::ScaleImage<unsigned char>(*single, *source, srcRect, dstRect, interpolation);

    auto threaded = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), dstRect);
    ASSERT_EQ(ImageResize::ScalePreviewImage(threaded, source, srcRect, dstRect).code, 0);
    EXPECT_TRUE(TestImages::SameSamples(*single, *threaded));

    // The 97 x 61 destination has prime sides, so 3, 7 and 16 tiles cannot divide it evenly and
    // the remainder handling is exercised too.
    for (int n : {1, 3, 7, 16}) {
        auto tiled = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), dstRect);
        auto jobs = ImageResize::GetTileDataForScaling<unsigned char>(tiled, source, srcRect, dstRect,
                                                                      interpolation, n);
        EXPECT_EQ(static_cast<int>(jobs.size()), n);
        ASSERT_EQ(ImageResize::ScaleImage_Threaded<unsigned char>(jobs).code, 0);
        EXPECT_TRUE(TestImages::SameSamples(*single, *tiled)) << n << " tiles";
    }
}

// A reduction by about 3.1, an enlargement, and an equal size: the first and last use the tent,
// the middle one the nearest neighbour.
INSTANTIATE_TEST_SUITE_P(Sizes, TiledScaling,
                         ::testing::Values(std::make_tuple(IntRect(0, 0, 301, 207), IntRect(0, 0, 97, 61)),
                                           std::make_tuple(IntRect(0, 0, 64, 48), IntRect(0, 0, 200, 150)),
                                           std::make_tuple(IntRect(0, 0, 120, 80), IntRect(0, 0, 120, 80))));

TEST(PreviewScaling, NonBlockingFinishesWithTheTotal)
{
    // Averaging equal samples gives the same value, so 200 is expected wherever the destination is
    // read.
    auto source = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 80, 60), 200);
    auto destination = boost::make_shared<Image<unsigned char>>(PixelOrganization::Gray(), IntRect(0, 0, 40, 30));
    auto jobs = ImageResize::GetTileDataForScaling<unsigned char>(destination, source, source->Bounds(),
                                                                  destination->Bounds(), KvImageUtils::SCALE_TENT, 4);
    QFuture<KvResult> future = ImageResize::ScaleImage_Threaded_NonBlocking<unsigned char>(jobs);
    // The destination may be read only after this wait, as the tiles are written in the
    // background.
    future.waitForFinished();
    // The four tiles are reduced to one result, rather than reported one by one.
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result().code, 0);
    EXPECT_EQ(destination->PixelAt(20, 15)[0], 200);
}

}  // namespace
