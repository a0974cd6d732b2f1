/*
 * Declares the model and controller pairs for the licence, copy and outcome steps. A model
 * supplies the texts of its page, and its controller decides whether the page may be left and
 * reacts to entering and leaving it. The copy controller keeps the result flags of the last run,
 * and its copyInProgress flag locks navigation while files are being placed.
 */
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "installer/HostsModel.h"
#include "installer/SetupStep.h"

// A forward declaration is enough here, as the controllers only hold and pass pointers to it.
class SetupController;

// Step 0: the licence agreement.
class LicenseModel : public SetupStepModel {
public:
    LicenseModel();
    QString licenseText;  // empty when the licence cannot be read
    bool hasLicenseText = false;
    QString MainLabelText() const override;
    QString StepIndicatorLabelText() const override;
    QString InformativeText() const override { return QString(); }
};

class LicenseController : public SetupStepController {
public:
    // Stays true before the user has agreed, because it is the attempt to go forward that makes
    // CanProceed ask.
    bool EnableForward() const override { return true; }
    bool EnableBackward() const override { return true; }
    // Asks once; an agreement holds for the life of the program.
    bool CanProceed(int direction) override;
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* main, int direction) override;
    void DidProceed(int direction) override;
    bool Agreed() const { return agreed; }

private:
    bool agreed = false;
    SetupStepModel* model = nullptr;
    // A QPointer turns null when the widget is destroyed, so CanProceed can test it before asking
    // for its window.
    QPointer<QWidget> view;
    SetupController* mainController = nullptr;
};

// Step 2: the copy.
class InstallFilesModel : public SetupStepModel {
public:
    InstallFilesModel();
    HostPtr ChosenHost() const { return chosenHost; }
    // Call this before the copy page is entered forwards, since InstallFiles reads the choice at
    // once.
    void SetChosenHost(const HostPtr& host);
    void SetInformativeText(const QString& text) { informativeText = text; }
    QString MainLabelText() const override { return mainLabelText; }
    QString StepIndicatorLabelText() const override;
    QString InformativeText() const override { return informativeText; }

private:
    QString mainLabelText;
    QString informativeText;
    HostPtr chosenHost;
};

class InstallFilesController : public SetupStepController {
public:
    // The three answers share one flag, so both buttons and the move itself are blocked and
    // released together.
    bool EnableForward() const override { return !copyInProgress; }
    bool EnableBackward() const override { return !copyInProgress; }
    bool CanProceed(int) override { return !copyInProgress; }
    // Forward entry installs at once and then moves on to the final page.
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* main, int direction) override;
    void DidProceed(int direction) override;

    // A run counts as successful only if it completed and authDenied is not set; authDenied
    // overrides installComplete.
    bool SuccessfulInstall() const { return installComplete && !authDenied; }
    bool CopyInProgress() const { return copyInProgress; }
    void SetInstallComplete(bool complete) { installComplete = complete; }
    // Returns only when the copy has ended. It needs the model and main controller that DidEnter
    // sets.
    void InstallFiles();

private:
    void SetUIText(const QString& text);
    void SetInProgress(bool inProgress);

    // Driven by the engine's inProgress callback through SetInProgress, which also announces the
    // change; setting it directly would leave the buttons stale.
    bool copyInProgress = false;
    bool installComplete = false;
    bool authDenied = false;
    bool fileOpErrorOccurred = false;
    InstallFilesModel* model = nullptr;
    QPointer<QWidget> view;
    SetupController* mainController = nullptr;
};

// Step 3: the outcome.
class FinishModel : public SetupStepModel {
public:
    FinishModel();
    QString MainLabelText() const override;
    QString StepIndicatorLabelText() const override;
    QString InformativeText() const override { return informativeText; }
    // Holds a copy of one of the two texts below, and is empty until the page is first entered.
    QString informativeText;
    QString completionText;
    QString failureText;
};

class FinishController : public SetupStepController {
public:
    bool EnableForward() const override { return true; }
    bool EnableBackward() const override { return true; }
    bool CanProceed(int) override { return true; }
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* main, int direction) override;
    void DidProceed(int direction) override;

private:
    FinishModel* model = nullptr;
    QPointer<QWidget> view;
    SetupController* mainController = nullptr;
};
