// GaussianBlur over sigma 1 to 100 on one float RGB work image; the recursive path should cost about
// the same whatever the sigma. Sigma 0.3 takes the direct 5 x 5 kernel. Each runs on one thread and on
// the whole pool (wall time). SILVANE_BENCH_SHORT=1 takes a small image.
#include <benchmark/benchmark.h>

#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <cstring>

#include "effects/GaussianBlur.h"
#include "image/HostMemory.h"

namespace {

struct NeverAbort : AbortTester {
    bool Test() const override { return false; }
    void TestThrow() const override {}
};

bool Short()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    return v && std::strcmp(v, "1") == 0;
}

// state.range(0): sigma in tenths; state.range(1): pool threads, 0 for the machine's.
void BM_GaussianBlur(benchmark::State& state)
{
    const IntRect bounds = Short() ? IntRect(0, 0, 256, 192) : IntRect(0, 0, 2000, 1500);
    Image<float> image(PixelOrganization::RGB(), bounds);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int c = 0; c < 3; ++c)
                image.PixelAt(x, y)[c] = static_cast<float>((x * 31 + y * 17 + c * 7) % 256) / 255.0f;
    NeverAbort never;
    const double sigma = static_cast<double>(state.range(0)) / 10.0;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(state.range(1) > 0 ? static_cast<int>(state.range(1)) : QThread::idealThreadCount());
    for (auto _ : state) {
        GaussianBlur(image, sigma, never, true, nullptr, 0.0, 1.0);
        benchmark::ClobberMemory();
    }
    pool->setMaxThreadCount(before);
    const double pixels = static_cast<double>(bounds.Width()) * bounds.Height();
    state.counters["Mpixels"] = benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaussianBlur)
    ->ArgNames({"sigma10", "threads"})
    ->ArgsProduct({{3, 10, 20, 50, 100, 200, 500, 1000}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
