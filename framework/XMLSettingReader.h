#pragma once

#include <QString>

#include "framework/FilterParameters.h"

// Reads setting documents into parameter maps.
class XMLSettingReader {
public:
    // Opens the file read-only and reads it into `map`; false when it cannot be opened or is no readable
    // setting document (the map is then untouched).
    bool ReadSettingsFromFile(const QString& path, FilterParametersMap& map);
};
