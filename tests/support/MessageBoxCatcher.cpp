#include "tests/support/MessageBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>

MessageBoxCatcher::MessageBoxCatcher(int intervalMs)
{
    connect(&timer, &QTimer::timeout, this, &MessageBoxCatcher::Poll);
    timer.start(intervalMs);
}

MessageBoxCatcher::~MessageBoxCatcher() { timer.stop(); }

void MessageBoxCatcher::Poll()
{
    std::vector<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            if (box->isVisible()) open.push_back(box);
    for (QMessageBox* box : open) {
        boxes.push_back(Box{box->icon(), box->windowTitle(), box->text(), static_cast<int>(open.size())});
        QPointer<QMessageBox> guard(box);
        if (onBox) onBox(box);
        // A box that `onBox` answered itself is left as it answered.
        if (!guard || !box->isVisible()) continue;
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button)
            button->click();
        else
            box->reject();
    }
}
