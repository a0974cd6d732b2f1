#pragma once

#include <QToolButton>

// A tool button that also reports double clicks (the zoom tool's 1:1).
class CustomButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
