/*
 * Starts the installer: reads the options, turns root away and opens the setup window on the
 * chosen roots. The refusal comes before the window is built, because building it already looks
 * for installed hosts.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QMessageBox>

#include <unistd.h>

#include "installer/Localization.h"
#include "installer/SetupController.h"
#include "installer/SystemUser.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("silvane3-installer");
    QApplication::setOrganizationName(Localization::CompanyName());
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"root", "Install below DIR instead of / (a staging folder).", "DIR"});
    parser.addOption({"payload", "Take the payload from DIR.", "DIR"});
    // Ends the program itself after --help or an unknown option, so nothing below runs then.
    parser.process(app);

    // Run as root, the user's own folders and preferences would become root's.
    const QString refusal = SystemUser::RefusalForUser(::geteuid());
    if (!refusal.isEmpty()) {
        // Needs the QApplication above, as does every widget.
        QMessageBox::critical(nullptr, Localization::ProductName(), refusal);
        return 1;
    }
    qInfo().noquote() << "silvane3-installer: installing for" << SystemUser::Name();
    SetupController window(InstallRoots(parser.value("root"), parser.value("payload")));
    window.show();
    return app.exec();
}
