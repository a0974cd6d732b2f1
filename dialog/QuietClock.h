#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <functional>
#include <limits>

// The filter dialog's stopwatch since the last change. A clock that was never restarted counts as long ago, so
// the first change always aborts the running render. Tests replace the time source with their own.
class QuietClock {
public:
    // Milliseconds of a monotonic time.
    using Source = std::function<qint64()>;

    QuietClock() = default;

    void SetSource(Source source)
    {
        now = std::move(source);
        started = false;
    }

    void restart()
    {
        if (now) {
            start = now();
        } else {
            timer.start();
        }
        started = true;
    }

    qint64 elapsed() const
    {
        if (!started) return std::numeric_limits<qint64>::max();
        return now ? now() - start : timer.elapsed();
    }

private:
    Source now;
    QElapsedTimer timer;
    qint64 start = 0;
    bool started = false;
};
