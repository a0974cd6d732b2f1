#include "dialog/CustomSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

CustomSlider::CustomSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const QPoint at = event->position().toPoint();
        // The handle's centre travels from half a handle inside one groove end to half a handle inside the other.
        int pointer, start, end;
        if (orientation() == Qt::Horizontal) {
            const int h = handle.width();
            pointer = at.x();
            start = groove.left() + h / 2;
            end = groove.right() - h / 2;
        } else {
            const int h = handle.height();
            pointer = at.y();
            start = groove.top() + h / 2;
            end = groove.bottom() - h / 2;
        }
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), pointer - start, end - start,
                                                 option.upsideDown));
        event->accept();
    }
    QSlider::mousePressEvent(event);
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) emit AddUndoStep();
    QSlider::mouseReleaseEvent(event);
}

void CustomSlider::wheelEvent(QWheelEvent* event)
{
    // A wheel turned over the rest of the tab scrolls the page, not every slider passed on the way.
    if (rect().contains(event->position().toPoint()))
        QSlider::wheelEvent(event);
    else
        event->ignore();
}
