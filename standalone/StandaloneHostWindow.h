#pragma once

#include <QMainWindow>
#include <QString>

class QLabel;
class QProgressBar;

// What the standalone adapter reads and writes of the launcher window while it renders a batch: the cancel
// request, the name of the file being rendered and the two progress lines. The launcher window derives from it
// and sets the widget pointers when it builds its controls; a pointer left null is skipped.
class StandaloneHostWindow : public QMainWindow {
public:
    using QMainWindow::QMainWindow;
    ~StandaloneHostWindow() override = default;

    bool cancelRequested = false;  // set once the user confirmed Cancel; never cleared
    QString currentFileName;       // name (without folder) of the file being rendered

    QLabel* batchLabel = nullptr;
    QProgressBar* batchProgress = nullptr;  // over the files of a batch
    QLabel* imageLabel = nullptr;
    QProgressBar* imageProgress = nullptr;  // within the file being rendered (Qt's default range 0 to 100)
};
