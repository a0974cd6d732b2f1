#pragma once

#include <QString>
#include <exception>

#include "framework/BaseGraphicsApplication.h"
#include "standalone/StandaloneHostAdapter.h"

class MainWindow;

// The standalone program's application object: the product's identity, search paths, style sheet and
// translations (the base), the host adapter the launcher runs the filters over, the desktop's requests to open
// documents, and the receiver of assertion reports from worker threads.
class StandaloneHostApplication : public BaseGraphicsApplication {
    Q_OBJECT

public:
    StandaloneHostApplication(int& argc, char** argv);
    // Stops the pyramid's background job before the adapter and the base go.
    ~StandaloneHostApplication() override;

    bool event(QEvent* event) override;
    // A desktop request to open a document: the file goes to the end of the window's list and "Add Files..."
    // is hidden; without a window yet the request is dropped. Always handled.
    static bool DeliverFileOpen(MainWindow* window, const QString& file);

    StandaloneHostAdapter adapter;
    // Set by main as soon as the window exists; not owned.
    MainWindow* mainWindow = nullptr;

public slots:
    // Shows the assertion box on the GUI thread for a worker that waits on a blocking queued call.
    void KvAssertFailed(QString fileName, uint lineNumber, QString function, void* result);
};

// A start-up failure with the text to show the user.
class StandaloneHostApplicationInitException : public std::exception {
public:
    explicit StandaloneHostApplicationInitException(const QString& message_) : message(message_) {}
    QString message;
};
