#include "plugin/PluginEntry.h"

void FilterHandleSelector(pluginapi::int16 selector, pluginapi::FilterRecord* record, intptr_t* data,
                          pluginapi::int16* result, int filterIndex)
{
    (void)record;
    (void)data;
    (void)filterIndex;
    // About shows nothing and leaves the result as the host set it.
    if (selector == pluginapi::kSelectorAbout) return;
    if (result) *result = -1;
}
