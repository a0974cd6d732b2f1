/*
 * Works out both data folders afresh on each call and caches nothing; only the user's folder is
 * created on disk.
 */
#include "platform/paths/PlatformPaths.h"

#include <QDir>
#include <QStandardPaths>

#include "SilvaneConfig.h"

namespace PlatformPaths {

QString MachineDataRoot()
{
    const QString overridden = qEnvironmentVariable(DataRootVariable);
    const QString root = overridden.isEmpty() ? QString::fromUtf8(SILVANE_DATA_ROOT) : overridden;
    // Purely textual, so "/opt/a/../data/" gives "/opt/data"; a relative override stays relative
    // and a missing folder goes unnoticed.
    return QDir::cleanPath(root);
}

QString UserDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) return QString();
    // mkpath also succeeds when the folder already exists, so repeated calls are fine.
    if (!QDir().mkpath(folder)) return QString();
    return QDir::cleanPath(folder);
}

}  // namespace PlatformPaths
