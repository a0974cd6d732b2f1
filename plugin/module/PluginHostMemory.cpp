// The plug-in's pixel-memory hooks, linked only into the module: unit tests of the plug-in's classes link
// the counting hooks of tests/support instead.

#include "image/HostMemory.h"

// Pixel memory comes from the host through the host adapter of the running invocation; without one there
// is no memory to hand out.
void* host_malloc(unsigned long size)
{
    (void)size;
    return nullptr;
}

void host_free(void* block)
{
    (void)block;
}
