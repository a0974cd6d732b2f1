#include "platform/mail/Mail.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

namespace Mail {
namespace {

Launcher& Current()
{
    static Launcher launcher;
    return launcher;
}

// Long enough for xdg-email to hand the message to a mail program that is already running; a mail program it
// starts itself may keep it waiting, and is then left to run.
constexpr int kWaitMs = 5000;

}  // namespace

QString RunProgram(const QString& program, const QStringList& arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) return QCoreApplication::translate("Mail", "The program %1 was not found.").arg(program);
    auto* process = new QProcess;
    process->setProgram(found);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(kWaitMs)) {
        const QString error = process->errorString();
        delete process;
        return QCoreApplication::translate("Mail", "The program %1 could not be started: %2").arg(program, error);
    }
    if (!process->waitForFinished(kWaitMs)) {
        // Still running: it lives on and goes away when it ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return QString();
    }
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    delete process;
    if (code == 0) return QString();
    return QCoreApplication::translate("Mail", "%1 ended with the error code %2.").arg(program).arg(code);
}

QString SendFile(const QString& path, const QString& body)
{
    const QStringList arguments = {QStringLiteral("--attach"), path,
                                   QStringLiteral("--body"), body};
    const Launcher launcher = Current();
    return launcher ? launcher(QStringLiteral("xdg-email"), arguments) : RunProgram(QStringLiteral("xdg-email"), arguments);
}

Launcher SetLauncher(Launcher launcher)
{
    Launcher previous = std::move(Current());
    Current() = std::move(launcher);
    return previous;
}

}  // namespace Mail
