/*
 * Checks how IntRect cuts, subtracts and wraps rectangles whose right and bottom edges are
 * exclusive. Fixed layouts are compared with literal lists, where the order of the pieces counts
 * as well as their extent. An exhaustive sweep over small sizes then checks the general rule that
 * the pieces neither overlap nor leave gaps. The periodic tests treat a rectangle as a tile that
 * repeats in both directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/IntRect.h"

namespace {

using Rects = std::vector<IntRect>;

// Lists the rectangles as left, top, right, bottom, so a failed comparison shows the whole layout.
std::string Show(const Rects& rs)
{
    std::string s;
    for (const IntRect& r : rs)
        s += "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom) + "} ";
    return s;
}

TEST(Tiling, BlocksBottomRowFirst)
{
    // Rows are laid from the bottom edge upwards and columns from the left, so short blocks end up
    // at the top and the right. For 2500 x 1200 in blocks of 1000, the bottom row spans 200 to
    // 1200 and the top row is only 200 high.
    struct Case {
        IntRect area;
        int size;
        Rects expected;
    } cases[] = {
        {{0, 0, 2500, 1200},
         1000,
         {{0, 200, 1000, 1200},
          {1000, 200, 2000, 1200},
          {2000, 200, 2500, 1200},
          {0, 0, 1000, 200},
          {1000, 0, 2000, 200},
          {2000, 0, 2500, 200}}},
        {{100, 100, 350, 260},
         100,
         {{100, 160, 200, 260},
          {200, 160, 300, 260},
          {300, 160, 350, 260},
          {100, 100, 200, 160},
          {200, 100, 300, 160},
          {300, 100, 350, 160}}},
        {{0, 0, 1000, 1000}, 1000, {{0, 0, 1000, 1000}}},
        {{0, 0, 0, 100}, 1000, {}},
        {{0, 0, -2000, 100}, 1000, {}},  // reversed by more than a block
        {{10, 10, 5, 5}, 3, {}},
    };
    for (const Case& c : cases) {
        const Rects got = c.area.DivideIntoBlocks(c.size);
        EXPECT_EQ(got, c.expected) << Show(got);
        // The block count is compared only for areas that are not empty; the empty and reversed
        // ones need only yield an empty list.
        if (!c.area.IsEmpty()) {
            EXPECT_EQ(static_cast<int>(got.size()), Blocks_in_Area(&c.area, c.size));
        }
    }
}

TEST(Tiling, NextBlockWalksTheSameOrder)
{
    const IntRect area(100, 100, 350, 260);
    const Rects blocks = area.DivideIntoBlocks(100);
    // The all-zero rectangle marks both the start and the end. Passing it in gives the first
    // block, and stepping past the last gives it back, so a loop must stop there or it begins
    // again.
    IntRect block(0, 0, 0, 0);
    for (const IntRect& expected : blocks) {
        Calculate_Next_Block(area, block, 100);
        EXPECT_EQ(block, expected);
    }
    Calculate_Next_Block(area, block, 100);
    EXPECT_EQ(block, IntRect(0, 0, 0, 0));
    Calculate_Next_Block(area, block, 100);
    EXPECT_EQ(block, blocks.front());
}

TEST(Tiling, SquaresOfTheListedSizes)
{
    // The pieces form a grid, and a count that does not fill it leaves the rest in one strip. Five
    // pieces of 100 x 100 become a 2 x 2 grid of 50 x 40 with a full-width strip 20 high below.
    // Seven of 1000 x 500 become a 3 x 2 grid of 285 x 250 with a strip 145 wide at the right.
    struct Case {
        IntRect area;
        unsigned n;
        Rects expected;
    } cases[] = {
        {{0, 0, 100, 100}, 1, {{0, 0, 100, 100}}},
        {{0, 0, 100, 100}, 2, {{0, 0, 100, 50}, {0, 50, 100, 100}}},
        {{0, 0, 100, 100}, 3, {{0, 0, 100, 33}, {0, 33, 100, 66}, {0, 66, 100, 100}}},
        {{0, 0, 100, 100}, 4, {{0, 0, 50, 50}, {50, 0, 100, 50}, {0, 50, 50, 100}, {50, 50, 100, 100}}},
        {{0, 0, 100, 100},
         5,
         {{0, 0, 50, 40}, {50, 0, 100, 40}, {0, 40, 50, 80}, {50, 40, 100, 80}, {0, 80, 100, 100}}},
        {{0, 0, 1000, 500},
         7,
         {{0, 0, 285, 250},
          {285, 0, 570, 250},
          {570, 0, 855, 250},
          {0, 250, 285, 500},
          {285, 250, 570, 500},
          {570, 250, 855, 500},
          {855, 0, 1000, 500}}},
        {{0, 0, 1920, 1080},
         8,
         {{0, 0, 480, 540},
          {480, 0, 960, 540},
          {960, 0, 1440, 540},
          {1440, 0, 1920, 540},
          {0, 540, 480, 1080},
          {480, 540, 960, 1080},
          {960, 540, 1440, 1080},
          {1440, 540, 1920, 1080}}},
    };
    for (const Case& c : cases) {
        const Rects got = c.area.DivideIntoSquares(c.n);
        EXPECT_EQ(got, c.expected) << c.n << ": " << Show(got);
    }

    const Rects sq = IntRect(0, 0, 640, 480).DivideIntoSquares(24);
    ASSERT_EQ(sq.size(), 24u);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 6; ++j) {
            const IntRect& p = sq[i * 6 + j];
            EXPECT_EQ(p.left, j * 106);
            EXPECT_EQ(p.top, i * 120);
            EXPECT_EQ(p.bottom, (i + 1) * 120);
            // 640 / 6 is cut to 106, and the last column takes the remainder: it runs from 530 to
            // 640 and is 110 wide.
            EXPECT_EQ(p.right, j == 5 ? 640 : (j + 1) * 106);
        }
    }
}

// Every rectangle up to 64 x 64 and every count up to 64: exactly n disjoint pieces covering it.
TEST(Tiling, SquaresAlwaysTileExactly)
{
    for (int w = 0; w <= 64; ++w) {
        for (int h = 0; h <= 64; ++h) {
            // The offset origin with a negative top catches code that assumes rectangles start at
            // zero.
            const IntRect area(7, -3, 7 + w, -3 + h);
            for (unsigned n = 1; n <= 64; ++n) {
                const Rects pieces = area.DivideIntoSquares(n);
                ASSERT_EQ(pieces.size(), n) << w << "x" << h << " n=" << n;
                uint64_t covered = 0;
                for (size_t i = 0; i < pieces.size(); ++i) {
                    const IntRect& p = pieces[i];
                    // A small area may have fewer pixels than pieces: 1 x 1 cut into 64 has at
                    // least 63 empty ones. They count towards n but cover nothing.
                    if (p.IsEmpty()) continue;
                    ASSERT_TRUE(p.EnclosedBy(area)) << w << "x" << h << " n=" << n << ": " << Show(pieces);
                    covered += uint64_t(p.Width()) * p.Height();
                    for (size_t j = i + 1; j < pieces.size(); ++j)
                        ASSERT_FALSE(p.Overlaps(pieces[j])) << w << "x" << h << " n=" << n << ": " << Show(pieces);
                }
                // Pieces that lie inside the area, do not overlap and add up to its size must
                // cover it exactly.
                ASSERT_EQ(covered, uint64_t(w) * h) << w << "x" << h << " n=" << n << ": " << Show(pieces);
            }
        }
    }
}

TEST(Tiling, StripsAndNotCovered)
{
    EXPECT_EQ(IntRect(0, 0, 10, 10).DivideIntoHorizontalStrips(3),
              (Rects{{0, 0, 10, 3}, {0, 3, 10, 6}, {0, 6, 10, 10}}));
    const IntRect a(0, 0, 10, 10);
    // The four pieces turn around the hole like a pinwheel, each 7 x 3 or 3 x 7: 4 * 21 = 84 = 100
    // - 16.
    EXPECT_EQ(IntRect::NotCovered(a, IntRect(3, 3, 7, 7)),
              (Rects{{0, 0, 7, 3}, {7, 0, 10, 7}, {3, 7, 10, 10}, {0, 3, 3, 10}}));
    // Only the part of the second rectangle inside the first, 5,0 to 10,5, is cut away.
    EXPECT_EQ(IntRect::NotCovered(a, IntRect(5, -5, 15, 5)), (Rects{{5, 5, 10, 10}, {0, 0, 5, 10}}));
    EXPECT_EQ(IntRect::NotCovered(a, IntRect(20, 20, 30, 30)), (Rects{a}));
    EXPECT_TRUE(IntRect::NotCovered(IntRect(), IntRect(20, 20, 30, 30)).empty());
}

TEST(Tiling, PeriodicTile)
{
    const IntRect tile(20, 30, 40, 50);
    EXPECT_TRUE(tile.WrapInTile(IntRect()).empty());
    EXPECT_EQ(tile.WrapInTile(IntRect(22, 31, 39, 44)), (Rects{{22, 31, 39, 44}}));
    EXPECT_EQ(tile.WrapInTile(IntRect(-1, 0, 100, 200)), (Rects{tile}));
    EXPECT_EQ(tile.WrapInTile(IntRect(-10, 32, 200, 34)), (Rects{{20, 32, 40, 34}}));
    EXPECT_EQ(tile.WrapInTile(IntRect(25, -20, 30, 200)), (Rects{{25, 30, 30, 50}}));
    // The tile is 20 wide and 20 high. Columns 40 to 42 wrap to 20 to 22 and rows 50 to 55 to 30
    // to 35, which gives four pieces.
    EXPECT_EQ(tile.WrapInTile(IntRect(35, 44, 42, 55)),
              (Rects{{35, 44, 40, 50}, {35, 30, 40, 35}, {20, 44, 22, 50}, {20, 30, 22, 35}}));
    // A rectangle ending exactly on the right edge also yields a zero-width piece, so users of the
    // list must accept empty entries.
    EXPECT_EQ(IntRect(0, 0, 100, 100).WrapInTile(IntRect(50, 10, 100, 20)), (Rects{{50, 10, 100, 20}, {0, 10, 0, 20}}));

    const IntRect t10(0, 0, 10, 10);
    // The difference is first minus second by the shortest way round: 9 - 1 = 8 becomes 8 - 10 =
    // -2. At exactly half the period, 6 - 1 = 5 keeps its sign.
    const Vector2<double> d = t10.DifferenceInTile(Vector2<double>(9, 1), Vector2<double>(1, 1));
    EXPECT_DOUBLE_EQ(d.x, -2);
    EXPECT_DOUBLE_EQ(d.y, 0);
    const Vector2<double> tie = t10.DifferenceInTile(Vector2<double>(6, 1), Vector2<double>(1, 1));
    EXPECT_DOUBLE_EQ(tie.x, 5);
    EXPECT_DOUBLE_EQ(t10.DistanceSquaredInTile(Vector2<double>(9, 9), Vector2<double>(1, 1)), 8);
    // The second point is moved by whole periods to lie closest to the first: 9 becomes -1, two
    // away from 1.
    const Vector2<double> near = t10.NearestInTile(Vector2<double>(1, 1), Vector2<double>(9, 1));
    EXPECT_DOUBLE_EQ(near.x, -1);

    IntRect tight(0, 0, 10, 10);
    tight.TightCalculationArea(IntRect(5, 5, 50, 50), 2);
    // The overlap 5,5 to 10,10 grows by the margin of 2 on each side and may pass the old edge at
    // 10.
    EXPECT_EQ(tight, IntRect(3, 3, 12, 12));
}

}  // namespace
