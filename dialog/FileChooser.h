#pragma once

#include <QString>
#include <functional>

class QWidget;

// The file and folder choosers the dialog's controls ask, one replaceable seam: tests install answers instead of
// the platform's dialogs.
namespace FileChooser {

enum class Kind { Save, Open, Folder };

// parent, caption, proposed name or start folder, filter (empty for folders); an empty answer means cancelled.
using Handler = std::function<QString(Kind kind, QWidget* parent, const QString& caption, const QString& start,
                                      const QString& filter)>;

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start);

// Replaces the choosers; an empty handler restores the platform's dialogs. Returns the previous handler.
Handler SetHandler(Handler handler);

}  // namespace FileChooser
