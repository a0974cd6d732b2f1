/*
 * Exercises the privileged side of the installer at three levels: the engine that decides which
 * steps need a helper, the command and policy types that describe and vet those steps, and the
 * runner that passes them to a helper process. The engine tests fill the payload of a Staging
 * area, hand the engine file operations and a recording runner, and then compare the recorded
 * commands with the files left under the staging root. The policy and command tests work on single
 * commands, and the pkexec tests put a shell script in the place of pkexec. Setup has to be
 * finished before the engine runs, because the checks look at the resulting tree.
 */
#include <QProcess>
#include <gtest/gtest.h>

#include "installer/InstallEngine.h"
#include "installer/platform/HelperPolicy.h"
#include "installer/platform/PrivilegedRunner.h"
#include "installer/platform/ToolRunner.h"
#include "tests/installer/InstallerFixtures.h"

using namespace installer_test;

namespace {

// The version goes into the program's text as well as the bundle, so reading the installed program
// tells which version is on disk: "#!prog 3.0.2" after an update, "#!prog 3.0.1" before it. The
// payload argument can be a folder other than the staging payload, which lets a test build an
// older version beside it.
void MakeStandalone(const QString& payload, const QString& version = "3.0.1")
{
    MakeBundle(payload + "/Standalone/Silvane 3", version,
               {{"silvane3", "#!prog " + version.toUtf8()}, {"silvane3.desktop", "[Desktop Entry]"}},
               "CFBundleExecutable=silvane3\nDesktopEntry=silvane3.desktop\n");
}

// Sets just the kind, one plug-in folder and the installed flag; the rest of the host keeps its
// defaults. The folder passed in decides whether the plug-in step needs the helper: one under the
// user's home does not, one under a system folder does.
InstallHost Custom(const QString& folder)
{
    InstallHost h;
    h.kind = InstallHost::Kind::Custom;
    h.plugInPath = folder;
    h.hostIsInstalled = true;
    return h;
}

}  // namespace

// An ordinary user installs the program: every step in the system folders goes through the helper, once.
TEST(PrivilegedInstall, RecordsTheHelperCommandsOfAFreshProgramInstall)
{
    Staging s;
    MakeStandalone(s.payload);
    UserFileOperations ops(s.roots);
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, ops, runner, "en");
    engine.InstallStandAloneApps();

    const QString apps = s.roots.Applications(), bin = s.roots.LauncherLinks(), desk = s.roots.DesktopEntries();
    const QString item = s.payload + "/Standalone/Silvane 3";
    // The order is part of the contract. A folder is made before something is put in it, the
    // bundle is copied under a temporary name and then renamed, so an interrupted copy does not
    // appear under the final name, and the links come last, when the files they point to are in
    // place.
    const std::vector<PrivilegedCommand> expected = {
        PrivilegedCommand::MakeFolder(apps),
        PrivilegedCommand::Copy(item, apps + "/.Silvane 3.silvane-new"),
        PrivilegedCommand::Rename(apps + "/.Silvane 3.silvane-new", apps + "/Silvane 3"),
        PrivilegedCommand::SetOwnerAndMode(apps + "/Silvane 3"),
        PrivilegedCommand::MakeFolder(bin),
        PrivilegedCommand::Link(apps + "/Silvane 3/silvane3", bin + "/silvane3"),
        PrivilegedCommand::MakeFolder(desk),
        PrivilegedCommand::Link(apps + "/Silvane 3/silvane3.desktop", desk + "/silvane3.desktop"),
    };
    // Comparing the text lines instead of the command objects makes a failing test print the
    // commands in readable form.
    EXPECT_EQ(runner.Lines(), [&] {
        QStringList l;
        for (const auto& c : expected) l << c.Line();
        return l;
    }());
    // The runner was built with the staging policy, so an empty refusal list shows that the
    // sequence the engine produces is also one the policy accepts. A change to either side that
    // breaks this agreement shows up here.
    EXPECT_TRUE(runner.refusals.isEmpty()) << runner.refusals.join('\n').toStdString();
    EXPECT_FALSE(engine.fileOpErrorOccurred);
    EXPECT_EQ(ReadFile(apps + "/Silvane 3/silvane3"), "#!prog 3.0.1");
}

TEST(PrivilegedInstall, ReplacingCopiesBesideMovesAsideAndRemovesTheOld)
{
    Staging s;
    MakeStandalone(s.payload, "3.0.2");
    MakeStandalone(s.dir.path() + "/old", "3.0.1");
    QDir().mkpath(s.roots.Applications());
    // The old version is put in place with plain file operations before the runner exists, so this
    // setup does not appear among the recorded commands.
    ASSERT_TRUE(FileOperations::System().CopyTree(s.dir.path() + "/old/Standalone/Silvane 3",
                                                  s.roots.Applications() + "/Silvane 3"));
    UserFileOperations ops(s.roots);
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, ops, runner, "en");
    engine.InstallSourceFiles({s.payload + "/Standalone/Silvane 3"}, s.roots.Applications(), true);

    const QString apps = s.roots.Applications(), target = apps + "/Silvane 3";
    // The new version is complete beside the old one before the old one moves, and the old one is
    // removed only once the new one has its name. Until that removal a usable copy exists under
    // one name or the other, so a failed step can be undone.
    const QStringList expected = {
        PrivilegedCommand::Copy(s.payload + "/Standalone/Silvane 3", apps + "/.Silvane 3.silvane-new").Line(),
        PrivilegedCommand::Rename(target, apps + "/.Silvane 3.silvane-old").Line(),
        PrivilegedCommand::Rename(apps + "/.Silvane 3.silvane-new", target).Line(),
        PrivilegedCommand::Remove(apps + "/.Silvane 3.silvane-old").Line(),
        PrivilegedCommand::SetOwnerAndMode(target).Line(),
    };
    EXPECT_EQ(runner.Lines(), expected);
    EXPECT_EQ(ReadFile(target + "/silvane3"), "#!prog 3.0.2");
    // The full listing proves that neither the ".silvane-new" nor the ".silvane-old" name stays
    // behind; folders are listed with a trailing slash.
    EXPECT_EQ(Tree(apps), (std::set<QString>{"Silvane 3/", "Silvane 3/Info.ini", "Silvane 3/silvane3",
                                             "Silvane 3/silvane3.desktop"}));
}

// A failure at any point of a replacement leaves the working install as it was and nothing beside it.
TEST(PrivilegedInstall, FailedReplacementLeavesTheOldVersionWorking)
{
    // Each row breaks one step of the replacement. The user rows fail an operation done directly,
    // and their verb is a filler that is not used; the system rows fail a helper command and leave
    // the operation empty.
    struct Case {
        const char* name;
        bool system;
        const char* operation;  // the user's operation that fails
        // Tells apart calls with the same name. A replacement renames more than once, so
        // ".silvane-old" picks the move aside and ".silvane-new" the move in. In the latter case
        // the old bundle has already left its place and must be put back.
        const char* part;
        PrivilegedCommand::Verb verb;  // the helper's command that fails (system folders)
    } cases[] = {
        {"user copy", false, "CopyTree", ".silvane-new", PrivilegedCommand::Verb::Copy},
        {"user move aside", false, "Rename", ".silvane-old", PrivilegedCommand::Verb::Copy},
        {"user move in", false, "Rename", ".silvane-new", PrivilegedCommand::Verb::Copy},
        {"system copy", true, "", "", PrivilegedCommand::Verb::Copy},
        {"system move in", true, "", ".silvane-new\n", PrivilegedCommand::Verb::Rename},
    };
    for (const Case& c : cases) {
        Staging s;
        MakeBundle(s.payload + "/PlugIn32/plugin", "3.0.2", {{"code", "new"}});
        // The destination decides the route: the companion folder is a system folder and goes
        // through the runner, while the folder under the user's home is written directly.
        const QString dest = c.system ? s.roots.Companion() : s.roots.UserHome() + "/PI/Kelvora/Silvane 3";
        MakeBundle(dest + "/plugin", "3.0.1", {{"code", "old"}});
        UserFileOperations ops(s.roots);
        // An empty operation text starts with the terminating zero, so the system rows add no
        // failure here.
        if (*c.operation) ops.failures.push_back({c.operation, c.part});
        RecordingRunner runner(s.Policy());
        if (c.system) runner.failures.push_back({c.verb, c.part, 1});
        InstallEngine engine(s.roots, ops, runner, "en");
        QStringList alerts;
        engine.itemFailed = [&](const QString& target) { alerts << target; };
        engine.InstallSourceFiles({s.payload + "/PlugIn32/plugin"}, dest, true);

        EXPECT_EQ(ReadFile(dest + "/plugin/code"), "old") << c.name;
        // The old content alone would not show leftovers; the listing also rules out temporary
        // names beside the bundle.
        EXPECT_EQ(Tree(dest), (std::set<QString>{"plugin/", "plugin/Info.ini", "plugin/code"})) << c.name;
        EXPECT_TRUE(engine.fileOpErrorOccurred) << c.name;
        // A failed step is an error for this item, not a refused password, so it must not set the
        // flag that stops the run.
        EXPECT_FALSE(engine.authDenied) << c.name;
        // The alert names the final path, not the temporary one that the failing step worked on,
        // and comes once for each item even though several steps lie behind it.
        EXPECT_EQ(alerts, QStringList{dest + "/plugin"}) << c.name;
        if (!c.system) {
            EXPECT_TRUE(runner.commands.empty()) << c.name << ": no privilege for the user's folders";
        }
    }
}

TEST(PrivilegedInstall, UserFoldersNeverUseTheHelper)
{
    Staging s;
    MakeBundle(s.payload + "/PlugIn32/plugin", "3.0.1");
    UserFileOperations ops(s.roots);
    // The failure is what gives this test its point: when the user's own folder cannot be made,
    // the engine has to report an error and must not try again with the helper's rights.
    ops.failures.push_back({"MakeFolders", "Plug-Ins"});
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, ops, runner, "en");
    engine.InstallPlugin(Custom(s.roots.UserHome() + "/Plug-Ins"));
    EXPECT_TRUE(runner.commands.empty());
    EXPECT_TRUE(engine.fileOpErrorOccurred);
}

// A refused or dismissed password, and every code up to 5540, stops the run at once; other codes do not.
TEST(PrivilegedInstall, FatalCodesStopTheRun)
{
    // The pairs 5529/5530 and 5540/5541 lie on either side of the two limits of the fatal range,
    // so moving a limit by one fails a row. The values 1 and -1 stand for ordinary failures far
    // outside it.
    struct Case {
        int status;
        bool fatal;
    } cases[] = {{5530, true}, {5531, true}, {5535, true}, {5540, true}, {5529, false}, {5541, false},
                 {1, false},   {-1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(AuthCodes::IsFatal(c.status), c.fatal) << c.status;
        Staging s;
        MakeStandalone(s.payload);
        WriteFile(s.payload + "/Manual/m.pdf", "m");
        WriteFile(s.payload + "/Settings/BlackAndWhite/n.xml", "n");
        MakeBundle(s.payload + "/PlugIn32/plugin", "3.0.1");
        UserFileOperations ops(s.roots);
        RecordingRunner runner(s.Policy());
        // The runner answers with this status, so the number of recorded commands shows whether
        // the engine went on after the first failure.
        runner.failWith = c.status;
        InstallEngine engine(s.roots, ops, runner, "en");
        // The plug-in folder is in the user's home, so that step succeeds without the runner. The
        // program, manual and settings go to system folders and meet the failing status.
        InstallHost host = Custom(s.roots.UserHome() + "/PI");
        engine.InstallFiles(host);
        EXPECT_EQ(engine.authDenied, c.fatal) << c.status;
        // Both kinds of failure leave the installation incomplete; they differ in whether later
        // steps are still tried.
        EXPECT_FALSE(engine.installComplete) << c.status;
        if (c.fatal) {
            EXPECT_EQ(runner.commands.size(), 1u) << c.status << ": nothing privileged after the refusal";
        } else {
            EXPECT_GT(runner.commands.size(), 1u) << c.status;
            EXPECT_TRUE(engine.fileOpErrorOccurred);
        }
        // The plug-in went into the user's folder before anything needed the password.
        EXPECT_TRUE(QFileInfo::exists(s.roots.UserHome() + "/PI/Kelvora/Silvane 3/plugin/Info.ini")) << c.status;
        // The manual is missing in both cases: after a fatal code its step is not carried out, and
        // after another code its commands fail too.
        EXPECT_FALSE(QFileInfo::exists(s.roots.MachineData() + "/m.pdf")) << c.status;
    }
}

TEST(PrivilegedInstall, RefusalDuringThePlugInStepSkipsEverythingElse)
{
    Staging s;
    MakeBundle(s.payload + "/PlugIn32/plugin", "3.0.1");
    WriteFile(s.payload + "/Manual/m.pdf", "m");
    WriteFile(s.payload + "/Help/errors.html", "h");
    UserFileOperations ops(s.roots);
    // The host's plug-in folder lies in the companion folder, a system folder, here.
    InstallHost host = Custom(s.roots.Companion() + "/host");
    RecordingRunner runner(s.Policy());
    // In the previous test the plug-in step needed no helper and the refusal came later. Here the
    // first step already needs it, so the refusal comes before anything has been installed.
    runner.failWith = AuthCodes::Cancelled;
    InstallEngine engine(s.roots, ops, runner, "en");
    engine.InstallFiles(host);
    EXPECT_TRUE(engine.authDenied);
    EXPECT_EQ(runner.commands.size(), 1u);
    // Not even an empty folder may appear under the staging root, which shows that the manual and
    // help steps were skipped and did not merely fail.
    EXPECT_TRUE(Tree(s.root).empty());
}

TEST(PrivilegedInstall, PlantedSymbolicLinkIsRefused)
{
    Staging s;
    MakeStandalone(s.payload);
    const QString elsewhere = s.dir.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    // Only the parent is created, which leaves the name of the applications folder free for the
    // link made next.
    QDir().mkpath(QFileInfo(s.roots.Applications()).path());
    // The applications folder itself becomes a link to another folder. Without the check on the
    // way to a destination, the copy would follow it and write there.
    ASSERT_TRUE(QFile::link(elsewhere, s.roots.Applications()));
    UserFileOperations ops(s.roots);
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, ops, runner, "en");
    engine.InstallStandAloneApps();
    // Looking at the link's target is the real proof; the refusal text alone would not show that
    // nothing was written through the link.
    EXPECT_TRUE(Tree(elsewhere).empty());
    EXPECT_TRUE(engine.fileOpErrorOccurred);
    ASSERT_FALSE(runner.refusals.isEmpty());
    EXPECT_TRUE(runner.refusals.first().startsWith("symbolic link on the way")) << runner.refusals.first().toStdString();
}

TEST(HelperPolicy, AcceptsOnlyCleanPathsInsideTheDestinations)
{
    Staging s;
    const HelperPolicy policy = s.Policy();
    const QString apps = s.roots.Applications(), data = s.roots.MachineData(), bin = s.roots.LauncherLinks();
    QDir().mkpath(apps + "/Silvane 3");
    // The execute bits matter for the "link a program" row. The payload file below has mode 0644
    // and lies outside the applications folder, and linking it is refused.
    WriteFile(apps + "/Silvane 3/silvane3", "p", 0755);
    WriteFile(s.payload + "/ok/file", "x", 0644);
    // Readable by its owner only, which separates the two rows about what the caller can read: uid
    // 4242 is refused, while the uid running the test is accepted for the same copy.
    WriteFile(s.payload + "/secret", "x", 0600);
    QDir().mkpath(s.root + "/etc");
    ASSERT_TRUE(QFile::link(s.root + "/etc", apps + "/planted"));
    // The rows define the limits of the helper. A destination can be made but not removed, items
    // are handled directly inside a destination and not deeper, a rename stays within one folder,
    // and a copy must not land on an existing name. For example, removing "Silvane 3" is allowed,
    // but removing "Silvane 3/silvane3" is not.
    struct Case {
        const char* name;
        PrivilegedCommand command;
        unsigned caller;
        bool allowed;
    } cases[] = {
        {"make a destination", PrivilegedCommand::MakeFolder(data), 0, true},
        {"make a folder inside one", PrivilegedCommand::MakeFolder(data + "/x"), 0, false},
        {"make its parent", PrivilegedCommand::MakeFolder(QFileInfo(data).path()), 0, false},
        {"dot-dot", PrivilegedCommand::MakeFolder(apps + "/../silvane3"), 0, false},
        {"relative", PrivilegedCommand::Remove("lib/silvane3/x"), 0, false},
        {"remove an item", PrivilegedCommand::Remove(apps + "/Silvane 3"), 0, true},
        {"remove a destination", PrivilegedCommand::Remove(apps), 0, false},
        {"remove below an item", PrivilegedCommand::Remove(apps + "/Silvane 3/silvane3"), 0, false},
        {"copy in", PrivilegedCommand::Copy(s.payload + "/ok", apps + "/.ok.silvane-new"), 0, true},
        {"copy onto an existing item", PrivilegedCommand::Copy(s.payload + "/ok", apps + "/Silvane 3"), 0, false},
        {"copy what the caller cannot read", PrivilegedCommand::Copy(s.payload + "/secret", apps + "/s"), 4242, false},
        {"copy the caller's own file", PrivilegedCommand::Copy(s.payload + "/secret", apps + "/s"), ::getuid(), true},
        {"rename across folders", PrivilegedCommand::Rename(apps + "/Silvane 3", data + "/Silvane 3"), 0, false},
        {"rename aside", PrivilegedCommand::Rename(apps + "/Silvane 3", apps + "/.old"), 0, true},
        {"link a program", PrivilegedCommand::Link(apps + "/Silvane 3/silvane3", bin + "/silvane3"), 0, true},
        {"link something else", PrivilegedCommand::Link(s.payload + "/ok/file", bin + "/x"), 0, false},
        {"link into the data", PrivilegedCommand::Link(apps + "/Silvane 3/silvane3", data + "/x"), 0, false},
        {"own an item", PrivilegedCommand::SetOwnerAndMode(apps + "/Silvane 3"), 0, true},
        {"own a parent", PrivilegedCommand::SetOwnerAndMode(QFileInfo(apps).path()), 0, false},
        {"own a planted link", PrivilegedCommand::SetOwnerAndMode(apps + "/planted"), 0, false},
        {"copy onto a planted link", PrivilegedCommand::Copy(s.payload + "/ok", apps + "/planted"), 0, false},
        {"make through a link", PrivilegedCommand::MakeFolder(apps + "/planted/x"), 0, false},
    };
    for (const Case& c : cases) {
        // Each row gets its own copy of the policy, so the caller's uid from one row cannot affect
        // the next.
        HelperPolicy p = policy;
        p.callerUid = c.caller;
        const QString refusal = p.Refusal(c.command);
        // An empty text means the command is allowed; otherwise it holds the reason, which is
        // printed when a row gives an unexpected result.
        EXPECT_EQ(refusal.isEmpty(), c.allowed) << c.name << ": " << refusal.toStdString();
    }
}

TEST(PrivilegedCommand, LinesRoundTripAndPathsComeAfterTheEndOfOptions)
{
    // The samples include a name with a space and names that start with a dash, which a line
    // format split at spaces or a tool reading options could take wrongly.
    const PrivilegedCommand commands[] = {
        PrivilegedCommand::MakeFolder("/usr/local/lib/silvane3"),
        PrivilegedCommand::Copy("/p/Silvane 3", "/usr/local/lib/silvane3/.Silvane 3.silvane-new"),
        PrivilegedCommand::Rename("/a/-x", "/a/-y"),
        PrivilegedCommand::Remove("/a/-rf"),
        PrivilegedCommand::Link("/a/b", "/c/d"),
        PrivilegedCommand::SetOwnerAndMode("/a/b"),
    };
    for (const PrivilegedCommand& c : commands) {
        const auto parsed = PrivilegedCommand::Parse(c.Line());
        ASSERT_TRUE(parsed.has_value()) << c.Line().toStdString();
        EXPECT_EQ(*parsed, c);
        for (const auto& call : c.ToolCalls()) {
            // What follows "--" must be exactly the command's paths, in their order. Since the
            // tools stop reading options there, a path cannot be taken for one.
            const int end = call.arguments.indexOf("--");
            ASSERT_GE(end, 0) << call.program.toStdString();
            EXPECT_EQ(call.arguments.mid(end + 1), c.paths) << call.program.toStdString();
        }
    }
    // With -h, chown changes a symbolic link itself and not its target. The capital X gives
    // execute permission to folders and to files that already have it, so a program with mode 0700
    // becomes 0755 while a text file with 0600 becomes 0644.
    EXPECT_EQ(PrivilegedCommand::SetOwnerAndMode("/a").ToolCalls(),
              (QList<PrivilegedCommand::ToolCall>{{"/bin/chown", {"-R", "-h", "root:root", "--", "/a"}},
                                                  {"/bin/chmod", {"-R", "u=rwX,go=rX", "--", "/a"}}}));
    // With -p an existing folder is no error and missing parents are made; the mode given with -m
    // applies to the last folder of the path, while its parents follow the umask.
    EXPECT_EQ(PrivilegedCommand::MakeFolder("/a").ToolCalls().first().arguments,
              (QStringList{"-m", "0755", "-p", "--", "/a"}));
    // A tab separates the fields of a line and a newline ends it, so a path containing either
    // cannot be written unambiguously. Such a command gives an empty line, which callers have to
    // treat as a failure.
    EXPECT_TRUE(PrivilegedCommand::Remove("/a\tb").Line().isEmpty());
    EXPECT_TRUE(PrivilegedCommand::Remove("/a\nb").Line().isEmpty());
    // A verb without its path and an unknown verb are both rejected by the parser, so neither
    // yields a command.
    EXPECT_FALSE(PrivilegedCommand::Parse("remove").has_value());
    EXPECT_FALSE(PrivilegedCommand::Parse("format\t/").has_value());
}

// The tool calls that change no owner do what their commands say (run as the user on a temporary folder).
TEST(PrivilegedCommand, ToolCallsCarryOutTheirCommands)
{
    QTemporaryDir dir;
    const QString t = dir.path();
    // The name "-f" checks the end-of-options marker with the real tools, and the unusual mode
    // 0640 shows below that a copy keeps the source's mode and does not apply the umask's default.
    WriteFile(t + "/src/-f", "x", 0640);
    // A command can need more than one tool call; the first that fails ends the command and gives
    // its error, and 0 means that they all succeeded.
    const auto run = [](const PrivilegedCommand& c) {
        for (const auto& call : c.ToolCalls()) {
            const ToolRun r = ToolRunner::Run(call.program, call.arguments);
            if (r.error != 0) return r.error;
        }
        return 0;
    };
    // The parent "a" does not exist yet, so this also needs mkdir to create the folders on the
    // way. The steps below build on one another, so an early failure brings later ones with it.
    EXPECT_EQ(run(PrivilegedCommand::MakeFolder(t + "/a/b")), 0);
    EXPECT_EQ(ModeOf(t + "/a/b"), 0755);
    EXPECT_EQ(run(PrivilegedCommand::Copy(t + "/src", t + "/a/b/copy")), 0);
    EXPECT_EQ(ReadFile(t + "/a/b/copy/-f"), "x");
    EXPECT_EQ(ModeOf(t + "/a/b/copy/-f"), 0640);
    EXPECT_EQ(run(PrivilegedCommand::Rename(t + "/a/b/copy", t + "/a/b/moved")), 0);
    EXPECT_EQ(run(PrivilegedCommand::Link(t + "/a/b/moved/-f", t + "/link")), 0);
    EXPECT_EQ(QFileInfo(t + "/link").symLinkTarget(), t + "/a/b/moved/-f");
    // The folder still holds a file, so the removal has to be recursive.
    EXPECT_EQ(run(PrivilegedCommand::Remove(t + "/a/b/moved")), 0);
    EXPECT_FALSE(QFileInfo::exists(t + "/a/b/moved"));
}

// A stand-in for pkexec: a script that exits as pkexec does when the password is dismissed or refused.
TEST(PkexecRunner, DismissedAndRefusedPasswordsMapToTheFatalCodesAndAskOnce)
{
    struct Case {
        int exit;
        int status;
    } cases[] = {{126, AuthCodes::Cancelled}, {127, AuthCodes::Refused}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString script = dir.path() + "/fake-pkexec", counter = dir.path() + "/starts";
        // The script adds a line to the counter each time it starts and exits at once without
        // reading a command, so the counter's content tells how often a password would have been
        // asked for.
        WriteFile(script, QString("#!/bin/sh\necho started >> '%1'\nexit %2\n").arg(counter).arg(c.exit).toUtf8(), 0755);
        PkexecRunner runner("/nonexistent/helper", script);
        EXPECT_EQ(runner.Run(PrivilegedCommand::MakeFolder("/a")), c.status);
        // The second command must get the same status without another start: the runner remembers
        // that the password was not given.
        EXPECT_EQ(runner.Run(PrivilegedCommand::MakeFolder("/b")), c.status);
        EXPECT_EQ(ReadFile(counter), "started\n") << "a second prompt in the same run";
    }
}

TEST(PkexecRunner, SendsOneLinePerCommandToOneHelper)
{
    QTemporaryDir dir;
    const QString script = dir.path() + "/fake-pkexec", log = dir.path() + "/log";
    // The script notes its first argument once at the start, then logs each line it reads and
    // answers with a status line: 1 for a remove, 0 for the rest. Reading with an empty IFS and -r
    // keeps tabs, spaces and backslashes as they were sent.
    WriteFile(script,
              QString("#!/bin/sh\necho \"helper $1\" >> '%1'\nwhile IFS= read -r l; do echo \"$l\" >> '%1'; "
                      "case \"$l\" in remove*) echo 1;; *) echo 0;; esac; done\n")
                  .arg(log)
                  .toUtf8(),
              0755);
    {
        // The inner block ends the runner before the log is read.
        PkexecRunner runner("/opt/helper", script);
        EXPECT_EQ(runner.Run(PrivilegedCommand::MakeFolder("/a b")), 0);
        EXPECT_EQ(runner.Run(PrivilegedCommand::Remove("/a b/c")), 1);
        // This path has no line form, so the runner itself reports the refusal; the log below has
        // no trace of the command.
        EXPECT_EQ(runner.Run(PrivilegedCommand::Remove("/a\nb")), AuthCodes::HelperRefused);
    }
    // One "helper" line for two commands shows that both went to the same process, and the space
    // in the path survives because fields are separated by tabs.
    EXPECT_EQ(ReadFile(log), "helper /opt/helper\nmkdir\t/a b\nremove\t/a b/c\n");
}

TEST(PkexecRunner, MissingPkexecIsNotFatal)
{
    PkexecRunner runner("/nonexistent/helper", "/nonexistent/pkexec");
    const int status = runner.Run(PrivilegedCommand::MakeFolder("/a"));
    // A fatal status would make the engine treat this as a refused password and stop; a plain
    // failure lets it report the items and go on.
    EXPECT_FALSE(AuthCodes::IsFatal(status));
    EXPECT_NE(status, 0);
}

TEST(ToolRunner, ReportsStartFailureStandardErrorAndOutput)
{
    EXPECT_EQ(ToolRunner::Run("/nonexistent/tool", {}).error, ToolRunner::CannotStart);
    // The path follows "--" and does not exist, so ls writes a message to standard error, and it
    // is that output which the error value reports.
    const ToolRun failing = ToolRunner::Run("/bin/ls", {"--", "/nonexistent-silvane-path"});
    EXPECT_EQ(failing.error, ToolRunner::WroteToStandardError);
    EXPECT_FALSE(failing.standardError.isEmpty());
    const QString longText(100, 'x');
    const ToolRun ok = ToolRunner::Run("/bin/echo", {longText});
    EXPECT_EQ(ok.error, 0);
    // The output comes back whole, including the newline that echo adds.
    EXPECT_EQ(ok.standardOutput, longText + "\n");
}

// The whole run through the pkexec runner: a dismissed password (126) stops it like 5530, asked once.
TEST(PkexecRunner, DismissedPasswordStopsTheInstallation)
{
    Staging s;
    MakeStandalone(s.payload);
    WriteFile(s.payload + "/Manual/m.pdf", "m");
    const QString script = s.dir.path() + "/fake-pkexec", counter = s.dir.path() + "/starts";
    WriteFile(script, QString("#!/bin/sh\necho started >> '%1'\nexit 126\n").arg(counter).toUtf8(), 0755);
    UserFileOperations ops(s.roots);
    PkexecRunner runner("/nonexistent/helper", script);
    InstallEngine engine(s.roots, ops, runner, "en");
    // This combines the script's exit code with the real engine: 126 becomes the cancelled status,
    // which sets authDenied, and the single line in the counter shows that no later step asked
    // again.
    engine.InstallFiles(Custom(s.roots.UserHome() + "/PI"));
    EXPECT_TRUE(engine.authDenied);
    EXPECT_FALSE(engine.installComplete);
    EXPECT_EQ(ReadFile(counter), "started\n");
    EXPECT_FALSE(QFileInfo::exists(s.roots.MachineData()));
}

// A staging root the user can write: every step is the user's own, no helper is started, and the items get the
// fixed modes while staying the user's.
TEST(PrivilegedInstall, StagingRootTheUserCanWriteNeedsNoHelper)
{
    Staging s;
    MakeStandalone(s.payload);
    ::chmod(QFile::encodeName(s.payload + "/Standalone/Silvane 3/silvane3").constData(), 0700);
    ::chmod(QFile::encodeName(s.payload + "/Standalone/Silvane 3/Info.ini").constData(), 0600);
    // Passing false makes these operations treat the system folders of the staging root as
    // writable by the user. The earlier tests leave the argument out, and there the same steps
    // become helper commands.
    UserFileOperations ops(s.roots, false);
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, ops, runner, "en");
    engine.InstallStandAloneApps();

    EXPECT_TRUE(runner.Lines().isEmpty()) << runner.Lines().join('\n').toStdString();
    EXPECT_FALSE(engine.fileOpErrorOccurred);
    EXPECT_FALSE(engine.authDenied);
    const QString apps = s.roots.Applications();
    // The payload's program was set to 0700 and its Info.ini to 0600 above. Both must end up
    // readable for others, with execute permission kept on the program alone: 0755 and 0644.
    struct {
        QString path;
        int mode;
    } cases[] = {{apps, 0755}, {apps + "/Silvane 3/silvane3", 0755}, {apps + "/Silvane 3/Info.ini", 0644}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModeOf(c.path), c.mode) << c.path.toStdString();
        // Without the helper there is no change to root, so the items still belong to the user
        // running the test.
        EXPECT_EQ(OwnerOf(c.path), ::getuid()) << c.path.toStdString();
    }
    EXPECT_EQ(QFileInfo(s.roots.LauncherLinks() + "/silvane3").symLinkTarget(), apps + "/Silvane 3/silvane3");
}
