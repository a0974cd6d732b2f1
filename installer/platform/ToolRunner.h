#pragma once

#include <QString>
#include <QStringList>

// An ordinary (unprivileged) run of a program with an argument list, never through a shell.
struct ToolRun {
    // 0 success; -1 the program could not be started (or did not end); -2 it wrote to its standard error.
    int error = 0;
    QString standardOutput;
    QString standardError;
};

namespace ToolRunner {
inline constexpr int CannotStart = -1;
inline constexpr int WroteToStandardError = -2;

ToolRun Run(const QString& program, const QStringList& arguments, int timeoutMs = 60000);
}  // namespace ToolRunner
