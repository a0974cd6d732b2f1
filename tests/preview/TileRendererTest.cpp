/*
 * Checks how a renderer drives two preview tiles, a quick one at a third of the resolution and one
 * at full resolution. Geometry sets size and zoom first; Step1 then starts the quick pass, or the
 * full one when progressive mode is off, and Step2 asks for the full pass. The fixture records the
 * tiles' finish signals in order, and the tests wait on that record while Qt events run.
 */
#include <QSettings>
#include <QSignalSpy>
#include <vector>

#include "framework/PreferenceKeys.h"
#include "preview/TileRenderer.h"
#include "tests/preview/PreviewFixture.h"

namespace {

class TileRendererTest : public PreviewFixture {
protected:
    void SetUp() override
    {
        MakeHost(240, 180);
        events.clear();
        connect(renderer.LowResTile(), &PreviewTile::processDone, "low");
        connect(renderer.FullResTile(), &PreviewTile::processDone, "full");
        QObject::connect(&renderer, &TileRenderer::FullResCompleted, [this] { ++completed; });
    }
    void TearDown() override
    {
        // The renderer is a member and outlives this call, so its passes are stopped here, before
        // the base class tears down what they work with.
        renderer.CancelAndWait();
        QSettings().remove(FILTER_DIALOG_GROUP);
        PreviewFixture::TearDown();
    }
    void connect(PreviewTile& tile, void (PreviewTile::*signal)(), const char* name)
    {
        QObject::connect(&tile, signal, [this, name] { events.push_back(name); });
    }
    // Treats the whole 240 x 180 scene as exposed and returns the offset at which the renderer
    // places the preview.
    QPoint Geometry(double zoom, QSizeF viewport = QSizeF(2000, 2000))
    {
        const QRectF scene(0, 0, 240, 180);
        return renderer.GeometryChanged(scene, scene, QRectF(QPointF(0, 0), viewport), zoom);
    }
    // Until the full-resolution pass is done and announced.
    bool WaitForCompletion()
    {
        // The empty check guards back(). Neither value is reset, so a second wait in the same test
        // returns at once while "full" is still the last event.
        return QTest::qWaitFor([this] { return completed > 0 && !events.empty() && events.back() == "full"; },
                               20000);
    }

    TileRenderer renderer;
    std::vector<std::string> events;  // the tiles' processDone() in order
    int completed = 0;
};

TEST_F(TileRendererTest, BelowZoomTwoRunsThirdThenFullResolution)
{
    Geometry(1.9);
    EXPECT_TRUE(renderer.IsProgressive());
    renderer.Step1();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !events.empty(); }, 20000));
    renderer.Step2();
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_EQ(events, (std::vector<std::string>{"low", "full"}));
    EXPECT_EQ(completed, 1);
    // A third of the zoomed size: 240 * 1.9 / 3 = 152 and 180 * 1.9 / 3 = 114. The full pass stays
    // at the layer's own 240 x 180 although the zoom is larger.
    EXPECT_EQ(renderer.LowResTile().RenderRect(), IntRect(0, 0, 152, 114));
    EXPECT_EQ(renderer.FullResTile().RenderRect(), IntRect(0, 0, 240, 180));
}

TEST_F(TileRendererTest, AtZoomTwoOnlyFullResolution)
{
    Geometry(2.0);
    EXPECT_FALSE(renderer.IsProgressive());
    renderer.Step1();
    renderer.Step2();
    ASSERT_TRUE(WaitForCompletion());
    // Leaves time for an unwanted second pass to show up, since Step1 alone already starts the
    // full one at this zoom.
    RunEventsFor(50);
    EXPECT_EQ(events, (std::vector<std::string>{"full"}));
}

TEST_F(TileRendererTest, PreferenceTurnsProgressiveOff)
{
    QSettings settings;
    settings.setValue(FILTER_DIALOG_GROUP + "/InvertTest/" + USE_PROGRESSIVE_PREVIEW_STR, false);
    settings.sync();
    // At this zoom the renderer would be progressive by default, so the setting alone makes the
    // difference. Geometry is called again after each change, before the mode is asked for.
    Geometry(0.5);
    EXPECT_FALSE(renderer.IsProgressive());
    settings.setValue(FILTER_DIALOG_GROUP + "/InvertTest/" + USE_PROGRESSIVE_PREVIEW_STR, true);
    Geometry(0.5);
    EXPECT_TRUE(renderer.IsProgressive());
}

TEST_F(TileRendererTest, FullResolutionWaitsForTheRunningLowResolutionPass)
{
    // Slow tasks keep the first pass running long enough for Step2 to meet it.
    SlowTasks(30);
    Geometry(1.0);
    renderer.Step1();
    ASSERT_TRUE(renderer.LowResTile().isRunning());
    renderer.Step2();  // deferred, not cancelling the faster pass
    EXPECT_TRUE(renderer.LowResTile().isRunning());
    EXPECT_FALSE(renderer.FullResTile().isRunning());
    EXPECT_EQ(renderer.Progress(), 0.0);
    EXPECT_TRUE(renderer.ShouldDisplayProgress());
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_EQ(events, (std::vector<std::string>{"low", "full"}));
    // Starting at -1 makes a timing that was never filled in fail the checks below.
    int low = -1, full = -1;
    renderer.GetProcessingTimings(low, full);
    EXPECT_GE(low, 30);
    EXPECT_GE(full, 30);
    EXPECT_FALSE(renderer.ShouldDisplayProgress());
}

TEST_F(TileRendererTest, BestPixmapOrder)
{
    Geometry(1.0);
    PreviewTile& low = renderer.LowResTile();
    PreviewTile& full = renderer.FullResTile();
    QPixmap* best = renderer.GetBestPixmapAvailable();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best, low.GetUnprocessedPixmap());  // the unfiltered third-resolution image

    renderer.Step1();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !events.empty(); }, 20000));
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), low.GetProcessedPixmap());
    EXPECT_EQ(renderer.GetBestSourcePixmapAvailable(), low.GetUnprocessedPixmap());

    renderer.Step2();
    ASSERT_TRUE(WaitForCompletion());
    // Rules out null first; otherwise the next comparison could pass with two null pointers.
    ASSERT_NE(full.GetProcessedPixmap(), nullptr);
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), full.GetProcessedPixmap());
    EXPECT_EQ(renderer.GetBestSourcePixmapAvailable(), full.GetUnprocessedPixmap());

    // A newer third-resolution result replaces an older full-resolution one.
    renderer.Step1();
    // The last event is "full" at this point, so the wait cannot end before the new pass has
    // finished.
    ASSERT_TRUE(QTest::qWaitFor([this] { return events.back() == "low"; }, 20000));
    EXPECT_EQ(full.GetProcessedPixmap(), nullptr);
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), low.GetProcessedPixmap());
}

TEST_F(TileRendererTest, BestPixmapWithoutProgressive)
{
    Geometry(2.0);
    // Even without a low-resolution pass, that tile's unfiltered image fills in until the full
    // result arrives.
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), renderer.LowResTile().GetUnprocessedPixmap());
    renderer.Step1();
    ASSERT_TRUE(WaitForCompletion());
    EXPECT_EQ(renderer.GetBestPixmapAvailable(), renderer.FullResTile().GetProcessedPixmap());
}

TEST_F(TileRendererTest, GeometryCentresOrFollowsTheVisiblePart)
{
    // Preview 240 x 180 at zoom 1 (cut to 240 x 180): a larger viewport centres it.
    EXPECT_EQ(Geometry(1.0, QSizeF(400.9, 300)), QPoint(80, 60));
    EXPECT_EQ(renderer.FullResTile().PreviewSize().x, 240);
    // A narrower viewport shows only the exposed part.
    const QRectF scene(0, 0, 240, 180);
    EXPECT_EQ(renderer.GeometryChanged(QRectF(30.3, 20, 100, 300), scene, QRectF(0, 0, 100, 100), 1.0),
              QPoint(0, 0));
    EXPECT_TRUE(renderer.LowResTile().IsUnprocessedPixmapStale());
    EXPECT_TRUE(renderer.FullResTile().IsProcessedPixmapStale());
}

TEST_F(TileRendererTest, ErrorsAreRelayed)
{
    // The exception's own text must not reach the user; the relayed error carries the general
    // message instead.
    TestFilters::CurrentBehaviour().onTask = [](int) { throw std::runtime_error("broken"); };
    QSignalSpy errors(&renderer, &TileRenderer::renderingError);
    Geometry(2.0);
    renderer.Step1();
    // wait() sees just the signals that arrive after it is called, so an error already recorded
    // has to be checked for first.
    ASSERT_TRUE(errors.count() == 1 || errors.wait(20000));
    EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().message,
              QStringLiteral("A general error occurred during previewing.  Restarting the application may fix the problem."));
}

TEST_F(TileRendererTest, RetriedFullResolutionReportsItsReadFailure)
{
    SlowTasks(30);
    QSignalSpy errors(&renderer, &TileRenderer::renderingError);
    Geometry(1.0);
    renderer.Step1();
    ASSERT_TRUE(renderer.LowResTile().isRunning());
    // Injected once the low-resolution pass is running, so the failure is in place when the
    // deferred full-resolution pass does its read.
    host->InjectResult(HostOp::ReadScaledInputPixelsImage, KvResult(KV_RESULT_OUT_OF_MEMORY));
    renderer.Step2();  // runs later from the retry timer, where no caller catches
    ASSERT_TRUE(errors.count() == 1 || errors.wait(20000));
    EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().message,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    RunEventsFor(50);
    EXPECT_EQ(errors.count(), 1);  // the timer stopped
    host->ClearInjectedResults();
}

TEST_F(TileRendererTest, CancelAndWaitLeavesNothingRunning)
{
    SlowTasks(20);
    Geometry(1.0);
    renderer.Step1();
    renderer.Step2();
    renderer.CancelAndWait();
    EXPECT_FALSE(renderer.ShouldDisplayProgress());
    int low = -1, full = -1;
    renderer.GetProcessingTimings(low, full);
    // The timings must be overwritten with 0, which the starting value of -1 makes visible.
    EXPECT_EQ(low, 0);
    EXPECT_EQ(full, 0);
    // Gives the deferred Step2 time to start after all; no finish signal may come from either
    // tile.
    RunEventsFor(100);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(completed, 0);
}

}  // namespace
