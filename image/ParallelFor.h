#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/Progress.h"

// Runs body(i) once for every i in [0, count) on the global thread pool, the calling thread taking part, handing
// out runs of `run` consecutive indices. Each index runs exactly once, so bodies that write only their own part
// give what a serial loop gives. The first exception a body throws stops the handing out of further runs; it is
// rethrown here once the runs already started have ended. Safe to call from a task of the same pool: the caller
// never waits for a run nobody has started.
// `progress` (may be null) gets indices done / count, from the calling thread only, so its values rise; the last
// is 1 when every body ran.
void ParallelFor(int count, int run, const std::function<void(int)>& body, ProgressUpdateSink* progress = nullptr);

// The threads ParallelFor works with: the global pool's.
int ParallelThreads();

// A run length of about `samples` samples for lines of `lineSamples` samples each, at least one line.
int ParallelRunFor(long long lineSamples, long long samples = 32768);

// Rows per band for ParallelBands and loops like it: about 32768 samples, and at least a quarter of a thread's share
// of the rows, so that a step's own setup is paid a few times per thread.
int ParallelBandRows(int rows, long long rowSamples);

// A step's fractions of one band's rows, as rows: each rise goes to `add` as the rows newly done.
class BandRows : public ProgressUpdateSink {
public:
    BandRows(std::function<void(int)> add_, int rows_) : add(std::move(add_)), rows(rows_) {}
    void Update(double fraction) override;

private:
    std::function<void(int)> add;
    int rows;
    int reported = 0;
};

// The rows done over all bands of an image of `totalRows` rows, reported as rows done / totalRows to the parent
// from the thread that made the counter only.
class BandProgress {
public:
    BandProgress(ProgressUpdateSink* parent, int totalRows);
    BandProgress(const BandProgress&) = delete;
    BandProgress& operator=(const BandProgress&) = delete;

    void Add(int rows);
    // Reports the rows done so far; for the reporting thread once the bands have ended.
    void Report();

private:
    ProgressUpdateSink* parent;
    int totalRows;
    std::atomic<int> done{0};
    std::thread::id reporter;
};

// Runs step(band, sink) on views of bands of whole rows of `image` (ParallelBandRows), side by side. The sink
// turns each band's fractions of its own rows into the image's; `progress` may be null.
template <typename T, typename Step>
void ParallelBands(Image<T>& image, ProgressUpdateSink* progress, Step step)
{
    const IntRect r = image.Bounds();
    if (r.IsEmpty()) return;
    const int rows = r.Height();
    const int rowsPerBand = ParallelBandRows(rows, static_cast<long long>(r.Width()) * image.pixelStep);
    const int bands = (rows + rowsPerBand - 1) / rowsPerBand;
    BandProgress total(progress, rows);
    ParallelFor(bands, 1, [&](int b) {
        const int top = r.top + b * rowsPerBand;
        const int bottom = top + rowsPerBand < r.bottom ? top + rowsPerBand : r.bottom;
        Image<T> band(image, IntRect(r.left, top, r.right, bottom));
        BandRows sink([&total](int rows_) { total.Add(rows_); }, bottom - top);
        step(band, sink);
    });
    total.Report();
}
