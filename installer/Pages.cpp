/*
 * Runs the licence, copy and outcome pages. DidEnter gives each controller its model, widget and
 * main controller, which its other methods then rely on. Entering the copy page forwards runs the
 * install engine to its end on the calling thread, with callbacks feeding progress back to the
 * page, and then moves on to the outcome page, which picks its text by the main controller's
 * success state. The copy and outcome controllers bracket changes of page text with WillChange and
 * DidChange.
 */
#include "installer/Pages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "installer/InstallEngine.h"
#include "installer/Localization.h"
#include "installer/SetupController.h"

LicenseModel::LicenseModel()
{
    Localization::Text("license_blue_dot");  // loads the resources before the licence is read
    QFile file(":/installer/license.txt");
    if (file.open(QIODevice::ReadOnly)) {
        licenseText = QString::fromUtf8(file.readAll());
        hasLicenseText = true;
    }
}

QString LicenseModel::MainLabelText() const { return Localization::Text("license_instructions"); }
QString LicenseModel::StepIndicatorLabelText() const { return Localization::Text("license_blue_dot"); }

// Going back needs no agreement. Otherwise the question blocks in a modal box, and its answer
// decides whether the page may be left.
bool LicenseController::CanProceed(int direction)
{
    if (direction < 0 || agreed) return true;
    QMessageBox box(QMessageBox::Information, QString(), Localization::Text("agree_message"), QMessageBox::NoButton,
                    view ? view->window() : nullptr);
    box.setObjectName("agreementBox");
    box.setInformativeText(Localization::Text("agree_information"));
    QPushButton* agree = box.addButton(Localization::Text("agree_button"), QMessageBox::AcceptRole);
    agree->setObjectName("agreeButton");
    box.addButton(Localization::Text("disagree_button"), QMessageBox::RejectRole)->setObjectName("disagreeButton");
    box.setDefaultButton(agree);
    box.exec();
    // Any way of closing the box other than the agree button leaves this false, so a refusal is
    // not final: the next attempt to go forward asks again.
    agreed = box.clickedButton() == agree;
    return agreed;
}

void LicenseController::DidEnter(SetupStepModel* model_, QWidget* view_, SetupController* main, int)
{
    model = model_;
    view = view_;
    mainController = main;
}

void LicenseController::DidProceed(int)
{
    model = nullptr;
    view = nullptr;
}

InstallFilesModel::InstallFilesModel()
    : mainLabelText(Localization::Format(Localization::Text("copy_files_title"), Localization::CompanyName())),
      informativeText(Localization::Text("copy_files_text"))
{
}

QString InstallFilesModel::StepIndicatorLabelText() const { return Localization::Text("copy_files_blue_dot"); }

// Stores the host even when it is null, which clears the earlier choice. A null or Lightroom host
// leaves the informative text unchanged; a custom host shows its plugInPath, not its 64-bit
// folder.
void InstallFilesModel::SetChosenHost(const HostPtr& host)
{
    chosenHost = host;
    if (!host) return;
    if (host->IsPhotoshop())
        informativeText = host->hostName;
    else if (host->IsCustom())
        informativeText = host->plugInPath;
}

void InstallFilesController::DidEnter(SetupStepModel* model_, QWidget* view_, SetupController* main, int direction)
{
    model = static_cast<InstallFilesModel*>(model_);
    view = view_;
    mainController = main;
    // Coming back from the outcome page must not start a second installation.
    if (direction <= 0) return;
    // Announced before the copy because InstallFiles changes the flags behind SuccessfulInstall;
    // the matching DidChange follows once the page has moved on.
    main->WillChange("successfulInstall");
    InstallFiles();
    // Has to come after InstallFiles: the result flags are stored by then, and while a copy is in
    // progress CanProceed refuses to leave the page.
    main->NextView();
    main->DidChange("successfulInstall");
}

void InstallFilesController::DidProceed(int direction)
{
    // Going back discards the result, while going forward keeps it for the outcome page to report.
    if (direction < 0) installComplete = false;
    view = nullptr;
}

// Serves as the engine's showText callback during the copy. It uses the model and main controller
// without a check, so DidEnter must have run first.
void InstallFilesController::SetUIText(const QString& text)
{
    mainController->WillChange("informativeText");
    mainController->WillChange("mainLabelText");
    model->SetInformativeText(text);
    mainController->DidChange("informativeText");
    mainController->DidChange("mainLabelText");
    // Lets the window show the text; the user's clicks wait until the copy has ended.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void InstallFilesController::SetInProgress(bool inProgress)
{
    // All four values depend on copyInProgress, so they are announced before the flag changes and
    // again after it. A value derived from the flag later belongs in both lists.
    for (const char* name : {"enableForward", "enableBackward", "canProceed", "copyInProgress"})
        mainController->WillChange(name);
    copyInProgress = inProgress;
    for (const char* name : {"enableForward", "enableBackward", "canProceed", "copyInProgress"})
        mainController->DidChange(name);
}

// Clears the results of an earlier run, runs the engine and copies its flags back. The flags are
// copied after an exception too, so whatever the engine had recorded by then still counts.
void InstallFilesController::InstallFiles()
{
    authDenied = false;
    installComplete = false;
    fileOpErrorOccurred = false;
    const HostPtr host = model->ChosenHost();
    if (!host) {
        SetUIText(Localization::Text("done"));
        return;
    }
    // One privileged runner per installation: at most one password request.
    const std::unique_ptr<PrivilegedRunner> runner = mainController->MakeRunner();
    // The engine keeps a reference to the runner, so the runner is declared first and destroyed
    // last.
    InstallEngine engine(mainController->Roots(), mainController->Operations(), *runner);
    engine.showText = [this](const QString& text) { SetUIText(text); };
    engine.inProgress = [this](bool on) { SetInProgress(on); };
    engine.itemFailed = [this](const QString& target) {
        // The box has a single button: it reports the failed target and holds the copy until the
        // user goes on, but offers no way to cancel. The format's first "%@" is filled with
        // nothing and its second with the target.
        QMessageBox box(QMessageBox::Warning, Localization::Text("install_error_title"),
                        Localization::Format(Localization::Text("install_error_format_string"), QString(), target),
                        QMessageBox::NoButton, mainController);
        box.setObjectName("installErrorBox");
        box.setDefaultButton(box.addButton(Localization::Text("install_error_proceed"), QMessageBox::AcceptRole));
        box.exec();
    };
    try {
        engine.InstallFiles(*host);
    } catch (const std::exception& e) {
        qWarning("installer: %s", e.what());
        engine.fileOpErrorOccurred = true;
        // An exception can skip the engine's own end signal. Without this call the page would stay
        // locked, with forward and backward disabled.
        if (copyInProgress) SetInProgress(false);
    }
    authDenied = engine.authDenied;
    fileOpErrorOccurred = engine.fileOpErrorOccurred;
    installComplete = engine.installComplete;
}

FinishModel::FinishModel()
    : completionText(Localization::Text("finish_text")), failureText(Localization::Text("install_failed"))
{
}

QString FinishModel::MainLabelText() const { return Localization::Text("finish_title"); }
QString FinishModel::StepIndicatorLabelText() const { return Localization::Text("finish_blue_dot"); }

void FinishController::DidEnter(SetupStepModel* model_, QWidget* view_, SetupController* main, int)
{
    model = static_cast<FinishModel*>(model_);
    view = view_;
    mainController = main;
    main->WillChange("informativeText");
    main->WillChange("successfulInstall");
    // Chosen afresh on every entry, so a repeated installation shows its own outcome.
    model->informativeText = main->SuccessfulInstall() ? model->completionText : model->failureText;
    main->DidChange("informativeText");
    main->DidChange("successfulInstall");
}

void FinishController::DidProceed(int) { view = nullptr; }
