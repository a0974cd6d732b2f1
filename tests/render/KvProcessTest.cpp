/*
 * Runs whole renders through GeneralFilter::Render against a test host and checks the pixels, the
 * order of host calls and the returned code. A test sets up the TestHostAdapter and the shared
 * TestFilters behaviour, builds a Live filter over that host and calls Render. Render reads the
 * mask and the block inputs from the host, runs the tasks and writes finished blocks back; the
 * behaviour chooses the blocks and the margin and can stall or fail a task. The code is 0 for
 * success, 1 for a cancel and negative for a failure.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "framework/GeneralFilter.h"
#include "render/FinalRendering.h"
#include "render/KvProcess.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// Blocks are half as wide as the area: a 40 by 40 layer gives four of 20 by 20, which the counts
// of writes below rely on.
std::vector<IntRect> QuarterBlocks(const IntRect& area) { return area.DivideIntoBlocks(area.Width() / 2); }

class FinalRender : public ::testing::Test {
protected:
    void SetUp() override { TestFilters::Install(); }
    // The behaviour is shared between tests, and hooks may capture locals of a test by reference,
    // so it is reset before the next test could call one whose locals have gone.
    void TearDown() override { TestFilters::CurrentBehaviour() = TestFilters::Behaviour(); }

    // A filter over `host`, deleted with the fixture's scope.
    struct Live {
        // The filter gets the host's address, so a test declares its host first and Live after it;
        // the filter is then deleted while the host still exists.
        explicit Live(TestHostAdapter& host) : filter(static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0))) {}
        ~Live() { DeleteGeneralFilter(filter); }
        GeneralFilter* filter;
    };

    // Stays within 0 to 255 for the coordinates used here and differs between neighbours, so a
    // shifted or swapped pixel shows up. Pattern(1, 2, 1) is 7 + 26 + 50 = 83.
    static int Pattern(int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256; }
};

TEST_F(FinalRender, InvertsEightAndSixteenBitLayers)
{
    struct Case {
        int depth;
        PixelOrganization organization;
        int full;
    } cases[] = {{1, PixelOrganization::RGB(), 255},
                 {2, PixelOrganization::RGB(), 32768},
                 {1, PixelOrganization::RGBA(), 255},
                 {2, PixelOrganization::Gray(), 32768}};
    for (const Case& c : cases) {
        TestHostAdapter host(37, 23, c.depth, c.organization);
        // full / 255 is an integer division, 1 for one byte and 128 for two, so 16-bit input ends
        // at 255 * 128 = 32640, below the full value of 32768.
        host.FillLayer([&](int x, int y, int ch) { return Pattern(x, y, ch) * (c.full / 255); });
        Live live(host);
        ASSERT_NE(live.filter, nullptr);
        EXPECT_EQ(live.filter->Render(), 0);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                for (int ch = 0; ch < c.organization.samplesPerPixel; ++ch) {
                    const int in = Pattern(x, y, ch) * (c.full / 255);
                    const bool colour = ch < c.organization.colorChannels;
                    ASSERT_EQ(host.ResultSample(x, y, ch), colour ? c.full - in : in)
                        << c.depth << " " << x << "," << y << "," << ch;
                }
    }
}

// Blocks of changing sizes share pixel memory from block to block; every block still gets its own pixels.
std::vector<IntRect> UnevenBlocks(const IntRect& area)
{
    // On 37 by 23 pixels this gives 5 by 4, then 32 by 23, then 5 by 19: a small, a large and a
    // middle-sized block that together cover the layer once.
    return {IntRect(area.left, area.top, area.left + 5, area.top + 4), IntRect(area.left + 5, area.top, area.right,
            area.bottom), IntRect(area.left, area.top + 4, area.left + 5, area.bottom)};
}

TEST_F(FinalRender, BlocksOfChangingSizesEachGetTheirOwnPixels)
{
    TestHostAdapter host(37, 23, 2);
    host.FillLayer([](int x, int y, int ch) { return Pattern(x, y, ch) * 128; });
    TestFilters::CurrentBehaviour().blocks = &UnevenBlocks;
    Live live(host);
    EXPECT_EQ(live.filter->Render(), 0);
    EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 3);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(host.ResultSample(x, y, ch), 32768 - Pattern(x, y, ch) * 128) << x << "," << y << "," << ch;
}

TEST_F(FinalRender, SelectionMaskBlendsExactly)
{
    TestHostAdapter host(30, 20, 1);
    host.FillLayer([](int, int, int) { return 100; });
    // The mask is about half strength left of x = 15 and full from there on, where the inverted
    // 255 - 100 = 155 arrives unblended.
    host.SetSelection(IntRect(5, 5, 25, 15), [](int x, int) { return x < 15 ? 128 : 255; });
    Live live(host);
    EXPECT_EQ(live.filter->Render(), 0);
    EXPECT_EQ(host.ResultSample(10, 10, 0), 127);  // 100 + (155 - 100) * 128 / 255, truncated
    EXPECT_EQ(host.ResultSample(20, 10, 1), 155);
    EXPECT_EQ(host.ResultSample(2, 2, 2), 100);  // outside the selection box nothing is written
    EXPECT_EQ(host.CountOf(HostOp::ReadMaskPixels), 1);
    for (const IntRect& a : host.AreasOf(HostOp::WriteOutputPixels)) EXPECT_TRUE(a.EnclosedBy(IntRect(5, 5, 25, 15)));
}

TEST_F(FinalRender, AbortDuringSecondBlockKeepsOnlyTheFirst)
{
    TestHostAdapter host(40, 40, 1);
    host.FillLayer([](int, int, int) { return 10; });
    TestFilters::CurrentBehaviour().blocks = &QuarterBlocks;
    std::atomic<bool> inSecond{false};
    TestFilters::CurrentBehaviour().onTask = [&](int block) {
        if (block != 1) return;
        // The task of block 1 reports that it has started, then holds until the host's cancel
        // raises the flag; the 5 second limit keeps a cancel that never arrives from hanging the
        // test.
        inSecond = true;
        QElapsedTimer t;
        t.start();
        while (!FinalRenderingAbort().Test() && t.elapsed() < 5000) QThread::msleep(1);
    };
    host.answers.abortWhen = [&](int) { return inSecond.load(); };
    Live live(host);
    const FilterParametersMap before = live.filter->filter->parameters;
    EXPECT_EQ(live.filter->Render(), 1);
    EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 1);
    EXPECT_EQ(host.AreasOf(HostOp::WriteOutputPixels).front(), IntRect(0, 20, 20, 40));
    EXPECT_TRUE(FinalRenderingAbort().Test());
    EXPECT_TRUE(live.filter->filter->parameters == before);
    // The next render clears the flag.
    TestFilters::CurrentBehaviour().onTask = nullptr;
    // The old answer must go before the second render: inSecond is still true, so the host would
    // cancel again.
    host.answers.abortWhen = nullptr;
    EXPECT_EQ(live.filter->Render(), 0);
    EXPECT_FALSE(FinalRenderingAbort().Test());
}

// The host answers the first poll only after the tasks are done: the cancel still holds and nothing is written.
TEST_F(FinalRender, CancelAfterTheTasksEndedWritesNothing)
{
    for (int run = 0; run < 3; ++run) {
        TestHostAdapter host(2, 2, 1);
        host.answers.abortWhen = [](int poll) {
            // The 50 ms pause gives the tasks of a 2 by 2 layer time to finish before the host's
            // yes arrives.
            if (poll == 1) QThread::msleep(50);
            return true;
        };
        Live live(host);
        EXPECT_EQ(live.filter->Render(), 1) << "run " << run;
        EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 0) << "run " << run;
        EXPECT_TRUE(FinalRenderingAbort().Test());
    }
}

TEST_F(FinalRender, ProgressRisesWithinEachBlocksShare)
{
    TestHostAdapter host(40, 40, 1);
    TestFilters::CurrentBehaviour().blocks = &QuarterBlocks;
    Live live(host);
    EXPECT_EQ(live.filter->Render(), 0);
    const std::vector<double> values = host.ProgressValues();
    ASSERT_FALSE(values.empty());
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
    EXPECT_DOUBLE_EQ(values.back(), 1.0);
    for (double v : values) EXPECT_LE(v, 1.0);
}

TEST_F(FinalRender, HostFailuresPassThrough)
{
    // The field after is how many calls succeed before the injected code. In the first row the
    // second read fails with -108, yet block 0 is still written: the failed read belongs to the
    // next block and only ran ahead of that write.
    struct Case {
        HostOp op;
        int after;
        KvResult code;
        int written;
    } cases[] = {{HostOp::ReadInputPixels, 1, -108, 1},
                 {HostOp::ReadInputPixels, 0, -1, 0},
                 {HostOp::WriteOutputPixels, 2, -1, 2},
                 {HostOp::ReadMaskPixels, 0, -108, 0}};
    for (const Case& c : cases) {
        TestHostAdapter host(40, 40, 1);
        if (c.op == HostOp::ReadMaskPixels) host.SetSelection(IntRect(0, 0, 40, 40), [](int, int) { return 255; });
        TestFilters::CurrentBehaviour().blocks = &QuarterBlocks;
        host.InjectResult(c.op, c.code, c.after);
        Live live(host);
        EXPECT_EQ(live.filter->Render(), c.code.code);
        // The count includes the failing write, so one is taken off in that row: 3 calls - 1 = 2
        // written.
        const int successfulWrites = host.CountOf(HostOp::WriteOutputPixels) - (c.op == HostOp::WriteOutputPixels);
        EXPECT_EQ(successfulWrites, c.written);
    }
}

TEST_F(FinalRender, UnsupportedDepthReadsNothing)
{
    struct FourByteHost : TestHostAdapter {
        FourByteHost() : TestHostAdapter(10, 10, 1) {}
        // The other tests render one and two bytes per channel; four must be refused before the
        // host is asked for pixels.
        int GetBytesPerChannel() override { return 4; }
    } host;
    Live live(host);
    EXPECT_EQ(live.filter->Render(), -1);
    EXPECT_EQ(host.CountOf(HostOp::ReadInputPixels), 0);
    EXPECT_EQ(host.CountOf(HostOp::ReadMaskPixels), 0);
    EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 0);
}

TEST_F(FinalRender, TaskFailuresBecomeCodes)
{
    // Out of memory inside a task comes back as the general -1, unlike the -108 that a failing
    // host call hands through.
    struct Case {
        std::function<void(int)> onTask;
        int expected;
    } cases[] = {{[](int) { throw std::bad_alloc(); }, -1},
                 {[](int) { throw std::runtime_error("x"); }, -1},
                 {[](int) { throw RenderAbortException(); }, 1}};
    for (const Case& c : cases) {
        TestHostAdapter host(16, 16, 1);
        TestFilters::CurrentBehaviour().onTask = c.onTask;
        Live live(host);
        EXPECT_EQ(live.filter->Render(), c.expected);
        EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 0);
    }
}

TEST_F(FinalRender, EmptyOutputAreaRendersNothing)
{
    TestHostAdapter host(20, 20, 1);
    // A box from 30 to 40 misses the 20 by 20 layer, leaving no output area. Render still succeeds
    // and still carries the new parameter over to the inner filter.
    host.answers.selection = IntRect(30, 30, 40, 40);
    Live live(host);
    live.filter->parameters.SetParameter(KvKey("CGst"), 12.5);
    EXPECT_EQ(live.filter->Render(), 0);
    EXPECT_EQ(host.CountOf(HostOp::ReadInputPixels), 0);
    EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 0);
    EXPECT_EQ(host.CountOf(HostOp::UpdateProgress), 0);
    EXPECT_EQ(live.filter->filter->parameters.GetParameter<double>(KvKey("CGst")), 12.5);
}

// The mask is read before the blocks are looked at, so a selection outside the layer still reads it.
TEST_F(FinalRender, EmptyOutputAreaStillReadsTheMask)
{
    struct Case {
        KvResult injected;
        int expected;
    } cases[] = {{KV_RESULT_SUCCESS, 0}, {KV_RESULT_OUT_OF_MEMORY, -108}};
    for (const Case& c : cases) {
        TestHostAdapter host(20, 20, 1);
        host.SetSelection(IntRect(30, 30, 40, 40), [](int, int) { return 255; });
        if (!c.injected.Succeeded()) host.InjectResult(HostOp::ReadMaskPixels, c.injected);
        Live live(host);
        EXPECT_EQ(live.filter->Render(), c.expected);
        EXPECT_EQ(host.CountOf(HostOp::ReadMaskPixels), 1);
        EXPECT_EQ(host.CountOf(HostOp::ReadInputPixels), 0);
        EXPECT_EQ(host.CountOf(HostOp::WriteOutputPixels), 0);
        EXPECT_EQ(host.CountOf(HostOp::UpdateProgress), 0);
    }
}

TEST_F(FinalRender, InputAtTheLayerEdgeIsClipped)
{
    TestHostAdapter host(30, 30, 1);
    TestFilters::CurrentBehaviour().margin = 4;
    host.FillLayer([](int x, int, int) { return x; });
    Live live(host);
    EXPECT_EQ(live.filter->Render(), 0);
    for (const IntRect& a : host.AreasOf(HostOp::ReadInputPixels)) EXPECT_TRUE(a.EnclosedBy(IntRect(0, 0, 30, 30)));
    EXPECT_EQ(host.ResultSample(29, 29, 0), 255 - 29);
}

// The host's reads and writes in their order: R for a read of input, W for a write of output.
std::string ReadsAndWrites(const TestHostAdapter& host)
{
    std::string order;
    for (const HostCall& call : host.Calls()) {
        if (call.op == HostOp::ReadInputPixels) order += 'R';
        if (call.op == HostOp::WriteOutputPixels) order += 'W';
    }
    return order;
}

// Where inputs are not much larger than their blocks the next block is read while the current one renders; where
// they are more than twice their block, each block is written before the next one's input is read, so that two
// blocks and their inputs are never held at once.
TEST_F(FinalRender, WideInputsAreReadOnlyOnceThePreviousBlockIsWritten)
{
    // RRWRWRWW: the second read comes before the first write, and reading stays one block ahead
    // until the fourth input is in. RWRWRWRW: no read starts before the previous block is written.
    const struct {
        int margin;
        const char* order;
    } cases[] = {{0, "RRWRWRWW"}, {10, "RWRWRWRW"}};
    for (const auto& c : cases) {
        TestHostAdapter host(40, 40, 1);
        host.FillLayer([](int x, int y, int ch) { return Pattern(x, y, ch); });
        TestFilters::CurrentBehaviour().blocks = &QuarterBlocks;
        TestFilters::CurrentBehaviour().margin = c.margin;
        Live live(host);
        EXPECT_EQ(live.filter->Render(), 0);
        EXPECT_EQ(ReadsAndWrites(host), c.order) << "margin " << c.margin;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(host.ResultSample(x, y, ch), 255 - Pattern(x, y, ch)) << c.margin << " " << x << "," << y;
    }
}

// An exception in the driver while tasks run raises the abort flag and waits for them.
TEST_F(FinalRender, DriverExceptionWaitsForRunningTasks)
{
    // The exception comes out of the host's progress call, on the side that drives the render,
    // while tasks are held in onTask.
    struct ThrowingHost : TestHostAdapter {
        ThrowingHost() : TestHostAdapter(64, 64, 1) {}
        void UpdateProgress(double) override { throw std::runtime_error("host failed"); }
    } host;
    std::atomic<int> running{0};
    TestFilters::CurrentBehaviour().onTask = [&](int) {
        ++running;
        QElapsedTimer t;
        t.start();
        while (!FinalRenderingAbort().Test() && t.elapsed() < 5000) QThread::msleep(1);
        --running;
    };
    Live live(host);
    EXPECT_EQ(live.filter->Render(), -1);
    // Zero shows that Render returned only after the tasks it started had ended; a task still at
    // work would use running after this test's stack is gone.
    EXPECT_EQ(running.load(), 0);
    EXPECT_TRUE(FinalRenderingAbort().Test());
}

}  // namespace
