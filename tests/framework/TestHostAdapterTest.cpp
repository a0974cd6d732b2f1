/*
 * Pins down how the in-memory test host behaves, since filter tests rely on its answers. Each test
 * builds its own host, calls it as a filter would, and compares pixels, result codes or the call
 * log. Areas are left, top, right, bottom with the right and bottom edges outside, and code 0
 * means success. The host's answers can be changed through its answers member and through injected
 * results, and its calls are logged even when they come from several threads at once.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QtConcurrent>
#include <vector>

#include "tests/support/TestHostAdapter.h"

namespace {

// The build stops when an operation is added or removed, until this number is changed as well.
static_assert(HostOpCount == 40, "the host interface has 40 operations");

// The host contract, as the test host meets it.

TEST(TestHostAdapter, ReadsOnlyTheInsideOfTheLayer)
{
    TestHostAdapter host(4, 3, 1, PixelOrganization::RGB());
    host.FillLayer([](int x, int y, int c) { return 10 * y + x + 100 * c; });
    // The buffer covers columns 2 to 5 and rows 1 to 4 of a layer with 4 columns and 3 rows, so
    // just columns 2 and 3 of rows 1 and 2 have input.
    KvImageBuffer buffer(IntRect(2, 1, 6, 5), 1, 3);
    // The layer's samples in this area are 12 to 23, plus 100 or 200 by channel, so 77 cannot be
    // mistaken for one of them. Where it remains, the read left the buffer alone.
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            for (int c = 0; c < 3; ++c) buffer.PixelAddress(x, y)[c] = 77;
    ASSERT_EQ(host.ReadInputPixels(buffer).code, 0);
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            for (int c = 0; c < 3; ++c) {
                const int expected = (x < 4 && y < 3) ? 10 * y + x + 100 * c : 77;
                EXPECT_EQ(buffer.PixelAddress(x, y)[c], expected) << x << "," << y << "," << c;
            }
    // The log holds the area as it was asked for, not the part clipped to the layer.
    EXPECT_EQ(host.AreasOf(HostOp::ReadInputPixels), std::vector<IntRect>{IntRect(2, 1, 6, 5)});
}

TEST(TestHostAdapter, WritesTheResultClippedToTheLayer)
{
    TestHostAdapter host(3, 2, 2, PixelOrganization::Gray());
    // Columns 1 to 4 against a layer of columns 0 to 2: columns 1 and 2 are written, 3 and 4 are
    // dropped.
    KvImageBuffer buffer(IntRect(1, 0, 5, 2), 2, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 1; x < 5; ++x) reinterpret_cast<unsigned short*>(buffer.PixelAddress(x, y))[0] = 32768;
    ASSERT_EQ(host.WriteOutputPixels(buffer).code, 0);
    // Column 0 lies left of the buffer, so the result there keeps its initial 0.
    EXPECT_EQ(host.ResultSample(0, 0, 0), 0);
    EXPECT_EQ(host.ResultSample(1, 1, 0), 32768);
    EXPECT_EQ(host.ResultSample(2, 0, 0), 32768);
    EXPECT_EQ(host.LayerSample(2, 0, 0), 0);  // the input stays
}

TEST(TestHostAdapter, BuffersOfTheWrongFormAreRefused)
{
    TestHostAdapter host(2, 2, 2, PixelOrganization::RGB());
    // This buffer differs from the layer in depth alone and the next one in channel count alone,
    // so each refusal has a single cause.
    KvImageBuffer eightBit(IntRect(0, 0, 2, 2), 1, 3);
    EXPECT_EQ(host.ReadInputPixels(eightBit).code, -1);
    KvImageBuffer fourChannels(IntRect(0, 0, 2, 2), 2, 4);
    EXPECT_EQ(host.WriteOutputPixels(fourChannels).code, -1);
}

TEST(TestHostAdapter, MaskWithoutSelectionIsFullCoverage)
{
    // The depth of the buffer, not that of the layer, decides the form of the mask: full coverage
    // is 255 with one byte per sample and 32768 with two. Four bytes are refused.
    for (int depth : {1, 2}) {
        TestHostAdapter host(3, 3, depth);
        EXPECT_FALSE(host.MaskExists());
        KvImageBuffer m1(IntRect(0, 0, 3, 3), 1, 1);
        ASSERT_EQ(host.ReadMaskPixels(m1.bounds, m1).code, 0);
        EXPECT_EQ(m1.PixelAddress(2, 2)[0], 255);
        KvImageBuffer m2(IntRect(0, 0, 3, 3), 2, 1);
        ASSERT_EQ(host.ReadMaskPixels(m2.bounds, m2).code, 0);
        EXPECT_EQ(reinterpret_cast<unsigned short*>(m2.PixelAddress(1, 1))[0], 32768);
        KvImageBuffer m4(IntRect(0, 0, 3, 3), 4, 1);
        EXPECT_EQ(host.ReadMaskPixels(m4.bounds, m4).code, -1);
    }
}

TEST(TestHostAdapter, MaskOfASixteenBitLayerArrivesAsEightBitCoverage)
{
    TestHostAdapter host(4, 4, 2, PixelOrganization::RGB());
    // On the 16-bit scale 32768 is full, so column 1 is fully selected and column 2 by half.
    host.SetSelection(IntRect(1, 1, 3, 3), [](int x, int) { return x == 1 ? 32768 : 16384; });
    EXPECT_TRUE(host.MaskExists());
    EXPECT_EQ(host.GetSelectionBoundingBox(), IntRect(1, 1, 3, 3));
    KvImageBuffer m(IntRect(1, 1, 3, 3), 1, 1);
    ASSERT_EQ(host.ReadMaskPixels(m.bounds, m).code, 0);
    // Adding 16384, half of the divisor 32768, makes the shift round to the nearest level: column
    // 2 would be 127.5 and becomes 128, while column 1 is 255.5 before the shift cuts it to 255.
    EXPECT_EQ(m.PixelAddress(1, 1)[0], 255);  // (32768 * 255 + 16384) >> 15
    EXPECT_EQ(m.PixelAddress(2, 2)[0], 128);  // (16384 * 255 + 16384) >> 15
}

TEST(TestHostAdapter, ScaledReadAtLayerSizeEqualsTheInput)
{
    TestHostAdapter host(5, 4, 1, PixelOrganization::RGBA());
    // Neighbours in x, y and channel differ, so a read that is shifted or swaps channels shows up.
    host.FillLayer([](int x, int y, int c) { return (x * 37 + y * 11 + c * 5) % 256; });
    KvImageBuffer direct(IntRect(1, 1, 5, 4), 1, 4), scaled(IntRect(1, 1, 5, 4), 1, 4);
    ASSERT_EQ(host.ReadInputPixels(direct).code, 0);
    // The size given is that of the whole scaled layer, and the buffer's bounds pick a part of it.
    // At 5 by 4 the scale is 1, so even the fast mode must return the input samples.
    ASSERT_EQ(host.ReadScaledInputPixels(scaled, Vector2<int>(5, 4), IHostAdapter::HOST_SCALE_FAST).code, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(scaled.PixelAddress(x, y)[c], direct.PixelAddress(x, y)[c]);

    // An empty area is no error: there is nothing to read, and the call succeeds.
    Image<unsigned char> none(PixelOrganization::RGBA(), IntRect());
    EXPECT_EQ(host.ReadScaledInputPixels(none, Vector2<int>(2, 2), IHostAdapter::HOST_SCALE_QUALITY).code, 0);
}

TEST(TestHostAdapter, ImageFormOfTheScaledReadIsEightBit)
{
    TestHostAdapter host(4, 4, 2, PixelOrganization::Gray());
    host.FillLayer([](int, int, int) { return 32768; });
    // The image has one byte per sample while the layer has two, so the read has to convert as
    // well as shrink: full level 32768 arrives as 255.
    Image<unsigned char> half(PixelOrganization::Gray(), IntRect(0, 0, 2, 2));
    ASSERT_EQ(host.ReadScaledInputPixels(half, Vector2<int>(2, 2), IHostAdapter::HOST_SCALE_QUALITY).code, 0);
    EXPECT_EQ(half.PixelAt(1, 1)[0], 255);
}

TEST(TestHostAdapter, InjectedCodesAfterSuccessfulCalls)
{
    TestHostAdapter host(2, 2);
    // The last argument is the number of calls that still succeed. With 1, the first read works
    // and the later ones give the injected code until it is cleared; without the argument, the
    // first call gives it already.
    host.InjectResult(HostOp::ReadInputPixels, KvResult(KV_RESULT_OUT_OF_MEMORY), 1);
    host.InjectResult(HostOp::WriteOutputPixels, KvResult(KV_RESULT_ABORTED));
    KvImageBuffer b(IntRect(0, 0, 2, 2), 1, 3);
    EXPECT_EQ(host.ReadInputPixels(b).code, 0);
    EXPECT_EQ(host.ReadInputPixels(b).code, -108);
    EXPECT_EQ(host.ReadInputPixels(b).code, -108);
    EXPECT_EQ(host.WriteOutputPixels(b).code, 1);
    // Calls answered with an injected code are counted too: one success and two failures make 3.
    EXPECT_EQ(host.CountOf(HostOp::ReadInputPixels), 3);
    host.ClearInjectedResults();
    EXPECT_EQ(host.WriteOutputPixels(b).code, 0);
}

TEST(TestHostAdapter, AbortAfterPolls)
{
    TestHostAdapter host(1, 1);
    EXPECT_FALSE(host.CheckAbort());
    host.ClearLog();
    // Two polls answer no; from the third on the answer stays yes.
    host.answers.abortAfterPolls = 2;
    EXPECT_FALSE(host.CheckAbort());
    EXPECT_FALSE(host.CheckAbort());
    EXPECT_TRUE(host.CheckAbort());
    EXPECT_TRUE(host.CheckAbort());
    // The function takes over from abortAfterPolls, which would go on answering yes. The four
    // polls above count in the number it receives, so the next two are the fifth and the sixth.
    host.answers.abortWhen = [](int poll) { return poll == 6; };
    EXPECT_FALSE(host.CheckAbort());
    EXPECT_TRUE(host.CheckAbort());
}

TEST(TestHostAdapter, NeutralAnswersOfASingleDocumentHost)
{
    TestHostAdapter host(8, 6);
    EXPECT_EQ(host.GetBytesPerChannel(), 1);
    EXPECT_EQ(host.GetLayerArea(), IntRect(0, 0, 8, 6));
    EXPECT_EQ(host.GetDocumentArea(), IntRect(0, 0, 8, 6));
    // Without a selection the bounding box is the whole layer.
    EXPECT_EQ(host.GetSelectionBoundingBox(), IntRect(0, 0, 8, 6));
    EXPECT_FALSE(host.MultipleFiles());
    EXPECT_EQ(host.NumberOfFiles(), 1);
    EXPECT_EQ(host.GetCurrentFile(), 0);
    EXPECT_FALSE(host.MoveToNextFile(true));
    EXPECT_FALSE(host.MoveToPreviousFile());
    EXPECT_EQ(host.AllocateMemoryBlock(0), nullptr);
    // Null is the default answer for a real size as well, so callers must cope without host memory
    // unless a test asks for heap blocks.
    EXPECT_EQ(host.AllocateMemoryBlock(64), nullptr);
    EXPECT_EQ(host.GetHostWindow(), nullptr);
    EXPECT_EQ(host.GetHostBundleIdentifier(), QString());

    // The space starts as CMYK to show that the call overwrites it. RGB has three components, so
    // the fourth is not compared.
    ColorSpace space = COLOR_SPACE_CMYK;
    short c[4] = {1, 2, 3, 4};
    host.GetForegroundColor(space, c);
    EXPECT_EQ(space, COLOR_SPACE_RGB);
    EXPECT_EQ(std::vector<short>(c, c + 3), (std::vector<short>{170, 170, 170}));
    host.GetBackgroundColor(space, c);
    EXPECT_EQ(std::vector<short>(c, c + 3), (std::vector<short>{85, 85, 85}));

    // A cancelled pick must leave both the space and the components as the caller set them.
    space = COLOR_SPACE_LAB;
    short picked[4] = {50, 10, 20, 0};
    EXPECT_NE(host.PickColor(space, picked), 0);  // cancelled
    EXPECT_EQ(space, COLOR_SPACE_LAB);
    EXPECT_EQ(std::vector<short>(picked, picked + 4), (std::vector<short>{50, 10, 20, 0}));
}

TEST(TestHostAdapter, ColourConversions)
{
    TestHostAdapter host(1, 1);
    const short in[4] = {10, 20, 31, 40};
    short out[4] = {-1, -1, -1, -1};
    host.ConvertColor(COLOR_SPACE_CMYK, in, COLOR_SPACE_CMYK, out);
    EXPECT_EQ(std::vector<short>(out, out + 4), (std::vector<short>{10, 20, 31, 40}));
    // For a pair of spaces the host does not convert, the output keeps what the caller had in it.
    short unchanged[4] = {-1, -2, -3, -4};
    host.ConvertColor(COLOR_SPACE_LAB, in, COLOR_SPACE_HSB, unchanged);
    EXPECT_EQ(std::vector<short>(unchanged, unchanged + 4), (std::vector<short>{-1, -2, -3, -4}));
    // Gray is the rounded mean of the three components, written to all four places: 62 / 3 gives
    // 20.
    host.ConvertColor(COLOR_SPACE_RGB, in, COLOR_SPACE_GRAY, out);
    EXPECT_EQ(std::vector<short>(out, out + 4), (std::vector<short>{20, 20, 20, 20}));  // (10+20+31+1)/3
}

TEST(TestHostAdapter, BatchOfFiles)
{
    TestHostAdapter host(1, 1);
    host.answers.numberOfFiles = 3;
    host.answers.unloadableFiles = {1};
    EXPECT_TRUE(host.MultipleFiles());
    FilterParametersMap p;
    p.SetParameter(KvKey("CGst"), 5);
    // The snapshot is kept under the number of the current file, here 0, so it has to be taken
    // before the first move.
    host.TakeSnapshot(p);
    EXPECT_FALSE(host.MoveToNextFile(false));  // file 1 cannot be loaded, and is now current
    EXPECT_EQ(host.GetCurrentFile(), 1);
    // A file that cannot be loaded does not end the batch; the next move goes on from 1 to 2.
    EXPECT_TRUE(host.MoveToNextFile(false));
    EXPECT_EQ(host.GetCurrentFile(), 2);
    EXPECT_FALSE(host.MoveToNextFile(true));  // the last stays current
    EXPECT_EQ(host.GetCurrentFile(), 2);
    ASSERT_EQ(host.Snapshots().count(0), 1u);
    EXPECT_EQ(host.Snapshots().at(0), p);
}

TEST(TestHostAdapter, HeapMemoryWhenAsked)
{
    TestHostAdapter host(1, 1);
    host.answers.heapMemory = true;
    // A size of 0 gives null even with heap memory switched on.
    EXPECT_EQ(host.AllocateMemoryBlock(0), nullptr);
    void* block = host.AllocateMemoryBlock(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.LiveMemoryBlocks(), 1);
    // The block goes back through the host that gave it, which brings its count of live blocks
    // down to 0.
    host.FreeMemoryBlock(block);
    EXPECT_EQ(host.LiveMemoryBlocks(), 0);
}

TEST(TestHostAdapter, IdentityDisplayCorrectionGivesArgbWords)
{
    TestHostAdapter host(1, 1);
    Image<unsigned char> image(PixelOrganization::RGBA(), IntRect(0, 0, 2, 1));
    const unsigned char px[8] = {1, 2, 3, 4, 250, 251, 252, 253};
    std::copy(px, px + 4, image.PixelAt(0, 0));
    std::copy(px + 4, px + 8, image.PixelAt(1, 0));
    uint32_t display[2] = {0, 0};
    // The output is one 32-bit word per pixel. Comparing whole words keeps the check independent
    // of the machine's byte order.
    host.ColorCorrect(&image, reinterpret_cast<unsigned char*>(display));
    // Alpha moves from the last byte to the top of the word: 1, 2, 3, 4 becomes 04 01 02 03 in
    // hexadecimal.
    EXPECT_EQ(display[0], 0x04010203u);
    EXPECT_EQ(display[1], 0xFDFAFBFCu);
}

TEST(TestHostAdapter, WorkerThreadCallsAreAllLogged)
{
    TestHostAdapter host(16, 16);
    std::vector<int> work(64);
    // blockingMap spreads the 64 items over the thread pool and returns when they are done, so the
    // counts below are read after the last call. The colour arrays are local to the lambda; the
    // host is what the threads share.
    QtConcurrent::blockingMap(work, [&host](int&) {
        for (int i = 0; i < 50; ++i) {
            host.GetDocumentArea();
            host.GetCurrentFile();
            host.ApplyingInNewLayer();
            short c[4] = {1, 2, 3, 0}, out[4];
            host.ConvertColor(COLOR_SPACE_RGB, c, COLOR_SPACE_GRAY, out);
        }
    });
    EXPECT_EQ(host.CountOf(HostOp::GetDocumentArea), 64 * 50);
    EXPECT_EQ(host.CountOf(HostOp::ConvertColor), 64 * 50);
    // Four calls, 64 items and 50 rounds make 12800 entries. A smaller number would mean that
    // entries were lost between threads.
    EXPECT_EQ(host.Calls().size(), 4u * 64u * 50u);
}

TEST(TestHostAdapter, ProgressValuesAreLoggedInOrder)
{
    TestHostAdapter host(1, 1);
    host.UpdateProgress(0.25);
    host.UpdateProgress(0.5);
    EXPECT_EQ(host.ProgressValues(), (std::vector<double>{0.25, 0.5}));
    // A log entry also records the calling thread, so a test can tell on which thread an operation
    // ran.
    EXPECT_EQ(host.Calls().front().thread, QThread::currentThread());
    // The names have to stay in step with the enumeration when operations are added or moved.
    EXPECT_STREQ(HostOpName(HostOp::UpdateProgress), "UpdateProgress");
    EXPECT_STREQ(HostOpName(HostOp::DestroyImagePyramid), "DestroyImagePyramid");
}

}  // namespace
