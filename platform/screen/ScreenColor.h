#pragma once

#include <QPoint>
#include <QRgb>
#include <functional>

// The colour of one screen pixel, for the eyedroppers. The default sampler grabs the pixel from the screen that
// holds the point; tests install their own.
namespace ScreenColor {

using Sampler = std::function<QRgb(const QPoint& globalPosition)>;

// The opaque colour at a global position in logical coordinates; a point outside every screen reads the
// nearest pixel of the closest screen, and no screen at all reads black.
QRgb At(const QPoint& globalPosition);
// The colour under the mouse cursor.
QRgb UnderCursor();

// Replaces the sampler; an empty function restores the screen grab. Returns the previous one.
Sampler SetSampler(Sampler sampler);

// The screen grab itself: one pixel, in device pixels, clamped to the screen that holds (or is nearest) the point.
QRgb GrabPixel(const QPoint& globalPosition);

}  // namespace ScreenColor
