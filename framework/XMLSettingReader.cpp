#include "framework/XMLSettingReader.h"

// Placeholder until the setting-file reader lands: no file counts as readable.
bool XMLSettingReader::ReadSettingsFromFile(const QString&, FilterParametersMap&) { return false; }
