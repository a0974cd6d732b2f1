/*
 * Counts the pixel blocks that pass through host_malloc and host_free and makes allocations fail
 * on demand. Each request is counted first, then charged to a call budget and a byte budget, and
 * only then passed to malloc. The counters and budgets are process-wide atomics, which
 * FailureScope sets and lifts again.
 */
#include "tests/support/CountingHostMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "image/HostMemory.h"

namespace {
std::atomic<size_t> mallocCalls{0}, freeCalls{0}, bytesRequested{0}, liveBlocks{0};
std::atomic<size_t> callsLeft{SIZE_MAX}, bytesLeft{SIZE_MAX};

// Takes `amount` from a budget; false when the budget does not cover it.
bool Take(std::atomic<size_t>& budget, size_t amount)
{
    size_t left = budget.load();
    do {
        // SIZE_MAX means unlimited and is never reduced.
        if (left == SIZE_MAX) return true;
        if (left < amount) return false;
    } while (!budget.compare_exchange_weak(left, left - amount));
    return true;
}
}  // namespace

void* host_malloc(unsigned long size)
{
    ++mallocCalls;
    bytesRequested += size;
    // A refused request takes nothing from the byte budget: with 100 bytes left, 60 succeeds, 50
    // fails and 40 still fits.
    if (!Take(callsLeft, 1) || !Take(bytesLeft, size)) return nullptr;
    void* p = std::malloc(size);
    if (p) ++liveBlocks;
    return p;
}

void host_free(void* block)
{
    ++freeCalls;
    if (block) --liveBlocks;
    std::free(block);
}

namespace TestMemory {

Counters Get() { return Counters{mallocCalls.load(), freeCalls.load(), bytesRequested.load(), liveBlocks.load()}; }

void Reset()
{
    mallocCalls = 0;
    freeCalls = 0;
    bytesRequested = 0;
    // Call this with no block live, or later frees would wrap the count below zero.
    liveBlocks = 0;
    callsLeft = SIZE_MAX;
    bytesLeft = SIZE_MAX;
}

void FailAfterCalls(size_t calls) { callsLeft = calls; }
void FailAfterBytes(size_t bytes) { bytesLeft = bytes; }

FailureScope FailureScope::AfterCalls(size_t calls)
{
    FailAfterCalls(calls);
    return FailureScope();
}

FailureScope FailureScope::AfterBytes(size_t bytes)
{
    FailAfterBytes(bytes);
    return FailureScope();
}

// The moved-from scope must not lift the setting early.
FailureScope::FailureScope(FailureScope&& o) noexcept : active(o.active) { o.active = false; }

FailureScope::~FailureScope()
{
    if (active) {
        callsLeft = SIZE_MAX;
        bytesLeft = SIZE_MAX;
    }
}

}  // namespace TestMemory
