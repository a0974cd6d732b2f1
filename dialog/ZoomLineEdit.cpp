#include "dialog/ZoomLineEdit.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <algorithm>

namespace {

constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 32.0;

// Keys compare by the low 16 bits of their code, the way they are filed in the allowed set.
QChar KeyChar(int key) { return QChar(static_cast<char16_t>(key & 0xffff)); }

}  // namespace

ZoomLineEdit::ZoomLineEdit()
{
    for (int key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Delete, Qt::Key_Down,
                    Qt::Key_Period, Qt::Key_Enter, Qt::Key_Return, Qt::Key_Escape})
        allowedKeys.insert(KeyChar(key));
}

void ZoomLineEdit::textModified()
{
    const QString current = text();
    if (current == lastText) return;
    lastText = current;
    QString number = current;
    number.replace(QLatin1Char('%'), QLatin1Char(' '));
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok) {
        // The view keeps its zoom and the scene's next report rewrites the field.
        emit NewZoomLevel(zoom);
        return;
    }
    const double asked = value / 100.0;
    emit NewZoomLevel(asked >= kMinZoom ? std::min(asked, kMaxZoom) : kMinZoom);
}

void ZoomLineEdit::newZoomValue(double newZoom)
{
    {
        const QSignalBlocker blocked(this);
        zoom = newZoom;
        if (newZoom >= 1.0)
            setText(QStringLiteral("%1 %").arg(static_cast<int>(100.0 * newZoom)));
        else
            setText(QStringLiteral("%1 %").arg(100.0 * newZoom, 0, 'f', 2));
    }
    lastText = text();
}

void ZoomLineEdit::focusOutEvent(QFocusEvent* event)
{
    textModified();
    QLineEdit::focusOutEvent(event);
}

void ZoomLineEdit::keyPressEvent(QKeyEvent* event)
{
    const QString t = event->text();
    if (t.isEmpty() || t.at(0).isNumber() || allowedKeys.contains(KeyChar(event->key()))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Letters, "%" and spaces are no part of a zoom.
    event->accept();
}
