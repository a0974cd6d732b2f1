/*
 * Builds the installer's paths as plain strings, without creating folders or requiring them to
 * exist. The constructor normalises the root and payload once; the getters then take a build-time
 * constant or a Qt user location and pass it through Under, which puts the root in front.
 * IsSystemPath relies on the same getters through SystemDestinations, so both follow the root.
 */
#include "installer/platform/InstallRoots.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "SilvaneConfig.h"

InstallRoots::InstallRoots(const QString& root_, const QString& payload_)
{
    // A relative root is resolved against the current directory here, so a later directory change
    // does not move it.
    const QString cleaned = root_.isEmpty() ? QString() : QDir::cleanPath(QDir(root_).absolutePath());
    root = cleaned == "/" ? QString() : cleaned;
    // Without an argument and without an application object the payload stays empty, since
    // applicationDirPath needs that object.
    if (!payload_.isEmpty())
        payload = QDir::cleanPath(QDir(payload_).absolutePath());
    else if (QCoreApplication::instance())
        payload = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/payload");
}

// With root "/tmp/s", "/usr/bin" becomes "/tmp/s/usr/bin"; with an empty root cleanPath folds the
// doubled slash. A path already below the root would get it twice.
QString InstallRoots::Under(const QString& path) const { return QDir::cleanPath(root + "/" + path); }

QString InstallRoots::DataRoot() const { return Under(QString::fromUtf8(SILVANE_DATA_ROOT)); }
QString InstallRoots::MachineData() const { return DataRoot() + "/Kelvora/Silvane 3"; }

QString InstallRoots::Applications() const { return Under(QString::fromUtf8(SILVANE_INSTALL_PREFIX) + "/lib/silvane3"); }
QString InstallRoots::LauncherLinks() const { return Under(QString::fromUtf8(SILVANE_INSTALL_PREFIX) + "/bin"); }
QString InstallRoots::DesktopEntries() const
{
    return Under(QString::fromUtf8(SILVANE_INSTALL_PREFIX) + "/share/applications");
}
QString InstallRoots::Companion() const { return Under(QString::fromUtf8(SILVANE_INSTALL_PREFIX) + "/lib/kelvora"); }

QString InstallRoots::UserHome() const { return Under(QDir::homePath()); }
QString InstallRoots::UserData() const
{
    return Under(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}
QString InstallRoots::UserPreferences() const
{
    return Under(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QStringList InstallRoots::SystemDestinations() const
{
    return {MachineData(), Applications(), Companion(), LauncherLinks(), DesktopEntries()};
}

bool InstallRoots::IsSystemPath(const QString& path) const
{
    const QString p = QDir::cleanPath(path);
    for (const QString& d : SystemDestinations())
        if (p == d || p.startsWith(d + "/")) return true;
    return false;
}
