/*
 * Drives the main window through its state machine with a scripted host in place of real image
 * files. Clicks and drops go in as Qt events; the fixture records the name of each state entered,
 * the host records loads and renders, and a catcher answers the message boxes. From these records
 * the tests check the path Idle, Dialog, Processing, Final and its shortcuts. SetUp builds
 * everything afresh, and table tests call it again for each case, so whatever a case needs must be
 * set after that call.
 */
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "standalone/MainWindow.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// The launcher's side of a host: a scripted file list over the in-memory test host.
class ScriptedLauncherHost : public TestHostAdapter {
public:
    ScriptedLauncherHost() : TestHostAdapter(8, 8) {}

    // Appends instead of replacing, so a list handed over twice in one run would show up in the
    // comparison.
    void setFileNameList(const QStringList& names) { listed += names; }
    int NumberOfFiles() override { return static_cast<int>(listed.size()); }
    // Records the call before deciding, so failed loads appear in the list too; an index in
    // unreadable stands for a file that cannot be read.
    bool SetCurrentImage(int index, bool interactive)
    {
        loads.push_back({index, interactive});
        return !unreadable.count(index);
    }
    void LaunchImagePyramidBuilding() { ++pyramidLaunches; }
    // Without a script a render counts as successful, because 0 is the result for success.
    int Render(IGeneralFilter* filter)
    {
        ++renders;
        return render ? render(filter) : 0;
    }

    QStringList listed;
    std::set<int> unreadable;
    std::vector<std::pair<int, bool>> loads;
    int pyramidLaunches = 0;
    int renders = 0;
    std::function<int(IGeneralFilter*)> render;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These names select the QSettings store, so they come before clear(); the application
        // name is also the title of the error boxes.
        QCoreApplication::setOrganizationName("Kelvora");
        QCoreApplication::setApplicationName("silvane3");
        QSettings().clear();
        TestFilters::Install();
        // On a repeated SetUp the old window has to go before its host is replaced, because its
        // adapter holds a plain pointer to that host.
        window.reset();
        entered.clear();
        host = std::make_unique<ScriptedLauncherHost>();
        window.reset(new Silvane3MainWindow(std::make_unique<LauncherAdapterOver<ScriptedLauncherHost>>(host.get())));
        // Connected before the machine starts, so the first entry, Idle, is recorded as well.
        for (QAbstractState* s : std::initializer_list<QAbstractState*>{window->IdleState(), window->DialogState(),
                                                                         window->ProcessingState(),
                                                                         window->FinalState()})
            QObject::connect(s, &QAbstractState::entered, [this, s] { entered.push_back(s->objectName()); });
        window->show();
        // The machine starts when the event loop first runs.
        QTRY_VERIFY(window->Machine().isRunning());
    }

    template <class W>
    W* Find(const char* name)
    {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // isHidden reads the widget's own state, so the answer does not depend on whether its parents
    // are visible.
    bool Shown(const char* name) { return !Find<QWidget>(name)->isHidden(); }
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    // Handles pending events first, since a transition may still be queued, and gives an empty
    // name if no state was entered.
    QString State()
    {
        QCoreApplication::processEvents();
        return entered.empty() ? QString() : entered.back();
    }
    void Drop(const QList<QUrl>& urls)
    {
        // The events hold just a pointer to the data, so it is freed after both were sent. The
        // checks are EXPECTs, which do not return early and skip the delete.
        auto* data = new QMimeData;
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        delete data;
    }

    // Declared before window and so destroyed after it, as the window still points at the host.
    std::unique_ptr<ScriptedLauncherHost> host;
    std::unique_ptr<MainWindow> window;
    std::vector<QString> entered;
};

TEST_F(MainWindowTest, StartsIdleWithFilterButtonsAndAddFiles)
{
    EXPECT_EQ(State(), "Idle");
    EXPECT_EQ(window->windowTitle(), "Silvane 3");
    for (const char* name : {"AddFilesButton", "BlackAndWhiteButton", "ColorFilmButton"}) EXPECT_TRUE(Shown(name));
    for (const char* name : {"BatchLabel", "BatchProgress", "ImageLabel", "ImageProgress", "CancelButton"})
        EXPECT_FALSE(Shown(name)) << name;
    window->fileAdded("b.jpg");
    window->fileAdded("a.tif");
    window->fileAdded("b.jpg");
    window->HideBrowseButton();
    EXPECT_FALSE(Shown("AddFilesButton"));
    EXPECT_EQ(window->GetFileNames(), QStringList({"b.jpg", "a.tif", "b.jpg"}));
    auto* list = Find<QListWidget>("FileList");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), "a.tif");
    EXPECT_TRUE(host->loads.empty()) << "nothing is read before a filter button is pressed";
    EXPECT_FALSE(window->SendToServerIfPresent());
}

TEST_F(MainWindowTest, EmptyListShowsTheBoxAndStaysIdle)
{
    MessageBoxCatcher catcher;
    Click("BlackAndWhiteButton");
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes[0].title, "silvane3");
    EXPECT_EQ(catcher.boxes[0].text, "No images to process. Select an image and try again.");
    EXPECT_EQ(State(), "Idle");
    EXPECT_TRUE(Shown("BlackAndWhiteButton"));
    EXPECT_TRUE(Shown("ColorFilmButton"));
    // -1 means that no dialog has opened since SetUp.
    EXPECT_EQ(TestFilters::CurrentDialogScript().lastFilterId, -1);

    // The user adds a file and tries again.
    window->fileAdded("a.tif");
    Click("ColorFilmButton");
    EXPECT_EQ(TestFilters::CurrentDialogScript().lastFilterId, 1);
    EXPECT_EQ(State(), "Final");
}

TEST_F(MainWindowTest, EachButtonStartsItsFilterOverTheFirstReadableFile)
{
    struct Case {
        const char* button;
        int filterId;
    };
    for (const Case& c : {Case{"BlackAndWhiteButton", 0}, Case{"ColorFilmButton", 1}}) {
        // A finished machine cannot be started from a button again, so each case needs a fresh
        // window.
        SetUp();
        host->listed.clear();
        host->loads.clear();
        host->unreadable = {0};
        window->fileAdded("x.png");
        window->fileAdded("a.tif");
        window->fileAdded("c.jpg");
        MessageBoxCatcher catcher;
        Click(c.button);
        EXPECT_EQ(TestFilters::CurrentDialogScript().lastFilterId, c.filterId) << c.button;
        EXPECT_EQ(host->listed, QStringList({"x.png", "a.tif", "c.jpg"}));
        // Batch loads until the first success; later files wait for the render.
        EXPECT_EQ(host->loads, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
        EXPECT_EQ(host->pyramidLaunches, 1);
        ASSERT_EQ(catcher.Count(), 1);
        // One readable file is enough to go on. The longer text, saying that the operation cannot
        // continue, belongs to a run where none loads.
        EXPECT_EQ(catcher.boxes[0].text, "One or more errors occurred while reading images.");
        EXPECT_EQ(host->renders, 1);
        EXPECT_EQ(entered, (std::vector<QString>{"Idle", "Dialog", "Processing", "Final"}));
    }
}

TEST_F(MainWindowTest, NoReadableFileEndsTheRunWithTheBox)
{
    host->unreadable = {0, 1};
    window->fileAdded("a.png");
    window->fileAdded("b.gif");
    MessageBoxCatcher catcher;
    QString stateWhileShown;
    // Notes the latest state while the box is still open; after the click the machine has already
    // moved on.
    catcher.onBox = [&](QMessageBox*) { stateWhileShown = entered.back(); };
    Click("BlackAndWhiteButton");
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].title, "silvane3");
    EXPECT_EQ(catcher.boxes[0].text,
              "One or more errors occurred while reading images.  No images were able to be loaded, so the "
              "operation cannot continue.");
    EXPECT_EQ(stateWhileShown, "Dialog") << "the box is read before the run ends";
    EXPECT_EQ(host->pyramidLaunches, 0);
    EXPECT_EQ(TestFilters::CurrentDialogScript().lastFilterId, -1) << "no dialog opens";
    EXPECT_EQ(State(), "Final");
}

// The dialog's answer, what the user sees and where the machine ends.
TEST_F(MainWindowTest, DialogResultsTable)
{
    struct Case {
        const char* name;
        int dialogResult;
        bool throwBadAlloc;
        // What the scripted render returns, except 999, which makes it throw instead of returning.
        int renderResult;
        const char* box;  // null: none
        // The full path expected, in order. For a case with a box, the last but one is the state
        // in which it must appear.
        std::vector<QString> states;
        // Also the expected number of imageProcessingDone signals, one for each render.
        int renders;
    };
    // Results 0 and 1 from the render, success and cancel, show no box, while negative ones and an
    // exception do. A dialog result of 7 is neither Accepted nor Rejected and counts as a failure.
    // Out of memory in the dialog shows no box and stays in Dialog.
    const std::vector<Case> cases = {
        {"accepted", QDialog::Accepted, false, 0, nullptr, {"Idle", "Dialog", "Processing", "Final"}, 1},
        {"accepted, render cancelled", QDialog::Accepted, false, 1, nullptr,
         {"Idle", "Dialog", "Processing", "Final"}, 1},
        {"accepted, render failed", QDialog::Accepted, false, -1, "The operation failed.",
         {"Idle", "Dialog", "Processing", "Final"}, 1},
        {"accepted, render out of memory", QDialog::Accepted, false, -108, "The operation failed.",
         {"Idle", "Dialog", "Processing", "Final"}, 1},
        // An exception out of the render must not reach the event loop: the run fails like any other.
        {"accepted, render throws", QDialog::Accepted, false, 999, "The operation failed.",
         {"Idle", "Dialog", "Processing", "Final"}, 1},
        {"cancelled", QDialog::Rejected, false, 0, nullptr, {"Idle", "Dialog", "Final"}, 0},
        {"dialog failed", 7, false, 0, "The operation failed.", {"Idle", "Dialog", "Final"}, 0},
        {"dialog out of memory", 0, true, 0, nullptr, {"Idle", "Dialog"}, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        TestFilters::CurrentDialogScript().result = c.dialogResult;
        TestFilters::CurrentDialogScript().throwBadAlloc = c.throwBadAlloc;
        host->render = [&](IGeneralFilter*) {
            if (c.renderResult == 999) throw std::runtime_error("render failed");
            return c.renderResult;
        };
        window->fileAdded("a.tif");
        // Made after SetUp, because it watches the window of this case.
        QSignalSpy done(window.get(), &MainWindow::imageProcessingDone);
        MessageBoxCatcher catcher;
        QString stateWhileShown;
        // With four states the box must appear at index 4 - 2 = 2, Processing; when the dialog
        // fails there are three, and index 1 is Dialog.
        catcher.onBox = [&](QMessageBox*) { stateWhileShown = entered.back(); };
        Click("BlackAndWhiteButton");
        QCoreApplication::processEvents();
        EXPECT_EQ(entered, c.states) << c.name;
        EXPECT_EQ(host->renders, c.renders) << c.name;
        // The signal comes once per render, even a failed or throwing one, and not at all when
        // none ran.
        EXPECT_EQ(done.count(), c.renders) << c.name;
        // The flag must be cleared after an exception too, or the window would go on refusing to
        // close.
        EXPECT_FALSE(window->Rendering()) << c.name;
        if (c.box) {
            ASSERT_EQ(catcher.Count(), 1) << c.name;
            EXPECT_EQ(catcher.boxes[0].text, c.box) << c.name;
            EXPECT_EQ(catcher.boxes[0].title, "silvane3") << c.name;
            // Shown before the machine moves on, so the quit of the final state cannot close it unread.
            EXPECT_EQ(stateWhileShown, c.states[c.states.size() - 2]) << c.name;
        } else {
            EXPECT_EQ(catcher.Count(), 0) << c.name;
        }
    }
}

TEST_F(MainWindowTest, OutOfMemoryLeavesNothingToStartAndClosingEndsTheApplication)
{
    // This is the one dialog outcome that does not reach Final, so the user has to end the program
    // by closing the window.
    TestFilters::CurrentDialogScript().throwBadAlloc = true;
    window->fileAdded("a.tif");
    Click("BlackAndWhiteButton");
    EXPECT_EQ(State(), "Dialog");
    EXPECT_FALSE(Shown("BlackAndWhiteButton"));
    EXPECT_FALSE(Find<QPushButton>("AddFilesButton")->isEnabled());
    EXPECT_TRUE(window->close());
}

// What the processing state shows while the render runs, for one file and for a batch.
TEST_F(MainWindowTest, ProcessingStateVisibility)
{
    struct Case {
        int files;
        bool batchShown;
    };
    for (const Case& c : {Case{1, false}, Case{3, true}}) {
        SetUp();
        for (int i = 0; i < c.files; ++i) window->fileAdded(QString("f%1.tif").arg(i));
        // Filled from inside the render, because by the time Click returns the machine has left
        // the processing state.
        std::map<QString, bool> seen;
        // Both flags start as the opposite of what is expected, so a render that never ran fails
        // the test.
        bool enabledAddFiles = true;
        bool enabledList = false;
        host->render = [&](IGeneralFilter*) {
            // The adapter's render shows the batch widgets for more than one file.
            window->BatchProgress()->setRange(0, c.files);
            window->BatchLabel()->setVisible(c.files > 1);
            window->BatchProgress()->setVisible(c.files > 1);
            QCoreApplication::processEvents();
            for (const char* name : {"BatchLabel", "BatchProgress", "ImageLabel", "ImageProgress", "CancelButton",
                                     "BlackAndWhiteButton", "ColorFilmButton", "AddFilesButton"})
                seen[name] = Shown(name);
            enabledAddFiles = Find<QWidget>("AddFilesButton")->isEnabled();
            enabledList = Find<QWidget>("FileList")->isEnabled();
            EXPECT_TRUE(window->Rendering());
            return 0;
        };
        Click("BlackAndWhiteButton");
        const std::map<QString, bool> expected = {
            {"BatchLabel", c.batchShown}, {"BatchProgress", c.batchShown}, {"ImageLabel", true},
            {"ImageProgress", true},      {"CancelButton", true},          {"BlackAndWhiteButton", false},
            {"ColorFilmButton", false},   {"AddFilesButton", true},
        };
        EXPECT_EQ(seen, expected) << c.files;
        EXPECT_FALSE(enabledAddFiles);
        EXPECT_TRUE(enabledList);
        EXPECT_EQ(State(), "Final");
    }
}

TEST_F(MainWindowTest, CancelOfOneFileIsImmediateAndABatchAsksFirst)
{
    struct Case {
        // Set straight on the progress bar, without adding files: its maximum tells the window
        // whether this is a batch, so 1 cancels at once and 3 asks.
        int batchMaximum;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        bool cancelled;
    };
    for (const Case& c : {Case{1, QMessageBox::NoButton, true}, Case{3, QMessageBox::No, false},
                          Case{3, QMessageBox::Yes, true}}) {
        SetUp();
        window->BatchProgress()->setRange(0, c.batchMaximum);
        MessageBoxCatcher catcher;
        // The test gives its answer through the box's default button. With NoButton no box is
        // expected, so this does not run.
        catcher.onBox = [&](QMessageBox* box) { box->setDefaultButton(c.answer); };
        // Uses click() because the button is hidden in the idle state, where a simulated mouse
        // press would not suit.
        window->findChild<QPushButton*>("CancelButton")->click();
        EXPECT_EQ(catcher.Count(), c.answer == QMessageBox::NoButton ? 0 : 1);
        if (catcher.Count()) {
            EXPECT_EQ(catcher.boxes[0].text, "Are you sure you want to cancel?");
            // The question carries the window's title, unlike the error boxes, which carry the
            // application name.
            EXPECT_EQ(catcher.boxes[0].title, "Silvane 3");
        }
        EXPECT_EQ(window->CancelRequested(), c.cancelled);
    }
}

TEST_F(MainWindowTest, ClosingDuringTheRenderActsAsCancel)
{
    window->fileAdded("a.tif");
    // Starts as true, so the check below fails if the render never ran.
    bool closed = true;
    host->render = [&](IGeneralFilter*) {
        closed = window->close();
        // Answers as a cancelled render would, with 1, so no error box appears.
        return window->CancelRequested() ? 1 : 0;
    };
    QSignalSpy done(window.get(), &MainWindow::imageProcessingDone);
    Click("BlackAndWhiteButton");
    EXPECT_FALSE(closed) << "the close is refused while the render runs";
    EXPECT_TRUE(window->CancelRequested());
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(State(), "Final");
    // Once the run is over, quitting may close the window.
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, DropsAddOnlyExistingRegularFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("photo.tif");
    // An empty file is enough: a drop looks at whether the path is a regular file, not at its
    // content.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QDir(dir.path()).mkdir("folder");

    // The helper expects the drop to be accepted even here, where none of the paths ends up in the
    // list.
    Drop({QUrl::fromLocalFile(dir.filePath("folder")), QUrl::fromLocalFile(dir.filePath("missing.jpg"))});
    EXPECT_TRUE(window->GetFileNames().isEmpty());
    // Paths are judged one by one, so the folder does not keep the file out.
    Drop({QUrl::fromLocalFile(dir.filePath("folder")), QUrl::fromLocalFile(file)});
    Drop({QUrl::fromLocalFile(file)});
    EXPECT_EQ(window->GetFileNames(), QStringList({file, file}));
    EXPECT_EQ(Find<QListWidget>("FileList")->count(), 2);

    QMimeData text;
    text.setText("photo.tif");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << "only uri lists are taken";
}

TEST_F(MainWindowTest, AddFilesOpensTheChooserAndRemembersTheFolderOnlyWhenFilesWereChosen)
{
    QSettings().setValue("BrowseDir", "/start");
    // Captured by reference, so the second click gets the new value; empty at first, which stands
    // for a cancelled chooser.
    QStringList answer;
    QString caption, folder, filter;
    window->SetFileChooser([&](QWidget* parent, const QString& c, const QString& d, const QString& f) {
        EXPECT_EQ(parent, window.get());
        caption = c;
        folder = d;
        filter = f;
        return answer;
    });
    Click("AddFilesButton");
    EXPECT_EQ(caption, "Open File");
    EXPECT_EQ(folder, "/start");
    EXPECT_EQ(filter, "TIFF Images(*.tif *.tiff *jpg *jpeg)");
    EXPECT_EQ(QSettings().value("BrowseDir").toString(), "/start") << "nothing chosen, nothing written";
    EXPECT_TRUE(window->GetFileNames().isEmpty());

    answer = {"/photos/june/a.jpg", "/photos/b.tif"};
    Click("AddFilesButton");
    // The folder comes from the first chosen file: /photos/june from a.jpg, not /photos from
    // b.tif.
    EXPECT_EQ(QSettings().value("BrowseDir").toString(), "/photos/june");
    EXPECT_EQ(window->GetFileNames(), answer);
}

}  // namespace
