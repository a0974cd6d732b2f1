#pragma once

#include <QString>
#include <QStringList>

// Every folder the installer reads or writes, all below one root that stands in for "/" (a staging folder in
// tests, "/" for a real install). Folders carry no trailing separator.
class InstallRoots {
public:
    // `root` empty or "/" means the machine itself; `payload` empty means the payload beside the program.
    explicit InstallRoots(const QString& root = QString(), const QString& payload = QString());

    QString Root() const { return root; }
    QString Payload() const { return payload; }

    // The configured machine-wide data root, and the product's folder in it that the filter programs read:
    // <data root>/Kelvora/Silvane 3.
    QString DataRoot() const;
    QString MachineData() const;
    // Programs: <prefix>/lib/silvane3, launcher links in <prefix>/bin, desktop entries in <prefix>/share/applications.
    QString Applications() const;
    QString LauncherLinks() const;
    QString DesktopEntries() const;
    // Companion components: <prefix>/lib/kelvora.
    QString Companion() const;

    QString UserHome() const;
    QString UserData() const;
    QString UserPreferences() const;

    // The folders only root may change; the privileged helper accepts these and their direct entries only.
    QStringList SystemDestinations() const;
    // Whether `path` is one of the system destinations or lies inside one.
    bool IsSystemPath(const QString& path) const;

    // `path` (an absolute path of the machine) placed below the root.
    QString Under(const QString& path) const;

private:
    QString root;
    QString payload;
};
