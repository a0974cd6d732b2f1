#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Hands a file to the desktop's mail program as the attachment of a new message (xdg-email), and opens files
// and addresses with the desktop's default program.
namespace Mail {

// Runs `program` with `arguments` (never through a shell); returns an empty text on success, else what failed.
using Launcher = std::function<QString(const QString& program, const QStringList& arguments)>;

// A new message with the file attached and the text as its body; empty on success, else the failure in words.
QString SendFile(const QString& path, const QString& body);

// Replaces the launcher; an empty one restores the real one. Returns the previous launcher.
Launcher SetLauncher(Launcher launcher);

// The real launcher: starts the program and waits a short while for its answer.
QString RunProgram(const QString& program, const QStringList& arguments);

}  // namespace Mail
