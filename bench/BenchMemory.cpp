#include <cstdlib>

#include "image/HostMemory.h"

// The benchmarks' pixel memory comes straight from the process heap, as in the standalone application.
void* host_malloc(unsigned long size) { return std::malloc(size); }
void host_free(void* block) { std::free(block); }
