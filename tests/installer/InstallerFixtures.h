#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "installer/platform/FileOperations.h"
#include "installer/platform/HelperPolicy.h"
#include "installer/platform/InstallRoots.h"
#include "installer/platform/PrivilegedRunner.h"

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace installer_test {

inline void WriteFile(const QString& path, const QByteArray& content, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A bundle folder with its Info.ini and the given files (name -> content); programs get mode 0755.
inline void MakeBundle(const QString& folder, const QString& version, const std::map<QString, QByteArray>& files = {},
                       const QString& extraInfo = QString())
{
    QString info = "[Bundle]\n";
    if (!version.isEmpty()) info += "CFBundleVersion=" + version + "\n";
    info += extraInfo;
    WriteFile(folder + "/Info.ini", info.toUtf8());
    for (const auto& [name, content] : files)
        WriteFile(folder + "/" + name, content, name.endsWith(".so") || !name.contains('.') ? 0755 : 0644);
}

inline int ModeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

inline unsigned OwnerOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : ~0u;
}

// Every file, folder and link below `base`, as paths relative to it ("a/b/"), folders ending in "/".
inline std::set<QString> Tree(const QString& base)
{
    std::set<QString> entries;
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        const QString full = rel.isEmpty() ? base : base + "/" + rel;
        const QStringList names =
            QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            const QString child = rel.isEmpty() ? name : rel + "/" + name;
            const QFileInfo info(base + "/" + child);
            if (info.isDir() && !info.isSymLink()) {
                entries.insert(child + "/");
                walk(child);
            } else {
                entries.insert(child);
            }
        }
    };
    walk(QString());
    return entries;
}

// A staging machine: the install root and, beside it, the payload and the user's own folders.
struct Staging {
    QTemporaryDir dir;
    QString root;
    QString payload;
    InstallRoots roots;

    Staging()
        : root(dir.path() + "/root"), payload(dir.path() + "/payload"), roots(dir.path() + "/root", dir.path() + "/payload")
    {
        QDir().mkpath(root);
        QDir().mkpath(payload);
    }

    // A path of the staged machine relative to the root, as Tree lists it.
    QString Rel(const QString& path) const { return QDir(root).relativeFilePath(path); }

    HelperPolicy Policy() const
    {
        HelperPolicy policy;
        policy.itemFolders = {roots.MachineData(), roots.Applications(), roots.Companion()};
        policy.linkFolders = {roots.LauncherLinks(), roots.DesktopEntries()};
        policy.callerUid = ::getuid();
        return policy;
    }
};

// The file operations of an ordinary user: nothing inside the system folders (or above them in the staging
// root) can be changed without the privileged runner. Single operations can be made to fail as well.
class UserFileOperations : public FileOperations {
public:
    explicit UserFileOperations(const InstallRoots& roots_, bool lockSystem = true) : roots(roots_), locked(lockSystem) {}

    bool superuser = false;
    // Operation names ("CopyTree", "Rename", "RemoveTree", "MakeFolders", "MakeLink") with a path part that
    // makes them fail.
    std::vector<std::pair<QString, QString>> failures;
    // A failing copy leaves a partial copy behind before it reports failure, as a full disk would.
    bool partialCopies = true;

    bool MakeFolders(const QString& path, int mode) override
    {
        return !Refused("MakeFolders", path) && FileOperations::MakeFolders(path, mode);
    }
    bool CopyTree(const QString& source, const QString& target) override
    {
        if (Refused("CopyTree", target) || Refused("CopyTree", source)) {
            if (partialCopies && !Locked(target)) QDir().mkpath(target + "/partial");
            return false;
        }
        return FileOperations::CopyTree(source, target);
    }
    bool Rename(const QString& from, const QString& to) override
    {
        return !Refused("Rename", from) && !Refused("Rename", to) && FileOperations::Rename(from, to);
    }
    bool RemoveTree(const QString& path) override
    {
        return !Refused("RemoveTree", path) && FileOperations::RemoveTree(path);
    }
    bool MakeLink(const QString& target, const QString& link) override
    {
        return !Refused("MakeLink", link) && FileOperations::MakeLink(target, link);
    }
    bool SetSystemModes(const QString& path) override { return !Locked(path) && FileOperations::SetSystemModes(path); }
    bool GiveToSuperuser(const QString& path) override { return superuser && FileOperations::GiveToSuperuser(path); }
    bool IsSuperuser() const override { return superuser; }

private:
    bool Locked(const QString& path) const
    {
        if (!locked || superuser) return false;
        if (roots.IsSystemPath(path)) return true;
        for (const QString& d : roots.SystemDestinations())
            if (d.startsWith(path + "/")) return true;
        return false;
    }
    bool Refused(const char* operation, const QString& path) const
    {
        if (Locked(path)) return true;
        for (const auto& [op, part] : failures)
            if (op == QLatin1String(operation) && path.contains(part)) return true;
        return false;
    }

    InstallRoots roots;
    bool locked;
};

// Stands in for the helper: records every command, refuses what the helper would refuse and carries out the
// rest on the staging tree as the user's process (no tool runs, nothing privileged).
class RecordingRunner : public PrivilegedRunner {
public:
    explicit RecordingRunner(const HelperPolicy& policy_) : policy(policy_) {}

    std::vector<PrivilegedCommand> commands;
    QStringList refusals;
    // Answered for every command from the `failFrom`-th one on (0: the first), instead of running it.
    int failWith = 0;
    int failFrom = 0;
    // Commands whose verb and path part answer this status.
    std::vector<std::tuple<PrivilegedCommand::Verb, QString, int>> failures;

    int Run(const PrivilegedCommand& command) override
    {
        commands.push_back(command);
        if (failWith != 0 && int(commands.size()) > failFrom) return failWith;
        for (const auto& [verb, part, status] : failures)
            if (verb == command.verb && command.paths.join('\n').contains(part)) return status;
        const QString refusal = policy.Refusal(command);
        if (!refusal.isEmpty()) {
            refusals << refusal;
            return AuthCodes::HelperRefused;
        }
        FileOperations& ops = FileOperations::System();
        const QString a = command.paths.value(0), b = command.paths.value(1);
        bool ok = false;
        switch (command.verb) {
        case PrivilegedCommand::Verb::MakeFolder: ok = ops.MakeFolders(a, 0755); break;
        case PrivilegedCommand::Verb::Copy: ok = ops.CopyTree(a, b); break;
        case PrivilegedCommand::Verb::Rename: ok = ops.Rename(a, b); break;
        case PrivilegedCommand::Verb::Remove: ok = ops.RemoveTree(a); break;
        case PrivilegedCommand::Verb::Link: ok = ops.MakeLink(a, b); break;
        case PrivilegedCommand::Verb::SetOwnerAndMode: ok = ops.SetSystemModes(a); break;
        }
        return ok ? 0 : 1;
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (const auto& c : commands) lines << c.Line();
        return lines;
    }

private:
    HelperPolicy policy;
};

}  // namespace installer_test
