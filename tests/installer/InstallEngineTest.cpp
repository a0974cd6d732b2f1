/*
 * Runs the install engine on a staged machine and compares what lies on disk afterwards with what
 * each kind of host should get. The tests go from the parts to the whole: PayloadModel's
 * destination paths, then the rules that decide whether an item may replace an installed one, then
 * complete runs compared as sets of paths. A test fills the payload folder first, builds the
 * engine on the same roots, and then reads contents, modes, owners and links back. The runner
 * records commands, so an empty list shows that the engine did the work through its own file
 * operations.
 */
#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "installer/InstallEngine.h"
#include "installer/Localization.h"
#include "installer/PayloadModel.h"
#include "installer/platform/BundleInfo.h"
#include "tests/installer/InstallerFixtures.h"

using namespace installer_test;

namespace {

// The payload our build makes: one bundle per plug-in build and companion, the standalone program with its
// launcher and desktop entry, and data folders.
void MakePayload(const QString& p)
{
    // The 32-bit and 64-bit builds have the same names but different contents, so a test can tell
    // from the installed file which build was taken.
    MakeBundle(p + "/PlugIn32/silvane3-plugin", "3.0.1", {{"silvane3-plugin.so", "p32"}});
    MakeBundle(p + "/PlugIn64/silvane3-plugin", "3.0.1", {{"silvane3-plugin.so", "p64"}});
    MakeBundle(p + "/Pellmoor32/Pellmoor", "1.0.0", {{"pellmoor.so", "m32"}});
    MakeBundle(p + "/Pellmoor64/Pellmoor", "1.0.0", {{"pellmoor.so", "m64"}});
    MakeBundle(p + "/Tarnwick/Tarnwick", "2.0.0", {{"tarnwick", "t"}});
    // The two extra Info.ini keys name the program and its desktop entry. A system install makes a
    // link for each of them, which SystemTree and the test of modes below expect.
    MakeBundle(p + "/Standalone/Silvane 3", "3.0.1", {{"silvane3", "#!prog"}, {"silvane3.desktop", "[Desktop Entry]"}},
               "CFBundleExecutable=silvane3\nDesktopEntry=silvane3.desktop\n");
    // Modes of 0600 differ from what system items end up with, so the tests can see whether an
    // install changed the mode or kept it.
    WriteFile(p + "/Help/errors.html", "<html/>", 0600);
    WriteFile(p + "/Manual/Silvane 3 Manual.pdf", "%PDF", 0600);
    WriteFile(p + "/Translations/silvane3_de.qm", "qm");
    // Both settings folders hold a file of the same name, so an install that flattened the folders
    // would lose one of them.
    WriteFile(p + "/Settings/BlackAndWhite/Neutral.xml", "<s/>");
    WriteFile(p + "/Settings/ColorFilm/Neutral.xml", "<s/>");
}

// A Photoshop host has a single plug-in folder, and is64Bit decides which build goes into it.
InstallHost Photoshop(const QString& name, const QString& plugIns, bool is64)
{
    InstallHost h;
    h.kind = InstallHost::Kind::Photoshop;
    h.hostName = name;
    h.plugInPath = plugIns;
    h.is64Bit = is64;
    h.hostIsInstalled = true;
    return h;
}

// A custom host has a folder and a flag for each build, and the flags decide: a folder whose flag
// is off gets nothing, even when its path is set.
InstallHost Custom(const QString& folder32, const QString& folder64, bool use32, bool use64)
{
    InstallHost h;
    h.kind = InstallHost::Kind::Custom;
    h.plugInPath = folder32;
    h.plugInPath64 = folder64;
    h.shouldInstallPlugIns = use32;
    h.shouldInstallPlugIns64 = use64;
    h.hostIsInstalled = true;
    return h;
}

InstallHost Lightroom(const QString& name)
{
    InstallHost h;
    h.kind = InstallHost::Kind::Lightroom;
    h.hostName = name;
    h.hostIsInstalled = true;
    return h;
}

std::set<QString> Under(const QString& prefix, std::initializer_list<const char*> items)
{
    std::set<QString> out;
    for (const char* i : items) out.insert(prefix + QString::fromUtf8(i));
    return out;
}

// What a system install leaves: the data root, the programs with their links, the companion folder.
std::set<QString> SystemTree(const Staging& s)
{
    const QString data = s.Rel(s.roots.MachineData()) + "/";
    const QString apps = s.Rel(s.roots.Applications()) + "/";
    std::set<QString> tree = Under(data, {"Silvane 3 Manual.pdf", "silvane3_de.qm", "BlackAndWhite/",
                                          "BlackAndWhite/Neutral.xml", "ColorFilm/", "ColorFilm/Neutral.xml"});
    for (const QString& t : Under(apps, {"Silvane 3/", "Silvane 3/Info.ini", "Silvane 3/silvane3",
                                         "Silvane 3/silvane3.desktop"}))
        tree.insert(t);
    const QString comp = s.Rel(s.roots.Companion()) + "/";
    for (const QString& t : Under(comp, {"Tarnwick/", "Tarnwick/Info.ini", "Tarnwick/tarnwick"})) tree.insert(t);
    tree.insert(s.Rel(s.roots.LauncherLinks()) + "/silvane3");
    tree.insert(s.Rel(s.roots.DesktopEntries()) + "/silvane3.desktop");
    // Every folder on the way from the root.
    std::set<QString> withParents;
    // Tree lists folders as entries of their own, so the parents must be in the expected set too.
    // An entry "a/b/c" adds "a/b/" and "a/". A folder's closing slash is cut off first, because
    // otherwise the first step up would only find the folder itself again.
    for (const QString& t : tree) {
        withParents.insert(t);
        QString part = t.endsWith('/') ? t.chopped(1) : t;
        while (part.contains('/')) {
            part = part.left(part.lastIndexOf('/'));
            withParents.insert(part + "/");
        }
    }
    return withParents;
}

// Keeps what lies below the prefix and cuts the prefix off. The size check drops the prefix folder
// itself, which would otherwise become an empty string in the set. The prefix must end in a slash,
// or a neighbour whose name starts the same way would match too.
std::set<QString> Only(const std::set<QString>& tree, const QString& prefix)
{
    std::set<QString> out;
    for (const QString& t : tree)
        if (t.startsWith(prefix) && t.size() > prefix.size()) out.insert(t.mid(prefix.size()));
    return out;
}

}  // namespace

TEST(InstallDestinations, PlugInFolderGetsCompanyAndProduct)
{
    Staging s;
    const PayloadModel payload(s.roots, "en");
    // The plug-in gets a product folder inside the company folder, while Pellmoor goes directly
    // into the company folder, so the two end up side by side below the host's plug-in folder.
    EXPECT_EQ(payload.InstallationPathFromHostPlugInPath("/X/Plug-Ins"), "/X/Plug-Ins/Kelvora/Silvane 3");
    EXPECT_EQ(payload.PellmoorInstallPath("/X/Plug-Ins"), "/X/Plug-Ins/Kelvora");
    // The data folder is the one the filter programs read their settings, manual and translations from.
    EXPECT_EQ(payload.SettingsInstallPath(), s.roots.DataRoot() + "/Kelvora/Silvane 3");
    // InstallRoots and PayloadModel each give these paths. Other tests look for installed files
    // through the roots, so they depend on both giving the same answer.
    EXPECT_EQ(payload.SettingsInstallPath(), s.roots.MachineData());
    EXPECT_EQ(payload.TarnwickInstallPath(), s.roots.Companion());
    EXPECT_EQ(payload.StandAloneAppsInstallPath(), s.roots.Applications());
    EXPECT_TRUE(s.roots.Applications().startsWith(s.root + "/")) << "every destination lies below the root";
    EXPECT_TRUE(s.roots.Applications().endsWith("/lib/silvane3"));
    EXPECT_TRUE(s.roots.Companion().endsWith("/lib/kelvora"));
    EXPECT_TRUE(s.roots.LauncherLinks().endsWith("/bin"));
    EXPECT_TRUE(s.roots.DesktopEntries().endsWith("/share/applications"));
}

TEST(InstallDestinations, JapaneseVariantOnlyForTheWholeCodeAndWhenPresent)
{
    Staging s;
    WriteFile(s.payload + "/Manual/m.pdf", "");
    WriteFile(s.payload + "/Manual.japanese/m.pdf", "");
    WriteFile(s.payload + "/Settings/x", "");
    // The variant is chosen for each folder separately: Manual has one and Settings does not, so
    // one Japanese run mixes both. Case is ignored, but a code with a region such as "ja-JP"
    // counts as another language.
    struct Case {
        const char* language;
        QString manual;
        QString settings;
    } cases[] = {
        {"ja", "Manual.japanese", "Settings"},  // no Settings.japanese: the plain one
        {"JA", "Manual.japanese", "Settings"},
        {"ja-JP", "Manual", "Settings"},
        {"en", "Manual", "Settings"},
    };
    for (const Case& c : cases) {
        const PayloadModel payload(s.roots, c.language);
        EXPECT_EQ(payload.ManualDir(), s.payload + "/" + c.manual) << c.language;
        EXPECT_EQ(payload.SettingsDir(), s.payload + "/" + c.settings) << c.language;
    }
}

TEST(InstallDestinations, MissingPayloadFolderListsNothing)
{
    Staging s;
    WriteFile(s.payload + "/Translations/.hidden", "");
    WriteFile(s.payload + "/Translations/a.qm", "");
    const PayloadModel payload(s.roots, "en");
    EXPECT_TRUE(payload.Entries(payload.TarnwickDir()).isEmpty());
    // Entries gives full paths and includes hidden files, so a payload file whose name starts with
    // a dot is installed like its neighbours.
    EXPECT_EQ(payload.Entries(payload.TranslationDir()),
              (QStringList{s.payload + "/Translations/.hidden", s.payload + "/Translations/a.qm"}));
}

TEST(ReplaceRules, BundleVersionsCompareAsDigitNumbers)
{
    Staging s;
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    // An item may be installed when its number is at least the installed one. The number is made
    // of the version's digits without the dots, so 3.0.2 is 302 and stays in place against 301.
    // The upper limit is exact: 999000000 still counts as a real version and keeps out 100, while
    // one more is taken as implausible.
    struct Case {
        const char* installed;  // nullptr: no Info.ini (not a bundle)
        const char* payload;    // nullptr: the payload item is no bundle
        bool replace;
    } cases[] = {
        {"3.1", "3.0.1", true},         // 31 against 301
        {"9.9.9", "3.0", false},        // 999 against 30
        {"3.0.1", "3.0.1", true},       // equal versions replace
        {"3.0.2", "3.0.1", false},
        {"999000001", "1.0.0", true},   // an implausible installed version is always replaced
        {"999000000", "1.0.0", false},
        {"abc", "1.0.0", true},         // no number reads 0
        {nullptr, "1.0.0", true},       // an installed item that is no bundle is replaced
        {"1.0.0", nullptr, false},      // a payload item that is no bundle never replaces a bundle
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString installed = s.root + "/i" + QString::number(n);
        // The index goes up only here, after both paths have used it, so i0 belongs with p0. The
        // checks after the loop rely on these names: i0 is the first case, with version 3.1.
        const QString item = s.payload + "/p" + QString::number(n++);
        if (c.installed)
            MakeBundle(installed, c.installed);
        else
            WriteFile(installed + "/file", "x");
        if (c.payload)
            MakeBundle(item, c.payload);
        else
            WriteFile(item + "/file", "x");
        EXPECT_EQ(engine.IsFileOkToInstallByBundleVersion(item, installed), c.replace)
            << (c.installed ? c.installed : "-") << " <- " << (c.payload ? c.payload : "-");
    }
    // With nothing at the destination there is nothing to compare, and the item is installed.
    EXPECT_TRUE(engine.IsFileOkToInstallByBundleVersion(s.payload + "/p0", s.root + "/missing"));
    EXPECT_EQ(BundleInfo::VersionNumber(s.root + "/i0"), 31u);
}

TEST(ReplaceRules, OlderPayloadDataStaysOutEqualReplaces)
{
    Staging s;
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    const QString item = s.payload + "/data.txt", installed = s.root + "/data.txt";
    WriteFile(item, "new");
    WriteFile(installed, "old");
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    auto setTime = [](const QString& path, const QDateTime& when) {
        QFile f(path);
        // Setting a file's time needs an open file. ReadWrite opens it without truncating, so the
        // contents stay.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(when, QFileDevice::FileModificationTime);
    };
    setTime(item, t);
    // The installed file is first 60 seconds newer than the payload, then equally old, then 60
    // seconds older. Only the newer one stays, so a repeated install of the same payload replaces
    // its own files.
    setTime(installed, t.addSecs(60));
    EXPECT_FALSE(engine.IsFileOkToInstallByModificationTime(item, installed));
    setTime(installed, t);
    EXPECT_TRUE(engine.IsFileOkToInstallByModificationTime(item, installed));
    setTime(installed, t.addSecs(-60));
    EXPECT_TRUE(engine.IsFileOkToInstallByModificationTime(item, installed));
}

// Each host kind gets exactly its builds; the rest of the tree is the same system install.
TEST(InstallTrees, EachHostKindGetsExactlyItsItems)
{
    struct Case {
        const char* name;
        // The host is made by a function because its folders lie below a home that exists only
        // once the loop has created its Staging.
        std::function<InstallHost(const QString& home)> host;
        std::set<QString> userTree;  // below the user's home
    } cases[] = {
        {"CS5 is 64-bit", [](const QString& h) { return Photoshop("Adobe Photoshop CS5", h + "/PS/Plug-Ins", true); },
         {"PS/", "PS/Plug-Ins/", "PS/Plug-Ins/Kelvora/", "PS/Plug-Ins/Kelvora/Silvane 3/",
          "PS/Plug-Ins/Kelvora/Silvane 3/silvane3-plugin/", "PS/Plug-Ins/Kelvora/Silvane 3/silvane3-plugin/Info.ini",
          "PS/Plug-Ins/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so", "PS/Plug-Ins/Kelvora/Silvane 3/Help/",
          "PS/Plug-Ins/Kelvora/Silvane 3/Help/errors.html", "PS/Plug-Ins/Kelvora/Pellmoor/",
          "PS/Plug-Ins/Kelvora/Pellmoor/Info.ini", "PS/Plug-Ins/Kelvora/Pellmoor/pellmoor.so"}},
        {"custom 64 only", [](const QString& h) { return Custom(h + "/a", h + "/b", false, true); },
         {"b/", "b/Kelvora/", "b/Kelvora/Silvane 3/", "b/Kelvora/Silvane 3/silvane3-plugin/",
          "b/Kelvora/Silvane 3/silvane3-plugin/Info.ini", "b/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so",
          "b/Kelvora/Silvane 3/Help/", "b/Kelvora/Silvane 3/Help/errors.html", "b/Kelvora/Pellmoor/",
          "b/Kelvora/Pellmoor/Info.ini", "b/Kelvora/Pellmoor/pellmoor.so"}},
        {"lightroom", [](const QString&) { return Lightroom("Adobe Lightroom 5"); }, {}},
    };
    for (const Case& c : cases) {
        Staging s;
        MakePayload(s.payload);
        RecordingRunner runner(s.Policy());
        InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
        const QString home = s.roots.UserHome();
        QDir().mkpath(home);
        engine.InstallFiles(c.host(home));
        EXPECT_TRUE(engine.installComplete) << c.name;
        EXPECT_TRUE(runner.commands.empty()) << c.name << ": the superuser needs no helper";
        // The tree is split into three parts, and each is compared as a whole set. A file left
        // over from the work, such as a temporary copy, therefore fails the test just as a missing
        // one does.
        const std::set<QString> tree = Tree(s.root);
        const QString homeRel = s.Rel(home) + "/";
        EXPECT_EQ(Only(tree, homeRel), c.userTree) << c.name;
        // The catalogue's preferences, and nothing else, land in the user's preferences folder.
        const QString prefsRel = s.Rel(s.roots.UserPreferences()) + "/";
        // The name of the preference file follows from the host's name, so "Adobe Lightroom 5"
        // gives com.adobe.Lightroom5. The home stays empty in that case, because the host has no
        // plug-in folder.
        EXPECT_EQ(Only(tree, prefsRel), c.host(home).IsLightroom() ? std::set<QString>{"com.adobe.Lightroom5.ini"}
                                                                    : std::set<QString>{})
            << c.name;
        std::set<QString> system;
        // What is left after taking out the home, the preferences folder and the folders above
        // them is the system part. The reversed startsWith catches those upper folders: for a home
        // of "a/b/" it drops "a/" as well as "a/b/". This works because folder entries end in a
        // slash, so only whole folder names match.
        for (const QString& t : tree)
            if (!t.startsWith(homeRel) && !homeRel.startsWith(t) && !t.startsWith(prefsRel) && !prefsRel.startsWith(t))
                system.insert(t);
        EXPECT_EQ(system, SystemTree(s)) << c.name;
    }
}

TEST(InstallTrees, Photoshop32AndCustomBothGetTheirBuilds)
{
    Staging s;
    MakePayload(s.payload);
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    const QString home = s.roots.UserHome();
    engine.InstallFiles(Photoshop("Adobe Photoshop CS4", home + "/CS4", false));
    EXPECT_EQ(ReadFile(home + "/CS4/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so"), "p32");
    EXPECT_EQ(ReadFile(home + "/CS4/Kelvora/Pellmoor/pellmoor.so"), "m32");
    // The same engine runs a second time. Its system items then meet equal versions and equally
    // old files, which count as replaceable, and installComplete must still be true at the end.
    engine.InstallFiles(Custom(home + "/c32", home + "/c64", true, true));
    EXPECT_EQ(ReadFile(home + "/c32/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so"), "p32");
    EXPECT_EQ(ReadFile(home + "/c64/Kelvora/Silvane 3/silvane3-plugin/silvane3-plugin.so"), "p64");
    EXPECT_EQ(ReadFile(home + "/c32/Kelvora/Pellmoor/pellmoor.so"), "m32");
    EXPECT_EQ(ReadFile(home + "/c64/Kelvora/Pellmoor/pellmoor.so"), "m64");
    EXPECT_TRUE(engine.installComplete);
    // Both plug-in flags off installs nothing at all.
    Staging empty;
    MakePayload(empty.payload);
    InstallEngine none(empty.roots, FileOperations::System(), runner, "en");
    none.InstallFiles(Custom(home + "/x", home + "/y", false, false));
    // The empty root shows that the shared items, such as the manual, settings and programs, stay
    // out as well when no build is chosen.
    EXPECT_TRUE(Tree(empty.root).empty());
}

TEST(InstallTrees, SystemItemsBelongToRootWithFixedModesUserItemsKeepTheirs)
{
    Staging s;
    MakePayload(s.payload);
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    const QString home = s.roots.UserHome();
    engine.InstallFiles(Photoshop("Adobe Photoshop CS6", home + "/PS", true));
    const QString data = s.roots.MachineData(), apps = s.roots.Applications() + "/Silvane 3";
    // System items get fixed modes whatever the payload has: 0755 for folders and programs, 0644
    // for other files. Owner 0 can be reached only if the test process may give files to root. In
    // the user's own folder the shipped 0600 must survive, and the owner is whoever runs the test.
    struct Case {
        QString path;
        unsigned owner;
        int mode;
    } cases[] = {
        {data, 0, 0755},
        {data + "/Silvane 3 Manual.pdf", 0, 0644},  // 0600 in the payload
        {data + "/BlackAndWhite", 0, 0755},
        {apps, 0, 0755},
        {apps + "/silvane3", 0, 0755},
        {apps + "/Info.ini", 0, 0644},
        {home + "/PS/Kelvora/Silvane 3/Help/errors.html", ::getuid(), 0600},  // the user's own folder: as shipped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OwnerOf(c.path), c.owner) << c.path.toStdString();
        EXPECT_EQ(ModeOf(c.path), c.mode) << c.path.toStdString();
    }
    // The links point into the installed program's folder, not into the payload, so they still
    // work once the payload is gone.
    EXPECT_EQ(QFileInfo(s.roots.LauncherLinks() + "/silvane3").symLinkTarget(), apps + "/silvane3");
    EXPECT_EQ(QFileInfo(s.roots.DesktopEntries() + "/silvane3.desktop").symLinkTarget(), apps + "/silvane3.desktop");
}

TEST(InstallTrees, CopyKeepsModificationTimes)
{
    Staging s;
    WriteFile(s.payload + "/Translations/a.qm", "qm");
    QFile f(s.payload + "/Translations/a.qm");
    f.open(QIODevice::ReadWrite);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000);
    f.setFileTime(when, QFileDevice::FileModificationTime);
    f.close();
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    engine.InstallTranslations();
    // The kept time is what a later install compares. A copy stamped with the time of installing
    // would look newer than the payload it came from, and the same payload could not be installed
    // over it again.
    EXPECT_EQ(QFileInfo(s.roots.MachineData() + "/a.qm").lastModified().toSecsSinceEpoch(), 1600000000);
    // Installing again finds an equally old item and replaces it; one newer than the payload stays.
    WriteFile(s.roots.MachineData() + "/a.qm", "mine");
    // Rewriting the file gave it the current time, which is later than 1600000000, so the payload
    // now counts as older and "mine" must survive.
    engine.InstallTranslations();
    EXPECT_EQ(ReadFile(s.roots.MachineData() + "/a.qm"), "mine");
}

// The payload's plug-in is the plain module hosts load, as is the installed one: the older of the two stays out.
TEST(InstallTrees, PlainPlugInModuleIsReplacedOnlyByOneNotOlder)
{
    Staging s;
    // Neither side has an Info.ini here, so there is no version to compare and the modification
    // times decide.
    const QString module = s.payload + "/PlugIn64/silvane3-plugin.so";
    const QString folder = s.root + "/host/Plug-ins";
    const QString installed = folder + "/Kelvora/Silvane 3/silvane3-plugin.so";
    WriteFile(module, "payload");
    WriteFile(installed, "installed");
    auto setTime = [](const QString& path, qint64 seconds) {
        QFile f(path);
        // ASSERT_TRUE returns from the function it stands in, so it can be used here only because
        // the lambda returns nothing. A failure leaves the lambda, not the test.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime);
    };
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    const InstallHost host = Custom(QString(), folder, false, true);
    struct Case {
        qint64 payload, installed;
        const char* after;
    } cases[] = {
        {1600000000, 1600000060, "installed"},  // an older payload leaves the newer module
        {1600000060, 1600000060, "payload"},    // the same build is installed again
        {1600000120, 1600000060, "payload"},
    };
    for (const Case& c : cases) {
        // The contents are written before the times are set, because writing would move the
        // modification time to now. The rewrite also removes the result of the case before, so
        // "payload" can only come from this run.
        WriteFile(installed, "installed");
        setTime(module, c.payload);
        setTime(installed, c.installed);
        engine.InstallPlugin(host);
        EXPECT_EQ(QString::fromUtf8(ReadFile(installed)), QString::fromLatin1(c.after)) << c.payload << " over " << c.installed;
    }
    // Leaving a newer module in place is a normal outcome and must not be reported as a failed
    // file operation.
    EXPECT_FALSE(engine.fileOpErrorOccurred);
}

TEST(InstallTrees, StayingItemDoesNotStopTheNextOne)
{
    Staging s;
    MakeBundle(s.payload + "/Tarnwick/A", "1.0.0");
    MakeBundle(s.payload + "/Tarnwick/B", "1.0.0");
    // The installed A has number 200 against 100 in the payload and stays. The file "keep" exists
    // only in the installed copy, so it would be gone if A had been replaced. B has no installed
    // counterpart and must arrive although A was passed over.
    MakeBundle(s.roots.Companion() + "/A", "2.0.0", {{"keep", "installed"}});
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    engine.InstallTarnwick();
    EXPECT_EQ(ReadFile(s.roots.Companion() + "/A/keep"), "installed");
    EXPECT_TRUE(BundleInfo::IsBundle(s.roots.Companion() + "/B"));
    EXPECT_FALSE(engine.fileOpErrorOccurred);
}
