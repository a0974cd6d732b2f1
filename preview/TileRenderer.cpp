/*
 * Drives a preview through Step1 and Step2: in progressive mode the low-resolution pass starts
 * first and the full pass follows, otherwise Step1 starts the full pass directly. GeometryChanged
 * chooses the mode, so it comes before the steps. A full pass that finds a tile busy polls through
 * retryTimer until both are idle. As passes end, the done slots stop the stopwatches and emit
 * newPixmapAvailable, after which GetBestPixmapAvailable picks a pixmap by the tiles' stale flags.
 */
#include "preview/TileRenderer.h"

#include <QCoreApplication>
#include <QSettings>
#include <cmath>
#include <new>

#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/PreferenceKeys.h"
#include "image/RenderExceptions.h"

namespace {

bool ProgressivePreferred()
{
    QSettings settings;
    settings.beginGroup(FILTER_DIALOG_GROUP);
    // With a live filter the key is looked up in that filter's own subgroup; a key that was never
    // stored gives true.
    if (pGenFilter && pGenFilter->filter) settings.beginGroup(pGenFilter->filter->GetInternalFilterName());
    return settings.value(USE_PROGRESSIVE_PREVIEW_STR, true).toBool();
}

void StopAndReset(KvTimer& timer)
{
    if (timer.IsRunning()) timer.Stop();
    timer.Reset();
}

}  // namespace

TileRenderer::TileRenderer() : lowResTile(3.0), fullResTile(1.0)
{
    connect(&lowResTile, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&fullResTile, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&lowResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&fullResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&lowResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&fullResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&retryTimer, &QTimer::timeout, this, &TileRenderer::RetryFullRes);
}

TileRenderer::~TileRenderer() = default;

QPoint TileRenderer::GeometryChanged(QRectF exposedRect, QRectF sceneRect, QRectF viewportRect, double zoom)
{
    // At a zoom of 2.0 or more the setting is overruled: Step1 then runs the full pass and Step2
    // does nothing.
    progressive = ProgressivePreferred() && zoom < 2.0;

    const QRectF visible = exposedRect & sceneRect;
    const Vector2<int> size = PreviewTile::CalculatePreviewSize(zoom, lowResTile.DownsampleFactor());

    // A viewport larger than the preview centres it; a smaller one shows the visible part only.
    auto axis = [zoom](int viewport, int previewSide, double start, double length, int& target, int& extent) {
        // At zoom 0.5, a visible start of 101 and length of 301 give extent 150 (150.5 truncated)
        // and target 51 (50.5 rounded up); the offset is 0 because the target already carries the
        // position.
        if (viewport < previewSide) {
            extent = static_cast<int>(zoom * length);
            target = static_cast<int>(std::floor(zoom * start + 0.5));
            return 0;
        }
        extent = previewSide;
        target = 0;
        return (viewport - previewSide) / 2;
    };
    int targetX = 0, targetY = 0, width = 0, height = 0;
    const int offsetX =
        axis(static_cast<int>(viewportRect.width()), size.x, visible.x(), visible.width(), targetX, width);
    const int offsetY =
        axis(static_cast<int>(viewportRect.height()), size.y, visible.y(), visible.height(), targetY, height);

    CancelNoWait();
    const QRectF target(targetX, targetY, width, height);
    lowResTile.SetGeometryParameters(visible, target, size, zoom);
    fullResTile.SetGeometryParameters(visible, target, size, zoom);
    return QPoint(offsetX, offsetY);
}

// A tile may still report isRunning() after this returns, so code that needs idle tiles has to
// check or wait.
void TileRenderer::CancelNoWait()
{
    lowResTile.Cancel();
    fullResTile.Cancel();
    StopAndReset(lowResTimer);
    StopAndReset(fullResTimer);
}

void TileRenderer::CancelAndWait()
{
    CancelNoWait();
    while (fullResTile.isRunning() || lowResTile.isRunning()) QCoreApplication::processEvents();
}

bool TileRenderer::ShouldDisplayProgress() { return lowResTile.isRunning() || fullResTile.isRunning(); }

// During a low-resolution pass this stays 0 although ShouldDisplayProgress() is true.
double TileRenderer::Progress() { return fullResTile.isRunning() ? fullResTile.Progress() : 0.0; }

QPixmap* TileRenderer::GetFullResSourcePixmap() { return fullResTile.GetUnprocessedPixmap(); }

QPixmap* TileRenderer::GetBestSourcePixmapAvailable()
{
    if (fullResTile.IsUnprocessedPixmapStale()) return lowResTile.GetUnprocessedPixmap();
    return fullResTile.GetUnprocessedPixmap();
}

QPixmap* TileRenderer::GetBestPixmapAvailable()
{
    if (!fullResTile.IsProcessedPixmapStale()) return fullResTile.GetProcessedPixmap();
    // Without progressive mode the steps start no low-resolution pass, so a filtered
    // low-resolution pixmap could only be left from earlier; the unfiltered one stands in.
    if (!progressive) return lowResTile.GetUnprocessedPixmap();
    if (!lowResTile.IsProcessedPixmapStale()) return lowResTile.GetProcessedPixmap();
    return lowResTile.GetUnprocessedPixmap();
}

void TileRenderer::GetProcessingTimings(int& lowRes, int& fullRes)
{
    lowRes = 0;
    fullRes = 0;
    if (!lowResTimer.IsRunning()) lowRes = static_cast<int>(lowResTimer.TimeElapsed());
    if (!fullResTimer.IsRunning()) fullRes = static_cast<int>(fullResTimer.TimeElapsed());
}

void TileRenderer::SetGeometryParameters(QRectF layerArea, QRectF previewArea, Vector2<int> previewSize,
                                         double zoom)
{
    CancelNoWait();
    lowResTile.SetGeometryParameters(layerArea, previewArea, previewSize, zoom);
    fullResTile.SetGeometryParameters(layerArea, previewArea, previewSize, zoom);
}

void TileRenderer::Step1()
{
    if (progressive)
        ProcessLowRes();
    else
        ProcessFullRes();
}

void TileRenderer::Step2()
{
    if (progressive) ProcessFullRes();
}

void TileRenderer::processError(PreviewErrorException error) { emit renderingError(error); }

void TileRenderer::forwardRerunRequest() { emit forcePipelineRerun(); }

void TileRenderer::ProcessLowRes()
{
    // A pending retry could otherwise fire inside the event loop below and start the full pass
    // ahead of this one.
    retryTimer.stop();
    CancelNoWait();
    while (fullResTile.isRunning() || lowResTile.isRunning()) QCoreApplication::processEvents();

    // The source is read before the stopwatch starts: only the filtering is timed.
    lowResTile.GetUnprocessedPixmap();
    lowResTimer.Reset();
    lowResTimer.Start();
    lowResTile.StartProcessing();
    // Lets a view redraw at once with the best pixmap so far; LowResProcessingDone emits again for
    // the result.
    emit newPixmapAvailable();
}

void TileRenderer::ProcessFullRes()
{
    if (fullResTile.isRunning() || lowResTile.isRunning()) {
        // A running low-resolution pass may finish; the check comes back every 5 ms.
        fullResTile.Cancel();
        // With 12 ms of a low-resolution pass left, the checks near 5 and 10 ms come back here and
        // the one near 15 ms starts the full pass.
        retryTimer.start(5);
        return;
    }
    // QTimer repeats until stopped; left on, its next tick would find the full tile running and
    // cancel the pass just started.
    retryTimer.stop();
    fullResTimer.Reset();
    fullResTile.GetUnprocessedPixmap();
    fullResTimer.Start();
    fullResTile.StartProcessing();
}

void TileRenderer::RetryFullRes()
{
    // Nobody up the stack catches here, so failures go out as the tiles' own errors do.
    try {
        ProcessFullRes();
        return;
    } catch (const PreviewErrorException& error) {
        retryTimer.stop();
        emit renderingError(error);
    } catch (const std::bad_alloc&) {
        retryTimer.stop();
        // The same code as the final render's out-of-memory result.
        emit renderingError(PreviewErrorException(-108));
    } catch (const RenderAbortException&) {
        // A cancelled read: the next redraw starts again.
        retryTimer.stop();
    } catch (...) {
        retryTimer.stop();
        emit renderingError(PreviewErrorException(-1));
    }
}

void TileRenderer::LowResProcessingDone()
{
    // An older full-resolution result would otherwise keep its precedence in
    // GetBestPixmapAvailable and hide this newer one until the full pass ends.
    if (progressive) fullResTile.SetProcessedPixmapStale(true);
    if (lowResTimer.IsRunning()) lowResTimer.Stop();
    emit newPixmapAvailable();
}

void TileRenderer::FullResProcessingDone()
{
    if (fullResTimer.IsRunning()) fullResTimer.Stop();
    emit FullResCompleted();
    emit newPixmapAvailable();
}
