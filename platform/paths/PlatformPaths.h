#pragma once

#include <QString>

// Where the product's data lives on this platform.
namespace PlatformPaths {

// Environment variable that points the machine-wide data root elsewhere (tests, runs from the build tree).
inline constexpr const char* DataRootVariable = "SILVANE_DATA_ROOT";

// The machine-wide data root (factory settings, style sheet, translations, manual): the variable above when it
// is set and not empty, otherwise the folder chosen when the project was configured. No trailing separator.
QString MachineDataRoot();

// The user's data folder (XDG data home), made with its missing parents when needed; empty when there is none
// or it cannot be made.
QString UserDataFolder();

}  // namespace PlatformPaths
