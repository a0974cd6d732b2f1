#pragma once

#include <cstdint>

// Stopwatch accumulating running time in microseconds of a monotonic clock. Each stopwatch belongs
// to one thread. The *At forms take the clock reading explicitly; the plain forms read the clock.
class KvTimer {
public:
    KvTimer() = default;

    // Microseconds of the monotonic clock (since system start-up on Linux).
    static uint64_t NowMicroseconds();

    // Running: restarts from zero. Stopped: resumes, keeping the count.
    void Start() { StartAt(NowMicroseconds()); }
    void Stop() { StopAt(NowMicroseconds()); }
    void Reset() { ResetAt(NowMicroseconds()); }
    // Milliseconds counted, including the current run.
    uint32_t TimeElapsed() const { return TimeElapsedAt(NowMicroseconds()); }

    void StartAt(uint64_t now);
    void StopAt(uint64_t now);
    void ResetAt(uint64_t now);
    uint32_t TimeElapsedAt(uint64_t now) const;

    bool IsRunning() const { return running; }

private:
    bool running = false;
    uint64_t startTime = 0;
    uint64_t accumulated = 0;
};
