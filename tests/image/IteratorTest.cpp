/*
 * Checks the iterators that walk images, masks and plain rectangles. Start sets the area and the
 * share of progress to report; after that a loop asks Iterating, reads the position or pixel, and
 * steps with the postfix increment. Row iterators report progress after each row and the column
 * iterator after each column. The tests compare the visited positions, the pixel addresses and the
 * reported values with lists worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/Image.h"
#include "tests/support/ImageBuilders.h"
#include "tests/support/TestAbort.h"

namespace {

using TestSupport::RecordingSink;

using Visits = std::vector<std::pair<int, int>>;

// Works with any iterator that has Iterating, X, Y and a postfix increment. The caller must have
// called Start, and the iterator is used up afterwards.
template <typename It>
Visits Walk(It& it)
{
    Visits v;
    while (it.Iterating()) {
        v.emplace_back(it.X(), it.Y());
        it++;
    }
    return v;
}

TEST(Iterators, RowOrderAndPointerSteps)
{
    Image<unsigned char> img(PixelOrganization::RGB(), IntRect(10, 20, 15, 22));
    ASSERT_EQ(img.buffer.rowBytes, 16);
    Image<unsigned char>::LeftToRightTopToBottomIterator it(&img);
    it.Start(nullptr, 0, 1);
    Visits expected;
    for (int y = 20; y < 22; ++y)
        for (int x = 10; x < 15; ++x) expected.emplace_back(x, y);
    Visits got;
    const unsigned char* previous = nullptr;
    int steps = 0;
    while (it.Iterating()) {
        EXPECT_EQ(it.GetPixel().data, img.PixelAt(it.X(), it.Y()));
        EXPECT_EQ(it.AtRowStart(), it.X() == 10);
        // Rows are five pixels wide, so step 5 is the first pixel of the second row. The 15
        // samples of a row are padded to 16, hence one extra sample to skip.
        if (steps == 5) {
            EXPECT_EQ(it.GetPixel().data - previous, 3 + 1);  // the pixel step plus the 1-sample skip
        }
        previous = it.GetPixel().data;
        got.emplace_back(it.X(), it.Y());
        it++;
        ++steps;
    }
    EXPECT_EQ(got, expected);
}

TEST(Iterators, ProgressOncePerRow)
{
    Image<unsigned short> img(PixelOrganization::RGBA(), IntRect(0, 0, 3, 2));
    RecordingSink sink;
    Image<unsigned short>::LeftToRightTopToBottomIterator it(&img);
    it.Start(&sink, 0.2, 0.6);
    Walk(it);
    ASSERT_EQ(sink.values.size(), 2u);
    // The share from 0.2 to 0.6 is 0.4 wide, and two rows split it into 0.4 and 0.6.
    EXPECT_DOUBLE_EQ(sink.values[0], 0.2 + 0.5 * 0.4);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.6);

    RecordingSink oneRow;
    Image<unsigned short>::LeftToRightTopToBottomConstIterator cit(&img);
    // The area is only the second row, so finishing it completes the whole share and reports 0.5
    // at once.
    cit.Start(IntRect(0, 1, 3, 2), &oneRow, 0, 0.5);
    EXPECT_EQ(Walk(cit).size(), 3u);
    ASSERT_EQ(oneRow.values.size(), 1u);
    EXPECT_DOUBLE_EQ(oneRow.values[0], 0.5);
}

TEST(Iterators, NestedRangesReportIntoTheirShare)
{
    Image<float> img(PixelOrganization::Gray(), IntRect(0, 0, 2, 4));
    RecordingSink sink;
    ProgressRange outer(&sink, 0.5, 1.0);
    // The inner range is the first half of the outer one, 0.5 to 0.75 overall. Four rows divide
    // that into steps of 0.0625.
    ProgressRange inner(&outer, 0.0, 0.5);
    Image<float>::LeftToRightTopToBottomIterator it(&img);
    it.Start(&inner, 0, 1);
    Walk(it);
    const std::vector<double> expected = {0.5625, 0.625, 0.6875, 0.75};
    ASSERT_EQ(sink.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(sink.values[i], expected[i]);
}

TEST(Iterators, EmptyAreasVisitNothing)
{
    Image<unsigned char> img(PixelOrganization::RGB(), IntRect(0, 0, 4, 4));
    RecordingSink sink;
    Image<unsigned char>::LeftToRightTopToBottomIterator it(&img);
    // No width but two rows: the iterator must see that the area is empty and not report two
    // finished rows.
    it.Start(IntRect(2, 2, 2, 4), &sink, 0, 1);
    EXPECT_FALSE(it.Iterating());
    Image<unsigned char>::LeftToRightTopToBottomConstIterator cit(&img);
    cit.Start(IntRect(1, 3, 4, 3), &sink, 0, 1);
    EXPECT_FALSE(cit.Iterating());
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 4, 4));
    SingleChannelImage<unsigned char>::LeftToRightTopToBottomConstIterator mit(&mask);
    mit.Start(IntRect(), &sink, 0, 1);
    EXPECT_FALSE(mit.Iterating());
    Image<float> fimg(PixelOrganization::RGB(), IntRect(0, 0, 4, 4));
    Image<float>::TopToBottomLeftToRightIterator col(&fimg);
    col.Start(IntRect(1, 1, 1, 3), &sink, 0, 1);
    EXPECT_FALSE(col.Iterating());
    RectIteratorLeftToRightTopToBottom rit;
    // The right edge lies left of the left edge; such a rectangle counts as empty too.
    rit.Start(IntRect(5, 5, 4, 9), &sink, 0, 1);
    EXPECT_FALSE(rit.Iterating());
    // All five iterators were given this sink, so none of them reported progress for an empty
    // area.
    EXPECT_TRUE(sink.values.empty());
}

TEST(Iterators, WritesReachTheImage)
{
    Image<unsigned char> img(PixelOrganization::RGBA(), IntRect(-2, -1, 3, 2));
    Image<unsigned char>::LeftToRightTopToBottomIterator it(&img);
    it.Start(IntRect(-1, 0, 2, 2), nullptr, 0, 1);
    while (it.Iterating()) {
        // The pixel refers to the image's own samples, so the write lands there. Column -1 stores
        // 9 and column 1 stores 11.
        it.GetPixel()[0] = static_cast<unsigned char>(it.X() + 10);
        it.GetPixel().MakeOpaque();
        it++;
    }
    EXPECT_EQ(img.PixelAt(-1, 0)[0], 9);
    EXPECT_EQ(img.PixelAt(1, 1)[0], 11);
    EXPECT_EQ(img.PixelAt(1, 1)[3], 255);

    SingleChannelImage<unsigned short> mask(IntRect(0, 0, 3, 3));
    SingleChannelImage<unsigned short>::LeftToRightTopToBottomIterator mit(&mask);
    mit.Start(nullptr, 0, 1);
    int n = 0;
    while (mit.Iterating()) {
        *mit = static_cast<unsigned short>(n++);
        mit++;
    }
    // Numbers are given out row by row, so (2, 1) holds 1 x 3 + 2 = 5 and the next row starts with
    // 6.
    EXPECT_EQ(mask.At(2, 1), 5);
    EXPECT_EQ(mask.At(0, 2), 6);
}

TEST(Iterators, ColumnOrderAndRectWalk)
{
    Image<float> img(PixelOrganization::RGB(), IntRect(0, 0, 2, 3));
    RecordingSink sink;
    Image<float>::TopToBottomLeftToRightIterator col(&img);
    // The image has two columns, so progress arrives twice, at 0.5 and 1.0, however many rows
    // there are.
    col.Start(&sink, 0, 1);
    Visits got;
    while (col.Iterating()) {
        EXPECT_EQ(col.GetPixel().data, img.PixelAt(col.X(), col.Y()));
        got.emplace_back(col.X(), col.Y());
        col++;
    }
    EXPECT_EQ(got, (Visits{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(sink.values, (std::vector<double>{0.5, 1.0}));

    RectIteratorLeftToRightTopToBottom rit;
    // This iterator has no image and yields only coordinates. Right and bottom are exclusive:
    // columns 5 and 6, rows 7 and 8.
    rit.Start(IntRect(5, 7, 7, 9), nullptr, 0, 1);
    EXPECT_EQ(Walk(rit), (Visits{{5, 7}, {6, 7}, {5, 8}, {6, 8}}));
}

}  // namespace
