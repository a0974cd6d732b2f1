/*
 * The launcher window gathers image file names from a file dialog, from drops and from a shared
 * memory segment, then runs one filter over them. A filter button leads through RunFromButton to
 * launchFilter, which loads a first readable image, shows the filter's dialog and, once that is
 * accepted, renders through the adapter. Its signals drive a state machine (idle, dialog,
 * processing, final) that shows, hides and enables the controls; reaching the final state quits
 * the application. The rendering flag is shared with closeEvent, which turns a close during a
 * render into a cancel request. The controls must exist before the states, since the states hold
 * pointers to them.
 */
#include "standalone/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSharedMemory>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>
#include <exception>

#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"

namespace {

const char* const kBrowseDirKey = "BrowseDir";
// The single-instance segment's payload never exceeds this.
constexpr int kSegmentBytes = 1048576;

// The default for fileChooser, which OnBrowseClicked calls; a dismissed dialog gives an empty
// list.
QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

// Releases the filter on every way out of a run.
struct FilterHolder {
    IGeneralFilter* filter;
    // The pointer is null when CreateGeneralFilter made nothing, and launchFilter's early return
    // still runs this destructor.
    ~FilterHolder()
    {
        if (filter) DeleteGeneralFilter(filter);
    }
};

}  // namespace

MainWindow::MainWindow(std::unique_ptr<LauncherAdapter> adapter_)
    : StandaloneHostWindow(nullptr), machine(nullptr), adapter(std::move(adapter_)), fileChooser(ChooseFiles)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    InitControls();
    setAcceptDrops(true);
    setWindowTitle(BaseGraphicsApplication::GetProductName());
    connect(&clientTimer, &QTimer::timeout, this, &MainWindow::CheckForClients);
    InitStateMachine();
}

MainWindow::~MainWindow()
{
    machine.stop();
    delete segment;
}

void MainWindow::InitControls()
{
    browseButton = new QPushButton(tr("Add Files..."));
    browseButton->setObjectName(QStringLiteral("AddFilesButton"));
    browseButton->setMinimumSize(50, 0);
    browseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(browseButton, &QPushButton::clicked, this, &MainWindow::OnBrowseClicked);

    fileList = new QListWidget;
    fileList->setObjectName(QStringLiteral("FileList"));
    fileList->setMinimumSize(400, 250);

    batchLabel = new QLabel;
    batchLabel->setObjectName(QStringLiteral("BatchLabel"));
    batchProgress = new QProgressBar;
    batchProgress->setObjectName(QStringLiteral("BatchProgress"));
    batchProgress->setTextVisible(false);
    // A maximum of 1 also means "no batch" to cancelRender, which asks for confirmation only above
    // 1.
    batchProgress->setRange(0, 1);

    imageLabel = new QLabel;
    imageLabel->setObjectName(QStringLiteral("ImageLabel"));
    imageProgress = new QProgressBar;
    imageProgress->setObjectName(QStringLiteral("ImageProgress"));
    imageProgress->setTextVisible(false);

    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setToolTip(tr("Click to cancel the render operation."));
    // The shortcut works only while the button is visible, so Escape does nothing here in the idle
    // and dialog states.
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelRender);

    auto* filesLabel = new QLabel(tr("Files to process:"));
    filesLabel->setObjectName(QStringLiteral("FilesLabel"));

    // The widgets are created without a parent; setLayout and setCentralWidget below hand them to
    // the window, which deletes them with itself.
    auto* layout = new QVBoxLayout;
    layout->addWidget(browseButton);
    layout->addWidget(filesLabel);
    layout->addWidget(fileList);
    layout->addWidget(batchLabel);
    layout->addWidget(batchProgress);
    layout->addWidget(imageLabel);
    layout->addWidget(imageProgress);
    layout->addWidget(cancelButton);

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("CentralWidget"));
    central->setLayout(layout);
    setCentralWidget(central);
}

// Builds the run's one-way path: idle, dialog, perhaps processing, then final. No transition leads
// back to idle, so a window carries out one run.
void MainWindow::InitStateMachine()
{
    idleState = new QState;
    idleState->setObjectName(QStringLiteral("Idle"));
    dialogState = new QState;
    dialogState->setObjectName(QStringLiteral("Dialog"));
    processingState = new QState;
    processingState->setObjectName(QStringLiteral("Processing"));
    finalState = new QFinalState;
    finalState->setObjectName(QStringLiteral("Final"));

    // Qt does not restore a property when a state is left unless told to, so a value set here
    // holds until another state assigns it. A control that differs between states therefore needs
    // a value in both.
    idleState->assignProperty(browseButton, "enabled", true);
    idleState->assignProperty(fileList, "enabled", true);
    idleState->assignProperty(batchLabel, "visible", false);
    idleState->assignProperty(batchProgress, "visible", false);
    idleState->assignProperty(imageLabel, "visible", false);
    idleState->assignProperty(imageProgress, "visible", false);
    idleState->assignProperty(cancelButton, "visible", false);

    dialogState->assignProperty(browseButton, "enabled", false);
    dialogState->assignProperty(fileList, "enabled", true);
    dialogState->assignProperty(batchLabel, "visible", false);
    dialogState->assignProperty(batchProgress, "visible", false);
    dialogState->assignProperty(imageLabel, "visible", false);
    dialogState->assignProperty(imageProgress, "visible", false);
    dialogState->assignProperty(cancelButton, "visible", false);

    // The batch label and bar are left to the render, which shows them for more than one file.
    processingState->assignProperty(browseButton, "enabled", false);
    processingState->assignProperty(fileList, "enabled", true);
    processingState->assignProperty(imageLabel, "visible", true);
    processingState->assignProperty(imageProgress, "visible", true);
    processingState->assignProperty(cancelButton, "visible", true);

    // A signal without a transition from the current state is ignored. RunFromButton relies on
    // this when it emits two signals after an exception.
    idleState->addTransition(this, &MainWindow::filterDialogInvoked, dialogState);
    dialogState->addTransition(this, &MainWindow::imageLoadingFailed, finalState);
    dialogState->addTransition(this, &MainWindow::filterDialogAccepted, processingState);
    dialogState->addTransition(this, &MainWindow::filterDialogCanceled, finalState);
    dialogState->addTransition(this, &MainWindow::filterDialogFailed, finalState);
    processingState->addTransition(this, &MainWindow::imageProcessingDone, finalState);

    machine.addState(idleState);
    machine.addState(dialogState);
    machine.addState(processingState);
    machine.addState(finalState);
    machine.setInitialState(idleState);
    // The machine emits finished on entering its top-level final state, and that ends the event
    // loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(&machine, &QStateMachine::finished, app, &QCoreApplication::quit);
    // The machine enters idle only once the event loop runs, so assignments that a derived
    // constructor adds to the states after this call still take effect.
    machine.start();
}

void MainWindow::Critical(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("LauncherMessage"));
    box.exec();
}

// One whole run, from the file list to the render. Without files it returns before any signal, so
// the window stays idle and can be used again. Exceptions from the adapter or the filter, other
// than those of the render, are left to RunFromButton.
void MainWindow::launchFilter(int filterIndex)
{
    if (fileNames.isEmpty()) {
        Critical(tr("No images to process. Select an image and try again."));
        return;
    }
    // Takes the names still waiting in the segment before the list goes to the adapter, then drops
    // the segment; from then on CheckForClients returns at its null check.
    if (segment) {
        clientTimer.stop();
        CheckForClients();
        delete segment;
        segment = nullptr;
    }

    emit filterDialogInvoked();
    adapter->setFileNameList(fileNames);

    bool loaded = false;
    bool someFailed = false;
    // Stops at the first image that loads, which becomes the one the dialog opens with. With three
    // files of which the first is unreadable, index 0 sets someFailed, index 1 sets loaded, and
    // index 2 is not tried here; the run goes on after a warning.
    for (int i = 0; i < adapter->NumberOfFiles(); ++i) {
        if (adapter->SetCurrentImage(i, false)) {
            adapter->LaunchImagePyramidBuilding();
            loaded = true;
            break;
        }
        someFailed = true;
    }
    if (!loaded) {
        // Shown before the machine moves on: the final state quits, which would close the box unread.
        Critical(tr("One or more errors occurred while reading images.  No images were able to be loaded, so the "
                    "operation cannot continue."));
        emit imageLoadingFailed();
        return;
    }
    if (someFailed) Critical(tr("One or more errors occurred while reading images."));

    // Created only after an image has been loaded. The holder lives to the end of the function, so
    // the filter outlasts both its dialog and the render.
    FilterHolder holder{CreateGeneralFilter(adapter->Host(), filterIndex)};
    if (!holder.filter) {
        Critical(tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        emit filterDialogFailed();
        return;
    }

    const int dialogResult = holder.filter->RunUserInterface();
    switch (dialogResult) {
    case 0: {
        // The processing state comes first, so that the progress bar and Cancel button are up for
        // the render; renderStarted then makes closeEvent refuse to close the window.
        emit filterDialogAccepted();
        renderStarted();
        int result = KV_RESULT_GENERAL_ERROR;
        // A throwing render is turned into a result code and so ends like any failed one: message
        // first, then renderFinished.
        try {
            result = adapter->Render(holder.filter);
        } catch (...) {
            result = KV_RESULT_GENERAL_ERROR;
        }
        // Cleared before the message box, so that a close request arriving while it is open no
        // longer counts as a cancel.
        rendering = false;
        // An aborted render gets no message, as the user asked for it.
        if (result != KV_RESULT_SUCCESS && result != KV_RESULT_ABORTED) Critical(tr("The operation failed."));
        renderFinished(KvResult(result));
        break;
    }
    case 1:
        emit filterDialogCanceled();
        break;
    case -1:
        Critical(tr("The operation failed."));
        emit filterDialogFailed();
        break;
    default:
        // Out of memory: the run stays in the dialog state; closing the window ends the application.
        break;
    }
}

void MainWindow::RunFromButton(int filterIndex)
{
    // Exceptions must not reach the event loop: a run that throws ends as a failed one.
    try {
        launchFilter(filterIndex);
    } catch (...) {
        rendering = false;
        Critical(tr("The operation failed."));
        // The run may have thrown in either state: the dialog state answers the first signal, the
        // processing state the second. If it threw while still idle, neither has a transition and
        // the window stays open.
        emit filterDialogFailed();
        emit imageProcessingDone();
    }
}

bool MainWindow::SendToServerIfPresent() { return false; }

// Names from the dialog, drops and the segment all come through here, which keeps the list passed
// to the adapter and the one on screen in the same order. Duplicates are kept.
void MainWindow::fileAdded(QString fileName)
{
    fileNames.append(fileName);
    fileList->addItem(fileName);
}

QStringList MainWindow::GetFileNames() { return fileNames; }

// Collects names left in the shared segment as a serialised QStringList. Reading and clearing
// happen under one lock, so a name written in between cannot be lost. If the lock fails, nothing
// is taken and a later call can try again.
void MainWindow::CheckForClients()
{
    if (!segment || !segment->lock()) return;
    // A segment can be larger than the size asked for, so the copy is capped at 1048576 bytes.
    QByteArray bytes(static_cast<const char*>(segment->constData()), qMin<qsizetype>(segment->size(), kSegmentBytes));
    QStringList names;
    {
        QDataStream in(bytes);
        in >> names;
    }
    for (const QString& name : names) fileAdded(name);
    // An empty list goes back in, or the next call would add the same names again. It serialises
    // to a 4-byte count of 0; overwriting those first bytes is enough, because a reader takes the
    // count before any names.
    QByteArray empty;
    {
        QDataStream out(&empty, QIODevice::WriteOnly);
        out << QStringList();
    }
    if (empty.size() <= segment->size()) memcpy(segment->data(), empty.constData(), empty.size());
    segment->unlock();
}

// The states assign only this button's "enabled" property, not "visible", so it stays hidden
// through later state changes.
void MainWindow::HideBrowseButton()
{
    if (browseButton) browseButton->hide();
}

// Goes through closeEvent, so during a render this asks to cancel instead of closing.
void MainWindow::totallyFinished() { close(); }

void MainWindow::OnBrowseClicked()
{
    QSettings settings;
    const QString folder = settings.value(QString::fromLatin1(kBrowseDirKey), QString()).toString();
    const QStringList chosen =
        fileChooser(this, tr("Open File"), folder, QStringLiteral("TIFF Images(*.tif *.tiff *jpg *jpeg)"));
    // A dismissed dialog leaves both the list and the remembered folder as they were.
    if (chosen.isEmpty()) return;
    settings.setValue(QString::fromLatin1(kBrowseDirKey), QFileInfo(chosen.first()).absolutePath());
    for (const QString& name : chosen) fileAdded(name);
}

// Reached from the Cancel button and from closeEvent. It only sets a flag and stops nothing
// itself. With a batch maximum of 1 the flag is set at once; with 5 the user must first confirm,
// and any answer but Yes lets the render go on.
void MainWindow::cancelRender()
{
    if (batchProgress->maximum() > 1) {
        const auto answer =
            QMessageBox::question(this, BaseGraphicsApplication::GetProductName(),
                                  tr("Are you sure you want to cancel?"), QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes);
        if (answer != QMessageBox::Yes) return;
    }
    cancelRequested = true;
}

void MainWindow::renderStarted() { rendering = true; }

// The result is not used: success, abort and failure leave the processing state by the same
// signal, and launchFilter has already shown any error.
void MainWindow::renderFinished(KvResult)
{
    rendering = false;
    emit imageProcessingDone();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Once the run is over the window closes as usual: quitting asks every window to close.
    if (!rendering) {
        StandaloneHostWindow::closeEvent(event);
        return;
    }
    // The window stays open even if the cancel is confirmed; it goes when the render has returned
    // and the final state quits.
    event->ignore();
    cancelRender();
}

// Qt delivers the drop only if the drag was accepted here; text/uri-list is the type behind the
// hasUrls check in dropEvent.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        for (const QUrl& url : event->mimeData()->urls()) {
            // Empty for a URL that is not a local file. Dropping a TIFF, a folder and a web link
            // together adds one name: the link is skipped here, the folder by the isFile check
            // below.
            const QString path = url.toLocalFile();
            if (path.isEmpty()) continue;
            const QFileInfo info(path);
            if (info.exists() && info.isFile()) fileAdded(path);
        }
    }
    event->acceptProposedAction();
}

// Adds two filter buttons to the layout and states that the base constructor has already built.
Silvane3MainWindow::Silvane3MainWindow(std::unique_ptr<LauncherAdapter> adapter) : MainWindow(std::move(adapter))
{
    blackAndWhiteButton = new QPushButton(tr("Black and White"));
    blackAndWhiteButton->setObjectName(QStringLiteral("BlackAndWhiteButton"));
    colorFilmButton = new QPushButton(tr("Color Film"));
    colorFilmButton->setObjectName(QStringLiteral("ColorFilmButton"));
    for (QPushButton* b : {blackAndWhiteButton, colorFilmButton}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setMinimumSize(150, 0);
        centralWidget()->layout()->addWidget(b);
        centralWidget()->layout()->setAlignment(b, Qt::AlignHCenter);
    }
    connect(blackAndWhiteButton, &QPushButton::clicked, this, &Silvane3MainWindow::OnBlackAndWhiteSelected);
    connect(colorFilmButton, &QPushButton::clicked, this, &Silvane3MainWindow::OnColorFilmSelected);

    for (QPushButton* b : {blackAndWhiteButton, colorFilmButton}) {
        idleState->assignProperty(b, "visible", true);
        // With both buttons hidden once a run begins, a second run cannot be started from them
        // while the dialog or render is processing events.
        dialogState->assignProperty(b, "visible", false);
        processingState->assignProperty(b, "visible", false);
    }
    // A keyboard user starts the first filter with Space.
    blackAndWhiteButton->setFocus();
}

// The number is passed on unchanged to CreateGeneralFilter and selects the filter, so it must
// match that function's numbering.
void Silvane3MainWindow::OnBlackAndWhiteSelected() { RunFromButton(0); }

void Silvane3MainWindow::OnColorFilmSelected() { RunFromButton(1); }
