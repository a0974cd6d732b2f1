#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The file operations the installer performs as the user who runs it. Virtual so that tests can make any
// one of them fail; every operation answers whether it succeeded and never follows a final symbolic link
// unless it says so.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // True also for a dangling symbolic link.
    virtual bool Exists(const QString& path) const;
    virtual bool IsSymLink(const QString& path) const;
    virtual bool IsFolder(const QString& path) const;
    // Entry names of a folder, hidden entries included, sorted by name; empty when it is no folder.
    virtual QStringList Entries(const QString& folder) const;
    // Modification time of the path itself (a symbolic link's own time).
    virtual QDateTime ModificationTime(const QString& path) const;

    // Makes the folder and its missing parents with the given permission bits.
    virtual bool MakeFolders(const QString& path, int mode);
    // Copies a file or a folder tree to `target` (which must not exist), keeping permission bits and
    // modification times; symbolic links are copied as links. A failed copy removes what it made.
    virtual bool CopyTree(const QString& source, const QString& target);
    virtual bool Rename(const QString& from, const QString& to);
    // Removes a file, link or folder tree; true when nothing is left.
    virtual bool RemoveTree(const QString& path);
    // Makes `link` a symbolic link to `target`, replacing a link that is there.
    virtual bool MakeLink(const QString& target, const QString& link);
    // Folders and programs 0755, other files 0644, the whole tree; links left alone.
    virtual bool SetSystemModes(const QString& path);
    // Gives the whole tree to root (only a superuser can).
    virtual bool GiveToSuperuser(const QString& path);
    virtual bool SetMode(const QString& path, int mode);
    virtual bool IsSuperuser() const;

    static FileOperations& System();
};
