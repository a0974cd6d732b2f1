/*
 * Runs the installer window, where step 0 shows the licence, 1 the hosts, 2 the copy and 3 the
 * finish. Unless it quits, a button press goes through ForwardPressed or BackwardPressed to
 * SetCurrentStep, which asks the page's controller for leave, swaps the page and hands control to
 * the controller of the new one. Values reach the screen by name: WillChange and DidChange bracket
 * a change, and DidChange calls Refresh, which reads the value again and sets the matching
 * control. These methods share currentStep and the maps that AddStep fills.
 */
#include "installer/SetupController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "installer/HostsController.h"
#include "installer/Localization.h"
#include "installer/Pages.h"

// The label starts one row height from the left, at x = 24, which leaves a 24 by 24 square for the
// dot that paintEvent draws.
StepIndicator::StepIndicator(QWidget* parent) : QWidget(parent), label(new QLabel(this))
{
    label->setObjectName("stepIndicatorLabel");
    label->move(RowHeight(), 0);
    setFixedHeight(RowHeight());
}

void StepIndicator::PlaceInParentView(QWidget* parent, const QPoint& placement)
{
    setParent(parent);
    move(placement);
    resize(parent->width(), RowHeight());
    // In the 160-pixel step column the label gets 160 - 24 = 136 pixels; qMax keeps the width from
    // going negative in a parent narrower than the dot's square.
    label->resize(qMax(0, parent->width() - RowHeight()), RowHeight());
    // Changing the parent hid the widget, so it has to be shown again.
    show();
    SetCurrentStep(false);
}

void StepIndicator::SetText(const QString& text) { label->setText(text); }

void StepIndicator::SetCurrentStep(bool current_)
{
    current = current_;
    QFont font = label->font();
    font.setBold(current);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, current ? Qt::black : Qt::gray);
    label->setPalette(palette);
    // The label repaints itself after a font or palette change; the dot is drawn by this widget
    // and needs its own repaint.
    update();
}

void StepIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(current ? QColor(40, 110, 220) : QColor(170, 170, 170));
    // With a row height of 24 the dot is 12 pixels wide and starts at (24 - 12) / 2 = 6, centred
    // in its square.
    const int d = RowHeight() / 2;
    painter.drawEllipse(QRect((RowHeight() - d) / 2, (RowHeight() - d) / 2, d, d));
}

// The window keeps `operations_` by reference, so the caller must keep it alive as long as the
// window; the roots are copied.
SetupController::SetupController(const InstallRoots& roots_, FileOperations& operations_,
                                 std::function<std::unique_ptr<PrivilegedRunner>()> runnerFactory_, QWidget* parent)
    : QMainWindow(parent), roots(roots_), operations(operations_), runnerFactory(std::move(runnerFactory_))
{
    setObjectName("SetupController");
    // closeEvent may turn the close() down, but quit() is called either way, so the Quit menu
    // entry checks CopyInProgress() before it calls this.
    terminate = [this] {
        close();
        QCoreApplication::quit();
    };

    // The models and controllers of steps 0 to 2; the host model already looks for the installed hosts.
    licenseModel = std::make_unique<LicenseModel>();
    licenseController = std::make_unique<LicenseController>();
    installFilesModel = std::make_unique<InstallFilesModel>();
    installFilesController = std::make_unique<InstallFilesController>();
    hostsModel = std::make_unique<HostsModel>(roots);
    hostsController = std::make_unique<HostsController>(*hostsModel);

    continueString = Localization::Text("continue", "Localizable", "can't find");
    quitString = Localization::Text("quit");
    installAgain = Localization::Text("install_again");
    goBack = Localization::Text("go_back");
    finishString = Localization::Text("finish");
    goForwardText = continueString;
    goBackwardsText = quitString;

    // Needs everything above: it registers these controllers and models, and its first
    // SetCurrentStep puts quitString and continueString on the buttons.
    AwakeFromNib();
}

// The row signal is cut first, so that a row change during the teardown of the list does not reach
// HostChosen. takeCentralWidget hands over ownership, and deleting that widget deletes the pages
// in the stacked widget. Left to the base class, this would happen after the unique_ptr members
// are gone.
SetupController::~SetupController()
{
    // The pages go while the controllers and models they report to still live.
    hostsController->HostList()->disconnect(this);
    delete takeCentralWidget();
}

std::unique_ptr<PrivilegedRunner> SetupController::MakeRunner() const
{
    // The default runner expects the helper beside the installer's own program file, so the two
    // must be installed in the same folder.
    if (runnerFactory) return runnerFactory();
    return std::make_unique<PkexecRunner>(QCoreApplication::applicationDirPath() + "/silvane3-installer-helper");
}

// Builds the widgets, connects them, registers the steps and then enters step 0. The order
// matters: SetCurrentStep can select only a page that is already in the stacked widget, and
// Refresh writes to the labels and buttons without testing them for null.
void SetupController::AwakeFromNib()
{
    // The window the interface file would give.
    auto* central = new QWidget(this);
    central->setObjectName("mainWindowContent");
    auto* outer = new QHBoxLayout(central);
    stepIndicatorView = new QWidget(central);
    stepIndicatorView->setObjectName("stepIndicatorView");
    stepIndicatorView->setFixedSize(160, 4 * StepIndicator::RowHeight());
    auto* column = new QVBoxLayout;
    column->addWidget(stepIndicatorView);
    column->addStretch();
    outer->addLayout(column);
    auto* right = new QVBoxLayout;
    mainLabel = new QLabel(central);
    mainLabel->setObjectName("mainLabel");
    QFont bold = mainLabel->font();
    bold.setBold(true);
    bold.setPointSize(14);
    mainLabel->setFont(bold);
    informativeLabel = new QLabel(central);
    informativeLabel->setObjectName("informativeText");
    informativeLabel->setWordWrap(true);
    dynamicView = new QStackedWidget(central);
    dynamicView->setObjectName("dynamicView");
    auto* buttons = new QHBoxLayout;
    backwardButton = new QPushButton(central);
    backwardButton->setObjectName("backwardButton");
    forwardButton = new QPushButton(central);
    forwardButton->setObjectName("forwardButton");
    forwardButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(backwardButton);
    buttons->addWidget(forwardButton);
    right->addWidget(mainLabel);
    right->addWidget(informativeLabel);
    right->addWidget(dynamicView, 1);
    right->addLayout(buttons);
    outer->addLayout(right, 1);
    setCentralWidget(central);
    connect(forwardButton, &QPushButton::clicked, this, [this] { ForwardPressed(); });
    connect(backwardButton, &QPushButton::clicked, this, [this] { BackwardPressed(); });

    auto* menu = menuBar()->addMenu(Localization::ProductName());
    menu->setObjectName("applicationMenu");
    QAction* about = menu->addAction(AboutMenuText());
    about->setObjectName("aboutAction");
    QAction* hide = menu->addAction(HideMenuText(), this, [this] { showMinimized(); });
    hide->setObjectName("hideAction");
    QAction* quit = menu->addAction(QuitMenuText(), this, [this] {
        if (!CopyInProgress() && terminate) terminate();
    });
    quit->setObjectName("quitAction");

    // The page views.
    auto* licenseView = new QTextEdit;
    licenseView->setObjectName("licenseView");
    licenseView->setReadOnly(true);  // the licence refuses every edit
    auto* copyView = new QWidget;
    copyView->setObjectName("installFilesView");
    auto* finishView = new QWidget;
    finishView->setObjectName("finishView");
    for (QWidget* v : {static_cast<QWidget*>(licenseView), hostsController->PageView(), copyView, finishView})
        dynamicView->addWidget(v);
    // Row changes that ReloadHostList causes are dropped here, so that refilling the list does not
    // count as a choice.
    connect(hostsController->HostList(), &QListWidget::currentRowChanged, this, [this](int row) {
        if (!refreshingHostList) HostChosen(row);
    });
    connect(hostsController->CustomInstallButton(), &QPushButton::clicked, this,
            [this] { SubViewButtonPress(hostsController->CustomInstallButton()); });
    // These connect signal to signal. A name announced by the hosts controller is passed on to
    // listeners but does not go through DidChange, so Refresh does not run for it.
    connect(hostsController.get(), &HostsController::willChange, this, &SetupController::willChange);
    connect(hostsController.get(), &HostsController::didChange, this, &SetupController::didChange);

    AddStep(licenseView, licenseController.get(), licenseModel.get(), 0);
    AddStep(copyView, installFilesController.get(), installFilesModel.get(), 2);
    AddStep(hostsController->PageView(), hostsController.get(), hostsModel.get(), 1);
    finishController = std::make_unique<FinishController>();
    finishModel = std::make_unique<FinishModel>();
    AddStep(finishView, finishController.get(), finishModel.get(), 3);

    dynamicView->setCurrentWidget(licenseView);
    // currentStep is 0 already, so the direction is 0 and CanProceed is not asked. The call still
    // sets the button texts and, unless the controller branches, marks the first indicator and
    // calls DidEnter.
    SetCurrentStep(0);
    const QList<HostPtr> found = FoundHosts();
    if (!found.isEmpty()) SetChosenHost(found.first());
    // The values have not changed; announcing them makes Refresh fill controls that no earlier
    // call has filled, such as the window title and the licence text.
    for (const char* name : {"licenseText", "foundHosts", "informativeText", "copyInProgress", "windowTitle"}) {
        WillChange(name);
        DidChange(name);
    }
    resize(720, 480);
    // Centres the window: on a free area of 1920 by 1080 at the origin, (959, 539) - (359, 239)
    // puts the top left corner at (600, 300).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Ties a page, its controller and its model to a step number. The maps own nothing: the window's
// unique_ptr members keep the controllers and models, and the indicator passes to
// stepIndicatorView when it is placed there. Step 2, for example, lands at y = 2 * 24 = 48.
void SetupController::AddStep(QWidget* view, SetupStepController* controller, SetupStepModel* model, int step)
{
    views.insert(step, view);
    controllers.insert(step, controller);
    models.insert(step, model);
    auto* indicator = new StepIndicator;
    indicator->setObjectName(QString("stepIndicator%1").arg(step));
    // Step 0 on top and each later step below it, whatever the order of registration.
    indicator->PlaceInParentView(stepIndicatorView, QPoint(0, step * StepIndicator::RowHeight()));
    indicator->SetText(model ? model->StepIndicatorLabelText() : QString());
    indicators.insert(step, indicator);
}

// Leaves the current page for `step`. The current controller can refuse through CanProceed, or
// keep the move inside its own page through WillBranch; in neither case does this method change
// currentStep.
void SetupController::SetCurrentStep(int step)
{
    // The cast turns a negative step into a huge number, so one comparison covers both ends: -1
    // becomes 4294967295 and stops the program, while 0 to 4 pass.
    if (static_cast<unsigned>(step) > 4u)
        qFatal("Assertion \"false\" failed in -[SetupController setCurrentStep:] (installer/SetupController): step %d",
               step);
    const int direction = step - currentStep;
    SetupStepController* current = controllers.value(currentStep);
    // Returning before the first WillChange means that a refused move leaves no announcement
    // without its DidChange.
    if (step != currentStep && current && !current->CanProceed(direction)) return;

    static const char* const kNames[] = {"enableForward", "enableBackward", "mainLabelText", "informativeText",
                                         "successfulInstall"};
    for (const char* name : kNames) WillChange(name);

    if (current && current->WillBranch(direction)) {
        current->ProceedInBranch(direction);
    } else {
        const int old = currentStep;
        if (QWidget* incoming = views.value(step)) dynamicView->setCurrentWidget(incoming);
        // The old row is switched off before the new one is switched on. When a step is entered
        // again, as at start-up, both are the same row, and it must end up marked.
        if (StepIndicator* i = indicators.value(old)) i->SetCurrentStep(false);
        if (StepIndicator* i = indicators.value(step)) i->SetCurrentStep(true);
        // Set before DidProceed and DidEnter, so that both see the new step and a nested
        // SetCurrentStep starts from it: a move from 2 to 3 then has direction 1.
        currentStep = step;
        if (current) current->DidProceed(direction);
        // The copy page moves on to the final page from inside this call.
        if (SetupStepController* entered = controllers.value(step))
            entered->DidEnter(models.value(step), views.value(step), this, direction);
    }

    for (const char* name : kNames) DidChange(name);

    WillChange("goForwardText");
    WillChange("goBackwardsText");
    // Goes by currentStep and not by `step`. If the copy page has moved on to 3 during DidEnter,
    // the outer call for step 2 still finishes here, and must set finishString and installAgain
    // again instead of the texts for step 2.
    if (currentStep == 0) {
        goBackwardsText = quitString;
        backAction = BackAction::Quit;
    } else {
        goBackwardsText = goBack;
        backAction = BackAction::Previous;
    }
    goForwardText = continueString;
    forwardAction = ForwardAction::Next;
    if (currentStep == 3) {
        goBackwardsText = installAgain;
        backAction = BackAction::Initial;
        goForwardText = finishString;
        forwardAction = ForwardAction::Quit;
    }
    DidChange("goForwardText");
    DidChange("goBackwardsText");
}

// Returns to the hosts by way of the licence step. From step 3 the directions are -3 and then 1;
// if the first move is refused, the second is tried from step 3 with direction -2.
void SetupController::InitialView()
{
    SetCurrentStep(0);
    SetCurrentStep(1);
}

void SetupController::ForwardPressed()
{
    // Qt does not support exceptions that leave a slot, so one thrown by a page's controller is
    // logged here instead.
    try {
        if (forwardAction == ForwardAction::Quit) {
            if (terminate) terminate();
        } else {
            NextView();
        }
    } catch (const std::exception& e) {
        qWarning("installer: %s", e.what());
    }
}

void SetupController::BackwardPressed()
{
    try {
        switch (backAction) {
        case BackAction::Quit:
            if (terminate) terminate();
            break;
        case BackAction::Previous: PreviousView(); break;
        case BackAction::Initial: InitialView(); break;
        }
    } catch (const std::exception& e) {
        qWarning("installer: %s", e.what());
    }
}

// `row` indexes FoundHosts(), the order in which ReloadHostList adds the rows; -1, sent when no
// row is current, is ignored. The name chosenHost is not announced, because Refresh would then
// rebuild the list in the middle of its own row signal.
void SetupController::HostChosen(int row)
{
    const QList<HostPtr> found = FoundHosts();
    if (row < 0 || row >= found.size()) return;
    WillChange("enableForward");
    installFilesModel->SetChosenHost(found[row]);
    DidChange("enableForward");
}

void SetupController::SubViewButtonPress(QObject* sender)
{
    // The press goes to the controller of the current step, whichever page the button sits on, and
    // is dropped if that controller does not answer presses.
    SetupStepController* c = controllers.value(currentStep);
    if (c && c->AnswersButtonPressed()) c->ButtonPressed(sender);
}

HostPtr SetupController::ChosenHost() const { return installFilesModel->ChosenHost(); }

// A null host or the one already chosen changes nothing and announces nothing, so this method
// cannot clear a choice. Otherwise the list is rebuilt with the new host selected.
void SetupController::SetChosenHost(const HostPtr& host)
{
    if (!host || host == ChosenHost()) return;
    WillChange("chosenHost");
    WillChange("enableForward");
    installFilesModel->SetChosenHost(host);
    DidChange("enableForward");
    DidChange("chosenHost");
}

QList<HostPtr> SetupController::FoundHosts() const { return hostsModel->FoundHosts(); }

// The host has to be in the model before it is chosen: announcing chosenHost reloads the list,
// which looks up the host's row among the found hosts. The closing foundHosts also covers a host
// that was chosen already, for which SetChosenHost stays silent.
void SetupController::CustomHostAdded(const HostPtr& host)
{
    WillChange("foundHosts");
    hostsModel->AddHostAtRuntime(host);
    SetChosenHost(host);
    DidChange("foundHosts");
}

bool SetupController::SuccessfulInstall() const { return installFilesController->SuccessfulInstall(); }
// A running copy is recognised by the copy page's controller not allowing Forward, whichever page
// is on show. closeEvent and the Quit menu entry depend on this, so a change to that EnableForward
// also changes when the window can be closed.
bool SetupController::CopyInProgress() const { return !installFilesController->EnableForward(); }

QString SetupController::WindowTitle() const
{
    return Localization::Format(Localization::Text("main_wnd_title_fmt"), Localization::ProductName());
}
QString SetupController::HideMenuText() const
{
    return Localization::Format(Localization::Text("hide_window_menu_fmt"), Localization::ProductName());
}
QString SetupController::QuitMenuText() const
{
    return Localization::Format(Localization::Text("quit_menu_fmt"), Localization::ProductName());
}
QString SetupController::AboutMenuText() const
{
    return Localization::Format(Localization::Text("about_menu_fmt"), Localization::ProductName());
}
QString SetupController::CustomInstallButtonText() const { return Localization::Text("custom_install_button"); }

bool SetupController::EnableForward() const
{
    const SetupStepController* c = controllers.value(currentStep);
    return c && c->EnableForward();
}

bool SetupController::EnableBackward() const
{
    const SetupStepController* c = controllers.value(currentStep);
    return c && c->EnableBackward();
}

QString SetupController::MainLabelText() const
{
    const SetupStepModel* model = models.value(currentStep);
    if (!model) return "???";
    try {
        const QString text = model->MainLabelText();
        return text.isNull() ? QString("nil!!!") : text;
    } catch (...) {
        return "No text in your setup step model???";
    }
}

QString SetupController::InformativeText() const
{
    const SetupStepModel* model = models.value(currentStep);
    if (!model) return QString("");
    const QString text = model->InformativeText();
    return text.isNull() ? QString("") : text;
}

QString SetupController::LicenseText() const
{
    if (!licenseModel || !licenseModel->hasLicenseText) return "nil";
    return licenseModel->licenseText;
}

void SetupController::WillChange(const QString& name) { emit willChange(name); }

// The control is refreshed before the signal goes out, so a listener to didChange finds it already
// showing the new value.
void SetupController::DidChange(const QString& name)
{
    Refresh(name);
    emit didChange(name);
}

// Refills the list from the model and selects the chosen host again. The flag must cover the whole
// refill, because clearing, adding and selecting can each emit a row change. indexOf gives -1 when
// the chosen host is not in the list, which leaves no row selected.
void SetupController::ReloadHostList()
{
    QListWidget* list = hostsController->HostList();
    refreshingHostList = true;
    list->clear();
    const QList<HostPtr> found = FoundHosts();
    for (const HostPtr& h : found) list->addItem(h->hostName);
    list->setCurrentRow(found.indexOf(ChosenHost()));
    refreshingHostList = false;
}

// Sets the control that shows the named value. A name without a branch here, such as
// successfulInstall, touches no control and reaches listeners through the signal alone.
void SetupController::Refresh(const QString& name)
{
    if (name == "windowTitle") {
        setWindowTitle(WindowTitle());
    } else if (name == "mainLabelText") {
        mainLabel->setText(MainLabelText());
    } else if (name == "informativeText") {
        informativeLabel->setText(InformativeText());
    } else if (name == "enableForward") {
        forwardButton->setEnabled(EnableForward());
    } else if (name == "enableBackward") {
        backwardButton->setEnabled(EnableBackward());
    } else if (name == "goForwardText") {
        forwardButton->setText(goForwardText);
    } else if (name == "goBackwardsText") {
        backwardButton->setText(goBackwardsText);
    } else if (name == "licenseText") {
        if (auto* view = qobject_cast<QTextEdit*>(views.value(0))) view->setPlainText(LicenseText());
    } else if (name == "foundHosts" || name == "chosenHost") {
        ReloadHostList();
    } else if (name == "copyInProgress") {
        forwardButton->setEnabled(EnableForward());
        backwardButton->setEnabled(EnableBackward());
    }
}

void SetupController::closeEvent(QCloseEvent* event)
{
    // Closing during the copy would leave a half-made install behind.
    if (CopyInProgress()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
