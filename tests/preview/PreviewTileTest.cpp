/*
 * Checks how a PreviewTile sizes, reads, renders and cancels a preview image, together with the
 * error texts, abort flag and read guard used around it. The fixture tests call MakeHost first for
 * the host and filter, then give the tile its geometry, fetch the unprocessed pixmap and start
 * processing. Results come back as signals while the event loop runs, so spies are set up before
 * the start and waits have a timeout. Render() bundles that sequence for tests that need a
 * complete pass. Slow or throwing tasks are injected through shared test behaviour to reach the
 * cancel and failure paths.
 */
#include <QSignalSpy>
#include <QThread>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "foundation/KvColorUtil.h"
#include "image/RenderExceptions.h"
#include "preview/PreviewTile.h"
#include "tests/preview/PreviewFixture.h"

namespace {

// One row of expected sizes. At zoom 0.5 a 1000 x 700 layer scales to 500 x 350, which is cut to
// 498 x 348 so that both sides divide by 3, giving a factor 3 render of 166 x 116.
struct SizeCase {
    int layerW, layerH;
    double zoom;
    int previewW, previewH;
    // The 1000 x 700 rows below zoom 2.0 hold the preview size divided by 3. At 2.0 the layer size
    // takes over: 2000 x 1400 is not cut and renders at 1000 x 700.
    int lowW, lowH;    // factor 3
    // A full render has no more pixels than the layer: at zoom 1.5 the preview is 1500 x 1050 but
    // the render stays at 1000 x 700.
    int fullW, fullH;  // factor 1
};

// The last two rows cover rounding and the lower limit. 101 x 67 at 2.5 is 252.5 x 167.5 and
// becomes 253 x 168; a single pixel at 0.01 is held at 1 x 1.
const SizeCase kSizeCases[] = {
    {1000, 700, 0.5, 498, 348, 166, 116, 498, 348},
    {1000, 700, 1.0, 999, 699, 333, 233, 999, 699},
    {1000, 700, 1.5, 1500, 1050, 500, 350, 1000, 700},
    {1000, 700, 1.9, 1899, 1329, 633, 443, 1000, 700},
    {1000, 700, 2.0, 2000, 1400, 1000, 700, 1000, 700},
    {101, 67, 2.5, 253, 168, 101, 67, 101, 67},
    {1, 1, 0.01, 1, 1, 1, 1, 1, 1},
};

class PreviewTileTest : public PreviewFixture {};

TEST_F(PreviewTileTest, PreviewSizeAndRenderRectangles)
{
    for (const SizeCase& c : kSizeCases) {
        MakeHost(c.layerW, c.layerH);
        const Vector2<int> size = PreviewTile::CalculatePreviewSize(c.zoom, 3.0);
        EXPECT_EQ(size.x, c.previewW) << c.layerW << " at " << c.zoom;
        EXPECT_EQ(size.y, c.previewH) << c.layerW << " at " << c.zoom;
        PreviewTile low(3.0), full(1.0);
        const QRectF layer(0, 0, c.layerW, c.layerH);
        const QRectF preview(0, 0, size.x, size.y);
        low.SetGeometryParameters(layer, preview, size, c.zoom);
        full.SetGeometryParameters(layer, preview, size, c.zoom);
        EXPECT_EQ(low.RenderRect(), IntRect(0, 0, c.lowW, c.lowH)) << c.layerW << " at " << c.zoom;
        EXPECT_EQ(full.RenderRect(), IntRect(0, 0, c.fullW, c.fullH)) << c.layerW << " at " << c.zoom;
        EXPECT_EQ(low.PreviewRect(), IntRect(0, 0, size.x, size.y));
        // MakeHost runs again for the next row, so this row's filter is released first and the
        // pointer cleared to leave nothing dangling.
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

TEST(PreviewErrors, Texts)
{
    EXPECT_EQ(PreviewErrorException(KvResult(-108)).message,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(PreviewErrorException(KvResult(-1)).message,
              QStringLiteral(
                  "A general error occurred during previewing.  Restarting the application may fix the problem."));
    // Codes without a text of their own give an empty message, so code that shows the message must
    // cope with that.
    EXPECT_TRUE(PreviewErrorException(KvResult(1)).message.isEmpty());
    EXPECT_TRUE(PreviewErrorException(KvResult(-43)).message.isEmpty());
}

TEST(PreviewAbort, FlagIsTheAnswer)
{
    PreviewRenderAbortTester tester;
    EXPECT_FALSE(tester.Test());
    EXPECT_NO_THROW(tester.TestThrow());
    tester.Set(1);
    EXPECT_TRUE(tester.Test());
    EXPECT_THROW(tester.TestThrow(), RenderAbortException);
}

TEST(PreviewReads, OnlyTheOutermostScopeReads)
{
    OnlyOnce outer;
    EXPECT_TRUE(outer.Outermost());
    {
        OnlyOnce inner;
        EXPECT_FALSE(inner.Outermost());
    }
    // Built after inner has gone but while outer still lives. Leaving the inner scope must not
    // clear the mark, or a nested read would be let through here.
    OnlyOnce sibling;
    EXPECT_FALSE(sibling.Outermost());
}

TEST(PreviewImages, AllocateReusesOnlyWhatFits)
{
    boost::shared_ptr<Image<unsigned char>> image;
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect(0, 0, 10, 8));
    ASSERT_TRUE(image);
    Image<unsigned char>* first = image.get();

    // The numbers are corners: 5 to 15 and 4 to 12 is again 10 x 8, so the buffer is kept and its
    // bounds are shifted.
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect(5, 4, 15, 12));
    EXPECT_EQ(image.get(), first);  // same size: moved
    EXPECT_EQ(image->Bounds(), IntRect(5, 4, 15, 12));

    // One column wider no longer fits. The bounds are compared rather than the address, because a
    // new image may be placed where a freed one was.
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect(0, 0, 11, 8));
    EXPECT_EQ(image->Bounds(), IntRect(0, 0, 11, 8));

    // A layout with more samples per pixel would overrun the old rows.
    const PixelOrganization cmyk = PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false);
    PreviewTile::AllocateImageIfNecessary(image, cmyk, IntRect(0, 0, 11, 8));
    EXPECT_EQ(image->Organization(), cmyk);

    // Left and right are both 3, so the width is 0. An empty rectangle drops the image instead of
    // leaving the old one behind.
    PreviewTile::AllocateImageIfNecessary(image, cmyk, IntRect(3, 3, 3, 9));
    EXPECT_FALSE(image);
}

// One render of a tile over the whole layer at the zoom; returns whether processDone() came.
bool Render(PreviewTile& tile, double zoom, int timeoutMs = 20000)
{
    const IntRect layer = pGenFilter->host->GetLayerArea();
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(zoom, 3.0);
    tile.SetGeometryParameters(QRectF(0, 0, layer.Width(), layer.Height()), QRectF(0, 0, size.x, size.y), size,
                               zoom);
    if (!tile.GetUnprocessedPixmap()) return false;
    // The spy has to exist before the start, or a processDone() emitted inside StartProcessing()
    // would be missed.
    QSignalSpy done(&tile, &PreviewTile::processDone);
    if (!tile.StartProcessing()) return false;
    // wait() sees signals that arrive after it is called, so one already counted is accepted
    // first. It runs the event loop, which lets queued signals through, and returns false once the
    // timeout passes.
    return done.count() == 1 || done.wait(timeoutMs);
}

TEST_F(PreviewTileTest, ProcessedPixelsAreTheFilteredScaledSource)
{
    // At zoom 0.5 this gives 60 x 45. Both sides divide by 3, so nothing is cut and the factor 3
    // render is exactly 20 x 15.
    MakeHost(120, 90);
    for (double factor : {1.0, 3.0}) {
        PreviewTile tile(factor);
        ASSERT_TRUE(Render(tile, 0.5)) << factor;
        ASSERT_FALSE(tile.IsProcessedPixmapStale());
        const QImage before = tile.GetUnprocessedPixmap()->toImage().convertToFormat(QImage::Format_RGB32);
        const QImage after = tile.GetProcessedPixmap()->toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(before.size(), QSize(60, 45));
        ASSERT_EQ(after.size(), QSize(60, 45));

        Image<unsigned char> scaled(PixelOrganization::RGB(), tile.RenderRect());
        ASSERT_TRUE(host->ReadScaledInputPixels(scaled, tile.RenderRect().Size(), IHostAdapter::HOST_SCALE_FAST)
                        .Succeeded());
        const int f = static_cast<int>(factor);
        int mismatches = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 60; ++x) {
                const QRgb b = before.pixel(x, y);
                const QRgb a = after.pixel(x, y);
                // Dividing maps a preview pixel to its rendered one: with factor 3, x = 59 gives
                // 19, the last of 20 columns. Without it the pointer would run past the small
                // image.
                const unsigned char* s = scaled.PixelAt(x / f, y / f);
                if (factor == 1.0 && (qRed(b) != s[0] || qGreen(b) != s[1] || qBlue(b) != s[2])) ++mismatches;
                if (qRed(a) != 255 - qRed(b) || qGreen(a) != 255 - qGreen(b) || qBlue(a) != 255 - qBlue(b))
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << factor;
    }
}

TEST_F(PreviewTileTest, OtherLayoutsAreShownAsRGB)
{
    const PixelOrganization layouts[] = {PixelOrganization::Gray(), PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false),
                                         PixelOrganization::Make(COLOR_SPACE_RGB, 3, true)};
    for (const PixelOrganization& o : layouts) {
        MakeHost(90, 60, o);
        PreviewTile tile(1.0);
        ASSERT_TRUE(Render(tile, 1.0));
        const QImage shown = tile.GetUnprocessedPixmap()->toImage();
        EXPECT_EQ(shown.size(), QSize(90, 60));
        if (o.space == COLOR_SPACE_GRAY) {
            const QRgb p = shown.pixel(17, 23);
            EXPECT_EQ(qRed(p), host->LayerSample(17, 23, 0));
            EXPECT_EQ(qGreen(p), qRed(p));
            EXPECT_EQ(qBlue(p), qRed(p));
        }
        if (o.hasAlpha) {
            // Format_ARGB32 stores colours not multiplied by alpha, so they can be compared with
            // the layer samples directly.
            const QRgb p = tile.GetUnprocessedPixmap()->toImage().convertToFormat(QImage::Format_ARGB32).pixel(5, 7);
            EXPECT_EQ(qRed(p), host->LayerSample(5, 7, 0));
            EXPECT_EQ(qBlue(p), host->LayerSample(5, 7, 2));
        }
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

TEST_F(PreviewTileTest, InkAndLabLayersAreConvertedBeforeDisplay)
{
    struct Case {
        PixelOrganization organization;
        int samples[4];
        // Expected colour. A value of -1 marks a row that is filled in below, which is why the
        // array is not const.
        int r, g, b;
    } cases[] = {
        {PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false), {255, 255, 255, 255}, 255, 255, 255},  // no ink
        {PixelOrganization::Make(COLOR_SPACE_CMYK, 4, false), {255, 255, 255, 0}, 0, 0, 0},          // black ink
        {PixelOrganization::Make(COLOR_SPACE_LAB, 3, false), {255, 128, 128, 0}, -1, -1, -1},  // Lab white
        {PixelOrganization::Make(COLOR_SPACE_LAB, 3, false), {0, 128, 128, 0}, 0, 0, 0},
    };
    // Lab white is shown as the colour library's white.
    const float labWhite[3] = {100.0f, 0.0f, 0.0f};
    float white[3];
    KvColorUtil::LabtoRGB(labWhite, white);
    for (Case& c : cases)
        if (c.r < 0) {
            // Rounds to the nearest level: 1.0 gives 255.5, which truncates to 255.
            c.r = static_cast<int>(white[0] * 255.0f + 0.5f);
            c.g = static_cast<int>(white[1] * 255.0f + 0.5f);
            c.b = static_cast<int>(white[2] * 255.0f + 0.5f);
            // Guards the expectation itself, since a dark white from the library would make the
            // comparison below meaningless.
            EXPECT_GT(std::min({c.r, c.g, c.b}), 200);
        }
    for (const Case& c : cases) {
        MakeHost(33, 21, c.organization);
        host->FillLayer([&c](int, int, int channel) { return c.samples[channel]; });
        PreviewTile tile(1.0);
        ASSERT_TRUE(Render(tile, 1.0));
        const QImage shown = tile.GetUnprocessedPixmap()->toImage();
        ASSERT_EQ(shown.size(), QSize(33, 21));
        for (QPoint p : {QPoint(0, 0), QPoint(32, 20), QPoint(16, 9)}) {
            EXPECT_NEAR(qRed(shown.pixel(p)), c.r, 2);
            EXPECT_NEAR(qGreen(shown.pixel(p)), c.g, 2);
            EXPECT_NEAR(qBlue(shown.pixel(p)), c.b, 2);
        }
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

TEST_F(PreviewTileTest, GeometryChangeMidRenderGivesNoResult)
{
    MakeHost(300, 200);
    // Slows the tasks so that the render is still running when the geometry is set again.
    SlowTasks(40);
    PreviewTile tile(1.0);
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(0.5, 3.0);
    const QRectF layer(0, 0, 300, 200), preview(0, 0, size.x, size.y);
    tile.SetGeometryParameters(layer, preview, size, 0.5);
    ASSERT_NE(tile.GetUnprocessedPixmap(), nullptr);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    ASSERT_TRUE(tile.StartProcessing());
    EXPECT_TRUE(tile.isRunning());
    // The values are the same as before, yet the call still ends the running render.
    tile.SetGeometryParameters(layer, preview, size, 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.isRunning(); }, 20000));
    // The render has stopped, but a signal may still be queued. Running the loop a little longer
    // lets a late one arrive before the zero counts are checked.
    RunEventsFor(100);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(tile.GetProcessedPixmap(), nullptr);

    // A second start while running is refused and ends the running render without a pixmap.
    ASSERT_NE(tile.GetUnprocessedPixmap(), nullptr);
    ASSERT_TRUE(tile.StartProcessing());
    EXPECT_FALSE(tile.StartProcessing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.isRunning(); }, 20000));
    RunEventsFor(50);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(tile.Cancel(), true);
}

TEST_F(PreviewTileTest, FailingTasksReportOnce)
{
    struct Case {
        // The exception type decides the text: std::bad_alloc gives the memory message and
        // std::runtime_error the general one.
        std::function<void(int)> onTask;
        QString text;
    } cases[] = {
        {[](int) { throw std::runtime_error("broken"); },
         QStringLiteral("A general error occurred during previewing.  Restarting the application may fix the problem.")},
        {[](int) { throw std::bad_alloc(); },
         QStringLiteral("The filter ran out of available memory while rendering the preview image.")},
    };
    MakeHost(200, 150);
    for (const Case& c : cases) {
        TestFilters::CurrentBehaviour().onTask = c.onTask;
        PreviewTile tile(1.0);
        QSignalSpy errors(&tile, &PreviewTile::renderingError);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        for (int round = 1; round <= 2; ++round) {
            // processDone() does not come for a failed render, so Render() waits out the short
            // timeout and returns false.
            EXPECT_FALSE(Render(tile, 1.0, 300));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.isRunning(); }, 20000));
            RunEventsFor(50);
            // The spy lives through both rounds, so the count equals the round number. A higher
            // count would mean that several failing tasks of one render had each reported.
            ASSERT_EQ(errors.count(), round);
            EXPECT_EQ(errors.last().at(0).value<PreviewErrorException>().message, c.text);
        }
        EXPECT_EQ(done.count(), 0);
    }
}

TEST_F(PreviewTileTest, AbortedTaskShowsNothing)
{
    MakeHost(200, 150);
    PreviewTile tile(1.0);
    // A task stopped by the abort flag although nobody cancelled the render.
    TestFilters::CurrentBehaviour().onTask = [](int) { throw RenderAbortException(); };
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    // RenderAbortException takes a silent path: unlike the exceptions in FailingTasksReportOnce it
    // raises no error signal, and no processed pixmap appears.
    EXPECT_FALSE(Render(tile, 1.0, 300));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tile.isRunning(); }, 20000));
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(tile.GetProcessedPixmap(), nullptr);
}

TEST_F(PreviewTileTest, NothingVisibleAsksForARerun)
{
    MakeHost(90, 60);
    PreviewTile tile(1.0);
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(1.0, 3.0);
    tile.SetGeometryParameters(QRectF(-50, -50, 10, 10), QRectF(-50, -50, 10, 10), size, 1.0);
    QPixmap* shown = tile.GetUnprocessedPixmap();
    ASSERT_NE(shown, nullptr);
    // The pointer is valid but the pixmap is empty, which differs from the null pointer returned
    // when a read is refused.
    EXPECT_TRUE(shown->isNull());
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    tile.StartProcessing();
    RunEventsFor(50);
    EXPECT_EQ(rerun.count(), 1);
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(tile.isRunning());
}

TEST_F(PreviewTileTest, ProgressFollowsTheSlowestTask)
{
    MakeHost(300, 200);
    SlowTasks(60);
    PreviewTile tile(1.0);
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(1.0, 3.0);
    tile.SetGeometryParameters(QRectF(0, 0, 300, 200), QRectF(0, 0, size.x, size.y), size, 1.0);
    ASSERT_NE(tile.GetUnprocessedPixmap(), nullptr);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    ASSERT_TRUE(tile.StartProcessing());
    const double early = tile.Progress();
    EXPECT_GE(early, 0.0);
    EXPECT_LT(early, 1.0);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_DOUBLE_EQ(tile.Progress(), 1.0);
}

TEST_F(PreviewTileTest, MaskIsReadOnce)
{
    MakeHost(200, 150);
    // Inside the rectangle the mask is 255 left of x = 100 and 0 from there on, so a pixel can be
    // unselected by position or by mask value.
    host->SetSelection(IntRect(20, 10, 180, 140), [](int x, int) { return x < 100 ? 255 : 0; });
    host->answers.maskExists = true;
    PreviewTile tile(1.0);
    ASSERT_TRUE(Render(tile, 1.0));
    ASSERT_TRUE(Render(tile, 1.0));
    EXPECT_EQ(host->CountOf(HostOp::ReadMaskPixels), 1);
    // Outside the selection the filtered pixmap keeps the source.
    const QImage before = tile.GetUnprocessedPixmap()->toImage();
    const QImage after = tile.GetProcessedPixmap()->toImage();
    // The 200 pixel wide layer is shown 198 wide at zoom 1.0, which shifts positions by less than
    // two pixels. The three points lie far enough from the selection's edges for that not to
    // matter.
    EXPECT_EQ(after.pixel(5, 5), before.pixel(5, 5));
    EXPECT_NEAR(qRed(after.pixel(50, 50)), 255 - qRed(before.pixel(50, 50)), 1);  // blending rounds
    EXPECT_EQ(after.pixel(150, 50), before.pixel(150, 50));
}

TEST_F(PreviewTileTest, ReadRefusedWhileAnotherIsOnTheStack)
{
    MakeHost(60, 40);
    PreviewTile tile(1.0);
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(1.0, 3.0);
    tile.SetGeometryParameters(QRectF(0, 0, 60, 40), QRectF(0, 0, size.x, size.y), size, 1.0);
    host->ClearLog();
    {
        OnlyOnce outer;
        // The outer scope plays the part of a read in progress, so the tile's own read is not the
        // outermost one and returns null without touching the host.
        EXPECT_EQ(tile.GetUnprocessedPixmap(), nullptr);
    }
    EXPECT_EQ(host->CountOf(HostOp::ReadScaledInputPixelsImage), 0);
    // A refused read leaves the pixmap stale, so the next call outside the scope still knows it
    // has to read.
    EXPECT_TRUE(tile.IsUnprocessedPixmapStale());
    EXPECT_NE(tile.GetUnprocessedPixmap(), nullptr);
    EXPECT_EQ(host->CountOf(HostOp::ReadScaledInputPixelsImage), 1);
}

}  // namespace
