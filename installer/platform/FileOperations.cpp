/*
 * Carries out the installer's file work on Linux: copying, linking, removing, and setting modes
 * and owners. Paths are examined with lstat, so a symbolic link is treated as a link and not as
 * what it points to. CopyOne and Walk do the recursive work for the public methods, which report
 * failure through their bool result.
 */
#include "installer/platform/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool LStat(const QString& path, struct stat& st) { return ::lstat(QFile::encodeName(path).constData(), &st) == 0; }

// AT_SYMLINK_NOFOLLOW puts the times on a copied link itself; without it the file it points to
// would be changed.
bool CopyTimes(const struct stat& st, const QString& target)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Copies one entry, and a folder with its contents, keeping modes and times. It stops at the first
// failure and leaves what it has made so far; CopyTree clears that away.
bool CopyOne(const QString& source, const QString& target)
{
    struct stat st;
    if (!LStat(source, st)) return false;
    const QByteArray t = QFile::encodeName(target);
    if (S_ISLNK(st.st_mode)) {
        char buffer[4096];
        // readlink writes no closing zero, so one byte is held back for it: at most 4095 bytes are
        // read into the 4096.
        const ssize_t n = ::readlink(QFile::encodeName(source).constData(), buffer, sizeof buffer - 1);
        if (n < 0) return false;
        buffer[n] = 0;
        return ::symlink(buffer, t.constData()) == 0 && CopyTimes(st, target);
    }
    if (S_ISDIR(st.st_mode)) {
        // Gives the owner full access while the folder is filled, whatever mode the source has.
        if (::mkdir(t.constData(), 0700) != 0) return false;
        const QStringList names =
            QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names)
            if (!CopyOne(source + "/" + name, target + "/" + name)) return false;
        // The folder's time and mode last: filling it changed its time, and a read-only mode would stop the fill.
        return ::chmod(t.constData(), st.st_mode & 07777) == 0 && CopyTimes(st, target);
    }
    // Devices, sockets and pipes are not copied; one of them makes the whole copy fail.
    if (!S_ISREG(st.st_mode)) return false;
    if (!QFile::copy(source, target)) return false;
    return ::chmod(t.constData(), st.st_mode & 07777) == 0 && CopyTimes(st, target);
}

// Visits a folder before listing it, so a visitor that changes modes can make the folder readable
// in time. A failed visit does not end the walk.
bool Walk(const QString& path, const std::function<bool(const QString&, const struct stat&)>& visit)
{
    struct stat st;
    if (!LStat(path, st)) return false;
    bool ok = visit(path, st);
    if (S_ISDIR(st.st_mode)) {
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // Walk stands before `&& ok`, so the remaining entries are still visited after a failure.
        for (const QString& name : names) ok = Walk(path + "/" + name, visit) && ok;
    }
    return ok;
}

}  // namespace

bool FileOperations::Exists(const QString& path) const
{
    struct stat st;
    return LStat(path, st);
}

bool FileOperations::IsSymLink(const QString& path) const
{
    struct stat st;
    return LStat(path, st) && S_ISLNK(st.st_mode);
}

bool FileOperations::IsFolder(const QString& path) const
{
    struct stat st;
    return LStat(path, st) && S_ISDIR(st.st_mode);
}

QStringList FileOperations::Entries(const QString& folder) const
{
    if (!IsFolder(folder)) return {};
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QDateTime FileOperations::ModificationTime(const QString& path) const
{
    struct stat st;
    if (!LStat(path, st)) return QDateTime();
    // Whole milliseconds, the rest cut off: 5 s and 250900000 ns give 5250.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// Creates missing parents first, with the same mode. Folders that already exist keep the mode they
// have.
bool FileOperations::MakeFolders(const QString& path, int mode)
{
    if (IsFolder(path)) return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !IsFolder(parent) && !MakeFolders(parent, mode)) return false;
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is let through in case something else created the path meanwhile; the check below
    // then makes sure it is a folder.
    if (::mkdir(p.constData(), mode_t(mode)) != 0 && errno != EEXIST) return false;
    // mkdir's mode passes through the umask; the folder gets the bits asked for.
    return IsFolder(path) && ::chmod(p.constData(), mode_t(mode)) == 0;
}

// Does not merge or overwrite: an existing target, even a dangling link, is a failure. A copy that
// fails halfway is removed again.
bool FileOperations::CopyTree(const QString& source, const QString& target)
{
    if (Exists(target)) return false;
    if (CopyOne(source, target)) return true;
    RemoveTree(target);
    return false;
}

// Replaces an existing file at `to`, and fails when the two paths are on different file systems.
bool FileOperations::Rename(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A missing path counts as removed. Links are unlinked without touching what they point to.
// Failures on entries need no check of their own, since rmdir fails on a folder that is not empty.
bool FileOperations::RemoveTree(const QString& path)
{
    if (!Exists(path)) return true;
    if (IsFolder(path)) {
        for (const QString& name : Entries(path)) RemoveTree(path + "/" + name);
        return ::rmdir(QFile::encodeName(path).constData()) == 0;
    }
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

// Replaces an existing link but refuses to replace a file or folder. The target is not checked and
// need not exist.
bool FileOperations::MakeLink(const QString& target, const QString& link)
{
    if (Exists(link) && (!IsSymLink(link) || !RemoveTree(link))) return false;
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool FileOperations::SetSystemModes(const QString& path)
{
    return Walk(path, [](const QString& p, const struct stat& st) {
        if (S_ISLNK(st.st_mode)) return true;
        // One execute bit is enough to count as a program: 0700 becomes 0755, while 0600 becomes
        // 0644. Links are skipped above because chmod would change their target.
        const bool program = S_ISDIR(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
        return ::chmod(QFile::encodeName(p).constData(), program ? 0755 : 0644) == 0;
    });
}

bool FileOperations::GiveToSuperuser(const QString& path)
{
    return Walk(path, [](const QString& p, const struct stat&) {
        // lchown changes a link itself, where chown would change the owner of its target.
        return ::lchown(QFile::encodeName(p).constData(), 0, 0) == 0;
    });
}

bool FileOperations::SetMode(const QString& path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

bool FileOperations::IsSuperuser() const { return ::geteuid() == 0; }

// One shared object, created on first use; it lives until the program ends, so references to it
// stay valid.
FileOperations& FileOperations::System()
{
    static FileOperations operations;
    return operations;
}
