#include "platform/screen/ScreenColor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace ScreenColor {
namespace {

std::mutex samplerMutex;
Sampler& CurrentSampler()
{
    static Sampler sampler;
    return sampler;
}

// The screen holding the point, else the one whose rectangle lies closest (screens left of or above the
// first one have negative coordinates).
QScreen* ScreenFor(const QPoint& p)
{
    if (QScreen* s = QGuiApplication::screenAt(p)) return s;
    QScreen* best = nullptr;
    long long bestDistance = LLONG_MAX;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const long long dx = p.x() < g.left() ? g.left() - p.x() : (p.x() > g.right() ? p.x() - g.right() : 0);
        const long long dy = p.y() < g.top() ? g.top() - p.y() : (p.y() > g.bottom() ? p.y() - g.bottom() : 0);
        const long long d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    return best;
}

}  // namespace

QRgb GrabPixel(const QPoint& globalPosition)
{
    QScreen* screen = ScreenFor(globalPosition);
    if (!screen) return qRgb(0, 0, 0);
    const QRect g = screen->geometry();
    if (g.isEmpty()) return qRgb(0, 0, 0);
    const int x = std::clamp(globalPosition.x(), g.left(), g.right()) - g.left();
    const int y = std::clamp(globalPosition.y(), g.top(), g.bottom()) - g.top();
    // A logical pixel covers dpr x dpr device pixels (not a whole number on fractional scales): take the device
    // pixel under the point's upper left corner, kept inside what the grab returned.
    const QImage image = screen->grabWindow(0, x, y, 1, 1).toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1) return qRgb(0, 0, 0);
    return image.pixel(0, 0) | 0xff000000u;
}

QRgb At(const QPoint& globalPosition)
{
    Sampler sampler;
    {
        std::lock_guard<std::mutex> lock(samplerMutex);
        sampler = CurrentSampler();
    }
    return (sampler ? sampler(globalPosition) : GrabPixel(globalPosition)) | 0xff000000u;
}

QRgb UnderCursor() { return At(QCursor::pos()); }

Sampler SetSampler(Sampler sampler)
{
    std::lock_guard<std::mutex> lock(samplerMutex);
    Sampler previous = std::move(CurrentSampler());
    CurrentSampler() = std::move(sampler);
    return previous;
}

}  // namespace ScreenColor
