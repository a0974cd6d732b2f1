#pragma once

#include <cstdint>

#include "platform/pluginapi/PluginApi.h"

// Every selector call of both entry points, with the filter index (0 Black and White, 1 Color Film).
// Until the filters are reachable from the plug-in it answers About and refuses the rest.
void FilterHandleSelector(pluginapi::int16 selector, pluginapi::FilterRecord* record, intptr_t* data,
                          pluginapi::int16* result, int filterIndex);
