// The plug-in's pixel-memory hooks, linked only into the module: unit tests of the plug-in's classes link
// the counting hooks of tests/support instead.

#include <climits>

#include "framework/IHostAdapter.h"
#include "image/HostMemory.h"
#include "plugin/PhotoshopHostAdapter.h"

// Pixel memory comes from the host through the adapter of the running invocation; without one there is none.
void* host_malloc(unsigned long size)
{
    IHostAdapter* adapter = PhotoshopHostAdapter::RegisteredAdapter();
    if (!adapter || size > static_cast<unsigned long>(INT32_MAX)) return nullptr;
    return adapter->AllocateMemoryBlock(static_cast<uint32_t>(size));
}

void host_free(void* block)
{
    if (IHostAdapter* adapter = PhotoshopHostAdapter::RegisteredAdapter()) adapter->FreeMemoryBlock(block);
}
