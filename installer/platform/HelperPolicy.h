#pragma once

#include <QString>
#include <QStringList>

#include "installer/platform/PrivilegedCommand.h"

// What the privileged helper agrees to do. Every path must be absolute and already clean (no "..", no double
// or trailing separators), no existing part of it may be a symbolic link, and it must be one of the install
// destinations or an entry directly inside one. The caller is the user who asked for the password.
struct HelperPolicy {
    QStringList itemFolders;  // data root, programs, companion folder
    QStringList linkFolders;  // launcher links, desktop entries
    unsigned callerUid = 0;

    // Empty when the command may run; otherwise why not.
    QString Refusal(const PrivilegedCommand& command) const;

    // The first part of `path` (from "/" down) that is a symbolic link; empty when none is.
    static QString SymLinkOnTheWay(const QString& path, bool allowFinalLink = false);
};
