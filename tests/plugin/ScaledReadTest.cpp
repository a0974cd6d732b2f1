// The adapter's scaled reads: the sampling rate and read region, the buffer form's depths and the pyramid.

#include <QObject>

#include <gtest/gtest.h>

#include "image/KvImageBuffer.h"
#include "image/KvImageUtilsPixels.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace pluginapi;
using namespace pluginhost;

namespace {

class ScaledRead : public InsideHostTest {};

}  // namespace

// Each expected value follows from s = document size / asked size: the rate is floor(s - 0.5) but
// at least 1, and t = s / rate. The region is the destination times t, rounded up, with 4 pixels
// more on each side, clipped. In the first case 500 * 4/3 = 666.7 gives 667 + 4 = 671, and 375 *
// 4/3 + 4 = 504.
TEST_F(ScaledRead, RateAndReadRegionTable)
{
    struct Case {
        int docW, docH;
        Vector2<int> size;
        IntRect destination;
        int rate;
        IntRect region, sampled;
    };
    const Case cases[] = {
        // A quarter: s = 4, rate floor(3.5) = 3, t = 4/3.
        {4000, 3000, Vector2<int>(1000, 750), IntRect(0, 0, 500, 375), 3, IntRect(0, 0, 671, 504), IntRect(0, 0, 1333, 1000)},
        // Full size: rate 1, the destination plus 4 clipped to the document.
        {4000, 3000, Vector2<int>(4000, 3000), IntRect(100, 100, 200, 150), 1, IntRect(96, 96, 204, 154), IntRect(0, 0, 4000, 3000)},
        {4000, 3000, Vector2<int>(4000, 3000), IntRect(3990, 2990, 4000, 3000), 1, IntRect(3986, 2986, 4000, 3000), IntRect(0, 0, 4000, 3000)},
        // s = 2.6 gives rate 2; s = 2 rate 1.
        {2600, 2600, Vector2<int>(1000, 1000), IntRect(0, 0, 10, 10), 2, IntRect(0, 0, 17, 17), IntRect(0, 0, 1300, 1300)},
        {2000, 2000, Vector2<int>(1000, 1000), IntRect(0, 0, 10, 10), 1, IntRect(0, 0, 24, 24), IntRect(0, 0, 2000, 2000)},
        // Zoomed in: rate 1 and a region smaller than the destination.
        {1000, 1000, Vector2<int>(4000, 4000), IntRect(0, 0, 400, 400), 1, IntRect(0, 0, 104, 104), IntRect(0, 0, 1000, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.docW << "x" << c.docH << " at " << c.size.x << "x" << c.size.y);
        HostDocument d;
        // The whole size alone changes and the layer keeps its default 64 x 48, so the expected
        // bounds show that the document's size decides the sampling.
        d.wholeWidth = c.docW;
        d.wholeHeight = c.docH;
        host.setDocument(d);
        Inside([&c] {
            PhotoshopHostAdapter adapter;
            IntRect region, sampled;
            EXPECT_EQ(c.rate, adapter.CalculateUpscaledRectangle(region, sampled, c.destination, c.size));
            EXPECT_EQ(c.region, region);
            EXPECT_EQ(c.sampled, sampled);
        });
        // call() fills a new record when none is open, so without this the next case would still
        // run with the sizes of the one before.
        host.endInvocation();
    }
}

TEST_F(ScaledRead, WholeLayerAtFullSizeIsOneDirectRead)
{
    Inside([this] {
        PhotoshopHostAdapter adapter;
        KvImageBuffer buffer(IntRect(0, 0, 64, 48), 1, 3);
        // Drops what the set-up logged, so the counts below cover the read alone.
        host.clearLog();
        ASSERT_EQ(0, adapter.ReadScaledInputPixels(buffer, Vector2<int>(64, 48), IHostAdapter::HOST_SCALE_FAST).code);
        // The host notes a served request for every AdvanceState that succeeds, so front() below
        // belongs to the first of these two calls.
        EXPECT_EQ(2u, host.countCalls(HostCall::AdvanceState));
        ASSERT_FALSE(host.servedRequests().empty());
        EXPECT_EQ(kFixedOne, host.servedRequests().front().inputRate);
        // The expected byte is 30 * 7 + 20 * 13 + 61 = 531, and 531 mod 256 = 19. With x and y
        // swapped it would be 79, so a transposed read fails.
        EXPECT_EQ(Layer::PatternValue(30, 20, 1, 1), buffer.PixelAddress(30, 20)[1]);
    });
}

TEST_F(ScaledRead, ByteBufferOfASixteenBitDocumentIsConvertedNotOverrun)
{
    HostDocument d;
    d.depth = 16;
    host.setDocument(d);
    Inside([] {
        PhotoshopHostAdapter adapter;
        KvImageBuffer full(IntRect(0, 0, 64, 48), 1, 3);
        // At full size no scaling takes part, so the bytes must equal the 16-bit pattern values
        // put through SampleToByte.
        ASSERT_EQ(0, adapter.ReadScaledInputPixels(full, Vector2<int>(64, 48), IHostAdapter::HOST_SCALE_FAST).code);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(KvImageUtils::SampleToByte(static_cast<unsigned short>(Layer::PatternValue(10, 7, c, 2))),
                      full.PixelAddress(10, 7)[c]);
        // Halved: scaled at 16 bits, then converted; every byte a plausible 8-bit value of the layer's range.
        KvImageBuffer half(IntRect(0, 0, 32, 24), 1, 3);
        // Gives the comparison a known start: a sample the read left out would stay 0 and not hold
        // stray heap contents.
        std::memset(half.data, 0, size_t(half.rowBytes) * 24);
        ASSERT_EQ(0, adapter.ReadScaledInputPixels(half, Vector2<int>(32, 24), IHostAdapter::HOST_SCALE_FAST).code);
        // The same read into a 2-byte buffer yields the scaled 16-bit samples. Converting these
        // must reproduce the byte buffer exactly, which ties the two depths to one scaling result.
        KvImageBuffer words(IntRect(0, 0, 32, 24), 2, 3);
        ASSERT_EQ(0, adapter.ReadScaledInputPixels(words, Vector2<int>(32, 24), IHostAdapter::HOST_SCALE_FAST).code);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(KvImageUtils::SampleToByte(reinterpret_cast<unsigned short*>(words.PixelAddress(x, y))[c]),
                              half.PixelAddress(x, y)[c]);
    });
}

// The default document has 8 bits per sample, and a 2-byte buffer cannot be filled from it; the
// adapter is expected to answer -1.
TEST_F(ScaledRead, WordBufferOfAnEightBitDocumentIsRefused)
{
    Inside([] {
        PhotoshopHostAdapter adapter;
        KvImageBuffer words(IntRect(0, 0, 32, 24), 2, 3);
        EXPECT_EQ(-1, adapter.ReadScaledInputPixels(words, Vector2<int>(32, 24), IHostAdapter::HOST_SCALE_FAST).code);
    });
}

TEST_F(ScaledRead, ImageFormReadsFromTheHostUntilThePyramidIsReadyThenFromThePyramid)
{
    HostDocument d;
    d.width = d.wholeWidth = 256;
    d.height = d.wholeHeight = 256;
    host.setDocument(d);
    Inside([this] {
        PhotoshopHostAdapter adapter;
        Image<unsigned char> preview(PixelOrganization::RGB(), IntRect(0, 0, 64, 64));
        host.clearLog();
        ASSERT_EQ(0, adapter.ReadScaledInputPixels(preview, Vector2<int>(64, 64), IHostAdapter::HOST_SCALE_FAST).code);
        ASSERT_EQ(2u, host.countCalls(HostCall::AdvanceState));
        EXPECT_EQ(3 * kFixedOne, host.servedRequests().front().inputRate);  // s = 4: rate 3

        // Declared after the adapter and so destroyed before it; the null dialog set further down
        // ends the adapter's use of it in time.
        QObject dialog;
        adapter.SetFilterDialog(&dialog);
        EXPECT_GT(adapter.imagePyramid.finishedLevels, 0);
        // Building the pyramid may read from the host, so the log is emptied again before the read
        // that must not call AdvanceState.
        host.clearLog();
        ASSERT_EQ(0, adapter.ReadScaledInputPixels(preview, Vector2<int>(64, 64), IHostAdapter::HOST_SCALE_FAST).code);
        EXPECT_EQ(0u, host.countCalls(HostCall::AdvanceState));

        // The dialog handed back: the pyramid goes instead of being built again.
        adapter.SetFilterDialog(nullptr);
        EXPECT_EQ(0, adapter.imagePyramid.finishedLevels);
        EXPECT_TRUE(adapter.imagePyramid.levels.empty());
    });
}

TEST_F(ScaledRead, APyramidWhoseReadIsCancelledStaysEmpty)
{
    // The injected failure makes AdvanceState return the cancel code and serve nothing, so no
    // level may count as finished.
    host.failCall(Failure{HostCall::AdvanceState, kHostUserCancelled, 0, 0, 1});
    Inside([] {
        PhotoshopHostAdapter adapter;
        adapter.BuildImagePyramid();
        EXPECT_EQ(0, adapter.imagePyramid.finishedLevels);
    });
}
