/*
 * Draws a tone-curve channel and turns mouse drags and typed percentages into changes of its
 * control points. Points and selection live in the ToneCurve, where a selected input below 0 means
 * none; the canvas itself keeps only the state of the drag. A press selects or adds a point, moves
 * carry or drop it, and the release ends the edit with one AddUndoStep. CanvasBar::Pigment turns
 * the picture by 180 degrees: PointPosition applies it when drawing, and Mirrored undoes it for
 * presses and moves.
 */
#include "dialog/CurveCanvas.h"

#include <QCursor>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "effects/curves/ToneCurve.h"

namespace {

using CurveChannel = ToneCurve::enChannel;

const QColor lightGray(205, 205, 205);

int Floor(double v) { return static_cast<int>(std::floor(v)); }

}  // namespace

bool CanvasBar::Pigment = false;

CurveCanvas::CurveCanvas(ToneCurve* c, QWidget* parent) : QWidget(parent), curve(c)
{
    setObjectName(QStringLiteral("curveCanvas"));
    setFixedSize(Size, Size);
    setMouseTracking(true);
}

// The 256-pixel plot starts 2 pixels in, and adding 0.5 before Floor rounds to the nearest pixel.
// Input 0.25 with output 1 lands on (66, 2); in the pigment orientation both axes run backwards
// and it lands on (194, 258). The clamp keeps values outside 0 to 1 on the plot's edge.
QPoint CurveCanvas::PointPosition(float input, float output)
{
    int x, y;
    if (!CanvasBar::Pigment) {
        x = Floor(256.0 * input + 2.0 + 0.5);
        y = Floor(258.0 - 256.0 * output + 0.5);
    } else {
        x = Floor(258.0 - 256.0 * input + 0.5);
        y = Floor(256.0 * output + 2.0 + 0.5);
    }
    return QPoint(std::clamp(x, 2, Size - 2), std::clamp(y, 2, Size - 2));
}

// Turns a mouse position back to the normal orientation, so that the code working on it need not
// know of Pigment: with it set, (0, 259) becomes (259, 0).
QPoint CurveCanvas::Mirrored(const QPoint& p) const
{
    return CanvasBar::Pigment ? QPoint(width() - 1 - p.x(), height() - 1 - p.y()) : p;
}

// Measures on the same 260-pixel scale as ValueAt. The tests per axis discard distant points
// before the square root is taken, and the strict comparison with best keeps the first of two
// equally near points.
float CurveCanvas::HitTest(const QPoint& p) const
{
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    float best = 2.0f * hitRadius;
    float hit = -1.0f;
    for (const auto& [input, point] : curve->controlPoints[channel]) {
        const float dx = w * input - static_cast<float>(p.x());
        if (std::fabs(dx) >= hitRadius) continue;
        const float dy = h * (1.0f - point.y) - static_cast<float>(p.y());
        if (std::fabs(dy) >= hitRadius) continue;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < hitRadius && d < best) {
            best = d;
            hit = input;
        }
    }
    return hit;
}

// The grab offsets hold the distance between the press and the point's centre, so a point doesn't
// jump when it is grabbed. A point at input 0.5 pressed at x 127 has offset 3, and (127 + 3) / 260
// gives 0.5 again. Clamping lets a drag beyond the edge rest at 0 or 1.
void CurveCanvas::ValueAt(const QPoint& p, float& input, float& output) const
{
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    output = std::clamp(static_cast<float>(height() + grabOffsetY - p.y()) / h, 0.0f, 1.0f);
    input = std::clamp(static_cast<float>(p.x() + grabOffsetX) / w, 0.0f, 1.0f);
}

bool CurveCanvas::HasSelection() const { return curve->selectedX[channel] >= 0.0f; }
float CurveCanvas::Selected() const { return curve->selectedX[channel]; }

bool CurveCanvas::InputTaken(float input) const
{
    return curve->controlPoints[channel].count(input) != 0;
}

// RemoveControlPoint hands back the output, which goes in again at the new input. The caller has
// to make sure that a point is selected and that the new input is free.
void CurveCanvas::MoveSelectedTo(float input)
{
    const CurveChannel c = static_cast<CurveChannel>(channel);
    const float output = curve->RemoveControlPoint(c, Selected(), false);
    curve->AddControlPoint(c, input, ToneCurveControlPoint{output});
    curve->SelectControlPoint(c, input);
}

void CurveCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const CurveChannel c = static_cast<CurveChannel>(channel);
    const QPoint p = Mirrored(event->position().toPoint());
    const float hit = HitTest(p);
    if (hit >= 0.0f) {
        curve->SelectControlPoint(c, hit);
        grabOffsetX = static_cast<int>(hit * static_cast<float>(width()) - static_cast<float>(p.x()));
        grabOffsetY = static_cast<int>(static_cast<float>(p.y()) -
                                       (1.0f - curve->SampleRaw(c, hit)) * static_cast<float>(height()));
        dragging = true;
        emit selectionChanged(true);
        update();
    } else if (curve->controlPoints[channel].size() < static_cast<size_t>(MaxPoints)) {
        // A new point sits exactly under the cursor, so offsets from an earlier grab must go. With
        // MaxPoints reached this branch is skipped and no drag starts.
        grabOffsetX = 0;
        grabOffsetY = 0;
        float input, output;
        ValueAt(p, input, output);
        curve->AddControlPoint(c, input, ToneCurveControlPoint{output});
        curve->SelectControlPoint(c, input);
        dragging = true;
        emit selectionChanged(true);
        update();
    }
    if (dragging) {
        const auto& points = curve->controlPoints[channel];
        // Decided once per press: an outermost point, even one just added, goes on following the
        // cursor outside the square with clamped values, whereas an inner point dragged out is
        // removed.
        endPointGrabbed = !points.empty() && (Selected() == points.begin()->first || Selected() == points.rbegin()->first);
        emit mouseMoved(Selected(), curve->SampleRaw(c, Selected()), true, false);
    }
    event->accept();
}

void CurveCanvas::mouseMoveEvent(QMouseEvent* event)
{
    QToolTip::hideText();
    const QPoint global = event->globalPosition().toPoint();
    // The sign of the last horizontal movement on the screen tells which way to push the cursor
    // past an occupied input.
    direction = global.x() > lastCursor.x() ? 1 : (global.x() < lastCursor.x() ? -1 : 0);
    lastCursor = global;

    const CurveChannel c = static_cast<CurveChannel>(channel);
    const QPoint received = event->position().toPoint();
    const QPoint p = Mirrored(received);
    const bool inside = rect().contains(received);
    if (dragging && (inside || endPointGrabbed)) {
        float input, output;
        ValueAt(p, input, output);
        // Only the output has changed. This test must precede InputTaken, which would report the
        // selected point's own input as taken.
        if (HasSelection() && input == Selected()) {
            curve->AddControlPoint(c, input, ToneCurveControlPoint{output});
        } else if (InputTaken(input)) {
            // The neighbour holds this input: push the cursor on so that the drag skips over it.
            if (inside) QCursor::setPos(global + QPoint(direction, 0));
            return;
        } else {
            if (HasSelection()) curve->RemoveControlPoint(c, Selected(), false);
            curve->AddControlPoint(c, input, ToneCurveControlPoint{output});
            curve->SelectControlPoint(c, input);
        }
        emit mouseMoved(input, curve->SampleRaw(c, input), true, false);
        update();
        emit curveChanged();
        emit selectionChanged(true);
    } else if (dragging && !inside && !endPointGrabbed && HasSelection()) {
        // Dragged out of the square: the point goes; coming back in during the drag adds one again.
        emit selectionChanged(false);
        curve->RemoveControlPoint(c, Selected(), true);
        emit curveChanged();
        update();
    }
    // With nothing selected the signal reports the bare cursor as read-only: pixel (130, 130)
    // gives 0.5 and 0.5.
    if (!HasSelection())
        emit mouseMoved((received.x() - 2) / 256.0f, (258 - received.y()) / 256.0f, inside, true);
    setCursor(dragging || HitTest(p) >= 0.0f ? Qt::CrossCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void CurveCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // buttons() no longer holds the button just released, so releasing another button while the
    // left one is down doesn't end the drag.
    if (!(event->buttons() & Qt::LeftButton)) {
        const CurveChannel c = static_cast<CurveChannel>(channel);
        const bool inside = rect().contains(event->position().toPoint());
        if (dragging && !inside && !endPointGrabbed && HasSelection()) {
            curve->RemoveControlPoint(c, Selected(), true);
            emit selectionChanged(false);
            update();
            emit curveChanged();
        }
        if (dragging) emit AddUndoStep();
        if (HasSelection()) emit selectionChanged(true);
        dragging = false;
        endPointGrabbed = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void CurveCanvas::deleteSelectedPoint()
{
    if (!HasSelection()) return;
    curve->RemoveControlPoint(static_cast<CurveChannel>(channel), Selected(), true);
    emit selectionChanged(false);
    emit curveChanged();
    update();
    emit AddUndoStep();
}

// Takes a percentage and stores it as an input from 0 to 1. mouseMoved is sent only where the
// result differs from what was asked for: 120 is clamped to 100 and reported as 1.0, while a free
// 40 is stored without it. If no free place is found, the point stays and its real position is
// reported.
void CurveCanvas::changeInput(double percent)
{
    const double v = std::clamp(percent, 0.0, 100.0);
    const bool clamped = v != percent;
    const float a = static_cast<float>(v / 100.0);
    const CurveChannel c = static_cast<CurveChannel>(channel);
    if (!HasSelection()) return;
    // Has to come before InputTaken, which would count the selected point itself as an obstacle
    // and shift it by one percent.
    if (a == Selected()) {
        if (clamped) emit mouseMoved(a, curve->SampleRaw(c, a), true, false);
        return;
    }
    if (!InputTaken(a)) {
        MoveSelectedTo(a);
        if (clamped) emit mouseMoved(a, curve->SampleRaw(c, a), true, false);
        update();
        emit curveChanged();
        return;
    }
    // Taken by another point: one percent higher, else one percent lower.
    const float up = static_cast<float>((v + 1.0) / 100.0);
    const float down = static_cast<float>((v - 1.0) / 100.0);
    float target = -1.0f;
    // If 50 is taken this tries 51, then 49. The strict limits keep the replacement off the ends 0
    // and 100, so 99.5 can only go down to 98.5.
    if (v < 99.0 && !InputTaken(up))
        target = up;
    else if (v > 1.0 && !InputTaken(down))
        target = down;
    if (target < 0.0f) {
        emit mouseMoved(Selected(), curve->SampleRaw(c, Selected()), true, false);
        return;
    }
    MoveSelectedTo(target);
    emit mouseMoved(target, curve->SampleRaw(c, target), true, false);
    update();
    emit curveChanged();
}

// The input is read before the removal, because it identifies the point in all three calls. No
// collision can arise, since only the output changes.
void CurveCanvas::changeOutput(double percent)
{
    if (!HasSelection()) return;
    const CurveChannel c = static_cast<CurveChannel>(channel);
    const float input = Selected();
    const double v = std::clamp(percent, 0.0, 100.0);
    curve->RemoveControlPoint(c, input, false);
    curve->AddControlPoint(c, input, ToneCurveControlPoint{static_cast<float>(v / 100.0)});
    curve->SelectControlPoint(c, input);
    update();
    if (v != percent) emit mouseMoved(input, curve->SampleRaw(c, input), true, false);
    emit curveChanged();
}

bool CurveCanvas::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const bool overPoint = HitTest(help->pos()) >= 0.0f;
        QToolTip::showText(help->globalPos(), overPoint
                                                  ? tr("Drag this point to reposition it or to remove it from the curve")
                                                  : tr("Add or remove control points to shape the custom curve"));
        return true;
    }
    if (e->type() == QEvent::Leave && !HasSelection()) emit mouseMoved(-1.0f, -1.0f, false, true);
    return QWidget::event(e);
}

// The current channel gets the diagonal, a thick smooth line, a dotted one if HasSecondCurve
// answers true, and its points; another channel gets just a thin line. The 256 samples come to
// about one per pixel.
void CurveCanvas::DrawChannel(QPainter& painter, int c)
{
    const CurveChannel ch = static_cast<CurveChannel>(c);
    const bool current = c == channel;
    static const QColor colors[4] = {Qt::black, Qt::red, Qt::green, Qt::blue};
    painter.setRenderHint(QPainter::Antialiasing, current);
    if (current) {
        painter.setPen(QPen(lightGray, 1));
        painter.drawLine(PointPosition(0.0f, 0.0f), PointPosition(1.0f, 1.0f));
    }
    QPen pen(colors[c], current ? 2 : 1);
    painter.setPen(pen);
    QPolygon raw;
    for (int j = 0; j < 256; ++j) {
        const float x = static_cast<float>(j) / 255.0f;
        raw << PointPosition(x, curve->SampleRaw(ch, x));
    }
    painter.drawPolyline(raw);
    if (!current) return;
    if (curve->HasSecondCurve(ch)) {
        QPolygon adjusted;
        for (int j = 0; j < 256; ++j) {
            const float x = static_cast<float>(j) / 255.0f;
            adjusted << PointPosition(x, curve->Sample(ch, x));
        }
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawPolyline(adjusted);
    }
    painter.setPen(QPen(Qt::black, 1));
    for (const auto& [input, point] : curve->controlPoints[c]) {
        const QPoint at = PointPosition(input, point.y);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRect(at.x() - 3, at.y() - 3, 6, 6));
        if (input == Selected()) {
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRect(at.x() - 5, at.y() - 5, 10, 10));
        }
    }
    painter.setBrush(Qt::NoBrush);
}

void CurveCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    const QRect inner(2, 2, 254, 254);  // outlined from (2, 2) to (256, 256)
    painter.setPen(lightGray);
    for (int at : {65, 66, 129, 130, 193, 194}) {
        painter.drawLine(at, 2, at, 256);
        painter.drawLine(2, at, 256, at);
    }
    painter.drawRect(inner);
    painter.setPen(Qt::black);
    painter.drawRect(outer);

    // Counts down so that channel 0 is painted last, over the colour channels. With a colour
    // channel chosen, no other channel is drawn.
    for (int c = 3; c >= 0; --c) {
        if (grayMode && c != 0) continue;
        const bool drawn = channel != 0 ? c == channel
                                        : (c == 0 || curve->DefaultCurve(static_cast<ToneCurve::enChannel>(c)));
        if (drawn) DrawChannel(painter, c);
    }

    // The curves may have run over the frames, so both are drawn again, without the smoothing that
    // DrawChannel left on.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(lightGray);
    painter.drawRect(inner);
    painter.setPen(Qt::black);
    painter.drawRect(outer);
}

CanvasBar::CanvasBar(QWidget* parent) : QWidget(parent) { Pigment = false; }

// The gradient starts at the top or right, where the normal orientation has the value 1, hence
// white; Pigment swaps the colours along with the axes. A square bar counts as tall.
void CanvasBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    const bool tall = r.height() >= r.width();
    const QPointF start = tall ? QPointF(r.center().x(), r.top()) : QPointF(r.right(), r.center().y());
    const QPointF end = tall ? QPointF(r.center().x(), r.bottom()) : QPointF(r.left(), r.center().y());
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0.0, Pigment ? Qt::black : Qt::white);
    gradient.setColorAt(1.0, Pigment ? Qt::white : Qt::black);
    painter.fillRect(r, gradient);
    painter.setPen(Qt::black);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

// Flips first, so that receivers of clicked already see the new orientation. No repaint is asked
// for here, which leaves updating the bars and canvases to them.
void CanvasBar::mouseReleaseEvent(QMouseEvent* event)
{
    Pigment = !Pigment;
    emit clicked();
    QWidget::mouseReleaseEvent(event);
}
