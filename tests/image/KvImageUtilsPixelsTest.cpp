/*
 * Checks sample conversion, region copies, channel copies, blending, shifting, covered-area search
 * and quick grey from KvImageUtils. Each test fills small images with values computed from x, y
 * and sample, so a misplaced read or write shows as a wrong number. The forms with an explicit
 * area reject one that leaves an image, except for CopyRegion, which clips as the forms without an
 * area do. The fixture resets the counting allocator around every test, and the memory tests use
 * it to count allocations or make them fail.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "image/KvImageUtilsPixels.h"
#include "tests/support/CountingHostMemory.h"
#include "tests/support/ImageBuilders.h"

namespace {

using namespace KvImageUtils;

const PixelOrganization kRGBA = PixelOrganization::RGBA();
const PixelOrganization kRGB = PixelOrganization::RGB();

class RegionCopies : public ::testing::Test {
protected:
    // The allocation counters and failure settings outlive a single test, so they are cleared on
    // both sides; otherwise one test's state could decide the next one's result.
    void SetUp() override { TestMemory::Reset(); }
    void TearDown() override { TestMemory::Reset(); }
};

// ---- The conversion table, through the copies that use it ----

TEST_F(RegionCopies, SixteenToEightBitTable)
{
    // The value is (in * 255 + 16384) >> 15, which rounds to nearest. For 128 that is 49024 >> 15
    // = 1, and for 16384 exactly 128.
    const struct {
        unsigned short in;
        unsigned char out;
    } cases[] = {{0, 0}, {1, 0}, {128, 1}, {16384, 128}, {32767, 255}, {32768, 255}, {8192, 64}};
    for (const auto& c : cases) {
        auto src = TestImages::Flat<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), c.in);
        auto dst = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), 77);
        CopyRegionToByte(*src, *dst);
        EXPECT_EQ(*dst->PixelAt(0, 0), c.out) << "from " << c.in;
    }
}

TEST_F(RegionCopies, FloatToEightBitTable)
{
    // The sample is scaled by 255, rounded to nearest and limited to 0 to 255: 0.001 gives 0.255
    // and so 0, 0.002 gives 0.51 and so 1. NaN has to become 0 explicitly, because converting it
    // to an integer is undefined.
    const struct {
        float in;
        unsigned char out;
    } cases[] = {{0.5f, 128}, {-0.1f, 0}, {1.5f, 255}, {0.0f, 0}, {1.0f, 255}, {0.001f, 0}, {0.002f, 1},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {-std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& c : cases) {
        auto src = TestImages::Flat<float>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), c.in);
        auto dst = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), 77);
        CopyRegionToByte(*src, *dst);
        EXPECT_EQ(*dst->PixelAt(0, 0), c.out) << "from " << c.in;
    }
}

TEST_F(RegionCopies, EightBitToSixteenAndFloatTable)
{
    // The 16-bit values follow (in * 32768 + 128) / 255 in integers. For 254 that is 8323200 / 255
    // = 32640 with no remainder, while the plain quotient 32639.498 would round to 32639, so
    // another rounding rule breaks this row.
    const struct {
        unsigned char in;
        unsigned short out16;
        float outF;
    } cases[] = {{0, 0, 0.0f}, {1, 129, 1.0f / 255.0f}, {128, 16448, 128.0f / 255.0f},
                 {254, 32640, 254.0f / 255.0f}, {255, 32768, 1.0f}};  // 254: the quotient is exact
    for (const auto& c : cases) {
        auto src = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), c.in);
        auto d16 = TestImages::Flat<unsigned short>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), 7);
        auto dF = TestImages::Flat<float>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), 7.0f);
        auto d8 = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1), 7);
        CopyFromByteImage(*src, *d16);
        CopyFromByteImage(*src, *dF);
        // The 8-bit destination takes the same call and must receive the byte unchanged.
        CopyFromByteImage(*src, *d8);
        EXPECT_EQ(*d16->PixelAt(0, 0), c.out16) << "from " << int(c.in);
        EXPECT_EQ(*dF->PixelAt(0, 0), c.outF) << "from " << int(c.in);
        EXPECT_EQ(*d8->PixelAt(0, 0), c.in);
    }
}

// The two directions round differently, so it is not obvious that they cancel. For example 254
// becomes 32640, and (32640 * 255 + 16384) >> 15 is 254 again.
TEST_F(RegionCopies, EightToSixteenToEightKeepsEveryValue)
{
    for (int v = 0; v < 256; ++v) {
        const unsigned char b = static_cast<unsigned char>(v);
        EXPECT_EQ(SampleToByte(ByteToSample<unsigned short>(b)), b) << v;
        EXPECT_EQ(SampleToByte(ByteToSample<float>(b)), b) << v;
    }
}

// ---- Areas ----

TEST_F(RegionCopies, ExplicitAreaWritesOnlyThatAreaAcrossLayouts)
{
    // Different bounds and row padding on both sides; every sample including alpha is converted.
    auto src = TestImages::Make<unsigned short>(kRGBA, IntRect(0, 0, 7, 5),
                                                [](int x, int y, int c) { return (x * 10 + y * 100 + c) * 32; });
    auto dst = TestImages::Flat<unsigned char>(kRGBA, IntRect(2, 1, 11, 6), 9);
    const IntRect area(3, 2, 6, 4);
    CopyRegionToByte(*src, *dst, area);
    for (int y = 1; y < 6; ++y)
        for (int x = 2; x < 11; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool in = x >= 3 && x < 6 && y >= 2 && y < 4;
                const int v = (x * 10 + y * 100 + c) * 32;
                // At (3, 2), sample 0, v is 230 * 32 = 7360, and (7360 * 255 + 16384) >> 15 = 57.
                // Everything outside the area must still hold 9.
                const int expected = in ? (v * 255 + 16384) >> 15 : 9;
                ASSERT_EQ(dst->PixelAt(x, y)[c], expected) << x << "," << y << "," << c;
            }
}

// An empty area is accepted before its position is looked at: the last call's area lies outside
// both images and still does not throw.
TEST_F(RegionCopies, EmptyAreaWritesNothing)
{
    auto src = TestImages::Flat<float>(kRGB, IntRect(0, 0, 4, 4), 1.0f);
    auto dst = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 4, 4), 3);
    auto before = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 4, 4), 3);
    CopyRegionToByte(*src, *dst, IntRect(1, 1, 3, 1));  // zero height
    CopyRegionToByte(*src, *dst, IntRect(2, 0, 2, 4));  // zero width
    CopyFromByteImage(*before, *src, IntRect(9, 9, 9, 12));
    EXPECT_TRUE(TestImages::SameSamples(*dst, *before));
    EXPECT_EQ(src->PixelAt(0, 0)[0], 1.0f);
}

// With no area given, the copy covers the overlap of the two bounds, here columns 2 and 3 of row
// 3, and the rest of the destination keeps 1.
TEST_F(RegionCopies, TwoArgumentFormsUseTheIntersection)
{
    auto src = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 4, 4), 255);
    auto dst = TestImages::Flat<unsigned short>(kRGB, IntRect(2, 3, 6, 8), 1);
    CopyFromByteImage(*src, *dst);
    for (int y = 3; y < 8; ++y)
        for (int x = 2; x < 6; ++x) EXPECT_EQ(dst->PixelAt(x, y)[1], (x < 4 && y < 4) ? 32768 : 1) << x << "," << y;
}

TEST_F(RegionCopies, AreaOutsideAnImageIsRejectedBeforeWriting)
{
    auto src = TestImages::Flat<unsigned short>(kRGB, IntRect(0, 0, 4, 4), 32768);
    auto dst = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 3, 3), 5);
    // The area fits the source but not the 3 by 3 destination. The source would convert to 255, so
    // the 5 checked below shows that the test of the bounds comes before the first write.
    EXPECT_THROW(CopyRegionToByte(*src, *dst, IntRect(0, 0, 4, 4)), std::invalid_argument);
    EXPECT_THROW(CopyFromByteImage(*dst, *src, IntRect(-1, 0, 2, 2)), std::invalid_argument);
    EXPECT_EQ(dst->PixelAt(0, 0)[0], 5);
    // A destination with fewer samples than the source pixel.
    auto gray = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 4, 4), 5);
    // Three source samples do not fit into a one-sample pixel. More destination samples than
    // source samples are a different matter, as the CopyRegion test with RGB into RGBA shows.
    EXPECT_THROW(CopyRegionToByte(*src, *gray), std::invalid_argument);
}

TEST_F(RegionCopies, CopyRegionClipsToBothImages)
{
    auto src = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 5, 5), [](int x, int y, int c) { return x + 10 * y + c; });
    auto dst = TestImages::Flat<unsigned char>(kRGBA, IntRect(3, 3, 9, 9), 200);
    // The area reaches far beyond both images. What remains after clipping is columns 3 and 4 of
    // row 3, so only two pixels are copied.
    CopyRegion(*src, *dst, IntRect(-10, -10, 100, 4));
    for (int y = 3; y < 9; ++y)
        for (int x = 3; x < 9; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool in = x < 5 && y < 4;
                EXPECT_EQ(dst->PixelAt(x, y)[c], in ? x + 10 * y + c : 200);
            }
}

TEST_F(RegionCopies, CopyRegionBetweenDifferentPixelSteps)
{
    // A view keeps its parent's row step; a 16-bit RGB source into an RGBA destination keeps dst alpha.
    auto parent = TestImages::Make<unsigned short>(kRGB, IntRect(0, 0, 8, 8), [](int x, int y, int c) { return x * 100 + y * 10 + c; });
    // The view's rows are as far apart as its parent's, not as wide as its own three pixels. Its
    // coordinates stay those of the parent, so (2, 2) reads 200 + 20 + 0 = 220.
    Image<unsigned short> view(*parent, IntRect(2, 2, 5, 6));
    auto dst = TestImages::Flat<unsigned short>(kRGBA, IntRect(0, 0, 8, 8), 32768);
    CopyRegion(view, *dst, IntRect(0, 0, 8, 8));
    EXPECT_EQ(dst->PixelAt(2, 2)[0], 220);
    EXPECT_EQ(dst->PixelAt(4, 5)[2], 452);
    EXPECT_EQ(dst->PixelAt(4, 5)[3], 32768);
    // Column 5 is in the parent but outside the view, so it must not be copied.
    EXPECT_EQ(dst->PixelAt(5, 5)[0], 32768);
}

// ---- Channel operations ----

TEST_F(RegionCopies, ArbitraryAndOpacityChannels)
{
    auto src = TestImages::Make<float>(kRGBA, IntRect(0, 0, 3, 3), [](int x, int, int c) { return 0.1f * static_cast<float>(c + x); });
    auto dst = TestImages::Flat<float>(kRGBA, IntRect(1, 1, 5, 5), 0.9f);
    // Alpha of src goes into sample 0 of dst over the overlap, (1, 1) to (2, 2). At (1, 1) the
    // source value is 0.1 * (3 + 1).
    CopyArbitraryChannel(*src, 3, *dst, 0);
    EXPECT_EQ(dst->PixelAt(1, 1)[0], 0.1f * 4.0f);
    EXPECT_EQ(dst->PixelAt(2, 2)[0], 0.1f * 5.0f);
    EXPECT_EQ(dst->PixelAt(1, 1)[1], 0.9f);
    EXPECT_EQ(dst->PixelAt(3, 3)[0], 0.9f);

    auto a = TestImages::Make<unsigned char>(kRGBA, IntRect(0, 0, 2, 2), [](int x, int y, int c) { return c == 3 ? 10 + x + y : 1; });
    auto b = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 2, 2), 99);
    CopyOpacityChannel(*a, *b);
    EXPECT_EQ(b->PixelAt(1, 1)[3], 12);
    EXPECT_EQ(b->PixelAt(1, 1)[2], 99);

    // Channel numbers run from 0 to the sample count minus one and are checked separately for each
    // image.
    EXPECT_THROW(CopyArbitraryChannel(*src, 4, *dst, 0), std::invalid_argument);
    EXPECT_THROW(CopyArbitraryChannel(*src, 0, *dst, -1), std::invalid_argument);
    auto rgb = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 2, 2), 0);
    EXPECT_THROW(CopyOpacityChannel(*a, *rgb), std::invalid_argument);
}

// The result is a + trunc((b - a) * t). From 255 to 0 at 0.5 the product is -127.5, cut to -127,
// giving 128, while the opposite direction gives 127.
TEST_F(RegionCopies, LerpColorsTruncatesTheProductTowardZero)
{
    const struct {
        double t;
        int a, b, out;
    } cases[] = {
        {0.0, 37, 200, 37}, {0.5, 0, 255, 127}, {0.5, 255, 0, 128}, {1.0, 10, 250, 250}, {0.25, 3, 0, 3},
    };
    for (const auto& c : cases) {
        auto a = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 2, 1), static_cast<unsigned char>(c.a));
        auto b = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 2, 1), static_cast<unsigned char>(c.b));
        auto out = TestImages::Flat<unsigned char>(kRGBA, IntRect(0, 0, 2, 1), 66);
        LerpColors(c.t, *a, *b, *out);
        EXPECT_EQ(out->PixelAt(1, 0)[0], c.out) << c.t << " " << c.a << " " << c.b;
        EXPECT_EQ(out->PixelAt(1, 0)[2], c.out);
        EXPECT_EQ(out->PixelAt(1, 0)[3], 66) << "alpha untouched";
    }
    auto a16 = TestImages::Flat<unsigned short>(kRGB, IntRect(0, 0, 1, 1), 100);
    auto b16 = TestImages::Flat<unsigned short>(kRGB, IntRect(0, 0, 1, 1), 0);
    auto o16 = TestImages::Flat<unsigned short>(kRGB, IntRect(0, 0, 1, 1), 0);
    // A NaN weight, tried below, has no meaningful product to truncate and is rejected.
    LerpColors(0.499, *a16, *b16, *o16);  // 100 + trunc(-49.9)
    EXPECT_EQ(o16->PixelAt(0, 0)[0], 51);
    EXPECT_THROW(LerpColors(std::nan(""), *a16, *b16, *o16), std::invalid_argument);
}

TEST_F(RegionCopies, ScalarAddAndMultiply)
{
    SingleChannelImage<float> f(IntRect(-2, -2, 1, 3));
    SingleChannelImage<double> d(IntRect(0, 0, 3, 2));
    for (int y = -2; y < 3; ++y)
        for (int x = -2; x < 1; ++x) f.At(x, y) = 1.5f;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) d.At(x, y) = 0.25;
    // The calls build on each other: (1.5 + 2) * 2 = 7 and (0.25 - 1) * 4 = -3. These numbers are
    // exact in binary, so equality can be tested directly.
    ImageScalarAdd(f, 2.0);
    ImageScalarMultiply(f, 2.0);
    ImageScalarAdd(d, -1.0);
    ImageScalarMultiply(d, 4.0);
    EXPECT_EQ(f.At(-2, -2), 7.0f);
    EXPECT_EQ(f.At(0, 2), 7.0f);
    EXPECT_EQ(d.At(2, 1), -3.0);
}

// ---- Shifting ----

template <typename T>
boost::shared_ptr<Image<T>> Numbered(const IntRect& r)
{
    // Samples are 1 apart, pixels 3 and rows 50, so no two samples of the small images used here
    // share a value and a moved sample reveals where it came from.
    return TestImages::Make<T>(kRGB, r, [](int x, int y, int c) { return 1 + x * 3 + y * 50 + c; });
}

// The shift happens within one image, so source and destination overlap and rows or pixels copied
// in the wrong order would be overwritten before they are read. The offsets cover both signs on
// each axis to exercise each direction.
TEST_F(RegionCopies, ShiftImageDataMovesContent)
{
    const IntRect r(10, 20, 16, 25);
    const Vector2<int> offsets[] = {{1, 0}, {0, 1}, {-2, -1}, {3, -2}, {-1, 3}, {5, 4}};
    for (const Vector2<int>& o : offsets) {
        auto img = Numbered<unsigned short>(r);
        auto original = Numbered<unsigned short>(r);
        ShiftImageData(*img, o);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                // A pixel takes the value found one offset back. If that position lies outside the
                // image, the pixel keeps its old value and is not cleared.
                const int sx = x - o.x, sy = y - o.y;
                const bool moved = sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(img->PixelAt(x, y)[c], moved ? original->PixelAt(sx, sy)[c] : original->PixelAt(x, y)[c])
                        << o.x << "," << o.y << " at " << x << "," << y;
            }
    }
}

TEST_F(RegionCopies, ShiftImageDataByZeroOrWholeSizeChangesNothing)
{
    const IntRect r(0, 0, 5, 4);
    // An offset of a full width or height leaves no source pixel inside, even if the other axis is
    // small, as in {7, 1}. The extreme values guard the comparison itself: INT_MIN has no positive
    // counterpart in int, so negating it would overflow.
    const Vector2<int> offsets[] = {{0, 0}, {5, 0}, {-5, 0}, {0, 4}, {0, -4}, {7, 1}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const Vector2<int>& o : offsets) {
        auto img = Numbered<unsigned char>(r);
        auto original = Numbered<unsigned char>(r);
        // Reset after both images are built, so the count below belongs to the shift, which must
        // return before it asks for a temporary row.
        TestMemory::Reset();
        ShiftImageData(*img, o);
        EXPECT_TRUE(TestImages::SameSamples(*img, *original)) << o.x << "," << o.y;
        EXPECT_EQ(TestMemory::Get().mallocCalls, 0u);
    }
}

TEST_F(RegionCopies, ShiftImageDataOneRightKeepsLeftColumn)
{
    auto img = Numbered<unsigned char>(IntRect(0, 0, 4, 2));
    ShiftImageData(*img, Vector2<int>(1, 0));
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(img->PixelAt(0, y)[0], 1 + y * 50);
        EXPECT_EQ(img->PixelAt(1, y)[0], 1 + y * 50);
        // The last column now holds old column 2, so sample 2 is 1 + 2 * 3 + 2 plus 50 per row.
        // Old column 3 has been pushed out.
        EXPECT_EQ(img->PixelAt(3, y)[2], 1 + 2 * 3 + y * 50 + 2);
    }
}

TEST_F(RegionCopies, ShiftImageDataWithoutMemoryLeavesImageUnchanged)
{
    auto img = Numbered<unsigned short>(IntRect(0, 0, 6, 6));
    auto original = Numbered<unsigned short>(IntRect(0, 0, 6, 6));
    {
        // The first allocation fails while this scope lives. The temporary row must be obtained
        // before any pixel moves, or the failed call would leave a half-shifted image.
        auto failing = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_THROW(ShiftImageData(*img, Vector2<int>(1, 1)), std::bad_alloc);
    }
    EXPECT_TRUE(TestImages::SameSamples(*img, *original));
    TestMemory::Reset();
    ShiftImageData(*img, Vector2<int>(-1, 2));
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u) << "temporary row released";
}

// ---- Covered areas ----

TEST_F(RegionCopies, NonzeroAreaOfEachSampleType)
{
    const IntRect b(-3, 2, 7, 9);
    SingleChannelImage<unsigned char> m8(b);
    SingleChannelImage<unsigned short> m16(b);
    SingleChannelImage<float> mf(b);
    SingleChannelImage<double> md(b);
    auto clear = [&] {
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) {
                m8.At(x, y) = 0;
                m16.At(x, y) = 0;
                mf.At(x, y) = 0.0f;
                md.At(x, y) = 0.0;
            }
    };
    clear();
    // With nothing to enclose the result is all zeros, not an empty rectangle at the image origin
    // of (-3, 2).
    EXPECT_EQ(NonzeroArea(m8), IntRect(0, 0, 0, 0));
    EXPECT_EQ(NonzeroArea(md), IntRect(0, 0, 0, 0));

    m8.At(-1, 4) = 1;
    // (6, 8) is the last pixel and (-3, 2) the first, so the search must include the outermost
    // rows and columns. Right and bottom come out one past the pixel.
    m16.At(6, 8) = 32768;
    mf.At(-3, 2) = 1e-6f;
    md.At(2, 5) = 0.5;
    EXPECT_EQ(NonzeroArea(m8), IntRect(-1, 4, 0, 5));
    EXPECT_EQ(NonzeroArea(m16), IntRect(6, 8, 7, 9));
    EXPECT_EQ(NonzeroArea(mf), IntRect(-3, 2, -2, 3));
    EXPECT_EQ(NonzeroArea(md), IntRect(2, 5, 3, 6));

    m8.At(4, 3) = 255;
    m8.At(0, 7) = 9;
    // The three set pixels (-1, 4), (4, 3) and (0, 7) each push out a different side: the left
    // edge is -1, top 3, right 4 + 1 and bottom 7 + 1.
    EXPECT_EQ(NonzeroArea(m8), IntRect(-1, 3, 5, 8));

    clear();
    mf.At(1, 3) = -0.5f;
    md.At(1, 3) = -1.0;
    EXPECT_EQ(NonzeroArea(mf), IntRect(0, 0, 0, 0)) << "negative samples do not count";
    EXPECT_EQ(NonzeroArea(md), IntRect(0, 0, 0, 0));
}

// This is the same kind of search on the alpha sample. Any alpha above 0 counts, even 1, and the
// colours, all 255 here, are ignored.
TEST_F(RegionCopies, OpaqueArea)
{
    auto img = TestImages::Make<unsigned char>(kRGBA, IntRect(5, 5, 12, 10), [](int, int, int c) { return c == 3 ? 0 : 255; });
    EXPECT_EQ(OpaqueArea(*img), IntRect(0, 0, 0, 0));
    img->PixelAt(8, 6)[3] = 1;
    EXPECT_EQ(OpaqueArea(*img), IntRect(8, 6, 9, 7));
    img->PixelAt(11, 9)[3] = 200;
    EXPECT_EQ(OpaqueArea(*img), IntRect(8, 6, 12, 10));
    auto rgb = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 2, 2), 255);
    EXPECT_THROW(OpaqueArea(*rgb), std::invalid_argument);
}

// ---- Quick grey ----

TEST_F(RegionCopies, QuickRGBToGrayAveragesAndKeepsAlpha)
{
    const struct {
        int r, g, b, grey;
    } cases[] = {{10, 20, 32, 21}, {0, 0, 1, 0}, {0, 0, 2, 1}, {255, 255, 255, 255}, {255, 0, 0, 85}};
    for (const auto& c : cases) {
        auto src = TestImages::Make<unsigned char>(kRGBA, IntRect(1, 1, 4, 3), [&](int x, int, int s) {
            // Alpha depends on x, so 43 at x = 3 shows that it was taken from the matching pixel.
            return s == 0 ? c.r : s == 1 ? c.g : s == 2 ? c.b : 40 + x;
        });
        auto grey = QuickRGBToGray(*src);
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->Organization(), PixelOrganization::Make(COLOR_SPACE_GRAY, 1, true));
        EXPECT_EQ(grey->Bounds(), IntRect(1, 1, 4, 3));
        // Three pixels of grey and alpha need 6 bytes; the row is padded to 8, so code walking the
        // result must use rowBytes and not the width.
        EXPECT_EQ(grey->buffer.rowBytes, 8);
        EXPECT_EQ(grey->PixelAt(3, 2)[0], c.grey);
        EXPECT_EQ(grey->PixelAt(3, 2)[1], 43);
    }
    auto rgb = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 2, 2), 100);
    auto g = QuickRGBToGray(*rgb);
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->hasAlpha);
    EXPECT_EQ(g->PixelAt(1, 1)[0], 100);
}

// Lack of memory is reported by a null result here, while ShiftImageData throws, so callers have
// to test the pointer. The source is built before the failure starts, which leaves the result's
// allocation to fail.
TEST_F(RegionCopies, QuickRGBToGrayWithoutMemoryReturnsNull)
{
    auto src = TestImages::Flat<unsigned char>(kRGB, IntRect(0, 0, 4, 4), 1);
    auto failing = TestMemory::FailureScope::AfterCalls(0);
    EXPECT_EQ(QuickRGBToGray(*src), nullptr);
}

// A wrong source layout is a caller error and throws, so it stays distinct from the null that
// means no memory.
TEST_F(RegionCopies, QuickRGBToGrayRejectsGreySource)
{
    auto src = TestImages::Flat<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 4, 4), 1);
    EXPECT_THROW(QuickRGBToGray(*src), std::invalid_argument);
}

}  // namespace
