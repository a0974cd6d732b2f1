#pragma once

#include <QString>

// A place to install into: an image editor found on this machine, or the custom folders the user chose.
struct InstallHost {
    enum class Kind { Photoshop, Lightroom, Custom };

    Kind kind = Kind::Custom;
    QString hostName;
    QString appPath;
    QString plugInPath;    // the 32-bit plug-in folder, or the host's one plug-in folder
    QString plugInPath64;  // the custom host's 64-bit plug-in folder
    bool hostIsInstalled = false;
    bool is64Bit = false;  // a Photoshop host that runs 64-bit plug-ins
    // The custom host's choices (the 32-bit and the 64-bit builds).
    bool shouldInstallPlugIns = true;
    bool shouldInstallPlugIns64 = false;
    bool shouldInstallScripts = false;
    bool shouldInstallPanels = false;

    bool IsPhotoshop() const { return kind == Kind::Photoshop; }
    bool IsLightroom() const { return kind == Kind::Lightroom; }
    bool IsCustom() const { return kind == Kind::Custom; }
    // A Photoshop host answers its one plug-in folder for 64-bit plug-ins too.
    QString PlugInPath64() const { return kind == Kind::Photoshop ? plugInPath : plugInPath64; }
    bool HostIs64Bit() const { return is64Bit; }
};
