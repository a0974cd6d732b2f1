/*
 * Sends the three file and folder questions through Ask, which turns to the installed handler if
 * there is one and to Qt's static dialogs otherwise. The handler sits in one slot shared by the
 * process; SetHandler swaps it and returns the old one, so that a caller can put it back.
 */
#include "dialog/FileChooser.h"

#include <QFileDialog>

namespace FileChooser {
namespace {

// A static inside the function is built on first use, so static initialisers elsewhere can already
// call SetHandler.
Handler& Current()
{
    static Handler handler;
    return handler;
}

QString Ask(Kind kind, QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    if (Current()) return Current()(kind, parent, caption, start, filter);
    switch (kind) {
    case Kind::Save:
        return QFileDialog::getSaveFileName(parent, caption, start, filter);
    case Kind::Open:
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
    case Kind::Folder:
        return QFileDialog::getExistingDirectory(parent, caption, start);
    }
    return QString();
}

}  // namespace

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    return Ask(Kind::Save, parent, caption, start, filter);
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter)
{
    return Ask(Kind::Open, parent, caption, start, filter);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start)
{
    return Ask(Kind::Folder, parent, caption, start, QString());
}

Handler SetHandler(Handler handler)
{
    Handler previous = std::move(Current());
    Current() = std::move(handler);
    return previous;
}

}  // namespace FileChooser
