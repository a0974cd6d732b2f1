/*
 * Passes what reaches the application object on to where it is handled: a file-open event to the
 * launcher window's list, other events to the base class, and an assertion report to
 * Kv_AssertFailed.
 */
#include "standalone/StandaloneHostApplication.h"

#include <QFileOpenEvent>

#include "foundation/KvAssert.h"
#include "standalone/MainWindow.h"

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv) : BaseGraphicsApplication(argc, argv)
{
    InitProductSpecificResources();
    setWindowIcon(GetProductIcon());
}

StandaloneHostApplication::~StandaloneHostApplication() { adapter.DestroyImagePyramid(); }

bool StandaloneHostApplication::event(QEvent* e)
{
    // The type check makes the cast valid, since Qt delivers FileOpen as a QFileOpenEvent.
    if (e->type() == QEvent::FileOpen) return DeliverFileOpen(mainWindow, static_cast<QFileOpenEvent*>(e)->file());
    return BaseGraphicsApplication::event(e);
}

bool StandaloneHostApplication::DeliverFileOpen(MainWindow* window, const QString& file)
{
    // A request before the window exists has nowhere to go.
    if (!window) return true;
    window->fileAdded(file);
    window->HideBrowseButton();
    return true;
}

void StandaloneHostApplication::KvAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
{
    // Named locals keep the character pointers valid until the call below returns.
    const QByteArray file = fileName.toLatin1();
    const QByteArray functionName = function.toLatin1();
    Kv_AssertFailed(file.constData(), lineNumber, functionName.constData(), static_cast<int*>(result));
}
