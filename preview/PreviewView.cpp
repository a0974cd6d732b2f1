/*
 * Drives the zoom, scrolling and mouse tools of the preview. Zoom commands work out a factor and
 * pass it to ApplyZoom, which lets the scene settle the value and then scales the view; the
 * callers emit geometryChanged afterwards. toolMode is the chosen tool and cursorMode the one in
 * effect, which modifier keys or space can change for a while; the mouse handlers act on
 * cursorMode. In mode 2 a left press starts a rubber band, paintEvent animates it and the release
 * turns it into a zoom.
 */
#include "preview/PreviewView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "preview/Preview.h"

const double PreviewView::ZoomFactorList[25] = {32,    16,     12,     8,      7,     6,      5,    4,    3,
                                                2,     1,      0.6667, 0.5,    0.3333, 0.25,  0.167, 0.125, 0.0833,
                                                0.0625, 0.05,  0.04,   0.03,   0.02,  0.015, 0.01};

namespace {

constexpr int kZoomSteps = sizeof(PreviewView::ZoomFactorList) / sizeof(PreviewView::ZoomFactorList[0]);
// Cursor pixmaps share the lens centre as their hot spot.
constexpr int kHotSpotX = 6;
constexpr int kHotSpotY = 5;

}  // namespace

PreviewView::PreviewView(IHostAdapter* host, QGraphicsScene* scene_, QWidget* parent)
    : QGraphicsView(scene_, parent), hostAdapter(host)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(1);
    // paintEvent draws the drag rectangle straight onto the viewport, where the scene knows
    // nothing of it, so full repaints are what clear its previous position.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    NewImage();
    setFocusPolicy(Qt::NoFocus);
    // The scene is the connection's context object, so Qt drops the connection with it and the
    // captured pointer is not used after that. The scene update leads to the paintEvent that moves
    // the dashes on.
    if (scene_) connect(&antsTimer, &QTimer::timeout, scene_, [scene_] { scene_->update(); });
    antsPhase = 0;
    antsClock.start();
    // Lies before any elapsed time, so the first paint of a drag advances the dashes at once.
    antsNextStep = -100;
    originalHeld = false;
}

PreviewView::~PreviewView() = default;

Preview* PreviewView::scene() const { return qobject_cast<Preview*>(QGraphicsView::scene()); }

void PreviewView::NewImage()
{
    if (Preview* p = scene()) p->NewImage();
    // The fit is left to the event loop because the constructor also calls this, before the widget
    // has its final size, which ZoomFit divides by the scene's. With the view as receiver, the
    // call is dropped if the view is destroyed first.
    if (pGenFilter && pGenFilter->filter && pGenFilter->filter->GetPreviewStartHint() == 3)
        QTimer::singleShot(1, this, &PreviewView::ZoomFit);
}

double PreviewView::CurrentZoom() const
{
    const Preview* p = scene();
    return p ? p->GetZoomFactor() : 0.0;
}

// The scene may settle on another factor than z, so it is read back before the view is scaled;
// otherwise scene and view would disagree. keepTranslation carries over the transform's offsets,
// while false resets them to zero. Emits nothing itself: callers do so once their scrolling is
// finished.
void PreviewView::ApplyZoom(double z, bool keepTranslation)
{
    Preview* p = scene();
    if (!p) return;
    p->setZoomFactor(z);
    const double s = p->GetZoomFactor();
    const QTransform t = transform();
    setTransform(keepTranslation ? QTransform(s, 0, 0, s, t.dx(), t.dy()) : QTransform::fromScale(s, s));
}

void PreviewView::UpdateWholeScene()
{
    // Goes to the base class because scene() here hides it and gives null for a scene that is not
    // a Preview.
    if (QGraphicsScene* s = QGraphicsView::scene()) s->update();
}

void PreviewView::MarkSceneGeometryChanged()
{
    if (Preview* p = scene()) p->GeometryHasChanged();
}

double PreviewView::ZoomStepIn(double current)
{
    // Searches from the smallest step upwards, so a zoom between steps snaps to the next listed
    // one: 0.9 gives 1, and 1 gives 2.
    for (int i = kZoomSteps - 1; i >= 0; --i)
        if (ZoomFactorList[i] > current) return ZoomFactorList[i];
    return 32.0;
}

double PreviewView::ZoomStepOut(double current)
{
    // Searches from the largest step downwards: 0.9 gives 0.6667, and 32 gives 16.
    for (int i = 0; i < kZoomSteps; ++i)
        if (ZoomFactorList[i] < current) return ZoomFactorList[i];
    return 0.01;
}

void PreviewView::ZoomIn()
{
    ApplyZoom(ZoomStepIn(CurrentZoom()), true);
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomOut()
{
    ApplyZoom(ZoomStepOut(CurrentZoom()), true);
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomOneToOne()
{
    ApplyZoom(1.0, true);
    UpdateWholeScene();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::setZoomLevel(double zoom)
{
    ApplyZoom(zoom, false);
    UpdateWholeScene();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::ZoomFit()
{
    Preview* p = scene();
    if (!p) return;
    const QRectF r = p->sceneRect();
    // Starting at 1 means a fit shrinks but does not enlarge. With a 520 pixel wide view and a
    // scene 2000 wide, the width allows 500 / 2000 = 0.25; the tighter of the two sides wins.
    double z = 1.0;
    if (r.width() > 0) z = std::min(z, (width() - 20) / r.width());
    if (r.height() > 0) z = std::min(z, (height() - 25 - p->GetNameSize().height()) / r.height());
    ApplyZoom(z, false);
    UpdateWholeScene();
    emit geometryChanged(RedrawViewChanged);
}

// P0 must be the top left and P1 the bottom right corner, as GetGoodDragPoints delivers them, or
// the ratios turn negative. The smaller ratio keeps the whole area visible: a 100 x 100 scene area
// in a 600 x 400 view gives min(6, 4) = 4.
void PreviewView::ZoomInArea(QPoint P0, QPoint P1)
{
    const QPointF s0 = mapToScene(P0);
    const QPointF s1 = mapToScene(P1);
    // A zero-sized side gives an infinite ratio, which the scene clamps to its largest zoom.
    const double z = std::min(width() / (s1.x() - s0.x()), height() / (s1.y() - s0.y()));
    ApplyZoom(z, false);
    centerOn((s0 + s1) / 2.0);
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::recenterView(double RelativeX, double RelativeY)
{
    const QRectF r = sceneRect();
    centerOn(RelativeX * r.width(), RelativeY * r.height());
    MarkSceneGeometryChanged();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::LoadProperCursor()
{
    switch (cursorMode) {
    case 1:
        setDragMode(QGraphicsView::ScrollHandDrag);
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case 2:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(
            QCursor(QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_in_16_cursor.png")), kHotSpotX, kHotSpotY));
        break;
    case 3:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(
            QCursor(QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_out_16_cursor.png")), kHotSpotX, kHotSpotY));
        break;
    // Mode 0, the state before a tool is chosen, leaves cursor and drag mode as they are.
    default:
        break;
    }
}

void PreviewView::useHandDrag()
{
    setDragMode(QGraphicsView::ScrollHandDrag);
    toolMode = cursorMode = 1;
    LoadProperCursor();
}

void PreviewView::useZoomTool()
{
    setDragMode(QGraphicsView::NoDrag);
    toolMode = cursorMode = 2;
    LoadProperCursor();
}

void PreviewView::spacePressed()
{
    // toolMode is left alone, so that spaceReleased can return to the chosen tool.
    cursorMode = 1;
    LoadProperCursor();
}

void PreviewView::spaceReleased()
{
    cursorMode = toolMode;
    LoadProperCursor();
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()) {
        // Control borrows the zoom tool from the hand; toolMode stays 1, which is how the release
        // knows what to restore.
        if (event->key() == Qt::Key_Control && toolMode == 1) cursorMode = 2;
        if (event->key() == Qt::Key_Alt) cursorMode = 3;
    }
    LoadProperCursor();
}

void PreviewView::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Control && toolMode == 1) {
            setDragMode(QGraphicsView::ScrollHandDrag);
            toolMode = cursorMode = 1;
        } else if (event->key() == Qt::Key_Alt) {
            if (toolMode == 1) {
                setDragMode(QGraphicsView::ScrollHandDrag);
                toolMode = cursorMode = 1;
            } else if (toolMode == 2) {
                cursorMode = 2;
            }
        }
    }
    LoadProperCursor();
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    if (left) {
        if (Preview* p = scene()) p->setShowOriginal(true);
        UpdateWholeScene();
    }
    // The base class is bypassed in this mode, so the press does not reach the scene's items.
    if (cursorMode == 2) {
        event->accept();
        if (left) {
            dragging = true;
            pressPoint = event->position().toPoint();
            antsTimer.start(100);
        }
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (cursorMode == 2) {
        event->accept();
        if (dragging) {
            const QPoint d = event->position().toPoint() - pressPoint;
            if (std::abs(d.x()) > 5 || std::abs(d.y()) > 5) UpdateWholeScene();
        }
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // On a release, buttons() lists what is still down, so this tells whether the left button is
    // up now, not which button was let go.
    const bool leftUp = !(event->buttons() & Qt::LeftButton);
    if (leftUp) {
        // The unfiltered image stays while the dialog's own control holds it.
        if (!originalHeld)
            if (Preview* p = scene()) p->setShowOriginal(false);
        UpdateWholeScene();
    }
    if (cursorMode == 2 && dragging && leftUp) {
        event->accept();
        dragging = false;
        antsTimer.stop();
        currentPoint = event->position().toPoint();
        QPoint p0, p1;
        GetGoodDragPoints(p0, p1);
        // One side longer than 5 pixels makes it a drag; a 4 x 3 jitter still counts as a click.
        if (p1.x() - p0.x() > 5 || p1.y() - p0.y() > 5) {
            ZoomInArea(p0, p1);
        } else {
            // A click: one zoom step about the clicked point.
            const QPointF at = mapToScene(p0);
            ZoomIn();
            // ZoomIn has already emitted, but before this move, so the signal is sent again for
            // the final position.
            centerOn(at);
            emit geometryChanged(RedrawViewChanged);
        }
        UpdateWholeScene();
        return;
    }
    if (cursorMode == 3 && leftUp) {
        event->accept();
        // Must be mapped before ZoomOut, since the same pixel shows another scene point
        // afterwards.
        const QPointF at = mapToScene(event->position().toPoint());
        ZoomOut();
        centerOn(at);
        emit geometryChanged(RedrawViewChanged);
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PreviewView::GetGoodDragPoints(QPoint& p0, QPoint& p1)
{
    p0 = QPoint(std::min(pressPoint.x(), currentPoint.x()), std::min(pressPoint.y(), currentPoint.y()));
    p1 = QPoint(std::max(pressPoint.x(), currentPoint.x()), std::max(pressPoint.y(), currentPoint.y()));
    // Clamping to the image's place on screen keeps a drag begun or ended beside the image from
    // selecting empty space.
    const QRect image = mapFromScene(sceneRect()).boundingRect();
    // An empty rectangle has right() below left(), and std::clamp is undefined when its bounds are
    // reversed; the max prevents that.
    auto clampX = [&image](int v) { return std::clamp(v, image.left(), std::max(image.left(), image.right())); };
    auto clampY = [&image](int v) { return std::clamp(v, image.top(), std::max(image.top(), image.bottom())); };
    p0 = QPoint(clampX(p0.x()), clampY(p0.y()));
    p1 = QPoint(clampX(p1.x()), clampY(p1.y()));
}

void PreviewView::wheelEvent(QWheelEvent* event)
{
    // Viewport coordinates throughout: centerOn centres the viewport, which scroll bars and the frame make
    // smaller than the widget.
    if (!wheelClock.isValid() || wheelClock.elapsed() > 200)
        wheelAnchor = mapToScene(viewport()->mapFromGlobal(QCursor::pos()));
    // Restarted by each wheel event, so the anchor lasts for a whole run of turns with gaps of up
    // to 200 ms and rounding does not make the point drift.
    wheelClock.start();
    const QPointF centre = mapToScene(viewport()->rect()).boundingRect().center();
    const double zoom = CurrentZoom();
    const double z = event->angleDelta().y() < 0 ? zoom * 0.9 : zoom * (1.0 / 0.9);
    event->ignore();
    ApplyZoom(z, true);
    const QPointF moved = mapToScene(viewport()->mapFromGlobal(QCursor::pos()));
    // Shifts the centre by as much as the anchor slid from under the cursor. With centre 100 and
    // anchor 145 at zoom 1, a step to 0.9 puts 150 under the cursor; the new centre 100 - (150 -
    // 145) = 95 brings 145 back.
    centerOn(centre - (moved - wheelAnchor));
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    if (!dragging) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 0, Qt::CustomDashLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setDashPattern({4, 4});
    // The clock, not the number of paints, sets the pace, so repaints caused by mouse moves do not
    // speed up the dashes.
    if (antsClock.elapsed() >= antsNextStep) {
        antsPhase = (antsPhase + 1) % 8;
        antsNextStep = antsClock.elapsed() + 100;
    }
    // mouseMoveEvent does not store the position, so it is taken from the cursor here.
    currentPoint = mapFromGlobal(QCursor::pos());
    QPoint p0, p1;
    GetGoodDragPoints(p0, p1);
    const QLine lines[4] = {QLine(p0.x(), p0.y(), p1.x(), p0.y()), QLine(p0.x(), p1.y(), p1.x(), p1.y()),
                            QLine(p0.x(), p0.y(), p0.x(), p1.y()), QLine(p1.x(), p0.y(), p1.x(), p1.y())};
    pen.setDashOffset(7 - antsPhase);
    painter.setPen(pen);
    painter.drawLines(lines, 4);
    pen.setColor(Qt::white);
    // Offset 4 from the black pass, half of the 8 pixel dash period, so white fills the gaps black
    // left and the outline shows on dark and light images.
    pen.setDashOffset(11 - antsPhase);
    painter.setPen(pen);
    painter.drawLines(lines, 4);
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    emit geometryChanged(RedrawViewChanged);
    MarkSceneGeometryChanged();
    QGraphicsView::resizeEvent(event);
}

void PreviewView::scrollContentsBy(int dx, int dy)
{
    // Scroll bar changes end up here, including those made by centerOn, so the scene is told even
    // when the caller does not do it.
    MarkSceneGeometryChanged();
    QGraphicsView::scrollContentsBy(dx, dy);
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    if (contextMenu) contextMenu->exec(QCursor::pos());
    event->accept();
}
