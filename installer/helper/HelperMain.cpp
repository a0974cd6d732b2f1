// Runs as root under pkexec. Reads one command per line (PrivilegedCommand), checks it against the install
// destinations of this machine and answers one status line per command: 0, the failing tool's exit code, or
// the refusal code. It never takes paths or places from its arguments.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/platform/HelperPolicy.h"
#include "installer/platform/InstallRoots.h"

namespace {

int RunTool(const PrivilegedCommand::ToolCall& call)
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    environment.insert("LC_ALL", "C");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(call.program, call.arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) return 1;
    if (process.exitStatus() != QProcess::NormalExit) return 1;
    return process.exitCode();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::umask(022);

    const InstallRoots roots;  // the machine itself
    HelperPolicy policy;
    policy.itemFolders = {roots.MachineData(), roots.Applications(), roots.Companion()};
    policy.linkFolders = {roots.LauncherLinks(), roots.DesktopEntries()};
    bool ok = false;
    const unsigned caller = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    policy.callerUid = ok ? caller : ::getuid();

    std::string line;
    while (std::getline(std::cin, line)) {
        int status = AuthCodes::HelperCannotRead;
        if (const auto command = PrivilegedCommand::Parse(QString::fromStdString(line))) {
            const QString refusal = policy.Refusal(*command);
            if (!refusal.isEmpty()) {
                std::fprintf(stderr, "silvane3-installer-helper: refused: %s\n", refusal.toLocal8Bit().constData());
                status = AuthCodes::HelperRefused;
            } else {
                status = 0;
                for (const PrivilegedCommand::ToolCall& call : command->ToolCalls()) {
                    status = RunTool(call);
                    if (status != 0) break;
                }
            }
        }
        std::cout << status << std::endl;
    }
    return 0;
}
