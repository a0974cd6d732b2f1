/*
 * Paints a zoomable picture of the current layer as a scene background, with border, matte, split
 * view, progress bar and document name, from pixmaps that the tile renderer supplies. A new image
 * or zoom marks the geometry dirty; the next drawBackground passes it to the renderer through
 * PaintPreview, and both filter steps wait until that has happened for a new image. Renderer
 * signals and timers request further repaints. Errors caught in steps and paints go to
 * ReportCaughtError, which suspends painting until the geometry or the filter parameters change.
 */
#include "preview/Preview.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/KvColor.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/PreferenceKeys.h"
#include "image/KvResult.h"

namespace {

// Gray of the border line i pixels out from the image, darkest next to it.
const int kBorderGrays[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};

// Fills the viewport around the image and also serves as the matte for unlisted matte settings.
const QColor kSurround(191, 191, 191);

FilterParametersMap CurrentParameters()
{
    // Returned by value, so drawBackground can keep it as a snapshot that later edits to the
    // filter do not touch.
    return pGenFilter ? pGenFilter->parameters : FilterParametersMap();
}

// Restores the painter however the paint ends.
class PainterState {
public:
    explicit PainterState(QPainter* p) : painter(p) { painter->save(); }
    ~PainterState() { painter->restore(); }
    // A copy would restore the painter twice for one save.
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter* painter;
};

// A QRect made from two corner points includes both: x0 = 0 and x1 = 14 span 15 pixels.
QRect InclusiveRect(int x0, int x1, int y0, int y1) { return QRect(QPoint(x0, y0), QPoint(x1, y1)); }

}  // namespace

Preview::Preview(QObject* parent, IHostAdapter* host) : QGraphicsScene(parent), hostAdapter(host)
{
    setBackgroundBrush(QBrush(Qt::gray, Qt::SolidPattern));
    // Needs hostAdapter already set, since it reads the layer area and document name at once.
    NewImage();
    connect(&renderer, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    connect(&renderer, &TileRenderer::renderingError, this, &Preview::showError);
    connect(&renderer, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&renderer, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    progressClock.start();
    // The one stored picture is the bottom-right corner; mirroring it horizontally, vertically or
    // both ways gives the other three.
    cornerBottomRight = QImage(QStringLiteral(":/corner.png"));
    cornerBottomLeft = cornerBottomRight.mirrored(true, false);
    cornerTopRight = cornerBottomRight.mirrored(false, true);
    cornerTopLeft = cornerBottomRight.mirrored(true, true);
}

// Waits, so that no render is still running when the members are destroyed.
Preview::~Preview() { renderer.CancelAndWait(); }

void Preview::setZoomFactor(double z)
{
    zoom = z;
    // NaN fails ordering comparisons, so it needs its own test; it ends at the lower limit.
    if (std::isnan(zoom) || zoom < 0.01)
        zoom = 0.01;
    else if (zoom > 32.0)
        zoom = 32.0;
    // Raises the zoom until each side covers at least 3 pixels: a layer 100 wide at 0.01 would
    // cover 1 pixel, so the zoom becomes 0.03.
    const QRectF r = sceneRect();
    // An empty layer has no size to keep visible.
    if (r.width() > 0 && 3.0 > zoom * r.width()) zoom = 3.0 / r.width();
    if (r.height() > 0 && 3.0 > zoom * r.height()) zoom = 3.0 / r.height();
    geometryDirty = true;
    // Listeners get the zoom after limiting, which can differ from the one requested.
    emit CurrentZoomChanged(zoom);
}

void Preview::NewImage()
{
    const IntRect layer = hostAdapter->GetLayerArea();
    setSceneRect(0, 0, layer.Width(), layer.Height());
    geometryDirty = true;
    // Holds back the filter steps until a paint has given the renderer the new image's geometry.
    painted = false;
    errorShown = false;
    nameFont = QFont(font().family());
    nameFont.setPointSize(12);
    documentName = hostAdapter->GetDocumentName();
    nameSize = documentName.isEmpty() ? QSize(0, 0)
                                      : QFontMetrics(nameFont).size(Qt::TextSingleLine, documentName);
    update();
}

bool Preview::CancelAllProcessing()
{
    renderer.CancelAndWait();
    return true;
}

void Preview::GetTimings(int& lowResMs, int& fullResMs) { renderer.GetProcessingTimings(lowResMs, fullResMs); }

void Preview::GeometryHasChanged() { geometryDirty = true; }

void Preview::ScheduleUpdate(int ms)
{
    // With this object as context, the pending update is dropped if the preview is destroyed
    // first.
    QTimer::singleShot(ms, this, [this] { update(); });
}

void Preview::RunFilterStep1()
{
    // Retries after a millisecond until PaintPreview has set the flag, requesting a paint each
    // time because nothing else sets it.
    if (!painted) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    // A new run starts from an empty bar; step 2 keeps the fraction reached so far.
    progressFraction = 0.0;
    progressClock.restart();
    ScheduleUpdate(100);
    RunStep(&TileRenderer::Step1);
}

void Preview::RunFilterStep2()
{
    if (!painted) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep2);
        return;
    }
    // Keeps the bar visible for the next 499 ms even if the renderer reports no progress yet.
    progressClock.restart();
    RunStep(&TileRenderer::Step2);
    ScheduleUpdate(100);
}

void Preview::RunStep(void (TileRenderer::*step)())
{
    // The retry timers call the steps from Qt's event loop, which exceptions must not cross.
    try {
        (renderer.*step)();
    } catch (const PreviewErrorException& e) {
        ReportCaughtError(e);
    } catch (const std::bad_alloc&) {
        ReportCaughtError(PreviewErrorException(KvResult(KV_RESULT_OUT_OF_MEMORY)));
    } catch (...) {
        // Cancellations and other failures of a step leave the preview as it is.
    }
}

void Preview::ReportCaughtError(const PreviewErrorException& e)
{
    // Suspend painting before the box opens: its event loop repaints, and the failing render must not rerun.
    errorShown = true;
    // drawBackground lifts the suspension when the geometry is dirty, so this flag has to be
    // cleared along with setting errorShown.
    geometryDirty = false;
    // paintGuard is set while drawBackground paints. The queued call carries a copy of the
    // exception, since the caught one is gone by the time it runs.
    if (paintGuard) {
        // No modal loop inside a paint: the box opens once the paint has ended.
        QMetaObject::invokeMethod(this, [this, e] { showError(e); }, Qt::QueuedConnection);
        return;
    }
    showError(e);
}

// Returns while tiles may still be running; CancelAllProcessing is the variant that waits.
void Preview::abortRendering() { renderer.CancelNoWait(); }

void Preview::setSplitMode(int newMode)
{
    splitMode = newMode;
    update();
}

void Preview::showError(PreviewErrorException e)
{
    // The box runs its own event loop, through which another error can arrive; that one is dropped
    // rather than stacked on top.
    if (boxShowing) return;
    boxShowing = true;
    // Clears the flag on leaving the function, even by an exception.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{boxShowing};
    QMessageBox::critical(QApplication::focusWidget(), BaseGraphicsApplication::GetProductName(), e.message,
                          QMessageBox::Ok);
}

void Preview::setShowOriginal(bool Original)
{
    showOriginal = Original;
    update();
}

// The bar lingers for up to 499 ms after rendering stops; this lets it end full.
void Preview::allDone() { progressFraction = 1.0; }

void Preview::forwardRerunRequest() { emit forcePipelineRerun(); }

void Preview::drawBackground(QPainter* painter, const QRectF& exposedRect)
{
    // A paint entered while another is under way is skipped.
    if (zoom == 0.0 || paintGuard) return;
    // After an error, painting stays off while geometry and parameters are unchanged; a change to
    // either allows a new attempt.
    if (errorShown) {
        if (geometryDirty)
            errorShown = false;
        else if (CurrentParameters() == parameterSnapshot)
            return;
        else
            errorShown = false;
    }
    paintGuard = true;
    // Taken before painting, so a failure is tied to the parameters it happened with.
    parameterSnapshot = CurrentParameters();
    try {
        PaintPreview(painter, exposedRect);
    } catch (const PreviewErrorException& e) {
        // paintGuard is still set here, so the box is queued instead of opening inside the paint.
        ReportCaughtError(e);
    } catch (const std::bad_alloc&) {
        ReportCaughtError(PreviewErrorException(KvResult(KV_RESULT_OUT_OF_MEMORY)));
    } catch (...) {
    }
    paintGuard = false;
}

QBrush Preview::MatteBrush(const QRectF& visible, QPoint& origin, bool& textured) const
{
    textured = false;
    QSettings settings;
    settings.beginGroup(FILTER_DIALOG_GROUP);
    // A missing or non-numeric setting reads as 0, the checkerboard.
    switch (settings.value(PREVIEW_MATTE_STR, 0).toInt()) {
    case 0: {
        // Outside 2..30 the squares would vanish or swamp the image.
        const int s = std::clamp(settings.value(PREVIEW_CHECKBOARD_SIZE_STR, 8).toInt(), 2, 30);
        // One colour object for both texts: an unreadable second text keeps the first colour.
        KvColor color;
        unsigned char r1, g1, b1, r2, g2, b2;
        color.SetComponentsFromText(
            settings.value(PREVIEW_CHECKERBOARD_COLOR_1_STR, QStringLiteral("RGB: 204 204 204 ")).toString());
        color.GetRGB(&r1, &g1, &b1);
        color.SetComponentsFromText(
            settings.value(PREVIEW_CHECKERBOARD_COLOR_2_STR, QStringLiteral("RGB: 255 255 255  ")).toString());
        color.GetRGB(&r2, &g2, &b2);
        // One period of the pattern: with s = 8 the tile is 16 by 16 in the first colour, and the
        // second colour covers its top-right and bottom-left 8 by 8 squares.
        QImage tile(2 * s, 2 * s, QImage::Format_RGB32);
        tile.fill(QColor(r1, g1, b1));
        {
            // The inner scope ends this painter before the tile goes into the brush.
            QPainter p(&tile);
            p.fillRect(QRect(s, 0, s, s), QColor(r2, g2, b2));
            p.fillRect(QRect(0, s, s, s), QColor(r2, g2, b2));
        }
        textured = true;
        // Scene units times zoom, cut to whole pixels: x = 10.4 at zoom 2 gives 20.
        origin = QPoint(static_cast<int>(zoom * visible.x()), static_cast<int>(zoom * visible.y()));
        return QBrush(tile);
    }
    case 1:
        return QBrush(Qt::black);
    case 2:
        return QBrush(Qt::gray);
    case 3:
        return QBrush(Qt::white);
    case 4: {
        KvColor color;
        color.SetComponentsFromText(
            settings.value(CUSTOM_BACKGROUND_COLOR_STR, QStringLiteral("RGB: 0 255 255 ")).toString());
        unsigned char r, g, b;
        color.GetRGB(&r, &g, &b);
        return QBrush(QColor(r, g, b));
    }
    default:
        return QBrush(kSurround);
    }
}

void Preview::PaintPreview(QPainter* painter, const QRectF& exposedRect)
{
    const QList<QGraphicsView*> viewList = views();
    // Without a view there is no viewport to measure; geometryDirty stays set for a later paint.
    if (viewList.isEmpty()) return;
    const QWidget* viewport = viewList.first()->viewport();
    const int W = viewport->width();
    const int H = viewport->height();

    const QRectF scene = sceneRect();
    const QRectF visible = exposedRect.intersected(scene);
    // The renderer must know the new geometry before it is asked for pixmaps below. It returns
    // where the image's top-left corner goes in the viewport.
    if (geometryDirty) {
        const QPoint origin = renderer.GeometryChanged(exposedRect, scene, QRectF(0, 0, W, H), zoom);
        imageOriginX = origin.x();
        imageOriginY = origin.y();
        painted = true;
    }

    {
        PainterState state(painter);
        // From here on coordinates are viewport pixels, not scene units; the guard brings the
        // view's transform back afterwards.
        painter->resetTransform();
        painter->fillRect(QRect(0, 0, W, H), kSurround);

        QBrush matte(kSurround);
        QPoint matteOrigin;
        bool textured = false;
        const bool alpha = hostAdapter->GetInputOrganization().hasAlpha;
        if (alpha) matte = MatteBrush(visible, matteOrigin, textured);
        if (textured) painter->setBrushOrigin(matteOrigin);

        const QPoint origin(imageOriginX, imageOriginY);
        const QPixmap* pixmap = showOriginal ? renderer.GetFullResSourcePixmap() : renderer.GetBestPixmapAvailable();
        // Without a pixmap, image and border are left out and this stays at the image's top edge.
        int imageBottom = origin.y();
        if (pixmap && !pixmap->isNull()) {
            if (alpha) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(matte);
                painter->drawRect(QRect(origin, pixmap->size()));
            }
            painter->drawPixmap(origin, *pixmap);
            drawborder(painter, origin.x(), origin.y(), pixmap->width(), pixmap->height());
            imageBottom = origin.y() + pixmap->height();
        }

        if (splitMode != 0) {
            const QPixmap* source = renderer.GetBestSourcePixmapAvailable();
            if (source && !source->isNull()) {
                const int sw = source->width();
                const int sh = source->height();
                painter->setPen(QPen(Qt::gray, 1));
                // The source covers half of the result already drawn at the same origin. Halving
                // drops the remainder: a height of 301 puts the line at 150.
                if (splitMode == 1) {
                    painter->drawPixmap(origin, *source, QRect(0, 0, sw, sh / 2));
                    painter->drawLine(origin.x(), origin.y() + sh / 2, origin.x() + sw, origin.y() + sh / 2);
                } else if (splitMode == 2) {
                    painter->drawPixmap(origin, *source, QRect(0, 0, sw / 2, sh));
                    painter->drawLine(origin.x() + sw / 2, origin.y(), origin.x() + sw / 2, origin.y() + sh);
                }
            }
        }

        const bool running = renderer.ShouldDisplayProgress();
        // While rendering runs, each paint restarts the clock and books the next one in 200 ms.
        // Afterwards the 500 ms repaint falls just past the 499 ms limit and removes the bar.
        if (running || progressClock.elapsed() <= 499) {
            if (running) {
                progressClock.restart();
                progressFraction = std::max(0.05, renderer.Progress());
                ScheduleUpdate(200);
            } else {
                ScheduleUpdate(500);
            }
            painter->setRenderHint(QPainter::Antialiasing, true);
            // In a 1000 by 600 viewport the bar is 12 high and 200 wide, at (400, 540), with a
            // margin and corner radius of 3.
            const int t = std::max(2, static_cast<int>(0.02 * H));
            const int top = static_cast<int>(0.9 * H);
            const int left = static_cast<int>(0.4 * W);
            const int width = static_cast<int>(0.2 * W);
            const int r = static_cast<int>(0.33 * t);
            painter->setPen(QPen(Qt::black));
            painter->setBrush(Qt::black);
            painter->drawRoundedRect(QRect(left, top, width, t), r, r, Qt::AbsoluteSize);
            // Continuing that example, a fraction of 0.5 fills 97 of the 194 inner pixels, x from
            // 403 to 499; the -1 is there because the corner points are inclusive.
            const QRect inner(QPoint(left + r, top + r),
                              QPoint(left + r + static_cast<int>((width - 2 * r) * progressFraction) - 1,
                                     top + t - 1 - r));
            // At a fraction of 0 the right edge lies one pixel left of the left edge, which makes
            // the rectangle invalid.
            if (inner.isValid()) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(Qt::gray);
                painter->drawRect(inner);
            }
            painter->setRenderHint(QPainter::Antialiasing, false);
        }

        // The name appears only if the image ends above its band: with H = 600 and a text height
        // of 20, imageBottom must be below 580.
        if (imageBottom < H - nameSize.height()) {
            const QRect band(QPoint(0, H - 1 - nameSize.height()), QPoint(W - 1, H - 1));
            painter->setFont(nameFont);
            // The white copy, one pixel lower, has to come first so that the black text lies on
            // top of it.
            painter->setPen(Qt::white);
            painter->drawText(band.translated(0, 1), Qt::AlignHCenter, documentName);
            painter->setPen(Qt::black);
            painter->drawText(band, Qt::AlignHCenter, documentName);
        }
    }
    emit CurrentRectangleChanged(visible);
    // Cleared last, so a paint that ends early in an exception does not clear it here.
    geometryDirty = false;
}

void Preview::drawborder(QPainter* painter, int x, int y, int w, int h)
{
    PainterState state(painter);
    const int c = std::min(w, h);
    // Fades the border out for small images: a shorter side of 28 or less gives 0, 114 gives 0.5,
    // and 200 or more gives full opacity.
    painter->setOpacity(c <= 199 ? std::clamp((c - 28) / 172.0, 0.0, 1.0) : 1.0);
    painter->setBrush(Qt::NoBrush);
    for (int i = 0; i < 14; ++i) {
        // Left and top lines start one pixel outside, at x - 1 and y - 1, while x + w and y + h
        // already lie outside the image, so right and bottom use i.
        const int k = i + 1;
        const int g = kBorderGrays[i];
        painter->setPen(QPen(QColor(g, g, g), 1));
        // The lines stop 15 pixels short of the image's corners, where the corner pictures take
        // over.
        painter->drawLine(x + 15, y - k, x + w - 15, y - k);
        painter->drawLine(x - k, y + 15, x - k, y + h - 15);
        painter->drawLine(x + w + i, y + 15, x + w + i, y + h - 15);
        painter->drawLine(x + 15, y + h + i, x + w - 15, y + h + i);
    }

    struct Corner {
        const QImage& image;
        QPoint at;
        QRect first;
        QRect second;
    };
    // Each pair of rectangles forms an L around the outside of one corner. The pictures start up
    // to 15 pixels inside the image, and this clip keeps them off its pixels.
    const Corner corners[4] = {
        {cornerBottomRight, QPoint(x + w - 15, y + h - 15), InclusiveRect(x + w, x + w + 14, y + h - 14, y + h + 15),
         InclusiveRect(x + w - 14, x + w + 15, y + h, y + h + 14)},
        {cornerBottomLeft, QPoint(x - 15, y + h - 15), InclusiveRect(x - 15, x - 1, y + h - 14, y + h + 15),
         InclusiveRect(x - 15, x + 14, y + h, y + h + 14)},
        {cornerTopLeft, QPoint(x - 15, y - 15), InclusiveRect(x - 15, x - 1, y - 15, y + 14),
         InclusiveRect(x - 15, x + 14, y - 15, y - 1)},
        {cornerTopRight, QPoint(x + w - 15, y - 15), InclusiveRect(x + w - 14, x + w + 15, y - 15, y - 1),
         InclusiveRect(x + w, x + w + 14, y - 14, y + 15)},
    };
    for (const Corner& corner : corners) {
        // Replaces the clip of the previous corner instead of adding to it.
        painter->setClipRegion(QRegion(corner.first).united(QRegion(corner.second)));
        painter->drawImage(corner.at, corner.image);
    }
    painter->setClipping(false);
    painter->setOpacity(1.0);
}
