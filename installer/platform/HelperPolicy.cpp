/*
 * Answers whether a privileged command may run, as an empty string for yes or a reason text for
 * no, and changes nothing on disk. Refusal works in a fixed order: the form of each path, then
 * symbolic links along each path, then the rules of the verb. The verb rules compare paths as
 * plain strings, which is meaningful only because the first two steps have ruled out other
 * spellings and detours through links.
 */
#include "installer/platform/HelperPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>

namespace {

bool Clean(const QString& path)
{
    // The length test refuses "/" itself. Comparing with cleanPath refuses whatever it would
    // rewrite, such as "/a/../b" or "/a/".
    if (!path.startsWith('/') || path.size() < 2 || QDir::cleanPath(path) != path) return false;
    for (const QChar c : path)
        if (c.unicode() < 0x20) return false;
    return true;
}

// lstat looks at the link itself, so in Exists a dangling link counts as present and still blocks
// a copy or rename target.
bool LStat(const QString& path, struct stat& st) { return ::lstat(QFile::encodeName(path).constData(), &st) == 0; }

bool Exists(const QString& path)
{
    struct stat st;
    return LStat(path, st);
}

QString Parent(const QString& path) { return QFileInfo(path).path(); }

// Only the immediate parent counts: with "/opt/x" listed, "/opt/x/a" passes and "/opt/x/a/b" does
// not.
bool DirectlyIn(const QString& path, const QStringList& folders) { return folders.contains(Parent(path)); }

// Root reads the source for the user: every part of it must be the caller's or readable by everyone, so that
// the copy never shows the user what the user could not read.
bool ReadableByCaller(const QString& path, unsigned uid)
{
    struct stat st;
    if (!LStat(path, st)) return false;
    if (S_ISLNK(st.st_mode)) return true;  // copied as a link, never followed
    const bool mine = st.st_uid == uid;
    // A folder of another owner needs both read and search for others: 0755 passes, 0750 does not.
    // Group permission is not considered.
    const mode_t need = S_ISDIR(st.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
    if (!mine && (st.st_mode & need) != need) return false;
    // Devices, sockets and pipes are refused even when the caller owns them.
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode);
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // One unreadable entry at any depth refuses the whole tree; an empty folder passes.
    for (const QString& name : names)
        if (!ReadableByCaller(path + "/" + name, uid)) return false;
    return true;
}

}  // namespace

QString HelperPolicy::SymLinkOnTheWay(const QString& path, bool allowFinalLink)
{
    QString part;
    const QStringList names = path.split('/', Qt::SkipEmptyParts);
    for (int i = 0; i < names.size(); ++i) {
        part += "/" + names[i];
        struct stat st;
        if (!LStat(part, st)) return QString();  // the rest does not exist yet
        // The exception covers the last name only: for "/a/b/c" a link at "/a/b" is still
        // reported.
        if (S_ISLNK(st.st_mode) && !(allowFinalLink && i == names.size() - 1)) return part;
    }
    return QString();
}

QString HelperPolicy::Refusal(const PrivilegedCommand& command) const
{
    for (const QString& p : command.paths) {
        if (!Clean(p)) return "not a clean absolute path: " + p;
    }
    const bool isLink = command.verb == PrivilegedCommand::Verb::Link;
    for (int i = 0; i < command.paths.size(); ++i) {
        // Path 1 of a Link command is the link to be replaced, so it may be a link already; path
        // 0, its target, may not.
        const QString link = SymLinkOnTheWay(command.paths[i], isLink && i == 1);
        if (!link.isEmpty()) return "symbolic link on the way: " + link;
    }
    // value answers an empty string for a missing path instead of reading out of range.
    const QString a = command.paths.value(0), b = command.paths.value(1);
    switch (command.verb) {
    case PrivilegedCommand::Verb::MakeFolder:
        if (!itemFolders.contains(a) && !linkFolders.contains(a)) return "not a destination: " + a;
        return QString();
    case PrivilegedCommand::Verb::Copy:
        if (!DirectlyIn(b, itemFolders)) return "not inside a destination: " + b;
        if (Exists(b)) return "target exists: " + b;
        if (!Exists(a) || !ReadableByCaller(a, callerUid)) return "source not readable by the caller: " + a;
        return QString();
    case PrivilegedCommand::Verb::Rename:
        // Equal parents keep a rename within one folder, so it cannot move an entry from one
        // destination to another.
        if (!DirectlyIn(a, itemFolders) || Parent(a) != Parent(b)) return "not inside one destination: " + a;
        if (Exists(b)) return "target exists: " + b;
        return QString();
    case PrivilegedCommand::Verb::Remove:
        if (!DirectlyIn(a, itemFolders) && !DirectlyIn(a, linkFolders)) return "not inside a destination: " + a;
        return QString();
    case PrivilegedCommand::Verb::Link: {
        if (!DirectlyIn(b, linkFolders)) return "not a link folder: " + b;
        bool inside = false;
        // The target may lie at any depth. The added slash keeps "/opt/app2/x" from matching the
        // folder "/opt/app".
        for (const QString& f : itemFolders) inside = inside || a.startsWith(f + "/");
        if (!inside || !Exists(a)) return "link target not installed: " + a;
        struct stat st;
        // A free name or an existing link passes; a regular file or folder there is never
        // replaced.
        if (LStat(b, st) && !S_ISLNK(st.st_mode)) return "not a link: " + b;
        return QString();
    }
    case PrivilegedCommand::Verb::SetOwnerAndMode:
        if (!itemFolders.contains(a) && !linkFolders.contains(a) && !DirectlyIn(a, itemFolders))
            return "not a destination: " + a;
        return QString();
    }
    return "unknown command";
}
