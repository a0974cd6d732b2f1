#pragma once

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QTimer>

#include "preview/RedrawReason.h"

class IHostAdapter;
class Preview;
class QMenu;

// The view of the preview scene: zoom steps, fit and 1:1, wheel zoom about the cursor, the hand and zoom tools
// with their modifier keys, zooming into a dragged rectangle, the unfiltered image while the left button is
// held, and recentring from the navigator. Every change of what is visible is announced with geometryChanged.
class PreviewView : public QGraphicsView {
    Q_OBJECT

public:
    // The zoom steps, largest first.
    static const double ZoomFactorList[25];
    // The next step above and below a zoom; 32 and 0.01 when there is none.
    static double ZoomStepIn(double current);
    static double ZoomStepOut(double current);

    PreviewView(IHostAdapter* host, QGraphicsScene* scene, QWidget* parent = nullptr);
    ~PreviewView() override;

    // The view's scene as the preview scene, or null.
    Preview* scene() const;
    // The scene's NewImage, then a fit 1 ms later when the filter asks for one.
    void NewImage();

    // The drag rectangle, normalised and clamped into the image's on-screen rectangle.
    void GetGoodDragPoints(QPoint& p0, QPoint& p1);
    // Applies the cursor of `cursorMode`.
    void LoadProperCursor();

    int GetToolMode() const { return toolMode; }
    int GetCursorMode() const { return cursorMode; }
    bool IsDragging() const { return dragging; }

    // Set by the dialog while its show-original control is held.
    bool originalHeld = false;
    // Supplied by the dialog; not owned.
    QMenu* contextMenu = nullptr;

signals:
    void geometryChanged(RedrawReason reason);

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    void ZoomInArea(QPoint P0, QPoint P1);
    void recenterView(double RelativeX, double RelativeY);
    void useHandDrag();
    void useZoomTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Asks the scene for zoom z and scales the view by the zoom it settles on.
    void ApplyZoom(double z, bool keepTranslation);
    double CurrentZoom() const;
    void UpdateWholeScene();
    void MarkSceneGeometryChanged();

    IHostAdapter* hostAdapter;
    QElapsedTimer wheelClock;
    QPointF wheelAnchor;
    QPoint pressPoint;
    QPoint currentPoint;
    bool dragging = false;
    int toolMode = 0;
    int cursorMode = 0;
    QTimer antsTimer;
    int antsPhase = 0;
    QElapsedTimer antsClock;
    qint64 antsNextStep = -100;
};
