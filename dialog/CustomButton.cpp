/*
 * Announces the double click, then lets QToolButton handle the event as usual.
 */
#include "dialog/CustomButton.h"

#include <QMouseEvent>

void CustomButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}
