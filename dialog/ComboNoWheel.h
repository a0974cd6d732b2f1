#pragma once

#include <QComboBox>

// A combo box that never changes its choice under the mouse wheel: the wheel scrolls the page around it.
class ComboNoWheel : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
