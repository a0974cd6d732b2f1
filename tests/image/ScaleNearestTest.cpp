/*
 * Checks the two nearest-pixel scaling modes by which source pixel each destination pixel
 * received. Sources are built with samples that encode their own coordinates, so the pick can be
 * read back from the result. The two areas set the scale, while the bounds of the destination
 * image choose the pixels that are filled. When source and destination have equal bounds, the
 * shift mode copies and ignores the areas, adapting only the alpha layout. The last test lists the
 * inputs that must throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "image/KvImageUtilsScale.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

// A grey row whose column c holds 10 * c (source columns are read back from the values).
boost::shared_ptr<Image<unsigned char>> Row(int width)
{
    return TestImages::Make<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, width, 1),
                                           [](int x, int, int) { return 10 * x; });
}

// Works because a nearest-pixel pick copies a sample unchanged: 30 can only have come from column
// 3. The walk follows the destination's own bounds, so a tile starting at column 2 is listed from
// there.
std::vector<int> SourceColumns(const Image<unsigned char>& dst)
{
    std::vector<int> cols;
    for (int x = dst.Bounds().left; x < dst.Bounds().right; ++x) cols.push_back(dst.PixelAt(x, dst.Bounds().top)[0] / 10);
    return cols;
}

// srcArea and dstArea set the scale. dstBounds is what the destination image covers, and may be a
// part of dstArea or reach past it. columns needs one entry for each column of dstBounds, from its
// left edge.
struct MapCase {
    const char* name;
    Interpolation kind;
    int srcWidth;
    IntRect srcArea, dstArea, dstBounds;
    std::vector<int> columns;
};

TEST(ScaleNearest, ColumnMaps)
{
    // The centre cases fit floor((x + 0.5) * scale), scale being source width / destination width:
    // reducing by 2, x = 1 gives 1.5 * 2 = 3. The corner cases fit floor(x * scale + 0.5):
    // enlarging by 2, x = 1 gives 0.5 + 0.5 = 1. Neither adds the area's left edge to the
    // position. In the clipped case x = 3 reads column 3, not 5, and x = 0 is raised to 2, the
    // area's first column.
    const MapCase cases[] = {
        {"centre, same size", SCALE_NEAREST_NEIGHBOR, 5, IntRect(0, 0, 5, 1), IntRect(0, 0, 5, 1), IntRect(0, 0, 5, 1),
         {0, 1, 2, 3, 4}},
        {"centre, enlarge 2", SCALE_NEAREST_NEIGHBOR, 3, IntRect(0, 0, 3, 1), IntRect(0, 0, 6, 1), IntRect(0, 0, 6, 1),
         {0, 0, 1, 1, 2, 2}},
        {"centre, reduce 2", SCALE_NEAREST_NEIGHBOR, 8, IntRect(0, 0, 8, 1), IntRect(0, 0, 4, 1), IntRect(0, 0, 4, 1),
         {1, 3, 5, 7}},
        {"centre, one tile", SCALE_NEAREST_NEIGHBOR, 3, IntRect(0, 0, 3, 1), IntRect(0, 0, 6, 1), IntRect(2, 0, 5, 1),
         {1, 1, 2}},
        // Outside the source area the clip repeats its edge columns.
        {"centre, clipped to the area", SCALE_NEAREST_NEIGHBOR, 10, IntRect(2, 0, 6, 1), IntRect(0, 0, 4, 1),
         IntRect(0, 0, 8, 1), {2, 2, 2, 3, 4, 5, 5, 5}},
        {"corner, reduce 2", SCALE_NEAREST_SHIFT, 8, IntRect(0, 0, 8, 1), IntRect(0, 0, 4, 1), IntRect(0, 0, 4, 1),
         {0, 2, 4, 6}},
        {"corner, enlarge 2", SCALE_NEAREST_SHIFT, 3, IntRect(0, 0, 3, 1), IntRect(0, 0, 6, 1), IntRect(0, 0, 5, 1),
         {0, 1, 1, 2, 2}},
        // Only the source bounds clamp; the source area gives nothing but its size.
        {"corner, clamped to the source", SCALE_NEAREST_SHIFT, 4, IntRect(100, 0, 104, 1), IntRect(0, 0, 4, 1),
         IntRect(0, 0, 7, 1), {0, 1, 2, 3, 3, 3, 3}},
    };
    for (const MapCase& c : cases) {
        auto src = Row(c.srcWidth);
        Image<unsigned char> dst(PixelOrganization::Gray(), c.dstBounds);
        ScaleImage(dst, *src, c.srcArea, c.dstArea, c.kind);
        EXPECT_EQ(SourceColumns(dst), c.columns) << c.name;
    }
}

TEST(ScaleNearest, RowsAndWholePixels)
{
    // 16-bit RGB: every sample of the picked pixel moves; rows map like columns.
    auto src = TestImages::Make<unsigned short>(PixelOrganization::RGB(), IntRect(0, 0, 4, 6),
                                                [](int x, int y, int c) { return 1000 * c + 10 * x + y; });
    Image<unsigned short> dst(PixelOrganization::RGB(), IntRect(0, 0, 2, 3));
    ScaleImage(dst, *src, src->Bounds(), dst.Bounds(), SCALE_NEAREST_NEIGHBOR);
    // Thousands name the channel, tens the column, units the row. Sample 2 of pixel (1, 2) must be
    // 2000 + 30 + 5 = 2035.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.PixelAt(x, y)[c], 1000 * c + 10 * (2 * x + 1) + (2 * y + 1));

    // The destination is used again. The two rules differ by one column and one row, 11 in each
    // sample, so values left from the first call would fail.
    ScaleImage(dst, *src, src->Bounds(), dst.Bounds(), SCALE_NEAREST_SHIFT);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.PixelAt(x, y)[c], 1000 * c + 10 * (2 * x) + (2 * y));
}

TEST(ScaleNearest, ShiftWithEqualBoundsCopies)
{
    auto src = TestImages::Make<unsigned char>(PixelOrganization::RGB(), IntRect(3, 4, 8, 7),
                                               [](int x, int y, int c) { return x * 30 + y * 3 + c; });
    Image<unsigned char> dst(PixelOrganization::RGB(), src->Bounds());
    // The areas say "reduce by 100"; equal bounds ignore them.
    ScaleImage(dst, *src, IntRect(0, 0, 100, 100), IntRect(0, 0, 1, 1), SCALE_NEAREST_SHIFT);
    // If the areas were used, the scale of 100 would push each column to the clamp at column 7 and
    // this would fail.
    EXPECT_TRUE(TestImages::SameSamples(dst, *src));
}

TEST(ScaleNearest, ShiftWithEqualBoundsAdaptsTheLayout)
{
    const IntRect b(0, 0, 3, 2);
    auto src = TestImages::Make<unsigned char>(PixelOrganization::RGBA(), b,
                                               [](int x, int y, int c) { return 60 * c + 10 * y + x; });
    PixelOrganization alphaFirst = PixelOrganization::RGBA();
    // Alpha now comes first and the colours follow at 1 to 3, so a plain memory copy would fail
    // the checks below.
    alphaFirst.alphaLast = 0;
    Image<unsigned char> dst(alphaFirst, b);
    ScaleImageNearestNeighborShift(dst, *src, b, b);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const unsigned char* p = dst.PixelAt(x, y);
            EXPECT_EQ(p[0], src->PixelAt(x, y)[3]);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(p[1 + c], src->PixelAt(x, y)[c]);
        }

    // RGB without alpha into RGB with alpha: colours copied, the destination's alpha kept.
    auto rgb = TestImages::Make<unsigned char>(PixelOrganization::RGB(), b, [](int x, int y, int c) { return 50 * c + 10 * y + x; });
    // The colour pattern gives 0 to 12, 50 to 62 and 100 to 112, never 99, so finding 99
    // afterwards means the alpha was left alone.
    auto rgba = TestImages::Flat<unsigned char>(PixelOrganization::RGBA(), b, 99);
    ScaleImage(*rgba, *rgb, b, b, SCALE_NEAREST_SHIFT);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(rgba->PixelAt(x, y)[c], rgb->PixelAt(x, y)[c]);
            EXPECT_EQ(rgba->PixelAt(x, y)[3], 99);
        }

    // And back: the source's alpha is skipped.
    auto back = TestImages::Flat<unsigned char>(PixelOrganization::RGB(), b, 0);
    ScaleImage(*back, *rgba, b, b, SCALE_NEAREST_SHIFT);
    EXPECT_TRUE(TestImages::SameSamples(*back, *rgb));
}

TEST(ScaleNearest, BadInputsAreRefused)
{
    auto src = Row(8);
    Image<unsigned char> dst(PixelOrganization::Gray(), IntRect(0, 0, 4, 1));
    EXPECT_THROW(ScaleImage(dst, *src, src->Bounds(), IntRect(0, 0, 0, 1), SCALE_NEAREST_NEIGHBOR), std::invalid_argument);
    EXPECT_THROW(ScaleImage(dst, *src, src->Bounds(), IntRect(0, 0, 4, 0), SCALE_NEAREST_SHIFT), std::invalid_argument);
    // A source area beside the source leaves nothing to pick from.
    EXPECT_THROW(ScaleImage(dst, *src, IntRect(20, 0, 28, 1), IntRect(0, 0, 4, 1), SCALE_NEAREST_NEIGHBOR),
                 std::invalid_argument);
    Image<unsigned char> rgb(PixelOrganization::RGB(), IntRect(0, 0, 4, 1));
    EXPECT_THROW(ScaleImage(rgb, *src, src->Bounds(), rgb.Bounds(), SCALE_NEAREST_NEIGHBOR), std::invalid_argument);
    EXPECT_THROW(ScaleImage(rgb, *src, src->Bounds(), rgb.Bounds(), SCALE_NEAREST_SHIFT), std::invalid_argument);
    // Equal bounds take the shift mode's copying path, which adapts alpha but must still refuse to
    // turn one grey sample into three colours.
    Image<unsigned char> rgbSameBounds(PixelOrganization::RGB(), src->Bounds());
    EXPECT_THROW(ScaleImage(rgbSameBounds, *src, src->Bounds(), src->Bounds(), SCALE_NEAREST_SHIFT),
                 std::invalid_argument);
    // No destination pixel: nothing to do, nothing checked.
    Image<unsigned char> none(*src, IntRect(0, 0, 0, 0));
    EXPECT_NO_THROW(ScaleImage(none, *src, IntRect(), IntRect(), SCALE_NEAREST_NEIGHBOR));
}

}  // namespace
