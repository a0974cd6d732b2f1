#pragma once

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <boost/shared_ptr.hpp>

#include "foundation/IntRect.h"
#include "image/Image.h"

class IHostAdapter;

// The navigator beside the preview: the whole layer reduced to fit a 100 x 100 frame, with a red rectangle
// around the part the preview shows. Pressing or dragging with the left button recentres the preview.
class ThumbnailWidget : public QFrame {
    Q_OBJECT

public:
    explicit ThumbnailWidget(IHostAdapter* host);
    ~ThumbnailWidget() override;

    // Where the reduced layer lies in the thumbnail area; right and bottom are the image's exclusive edges,
    // so it is one pixel wider and taller than the image. Invalid before the first build.
    QRect Placement() const { return placement; }
    // The red rectangle in widget coordinates.
    QRectF ViewRect() const { return QRectF(viewX, viewY, viewWidth, viewHeight); }
    bool Built() const { return built; }
    bool Failed() const { return failed; }
    // The composed thumbnail, or null before a build succeeded.
    const QImage* Thumbnail() const { return thumbnailImage.get(); }

signals:
    void viewRecentered(double RelativeX, double RelativeY);

public slots:
    // The visible part of the layer, in layer pixels.
    void setCurrentRectangle(QRectF Footprint);
    // Rebuilds the thumbnail from the host and repaints.
    void NewImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Recentre(QMouseEvent* event);

    IHostAdapter* hostAdapter;
    boost::shared_ptr<Image<unsigned char>> background;
    // Wraps background's memory: the two are always replaced together.
    boost::shared_ptr<QImage> thumbnailImage;
    double viewX = 0;
    double viewY = 0;
    double viewWidth = 0;
    double viewHeight = 0;
    QRect placement;
    IntRect sourceArea;
    bool built = false;
    bool failed = false;
};
