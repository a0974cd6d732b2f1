#pragma once

#include <cstdint>

#include "platform/pluginapi/PluginApi.h"

// Every selector call of both entry points, with the filter index (0 Black and White, 1 Color Film).
void FilterHandleSelector(pluginapi::int16 selector, pluginapi::FilterRecord* record, intptr_t* data,
                          pluginapi::int16* result, int filterIndex);

// Makes the filters and their dialogs known to the filter interface; once per process, from the first call.
void RegisterPluginFilters();
