/*
 * Drives the installer window through its four steps and checks the pages, button texts, change
 * announcements and installed files. Window ties a Staging area to a SetupController, sends
 * privileged commands to a runner the test can inspect, and keeps the controller's will and did
 * signals in one list. Message boxes are answered by a MessageBoxCatcher, so a click returns with
 * the resulting page in place. Hosts and saved preferences have to be staged before the Window is
 * built, because the controller's list of hosts depends on them.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "installer/HostDiscovery.h"
#include "installer/HostsController.h"
#include "installer/Localization.h"
#include "installer/Pages.h"
#include "installer/SetupController.h"
#include "installer/SystemUser.h"
#include "installer/platform/PreferenceStore.h"
#include "tests/installer/InstallerFixtures.h"
#include "tests/support/MessageBoxCatcher.h"

using namespace installer_test;

namespace {

// Hands the window's installation the test's recording runner.
class ForwardingRunner : public PrivilegedRunner {
public:
    // Keeps a reference and does not own the runner, so the target has to outlive this object.
    explicit ForwardingRunner(PrivilegedRunner& to_) : to(to_) {}
    int Run(const PrivilegedCommand& c) override { return to.Run(c); }

private:
    PrivilegedRunner& to;
};

struct Window {
    Staging& staging;
    // Declared before the controller, so it is destroyed after it; the runners that the controller
    // obtains refer to this member.
    RecordingRunner runner;
    int terminations = 0;
    std::unique_ptr<SetupController> controller;
    // Both signals write to this one list, so a test can check the order between them and not just
    // which ones came.
    QStringList announced;  // "will name" / "did name"

    // The file operations are passed on by reference, so a test that supplies its own declares
    // them before the window. The default ones write the staging folders directly, without a
    // helper.
    explicit Window(Staging& s, FileOperations& ops = FileOperations::System()) : staging(s), runner(s.Policy())
    {
        // The controller owns each runner it asks for, but the commands end up in the window's
        // recording runner, where they can still be read after the run.
        controller = std::make_unique<SetupController>(s.roots, ops,
                                                       [this] { return std::make_unique<ForwardingRunner>(runner); });
        // Replaces the real end of the program with a counter; quitting would otherwise end the
        // test process.
        controller->terminate = [this] { ++terminations; };
        // Connected after the controller has been built, so what it announces during construction
        // is not in the list.
        QObject::connect(controller.get(), &SetupController::willChange,
                         [this](const QString& n) { announced << "will " + n; });
        QObject::connect(controller.get(), &SetupController::didChange,
                         [this](const QString& n) { announced << "did " + n; });
        // The window has to be shown for its layout to give the indicators their positions and for
        // isVisible to tell whether a close was refused.
        controller->show();
    }

    QPushButton* Forward() const { return controller->findChild<QPushButton*>("forwardButton"); }
    QPushButton* Back() const { return controller->findChild<QPushButton*>("backwardButton"); }
    template <typename T>
    T* Find(const char* name) const
    {
        // Looks the widget up by object name and type and gives null when either does not match,
        // so these names are part of what the window has to keep.
        return controller->findChild<T*>(name);
    }
    void ClickForward() { QTest::mouseClick(Forward(), Qt::LeftButton); }
    void ClickBack() { QTest::mouseClick(Back(), Qt::LeftButton); }
    QString Info() const { return Find<QLabel>("informativeText")->text(); }
};

// Makes a host discoverable by writing just its paths file; the plug-in folder itself is not
// created. After the header come two zero-terminated UTF-8 texts, the application's folder and the
// plug-in folder. For "/PS/Plug-Ins" the first is "/PS/Plug-Ins/..", starting at byte 140.
void StagePhotoshop(const Staging& s, const QString& name, const QString& plugIns)
{
    // The host's own header fills the first 140 bytes; the texts follow.
    const QByteArray app = (plugIns + "/..").toUtf8();
    WriteFile(HostDiscovery::PathsFilePath(name, s.roots), QByteArray(140, 'h') + app + '\0' + plugIns.toUtf8() + '\0');
}

// The two plug-ins have the same name but different content, "p64" and "p32", so a test can tell
// from the installed file which one was chosen.
void MakeSmallPayload(const QString& p)
{
    MakeBundle(p + "/PlugIn64/silvane3-plugin", "3.0.1", {{"silvane3-plugin.so", "p64"}});
    MakeBundle(p + "/PlugIn32/silvane3-plugin", "3.0.1", {{"silvane3-plugin.so", "p32"}});
    MakeBundle(p + "/Standalone/Silvane 3", "3.0.1", {{"silvane3", "#!"}}, "CFBundleExecutable=silvane3\n");
    WriteFile(p + "/Settings/ColorFilm/Neutral.xml", "<s/>");
}

}  // namespace

TEST(SetupWindow, StartsOnTheLicenceWithQuitAndContinue)
{
    Staging s;
    Window w(s);
    EXPECT_EQ(w.controller->CurrentStep(), 0);
    EXPECT_EQ(w.Back()->text(), "Quit");
    EXPECT_EQ(w.Forward()->text(), "Continue");
    EXPECT_EQ(w.controller->windowTitle(), "Silvane 3 Installer");
    EXPECT_TRUE(w.Find<QTextEdit>("licenseView")->toPlainText().startsWith("Silvane 3 Licence Agreement"));
    EXPECT_TRUE(w.Find<QTextEdit>("licenseView")->isReadOnly());
    // Registered 0, 2, 1, 3 and still stacked 0 to 3 from the top.
    for (int step = 0; step < 4; ++step) {
        StepIndicator* i = w.controller->GetIndicatorForStep(step);
        ASSERT_TRUE(i);
        // The position follows from the step number and not from the order of registration: step 2
        // sits at twice the row height.
        EXPECT_EQ(i->y(), step * StepIndicator::RowHeight()) << step;
        EXPECT_EQ(i->IsCurrent(), step == 0) << step;
        EXPECT_EQ(i->Label()->font().bold(), step == 0) << step;
    }
    EXPECT_EQ(w.controller->GetIndicatorForStep(1)->Label()->text(), "Destination");
    // On the first step the backward button quits instead of going back, which shows as one call
    // of the terminate callback.
    w.ClickBack();
    EXPECT_EQ(w.terminations, 1);
}

TEST(SetupWindow, AgreementIsAskedOnceAndOnlyGoingForward)
{
    Staging s;
    // With a found host, step 1 opens on the host list, so going back leads straight to the
    // licence. Without one the custom page would open, and the first step back would end at the
    // list.
    StagePhotoshop(s, "Adobe Photoshop CS6", s.roots.UserHome() + "/PS/Plug-Ins");
    Window w(s);
    MessageBoxCatcher catcher;
    bool disagree = true;
    // When the handler clicks nothing, the catcher's own answer counts as agreement; the flag
    // therefore switches between the two answers.
    catcher.onBox = [&](QMessageBox* box) {
        if (disagree) box->findChild<QPushButton*>("disagreeButton")->click();
    };
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 0) << "disagreeing stays on the licence";
    disagree = false;
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 1);
    // One box for the refusal and one for the agreement. The count must stay at two after going
    // back and forward again.
    EXPECT_EQ(catcher.Count(), 2);
    EXPECT_EQ(catcher.boxes.back().text, "Do you agree to the terms of the licence agreement?");
    EXPECT_EQ(w.Back()->text(), "Go Back");
    w.ClickBack();
    EXPECT_EQ(w.controller->CurrentStep(), 0);
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 1);
    EXPECT_EQ(catcher.Count(), 2) << "no question once agreed";
}

TEST(SetupWindow, StepChangeAnnouncesAroundTheMoveAndARefusedMoveAnnouncesNothing)
{
    Staging s;
    Window w(s);
    MessageBoxCatcher catcher;
    catcher.onBox = [](QMessageBox* box) { box->findChild<QPushButton*>("disagreeButton")->click(); };
    // Drops whatever was announced so far, so the list shows this attempt alone.
    w.announced.clear();
    w.controller->SetCurrentStep(1);
    EXPECT_TRUE(w.announced.isEmpty()) << w.announced.join(", ").toStdString();

    // Without a handler the catcher agrees, and the same call that was refused above now goes
    // through.
    catcher.onBox = nullptr;
    w.controller->SetCurrentStep(1);
    const QStringList five = {"enableForward", "enableBackward", "mainLabelText", "informativeText",
                              "successfulInstall"};
    QStringList expectedStart, expectedEnd;
    for (const QString& n : five) expectedStart << "will " + n;
    // Five announcements before the move and five after it are the minimum; the slices below would
    // otherwise be taken from a list that is too short.
    ASSERT_GE(w.announced.size(), 10);
    EXPECT_EQ(w.announced.mid(0, 5), expectedStart);
    // The five did-changes close the move, before the button titles.
    const int firstDid = w.announced.lastIndexOf("did enableForward");
    QStringList dids = w.announced.mid(firstDid, 5);
    for (const QString& n : five) expectedEnd << "did " + n;
    EXPECT_EQ(dids, expectedEnd);
    // The button titles come after the group of five as a separate pair, because their text
    // depends on the step that has just been reached.
    EXPECT_EQ(w.announced.mid(w.announced.size() - 4),
              (QStringList{"will goForwardText", "will goBackwardsText", "did goForwardText", "did goBackwardsText"}));
}

TEST(SetupWindow, ChoosingTheChosenHostOrNothingAnnouncesNothing)
{
    Staging s;
    StagePhotoshop(s, "Adobe Photoshop CS6", s.roots.UserHome() + "/PS/Plug-Ins");
    StagePhotoshop(s, "Adobe Photoshop CS4", s.roots.UserHome() + "/PS4/Plug-Ins");
    Window w(s);
    ASSERT_EQ(w.controller->FoundHosts().size(), 2);
    EXPECT_EQ(w.controller->ChosenHost(), w.controller->FoundHosts()[0]) << "the first found host is chosen";
    w.announced.clear();
    // Choosing the current host again, or null, must leave the choice and the list of
    // announcements untouched. Observers can then take each announcement as a real change.
    w.controller->SetChosenHost(w.controller->ChosenHost());
    w.controller->SetChosenHost(nullptr);
    EXPECT_TRUE(w.announced.isEmpty());
    w.controller->SetChosenHost(w.controller->FoundHosts()[1]);
    // The change of enableForward is nested inside that of chosenHost, so an observer told that
    // the host did change already finds the button state up to date.
    EXPECT_EQ(w.announced, (QStringList{"will chosenHost", "will enableForward", "did enableForward", "did chosenHost"}));
    EXPECT_EQ(w.controller->CopyModel()->InformativeText(), "Adobe Photoshop CS4");
}

TEST(SetupWindow, NoHostOpensTheCustomPageWithBothFoldersAtHome)
{
    Staging s;
    Window w(s);
    MessageBoxCatcher catcher;
    w.ClickForward();
    ASSERT_EQ(w.controller->CurrentStep(), 1);
    HostsController* hosts = w.controller->HostsPage();
    EXPECT_EQ(hosts->CurrentView(), hosts->CustomInstallView());
    EXPECT_TRUE(hosts->InstallPluginForCustomInstall());
    EXPECT_TRUE(hosts->InstallPlugin64ForCustomInstall());
    // The default is the home folder of the account running the test, not the staged one. This
    // test only looks at the fields and does not start a copy.
    EXPECT_EQ(hosts->CustomPath(), QDir::homePath());
    EXPECT_EQ(hosts->CustomPath64(), QDir::homePath());
    EXPECT_EQ(w.Find<QLineEdit>("customPath")->text(), QDir::homePath());
    EXPECT_TRUE(w.Find<QCheckBox>("installPlugin64ForCustomInstall")->isChecked());
    EXPECT_TRUE(w.Forward()->isEnabled());
    // "Go Back" on the sub-page returns to the list inside step 1.
    w.ClickBack();
    EXPECT_EQ(w.controller->CurrentStep(), 1);
    EXPECT_EQ(hosts->CurrentView(), hosts->ListView());
    // "Continue" with the custom host chosen opens the sub-page again.
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 1);
    EXPECT_EQ(hosts->CurrentView(), hosts->CustomInstallView());
}

TEST(SetupWindow, CustomPageEnablesContinueOnlyForTickedBoxesWithFolders)
{
    Staging s;
    {
        // Written before the window exists, and in a block of its own, so the store is gone by the
        // time the controller looks for saved folders.
        PreferenceStore preferences(s.roots.UserPreferences(), HostDiscovery::PreferencesDomain);
        // Saving the 64-bit folder alone leaves the 32-bit field empty, which the table below
        // relies on.
        preferences.SetValue(HostDiscovery::CustomPath64Key, "/opt/plug64");
    }
    Window w(s);
    MessageBoxCatcher catcher;
    w.ClickForward();
    HostsController* hosts = w.controller->HostsPage();
    ASSERT_EQ(w.controller->CurrentStep(), 1);
    // The saved host is listed; continue opens its sub-page.
    EXPECT_EQ(hosts->CurrentView(), hosts->ListView());
    w.ClickForward();
    ASSERT_EQ(hosts->CurrentView(), hosts->CustomInstallView());
    auto* box32 = w.Find<QCheckBox>("installPluginForCustomInstall");
    auto* box64 = w.Find<QCheckBox>("installPlugin64ForCustomInstall");
    auto* boxScripts = w.Find<QCheckBox>("installScriptsAndPanelsChosen");
    // Continue needs at least one ticked box, and a ticked plug-in box needs a folder; the scripts
    // box needs none. In the last row the scripts alone would be enough, but the ticked 32-bit box
    // has no folder, so the button stays disabled.
    struct Case {
        bool b32, b64, scripts;
        bool enabled;
    } cases[] = {
        {true, true, false, false},   // the 32-bit folder is empty
        {false, true, false, true},
        {false, false, false, false},  // nothing to install
        {false, false, true, true},
        {true, false, true, false},
    };
    for (const Case& c : cases) {
        // All three boxes are set for each row, so no state is left over from the row before; the
        // button is read after the last change.
        box32->setChecked(c.b32);
        box64->setChecked(c.b64);
        boxScripts->setChecked(c.scripts);
        EXPECT_EQ(w.Forward()->isEnabled(), c.enabled) << c.b32 << c.b64 << c.scripts;
    }
}

TEST(SetupWindow, CustomFolderComesFromTheFolderSeam)
{
    Staging s;
    StagePhotoshop(s, "Adobe Photoshop CS6", s.roots.UserHome() + "/PS/Plug-Ins");
    Window w(s);
    MessageBoxCatcher catcher;
    HostsController* hosts = w.controller->HostsPage();
    QStringList starts;
    // Takes the place of the folder dialog, which would wait for a user. It notes the title and
    // starting folder it is given and returns a fixed path.
    hosts->chooseFolder = [&](const QString& title, const QString&, const QString& start) {
        starts << title + "|" + start;
        return QString("/chosen/folder");
    };
    w.ClickForward();
    QTest::mouseClick(w.Find<QPushButton>("customInstallButton"), Qt::LeftButton);
    ASSERT_EQ(hosts->CurrentView(), hosts->CustomInstallView());
    EXPECT_TRUE(w.controller->ChosenHost()->IsCustom());
    EXPECT_FALSE(w.Forward()->isEnabled()) << "no saved folder: the 32-bit field is empty";
    QTest::mouseClick(w.Find<QPushButton>("browseButton"), Qt::LeftButton);
    // Nothing follows the bar because the 32-bit field was still empty, so the dialog gets no
    // starting folder.
    EXPECT_EQ(starts, QStringList{"Plug-in folder|"});
    EXPECT_EQ(hosts->CustomPath(), "/chosen/folder");
    EXPECT_EQ(w.Find<QLineEdit>("customPath")->text(), "/chosen/folder");
    EXPECT_TRUE(w.Forward()->isEnabled());
    // The host list now offers the custom host beside the found one.
    EXPECT_EQ(w.Find<QListWidget>("hostList")->count(), 2);
}

// The whole walk for a found host: licence, host, copy (which moves on by itself), final page.
TEST(SetupWindow, WholeRunInstallsForTheFoundHostAndEndsOnTheFinalPage)
{
    Staging s;
    MakeSmallPayload(s.payload);
    const QString plugIns = s.roots.UserHome() + "/PS/Plug-Ins";
    StagePhotoshop(s, "Adobe Photoshop CS6", plugIns);
    Window w(s);
    MessageBoxCatcher catcher;
    bool closeRefused = false;
    // Runs while the copy is under way, inside the click below, which makes it the place to check
    // that the buttons are disabled and that the window cannot be closed.
    QObject::connect(w.controller.get(), &SetupController::didChange, [&](const QString& name) {
        if (name == "copyInProgress" && w.controller->CopyInProgress()) {
            EXPECT_FALSE(w.Forward()->isEnabled());
            EXPECT_FALSE(w.Back()->isEnabled());
            w.controller->close();
            // Kept in a variable so that the check after the run also fails if the copy was never
            // announced.
            closeRefused = w.controller->isVisible();
        }
    });
    w.ClickForward();
    ASSERT_EQ(w.controller->CurrentStep(), 1);
    EXPECT_EQ(w.Find<QListWidget>("hostList")->currentItem()->text(), "Adobe Photoshop CS6");
    // Goes through the copy step and returns on the final page, so the checks that follow need no
    // waiting.
    w.ClickForward();

    EXPECT_TRUE(closeRefused) << "the window stays while the copy runs";
    EXPECT_EQ(w.controller->CurrentStep(), 3);
    EXPECT_TRUE(w.controller->SuccessfulInstall());
    EXPECT_EQ(w.Info(), Localization::Text("finish_text"));
    EXPECT_EQ(w.Back()->text(), "Install Again");
    EXPECT_EQ(w.Forward()->text(), "Finish");
    EXPECT_TRUE(w.controller->GetIndicatorForStep(3)->IsCurrent());
    EXPECT_FALSE(w.controller->GetIndicatorForStep(2)->IsCurrent());
    // The full listing shows that the 32-bit plug-in and temporary names are absent as well.
    EXPECT_EQ(Tree(plugIns), (std::set<QString>{"Kelvora/", "Kelvora/Silvane 3/", "Kelvora/Silvane 3/silvane3-plugin/",
                                                "Kelvora/Silvane 3/silvane3-plugin/Info.ini",
                                                "Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so"}));
    EXPECT_EQ(ReadFile(plugIns + "/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so"), "p64");
    EXPECT_EQ(ReadFile(s.roots.MachineData() + "/ColorFilm/Neutral.xml"), "<s/>");
    EXPECT_EQ(QFileInfo(s.roots.LauncherLinks() + "/silvane3").symLinkTarget(),
              s.roots.Applications() + "/Silvane 3/silvane3");
    EXPECT_EQ(catcher.Count(), 1) << "only the agreement was asked";

    // Install again: straight to the host page, agreement standing.
    w.ClickBack();
    EXPECT_EQ(w.controller->CurrentStep(), 1);
    EXPECT_EQ(w.Back()->text(), "Go Back");
    EXPECT_TRUE(w.controller->GetIndicatorForStep(1)->IsCurrent());
    EXPECT_EQ(catcher.Count(), 1);
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 3);
    // On the final page the forward button finishes, so it is counted as a termination and not as
    // another step.
    w.ClickForward();
    EXPECT_EQ(w.terminations, 1);
}

TEST(SetupWindow, WholeRunForTheCustomHostSavesItsFolders)
{
    Staging s;
    MakeSmallPayload(s.payload);
    Window w(s);
    MessageBoxCatcher catcher;
    HostsController* hosts = w.controller->HostsPage();
    const QString chosen = s.roots.UserHome() + "/Chosen";
    hosts->chooseFolder = [&](const QString&, const QString&, const QString&) { return chosen; };
    w.ClickForward();
    ASSERT_EQ(hosts->CurrentView(), hosts->CustomInstallView());
    // The 64-bit folder defaults to the real home folder, so leaving this box ticked would write
    // there. Unticking it also checks that the folder is saved but not used.
    w.Find<QCheckBox>("installPlugin64ForCustomInstall")->setChecked(false);
    QTest::mouseClick(w.Find<QPushButton>("browseButton"), Qt::LeftButton);
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 3);
    EXPECT_TRUE(w.controller->SuccessfulInstall());
    EXPECT_EQ(ReadFile(chosen + "/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so"), "p32");
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/Kelvora")) << "the unticked 64-bit folder gets nothing";
    EXPECT_TRUE(w.runner.commands.empty());
    // A new store reads back what the run has saved, independently of the controller's own state.
    const PreferenceStore preferences(s.roots.UserPreferences(), HostDiscovery::PreferencesDomain);
    EXPECT_EQ(preferences.Value(HostDiscovery::CustomPathKey).toString(), chosen);
    // The folder is saved although its box was not ticked, so the next start can offer it again.
    EXPECT_EQ(preferences.Value(HostDiscovery::CustomPath64Key).toString(), QDir::homePath());
}

TEST(SetupWindow, RefusedPasswordEndsOnTheFailureText)
{
    Staging s;
    MakeSmallPayload(s.payload);
    StagePhotoshop(s, "Adobe Photoshop CS6", s.roots.UserHome() + "/PS/Plug-Ins");
    // These operations treat the system folders as closed to the user, so the run has to use the
    // runner. With the default ones it would write the staging folders directly and the refusal
    // would not occur.
    UserFileOperations ops(s.roots);
    Window w(s, ops);
    w.runner.failWith = AuthCodes::Refused;
    MessageBoxCatcher catcher;
    w.ClickForward();
    // The first click agrees to the licence and the second starts the copy, which still moves on
    // to the final page after the refusal.
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 3);
    EXPECT_FALSE(w.controller->SuccessfulInstall());
    EXPECT_EQ(w.Info(), Localization::Text("install_failed"));
    EXPECT_EQ(w.runner.commands.size(), 1u);
}

TEST(SetupWindow, ItemThatFailsIsReportedAndTheRunGoesOn)
{
    Staging s;
    MakeSmallPayload(s.payload);
    const QString plugIns = s.roots.UserHome() + "/PS/Plug-Ins";
    StagePhotoshop(s, "Adobe Photoshop CS6", plugIns);
    UserFileOperations ops(s.roots, false);
    // Matches the copy of the plug-in only; the settings and the program have other names and go
    // through.
    ops.failures.push_back({"CopyTree", "silvane3-plugin"});
    Window w(s, ops);
    MessageBoxCatcher catcher;
    w.ClickForward();
    w.ClickForward();
    EXPECT_EQ(w.controller->CurrentStep(), 3);
    EXPECT_FALSE(w.controller->SuccessfulInstall());
    // The first box is the agreement and the second the error, so the failure is reported once and
    // the later items cause no further box.
    ASSERT_EQ(catcher.Count(), 2);
    EXPECT_EQ(catcher.boxes[1].title, "Installation error");
    // The message gives the final path of the item, not the temporary name used while copying.
    EXPECT_EQ(catcher.boxes[1].text, "Could not install \"" + plugIns + "/Kelvora/Silvane 3/silvane3-plugin\".");
    EXPECT_EQ(ReadFile(s.roots.MachineData() + "/ColorFilm/Neutral.xml"), "<s/>") << "later items still install";
}

TEST(SetupWindow, RootIsRefused)
{
    // An empty text means the user may run the installer. Uid 0 gets a reason instead, while an
    // ordinary uid such as 1000 gets none.
    EXPECT_FALSE(SystemUser::RefusalForUser(0).isEmpty());
    EXPECT_TRUE(SystemUser::RefusalForUser(1000).isEmpty());
    EXPECT_FALSE(SystemUser::Name().isEmpty());
}
