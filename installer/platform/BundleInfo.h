#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A bundle is a folder holding an "Info.ini" whose [Bundle] group names its "CFBundleVersion" (and, for a
// program, its "CFBundleExecutable" and "DesktopEntry"); our build writes it.
namespace BundleInfo {

inline constexpr const char* InfoFileName = "Info.ini";

bool IsBundle(const QString& path);
// A value of the bundle's [Bundle] group; nothing when the path is no bundle or the key is missing.
std::optional<QString> Value(const QString& path, const QString& key);
// "CFBundleVersion" with every "." removed, read as a decimal number: 3.0.1 reads 301, 3.0 reads 30;
// 0 when the value is missing or not a number.
quint32 VersionNumber(const QString& path);

}  // namespace BundleInfo
