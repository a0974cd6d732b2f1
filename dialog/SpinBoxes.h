#pragma once

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

// The numeric fields of the slider controls. They step ten times as far with Shift, end an edit (emit
// editingFinished, hence an undo step) on a mouse release and on the release of a stepping key, take the wheel
// only over themselves, and leave Ctrl+Z and Ctrl+Y to the dialog's undo and redo instead of undoing the typing.

class IntLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IntLineEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class DoubleLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DoubleLineEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class IntSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit IntSpinBox(QWidget* parent = nullptr);
    // The field typed into.
    QLineEdit* Field() const { return lineEdit(); }
    void stepBy(int steps) override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class DoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);
    // The field typed into.
    QLineEdit* Field() const { return lineEdit(); }
    void stepBy(int steps) override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
