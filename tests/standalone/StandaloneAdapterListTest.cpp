/*
 * Exercises the adapter's file queue and progress reporting with small generated buffers in place
 * of decoded images. setFileNameList fills the queue, MakeCurrent then picks the entry and pixels
 * that later calls work on, and the tests check what those calls change or leave alone. For
 * progress and cancelling, the adapter reaches the launcher window through its hostWindow pointer,
 * which a test has to set before any text or bar can change.
 */
#include <QLabel>
#include <QProgressBar>

#include "tests/standalone/StandaloneFixture.h"

using StandaloneTest::MakeBuffer;

namespace {

TEST(StandaloneFileList, NamesAreAppendedWithEmptySnapshots)
{
    AdapterUnderTest adapter;
    EXPECT_EQ(adapter.NumberOfFiles(), 0);
    EXPECT_FALSE(adapter.MultipleFiles());
    adapter.setFileNameList({"/photos/a.tif"});
    EXPECT_FALSE(adapter.MultipleFiles());
    adapter.setFileNameList({"b.jpg", "/photos/a.tif"});  // not cleared first; duplicates kept
    // One name from the first call plus two from the second: appending gives 3, while replacing
    // the list would give 2.
    ASSERT_EQ(adapter.NumberOfFiles(), 3);
    EXPECT_TRUE(adapter.MultipleFiles());
    EXPECT_EQ(adapter.files[1].fileName, "b.jpg");
    EXPECT_EQ(adapter.files[2].fileName, "/photos/a.tif");
    for (const ImageInQueue& entry : adapter.files) EXPECT_TRUE(entry.snapshot.isEmpty());
    // A new parameter map holds its three localised-text maps; a new snapshot holds nothing.
    EXPECT_EQ(FilterParametersMap().size(), 3);
}

TEST(StandaloneFileList, SnapshotIsACopyForTheCurrentFile)
{
    AdapterUnderTest adapter;
    adapter.setFileNameList({"a.tif", "b.tif"});
    // Index 1 becomes the current file, so TakeSnapshot must write to files[1] and leave files[0]
    // empty.
    adapter.MakeCurrent(1, nullptr, MakeBuffer(4, 4, 1, [](int, int, int) { return 0; }), "b.tif", QByteArray(),
                        false);
    FilterParametersMap parameters;
    parameters.SetParameter(KvKey("Intn"), 40);
    adapter.TakeSnapshot(parameters);
    // Changing the map after the snapshot separates a copy, which stays at 40, from a shared
    // reference, which would now read 90.
    parameters.SetParameter(KvKey("Intn"), 90);
    EXPECT_TRUE(adapter.files[0].snapshot.isEmpty());
    EXPECT_EQ(adapter.files[1].snapshot.GetParameter<int>(KvKey("Intn")), 40);
    adapter.TakeSnapshot(parameters);  // replaces the earlier one
    EXPECT_EQ(adapter.files[1].snapshot.GetParameter<int>(KvKey("Intn")), 90);
}

TEST(StandaloneFileList, IndexOutsideTheListChangesNothing)
{
    AdapterUnderTest adapter;
    adapter.setFileNameList({"a.tif", "b.tif"});
    adapter.MakeCurrent(0, nullptr, MakeBuffer(6, 5, 1, [](int, int, int) { return 3; }), "a.tif", QByteArray(),
                        false);
    // Holding the pointer keeps the first buffer alive, so the later comparison proves that the
    // very same buffer is still current.
    const boost::shared_ptr<KvImageBuffer> before = adapter.sourceBuffer;
    // With two files these are 2, the first index past the end, then a negative one and one far
    // outside.
    for (int index : {adapter.NumberOfFiles(), -1, 7}) {
        EXPECT_FALSE(adapter.SetCurrentImage(index, false)) << index;
        EXPECT_FALSE(adapter.SetCurrentImage(index, true)) << index;
    }
    EXPECT_EQ(adapter.GetCurrentFile(), 0);
    EXPECT_EQ(adapter.sourceBuffer, before);
    EXPECT_EQ(adapter.GetDocumentArea(), IntRect(0, 0, 6, 5));
    EXPECT_EQ(adapter.GetDocumentName(), "a.tif");
    EXPECT_TRUE(adapter.ErrorLog().isEmpty());
}

TEST(StandaloneFileList, NoStepPastTheLastFileOrBack)
{
    AdapterUnderTest adapter;
    adapter.setFileNameList({"a.tif", "b.tif"});
    adapter.MakeCurrent(1, nullptr, MakeBuffer(4, 4, 1, [](int, int, int) { return 0; }), "b.tif", QByteArray(),
                        false);
    EXPECT_FALSE(adapter.MoveToNextFile(false));
    EXPECT_FALSE(adapter.MoveToNextFile(true));
    EXPECT_EQ(adapter.GetCurrentFile(), 1);
    // Entry 0 exists, yet stepping back is still refused and the current index stays at 1.
    EXPECT_FALSE(adapter.MoveToPreviousFile());
    EXPECT_EQ(adapter.GetCurrentFile(), 1);
}

TEST(StandaloneProgress, BarTruncatesAndLabelRounds)
{
    AdapterUnderTest adapter;
    LauncherUnderTest window;
    adapter.hostWindow = &window;
    window.currentFileName = "a.tif";
    // 0.426 is 42.6 percent: the bar drops the fraction and shows 42, the label rounds to 43.
    adapter.UpdateProgress(0.426);
    EXPECT_EQ(window.imageProgress->value(), 42);
    EXPECT_EQ(window.imageLabel->text(), "43% complete processing a.tif");
    adapter.UpdateProgress(0.999);
    EXPECT_EQ(window.imageProgress->value(), 99);
    EXPECT_EQ(window.imageLabel->text(), "100% complete processing a.tif");
    // The bar value follows the widget's own range: 10 + 0.55 x 10 = 15.5, truncated to 15.
    window.imageProgress->setRange(10, 20);
    adapter.UpdateProgress(0.55);
    EXPECT_EQ(window.imageProgress->value(), 15);
}

TEST(StandaloneProgress, AbortFollowsTheWindowsCancelRequest)
{
    AdapterUnderTest adapter;
    EXPECT_FALSE(adapter.CheckAbort());
    adapter.UpdateProgress(0.5);  // no window: nothing to show
    LauncherUnderTest window;
    adapter.hostWindow = &window;
    EXPECT_FALSE(adapter.CheckAbort());
    window.cancelRequested = true;
    EXPECT_TRUE(adapter.CheckAbort());
}

}  // namespace
