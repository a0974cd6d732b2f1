#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <exception>
#include <vector>

#include "foundation/IntRect.h"
#include "foundation/Vector2.h"
#include "framework/FilterParameters.h"
#include "image/Image.h"
#include "image/KvResult.h"
#include "image/Progress.h"
#include "render/RenderParameters.h"
#include "render/RenderStage.h"

// The preview's cancellation: one flag the GUI thread writes while tasks read it.
class PreviewRenderAbortTester : public AbortTester {
public:
    bool Test() const override { return flag.load(std::memory_order_relaxed) != 0; }
    void TestThrow() const override;
    ~PreviewRenderAbortTester() override = default;

    void Set(int value) { flag.store(value, std::memory_order_relaxed); }

    std::atomic<int> flag{0};  // 0 go on, 1 abort
};

// A preview failure as the user sees it: -108 and -1 carry their messages, other codes an empty one.
class PreviewErrorException : public std::exception {
public:
    PreviewErrorException() = default;
    explicit PreviewErrorException(KvResult code);
    ~PreviewErrorException() override = default;

    static QString MessageFor(KvResult code);

    QString message;
};
Q_DECLARE_METATYPE(PreviewErrorException)

// Keeps a host read from starting while another one is on the stack (event processing during a read can
// re-enter the code that reads). GUI thread only.
class OnlyOnce {
public:
    OnlyOnce() : outermost(count++ == 0) {}
    ~OnlyOnce() { --count; }
    OnlyOnce(const OnlyOnce&) = delete;
    OnlyOnce& operator=(const OnlyOnce&) = delete;

    // True in the outermost scope only: the guarded work runs there.
    bool Outermost() const { return outermost; }

    static int count;

private:
    bool outermost;
};

// The preview's task functor: runs one task and turns its failure into a code (-108 for std::bad_alloc, 1 for
// a cancelled task, -1 for anything else).
class PreviewProcessTask {
public:
    using result_type = KvResult;
    virtual KvResult operator()(boost::shared_ptr<RenderStageTask<unsigned char>> task) const;
};

// The preview's reducer: -108 over -1 over 1 over 0, in any order of arrival.
void PreviewReduceTaskResults(KvResult& total, const KvResult& result);

// One preview render of the live filter (pGenFilter) over a scaled copy of the visible part of the layer: the
// source read through the host's scaled read, the 8-bit pipeline's stages run one after another on the global
// thread pool, the result pasted over the source and turned into a display pixmap through the host's colour
// correction. All operations run on the GUI thread; only the tasks run on workers.
//
// Coordinates: layer (the host's layer area), preview (the whole layer at the zoom, (0, 0, W, H)) and render
// (the render rectangle (0, 0, w, h): the preview size divided by the factor, or the layer's own size).
//
// One render: SetGeometryParameters whenever the view changes; GetUnprocessedPixmap (reads the source when
// stale); StartProcessing; then processDone() or renderingError(), polling Progress() and isRunning(). The owner
// cancels and waits until isRunning() is false before it destroys a tile.
class PreviewTile : public QObject {
    Q_OBJECT
public:
    explicit PreviewTile(double downsample);
    ~PreviewTile() override;

    // The preview size for a zoom: the layer's sides times the zoom, rounded, cut down to a multiple of the
    // factor (of 1 at a zoom of 2 or more), at least 1.
    static Vector2<int> CalculatePreviewSize(double zoom, double factor);

    // Stores the view geometry (the visible area in layer and in preview coordinates), sets the render size,
    // marks both pixmaps stale and cancels a running render.
    void SetGeometryParameters(const QRectF& layerArea, const QRectF& previewArea, Vector2<int> previewSize,
                               double zoom);
    // Sets the preview and render rectangles.
    void SetTargetPreviewSize(const Vector2<int>& previewSize, double zoom);

    // The unfiltered pixmap, reading the source first when stale; null when another host read is on the stack.
    // A failed read throws RenderAbortException, std::bad_alloc or RenderException and leaves it stale.
    QPixmap* GetUnprocessedPixmap();
    // The filtered pixmap; null while stale.
    QPixmap* GetProcessedPixmap();

    // Starts a render; false (and the running render aborted) when one was running. A failed mask read throws
    // as GetUnprocessedPixmap does.
    bool StartProcessing();
    // True when nothing was running; otherwise raises the abort flag, cancels the watcher and returns false.
    bool Cancel();
    void CancelFromError();
    bool isRunning() const;
    // The fraction done of the running render.
    double Progress() const;

    // A display pixmap of `region` (preview coordinates) from an image in render coordinates.
    void GetPixmapForDisplay(boost::shared_ptr<Image<unsigned char>>& image, QPixmap& target, QRectF& region);
    // An empty rectangle releases the image; one of the same size is reused (moved, organisation not compared);
    // otherwise a new image. Throws std::bad_alloc.
    static void AllocateImageIfNecessary(boost::shared_ptr<Image<unsigned char>>& image,
                                         const PixelOrganization& organization, const IntRect& rect);

    double DownsampleFactor() const { return downsampleFactor; }
    bool IsUnprocessedPixmapStale() const { return unprocessedPixmapStale; }
    bool IsProcessedPixmapStale() const { return processedPixmapStale; }
    // The tile renderer marks the full-resolution result stale when a newer low-resolution one arrives.
    void SetProcessedPixmapStale(bool stale) { processedPixmapStale = stale; }
    const IntRect& RenderRect() const { return renderRect; }
    const IntRect& PreviewRect() const { return previewRect; }
    // The part of the preview that the pixmaps cover, in preview coordinates.
    const QRectF& DisplayRegion() const { return displayRegion; }
    Vector2<int> PreviewSize() const { return previewSize; }
    double Zoom() const { return zoom; }

signals:
    void processDone();
    void renderingError(PreviewErrorException error);
    void forcePipelineRerun();

public slots:
    void advanceStage();
    void OnFutureCanceled();

private:
    int EffectiveFactor() const;
    void PrepareStage();
    void Finish();
    void ReportError(KvResult code);

    boost::shared_ptr<Image<unsigned char>> displayImage;
    QPixmap processedPixmap;
    QPixmap unprocessedPixmap;
    double downsampleFactor;
    IntRect renderRect;
    IntRect previewRect;
    boost::shared_ptr<Image<unsigned char>> scaledDisplayImage;
    PreviewRenderAbortTester abortTester;
    QFuture<KvResult> future;
    QFutureWatcher<KvResult> watcher;
    std::vector<boost::shared_ptr<RenderStageTask<unsigned char>>> tasks;
    size_t stageCursor = 0;
    std::vector<boost::shared_ptr<RenderStage<unsigned char>>> stages;
    RenderParameters<unsigned char> renderParameters;
    FilterParametersMap parameterSnapshot;
    boost::shared_ptr<Image<unsigned char>> stageInput;
    boost::shared_ptr<SingleChannelImage<unsigned char>> layerMask;
    boost::shared_ptr<SingleChannelImage<unsigned char>> renderMask;
    double totalWeight = 0;
    double finishedWeight = 0;
    double currentWeight = 0;
    QRectF displayRegion;
    QRectF visibleLayerArea;
    QRectF visiblePreviewArea;
    Vector2<int> previewSize;
    double zoom = 1.0;
    bool unprocessedPixmapStale = true;
    bool processedPixmapStale = true;
    bool running = false;
    bool errorReported = false;
    boost::shared_ptr<Image<unsigned char>> cachedSource;
    boost::shared_ptr<Image<unsigned char>> correctedCopy;
    int geometrySerial = 1;
    int sourceSerial = 0;
    IntRect renderSelection;  // the selection box in render coordinates
    bool stageLaunched = false;  // a stage of the current render went to the pool
};
