/*
 * Keeps finished runs in accumulated and the open run as startTime, so a reading is their sum and
 * needs no ticking.
 */
#include "foundation/KvTimer.h"

#include <chrono>

uint64_t KvTimer::NowMicroseconds()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void KvTimer::StartAt(uint64_t now)
{
    if (running) {
        accumulated += now - startTime;
        accumulated = 0;
    }
    startTime = now;
    running = true;
}

void KvTimer::StopAt(uint64_t now)
{
    // A second stop must not count the span since the old startTime again.
    if (!running) return;
    running = false;
    accumulated += now - startTime;
}

void KvTimer::ResetAt(uint64_t now)
{
    accumulated = 0;
    // An open run begins anew here; otherwise its earlier time would reappear in the next reading.
    if (running) startTime = now;
}

uint32_t KvTimer::TimeElapsedAt(uint64_t now) const
{
    // Microseconds are summed before the division, so short runs lose no fractions individually.
    // The 32-bit result wraps after about 49.7 days.
    return static_cast<uint32_t>((accumulated + (running ? now - startTime : 0)) / 1000);
}
