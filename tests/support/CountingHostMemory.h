#pragma once

#include <cstddef>

// The tests' pixel-memory hooks: they count calls and bytes and can be told to fail.
namespace TestMemory {

struct Counters {
    size_t mallocCalls;
    size_t freeCalls;
    size_t bytesRequested;
    size_t liveBlocks;
};

Counters Get();
void Reset();  // zero the counters and lift any failure setting
// The next host_malloc calls fail once `calls` more calls have succeeded (SIZE_MAX: never).
void FailAfterCalls(size_t calls);
// host_malloc fails once `bytes` more bytes would have been handed out (SIZE_MAX: never).
void FailAfterBytes(size_t bytes);

// Scoped failure setting, lifted on destruction.
class FailureScope {
public:
    static FailureScope AfterCalls(size_t calls);
    static FailureScope AfterBytes(size_t bytes);
    FailureScope(FailureScope&&) noexcept;
    ~FailureScope();

private:
    FailureScope() = default;
    bool active = true;
};

}  // namespace TestMemory
