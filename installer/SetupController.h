/*
 * Declares the installer window and the rows of its step column. The window maps step numbers to a
 * page, a controller, a model and an indicator, and SetCurrentStep moves between them. Its getters
 * work out what to show from currentStep, the models and the controllers, while the button texts
 * and actions are stored whenever a step change completes. The pages reach the window through the
 * pointer they get in DidEnter, and can use it to fetch the roots, the file operations and a
 * runner.
 */
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QPushButton>
#include <QStackedWidget>
#include <functional>
#include <memory>

#include "installer/HostsModel.h"
#include "installer/SetupStep.h"
#include "installer/platform/FileOperations.h"
#include "installer/platform/InstallRoots.h"
#include "installer/platform/PrivilegedRunner.h"

// Declarations are enough for the unique_ptr members below, as long as the window's constructor
// and destructor are defined where these types are complete.
class HostsController;
class InstallFilesController;
class InstallFilesModel;
class LicenseController;
class LicenseModel;
class FinishController;
class FinishModel;

// One row of the step column: a dot (blue for the current step, grey otherwise) and the step's name.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StepIndicator(QWidget* parent = nullptr);
    // Sets the spacing of the rows as well as the size of the dot's square, so the column and the
    // dots scale together.
    static int RowHeight() { return 24; }
    // Must be called before the row can be seen: it sets the parent, size and position, shows the
    // row and marks it as not current.
    void PlaceInParentView(QWidget* parent, const QPoint& placement);
    void SetText(const QString& text);
    void SetCurrentStep(bool current);
    bool IsCurrent() const { return current; }
    QLabel* Label() const { return label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label;
    bool current = false;
};

// The installer's window: one page per step in the content area, the step column, and the two buttons.
// Every value the window shows is derived here and announced with WillChange and DidChange under its name, so
// that the bound controls refresh and tests can follow the announcements.
class SetupController : public QMainWindow {
    Q_OBJECT
public:
    // `runnerFactory` makes the privileged runner of one installation (pkexec with our helper by default).
    explicit SetupController(const InstallRoots& roots, FileOperations& operations = FileOperations::System(),
                             std::function<std::unique_ptr<PrivilegedRunner>()> runnerFactory = nullptr,
                             QWidget* parent = nullptr);
    // Defined in the .cpp file, where the page types are complete and the pages can be deleted
    // ahead of their controllers.
    ~SetupController() override;

    // The view must already be in the stacked widget when its step is entered. The pointers are
    // not owned and must stay valid as long as the window uses the step.
    void AddStep(QWidget* view, SetupStepController* controller, SetupStepModel* model, int step);
    // These four lookups give null for a step that was not registered.
    QWidget* GetViewForStep(int step) const { return views.value(step); }
    SetupStepController* GetControllerForStep(int step) const { return controllers.value(step); }
    SetupStepModel* GetModelForStep(int step) const { return models.value(step); }
    StepIndicator* GetIndicatorForStep(int step) const { return indicators.value(step); }

    int CurrentStep() const { return currentStep; }
    // The window may end up on another step than the one asked for: a controller can refuse or
    // branch, and a page can move on while it is being entered.
    void SetCurrentStep(int step);
    void NextView() { SetCurrentStep(currentStep + 1); }
    // At step 0 this would ask for step -1 and end the program; the Back button quits there
    // instead.
    void PreviousView() { SetCurrentStep(currentStep - 1); }
    void InitialView();
    void HostChosen(int row);
    void SubViewButtonPress(QObject* sender);

    HostPtr ChosenHost() const;
    void SetChosenHost(const HostPtr& host);
    QList<HostPtr> FoundHosts() const;
    void CustomHostAdded(const HostPtr& host);
    bool SuccessfulInstall() const;
    bool CopyInProgress() const;

    // Derived values.
    QString WindowTitle() const;
    QString HideMenuText() const;
    QString QuitMenuText() const;
    QString AboutMenuText() const;
    QString CustomInstallButtonText() const;
    QString GoForwardText() const { return goForwardText; }
    QString GoBackwardsText() const { return goBackwardsText; }
    bool EnableForward() const;
    bool EnableBackward() const;
    QString MainLabelText() const;
    QString InformativeText() const;
    QString LicenseText() const;

    // Call the two in pairs under the same name, WillChange before the value changes and DidChange
    // after it. DidChange is the one that updates the control.
    void WillChange(const QString& name);
    void DidChange(const QString& name);

    // Seams: what quitting does, the agreement question, the folder chooser, the item-error alert.
    std::function<void()> terminate;

    const InstallRoots& Roots() const { return roots; }
    FileOperations& Operations() const { return operations; }
    // Makes a new runner on each call and hands it to the caller.
    std::unique_ptr<PrivilegedRunner> MakeRunner() const;

    HostsModel* Hosts() const { return hostsModel.get(); }
    HostsController* HostsPage() const { return hostsController.get(); }
    InstallFilesController* CopyPage() const { return installFilesController.get(); }
    InstallFilesModel* CopyModel() const { return installFilesModel.get(); }

signals:
    void willChange(const QString& name);
    void didChange(const QString& name);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AwakeFromNib();
    void Refresh(const QString& name);
    void ForwardPressed();
    void BackwardPressed();
    void ReloadHostList();

    InstallRoots roots;
    // Not owned; the object passed to the constructor must outlive the window.
    FileOperations& operations;
    std::function<std::unique_ptr<PrivilegedRunner>()> runnerFactory;

    QWidget* dynamicArea = nullptr;
    QStackedWidget* dynamicView = nullptr;
    QWidget* stepIndicatorView = nullptr;
    QLabel* mainLabel = nullptr;
    QLabel* informativeLabel = nullptr;
    QPushButton* forwardButton = nullptr;
    QPushButton* backwardButton = nullptr;
    int currentStep = 0;

    QMap<int, QWidget*> views;
    QMap<int, SetupStepController*> controllers;
    QMap<int, SetupStepModel*> models;
    QMap<int, StepIndicator*> indicators;

    std::unique_ptr<LicenseModel> licenseModel;
    std::unique_ptr<LicenseController> licenseController;
    std::unique_ptr<InstallFilesModel> installFilesModel;
    std::unique_ptr<InstallFilesController> installFilesController;
    // Declared before the controller that is built on it, so that it is destroyed after that
    // controller.
    std::unique_ptr<HostsModel> hostsModel;
    std::unique_ptr<HostsController> hostsController;
    std::unique_ptr<FinishController> finishController;
    std::unique_ptr<FinishModel> finishModel;

    // What the buttons do at present. Back quits on step 0, goes to InitialView on step 3 and
    // otherwise goes one step back; Forward quits on step 3 and otherwise goes one step on.
    enum class BackAction { Quit, Previous, Initial };
    enum class ForwardAction { Next, Quit };
    BackAction backAction = BackAction::Quit;
    ForwardAction forwardAction = ForwardAction::Next;

    // The texts now on the buttons, picked by SetCurrentStep from the localized strings below,
    // which are loaded once in the constructor.
    QString goForwardText, goBackwardsText;
    QString continueString, quitString, installAgain, goBack, finishString;
    // True while ReloadHostList refills the list; row changes are ignored during that time.
    bool refreshingHostList = false;
};
