#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "installer/InstallHost.h"
#include "installer/platform/InstallRoots.h"

// Finding the image editors installed for this user.
namespace HostDiscovery {

// The installer's own preferences domain, with the keys of the custom host's folders.
inline constexpr const char* PreferencesDomain = "com.kelvora.silvane3-installer";
inline constexpr const char* CustomPathKey = "customPath";
inline constexpr const char* CustomPath64Key = "customPath64";

// A file-system record naming the application folder (bytes 0 to 69 of a 140-byte "Paths" file).
struct FileSystemRecord {
    qint16 volume = 0;
    qint32 parentFolder = 0;
    QByteArray name;  // up to 63 bytes
};

struct PathsFile {
    QString appPath;
    QString plugInPath;
    bool installed = false;
};

// Reads a host's "Paths" file: texts from byte 140 when it is longer than 140 bytes, a file-system record when
// it is exactly 140, texts from byte 0 when shorter; the first text is the application folder, the second the
// plug-in folder (the application's "Plug-Ins" when empty). A record is turned into a folder by `resolve`; on
// this platform none can be, so such a host counts as not installed.
PathsFile ParsePathsFile(const QByteArray& bytes,
                         const std::function<QString(const FileSystemRecord&)>& resolve = nullptr);

// Whether the host's name holds " CS" followed by a number greater than `n` ("CS5.1" reads 5).
bool HostIsGreaterThanVersionCS(const QString& hostName, int n);

// Hosts are found below the install roots: "Paths" files in the user's preferences folder, the catalogue's
// program folder in /opt.
std::shared_ptr<InstallHost> MakePhotoshopHost(const QString& name, const InstallRoots& roots);
std::shared_ptr<InstallHost> MakeLightroomHost(const QString& name, const InstallRoots& roots);
std::shared_ptr<InstallHost> MakeCustomHost(const QString& plugInPath);
QString PathsFilePath(const QString& hostName, const InstallRoots& roots);
QString LightroomAppPath(const QString& hostName, const InstallRoots& roots);

// The folder chooser shows folders only (not through links) that are not packages holding "Contents".
bool ShouldShowFolder(const QString& path);

}  // namespace HostDiscovery
