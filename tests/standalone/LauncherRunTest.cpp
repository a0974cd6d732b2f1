/*
 * Runs the program's window over the real host adapter and real files, from the button press
 * through dialog and render to the final state. Test filters replace the program's own, so the
 * dialog answers from a script and the expected pixels are simple inversions. The window and the
 * adapter point at each other, which fixes the order of set-up and teardown. Two further tests
 * check the program's own filter registration and the delivery of files opened from the desktop.
 */
#include <QAbstractState>
#include <QDialog>
#include <QFile>
#include <QFileOpenEvent>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "standalone/MainWindow.h"
#include "standalone/ProgramRegistration.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/StandaloneHostApplication.h"
#include "tests/standalone/StandaloneFixture.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// The program's window over the real adapter and real files, with the inverting filter and a scripted dialog.
class LauncherRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TestFilters::Install();
        window.reset(CreateMainWindow(&adapter));
        adapter.hostWindow = window.get();
        window->show();
        // The machine starts from the event loop, so this spins the loop until it runs; a button
        // pressed earlier would find no active state.
        QTRY_VERIFY(window->Machine().isRunning());
        QObject::connect(window->FinalState(), &QAbstractState::entered, [this] { ++finalEntries; });
    }
    void TearDown() override
    {
        // The adapter must not keep a pointer to a destroyed window, and the window goes before
        // the adapter's pyramid because it was built over that adapter.
        adapter.hostWindow = nullptr;
        window.reset();
        adapter.DestroyImagePyramid();
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Press(const char* button)
    {
        QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    // Handles pending events first, then asks for exactly one entry and a stopped machine, so a
    // run that finished twice fails too.
    bool InFinalState()
    {
        QCoreApplication::processEvents();
        return finalEntries == 1 && !window->Machine().isRunning();
    }

    QTemporaryDir dir;
    StandaloneHostAdapter adapter;
    std::unique_ptr<MainWindow> window;
    int finalEntries = 0;
};

int Channel(QRgb p, int c) { return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p); }

TEST_F(LauncherRunTest, AcceptedBatchRewritesTheReadableFilesAndLogsTheOther)
{
    auto tiffSample = [](int x, int y, int c) { return (x * 20 + y * 7 + c * 60) % 256; };
    ASSERT_TRUE(StandaloneTest::WriteTiff(Path("a.tif"), 8, 6, 8, tiffSample));
    {
        QFile png(Path("b.png"));
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        png.write("not read: the suffix is refused first");
    }
    QImage flat(16, 16, QImage::Format_RGB32);
    flat.fill(qRgb(200, 100, 40));
    ASSERT_TRUE(flat.save(Path("c.jpg"), "JPEG", 100));
    for (const char* name : {"a.tif", "b.png", "c.jpg"}) window->fileAdded(Path(name));

    MessageBoxCatcher catcher;
    // The log is a plain dialog and not a message box, so the catcher has to be told to take
    // dialogs as well.
    catcher.catchDialogs = true;
    // The log dialog comes at the end of the render, while the processing state shows the batch's progress.
    std::map<QString, bool> shown;
    catcher.onDialog = [&](QDialog*) {
        for (const char* name : {"BatchLabel", "BatchProgress", "ImageLabel", "ImageProgress", "CancelButton",
                                 "BlackAndWhiteButton", "ColorFilmButton"})
            shown[name] = !window->findChild<QWidget*>(QString::fromLatin1(name))->isHidden();
    };
    Press("BlackAndWhiteButton");
    EXPECT_TRUE(InFinalState());
    const std::map<QString, bool> processing = {
        {"BatchLabel", true},   {"BatchProgress", true},       {"ImageLabel", true},     {"ImageProgress", true},
        {"CancelButton", true}, {"BlackAndWhiteButton", false}, {"ColorFilmButton", false}};
    EXPECT_EQ(shown, processing);

    // The log dialog is the only window shown to the user, with the one line for b.
    ASSERT_EQ(catcher.Count(), 1);
    EXPECT_EQ(catcher.boxes[0].text.trimmed(),
              QString("Unable to load '%1': Unsupported image format.").arg(Path("b.png")));

    const TestImageFiles::DecodedFile a = StandaloneTest::ReadTiff(Path("a.tif"));
    ASSERT_EQ(a.width, 8);
    // 8-bit TIFF is lossless, so the inversion must be exact: at (1, 1) channel 0 holds 27 and
    // must come back as 228.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(static_cast<int>(a.At(x, y, c)), 255 - tiffSample(x, y, c)) << x << "," << y;

    const QImage c(Path("c.jpg"));
    ASSERT_FALSE(c.isNull());
    // 255 minus the fill colour: 255 - 200 = 55, 255 - 100 = 155, 255 - 40 = 215.
    const int inverted[3] = {55, 155, 215};
    // The tolerance covers two lossy JPEG encodings, the fixture's and the program's.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(Channel(c.pixel(8, 8), ch), inverted[ch], 3) << ch;
}

TEST_F(LauncherRunTest, CancelledDialogWritesNothing)
{
    auto sample = [](int x, int, int c) { return x * 10 + c; };
    ASSERT_TRUE(StandaloneTest::WriteTiff(Path("a.tif"), 4, 4, 8, sample));
    QFile before(Path("a.tif"));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    window->fileAdded(Path("a.tif"));
    TestFilters::CurrentDialogScript().result = QDialog::Rejected;
    Press("ColorFilmButton");
    // Shows that the dialog did open for the second filter, so the unchanged file is due to the
    // rejection and not to a press without effect.
    EXPECT_EQ(TestFilters::CurrentDialogScript().lastFilterId, 1);
    EXPECT_TRUE(InFinalState());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_EQ(before.readAll(), bytes);
}

TEST(ProgramRegistration, BothFiltersAndTheirDialogsAreCreatedFromTheProgramsOwnRegistration)
{
    RegisterProgramFiltersAndDialogs();
    TestHostAdapter host(32, 24);
    for (int id : {0, 1}) {
        IGeneralFilter* filter = CreateGeneralFilter(&host, id);
        ASSERT_NE(filter, nullptr) << id;
        EXPECT_EQ(filter->GetFilterName(), BaseGraphicsApplication::GetLocalizedFilterName(id));
        DeleteGeneralFilter(filter);
        const boost::shared_ptr<FilterDialogBase> dialog = GeneralFilter::CreateFilterDialog(nullptr, id);
        ASSERT_TRUE(dialog) << id;
        EXPECT_EQ(dialog->objectName(), "FilterDialog") << id;
    }
    // Puts the test filters back, since the registration outlives this test and others in the same
    // process rely on them.
    TestFilters::Install();
}

TEST(StandaloneHostApplicationOpen, DesktopRequestsGoToTheEndOfTheListOnceTheWindowExists)
{
    // A request that arrives before there is a window still counts as handled.
    EXPECT_TRUE(StandaloneHostApplication::DeliverFileOpen(nullptr, "/photos/early.jpg"));

    StandaloneHostAdapter adapter;
    std::unique_ptr<MainWindow> window(CreateMainWindow(&adapter));
    window->fileAdded("first.tif");
    // The same path is sent twice on purpose of the list check below: repeated requests are kept,
    // not merged.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(StandaloneHostApplication::DeliverFileOpen(window.get(), "/p/x.jpg"));
    EXPECT_EQ(window->GetFileNames(), QStringList({"first.tif", "/p/x.jpg", "/p/x.jpg"}));
    EXPECT_TRUE(window->findChild<QPushButton*>("AddFilesButton")->isHidden());
}

}  // namespace
