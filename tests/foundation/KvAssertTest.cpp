/*
 * Exercises the console output and the assertion boxes, including assertions raised on worker
 * threads. A message handler collects console lines with their thread, and a timer clicks the
 * message boxes according to a plan while their event loop runs. Worker assertions reach a
 * receiver object on the GUI thread, which raises them again there, so the GUI thread has to keep
 * handling events while workers wait. The answer No turns the boxes off for the rest of the
 * process, so the steps of the long test depend on their order.
 */
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "foundation/KvAssert.h"

namespace {
struct ConsoleLine {
    QString text;
    // Only compared, not dereferenced, so the thread object need not outlive the line.
    QThread* thread;
};

// Guards consoleLines, because Qt calls the message handler on whichever thread writes the
// message.
std::mutex consoleMutex;
std::vector<ConsoleLine> consoleLines;

void CaptureConsole(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg) return;  // platform warnings are not ours
    std::lock_guard<std::mutex> lock(consoleMutex);
    consoleLines.push_back({message, QThread::currentThread()});
}

std::vector<ConsoleLine> TakeConsoleLines()
{
    // Swapping empties the shared list, so each step of a test counts only the lines written since
    // the last call.
    std::lock_guard<std::mutex> lock(consoleMutex);
    std::vector<ConsoleLine> lines;
    lines.swap(consoleLines);
    return lines;
}

class ConsoleCapture {
public:
    // Lines left over from an earlier capture are thrown away once the handler is in place.
    ConsoleCapture() : previous(qInstallMessageHandler(&CaptureConsole)) { TakeConsoleLines(); }
    ~ConsoleCapture() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

// Stands in for the application object: serves worker assertions on the GUI thread.
class AssertionReceiver : public QObject {
    Q_OBJECT
public:
    // Atomic, so that the counts can be read whichever thread the slot ran on. Steps that check
    // the number of calls set it back to 0 first.
    std::atomic<int> calls{0};
    std::atomic<QThread*> servedOn{nullptr};

public slots:
    void KvAssertFailed(QString file, uint line, QString function, void* result)
    {
        calls.fetch_add(1);
        servedOn.store(QThread::currentThread());
        // These arrays own the characters that constData points to and must live until the call
        // returns, which is only after the box has been answered.
        const QByteArray fileText = file.toLatin1();
        const QByteArray functionText = function.toLatin1();
        // Raises the assertion a second time, now on the GUI thread, where it is logged and shown
        // as a local one would be.
        Kv_AssertFailed(fileText.constData(), line, functionText.constData(), static_cast<int*>(result));
    }
};

// A copy of what a box showed, taken before the click that closes it.
struct SeenBox {
    QString title, text, informative;
    bool warningIcon = false;
    bool yesIsDefault = false;
    bool hasYesNo = false;
    bool debuggerIsAction = false;
    bool onGuiThread = false;
};

// Answers modal message boxes from a timer on the GUI thread, in the order given.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QStringList plan) : answers(std::move(plan))
    {
        // The timer fires only while events are handled on its thread, which includes the loop
        // that a modal box runs. That is how a box gets answered while the call that opened it is
        // still waiting. The connection ends with the timer, so the captured this stays valid.
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
        timer.start(5);
    }

    std::vector<SeenBox> seen;
    int mostVisibleAtOnce = 0;

private:
    void Tick()
    {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) boxes << box;
        }
        // Counted on each tick, so two boxes open together would show up here even if both were
        // answered later.
        mostVisibleAtOnce = std::max(mostVisibleAtOnce, static_cast<int>(boxes.size()));
        if (boxes.isEmpty()) return;
        QMessageBox* box = boxes.first();

        SeenBox s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.informative = box->informativeText();
        s.warningIcon = box->icon() == QMessageBox::Warning;
        // defaultButton returns a QPushButton and button a QAbstractButton, so the first is cast
        // before the pointers are compared.
        s.yesIsDefault = box->defaultButton() &&
                         static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
        s.hasYesNo = box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
        s.onGuiThread = box->thread() == qApp->thread() && QThread::currentThread() == qApp->thread();
        // The Debugger button is not a standard one, so it is found by its text.
        QAbstractButton* debugger = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QLatin1String("Debugger")) debugger = b;
        s.debuggerIsAction = debugger && box->buttonRole(debugger) == QMessageBox::ActionRole;
        seen.push_back(s);

        // With the plan used up an extra box is answered Yes, so it cannot block the test but
        // still appears in seen.
        const QString answer = answers.isEmpty() ? QStringLiteral("Yes") : answers.takeFirst();
        QAbstractButton* button = answer == QLatin1String("No")         ? box->button(QMessageBox::No)
                                  : answer == QLatin1String("Debugger") ? debugger
                                                                        : box->button(QMessageBox::Yes);
        // If the wanted button is missing nothing is clicked. The next tick records the box again
        // and takes the next answer, so the count in seen goes wrong and the test fails.
        if (button) button->click();
    }

    QStringList answers;
    QTimer timer;
};

// Keeps the GUI thread delivering events until the condition holds.
bool ServeUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Gives up after 30 seconds, so a worker that is never answered fails the test and does
        // not hang it.
        if (clock.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs assertions on worker threads while the GUI thread serves them.
bool RunWorkers(int count, unsigned int line)
{
    // Raised only after Kv_AssertFailed has returned, so reaching count means that no worker is
    // still waiting.
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < count; ++i)
        workers.emplace_back([&finished, line] {
            Kv_AssertFailed("worker.cpp", line, "Task::Run", nullptr);
            finished.fetch_add(1);
        });
    // Events must be served before joining: a worker waits for its box on this thread, and joining
    // first would block both.
    const bool served = ServeUntil([&] { return finished.load() == count; });
    for (auto& w : workers) {
        if (served)
            w.join();
        else
            w.detach();
    }
    return served;
}

QString MessageFor(unsigned int line, const char* file, const char* function)
{
    // File and function go into one arg call, so a percent sign with a digit in the file name is
    // not taken for a placeholder.
    return QStringLiteral("Assertion failed on line %1 in file %2 (function %3).")
        .arg(line)
        .arg(QLatin1String(file), QLatin1String(function));
}
}  // namespace

TEST(KvConsole, WritesTheTextAndOneSpace)
{
    ConsoleCapture capture;
    // Even an empty text writes its one space.
    Kv_WriteToConsole("");
    Kv_WriteToConsole("GetColor \n");
    // The byte e9 is read as Latin-1 and becomes one character; read as UTF-8 it would be invalid.
    Kv_WriteToConsole("caf\xe9");  // Latin-1
    // The QString form keeps characters that Latin-1 does not have.
    Kv_WriteToConsole(QStringLiteral("Gr\u00fc\u00dfe \u263a"));
    const std::vector<ConsoleLine> lines = TakeConsoleLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, QStringLiteral(" "));
    EXPECT_EQ(lines[1].text, QStringLiteral("GetColor \n "));
    EXPECT_EQ(lines[2].text, QStringLiteral("caf\u00e9 "));
    EXPECT_EQ(lines[3].text, QStringLiteral("Gr\u00fc\u00dfe \u263a "));
}

TEST(KvDebugger, TracerPidFromStatus)
{
    // The value is 0 when no tracer is attached, when the line is missing and when it holds no
    // number.
    EXPECT_EQ(KvAssertDetail::TracerPidFromStatus("Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t1\n"), 0);
    EXPECT_EQ(KvAssertDetail::TracerPidFromStatus("Name:\tgdb-target\nTracerPid:\t4321\n"), 4321);
    EXPECT_EQ(KvAssertDetail::TracerPidFromStatus("Name:\tx\n"), 0);
    EXPECT_EQ(KvAssertDetail::TracerPidFromStatus("TracerPid:\tjunk\n"), 0);
}

// The whole life of the assertion boxes in one process: they stay off once answered No, so the
// steps run in order in one test.
TEST(KvAssertFailed, BoxesFromAnyThreadUntilAnsweredNo)
{
    ConsoleCapture capture;
    AssertionReceiver receiver;
    Kv_SetAssertionReceiver(&receiver);
    const QString appName = QCoreApplication::applicationName();
    // The box title is compared with this name below, and an empty one would make that check say
    // little.
    ASSERT_FALSE(appName.isEmpty());

    {
        SCOPED_TRACE("GUI thread, answered Yes");
        BoxAnswerer answerer({"Yes"});
        Kv_AssertFailed("main", 42, "f", nullptr);
        const auto lines = TakeConsoleLines();
        ASSERT_EQ(lines.size(), 1u);
        // The console adds a space after the message, which the box text does not have.
        EXPECT_EQ(lines[0].text, QStringLiteral("Assertion failed on line 42 in file main (function f). "));
        ASSERT_EQ(answerer.seen.size(), 1u);
        const SeenBox& box = answerer.seen[0];
        EXPECT_EQ(box.title, appName);
        EXPECT_EQ(box.text, QStringLiteral("Assertion failed on line 42 in file main (function f)."));
        EXPECT_EQ(box.informative, QStringLiteral("Continue viewing failed assertions?"));
        EXPECT_TRUE(box.warningIcon);
        EXPECT_TRUE(box.hasYesNo);
        EXPECT_TRUE(box.yesIsDefault);
        EXPECT_TRUE(box.debuggerIsAction);
    }

    // Left out under a debugger, where the button may trap and stop the run.
    if (!Kv_DebuggerAttached()) {
        SCOPED_TRACE("GUI thread, Debugger without a debugger attached");
        BoxAnswerer answerer({"Debugger"});
        Kv_AssertFailed("main", 43, "f", nullptr);  // no trap: the process goes on
        EXPECT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(TakeConsoleLines().size(), 1u);
    }

    {
        SCOPED_TRACE("worker thread, shown on the GUI thread");
        BoxAnswerer answerer({"Yes"});
        ASSERT_TRUE(RunWorkers(1, 7));
        // The single call shows that the receiver raising the assertion again did not send it back
        // to itself.
        EXPECT_EQ(receiver.calls.load(), 1);
        EXPECT_EQ(receiver.servedOn.load(), qApp->thread());
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_TRUE(answerer.seen[0].onGuiThread);
        EXPECT_EQ(answerer.seen[0].text, MessageFor(7, "worker.cpp", "Task::Run"));
        const auto lines = TakeConsoleLines();
        ASSERT_EQ(lines.size(), 1u);  // written once, by the GUI thread
        EXPECT_EQ(lines[0].text, MessageFor(7, "worker.cpp", "Task::Run") + QLatin1Char(' '));
        EXPECT_EQ(lines[0].thread, qApp->thread());
    }

    {
        SCOPED_TRACE("two workers at once, both answered Yes");
        receiver.calls = 0;
        BoxAnswerer answerer({"Yes", "Yes"});
        ASSERT_TRUE(RunWorkers(2, 8));
        EXPECT_EQ(receiver.calls.load(), 2);
        EXPECT_EQ(answerer.seen.size(), 2u);
        // The open box runs its own event loop, in which the second worker's call could arrive,
        // yet its box must wait for the first to close.
        EXPECT_EQ(answerer.mostVisibleAtOnce, 1);  // one after the other
        EXPECT_EQ(TakeConsoleLines().size(), 2u);
    }

    {
        SCOPED_TRACE("no receiver and no slot on the application object: dropped silently");
        Kv_SetAssertionReceiver(nullptr);
        BoxAnswerer answerer({});
        // Success here means that the worker returned without anybody to serve it.
        ASSERT_TRUE(RunWorkers(1, 9));
        EXPECT_TRUE(answerer.seen.empty());
        EXPECT_TRUE(TakeConsoleLines().empty());
        // The steps that follow need the receiver again.
        Kv_SetAssertionReceiver(&receiver);
    }

    {
        SCOPED_TRACE("two workers at once, the first answered No");
        receiver.calls = 0;
        // The planned Yes should stay unused. If the second worker's box did appear it would be
        // clicked away and counted, and the checks below would fail.
        BoxAnswerer answerer({"No", "Yes"});
        ASSERT_TRUE(RunWorkers(2, 10));
        EXPECT_EQ(receiver.calls.load(), 1);
        EXPECT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(TakeConsoleLines().size(), 1u);
    }

    {
        SCOPED_TRACE("after No: workers neither shown nor logged");
        receiver.calls = 0;
        BoxAnswerer answerer({});
        ASSERT_TRUE(RunWorkers(3, 11));
        // Give a stray queued call every chance to arrive.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // After No the workers return without calling the receiver at all, so there is no log line
        // either.
        EXPECT_EQ(receiver.calls.load(), 0);
        EXPECT_TRUE(answerer.seen.empty());
        EXPECT_TRUE(TakeConsoleLines().empty());
    }

    {
        SCOPED_TRACE("after No: the GUI thread only logs");
        BoxAnswerer answerer({});
        // No stops the boxes but not the log of assertions raised on the GUI thread itself.
        Kv_AssertFailed("main", 12, "g", nullptr);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(answerer.seen.empty());
        const auto lines = TakeConsoleLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, QStringLiteral("Assertion failed on line 12 in file main (function g). "));
    }

    // The receiver is a local object, so the pointer to it is cleared before it goes away.
    Kv_SetAssertionReceiver(nullptr);
}

#include "KvAssertTest.moc"
