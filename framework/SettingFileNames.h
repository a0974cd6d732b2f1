#pragma once

#include <QString>

// The file name of a setting from its category and name: "category__name.f1s", or "name.f1s" without a
// category, with the characters that cannot stand in a file name replaced by numbered escapes.
QString SettingFileName(const QString& category, const QString& name);

// True when `path`, once resolved, lies inside `folder` (both may not exist yet).
bool PathLiesInside(const QString& path, const QString& folder);
