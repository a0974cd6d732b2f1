// The plug-in's host adapter against the test host: pixels in and out, masks, progress, host memory across
// threads and colours.

#include <QCoreApplication>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "framework/BaseGraphicsApplication.h"
#include "image/KvImageBuffer.h"
#include "plugin/FilterGlobals.h"
#include "plugin/HostSuites.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "tests/plugin/PluginTestSupport.h"

using namespace pluginapi;
using namespace pluginhost;
namespace PU = KvPhotoshopUtil;

namespace {

// Drives a PhotoshopHostAdapter from code run under the simulated host and checks both sides of
// the exchange: the buffers the adapter fills or sends, and what the host logged, counted or still
// holds. A test prepares the host's document or a failure first, then does its adapter work in the
// callback given to Inside. Tests that go through gFilterGlobals point it at a local object and
// reset it before that object dies. OnWorker moves adapter calls to a second thread while the
// calling thread keeps processing Qt events; without that, a worker waiting for a posted call
// would never be answered.
class Adapter : public InsideHostTest {
protected:
    // Runs `work` on a worker thread while the host's thread serves posted calls, as the render's wait loop does.
    static void OnWorker(const std::function<void()>& work)
    {
        // The worker writes this flag while the host's thread polls it, so it has to be atomic. It
        // is set only after work() returns, so events are served for as long as the work may need
        // them.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Destroying a joinable std::thread ends the process, so the join is needed even though
        // the work has already finished.
        worker.join();
    }
};

}  // namespace

// Each transfer must cost exactly two AdvanceState calls and leave no request pending, for reading
// and for writing alike.
TEST_F(Adapter, AReadAndAWriteEachMakeTwoAdvanceStateCalls)
{
    HostDocument d;
    d.depth = 16;
    host.setDocument(d);
    Inside([this] {
        PhotoshopHostAdapter adapter;
        // The rectangle is left, top, right, bottom with the far edges excluded, so this is 10 by
        // 4 pixels, at 2 bytes per sample and 3 channels.
        KvImageBuffer buffer(IntRect(10, 5, 20, 9), 2, 3);
        host.clearLog();
        ASSERT_EQ(0, adapter.ReadInputPixels(buffer).code);
        EXPECT_EQ(2u, host.countCalls(HostCall::AdvanceState));
        for (int y = 5; y < 9; ++y)
            for (int x = 10; x < 20; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(Layer::PatternValue(x, y, c, 2),
                              reinterpret_cast<unsigned short*>(buffer.PixelAddress(x, y))[c]);
        EXPECT_FALSE(host.requestPending());

        for (int y = 5; y < 9; ++y)
            for (int x = 10; x < 20; ++x)
                for (int c = 0; c < 3; ++c)
                    reinterpret_cast<unsigned short*>(buffer.PixelAddress(x, y))[c] = static_cast<unsigned short>(x * 100 + c);
        // Cleared again so that the two calls of the read are not added to those of the write.
        host.clearLog();
        ASSERT_EQ(0, adapter.WriteOutputPixels(buffer).code);
        EXPECT_EQ(2u, host.countCalls(HostCall::AdvanceState));
        EXPECT_FALSE(host.requestPending());
    });
    // Column 15 and channel 2 were filled with 15 * 100 + 2 = 1502.
    EXPECT_EQ(uint32_t(1502), host.output().sample(15, 6, 2));
    EXPECT_EQ(host.input().sample(9, 6, 2), host.output().sample(9, 6, 2));  // outside the block: untouched
}

TEST_F(Adapter, PixelRequestFailuresAreMapped)
{
    // Each pair is a host error and the adapter's result for it: two codes have a result of their
    // own, and -77 shows an otherwise unmapped code ending as -1.
    for (const auto& [code, expected] : std::vector<std::pair<long, int>>{{-128, 1}, {-12100, -108}, {-77, -1}}) {
        host.clearFailures();
        host.failCall(Failure{HostCall::AdvanceState, code, 0, 0, 1});
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding directly.
        Inside([expected = expected] {
            PhotoshopHostAdapter adapter;
            KvImageBuffer buffer(IntRect(0, 0, 4, 4), 1, 3);
            EXPECT_EQ(expected, adapter.ReadInputPixels(buffer).code);
        });
        // Every round ends its invocation, so the next code meets the adapter in a new one.
        host.endInvocation();
    }
}

TEST_F(Adapter, OnlyTheDeliveredOverlapIsWritten)
{
    Inside([] {
        PhotoshopHostAdapter adapter;
        KvImageBuffer buffer(IntRect(60, 0, 70, 2), 1, 3);  // reaches past the 64-pixel layer
        // Fills both rows with a marker value. Columns 60 to 63 lie on the layer and are
        // overwritten by the read, while columns 64 to 69 must still hold 0x11 afterwards.
        std::memset(buffer.data, 0x11, size_t(buffer.rowBytes) * 2);
        ASSERT_EQ(0, adapter.ReadInputPixels(buffer).code);
        EXPECT_EQ(Layer::PatternValue(63, 1, 2, 1), buffer.PixelAddress(63, 1)[2]);
        EXPECT_EQ(0x11, buffer.PixelAddress(64, 1)[0]);
    });
}

// With nothing selected, every mask sample is full on the scale of the buffer: 255 for one byte,
// 0x8000 for two. A buffer with four bytes per sample is refused with -1.
TEST_F(Adapter, MaskWithoutSelectionIsFullAndAsksTheHostNothing)
{
    Inside([this] {
        PhotoshopHostAdapter adapter;
        // Cleared after the adapter is built, so the empty log at the end speaks only of the three
        // mask reads.
        host.clearLog();
        KvImageBuffer bytes(IntRect(0, 0, 5, 3), 1, 1);
        ASSERT_EQ(0, adapter.ReadMaskPixels(bytes.bounds, bytes).code);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(255, bytes.PixelAddress(x, y)[0]);
        KvImageBuffer wide(IntRect(0, 0, 5, 3), 2, 1);
        ASSERT_EQ(0, adapter.ReadMaskPixels(wide.bounds, wide).code);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(0x8000, *reinterpret_cast<unsigned short*>(wide.PixelAddress(x, y)));
        KvImageBuffer floats(IntRect(0, 0, 5, 3), 4, 1);
        EXPECT_EQ(-1, adapter.ReadMaskPixels(floats.bounds, floats).code);
        EXPECT_EQ(0u, host.log().size());
    });
}

TEST_F(Adapter, WholeMaskOfASixteenBitDocumentReadIntoBytesAndWords)
{
    HostDocument d;
    d.depth = 16;
    host.setDocument(d);
    Inside([] {
        FilterGlobals globals;
        gFilterGlobals = &globals;
        globals.hostAdapter = new PhotoshopHostAdapter;
        // The mask covers columns 2 to 5 and rows 2 and 3. The reads below ask for a larger area,
        // which shows both the converted samples and the zeros around them.
        globals.wholeMask = new KvImageBuffer(IntRect(2, 2, 6, 4), 2, 1);
        const unsigned short samples[] = {0, 16448, 32768, 100};
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 6; ++x)
                *reinterpret_cast<unsigned short*>(globals.wholeMask->PixelAddress(x, y)) = samples[x - 2];
        PhotoshopHostAdapter& adapter = *globals.hostAdapter;
        EXPECT_TRUE(adapter.MaskExists());
        EXPECT_EQ(IntRect(2, 2, 6, 4), adapter.GetSelectionBoundingBox());

        KvImageBuffer bytes(IntRect(0, 0, 8, 4), 1, 1);
        ASSERT_EQ(0, adapter.ReadMaskPixels(bytes.bounds, bytes).code);
        EXPECT_EQ(0, bytes.PixelAddress(2, 3)[0]);
        // 16448 * 255 + 16384 is 4210624, and shifting that right by 15 gives 128. By the same
        // rule 32768 gives 255, so full coverage stays full.
        EXPECT_EQ(128, bytes.PixelAddress(3, 3)[0]);
        EXPECT_EQ(255, bytes.PixelAddress(4, 3)[0]);
        EXPECT_EQ(1, bytes.PixelAddress(5, 3)[0]);  // (100 * 255 + 16384) >> 15
        EXPECT_EQ(0, bytes.PixelAddress(0, 0)[0]);  // outside the mask nothing is selected
        EXPECT_EQ(0, bytes.PixelAddress(7, 3)[0]);

        KvImageBuffer words(IntRect(0, 0, 8, 4), 2, 1);
        ASSERT_EQ(0, adapter.ReadMaskPixels(words.bounds, words).code);
        // Words read from a word mask keep their scale, so full coverage is 32768 here and not
        // 65535.
        EXPECT_EQ(32768, *reinterpret_cast<unsigned short*>(words.PixelAddress(4, 2)));
        // The global points at a local object, so it is reset before the callback returns and
        // leaves it dangling.
        gFilterGlobals = nullptr;
    });
}

TEST_F(Adapter, WordMaskBufferOnAnEightBitDocumentIsRefused)
{
    Inside([] {
        FilterGlobals globals;
        gFilterGlobals = &globals;
        globals.hostAdapter = new PhotoshopHostAdapter;
        // The mask covers exactly the requested area, so the sample size is the only thing left to
        // refuse: one byte is stored and two are asked for. The opposite direction, words into
        // bytes, is converted in the test above.
        globals.wholeMask = new KvImageBuffer(IntRect(0, 0, 4, 4), 1, 1);
        KvImageBuffer words(IntRect(0, 0, 4, 4), 2, 1);
        EXPECT_EQ(-1, globals.hostAdapter->ReadMaskPixels(words.bounds, words).code);
        gFilterGlobals = nullptr;
    });
}

// Progress goes to the host as a count out of 1000 with the fraction cut off: 0.5 gives 500, and
// 0.9999 gives 999 instead of rounding up to 1000.
TEST_F(Adapter, ProgressCountsThousandths)
{
    Inside([] {
        PhotoshopHostAdapter adapter;
        adapter.UpdateProgress(0.5);
        adapter.UpdateProgress(0.9999);
    });
    ASSERT_EQ(2u, host.progress().size());
    EXPECT_EQ(std::make_pair(500, 1000), host.progress()[0]);
    EXPECT_EQ(std::make_pair(999, 1000), host.progress()[1]);
}

// Host buffers may be asked for and given back on any thread, but the host itself must only ever
// be called on its own.
TEST_F(Adapter, HostMemoryAskedForOnAWorkerIsServedOnTheHostsThread)
{
    Inside([this] {
        PhotoshopHostAdapter adapter;
        void* blocks[3] = {};
        OnWorker([&] {
            for (void*& b : blocks) b = adapter.AllocateMemoryBlock(4096);
        });
        for (void* b : blocks) ASSERT_NE(nullptr, b);
        EXPECT_EQ(3u, host.liveBuffers());
        // Writes to the whole block from the host's thread, to show that memory obtained by a
        // worker is usable there over its full 4096 bytes.
        std::memset(blocks[1], 7, 4096);
        OnWorker([&] {
            for (void* b : blocks) adapter.FreeMemoryBlock(b);
        });
        EXPECT_EQ(0u, host.liveBuffers());
        // Directly on the host's thread as well.
        void* direct = adapter.AllocateMemoryBlock(16);
        EXPECT_NE(nullptr, direct);
        adapter.FreeMemoryBlock(direct);
    });
    EXPECT_EQ(0u, host.liveBuffers());
    // Three blocks freed by the worker and one freed directly make four.
    EXPECT_EQ(4u, host.countCalls(HostCall::BufferFree));
    for (const CallRecord& c : host.log()) EXPECT_FALSE(c.foreignThread) << HostCallName(c.call);
}

TEST_F(Adapter, MemoryRequestsTheHostCannotServe)
{
    Inside([this] {
        PhotoshopHostAdapter adapter;
        host.clearLog();
        EXPECT_EQ(nullptr, adapter.AllocateMemoryBlock(0));
        // 0x80000000 is one more than the largest signed 32-bit number, 0x7fffffff.
        EXPECT_EQ(nullptr, adapter.AllocateMemoryBlock(0x80000000u));  // above the host's 32-bit size
        // The address of a local variable stands for a pointer the host never handed out. Freeing
        // it, like freeing null, must do nothing, and none of the four calls so far may reach the
        // host.
        int notTheHosts = 0;
        adapter.FreeMemoryBlock(&notTheHosts);
        adapter.FreeMemoryBlock(nullptr);
        EXPECT_EQ(0u, host.log().size());

        host.failCall(Failure{HostCall::BufferAllocate, kHostOutOfMemory, 0, 0, 1});
        EXPECT_EQ(nullptr, adapter.AllocateMemoryBlock(64));
        // A buffer that cannot be locked goes back to the host instead of staying there.
        host.failCall(Failure{HostCall::BufferLock, -1, 0, 0, 1});
        EXPECT_EQ(nullptr, adapter.AllocateMemoryBlock(64));
        // Covers both failures: the refused allocation never created a buffer, and the one that
        // could not be locked has been freed again.
        EXPECT_EQ(0u, host.liveBuffers());
    });
}

TEST_F(Adapter, WorkerCallsAreServedFromValuesTakenOnTheHostsThread)
{
    // The layer and the whole document get different sizes, so the area checked below can only
    // have come from the whole size of 50 by 40.
    HostDocument d;
    d.width = 30;
    d.height = 20;
    d.wholeWidth = 50;
    d.wholeHeight = 40;
    host.setDocument(d);
    Inside([] {
        FilterGlobals globals;
        gFilterGlobals = &globals;
        globals.applyingInNewLayer = true;
        // Built after gFilterGlobals is set and while gFilterRecord is still valid, because the
        // adapter has to take its values now; the record is out of reach when the worker asks.
        PhotoshopHostAdapter adapter;
        FilterRecord* record = gFilterRecord;
        gFilterRecord = nullptr;  // a worker must not reach the record
        IntRect area;
        bool newLayer = false;
        int file = -1;
        std::thread worker([&] {
            area = adapter.GetDocumentArea();
            newLayer = adapter.ApplyingInNewLayer();
            file = adapter.GetCurrentFile();
        });
        // A plain join with no event loop beside it: a getter that posted to the host's thread
        // would hang here.
        worker.join();
        // Put back before the callback returns, so that whatever runs after it finds the record
        // again.
        gFilterRecord = record;
        gFilterGlobals = nullptr;
        EXPECT_EQ(IntRect(0, 0, 50, 40), area);
        EXPECT_TRUE(newLayer);
        EXPECT_EQ(0, file);
    });
}

TEST_F(Adapter, DocumentNameFromTheHost)
{
    struct Case {
        std::u16string name;
        bool present;
        QString expected;
    };
    const Case cases[] = {
        {u"Portrait.tif", true, QStringLiteral("Portrait.tif")},
        {u"", true, QString()},                         // one unit: only the terminating zero
        {std::u16string(300, u'x'), true, QString()},  // too long to take
        {u"Gone", false, QString()},
    };
    for (const Case& c : cases) {
        host.setDocumentName(c.name, c.present);
        Inside([&c] {
            // The suites are acquired before the adapter is built and released after its last use,
            // once per case.
            AcquireHostSuites(gFilterRecord);
            PhotoshopHostAdapter adapter;
            EXPECT_EQ(c.expected, adapter.GetDocumentName());
            ReleaseHostSuites();
        });
        host.endInvocation();
        // No handle may be left over, whether the name was taken, empty, too long or absent.
        EXPECT_EQ(0u, host.liveHandles());
    }
}

TEST_F(Adapter, WorkersWaitingForTheHostsThreadLeaveThePoolToItsOwnWork)
{
    Inside([] {
        PhotoshopHostAdapter adapter;
        QThreadPool* pool = QThreadPool::globalInstance();
        // One job per pool thread, so the pool is full once all of them have started.
        const int workers = pool->maxThreadCount();
        std::atomic<int> waiting{0};
        QList<QFuture<void>> asking;
        for (int i = 0; i < workers; ++i)
            asking.append(QtConcurrent::run(pool, [&adapter, &waiting] {
                // Counted before the request, because the job then blocks until the host's thread
                // serves it. When the count reaches the number of workers, every job is running
                // and about to ask.
                ++waiting;
                adapter.FreeMemoryBlock(adapter.AllocateMemoryBlock(64));
            }));
        while (waiting < workers) QThread::msleep(1);
        // The host's thread now waits for pool work without serving its posted calls, as painting does.
        QSemaphore done;
        // With the pool full, this job can start only if the waiting jobs give up their places in
        // it.
        QFuture<void> probe = QtConcurrent::run(pool, [&done] { done.release(); });
        EXPECT_TRUE(done.tryAcquire(1, 20000)) << "every pool thread waits for the host's thread";
        // The jobs hold references to the adapter and the counter, both local here, so events are
        // served until every job has finished.
        while (std::any_of(asking.begin(), asking.end(), [](const QFuture<void>& f) { return !f.isFinished(); }))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    EXPECT_EQ(0u, host.liveBuffers());
}

TEST_F(Adapter, FoldersFollowTheLoadedCodeAndTheIdentifierIsThePluginsOwn)
{
    Inside([] {
        PhotoshopHostAdapter adapter;
        // Linked into this test program, the adapter's code lies in the program itself.
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2),
                  QFileInfo(adapter.GetGeneralFilterDir()).canonicalFilePath());
        EXPECT_TRUE(adapter.GetSupportFilesDir().startsWith(adapter.GetGeneralFilterDir()));
        // The adapter reports the plug-in's own identifier. The answers below are those of a
        // filter running in a host: not stand-alone, and one file.
        EXPECT_EQ(BaseGraphicsApplication::GetPhotoshopFilterBundleIdentifier(), adapter.GetHostBundleIdentifier());
        EXPECT_FALSE(adapter.isStandAlone());
        EXPECT_FALSE(adapter.MultipleFiles());
        EXPECT_EQ(1, adapter.NumberOfFiles());
    });
}
