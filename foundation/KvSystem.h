#pragma once

#include <cstdint>

// Installed physical memory in bytes, in whole megabytes; 0 when the system cannot tell.
int64_t GetPhysicalMemoryBytesInstalled();

namespace KvSystemDetail {
// Whole megabytes of pages * pageSize, times 2^20; 0 when either count is unknown (not positive).
int64_t PhysicalMemoryBytes(long pages, long pageSize);
}  // namespace KvSystemDetail
