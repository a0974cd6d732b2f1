/*
 * Runs one program to its end, blocking the caller, and gathers its decoded output. A run counts
 * as successful when it started, ended within the time limit and left its standard error empty.
 */
#include "installer/platform/ToolRunner.h"

#include <QProcess>

namespace ToolRunner {

ToolRun Run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    ToolRun run;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // Both failures share this branch: kill ends a program that is still running, and Qt's error
    // text takes the place of the program's own output.
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        run.error = CannotStart;
        run.standardError = process.errorString();
        return run;
    }
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    if (!run.standardError.isEmpty()) run.error = WroteToStandardError;
    return run;
}

}  // namespace ToolRunner
