/*
 * Spreads index loops over the global Qt thread pool and works out run lengths, band cuts and row
 * progress for them. ParallelFor puts a shared Loop on the heap, queues helpers and then works
 * through the same Loop itself. Threads claim runs from one atomic counter, and the caller waits
 * until every run is counted as finished. BandRows and BandProgress turn the fractions of single
 * bands into one row count for the whole image.
 */
#include "image/ParallelFor.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// What the caller and its helpers share; helpers that start after the loop ended find no run left and touch
// nothing else, so the body (on the caller's stack) is never reached through them.
struct Loop {
    // The number of runs rounds up: 10 indices in runs of 4 give 3 runs, the last holding 2.
    Loop(int count_, int run_, const std::function<void(int)>* body_)
        : count(count_), run(run_), runs((count_ + run_ - 1) / run_), body(body_)
    {
    }

    // Runs claimed runs until none is left; after a body threw, the rest are claimed and skipped.
    void Work(ProgressUpdateSink* progress)
    {
        for (;;) {
            const int k = next.fetch_add(1);
            if (k >= runs) return;
            if (!failed.load(std::memory_order_relaxed)) {
                const int first = k * run;
                const int last = first + run < count ? first + run : count;
                try {
                    for (int i = first; i < last; ++i) {
                        (*body)(i);
                        // Counts indices from all threads, so the caller's reports include the
                        // helpers' work.
                        const int now = indicesDone.fetch_add(1) + 1;
                        if (progress) progress->Update(static_cast<double>(now) / count);
                    }
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!error) error = std::current_exception();
                    failed.store(true);
                }
            }
            // Skipped and failed runs are counted too; otherwise Wait would never see runsDone
            // reach runs.
            Finish();
        }
    }

    void Finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (++runsDone == runs) allDone.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        allDone.wait(lock, [this] { return runsDone == runs; });
    }

    const int count;
    const int run;
    const int runs;
    const std::function<void(int)>* body;
    std::atomic<int> next{0};
    std::atomic<int> indicesDone{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable allDone;
    int runsDone = 0;
    std::exception_ptr error;
};

class Helper : public QRunnable {
public:
    // Shared ownership keeps the Loop alive for a helper that the pool starts after ParallelFor
    // has returned.
    explicit Helper(std::shared_ptr<Loop> loop_) : loop(std::move(loop_)) { setAutoDelete(true); }
    void run() override { loop->Work(nullptr); }

private:
    std::shared_ptr<Loop> loop;
};

}  // namespace

void ParallelFor(int count, int run, const std::function<void(int)>& body, ProgressUpdateSink* progress)
{
    if (count <= 0) return;
    if (run < 1) run = 1;
    auto loop = std::make_shared<Loop>(count, run, &body);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = ParallelThreads();
    // One less because the caller works too: 3 runs on 8 threads need 2 helpers.
    const int helpers = (loop->runs < threads ? loop->runs : threads) - 1;
    for (int i = 0; i < helpers; ++i) pool->start(new Helper(loop));
    loop->Work(progress);
    loop->Wait();
    if (loop->error) std::rethrow_exception(loop->error);
    // Helpers may finish the last indices after the caller's last report, so the end is reported
    // here.
    if (progress) progress->Update(1.0);
}

int ParallelThreads()
{
    const int n = QThreadPool::globalInstance()->maxThreadCount();
    return n > 0 ? n : 1;
}

int ParallelRunFor(long long lineSamples, long long samples)
{
    // Also keeps the division below from dividing by zero.
    if (lineSamples < 1) return 1 << 30;
    const long long lines = samples / lineSamples;
    return lines < 1 ? 1 : (lines > (1 << 30) ? (1 << 30) : static_cast<int>(lines));
}

std::vector<int> ParallelBandCuts(int rows, long long rowSamples)
{
    std::vector<int> cuts{0};
    if (rows <= 0) return cuts;
    const long long share = 4LL * ParallelThreads();
    const int least = ParallelRunFor(rowSamples);
    for (int at = 0; at < rows;) {
        const int left = rows - at;
        // Rounds up: with 4 threads share is 16, so 1000 rows give 63, and the remaining 937 give
        // 59, unless least is larger.
        const long long guided = (left + share - 1) / share;
        const int band = static_cast<int>(std::min<long long>(left, std::max<long long>(guided, least)));
        at += band;
        cuts.push_back(at);
    }
    return cuts;
}

BandProgress::BandProgress(ProgressUpdateSink* parent_, int totalRows_)
    : parent(parent_), totalRows(totalRows_ > 0 ? totalRows_ : 1), reporter(std::this_thread::get_id())
{
}

void BandProgress::Add(int rows)
{
    const int now = done.fetch_add(rows) + rows;
    // Other threads only add to the count; their rows show up in the reporter's next update.
    if (parent && std::this_thread::get_id() == reporter) parent->Update(static_cast<double>(now) / totalRows);
}

void BandProgress::Report()
{
    if (parent) parent->Update(static_cast<double>(done.load()) / totalRows);
}

void BandRows::Update(double fraction)
{
    // Rounds to the nearest row: 0.26 of 10 rows gives 3. Only a rise is passed on, so the rows
    // added never exceed the band's.
    int rowsNow = static_cast<int>(fraction * rows + 0.5);
    if (rowsNow > rows) rowsNow = rows;
    if (rowsNow <= reported) return;
    add(rowsNow - reported);
    reported = rowsNow;
}
