#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <functional>

#include "installer/HostsModel.h"
#include "installer/SetupStep.h"

// Step 1: the list of found hosts, and the custom-install sub-page where the user picks the plug-in folders.
class HostsController : public QObject, public SetupStepController {
    Q_OBJECT
public:
    explicit HostsController(HostsModel& model);
    ~HostsController() override;

    // The page: a stack of the list and (made the first time it is needed) the custom-install view.
    QWidget* PageView() const { return page; }
    QListWidget* HostList() const { return hostList; }
    QWidget* ListView() const { return listView; }
    QWidget* CustomInstallView() const { return customInstallView; }
    QPushButton* CustomInstallButton() const { return customInstallButton; }

    bool EnableForward() const override;
    bool EnableBackward() const override { return true; }
    bool CanProceed(int) override { return true; }
    void DidEnter(SetupStepModel* model, QWidget* view, SetupController* main, int direction) override;
    void DidProceed(int direction) override;
    QWidget* CurrentView() const override { return currentView; }
    bool WillBranch(int direction) override;
    void ProceedInBranch(int direction) override;
    bool AnswersButtonPressed() const override { return true; }
    void ButtonPressed(QObject* sender) override;

    QString CustomPath() const;
    QString CustomPath64() const;
    bool InstallPluginForCustomInstall() const { return installPlugin; }
    bool InstallPlugin64ForCustomInstall() const { return installPlugin64; }
    bool InstallScriptsAndPanelsChosen() const { return installScriptsAndPanels; }
    void SetInstallPluginForCustomInstall(bool on);
    void SetInstallPlugin64ForCustomInstall(bool on);
    void SetInstallScriptsAndPanelsChosen(bool on);
    void BrowseButtonPressed();
    void BrowseButton64Pressed();

    // The folder chooser (title, message, start folder) -> the chosen folder, or empty when cancelled.
    std::function<QString(const QString& title, const QString& message, const QString& start)> chooseFolder;

    void WillChange(const QString& name);
    void DidChange(const QString& name);

signals:
    void willChange(const QString& name);
    void didChange(const QString& name);

private:
    void LoadCustomInstallView();
    void SwitchTo(QWidget* incoming);
    void Browse(bool is64);
    void Refresh(const QString& name);
    HostPtr Chosen() const;
    bool ChosenIsCustom() const;

    HostsModel& model;
    SetupController* mainController = nullptr;
    QPointer<QStackedWidget> page;  // owned by the window once it is shown there
    QWidget* listView = nullptr;
    QListWidget* hostList = nullptr;
    QPushButton* customInstallButton = nullptr;
    QWidget* customInstallView = nullptr;
    QWidget* currentView = nullptr;
    QCheckBox* box32 = nullptr;
    QCheckBox* box64 = nullptr;
    QCheckBox* boxScripts = nullptr;
    QLineEdit* field32 = nullptr;
    QLineEdit* field64 = nullptr;
    bool installScriptsAndPanels = false;
    bool installPlugin = true;
    bool installPlugin64 = false;
};
