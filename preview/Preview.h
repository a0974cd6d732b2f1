#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include "framework/FilterParameters.h"
#include "preview/PreviewTile.h"
#include "preview/TileRenderer.h"

class IHostAdapter;
class QPainter;

// 0 no split, 1 upper half unfiltered, 2 left half unfiltered.
using SPLITMODE = int;

// The filter dialog's preview scene. It has no items: drawBackground paints the whole viewport in viewport
// pixels (surround, matte, the rendered image with its shadow border, the split, the progress bar and the
// document name). The scene rectangle is the layer's size in pixels.
class Preview : public QGraphicsScene {
    Q_OBJECT

public:
    Preview(QObject* parent, IHostAdapter* host);
    ~Preview() override;

    // Clamped to 0.01..32 and to at least 3 displayed pixels per side.
    void setZoomFactor(double z);
    double GetZoomFactor() const { return zoom; }
    // Re-reads the layer size and the document name.
    void NewImage();
    // Stops both passes and waits for them; always true.
    bool CancelAllProcessing();
    void GetTimings(int& lowResMs, int& fullResMs);

    // The shadow border around an image drawn at (x, y) with size w x h, in the painter's coordinates.
    void drawborder(QPainter* painter, int x, int y, int w, int h);

    QSize GetNameSize() const { return nameSize; }
    QString GetDocumentName() const { return documentName; }
    bool GetShowOriginal() const { return showOriginal; }
    SPLITMODE GetSplitMode() const { return splitMode; }
    // A render error was caught in a step or a paint; painting stays suspended until something changes.
    bool PaintingSuspended() const { return errorShown; }
    bool ErrorBoxShowing() const { return boxShowing; }
    QPoint GetImageOrigin() const { return QPoint(imageOriginX, imageOriginY); }
    double GetProgressFraction() const { return progressFraction; }
    TileRenderer& Renderer() { return renderer; }

signals:
    void CurrentRectangleChanged(QRectF Footprint);
    void CurrentZoomChanged(double newZoom);
    void forcePipelineRerun();

public slots:
    void GeometryHasChanged();
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(int newMode);
    void showError(PreviewErrorException e);
    void setShowOriginal(bool Original);
    void allDone();
    void forwardRerunRequest();

protected:
    void drawBackground(QPainter* painter, const QRectF& exposedRect) override;

private:
    // Runs one of the renderer's steps, turning what it throws into a suspended, reported error.
    void RunStep(void (TileRenderer::*step)());
    void ReportCaughtError(const PreviewErrorException& e);
    void ScheduleUpdate(int ms);
    // The matte brush from the "FilterDialog" preferences; `origin` is where its texture starts.
    QBrush MatteBrush(const QRectF& visible, QPoint& origin, bool& textured) const;
    void PaintPreview(QPainter* painter, const QRectF& exposedRect);

    IHostAdapter* hostAdapter;
    double zoom = 0.0;
    bool geometryDirty = true;
    bool showOriginal = false;
    QElapsedTimer progressClock;
    TileRenderer renderer;
    int imageOriginX = 0;
    int imageOriginY = 0;
    bool painted = false;
    SPLITMODE splitMode = 0;
    bool boxShowing = false;
    bool errorShown = false;
    FilterParametersMap parameterSnapshot;
    double progressFraction = 0.0;
    QFont nameFont;
    QSize nameSize = QSize(-1, -1);
    QString documentName;
    bool paintGuard = false;
    QImage cornerTopLeft;
    QImage cornerTopRight;
    QImage cornerBottomLeft;
    QImage cornerBottomRight;
};
