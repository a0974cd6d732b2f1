#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

// Answers modal message boxes while it lives: every few milliseconds it looks for an open QMessageBox,
// records its icon, title and text, runs `onBox` (while the box is still open) and, unless `onBox` closed
// it, closes it with its default or first button. With `catchDialogs` it answers every other modal dialog as
// well: it records its title and the text of its first text field (`icon` NoIcon), runs `onDialog` and, when
// that left the dialog open, clicks its default button or rejects it.
class MessageBoxCatcher : public QObject {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        int openAtOnce;  // message boxes open when this one was seen
    };

    explicit MessageBoxCatcher(int intervalMs = 5);
    ~MessageBoxCatcher() override;

    std::vector<Box> boxes;
    std::function<void(QMessageBox*)> onBox;
    bool catchDialogs = false;
    std::function<void(QDialog*)> onDialog;
    int Count() const { return static_cast<int>(boxes.size()); }

private:
    void Poll();
    void PollDialogs();
    QTimer timer;
};
