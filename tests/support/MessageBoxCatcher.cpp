/*
 * Answers dialogs that would otherwise block a test, and records what they showed. A timer calls
 * Poll, which handles visible message boxes and, with catchDialogs set, passes on to PollDialogs
 * for other modal dialogs. Both add to boxes, let a callback act first and then press a button.
 */
#include "tests/support/MessageBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

MessageBoxCatcher::MessageBoxCatcher(int intervalMs)
{
    connect(&timer, &QTimer::timeout, this, &MessageBoxCatcher::Poll);
    // The timer also fires inside the nested event loop of a modal dialog's exec, which is how a
    // blocked test gets going again.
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
        // Recorded before the answer, since the box may be gone afterwards.
        boxes.push_back(Box{box->icon(), box->windowTitle(), box->text(), static_cast<int>(open.size())});
        // The callback may delete the box; the guard then turns null.
        QPointer<QMessageBox> guard(box);
        if (onBox) onBox(box);
        // A box that `onBox` answered itself is left as it answered.
        if (!guard || !box->isVisible()) continue;
        QAbstractButton* button = box->defaultButton();
        // Without a default button the first one is clicked, and a box without buttons is
        // rejected.
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button)
            button->click();
        else
            box->reject();
    }
    if (catchDialogs) PollDialogs();
}

void MessageBoxCatcher::PollDialogs()
{
    std::vector<QDialog*> open;
    // A QMessageBox is a QDialog as well, so it is left out here to avoid recording it twice.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w))
            if (dialog->isVisible() && dialog->isModal() && !qobject_cast<QMessageBox*>(dialog)) open.push_back(dialog);
    for (QDialog* dialog : open) {
        const QList<QTextEdit*> texts = dialog->findChildren<QTextEdit*>();
        boxes.push_back(Box{QMessageBox::NoIcon, dialog->windowTitle(),
                            texts.isEmpty() ? QString() : texts.first()->toPlainText(), static_cast<int>(open.size())});
        QPointer<QDialog> guard(dialog);
        if (onDialog) onDialog(dialog);
        if (!guard || !dialog->isVisible()) continue;
        QPushButton* button = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isDefault()) button = b;
        if (button)
            button->click();
        else
            dialog->reject();
    }
}
