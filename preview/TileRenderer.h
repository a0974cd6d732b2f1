#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QTimer>

#include "foundation/KvTimer.h"
#include "foundation/Vector2.h"
#include "preview/PreviewTile.h"

// The two-speed preview render: a low-resolution tile (a third of the displayed resolution) and a
// full-resolution tile, never running at the same time, and the best pixmap finished so far. GUI thread only.
//
// Step1() and Step2() may throw what the tiles' synchronous calls throw (std::bad_alloc, RenderException,
// PreviewErrorException); callers catch around them. A full-resolution pass that the retry timer starts reports
// its failures through renderingError() instead. The owner calls CancelAndWait() before it destroys the renderer.
class TileRenderer : public QObject {
    Q_OBJECT
public:
    TileRenderer();
    ~TileRenderer() override;

    // Sets both tiles up for a new view geometry (exposedRect: the scene area being painted; sceneRect: the
    // layer's size; viewportRect: only its size is used) and returns where the preview pixmap is drawn in the
    // viewport.
    QPoint GeometryChanged(QRectF exposedRect, QRectF sceneRect, QRectF viewportRect, double zoom);

    void CancelNoWait();
    // Returns only when neither tile runs; processes events meanwhile.
    void CancelAndWait();
    bool ShouldDisplayProgress();
    // The full-resolution pass's fraction done while it runs, else 0.
    double Progress();

    QPixmap* GetFullResSourcePixmap();
    QPixmap* GetBestSourcePixmapAvailable();
    // The full-resolution result, else (progressive) the low-resolution result, else an unfiltered substitute.
    QPixmap* GetBestPixmapAvailable();
    // Milliseconds of the last finished passes; 0 for a pass still running.
    void GetProcessingTimings(int& lowRes, int& fullRes);
    void SetGeometryParameters(QRectF layerArea, QRectF previewArea, Vector2<int> previewSize, double zoom);

    bool IsProgressive() const { return progressive; }
    PreviewTile& LowResTile() { return lowResTile; }
    PreviewTile& FullResTile() { return fullResTile; }

signals:
    void newPixmapAvailable();
    void renderingError(PreviewErrorException error);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    void Step1();
    void Step2();
    void processError(PreviewErrorException error);
    void forwardRerunRequest();
    void ProcessLowRes();
    void ProcessFullRes();
    void LowResProcessingDone();
    void FullResProcessingDone();

private slots:
    // The retry timer's entry: ProcessFullRes with its failures reported, none crossing the event loop.
    void RetryFullRes();

private:
    bool progressive = false;
    PreviewTile lowResTile;
    PreviewTile fullResTile;
    KvTimer lowResTimer;
    KvTimer fullResTimer;
    QTimer retryTimer;
};
