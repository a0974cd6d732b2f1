#pragma once

#include <QString>

// One line of diagnostic text on the debug output: the text (read as Latin-1) and one space.
void Kv_WriteToConsole(const char* text);
void Kv_WriteToConsole(const QString& text);

// Handler of a failed check. Logs it and, until the user switches the boxes off, asks in a warning box
// whether to go on. On a worker thread the box is shown on the GUI thread through the application
// object's slot "KvAssertFailed(QString,uint,QString,void*)" (a blocking queued call, one worker at a
// time) and the worker acts on the answer. `result` is null for a direct call; the GUI-side call made
// on behalf of a worker passes where the box's answer goes.
void Kv_AssertFailed(const char* file, unsigned int line, const char* function, int* result);

class QObject;
// The object whose slot serves assertions from worker threads; null (the default) means the application
// object. It must live on the application object's thread.
void Kv_SetAssertionReceiver(QObject* receiver);

// True when a debugger (any tracer) is attached to this process.
bool Kv_DebuggerAttached();
// Breaks into an attached debugger; does nothing without one.
void Kv_Debugger();

namespace KvAssertDetail {
// The tracer's process id from the text of /proc/<pid>/status; 0 when none is named.
long TracerPidFromStatus(const QByteArray& status);
}  // namespace KvAssertDetail
