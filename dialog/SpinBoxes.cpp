/*
 * Adapts Qt's spin boxes and their line edits to the dialog's undo and stepping. The line edits
 * let Ctrl+Z and Ctrl+Y pass to the dialog, whose undo covers whole parameter maps. The boxes take
 * larger steps with Shift and emit editingFinished when a stepping key or the left mouse button is
 * released, so a held key or button ends as one edit. The helpers in the unnamed namespace hold
 * the rules that the integer and the double versions share.
 */
#include "dialog/SpinBoxes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace {

// Other modifiers are not excluded, so Ctrl+Shift+Z counts as well.
bool IsUndoOrRedo(const QKeyEvent* e)
{
    return !e->isAutoRepeat() && (e->modifiers() & Qt::ControlModifier) &&
           (e->key() == Qt::Key_Z || e->key() == Qt::Key_Y);
}

// A line edit claims Ctrl+Z and Ctrl+Y for its own text undo; refusing the claim lets the dialog's shortcuts run.
bool RefuseUndoOverride(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride) return false;
    if (!IsUndoOrRedo(static_cast<QKeyEvent*>(event))) return false;
    // Returning true keeps QLineEdit::event from accepting the claim, after which the key would
    // arrive as an ordinary press instead of a shortcut.
    event->ignore();
    return true;
}

// Ctrl+Z and Ctrl+Y that reach the field anyway go on to its parents, untouched by the field.
bool PassUndoOn(QKeyEvent* event)
{
    if (!IsUndoOrRedo(event)) return false;
    event->ignore();
    return true;
}

bool ShiftHeld(const QKeyEvent* e) { return e->modifiers() & Qt::ShiftModifier; }

// Shift+Up and Shift+Down step by ten; true when the key was taken.
template <typename Box>
bool ShiftStep(Box* box, QKeyEvent* event)
{
    if (!ShiftHeld(event)) return false;
    if (event->key() == Qt::Key_Up) {
        // stepBy applies ShiftedSteps too, but that enlarges only single steps, so this 10 does
        // not become 100.
        box->stepBy(10);
    } else if (event->key() == Qt::Key_Down) {
        box->stepBy(-10);
    } else {
        return false;
    }
    event->accept();
    return true;
}

// Covers steps that do not come through ShiftStep, such as a click on an arrow: with Shift held,
// -1 becomes -10, while a page step of 10 stays 10.
int ShiftedSteps(int steps)
{
    return (std::abs(steps) == 1 && (QApplication::keyboardModifiers() & Qt::ShiftModifier)) ? 10 * steps : steps;
}

bool EndsAnEdit(const QKeyEvent* e)
{
    // A held key sends auto-repeat releases; only the real one ends the edit.
    if (e->isAutoRepeat()) return false;
    const int k = e->key();
    return k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown;
}

// The wheel steps a field only while the pointer is over it; elsewhere the page beneath scrolls.
template <typename Box>
bool TakesWheel(Box* box, QWheelEvent* event)
{
    if (!box->rect().contains(event->position().toPoint())) {
        event->ignore();
        return false;
    }
    if (!box->hasFocus()) box->setFocus(Qt::MouseFocusReason);
    return true;
}

}  // namespace

IntLineEdit::IntLineEdit(QWidget* parent) : QLineEdit(parent) {}

bool IntLineEdit::event(QEvent* event) { return RefuseUndoOverride(event) || QLineEdit::event(event); }

void IntLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!PassUndoOn(event)) QLineEdit::keyPressEvent(event);
}

DoubleLineEdit::DoubleLineEdit(QWidget* parent) : QLineEdit(parent) {}

bool DoubleLineEdit::event(QEvent* event) { return RefuseUndoOverride(event) || QLineEdit::event(event); }

void DoubleLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!PassUndoOn(event)) QLineEdit::keyPressEvent(event);
}

IntSpinBox::IntSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setLineEdit(new IntLineEdit(this));
    lineEdit()->setObjectName(QStringLiteral("LineEdit"));
}

void IntSpinBox::stepBy(int steps) { QSpinBox::stepBy(ShiftedSteps(steps)); }

void IntSpinBox::focusOutEvent(QFocusEvent* event)
{
    // A number outside the range or an empty field would otherwise fall back to the old value.
    bool ok = false;
    int typed = lineEdit()->text().toInt(&ok, 10);
    if (!ok) typed = 0;
    // This precedes the base class call, which emits editingFinished, so the new value is reported
    // before the undo step. In 10..100, a typed 500 becomes 100 and an empty field becomes 10.
    if (typed != value()) setValue(std::clamp(typed, minimum(), maximum()));
    lineEdit()->deselect();
    QSpinBox::focusOutEvent(event);
}

void IntSpinBox::wheelEvent(QWheelEvent* event)
{
    if (TakesWheel(this, event)) QSpinBox::wheelEvent(event);
}

void IntSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    // buttons() lists what is still held, so the test passes once the left button is up. A click
    // that changed no value adds no step, since the undo history skips an unchanged map.
    if (!(event->buttons() & Qt::LeftButton)) emit editingFinished();
    QSpinBox::mouseReleaseEvent(event);
}

void IntSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (!ShiftStep(this, event)) QSpinBox::keyPressEvent(event);
}

void IntSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QSpinBox::keyReleaseEvent(event);
    if (EndsAnEdit(event)) emit editingFinished();
}

DoubleSpinBox::DoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    setLineEdit(new DoubleLineEdit(this));
    lineEdit()->setObjectName(QStringLiteral("LineEdit"));
}

void DoubleSpinBox::stepBy(int steps) { QDoubleSpinBox::stepBy(ShiftedSteps(steps)); }

// Does no clamping of its own: text that is empty or out of range is left to QDoubleSpinBox.
void DoubleSpinBox::focusOutEvent(QFocusEvent* event)
{
    lineEdit()->deselect();
    QDoubleSpinBox::focusOutEvent(event);
}

void DoubleSpinBox::wheelEvent(QWheelEvent* event)
{
    if (TakesWheel(this, event)) QDoubleSpinBox::wheelEvent(event);
}

void DoubleSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) emit editingFinished();
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void DoubleSpinBox::keyPressEvent(QKeyEvent* event)
{
    // Keys that ShiftStep declines, Page Up among them, keep the behaviour of QDoubleSpinBox.
    if (!ShiftStep(this, event)) QDoubleSpinBox::keyPressEvent(event);
}

void DoubleSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QDoubleSpinBox::keyReleaseEvent(event);
    if (EndsAnEdit(event)) emit editingFinished();
}
