// The standalone program: the application object with its adapter, the launcher window over the files named on
// the command line (the desktop's open requests arrive there too), and one run of a filter dialog.

#include <QCoreApplication>
#include <QMessageBox>
#include <QObject>
#include <cstdio>
#include <memory>

#include "standalone/MainWindow.h"
#include "standalone/ProgramRegistration.h"
#include "standalone/StandaloneHostApplication.h"

namespace {

void ShowStartFailure(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kelvora"), text, QMessageBox::Ok);
    box.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<StandaloneHostApplication> app;
    try {
        app = std::make_unique<StandaloneHostApplication>(argc, argv);
    } catch (...) {
        // No message box can be shown without an application object.
        std::fprintf(stderr, "silvane3: the application could not be started.\n");
        return -1;
    }

    int result = -1;
    std::unique_ptr<MainWindow> window;
    try {
        // Registered here: static initialisers in static libraries are dropped by the linker.
        RegisterProgramFiltersAndDialogs();

        window.reset(CreateMainWindow(&app->adapter));
        app->mainWindow = window.get();
        app->adapter.hostWindow = window.get();

        // QApplication has taken its own options out of argv already.
        for (int i = 1; i < argc; ++i) window->fileAdded(QString::fromLocal8Bit(argv[i]));
        if (argc > 1) window->HideBrowseButton();

        if (!window->SendToServerIfPresent()) {
            window->show();
            result = app->exec();
        }
    } catch (const StandaloneHostApplicationInitException& e) {
        ShowStartFailure(e.message);
        result = -1;
    } catch (...) {
        ShowStartFailure(QObject::tr("A general error occurred while starting the application.  Reinstalling may "
                                     "fix the problem."));
        result = -1;
    }

    app->mainWindow = nullptr;
    app->adapter.hostWindow = nullptr;
    window.reset();
    app.reset();
    return result;
}
