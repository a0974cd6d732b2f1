// The standalone program's pixel-memory hooks: the C library's heap. Linked only into the program; the tests
// link their own counting hooks instead.
#include <cstdlib>

#include "image/HostMemory.h"

void* host_malloc(unsigned long size) { return std::malloc(size); }

void host_free(void* block) { std::free(block); }
