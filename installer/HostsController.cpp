/*
 * Runs the host page as a stack of two views, the list and a custom-install view that is built on
 * first need. DidEnter has to come first, because it stores the main controller through which the
 * chosen host is reached. Ticks, typed text and the folder chooser change the flags kept here or
 * the folders in the shared host object, and observers hear of it through WillChange and
 * DidChange. DidProceed finally copies the build flags to a custom host and saves its folders.
 */
#include "installer/HostsController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include "installer/HostDiscovery.h"
#include "installer/Localization.h"
#include "installer/SetupController.h"
#include "installer/platform/PreferenceStore.h"

namespace {

// Hides plain files, links and packages in the folder chooser.
class FolderOnlyProxy : public QSortFilterProxyModel {
protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files) return true;
        return HostDiscovery::ShouldShowFolder(files->filePath(files->index(row, 0, parent)));
    }
};

QString ChooseFolderWithDialog(const QString& title, const QString& message, const QString& start)
{
    QFileDialog dialog(nullptr, title, start);
    dialog.setObjectName("browseDialog");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Must come before setProxyModel, which has no effect while a native dialog is in use.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, Localization::Text("browse_path_prompt"));
    dialog.setLabelText(QFileDialog::LookIn, message);
    dialog.setProxyModel(new FolderOnlyProxy);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

}  // namespace

HostsController::HostsController(HostsModel& model_) : model(model_)
{
    chooseFolder = ChooseFolderWithDialog;
    page = new QStackedWidget;
    page->setObjectName("hostsView");
    listView = new QWidget;
    listView->setObjectName("hostListView");
    auto* layout = new QVBoxLayout(listView);
    hostList = new QListWidget(listView);
    hostList->setObjectName("hostList");
    customInstallButton = new QPushButton(Localization::Text("custom_install_button"), listView);
    customInstallButton->setObjectName("customInstallButton");
    layout->addWidget(hostList);
    layout->addWidget(customInstallButton, 0, Qt::AlignRight);
    page->addWidget(listView);
    currentView = listView;
}

// The page has no parent until a window takes it in. If that window has already destroyed it, the
// QPointer is null and the delete does nothing.
HostsController::~HostsController() { delete page; }

HostPtr HostsController::Chosen() const { return mainController ? mainController->ChosenHost() : nullptr; }
bool HostsController::ChosenIsCustom() const
{
    const HostPtr h = Chosen();
    return h && h->IsCustom();
}

void HostsController::WillChange(const QString& name) { emit willChange(name); }
// The widgets are refreshed before the signal goes out, so a slot connected to didChange finds
// them up to date.
void HostsController::DidChange(const QString& name)
{
    Refresh(name);
    emit didChange(name);
}

void HostsController::Refresh(const QString& name)
{
    if (!customInstallView) return;
    // setText does not raise textEdited, so this does not run the handlers that write to the host.
    // The comparison avoids resetting the cursor when the text is already right.
    if (name == "customPath" && field32->text() != CustomPath()) field32->setText(CustomPath());
    if (name == "customPath64" && field64->text() != CustomPath64()) field64->setText(CustomPath64());
    if (name == "installPlugin64ForCustomInstall") box64->setChecked(installPlugin64);
}

void HostsController::DidEnter(SetupStepModel*, QWidget*, SetupController* main, int direction)
{
    mainController = main;
    // Asked before the code below can change the chosen host or currentView, since WillBranch
    // depends on both. It is true when the user comes back from a later step to a custom host
    // whose folders were on show, and that view is then shown again.
    const bool backBranch = direction < 0 && WillBranch(direction);
    bool showSubPage = false;
    if (main->FoundHosts().isEmpty()) {
        WillChange("customPath");
        WillChange("customPath64");
        WillChange("installPlugin64ForCustomInstall");
        // With no host to list, the page offers a custom host with the home folder for both
        // builds, so that the fields have a starting value.
        HostPtr custom = HostDiscovery::MakeCustomHost(QDir::homePath());
        custom->plugInPath64 = QDir::homePath();
        installPlugin64 = false;
        main->CustomHostAdded(custom);
        DidChange("customPath");
        DidChange("customPath64");
        DidChange("installPlugin64ForCustomInstall");
        showSubPage = true;
    } else if (backBranch) {
        showSubPage = true;
    } else {
        currentView = listView;
        page->setCurrentWidget(listView);
    }
    if (showSubPage) {
        if (!customInstallView) {
            // ProceedInBranch takes its way from currentView, so this makes it go from the list to
            // the custom view and build it.
            currentView = listView;
            ProceedInBranch(1);
        } else {
            SwitchTo(customInstallView);
        }
    }
    const HostPtr chosen = Chosen();
    if (chosen && chosen->IsCustom() && !chosen->plugInPath64.isEmpty()) SetInstallPlugin64ForCustomInstall(true);
}

// Tells whether a step in this direction stays inside the page: forward from the list to the
// custom view, or back from there to the list, and only for a custom host.
bool HostsController::WillBranch(int direction)
{
    if (!ChosenIsCustom()) return false;
    if (currentView == listView) return direction > 0;
    if (currentView == customInstallView) return direction < 0;
    return false;
}

// The direction is ignored; the call flips to the view that is not on show. The notices enclose
// the switch because EnableForward depends on currentView and on installPlugin64, which may change
// here. The DidChange calls also fill the fields of a newly built view.
void HostsController::ProceedInBranch(int)
{
    WillChange("customPath");
    WillChange("customPath64");
    if (mainController) mainController->WillChange("enableForward");
    if (currentView == listView) {
        if (!customInstallView) {
            // No host is ever offered for scripts and panels, so the box starts off.
            installScriptsAndPanels = false;
            LoadCustomInstallView();
        }
        const HostPtr chosen = Chosen();
        // Set directly and not through the setter, so the box is brought in line at the end of
        // this method. The toggled handler then finds the flag already equal and returns.
        if (chosen && !chosen->PlugInPath64().isEmpty()) installPlugin64 = true;
        SwitchTo(customInstallView);
    } else {
        SwitchTo(listView);
    }
    DidChange("customPath");
    DidChange("customPath64");
    if (mainController) mainController->DidChange("enableForward");
    if (customInstallView) {
        box32->setChecked(installPlugin);
        box64->setChecked(installPlugin64);
    }
}

// The stack and currentView must move together, because WillBranch, ProceedInBranch and
// EnableForward ask currentView and not the stack.
void HostsController::SwitchTo(QWidget* incoming)
{
    page->setCurrentWidget(incoming);
    currentView = incoming;
}

// To be called only while customInstallView is null; the stack then owns the view and, with it,
// the widgets inside. The fields stay empty here and get their text from Refresh when
// ProceedInBranch sends DidChange.
void HostsController::LoadCustomInstallView()
{
    customInstallView = new QWidget;
    customInstallView->setObjectName("customInstallView");
    auto* grid = new QGridLayout(customInstallView);
    box32 = new QCheckBox(Localization::Text("custom_install_label_path"), customInstallView);
    box32->setObjectName("installPluginForCustomInstall");
    field32 = new QLineEdit(customInstallView);
    field32->setObjectName("customPath");
    auto* browse32 = new QPushButton(Localization::Text("custom_install_browse_button"), customInstallView);
    browse32->setObjectName("browseButton");
    box64 = new QCheckBox(Localization::Text("custom_install_label_path64"), customInstallView);
    box64->setObjectName("installPlugin64ForCustomInstall");
    field64 = new QLineEdit(customInstallView);
    field64->setObjectName("customPath64");
    auto* browse64 = new QPushButton(Localization::Text("custom_install_browse_button"), customInstallView);
    browse64->setObjectName("browseButton64");
    boxScripts = new QCheckBox(Localization::Text("custom_install_panels_checkbox"), customInstallView);
    boxScripts->setObjectName("installScriptsAndPanelsChosen");
    auto* explanation = new QLabel(Localization::Text("custom_install_host_label"), customInstallView);
    auto* scriptsHosts = new QListWidget(customInstallView);
    scriptsHosts->setObjectName("scriptsOrPanelsHosts");
    scriptsHosts->setEnabled(false);  // no host is offered for scripts and panels
    grid->addWidget(box32, 0, 0);
    grid->addWidget(field32, 0, 1);
    grid->addWidget(browse32, 0, 2);
    grid->addWidget(box64, 1, 0);
    grid->addWidget(field64, 1, 1);
    grid->addWidget(browse64, 1, 2);
    grid->addWidget(boxScripts, 2, 0, 1, 3);
    grid->addWidget(explanation, 3, 0, 1, 3);
    grid->addWidget(scriptsHosts, 4, 0, 1, 3);
    box32->setChecked(installPlugin);
    box64->setChecked(installPlugin64);
    boxScripts->setChecked(installScriptsAndPanels);
    page->addWidget(customInstallView);

    // Connected after the boxes got their first state, so that building the view does not run the
    // setters.
    connect(box32, &QCheckBox::toggled, this, [this](bool on) { SetInstallPluginForCustomInstall(on); });
    connect(box64, &QCheckBox::toggled, this, [this](bool on) { SetInstallPlugin64ForCustomInstall(on); });
    connect(boxScripts, &QCheckBox::toggled, this, [this](bool on) { SetInstallScriptsAndPanelsChosen(on); });
    connect(browse32, &QPushButton::clicked, this, [this] { BrowseButtonPressed(); });
    connect(browse64, &QPushButton::clicked, this, [this] { BrowseButton64Pressed(); });
    // A typed folder is the chosen host's folder, like a chosen one.
    connect(field32, &QLineEdit::textEdited, this, [this](const QString& text) {
        // With the box off the field shows an empty text instead of the host's folder, so text
        // typed then is not stored. With the box on, clearing the field is stored too and makes
        // EnableForward false.
        if (const HostPtr h = Chosen(); h && h->IsCustom() && installPlugin) {
            if (mainController) mainController->WillChange("enableForward");
            h->plugInPath = text;
            if (mainController) mainController->DidChange("enableForward");
        }
    });
    connect(field64, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const HostPtr h = Chosen(); h && h->IsCustom() && installPlugin64) {
            if (mainController) mainController->WillChange("enableForward");
            h->plugInPath64 = text;
            if (mainController) mainController->DidChange("enableForward");
        }
    });
}

// Reuses a custom host that is already listed, so that pressing the button again does not add
// another. ProceedInBranch comes last because it reads the folder of the host chosen here.
void HostsController::ButtonPressed(QObject*)
{
    if (!mainController) return;
    mainController->WillChange("chosenHost");
    mainController->WillChange("enableForward");
    HostPtr listed;
    for (const HostPtr& h : mainController->FoundHosts())
        if (h->IsCustom()) listed = h;
    if (listed) {
        WillChange("customPath");
        WillChange("customPath64");
        mainController->SetChosenHost(listed);
        DidChange("customPath");
        DidChange("customPath64");
    } else {
        const PreferenceStore preferences(mainController->Roots().UserPreferences(), HostDiscovery::PreferencesDomain);
        const QVariant saved = preferences.Value(HostDiscovery::CustomPathKey);
        // QString("") is empty but not null, so Browse takes the folder as set and DidProceed
        // stores it instead of removing the key.
        mainController->CustomHostAdded(HostDiscovery::MakeCustomHost(saved.isValid() ? saved.toString() : QString("")));
    }
    mainController->DidChange("chosenHost");
    mainController->DidChange("enableForward");
    ProceedInBranch(1);
}

// The list view never holds the user back. On the custom view each ticked build needs a folder and
// at least one box must be ticked: with both builds on and the folders "/a" and "", the answer is
// false.
bool HostsController::EnableForward() const
{
    if (currentView != customInstallView || !customInstallView) return true;
    const HostPtr h = Chosen();
    const QString p32 = h ? h->plugInPath : QString();
    const QString p64 = h ? h->PlugInPath64() : QString();
    if (installPlugin && p32.isEmpty()) return false;
    if (installPlugin64 && p64.isEmpty()) return false;
    return installPlugin || installPlugin64 || installScriptsAndPanels;
}

// Depends on the flag as well as the host: switching the build off blanks the field while the host
// keeps its folder, which shows again once the build is switched on.
QString HostsController::CustomPath() const
{
    const HostPtr h = Chosen();
    return installPlugin && h ? h->plugInPath : QString("");
}

QString HostsController::CustomPath64() const
{
    const HostPtr h = Chosen();
    return installPlugin64 && h ? h->PlugInPath64() : QString("");
}

// The early return ends the circle between box and flag, since setting the box raises toggled,
// which calls this setter. The folder is announced too, because CustomPath depends on the flag.
void HostsController::SetInstallPluginForCustomInstall(bool on)
{
    if (on == installPlugin) return;
    if (mainController) mainController->WillChange("enableForward");
    WillChange("customPath");
    installPlugin = on;
    DidChange("customPath");
    if (mainController) mainController->DidChange("enableForward");
    // Refresh has no case for this flag, so its box is set here; the 64-bit box gets its state
    // from Refresh.
    if (box32 && box32->isChecked() != on) box32->setChecked(on);
}

void HostsController::SetInstallPlugin64ForCustomInstall(bool on)
{
    if (on == installPlugin64) return;
    if (mainController) mainController->WillChange("enableForward");
    WillChange("installPlugin64ForCustomInstall");
    WillChange("customPath64");
    installPlugin64 = on;
    DidChange("customPath64");
    DidChange("installPlugin64ForCustomInstall");
    if (mainController) mainController->DidChange("enableForward");
}

void HostsController::SetInstallScriptsAndPanelsChosen(bool on)
{
    if (on == installScriptsAndPanels) return;
    if (mainController) mainController->WillChange("enableForward");
    installScriptsAndPanels = on;
    if (mainController) mainController->DidChange("enableForward");
}

void HostsController::BrowseButtonPressed() { Browse(false); }
void HostsController::BrowseButton64Pressed() { Browse(true); }

void HostsController::Browse(bool is64)
{
    const HostPtr h = Chosen();
    if (!h || !chooseFolder) return;
    const QString current = is64 ? h->plugInPath64 : h->plugInPath;
    // An empty text counts as set; only a folder never set starts at home.
    const QString start = current.isNull() ? QDir::homePath() : current;
    const QString chosen = chooseFolder(Localization::Text("browse_path_title"), Localization::Text("browse_path_msg"),
                                        start);
    if (chosen.isEmpty()) return;
    const char* name = is64 ? "customPath64" : "customPath";
    WillChange(name);
    if (mainController) mainController->WillChange("enableForward");
    (is64 ? h->plugInPath64 : h->plugInPath) = chosen;
    DidChange(name);
    if (mainController) mainController->DidChange("enableForward");
}

// The build ticks reach the host here and not earlier. The folders are saved also for a build that
// is not ticked, so they can be offered again.
void HostsController::DidProceed(int)
{
    const HostPtr h = Chosen();
    if (h && h->IsCustom() && mainController) {
        h->shouldInstallScripts = false;
        h->shouldInstallPanels = false;
        h->shouldInstallPlugIns = installPlugin;
        h->shouldInstallPlugIns64 = installPlugin64;
        PreferenceStore preferences(mainController->Roots().UserPreferences(), HostDiscovery::PreferencesDomain);
        // A null folder removes its key, while an empty one is stored. HostsModel makes a custom
        // host when either key is present, so the difference decides whether one is listed at the
        // next start.
        const auto save = [&](const char* key, const QString& value) {
            if (value.isNull())
                preferences.Remove(key);
            else
                preferences.SetValue(key, value);
        };
        save(HostDiscovery::CustomPathKey, h->plugInPath);
        save(HostDiscovery::CustomPath64Key, h->plugInPath64);
    }
}
