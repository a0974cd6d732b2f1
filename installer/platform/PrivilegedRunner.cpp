/*
 * Keeps one child process for all commands and exchanges exactly one line each way per command,
 * blocking until the answer comes. When the child ends instead of answering, Finish turns its exit
 * into a status and stores it, and from then on Run returns that status without starting anything.
 */
#include "installer/platform/PrivilegedRunner.h"

#include <QProcess>

PkexecRunner::PkexecRunner(const QString& helperPath, const QString& pkexecPath) : helper(helperPath), pkexec(pkexecPath)
{
}

PkexecRunner::~PkexecRunner()
{
    if (!process) return;
    // End of input tells the helper that no more commands follow; it has five seconds to end
    // before it is killed.
    process->closeWriteChannel();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(1000);
    }
}

int PkexecRunner::StatusFromPkexecExit(int exitCode)
{
    if (exitCode == 126) return AuthCodes::Cancelled;
    if (exitCode == 127) return AuthCodes::Refused;
    return exitCode;
}

int PkexecRunner::Finish()
{
    process->waitForFinished(-1);
    const int status = process->exitStatus() == QProcess::NormalExit ? StatusFromPkexecExit(process->exitCode())
                                                                      : AuthCodes::Unavailable;
    // An exit code of 0 without an answer must not read as success, so it becomes Unavailable.
    lasting = status == 0 ? AuthCodes::Unavailable : status;
    return lasting;
}

int PkexecRunner::Run(const PrivilegedCommand& command)
{
    if (lasting != 0) return lasting;
    const QString line = command.Line();
    // Not stored in lasting, so later commands can still run.
    if (line.isEmpty()) return AuthCodes::HelperRefused;
    if (!process) {
        process = std::make_unique<QProcess>();
        process->setProgram(pkexec);
        process->setArguments({helper});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        if (!process->waitForStarted()) {
            lasting = AuthCodes::Unavailable;
            return lasting;
        }
    }
    process->write(line.toUtf8() + '\n');
    process->waitForBytesWritten(-1);
    // The first answer waits for the password dialog; pkexec ending instead of answering is a refusal.
    while (!process->canReadLine()) {
        // Reached only when no full line is buffered, so an answer sent just before the exit is
        // still read. The 200 ms below is a polling step, not a limit.
        if (process->state() == QProcess::NotRunning) return Finish();
        process->waitForReadyRead(200);
    }
    bool ok = false;
    const int status = QString::fromUtf8(process->readLine()).trimmed().toInt(&ok);
    return ok ? status : AuthCodes::HelperCannotRead;
}
