/*
 * Installs the payload for one host. InstallFiles picks the groups that suit the host, and each
 * group goes through InstallSourceFiles, which compares an item with what is installed, swaps it
 * in through PlaceItem and fixes owner and modes through Settle. Changes made through Step are
 * tried with the user's own rights first and go to the privileged runner only for system paths.
 * Two flags steer the run: authDenied stops further installing, while fileOpErrorOccurred lets the
 * other items go on and only keeps the run from counting as complete.
 */
#include "installer/InstallEngine.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

#include "installer/Localization.h"
#include "installer/platform/BundleInfo.h"

namespace {

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }
QString Folder(const QString& path) { return QFileInfo(path).path(); }

// Beside the installed item, hidden, so that a folder listing does not offer them as the product.
QString NewCopyOf(const QString& target) { return Folder(target) + "/." + FileName(target) + ".silvane-new"; }
// Staying in the target's folder keeps the renames in PlaceItem within one file system. For
// "/a/Foo" the name is "/a/.Foo.silvane-old".
QString OldCopyOf(const QString& target) { return Folder(target) + "/." + FileName(target) + ".silvane-old"; }

// Installed versions above this are taken for a broken version number and always replaced.
constexpr quint32 kImplausibleVersion = 999000000;

}  // namespace

InstallEngine::InstallEngine(const InstallRoots& roots_, FileOperations& operations_, PrivilegedRunner& runner_,
                             const QString& firstLanguage)
    : roots(roots_), operations(operations_), runner(runner_), payload(roots_, firstLanguage, operations_)
{
}

InstallEngine::~InstallEngine() = default;

void InstallEngine::Note(const QString& line)
{
    log << line;
    qInfo().noquote() << line;
}

void InstallEngine::Show(const QString& text)
{
    if (showText) showText(text);
}

// The flags are reset first, so an engine can run again after a denial. A custom host with both
// builds off enters neither branch and, as no error occurs, ends as complete.
void InstallEngine::InstallFiles(const InstallHost& host)
{
    authDenied = false;
    installComplete = false;
    fileOpErrorOccurred = false;
    copyInProgress = true;
    if (inProgress) inProgress(true);

    const bool pluginBranch =
        host.IsPhotoshop() || (host.IsCustom() && (host.shouldInstallPlugIns || host.shouldInstallPlugIns64));
    if (pluginBranch) {
        InstallPlugin(host);
        if (!authDenied) {
            InstallHelp(host);
            InstallPdfManual();
            InstallTranslations();
            InstallSettings();
            InstallTarnwick();
            InstallStandAloneApps();
            InstallPellmoor(host);
        }
    } else if (host.IsLightroom()) {
        InstallPdfManual();
        InstallTranslations();
        InstallSettings();
        InstallTarnwick();
        InstallStandAloneAppsForLightroom(host);
    }
    if (!authDenied) installComplete = !fileOpErrorOccurred;

    for (const auto& preferences : hostPreferences) preferences->Sync();
    Show(Localization::Text("done"));
    copyInProgress = false;
    if (inProgress) inProgress(false);
}

// A custom host has a folder for each build and may take both; any other host has one folder and
// gets the build that HostIs64Bit picks.
void InstallEngine::InstallPlugin(const InstallHost& host)
{
    if (host.IsCustom()) {
        if (host.shouldInstallPlugIns64)
            InstallSourceFiles(payload.Entries(payload.PlugIn64Dir()),
                               payload.InstallationPathFromHostPlugInPath(host.plugInPath64), true);
        if (host.shouldInstallPlugIns)
            InstallSourceFiles(payload.Entries(payload.PlugInDir()),
                               payload.InstallationPathFromHostPlugInPath(host.plugInPath), true);
        return;
    }
    const QString build = host.HostIs64Bit() ? payload.PlugIn64Dir() : payload.PlugInDir();
    InstallSourceFiles(payload.Entries(build), payload.InstallationPathFromHostPlugInPath(host.plugInPath), true);
}

// Chooses builds and folders as InstallPlugin does, so a change to the choice in one belongs in
// the other.
void InstallEngine::InstallPellmoor(const InstallHost& host)
{
    if (host.IsCustom()) {
        if (host.shouldInstallPlugIns64)
            InstallSourceFiles(payload.Entries(payload.Pellmoor64Dir()), payload.PellmoorInstallPath(host.plugInPath64),
                               true);
        if (host.shouldInstallPlugIns)
            InstallSourceFiles(payload.Entries(payload.PellmoorDir()), payload.PellmoorInstallPath(host.plugInPath),
                               true);
        return;
    }
    const QString build = host.HostIs64Bit() ? payload.Pellmoor64Dir() : payload.PellmoorDir();
    InstallSourceFiles(payload.Entries(build), payload.PellmoorInstallPath(host.plugInPath), true);
}

void InstallEngine::InstallHelp(const InstallHost& host)
{
    const QString help = payload.HelpDir();
    if (!operations.Exists(help + "/errors.html")) return;
    // The help sits beside the plug-in; a custom host with only the 64-bit build has only that folder.
    const QString folder =
        host.IsCustom() && !host.shouldInstallPlugIns && host.shouldInstallPlugIns64 ? host.plugInPath64
                                                                                     : host.plugInPath;
    // The help folder goes in as a single item, so the date of the folder itself decides whether
    // an installed one is replaced.
    InstallSourceFiles({help}, payload.InstallationPathFromHostPlugInPath(folder), false);
}

void InstallEngine::InstallPdfManual()
{
    InstallSourceFiles(payload.Entries(payload.ManualDir()), payload.PdfManualInstallPath(), false);
}

void InstallEngine::InstallTranslations()
{
    InstallSourceFiles(payload.Entries(payload.TranslationDir()), payload.TranslationsInstallPath(), false);
}

// Each entry is judged by its own date, so an installed one that is newer than the payload's
// stays.
void InstallEngine::InstallSettings()
{
    InstallSourceFiles(payload.Entries(payload.SettingsDir()), payload.SettingsInstallPath(), false);
}

void InstallEngine::InstallTarnwick()
{
    InstallSourceFiles(payload.Entries(payload.TarnwickDir()), payload.TarnwickInstallPath(), true);
}

void InstallEngine::InstallStandAloneApps()
{
    const QStringList apps = payload.Entries(payload.StandAloneAppsDir());
    InstallSourceFiles(apps, payload.StandAloneAppsInstallPath(), true);
    if (authDenied) return;
    // The links lead to the installed program, not to the payload. LinkProgram is called also for
    // a program that was left in place because its version was newer.
    for (const QString& app : apps) LinkProgram(payload.StandAloneAppsInstallPath() + "/" + FileName(app));
}

void InstallEngine::InstallStandAloneAppsForLightroom(const InstallHost& host)
{
    InstallStandAloneApps();
    if (authDenied) return;
    for (const QString& app : payload.Entries(payload.StandAloneAppsDir())) {
        const QString name = FileName(app);
        const QString presetPath = payload.LightroomPresetPath();
        // The presets folder belongs to the catalogue: when it is missing no preset is written.
        if (operations.IsFolder(Folder(presetPath))) {
            // QSaveFile replaces the preset only at commit, so a failed write leaves the old one
            // whole. A failure is noted but does not set fileOpErrorOccurred.
            QSaveFile file(presetPath);
            if (file.open(QIODevice::WriteOnly) && file.write(payload.LightroomTemplateText(name).toUtf8()) >= 0 &&
                file.commit())
                operations.SetMode(presetPath, 0664);
            else
                Note("Could not write the catalogue preset: " + presetPath);
        }
        const QString domain = CatalogueDomain(host.hostName);
        if (domain.isEmpty()) continue;
        auto preferences = std::make_unique<PreferenceStore>(roots.UserPreferences(), domain);
        const QVariant current = preferences->Value("externalEditorFullPath");
        // An external editor the user has already set is kept; only a missing or empty entry is
        // filled.
        if (!current.isValid() || current.toString().isEmpty())
            preferences->SetValue("externalEditorFullPath", payload.StandAloneAppsInstallPath() + "/" + name);
        // The store is kept alive here until InstallFiles syncs it at the end of the run.
        hostPreferences.push_back(std::move(preferences));
    }
}

// Joins the second and third words: "Adobe Lightroom 4" gives "com.adobe.Lightroom4". Fewer than
// three words give an empty text, and the caller then leaves the preferences alone.
QString InstallEngine::CatalogueDomain(const QString& hostName)
{
    const QStringList words = hostName.split(' ');
    if (words.size() < 3) return QString();
    return "com.adobe." + words[1] + words[2];
}

void InstallEngine::LinkProgram(const QString& bundle)
{
    if (!BundleInfo::IsBundle(bundle)) return;
    const struct {
        const char* key;
        QString folder;
    } links[] = {{"CFBundleExecutable", roots.LauncherLinks()}, {"DesktopEntry", roots.DesktopEntries()}};
    for (const auto& link : links) {
        const std::optional<QString> name = BundleInfo::Value(bundle, link.key);
        // The name is appended to both the bundle and the link folder, so one with a slash could
        // lead to a place elsewhere.
        if (!name || name->isEmpty() || name->contains('/')) continue;
        const QString target = bundle + "/" + *name;
        const QString place = link.folder + "/" + *name;
        if (!operations.Exists(target)) continue;
        if (!EnsureDirExists(link.folder)) {
            if (authDenied) return;
            continue;
        }
        const bool linked = Step(roots.IsSystemPath(place), [&] { return operations.MakeLink(target, place); },
                                 PrivilegedCommand::Link(target, place));
        if (authDenied) return;
        if (!linked) {
            fileOpErrorOccurred = true;
            Note("Could not install file: " + place);
            if (itemFailed) itemFailed(place);
        }
    }
}

// Runs plain first, so the runner is needed only when the user's own rights fail on a system path.
// Both actions must have the same effect. A fatal status sets authDenied, after which every later
// call returns false without trying anything; another non-zero status fails this step alone.
bool InstallEngine::Step(bool system, const std::function<bool()>& plain, const PrivilegedCommand& privileged)
{
    if (authDenied) return false;
    if (plain()) return true;
    if (!system) return false;
    const int status = runner.Run(privileged);
    if (AuthCodes::IsFatal(status)) {
        authDenied = true;
        return false;
    }
    return status == 0;
}

// An existing folder is taken as it is, owner and modes included. When a new one cannot be made
// with the user's rights, Step gets a plain action that returns false and so goes straight to the
// runner, or fails if the path is not a system path.
bool InstallEngine::EnsureDirExists(const QString& folder)
{
    if (operations.IsFolder(folder)) return true;
    const bool system = roots.IsSystemPath(folder);
    if (operations.MakeFolders(folder, 0755)) {
        Settle(folder, system);
        return !authDenied;
    }
    // The helper makes the folders as root with 0755; nothing more to settle.
    return Step(system, [] { return false; }, PrivilegedCommand::MakeFolder(folder));
}

// Returns nothing, so callers look at authDenied afterwards: the last case goes through the runner
// and may be refused there.
void InstallEngine::Settle(const QString& path, bool system)
{
    // The user's own folders stay the user's; system installs belong to root with folders and programs 0755.
    if (!system || authDenied) return;
    if (operations.IsSuperuser()) {
        operations.GiveToSuperuser(path);
        operations.SetSystemModes(path);
        return;
    }
    // A staging tree is its user's: what the user could place there gets the fixed modes without a change of
    // owner, so that installing into it never asks for a password.
    if (!roots.Root().isEmpty() && operations.SetSystemModes(path)) return;
    if (AuthCodes::IsFatal(runner.Run(PrivilegedCommand::SetOwnerAndMode(path)))) authDenied = true;
}

// Keeps the time without an installed item down to the gap between two renames: copy to the fresh
// name, move the installed item aside, rename the fresh copy into place, then remove the old one.
// When a step fails, it tries to leave the earlier item installed.
bool InstallEngine::PlaceItem(const QString& item, const QString& target, bool system)
{
    const QString fresh = NewCopyOf(target);
    const QString aside = OldCopyOf(target);
    const auto remove = [&](const QString& path) {
        return !operations.Exists(path) ||
               Step(system, [&] { return operations.RemoveTree(path); }, PrivilegedCommand::Remove(path));
    };
    const auto rename = [&](const QString& from, const QString& to) {
        return Step(system, [&] { return operations.Rename(from, to); }, PrivilegedCommand::Rename(from, to));
    };

    // What an interrupted run left: an old copy without an installed item is the working install.
    if (operations.Exists(aside) && !operations.Exists(target) && !rename(aside, target)) return false;
    // Both names must be free before the copy starts. An old copy still here stands beside an
    // installed item and is no longer needed, and a fresh copy left behind may be incomplete.
    if (!remove(aside) || !remove(fresh)) return false;

    if (!Step(system, [&] { return operations.CopyTree(item, fresh); }, PrivilegedCommand::Copy(item, fresh))) {
        remove(fresh);
        return false;
    }
    const bool replacing = operations.Exists(target);
    if (replacing && !rename(target, aside)) {
        remove(fresh);
        return false;
    }
    if (!rename(fresh, target)) {
        // After a denial Step refuses this rename too. The old copy then stays aside, and the next
        // call for this target puts it back at the start.
        if (replacing) rename(aside, target);
        remove(fresh);
        return false;
    }
    // The new item is already in place, so a leftover old copy is not a failure; the next call for
    // this target tries to remove it again.
    if (replacing && !remove(aside)) Note("Could not remove the replaced copy: " + aside);
    return true;
}

void InstallEngine::InstallSourceFiles(const QStringList& items, const QString& destination, bool isBundle)
{
    if (authDenied) return;
    const bool system = roots.IsSystemPath(destination);
    // When the folder cannot be made, the loop still runs, so that each item is noted and handed
    // to itemFailed.
    const bool folderReady = EnsureDirExists(destination);
    if (authDenied) return;
    for (const QString& item : items) {
        const QString text = Localization::Text("installing_file") + FileName(item);
        Note(text);
        Show(text);
        const QString target = destination + "/" + FileName(item);
        if (operations.Exists(target)) {
            // A plain module on both sides (the plug-in as hosts here load it) has no version to compare: its
            // date decides, so that an older payload leaves a newer module in place.
            const bool byVersion = isBundle && (BundleInfo::IsBundle(item) || BundleInfo::IsBundle(target));
            const bool replace = byVersion ? IsFileOkToInstallByBundleVersion(item, target)
                                           : IsFileOkToInstallByModificationTime(item, target);
            // Keeping the installed item is not an error, and its owner and modes stay untouched.
            if (!replace) continue;
            Note("removing existing file...");
        }
        const bool placed = folderReady && PlaceItem(item, target, system);
        // A denial ends the loop without naming the item as failed; authDenied carries the
        // outcome.
        if (authDenied) return;
        if (!placed) {
            fileOpErrorOccurred = true;
            Note("Could not install file: " + target);
            if (itemFailed) itemFailed(target);
            continue;
        }
        Settle(target, system);
        if (authDenied) return;
    }
}

// An equal version is replaced, so running the installer again renews the files. A payload of 200
// leaves an installed 300 in place, but an installed 999000001 gives way to any payload bundle. An
// installed plain file gives way to a bundle, never the other way round.
bool InstallEngine::IsFileOkToInstallByBundleVersion(const QString& item, const QString& installed) const
{
    if (!operations.Exists(installed)) return true;
    if (!BundleInfo::IsBundle(installed)) return true;
    const quint32 installedVersion = BundleInfo::VersionNumber(installed);
    if (!BundleInfo::IsBundle(item)) return false;
    const quint32 payloadVersion = BundleInfo::VersionNumber(item);
    if (payloadVersion >= installedVersion) return true;
    return installedVersion > kImplausibleVersion;
}

// Only a payload strictly older than the installed item is refused; with equal dates the item is
// replaced.
bool InstallEngine::IsFileOkToInstallByModificationTime(const QString& item, const QString& installed) const
{
    if (!operations.Exists(installed)) return true;
    return !(operations.ModificationTime(item) < operations.ModificationTime(installed));
}
