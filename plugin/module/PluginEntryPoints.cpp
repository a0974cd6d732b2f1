// The two symbols the module exports; everything else stays inside it (see exports.map).

#include <type_traits>

#include "plugin/PluginEntry.h"

// Forwards the host's calls from two exported C-linkage functions to FilterHandleSelector, passing
// the arguments through unchanged and adding the filter index that tells the two apart.
#define SILVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

SILVANE_PLUGIN_EXPORT void BlackAndWhiteEntryPoint(pluginapi::int16 selector, pluginapi::FilterRecord* record,
                                                   intptr_t* data, pluginapi::int16* result)
{
    FilterHandleSelector(selector, record, data, result, 0);
}

SILVANE_PLUGIN_EXPORT void ColorFilmEntryPoint(pluginapi::int16 selector, pluginapi::FilterRecord* record,
                                               intptr_t* data, pluginapi::int16* result)
{
    FilterHandleSelector(selector, record, data, result, 1);
}

// A signature that drifts from the host's function pointer type stops the build here instead of
// garbling arguments at run time.
static_assert(std::is_same_v<decltype(&BlackAndWhiteEntryPoint), pluginapi::EntryPoint>);
static_assert(std::is_same_v<decltype(&ColorFilmEntryPoint), pluginapi::EntryPoint>);
