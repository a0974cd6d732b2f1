// What this machine gives every thread at once: each thread runs its own copy of a register-only kernel (eight
// independent chains of 8-float AVX2 multiply-adds, or a scalar integer chain), or streams through a float image of
// its own, 64 MB, far larger than the caches. One copy's time over the time per copy of n copies at once is the
// parallel efficiency such code reaches here; the renders' efficiency (bench_render, one thread against all) is
// read against these.
// SILVANE_BENCH_SHORT=1 runs short kernels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

bool ShortMode()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    return v && std::strcmp(v, "0") != 0 && *v;
}

long Steps() { return ShortMode() ? 100000 : 20000000; }

typedef float Floats8 __attribute__((vector_size(32)));

__attribute__((target("avx2"), noinline)) float VectorChains(long steps)
{
    Floats8 a0 = {1, 2, 3, 4, 5, 6, 7, 8};
    Floats8 a1 = a0 + 1, a2 = a0 + 2, a3 = a0 + 3, a4 = a0 + 4, a5 = a0 + 5, a6 = a0 + 6, a7 = a0 + 7;
    const Floats8 m = {0.9999f, 0.9999f, 0.9999f, 0.9999f, 0.9999f, 0.9999f, 0.9999f, 0.9999f};
    const Floats8 c = m * 0.0001f;
    for (long i = 0; i < steps; ++i) {
        a0 = a0 * m + c;
        a1 = a1 * m + c;
        a2 = a2 * m + c;
        a3 = a3 * m + c;
        a4 = a4 * m + c;
        a5 = a5 * m + c;
        a6 = a6 * m + c;
        a7 = a7 * m + c;
    }
    const Floats8 s = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7;
    return s[0] + s[7];
}

__attribute__((noinline)) uint32_t ScalarChain(long steps)
{
    uint32_t x = 1, y = 2;
    for (long i = 0; i < steps; ++i) {
        x = x * 1664525u + 1013904223u;
        y ^= x >> 7;
    }
    return x + y;
}

// One pass over the thread's own samples, read and written back.
__attribute__((target("avx2"), noinline)) void StreamPass(float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) samples[i] = samples[i] * 0.5f + 1.0f;
}

void BM_StreamOwnImage(benchmark::State& state)
{
    std::vector<float> samples(ShortMode() ? (size_t(1) << 18) : (size_t(16) << 20), 1.0f);
    for (auto _ : state) {
        StreamPass(samples.data(), samples.size());
        benchmark::DoNotOptimize(samples.data());
    }
}

void BM_VectorChains(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(VectorChains(Steps()));
}

void BM_ScalarChain(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ScalarChain(Steps() * 4));
}

}  // namespace

int main(int argc, char** argv)
{
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (auto* b : {benchmark::RegisterBenchmark("VectorChains", BM_VectorChains),
                    benchmark::RegisterBenchmark("ScalarChain", BM_ScalarChain),
                    benchmark::RegisterBenchmark("StreamOwnImage", BM_StreamOwnImage)}) {
        b->Threads(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(ShortMode() ? 1 : 5);
        if (all > 1) b->Threads(all);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
