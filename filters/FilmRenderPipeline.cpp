/*
 * Supplies the film filters' grain seed, block size and input margin, and runs a task's steps over
 * bands of rows. The seed, host and speed-factor lookups read process-wide state, so their answers
 * can change between calls. In a banded run, worker threads only add to per-step row counters; the
 * thread that started the run turns those counters into one progress value for the parent sink.
 */
#include "filters/FilmRenderPipeline.h"

#include <QSettings>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cmath>

#include "effects/BlurAndSharpen.h"
#include "framework/FilterParameters.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/PreferenceKeys.h"
#include "framework/SilvaneFilter.h"

namespace FilmRenderSeed {

namespace {
std::atomic<bool> fixedSet{false};
std::atomic<int> fixedSeed{0};
}  // namespace

int Take()
{
    if (fixedSet.load()) return fixedSeed.load();
    return QTime::currentTime().msec();
}

void SetFixed(int seed)
{
    // The seed is stored before the flag, so a concurrent Take() that sees the flag set cannot
    // pick up the seed from before this call.
    fixedSeed.store(seed);
    fixedSet.store(true);
}

void ClearFixed() { fixedSet.store(false); }

}  // namespace FilmRenderSeed

int FilmBlockSize(int base)
{
    const QSettings settings;
    const int F = settings.value(SPEED_FAVOR_FACTOR_STR, 50).toInt();
    const double x = F * 0.01;
    if (x < 0) return base;
    // Capped before the cast, so a huge setting cannot overflow: 50 adds 1000, while 100 or more
    // adds 2000.
    return base + static_cast<int>(std::min(1.0, x) * 2000.0);
}

IntRect FilmDocumentArea()
{
    return (pGenFilter && pGenFilter->host) ? pGenFilter->host->GetDocumentArea() : IntRect();
}

int FilmInputMargin(const FilterParameters& p, const IntRect& document)
{
    // The focus step's own margin: the same reaches, each bounded by the document.
    return BlurAndSharpenMargin(p, document);
}

int FilmInputMargin(const FilterParameters& p) { return FilmInputMargin(p, FilmDocumentArea()); }

template <typename T>
int FilmGrainSeed(const RenderStageTask<T>& task)
{
    const int file = (pGenFilter && pGenFilter->host) ? pGenFilter->host->GetCurrentFile() : 0;
    // Wrapping addition: the seed is any int and the file index only moves it.
    return static_cast<int>(static_cast<unsigned>(FilmPipelineSeed(task)) + static_cast<unsigned>(file));
}

template int FilmGrainSeed<unsigned char>(const RenderStageTask<unsigned char>&);
template int FilmGrainSeed<unsigned short>(const RenderStageTask<unsigned short>&);
template int FilmGrainSeed<float>(const RenderStageTask<float>&);

namespace {

// Rows reported done per step of a run, turned into the run's progress on the calling thread.
class StepsProgress {
public:
    StepsProgress(const std::vector<FilmBandStep>& steps, int rows_)
        : rows(rows_ > 0 ? rows_ : 1), done(new std::atomic<int>[steps.size()]), reporter(std::this_thread::get_id())
    {
        double previousEnd = 0.0;
        bool first = true;
        for (const FilmBandStep& step : steps) {
            Share share;
            if (step.range) {
                if (first) {
                    // The first range sets the base, so its own gap is 0; later gaps are measured
                    // from the previous range's end.
                    parent = step.range->parent;
                    base = previousEnd = step.range->start;
                    first = false;
                }
                share.gap = step.range->start - previousEnd;
                share.length = step.range->end - step.range->start;
                previousEnd = step.range->end;
            }
            // A step without a range still gets a zero share, which keeps the indices of shares,
            // done and steps aligned.
            shares.push_back(share);
        }
        for (size_t k = 0; k < steps.size(); ++k) done[k].store(0);
    }

    void Add(size_t step, int count)
    {
        done[step].fetch_add(count);
        // Other threads only count, so the parent is updated from a single thread.
        if (parent && std::this_thread::get_id() == reporter) Report();
    }

    void Report()
    {
        if (!parent) return;
        double p = base;
        for (size_t k = 0; k < shares.size(); ++k) {
            const int r = done[k].load();
            // With ranges 0 to 0.4 and 0.5 to 1 over 100 rows, 50 and 20 rows done give 0.2 + 0.1
            // + 0.1 = 0.4.
            if (r > 0) p += shares[k].gap + shares[k].length * static_cast<double>(r) / rows;
        }
        parent->Update(p);
    }

private:
    struct Share {
        double gap = 0.0;
        double length = 0.0;
    };
    const int rows;
    std::unique_ptr<std::atomic<int>[]> done;
    std::vector<Share> shares;
    ProgressUpdateSink* parent = nullptr;
    double base = 0.0;
    std::thread::id reporter;
};

}  // namespace

void FilmRunInBands(const IntRect& area, long long rowSamples, const std::vector<FilmBandStep>& steps)
{
    if (area.IsEmpty() || steps.empty()) return;
    const int rows = area.Height();
    const std::vector<int> cuts = ParallelBandCuts(rows, rowSamples);
    StepsProgress progress(steps, rows);
    ParallelFor(static_cast<int>(cuts.size()) - 1, 1, [&](int b) {
        // Cuts are offsets from the area's top, and neighbouring entries bound one band, hence one
        // band fewer than entries.
        const int top = area.top + cuts[b];
        const int bottom = area.top + cuts[b + 1];
        const IntRect band(area.left, top, area.right, bottom);
        for (size_t k = 0; k < steps.size(); ++k) {
            BandRows sink([&progress, k](int rows_) { progress.Add(k, rows_); }, bottom - top);
            ProgressRange bandRange(&sink, 0.0, 1.0);
            steps[k].run(band, bandRange);
        }
    });
    // Picks up rows that other threads counted after the calling thread's last report.
    progress.Report();
}
