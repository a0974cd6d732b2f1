/*
 * Turns small masks with known matrices and compares bounds and samples with values worked out by
 * hand. CreateRotatedCopy sizes its result from the forward matrix and fills it by mapping
 * destination pixels back through the inverse, so a test has to supply both consistently. Bad
 * matrices and failed allocations are expected as exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "image/KvImageUtilsRotate.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

class RotatedCopy : public ::testing::Test {
protected:
    void SetUp() override { TestMemory::Reset(); }
    void TearDown() override { TestMemory::Reset(); }
};

TEST_F(RotatedCopy, IdentityAddsAThreePixelRingOfTheOutsideValue)
{
    const IntRect rect(2, 1, 6, 4);
    auto src = TestImages::MakeMask<unsigned char>(rect, [](int x, int y) { return 10 * x + y; });
    src->outsideValue = 7;
    // The first four numbers are the forward matrix, the last four its inverse.
    RotationTransform identity{1, 0, 0, 1, 1, 0, 0, 1};
    auto out = CreateRotatedCopy(identity, rect, *src);
    ASSERT_TRUE(out);
    // The rectangle grows by 3 on all sides: 2 - 3 = -1, 1 - 3 = -2, 6 + 3 = 9 and 4 + 3 = 7.
    EXPECT_EQ(out->Bounds(), IntRect(-1, -2, 9, 7));
    EXPECT_EQ(out->outsideValue, 0);
    EXPECT_EQ(out->Organization(), PixelOrganization::SingleChannel());
    EXPECT_TRUE(out->buffer.ownsData);
    for (int y = -2; y < 7; ++y)
        for (int x = -1; x < 9; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            // The ring is filled from the source's outside value 7, although the copy's own
            // outside value is 0.
            EXPECT_EQ(out->At(x, y), inside ? 10 * x + y : 7) << x << "," << y;
        }
}

TEST_F(RotatedCopy, QuarterTurn)
{
    // Forward (0, -1; 1, 0) sends the 4 x 2 rectangle to x in [-2, 0], y in [0, 4].
    const IntRect rect(0, 0, 4, 2);
    // The added 1 keeps source samples apart from the 0 expected outside.
    auto src = TestImages::MakeMask<unsigned char>(rect, [](int x, int y) { return 1 + 10 * x + y; });
    RotationTransform quarter{0, -1, 1, 0, 0, 1, -1, 0};
    auto out = CreateRotatedCopy(quarter, rect, *src);
    EXPECT_EQ(out->Bounds(), IntRect(-5, -3, 3, 7));
    EXPECT_EQ(out->Width(), 8);
    EXPECT_EQ(out->Height(), 10);
    // Destination (x, y) comes from source (y, -x).
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(out->At(0, y), src->At(y, 0));
        // For example, (-1, 2) reads source (2, 1), which holds 1 + 20 + 1 = 22.
        EXPECT_EQ(out->At(-1, y), src->At(y, 1));
        EXPECT_EQ(out->At(-2, y), 0);
        EXPECT_EQ(out->At(1, y), 0);
    }
    EXPECT_EQ(out->At(0, 4), 0);
}

TEST_F(RotatedCopy, SamplesBilinearly16Bit)
{
    const IntRect rect(0, 0, 2, 1);
    auto src = TestImages::MakeMask<unsigned short>(rect, [](int x, int) { return x == 0 ? 100 : 300; });
    // Doubling means that destination x reads source x / 2, so x = 3 lands at 1.5, half past the
    // last pixel.
    RotationTransform twice{2, 0, 0, 2, 0.5, 0, 0, 0.5};
    auto out = CreateRotatedCopy(twice, rect, *src);
    EXPECT_EQ(out->Bounds(), IntRect(-3, -3, 7, 5));
    EXPECT_EQ(out->At(0, 0), 100);
    EXPECT_EQ(out->At(1, 0), 200);
    EXPECT_EQ(out->At(2, 0), 300);
    EXPECT_EQ(out->At(3, 0), 150);  // half of 300 and the outside value 0
    EXPECT_EQ(out->At(0, 1), 50);   // half a row below the source
}

TEST_F(RotatedCopy, Failures)
{
    const IntRect rect(0, 0, 4, 4);
    auto src = TestImages::MakeMask<unsigned char>(rect, [](int x, int y) { return x + y; });
    RotationTransform identity{1, 0, 0, 1, 1, 0, 0, 1};
    const size_t live = TestMemory::Get().liveBlocks;
    {
        auto scope = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_THROW(CreateRotatedCopy(identity, rect, *src), std::bad_alloc);
    }
    // The source mask is still alive, so the count is compared with the earlier one and not with
    // 0.
    EXPECT_EQ(TestMemory::Get().liveBlocks, live);

    RotationTransform broken{std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 1, 0, 0, 1};
    EXPECT_THROW(CreateRotatedCopy(broken, rect, *src), std::invalid_argument);
    // The turned rectangle would be 4e12 wide, far beyond an int coordinate.
    RotationTransform huge{1e12, 0, 0, 1, 1e-12, 0, 0, 1};
    EXPECT_THROW(CreateRotatedCopy(huge, rect, *src), std::invalid_argument);
}

}  // namespace
