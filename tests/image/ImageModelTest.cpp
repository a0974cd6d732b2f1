/*
 * Checks how image memory is laid out, addressed, shared and released. Requests go through a
 * counting host memory hook, which the fixture resets before and after each test, so block, call
 * and byte counts start from a known state and can be made to fail on purpose. Images own their
 * buffer unless they are built as a view of another image; pixels carry their own samples. The
 * last test covers the scope that holds on to large buffers for the next request.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <climits>
#include <new>

#include "image/Image.h"
#include "tests/support/CountingHostMemory.h"

namespace {

class ImageModel : public ::testing::Test {
protected:
    // Resetting on both sides keeps counts and failure settings from leaking between tests.
    void SetUp() override { TestMemory::Reset(); }
    void TearDown() override { TestMemory::Reset(); }
};

TEST_F(ImageModel, RowBytesAndSteps)
{
    // Row bytes are counted in bytes, the two steps in samples. Five RGB pixels of 8 bits need 15
    // bytes and are padded to 16; three RGBA pixels of 16 bits take 24 bytes, which is a row step
    // of 12.
    struct Case {
        PixelOrganization org;
        int bytesPerSample;
        int width;
        int rowBytes, pixelStep, rowStep;
    } cases[] = {
        {PixelOrganization::RGB(), 1, 5, 16, 3, 16},
        {PixelOrganization::RGBA(), 2, 3, 24, 4, 12},
        {PixelOrganization::RGBA(), 2, 1, 8, 4, 4},
        {PixelOrganization::Gray(), 1, 4, 4, 1, 4},
        {PixelOrganization::RGB(), 4, 3, 36, 3, 9},
    };
    for (const Case& c : cases) {
        const IntRect r(0, 0, c.width, 2);
        if (c.bytesPerSample == 1) {
            Image<unsigned char> img(c.org, r);
            EXPECT_EQ(img.buffer.rowBytes, c.rowBytes);
            EXPECT_EQ(img.pixelStep, c.pixelStep);
            EXPECT_EQ(img.rowStep, c.rowStep);
            EXPECT_EQ(img.rowPlusPixelStep, c.rowStep + c.pixelStep);
        } else if (c.bytesPerSample == 2) {
            Image<unsigned short> img(c.org, r);
            EXPECT_EQ(img.buffer.rowBytes, c.rowBytes);
            EXPECT_EQ(img.pixelStep, c.pixelStep);
            EXPECT_EQ(img.rowStep, c.rowStep);
        } else {
            Image<float> img(c.org, r);
            EXPECT_EQ(img.buffer.rowBytes, c.rowBytes);
            EXPECT_EQ(img.rowStep, c.rowStep);
        }
    }
    // Forgets the requests of the loop above, so that the byte count below is that of one image: 3
    // rows of 16 bytes make 48.
    TestMemory::Reset();
    Image<unsigned char> rgb5(PixelOrganization::RGB(), IntRect(0, 0, 5, 3));
    EXPECT_EQ(rgb5.rowPlusPixelStep, 19);
    EXPECT_EQ(rgb5.channelsUsed, 3);
    EXPECT_EQ(TestMemory::Get().bytesRequested, 48u);
}

TEST_F(ImageModel, AddressingUsesAbsoluteCoordinates)
{
    Image<unsigned char> img(PixelOrganization::RGB(), IntRect(100, 50, 200, 150));
    unsigned char* base = img.buffer.data;
    EXPECT_EQ(img.PixelAt(100, 50), base);
    EXPECT_EQ(img.PixelAt(101, 51), base + img.rowStep + img.pixelStep);
    // Moving an image changes its coordinates and leaves the samples where they are, so the
    // address that was (101, 51) is now (1, 1).
    img.Offset(Vector2<int>(-100, -50));
    EXPECT_EQ(img.PixelAt(1, 1), base + img.rowStep + img.pixelStep);
    EXPECT_EQ(img.Bounds(), IntRect(0, 0, 100, 100));
}

TEST_F(ImageModel, ViewAliasesParentAndFreesNothing)
{
    auto parent = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGBA(), IntRect(100, 50, 200, 150));
    // Taken after the parent has its memory, so any difference later would come from the view.
    const auto before = TestMemory::Get();
    {
        Image<unsigned short> view(*parent, IntRect(120, 60, 130, 70));
        EXPECT_FALSE(view.buffer.ownsData);
        EXPECT_EQ(view.PixelAt(120, 60), parent->PixelAt(120, 60));
        // The view is 10 pixels wide but steps by the parent's full row of 100; a step of its own
        // width would land in the wrong row.
        EXPECT_EQ(view.rowStep, parent->rowStep);
        EXPECT_EQ(view.buffer.rowBytes, parent->buffer.rowBytes);
        EXPECT_EQ(view.Bounds(), IntRect(120, 60, 130, 70));
        view.PixelAt(125, 65)[2] = 4321;
        EXPECT_EQ(view.Organization(), parent->Organization());
    }
    EXPECT_EQ(parent->PixelAt(125, 65)[2], 4321);
    const auto after = TestMemory::Get();
    EXPECT_EQ(after.mallocCalls, before.mallocCalls);
    EXPECT_EQ(after.freeCalls, before.freeCalls);
    // The view is already gone here. It owns nothing, so it must not be used once its parent has
    // been released.
    parent.reset();
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}

TEST_F(ImageModel, HookFailureThrowsBadAlloc)
{
    {
        auto scope = TestMemory::FailureScope::AfterCalls(0);
        EXPECT_THROW(Image<unsigned char>(PixelOrganization::RGB(), IntRect(0, 0, 10, 10)), std::bad_alloc);
        EXPECT_THROW(SingleChannelImage<unsigned char>(IntRect(0, 0, 10, 10)), std::bad_alloc);
    }
    {
        // Rows of 10 gray samples are padded to 12 bytes.
        auto scope = TestMemory::FailureScope::AfterBytes(120);
        // Eleven rows of 12 bytes make 132 and are refused without using up the allowance. Ten
        // rows take exactly 120. After that even one pixel fails although the image before it is
        // already freed, so the limit counts bytes handed out, not bytes in use.
        EXPECT_THROW(Image<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 10, 11)), std::bad_alloc);
        EXPECT_NO_THROW(Image<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 10, 10)));
        EXPECT_THROW(Image<unsigned char>(PixelOrganization::Gray(), IntRect(0, 0, 1, 1)), std::bad_alloc);
    }
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}

// There are two limits. A row must fit a signed 32-bit count, which is checked before the hook is
// called. The last case passes that check with 400000000 x 4 = 1.6 billion bytes a row, and only
// the product with the height, 3.2 x 10^18, is too large.
TEST_F(ImageModel, OversizedBuffersThrowInsteadOfAllocatingTooLittle)
{
    const auto before = TestMemory::Get().mallocCalls;
    // Row bytes above INT32_MAX.
    EXPECT_THROW(Image<unsigned short>(PixelOrganization::RGBA(), IntRect(0, 0, INT_MAX / 4, 1)), std::bad_alloc);
    EXPECT_THROW(Image<float>(PixelOrganization::RGB(), IntRect(0, 0, INT_MAX / 2, 1)), std::bad_alloc);
    EXPECT_THROW(KvImageBuffer::RowBytesFor(INT_MAX, 8, 6), std::bad_alloc);
    EXPECT_EQ(TestMemory::Get().mallocCalls, before);  // nothing was asked of the hook
    // Row bytes times height beyond what the hook can be asked for: the hook refuses, nothing wraps.
    EXPECT_THROW(Image<unsigned char>(PixelOrganization::RGBA(), IntRect(0, 0, 400000000, 2000000000)), std::bad_alloc);
}

TEST_F(ImageModel, SingleChannelImages)
{
    SingleChannelImage<unsigned char> mask(IntRect(3, 4, 8, 6));
    EXPECT_EQ(mask.space, COLOR_SPACE_UNSPECIFIED);
    EXPECT_EQ(mask.pixelStep, 1);
    // Five one-byte samples are padded to 8, the next multiple of 4.
    EXPECT_EQ(mask.buffer.rowBytes, 8);
    EXPECT_EQ(mask.outsideValue, 0);
    mask.At(4, 5) = 77;
    // The view shares the mask's memory and coordinates, so (4, 5) is its first pixel and shows
    // the 77 written above.
    SingleChannelImage<unsigned char> view(mask, IntRect(4, 5, 6, 6));
    EXPECT_EQ(view.At(4, 5), 77);
    SingleChannelImage<double> plane(IntRect(0, 0, 3, 3), 0.5);
    EXPECT_EQ(plane.buffer.rowBytes, 24);
    EXPECT_EQ(plane.outsideValue, 0.5);
}

TEST_F(ImageModel, OrganisationsMatch)
{
    // An unspecified colour space matches a specified one, while two different specified spaces,
    // such as RGB and LAB, do not match.
    const PixelOrganization unspecifiedWithAlpha = PixelOrganization::Make(COLOR_SPACE_UNSPECIFIED, 3, true);
    EXPECT_TRUE(PixelOrganization::RGBA().Matches(unspecifiedWithAlpha));
    EXPECT_FALSE(PixelOrganization::RGBA().Matches(PixelOrganization::RGB()));
    EXPECT_FALSE(PixelOrganization::RGB().Matches(PixelOrganization::Make(COLOR_SPACE_LAB, 3, false)));
    PixelOrganization otherKind = PixelOrganization::RGBA();
    otherKind.alphaKind = 2;
    EXPECT_FALSE(PixelOrganization::RGBA().Matches(otherKind));
    PixelOrganization noAlphaOtherKind = PixelOrganization::RGB();
    // The kind of alpha counts only where there is alpha, so this difference is ignored.
    noAlphaOtherKind.alphaKind = 2;
    EXPECT_TRUE(PixelOrganization::RGB().Matches(noAlphaOtherKind));
}

TEST_F(ImageModel, PixelsAndOpacity)
{
    Pixel<unsigned short> p(PixelOrganization::RGBA());
    p.MakeOpaque();
    // Full opacity in 16 bits is 32768, not 65535.
    EXPECT_EQ(p[3], 32768);
    PixelOrganization alphaFirst = PixelOrganization::RGBA();
    // With alphaLast at 0 the alpha sample comes first, so MakeOpaque has to write index 0.
    alphaFirst.alphaLast = 0;
    Pixel<unsigned char> q(alphaFirst);
    q.MakeOpaque();
    EXPECT_EQ(q[0], 255);
    Pixel<unsigned char> noAlpha(PixelOrganization::RGB());
    noAlpha.MakeOpaque();
    // The samples are unsigned, so a sum of 0 means that none of the three was written.
    EXPECT_EQ(noAlpha[0] + noAlpha[1] + noAlpha[2], 0);
    // A copy holds its own samples.
    Pixel<unsigned short> copy(p);
    // If the copy still pointed at the samples of p, this write would change p[0].
    copy[0] = 9;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(copy[3], 32768);
}

}  // namespace

// Within a keeping scope a large buffer's memory goes to the next buffer of about its size; a request it does not
// fit lets it go first; small buffers and buffers outside a scope are freed as before; the scope's end frees all.
TEST_F(ImageModel, KeptLargeBuffersAreHandedOnAndFreedAtTheEnd)
{
    const IntRect large(0, 0, 2048, 1024);  // 4 bytes x 3 x 2 M = 24 MB
    // About 98 percent of the large size, close enough to be given the kept memory.
    const IntRect slightlySmaller(0, 0, 2000, 1024);
    const IntRect muchSmaller(0, 0, 1024, 1024);
    {
        KvImageBuffer::KeepLargeBuffers keep;
        unsigned char* first = nullptr;
        {
            KvImageBuffer a(large, 4, 3);
            // The address is remembered to recognise the same memory when the next buffer gets it.
            first = a.data;
        }
        EXPECT_EQ(TestMemory::Get().liveBlocks, 1u) << "kept, not freed";
        {
            KvImageBuffer b(slightlySmaller, 4, 3);
            EXPECT_EQ(b.data, first);
            EXPECT_EQ(TestMemory::Get().mallocCalls, 1u);
        }
        {
            // Half the size: the kept memory goes and new memory is taken.
            KvImageBuffer c(muchSmaller, 4, 3);
            // A second request was made, yet one block is live: the kept one was released before
            // the new one was taken.
            EXPECT_EQ(TestMemory::Get().mallocCalls, 2u);
            EXPECT_EQ(TestMemory::Get().liveBlocks, 1u);
        }
        EXPECT_EQ(TestMemory::Get().liveBlocks, 0u) << "12 MB are not kept";
        {
            // Nothing is kept at this point, so this buffer takes new memory, which stays behind
            // as the kept block for the steps below.
            KvImageBuffer again(large, 4, 3);
        }
        {
            KvImageBuffer tiny(IntRect(0, 0, 10, 10), 4, 3);
            EXPECT_EQ(TestMemory::Get().liveBlocks, 2u) << "a tiny request leaves the kept memory";
        }
        // The tiny buffer was freed at once; the block still live is the large one.
        EXPECT_EQ(TestMemory::Get().liveBlocks, 1u);
        // Nested scopes keep until the outermost ends.
        { KvImageBuffer::KeepLargeBuffers inner; }
        EXPECT_EQ(TestMemory::Get().liveBlocks, 1u);
    }
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
    {
        KvImageBuffer outside(large, 4, 3);
    }
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}
