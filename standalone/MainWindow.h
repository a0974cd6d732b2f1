#pragma once

#include <QFinalState>
#include <QState>
#include <QStateMachine>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "image/KvResult.h"
#include "standalone/LauncherAdapter.h"
#include "standalone/StandaloneHostWindow.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSharedMemory;
class StandaloneHostAdapter;

// The launcher: collects the image files, offers one button per filter and runs one filter dialog over the files.
// Its state machine (idle, dialog, processing, final) switches the widgets between the phases of the run and
// quits the application when the run ends, so every start performs at most one run. The cancel request, the
// current file name and the progress widgets the adapter reports into are those of StandaloneHostWindow.
class MainWindow : public StandaloneHostWindow {
    Q_OBJECT

public:
    explicit MainWindow(std::unique_ptr<LauncherAdapter> adapter);
    ~MainWindow() override;

    // Runs one filter (0 Black and White, 1 Color Film) over the listed files.
    void launchFilter(int filterIndex);
    // The single-instance hand-over is switched off: every start opens its own window.
    bool SendToServerIfPresent();

    // Replaceable for tests: the multiple-selection file chooser (parent, caption, folder, filter).
    using FileChooser = std::function<QStringList(QWidget*, const QString&, const QString&, const QString&)>;
    void SetFileChooser(FileChooser chooser) { fileChooser = std::move(chooser); }

    QStateMachine& Machine() { return machine; }
    QState* IdleState() const { return idleState; }
    QState* DialogState() const { return dialogState; }
    QState* ProcessingState() const { return processingState; }
    QFinalState* FinalState() const { return finalState; }

    bool CancelRequested() const { return cancelRequested; }
    bool Rendering() const { return rendering; }
    QLabel* BatchLabel() const { return batchLabel; }
    QProgressBar* BatchProgress() const { return batchProgress; }

signals:
    void filterDialogInvoked();
    void filterDialogSucceeded();
    void filterDialogAbort();
    void imageProcessingDone();
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();
    void imageLoadingFailed();

public slots:
    void fileAdded(QString fileName);
    QStringList GetFileNames();
    void CheckForClients();
    void HideBrowseButton();

private slots:
    void totallyFinished();
    void OnBrowseClicked();
    void cancelRender();
    void renderStarted();
    void renderFinished(KvResult r);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // launchFilter for a button's slot; a run that throws ends as a failed run.
    void RunFromButton(int filterIndex);

    // The states, for the property assignments a subclass adds.
    QStateMachine machine;
    QState* idleState = nullptr;
    QState* dialogState = nullptr;
    QState* processingState = nullptr;
    QFinalState* finalState = nullptr;

private:
    void InitControls();
    void InitStateMachine();
    void Critical(const QString& text);

    std::unique_ptr<LauncherAdapter> adapter;
    QListWidget* fileList = nullptr;
    QStringList fileNames;
    QSharedMemory* segment = nullptr;
    QTimer clientTimer;
    QPushButton* browseButton = nullptr;
    bool rendering = false;
    QPushButton* cancelButton = nullptr;
    FileChooser fileChooser;
};

// The launcher with the product's two filter buttons.
class Silvane3MainWindow : public MainWindow {
    Q_OBJECT

public:
    explicit Silvane3MainWindow(std::unique_ptr<LauncherAdapter> adapter);

private slots:
    void OnBlackAndWhiteSelected();
    void OnColorFilmSelected();

private:
    QPushButton* blackAndWhiteButton = nullptr;
    QPushButton* colorFilmButton = nullptr;
};

// The product's launcher over the application's adapter; the caller owns it.
MainWindow* CreateMainWindow(StandaloneHostAdapter* adapter);
