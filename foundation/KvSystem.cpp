/*
 * Reads the page count and page size through sysconf and multiplies them in 64 bits, rounding down
 * to whole megabytes.
 */
#include "foundation/KvSystem.h"

#include <unistd.h>

int64_t KvSystemDetail::PhysicalMemoryBytes(long pages, long pageSize)
{
    // sysconf reports an unknown value as -1, which ends here as 0.
    if (pages <= 0 || pageSize <= 0) return 0;
    const int64_t megabytes = static_cast<int64_t>(pages) * static_cast<int64_t>(pageSize) / (int64_t(1) << 20);
    return megabytes * (int64_t(1) << 20);
}

int64_t GetPhysicalMemoryBytesInstalled()
{
    return KvSystemDetail::PhysicalMemoryBytes(sysconf(_SC_PHYS_PAGES), sysconf(_SC_PAGESIZE));
}
