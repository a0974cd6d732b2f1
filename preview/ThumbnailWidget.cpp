/*
 * Builds and paints the small navigator image and turns clicks on it into recentring requests. The
 * first paint triggers NewImage, which reads the layer through the host, centres it on gray and
 * records where it lies in placement and what it shows in sourceArea. setCurrentRectangle uses
 * those two to convert a layer area into widget coordinates, which paintEvent outlines. Mouse
 * input goes the other way, from a position to fractions of the image sent with viewRecentered;
 * the outline itself moves when setCurrentRectangle is called or the image is rebuilt.
 */
#include "preview/ThumbnailWidget.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstring>
#include <new>

#include "framework/BaseGraphicsApplication.h"
#include "framework/IHostAdapter.h"
#include "image/KvImageUtilsMask.h"
#include "image/KvResult.h"
#include "preview/PreviewTile.h"

namespace {

using ImagePtr = boost::shared_ptr<Image<unsigned char>>;

// The image composited over white, without its alpha.
ImagePtr OverWhite(const Image<unsigned char>& image)
{
    PixelOrganization flat = image.Organization();
    // Without alpha the sample count must drop to the colour channels as well, since the row fill
    // below is sized by it.
    flat.hasAlpha = false;
    flat.samplesPerPixel = flat.colorChannels;
    // Keeping the image's own bounds preserves its centring offset, which CopyInto relies on for
    // placing it.
    const IntRect bounds = image.Bounds();
    auto white = boost::make_shared<Image<unsigned char>>(flat, bounds);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        std::memset(white->RowStart(y), 255, static_cast<size_t>(bounds.Width()) * flat.samplesPerPixel);
    auto out = boost::make_shared<Image<unsigned char>>(flat, bounds);
    KvImageUtils::CompositeFramebuffer(bounds, image, *white, *out);
    return out;
}

// RGB is copied sample for sample, gray spread over the three channels; other colour spaces are not shown.
void CopyInto(const Image<unsigned char>& image, Image<unsigned char>& rgb)
{
    const PixelOrganization o = image.Organization();
    const bool isRGB = o.space == COLOR_SPACE_RGB && o.colorChannels >= 3;
    const bool isGray = o.space == COLOR_SPACE_GRAY && o.colorChannels >= 1;
    if (!isRGB && !isGray) return;
    // The two images share one coordinate system, so the overlap both places the source and keeps
    // the copy inside both buffers.
    const IntRect area = image.Bounds().Intersection(rgb.Bounds());
    if (area.IsEmpty()) return;
    const int step = o.samplesPerPixel;
    for (int y = area.top; y < area.bottom; ++y) {
        const unsigned char* in = image.PixelAt(area.left, y);
        unsigned char* out = rgb.PixelAt(area.left, y);
        for (int x = area.left; x < area.right; ++x, in += step, out += 3) {
            if (isRGB) {
                // ColorIndex gives the place of a channel within the source pixel, so sources with
                // another channel order still come out as red, green, blue.
                out[0] = in[o.ColorIndex(0)];
                out[1] = in[o.ColorIndex(1)];
                out[2] = in[o.ColorIndex(2)];
            } else {
                out[0] = out[1] = out[2] = in[o.ColorIndex(0)];
            }
        }
    }
}

}  // namespace

// The host is kept as a plain pointer and not owned; it must stay valid for as long as the widget
// may build.
ThumbnailWidget::ThumbnailWidget(IHostAdapter* host) : QFrame(nullptr), hostAdapter(host)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFixedSize(100, 100);
}

ThumbnailWidget::~ThumbnailWidget()
{
    // The QImage uses background's memory without owning it, so it goes first.
    thumbnailImage.reset();
    background.reset();
}

void ThumbnailWidget::NewImage()
{
    // Set before the work starts, so a paint arriving during the build or its message box does not
    // start another, and a failed build is not repeated by the next paint. Another attempt takes a
    // new call of NewImage.
    built = true;
    try {
        const QRect contents = contentsRect();
        const int TW = contents.width() - 1;
        const int TH = contents.height() - 1;
        const IntRect area(0, 0, std::max(1, TW), std::max(1, TH));
        const IntRect layer = hostAdapter->GetLayerArea();
        const int LW = layer.Width();
        const int LH = layer.Height();

        // Everything is built aside and swapped in at the end, so a failure leaves the last thumbnail whole.
        auto composed = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), area);
        for (int y = area.top; y < area.bottom; ++y)
            std::memset(composed->RowStart(y), 192, static_cast<size_t>(area.Width()) * 3);

        // For an empty layer the placement covers the whole area, one larger than the image as in
        // the normal case.
        QRect newPlacement(0, 0, area.Width() + 1, area.Height() + 1);
        if (LW > 0 && LH > 0) {
            const PixelOrganization organization = hostAdapter->GetInputOrganization();
            ImagePtr image;
            KvResult read;
            if (LW > TW || LH > TH) {
                // The larger ratio makes both sides fit. With TW and TH 97, a 1940 x 970 layer
                // gives s = 20, so w = 97 and h = 48. The minimum of 2 keeps very narrow layers
                // visible: 9700 x 10 gives s = 100 and a height of 0, raised to 2.
                const double s = std::max(static_cast<double>(LW) / TW, static_cast<double>(LH) / TH);
                const int w = std::max(2, std::min(static_cast<int>(LW / s), TW));
                const int h = std::max(2, std::min(static_cast<int>(LH / s), TH));
                image = boost::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, w, h));
                read = hostAdapter->ReadScaledInputPixels(*image, Vector2<int>{w, h}, IHostAdapter::HOST_SCALE_QUALITY);
            } else {
                image = boost::make_shared<Image<unsigned char>>(organization, layer);
                read = hostAdapter->ReadScaledInputPixels(*image, Vector2<int>{LW, LH},
                                                          IHostAdapter::HOST_SCALE_QUALITY);
            }
            image->Offset(Vector2<int>{(TW - image->Width()) / 2, (TH - image->Height()) / 2});
            const IntRect b = image->Bounds();
            // The corner constructor of QRect counts its second point as inside, so the 97 x 48
            // image from (0, 24) to (97, 72) gives a placement of 98 x 49.
            newPlacement = QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom));
            // A failed read leaves the plain gray background rather than undefined pixels.
            if (read.Succeeded()) {
                if (organization.hasAlpha) image = OverWhite(*image);
                CopyInto(*image, *composed);
            }
        }

        // No pixels are copied here, and the row stride is passed on because rows may be longer
        // than three bytes per pixel.
        auto wrapped = boost::make_shared<QImage>(composed->buffer.data, area.Width(), area.Height(),
                                                  composed->buffer.rowBytes, QImage::Format_RGB888);
        background = composed;
        thumbnailImage = wrapped;
        placement = newPlacement;
        sourceArea = layer;
        // Until setCurrentRectangle is called, the outline takes in the whole image.
        viewX = placement.left();
        viewY = placement.top();
        viewWidth = placement.width();
        viewHeight = placement.height();
        failed = false;
        update();
    } catch (const std::bad_alloc&) {
        failed = true;
        QMessageBox::critical(QApplication::focusWidget(), BaseGraphicsApplication::GetProductName(),
                              PreviewErrorException::MessageFor(KvResult(KV_RESULT_OUT_OF_MEMORY)), QMessageBox::Ok);
    } catch (...) {
    }
    update();
}

void ThumbnailWidget::setCurrentRectangle(QRectF Footprint)
{
    // An empty layer gives scale 0 instead of a division by zero. With a placement 98 wide and a
    // layer of 1940, layer x 970 lands at 49 before the offsets are added.
    const double sx = sourceArea.Width() > 0 ? placement.width() / static_cast<double>(sourceArea.Width()) : 0.0;
    const double sy = sourceArea.Height() > 0 ? placement.height() / static_cast<double>(sourceArea.Height()) : 0.0;
    viewX = Footprint.x() * sx;
    viewY = Footprint.y() * sy;
    viewWidth = Footprint.width() * sx;
    viewHeight = Footprint.height() * sy;
    // Written as a negated comparison so that NaN is caught as well as zero and negative sizes.
    if (!(viewWidth > 0) || !(viewHeight > 0)) viewWidth = viewHeight = 0;
    viewX += contentsRect().left() + placement.left();
    viewY += contentsRect().top() + placement.top();
    update();
}

void ThumbnailWidget::paintEvent(QPaintEvent* event)
{
    OnlyOnce guard;
    if (!guard.Outermost()) {
        // A paint from inside a host read: try again once the read is over.
        update();
        return;
    }
    if (!built) {
        if (!failed) {
            // The first paint just builds; drawing is left to the paint that update() requests.
            NewImage();
            update();
        }
        return;
    }
    if (thumbnailImage) {
        const QRect contents = contentsRect();
        QPainter painter(this);
        // The image is one pixel smaller than the contents each way, so it is stretched slightly
        // to fill them.
        painter.drawImage(QRectF(contents), *thumbnailImage, QRectF(thumbnailImage->rect()));
        painter.setPen(QPen(QColor(255, 74, 74), 2));
        // The pen is 2 wide and centred on its line, so the inset keeps the outline within the
        // contents. A view larger than the layer is drawn along this edge.
        const QRect inner = contents.adjusted(1, 1, -1, -1);
        auto clampX = [&inner](double v) { return std::clamp(v, double(inner.left()), double(inner.right())); };
        auto clampY = [&inner](double v) { return std::clamp(v, double(inner.top()), double(inner.bottom())); };
        const double left = clampX(viewX);
        const double right = clampX(viewX + viewWidth);
        const double top = clampY(viewY);
        const double bottom = clampY(viewY + viewHeight);
        painter.drawLine(QPointF(left, top), QPointF(right, top));
        painter.drawLine(QPointF(right, top), QPointF(right, bottom));
        painter.drawLine(QPointF(right, bottom), QPointF(left, bottom));
        painter.drawLine(QPointF(left, bottom), QPointF(left, top));
        // Ended before the base class paints, because Qt allows one active painter on a widget at
        // a time.
        painter.end();
    }
    QFrame::paintEvent(event);
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event) { Recentre(event); }

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event) { Recentre(event); }

void ThumbnailWidget::Recentre(QMouseEvent* event)
{
    // buttons() serves presses and moves alike; button() is empty for a move.
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Nothing to recentre on before a build has placed the image.
    if (!placement.isValid() || placement.width() <= 0 || placement.height() <= 0) return;
    event->accept();
    const QPoint pos = event->position().toPoint();
    // Distance from the image's middle as a share of its width, moved so that the middle is 0.5.
    // For a placement from 0 to 97, 98 wide, the middle is 48: x = 48 gives 0.5 and x = 97 gives
    // 49 / 98 + 0.5 = 1.
    const double rx = static_cast<double>(pos.x() - (placement.left() + placement.right()) / 2) / placement.width() + 0.5;
    const double ry = static_cast<double>(pos.y() - (placement.top() + placement.bottom()) / 2) / placement.height() + 0.5;
    // A drag that leaves the image keeps sending the nearest edge.
    emit viewRecentered(std::clamp(rx, 0.0, 1.0), std::clamp(ry, 0.0, 1.0));
}
