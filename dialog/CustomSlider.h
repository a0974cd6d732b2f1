#pragma once

#include <QSlider>

// The slider of the slider controls: a click jumps the handle under the pointer at once, a release of the left
// button ends the edit, and the wheel only acts over the slider itself.
class CustomSlider : public QSlider {
    Q_OBJECT

public:
    explicit CustomSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

signals:
    void AddUndoStep();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
