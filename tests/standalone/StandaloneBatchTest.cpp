/*
 * Runs whole batches through the standalone adapter on real image files in a temporary folder,
 * then decodes the files again to see what was saved. The usual path is Tiff to write Pattern,
 * RunBatch to list the names, create the filter and render, and Inverted or Untouched to compare
 * the result. The test filter inverts samples, so one render and save turns v into 255 - v. Other
 * tests call the adapter's load, write and save steps directly. The working directory and the
 * behaviour set through TestFilters are shared by the whole process, so the fixture sets them up
 * and restores them around each test.
 */
#include <QDir>
#include <QThread>
#include <atomic>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <map>
#include <stdexcept>

#include "framework/GeneralFilter.h"
#include "tests/standalone/StandaloneFixture.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/TestFilters.h"

using StandaloneTest::MakeBuffer;
using StandaloneTest::ReadTiff;
using StandaloneTest::Sample;
using StandaloneTest::WriteTiff;

namespace {

// One step in x, y or c changes the value by 37, 11 or 80 modulo 256, so shifted pixels or swapped
// channels show up. Pattern(23, 15, 2) is 851 + 165 + 160 = 1176, which wraps to 152. A sample
// never equals its own inverse because 255 is odd.
int Pattern(int x, int y, int c) { return (37 * x + 11 * y + 80 * c) % 256; }

// A batch in a temporary folder that is also the working directory, so files can be listed by bare name as a
// command line lists them.
class StandaloneBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The old directory has to be read before the change, since TearDown returns to it.
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        TestFilters::Install();
        adapter.hostWindow = &window;
        catcher.catchDialogs = true;
    }
    void TearDown() override
    {
        // The filter was created on the adapter, so it goes first, while the adapter member is
        // still alive.
        if (filter) DeleteGeneralFilter(filter);
        // Some tests set onTask to lambdas that capture their own locals or the fixture, and those
        // locals are gone by now.
        TestFilters::Install();
        // Leaves the temporary folder before the dir member removes it on destruction.
        QDir::setCurrent(previous);
    }
    void Tiff(const QString& name, int bits = 8)
    {
        // 257 spreads 0..255 over the full 16-bit range: 255 becomes 65535, and 152 becomes 39064,
        // the same byte twice (0x9898).
        const int scale = bits == 16 ? 257 : 1;
        ASSERT_TRUE(WriteTiff(dir.filePath(name), 24, 16, bits,
                              [scale](int x, int y, int c) { return Pattern(x, y, c) * scale; }));
    }
    // Returns Render's result, or -99 without a filter, a value no test expects. The filter stays
    // in the member for TearDown to delete, so call this once per test: a second call would
    // overwrite the pointer.
    int RunBatch(const QStringList& names)
    {
        adapter.setFileNameList(names);
        filter = CreateGeneralFilter(&adapter, 0);
        EXPECT_NE(filter, nullptr);
        return filter ? adapter.Render(filter) : -99;
    }
    // Whether the 8-bit file holds the inverse of the pattern (it was rendered and saved once).
    bool Inverted(const QString& name)
    {
        const TestImageFiles::DecodedFile p = ReadTiff(dir.filePath(name));
        // The size is checked before any sample, so the loops stay inside the decoded picture.
        if (p.width != 24 || p.height != 16) return false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c)
                    if (static_cast<int>(p.At(x, y, c)) != 255 - Pattern(x, y, c)) return false;
        return true;
    }
    // Compares with the pattern itself, so it also holds after an even number of renders: 255 -
    // (255 - v) is v.
    bool Untouched(const QString& name)
    {
        const TestImageFiles::DecodedFile p = ReadTiff(dir.filePath(name));
        if (p.width != 24) return false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c)
                    if (static_cast<int>(p.At(x, y, c)) != Pattern(x, y, c)) return false;
        return true;
    }

    QTemporaryDir dir;
    QString previous;
    AdapterUnderTest adapter;
    LauncherUnderTest window;
    MessageBoxCatcher catcher;
    // Owned by the fixture once a test stores a filter here; null means there is nothing to
    // delete.
    IGeneralFilter* filter = nullptr;
};

// A file that cannot be loaded is skipped and logged, yet the batch still returns 0.
// FailingMiddleRenderFailsTheBatch covers the contrast, where a failing render gives -1.
TEST_F(StandaloneBatch, UnloadableMiddleFileIsLoggedAndTheOthersSaved)
{
    Tiff("a.tif");
    Tiff("c.tif");
    QFile png(dir.filePath("b.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("not read");
    png.close();

    EXPECT_EQ(RunBatch({"a.tif", "b.png", "c.tif"}), 0);
    EXPECT_TRUE(Inverted("a.tif"));
    EXPECT_TRUE(Inverted("c.tif"));
    // One dialog shows the log at the end of the batch, so its text and ErrorLog are the same
    // string, line break included.
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].title, "Silvane 3");
    EXPECT_EQ(catcher.boxes[0].text, "Unable to load 'b.png': Unsupported image format.\n");
    EXPECT_EQ(adapter.ErrorLog(), "Unable to load 'b.png': Unsupported image format.\n");

    // The launcher's progress lines end on the whole batch.
    EXPECT_EQ(window.batchProgress->maximum(), 3);
    // The skipped file counts as processed too; otherwise the bar would stop at 2.
    EXPECT_EQ(window.batchProgress->value(), 3);
    EXPECT_EQ(window.batchLabel->text(), "3 of 3 files processed");
    EXPECT_EQ(window.imageLabel->text(), "100% complete processing c.tif");
    EXPECT_EQ(window.imageProgress->value(), 100);
}

TEST_F(StandaloneBatch, FailingMiddleRenderFailsTheBatch)
{
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) Tiff(name);
    // Throws only in tasks that run while the second file (index 1) is current. The exception has
    // to be turned into a result inside Render, because RunBatch still returns a code.
    TestFilters::CurrentBehaviour().onTask = [this](int) {
        if (adapter.GetCurrentFile() == 1) throw std::runtime_error("render failed");
    };
    EXPECT_EQ(RunBatch({"a.tif", "b.tif", "c.tif"}), -1);
    EXPECT_TRUE(Inverted("a.tif"));
    // A file whose render failed is not saved, and the batch goes on to the next one.
    EXPECT_TRUE(Untouched("b.tif"));
    EXPECT_TRUE(Inverted("c.tif"));
    EXPECT_EQ(adapter.ErrorLog(), "Unable to process 'b.tif'.\n");
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].text, "Unable to process 'b.tif'.\n");
}

TEST_F(StandaloneBatch, EveryFileIsRenderedWithItsOwnSnapshot)
{
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) Tiff(name);
    adapter.setFileNameList({"a.tif", "b.tif", "c.tif"});
    for (int i = 0; i < 3; ++i) {
        // Each file gets a fresh map holding just this one parameter, with 10, 20 and 30 as
        // values, so a snapshot applied to the wrong file shows up in the map below.
        adapter.files[i].snapshot = FilterParametersMap();
        adapter.files[i].snapshot.SetParameter(KvKey("Intn"), 10 * (i + 1));
    }
    // Tasks may run on several threads, and std::map does not allow concurrent writes.
    QMutex lock;
    std::map<int, int> seen;  // file index -> the intensity its tasks saw
    TestFilters::CurrentBehaviour().onTask = [&](int) {
        const int intensity = pGenFilter->parameters.GetParameter<int>(KvKey("Intn"));
        QMutexLocker locked(&lock);
        seen[adapter.GetCurrentFile()] = intensity;
    };
    // Created here and not through RunBatch, which would set the file list again after the
    // snapshots were filled in.
    filter = CreateGeneralFilter(&adapter, 0);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(adapter.Render(filter), 0);
    EXPECT_EQ(seen, (std::map<int, int>{{0, 10}, {1, 20}, {2, 30}}));
    EXPECT_EQ(catcher.Count(), 0);  // an empty log shows no dialog
}

// The second entry has to be loaded after the first was saved. A sample of 152 goes to 103 and
// back to 152; if both entries were read up front, the file would end up inverted once.
TEST_F(StandaloneBatch, SamePathTwiceReadsTheFirstOutput)
{
    Tiff("a.tif");
    EXPECT_EQ(RunBatch({"a.tif", "a.tif"}), 0);
    EXPECT_TRUE(Untouched("a.tif"));  // inverted twice
}

TEST_F(StandaloneBatch, CancelSavesNothingAndEndsAsCancelled)
{
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) Tiff(name);
    // The request is already set when Render starts, so not even the first file may be written.
    // The result 1 tells a cancelled batch from success (0) and failure (-1).
    window.cancelRequested = true;
    EXPECT_EQ(RunBatch({"a.tif", "b.tif", "c.tif"}), 1);
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) EXPECT_TRUE(Untouched(name)) << name;
    EXPECT_EQ(catcher.Count(), 0);
}

TEST_F(StandaloneBatch, SixteenBitFileIsRenderedAtItsDepth)
{
    Tiff("deep.tif", 16);
    EXPECT_EQ(RunBatch({"deep.tif"}), 0);
    const TestImageFiles::DecodedFile p = ReadTiff(dir.filePath("deep.tif"));
    ASSERT_EQ(p.bitsPerSample, 16);
    // Read as floor((v x 32768 + 32768) / 65535), inverted against 32768, written as (s x 65535 + 16384) >> 15.
    for (int x : {0, 5, 23}) {
        // For x = 0 the pattern is 33 + 80 = 113, so v = 29041. It is read as 14521, inverted to s
        // = 18247 and written as 36493. The plain inverse 65535 - 29041 would be 36494, so the
        // expected value has to follow the same rounding.
        const long v = Pattern(x, 3, 1) * 257L;
        const long s = 32768 - (v * 32768 + 32768) / 65535;
        EXPECT_EQ(static_cast<long>(p.At(x, 3, 1)), (s * 65535 + 16384) >> 15) << x;
    }
}

TEST_F(StandaloneBatch, InteractiveLoadFailureIsShownAtOnce)
{
    Tiff("a.tif");
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(dir.filePath("b.png")).open(QIODevice::WriteOnly);
    adapter.setFileNameList({"a.tif", "b.png", "missing.tif"});
    // The second argument selects the interactive path, where a failure opens a warning at once
    // and stays out of the log. With false the failure goes to the log and no dialog opens.
    ASSERT_TRUE(adapter.SetCurrentImage(0, true));
    EXPECT_FALSE(adapter.MoveToNextFile(true));
    EXPECT_EQ(adapter.GetCurrentFile(), 1);            // the step is taken even so
    EXPECT_EQ(adapter.GetDocumentName(), "a.tif");     // over the previous pixels
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(catcher.boxes[0].title, "");
    EXPECT_EQ(catcher.boxes[0].text, "Unable to load 'b.png': Unsupported image format.");
    EXPECT_TRUE(adapter.ErrorLog().isEmpty());

    // Steps from index 1 to the missing file at index 2. The dialog count therefore stays at 1,
    // and the log receives its first line.
    EXPECT_FALSE(adapter.MoveToNextFile(false));  // a missing file, outside the dialog: logged, not shown
    EXPECT_EQ(catcher.Count(), 1);
    EXPECT_TRUE(adapter.ErrorLog().startsWith("Unable to load 'missing.tif': "));
    EXPECT_TRUE(adapter.ErrorLog().endsWith("\n"));
}

TEST_F(StandaloneBatch, OutputStartsAsTheInputAndTakesOnlyTheOverlap)
{
    Tiff("a.tif");
    adapter.setFileNameList({"a.tif"});
    ASSERT_TRUE(adapter.SetCurrentImage(0, false));
    // One block that reaches beyond the image's right and bottom edges.
    auto block = MakeBuffer(10, 10, 1, [](int, int, int) { return 1; });
    // Moves the 10 x 10 block without changing its size, so its samples still fit the new bounds.
    // Of its 100 pixels only x 20..23 and y 10..15 lie inside the 24 x 16 image, which leaves 24
    // to be written.
    block->bounds = IntRect(20, 10, 30, 20);
    EXPECT_EQ(adapter.WriteOutputPixels(*block).code, 0);
    // Nothing was rendered, so every pixel outside the block must come from the output's initial
    // copy of the input.
    adapter.SaveCurrentImage();
    EXPECT_TRUE(adapter.ErrorLog().isEmpty());
    const TestImageFiles::DecodedFile p = ReadTiff(dir.filePath("a.tif"));
    ASSERT_EQ(p.width, 24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(static_cast<int>(p.At(x, y, c)), (x >= 20 && y >= 10) ? 1 : Pattern(x, y, c)) << x << "," << y;
}

TEST_F(StandaloneBatch, LoadOutOfMemoryKeepsThePreviousImage)
{
    Tiff("a.tif");
    Tiff("deep.tif", 16);
    adapter.setFileNameList({"a.tif", "deep.tif"});
    ASSERT_TRUE(adapter.SetCurrentImage(0, true));
    // Every allocation of the load in turn fails: the file's pixels, then its 8-bit copy for the preview.
    int failures = 0;
    // With calls = 0 the first allocation fails, with 1 the second, and so on until the load gets
    // all it needs. The limit of 10 keeps the loop finite if loading never succeeds.
    for (size_t calls = 0; calls < 10; ++calls) {
        bool loaded;
        {
            // The inner block lifts the failure setting before the checks below run.
            const TestMemory::FailureScope scope = TestMemory::FailureScope::AfterCalls(calls);
            loaded = adapter.SetCurrentImage(1, true);
        }
        if (loaded) break;
        ++failures;
        // A failed SetCurrentImage leaves index, name, depth and pixels at the first file, unlike
        // MoveToNextFile, which keeps its step.
        EXPECT_EQ(adapter.GetCurrentFile(), 0);
        EXPECT_EQ(adapter.GetDocumentName(), "a.tif");
        EXPECT_EQ(adapter.GetBytesPerChannel(), 1);
        ASSERT_TRUE(adapter.byteSource);
        // The last pixel of a.tif, where the pattern gives 152.
        EXPECT_EQ(adapter.byteSource->PixelAt(23, 15)[2], Pattern(23, 15, 2));
        ASSERT_EQ(catcher.Count(), failures);
        EXPECT_EQ(catcher.boxes.back().text, "Unable to load 'deep.tif': Ran out of memory.");
    }
    // Makes sure the loop really reached both allocations and did not succeed early.
    EXPECT_GE(failures, 2);
    EXPECT_EQ(adapter.GetCurrentFile(), 1);
    EXPECT_EQ(adapter.GetBytesPerChannel(), 2);
}

// Uses locals instead of the fixture, whose adapter member would still hold its blocks when the
// leak count is read. The paths are absolute because the working directory is not changed here.
TEST(StandaloneBatchMemory, EveryHostBlockIsReleased)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.tif"), deep = dir.filePath("deep.tif");
    ASSERT_TRUE(WriteTiff(a, 40, 30, 8, Pattern));
    ASSERT_TRUE(WriteTiff(deep, 40, 30, 16, [](int x, int y, int c) { return Pattern(x, y, c) * 257; }));
    // The count starts before the adapter exists and is read after the inner block has destroyed
    // it, so whatever remains was not released.
    const StandaloneTest::LeakCheck check;
    {
        TestFilters::Install();
        AdapterUnderTest adapter;
        LauncherUnderTest window;
        adapter.hostWindow = &window;
        adapter.setFileNameList({a, deep});
        IGeneralFilter* filter = CreateGeneralFilter(&adapter, 0);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(adapter.Render(filter), 0);
        // The dialog's side: an interactive load with its pyramid and the preview's reads.
        ASSERT_TRUE(adapter.SetCurrentImage(1, true));
        KvImageBuffer piece(IntRect(0, 0, 20, 15), 1, 3);
        EXPECT_EQ(adapter.ReadScaledInputPixels(piece, Vector2<int>(20, 15), IHostAdapter::HOST_SCALE_FAST).code, 0);
        Image<unsigned char> thumbnail(PixelOrganization::RGB(), IntRect(0, 0, 10, 8));
        EXPECT_EQ(adapter.ReadScaledInputPixels(thumbnail, Vector2<int>(10, 8), IHostAdapter::HOST_SCALE_QUALITY).code,
                  0);
        DeleteGeneralFilter(filter);
    }
    EXPECT_EQ(check.Leaked(), 0u);
}

TEST_F(StandaloneBatch, JpegFileIsRenderedAndWrittenBack)
{
    TestImageFiles::JpegFixture picture;
    picture.width = 24;
    picture.height = 16;
    // Smooth in x and constant in y, so compression changes little. At x = 10 the samples are 200,
    // 100 and 30, whose inverses are 55, 155 and 225.
    picture.sample = [](int x, int, int s) { return s == 0 ? 200u : (s == 1 ? 60u + 4u * x : 30u); };
    ASSERT_TRUE(TestImageFiles::WriteJpeg(dir.filePath("a.jpg"), picture));
    EXPECT_EQ(RunBatch({"a.jpg"}), 0);
    EXPECT_EQ(catcher.Count(), 0);
    const TestImageFiles::DecodedFile written = TestImageFiles::ReadJpeg(dir.filePath("a.jpg"));
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.width, 24);
    ASSERT_EQ(written.height, 16);
    // Lossy both ways: the inverse within a few levels.
    EXPECT_NEAR(static_cast<int>(written.At(10, 8, 0)), 55, 6);
    EXPECT_NEAR(static_cast<int>(written.At(10, 8, 1)), 255 - 100, 6);
    EXPECT_NEAR(static_cast<int>(written.At(10, 8, 2)), 225, 6);
}

TEST_F(StandaloneBatch, EmbeddedProfileDrivesTheDisplayCorrection)
{
    auto green = [](int, int, int c) { return c == 1 ? 200 : 30; };
    ASSERT_TRUE(WriteTiff(dir.filePath("wide.tif"), 8, 8, 8, green, StandaloneTest::WideGamutProfile()));
    ASSERT_TRUE(WriteTiff(dir.filePath("plain.tif"), 8, 8, 8, green));
    adapter.setFileNameList({"wide.tif", "plain.tif"});
    auto preview = [&] {
        Image<unsigned char> image(PixelOrganization::RGB(), IntRect(0, 0, 8, 8));
        EXPECT_EQ(adapter.ReadScaledInputPixels(image, Vector2<int>(8, 8), IHostAdapter::HOST_SCALE_FAST).code, 0);
        // One 32-bit word for each of the 8 x 8 pixels.
        std::vector<uint32_t> words(64, 0);
        adapter.ColorCorrect(&image, reinterpret_cast<unsigned char*>(words.data()));
        // Word 27 is column 3 of row 3; the picture is flat, so one pixel stands for all.
        return words[27];
    };
    ASSERT_TRUE(adapter.SetCurrentImage(0, true));
    // The word is 0xff followed by 30, 200, 30 in hex. Red and blue are equal, so the comparison
    // does not depend on their order.
    EXPECT_NE(preview(), 0xff1ec81eu);  // 30, 200, 30 moved into the display's space
    // Loading the file without a profile must also drop the correction set up for the first one.
    ASSERT_TRUE(adapter.SetCurrentImage(1, true));
    EXPECT_EQ(preview(), 0xff1ec81eu);  // no profile: sRGB, as on the display
}

TEST_F(StandaloneBatch, WorkerThreadsSeeWholeLoads)
{
    ASSERT_TRUE(WriteTiff(dir.filePath("wide.tif"), 30, 10, 8, Pattern));
    ASSERT_TRUE(WriteTiff(dir.filePath("tall.tif"), 10, 30, 16, Pattern));
    adapter.setFileNameList({"wide.tif", "tall.tif"});
    ASSERT_TRUE(adapter.SetCurrentImage(0, false));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    QThread* reader = QThread::create([&] {
        while (!stop) {
            const IntRect area = adapter.GetDocumentArea();
            const int file = adapter.GetCurrentFile();
            // A mix of two loads, such as 30 x 30, counts as torn. Area and index come from
            // separate calls and a load may fall between them, so they are not compared with each
            // other.
            if (area != IntRect(0, 0, 30, 10) && area != IntRect(0, 0, 10, 30)) ++torn;
            if (file != 0 && file != 1) ++torn;
        }
    });
    reader->start();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(adapter.SetCurrentImage(i % 2, false));
    stop = true;
    // The thread uses stop, torn and the adapter by reference, so it must have ended before it is
    // deleted and the locals go.
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
