#include "foundation/KvAssert.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QThread>

namespace {
// Serialises the boxes requested from worker threads. Constant-initialised, so it exists before main.
std::mutex AssertionMutex;

// Cleared by the answer No; nothing sets it back.
std::atomic<bool> assertions_enabled{true};

std::atomic<QObject*> assertion_receiver{nullptr};

const char* const kSlotSignature = "KvAssertFailed(QString,uint,QString,void*)";

bool HasAssertionSlot(const QObject* target)
{
    return target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(kSlotSignature).constData()) >= 0;
}
}  // namespace

void Kv_SetAssertionReceiver(QObject* receiver) { assertion_receiver.store(receiver); }

void Kv_WriteToConsole(const char* text)
{
    qDebug().noquote().nospace() << QString::fromLatin1(text ? text : "") + QLatin1Char(' ');
}

void Kv_WriteToConsole(const QString& text)
{
    // Same line as the 8-bit form, without a round trip through the local encoding that would garble
    // characters outside Latin-1.
    qDebug().noquote().nospace() << text + QLatin1Char(' ');
}

long KvAssertDetail::TracerPidFromStatus(const QByteArray& status)
{
    const QByteArray key("TracerPid:");
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(key)) continue;
        bool ok = false;
        const long pid = line.mid(key.size()).trimmed().toLong(&ok);
        return ok ? pid : 0;
    }
    return 0;
}

bool Kv_DebuggerAttached()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    return KvAssertDetail::TracerPidFromStatus(file.readAll()) != 0;
}

void Kv_Debugger()
{
    // Without a debugger the trap would end the process.
    if (Kv_DebuggerAttached()) std::raise(SIGTRAP);
}

void Kv_AssertFailed(const char* file, unsigned int line, const char* function, int* result)
{
    const QString fileText = QString::fromLatin1(file ? file : "");
    const QString functionText = QString::fromLatin1(function ? function : "");
    const QString message = QStringLiteral("Assertion failed on line %1 in file %2 (function %3).")
                                .arg(QString::number(line), fileText, functionText);

    QCoreApplication* app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    if (!app || onAppThread) Kv_WriteToConsole(message);
    if (!assertions_enabled.load() || !app) return;

    if (!onAppThread) {
        std::lock_guard<std::mutex> lock(AssertionMutex);
        // Workers that waited while the user answered No skip their box.
        if (!assertions_enabled.load()) return;
        // Without the slot the assertion is dropped silently (and Qt is not asked, so it warns nothing).
        QObject* receiver = assertion_receiver.load();
        if (!receiver) receiver = app;
        // A receiver on this very thread could never serve a blocking call.
        if (!HasAssertionSlot(receiver) || receiver->thread() == QThread::currentThread()) return;
        // Yes until the GUI side stores the real answer: a served call that showed no box is no request
        // for the debugger.
        int answer = QMessageBox::Yes;
        const bool invoked = QMetaObject::invokeMethod(receiver, "KvAssertFailed", Qt::BlockingQueuedConnection,
                                                       Q_ARG(QString, fileText), Q_ARG(uint, line),
                                                       Q_ARG(QString, functionText),
                                                       Q_ARG(void*, static_cast<void*>(&answer)));
        if (!invoked) return;
        if (answer == QMessageBox::Yes) return;
        if (answer == QMessageBox::No) {
            assertions_enabled.store(false);
            return;
        }
        Kv_Debugger();
        return;
    }

    // A core application without widgets has no box to show.
    if (!qobject_cast<QApplication*>(app)) return;

    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(QObject::tr("Continue viewing failed assertions?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    QPushButton* debuggerButton = box.addButton(QObject::tr("Debugger"), QMessageBox::ActionRole);
    const int code = box.exec();

    if (result) {
        *result = code;
        return;
    }
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Yes)) return;
    if (clicked == box.button(QMessageBox::No)) {
        assertions_enabled.store(false);
        return;
    }
    if (clicked && clicked == debuggerButton) Kv_Debugger();
}
