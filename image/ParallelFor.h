#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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

// Where the bands of `rows` rows of `rowSamples` samples each begin, as offsets from the first row, the end (rows)
// last. Bands taken in this order shrink as the rows left do - a quarter of a thread's share of what remains,
// never under about 32768 samples - so the threads start on large bands, whose setup is paid rarely, and end on
// small ones together instead of waiting for one large last band.
std::vector<int> ParallelBandCuts(int rows, long long rowSamples);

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

// Runs step(band, sink) on views of bands of whole rows of `image` (ParallelBandCuts), side by side. The sink
// turns each band's fractions of its own rows into the image's; `progress` may be null.
template <typename T, typename Step>
void ParallelBands(Image<T>& image, ProgressUpdateSink* progress, Step step)
{
    const IntRect r = image.Bounds();
    if (r.IsEmpty()) return;
    const int rows = r.Height();
    const std::vector<int> cuts = ParallelBandCuts(rows, static_cast<long long>(r.Width()) * image.pixelStep);
    BandProgress total(progress, rows);
    ParallelFor(static_cast<int>(cuts.size()) - 1, 1, [&](int b) {
        const int top = r.top + cuts[b];
        const int bottom = r.top + cuts[b + 1];
        Image<T> band(image, IntRect(r.left, top, r.right, bottom));
        BandRows sink([&total](int rows_) { total.Add(rows_); }, bottom - top);
        step(band, sink);
    });
    total.Report();
}

// The pixels of `from` over its overlap with `to` (the same organisation), copied whole, rows side by side.
template <typename T>
void ParallelCopyOverlap(const Image<T>& from, Image<T>& to)
{
    const IntRect r = from.Bounds().Intersection(to.Bounds());
    if (r.IsEmpty()) return;
    const size_t count = static_cast<size_t>(r.Width()) * static_cast<size_t>(from.pixelStep);
    ParallelFor(r.Height(), ParallelRunFor(static_cast<long long>(count)), [&](int i) {
        std::memcpy(to.PixelAt(r.left, r.top + i), from.PixelAt(r.left, r.top + i), count * sizeof(T));
    });
}
