#include <cmath>
// Samples per second of each noise field, sampled along rows of pixel positions as the grain, the vignette
// and the dust do. SILVANE_BENCH_SHORT=1 takes fewer rows per round.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/NoiseFields.h"

namespace {

using V = Vector2<float>;

bool Short()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    return v && std::strcmp(v, "1") == 0;
}

constexpr int kRowLength = 1024;

int Rows() { return Short() ? 4 : 64; }

void CountSamples(benchmark::State& state, int perRound)
{
    state.counters["Msamples"] = benchmark::Counter(
        static_cast<double>(perRound) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// One round walks `Rows()` rows of kRowLength positions, starting left of and above the origin.
template <typename SampleAt>
void Walk(benchmark::State& state, SampleAt sampleAt)
{
    const int rows = Rows();
    for (auto _ : state) {
        float sum = 0;
        for (int y = -rows / 2; y < rows - rows / 2; ++y)
            for (int x = -kRowLength / 2; x < kRowLength / 2; ++x) sum += sampleAt(x, y);
        benchmark::DoNotOptimize(sum);
    }
    CountSamples(state, rows * kRowLength);
}

void BM_NoiseField(benchmark::State& state)
{
    // The vignette's edge distortion: a large cell, quintic fade, sampled at integer positions.
    const NoiseField<float> field(V(40, 40), 0.3f, 17, 1.0f, false, Vector2<int>(6000, 4000), true);
    Walk(state, [&](int x, int y) { return field.NoiseField<float>::Sample(Vector2<int>(x, y)); });
}
BENCHMARK(BM_NoiseField);

void BM_NoiseFieldFloat(benchmark::State& state)
{
    const NoiseField<float> field(V(40, 40), 0.3f, 17, 1.0f, false, Vector2<int>(), true);
    Walk(state, [&](int x, int y) {
        return field.NoiseField<float>::Sample(V(static_cast<float>(x) + 0.25f, static_cast<float>(y) + 0.5f));
    });
}
BENCHMARK(BM_NoiseFieldFloat);

void BM_FBMField(benchmark::State& state)
{
    // Black and White grain: grain-sized cells, five octaves at roughness 0.5.
    const FBMField<float> field(V(1.5f, 1.5f), 1.0f, 5, 1.0f, false, Vector2<int>(), false, 0.5f);
    Walk(state, [&](int x, int y) {
        return field.FBMField<float>::Sample(V(static_cast<float>(x), static_cast<float>(y)));
    });
}
BENCHMARK(BM_FBMField);

void BM_FBMFieldFour(benchmark::State& state)
{
    const FBMField<float> field(V(1.5f, 1.5f), 1.0f, 5, 1.0f, false, Vector2<int>(), false, 0.5f);
    const int rows = Rows();
    float xs[4], ys[4], out[4];
    for (auto _ : state) {
        float sum = 0;
        for (int y = -rows / 2; y < rows - rows / 2; ++y)
            for (int x = -kRowLength / 2; x < kRowLength / 2; x += 4) {
                for (int i = 0; i < 4; ++i) {
                    xs[i] = static_cast<float>(x + i);
                    ys[i] = static_cast<float>(y);
                }
                field.FBMField<float>::Sample4(xs, ys, out);
                sum += out[0] + out[1] + out[2] + out[3];
            }
        benchmark::DoNotOptimize(sum);
    }
    CountSamples(state, rows * kRowLength);
}
BENCHMARK(BM_FBMFieldFour);

void BM_FastFBMField(benchmark::State& state)
{
    // Dust: three octaves on a speck-sized cell.
    const auto field = std::make_unique<FastFBMField<float>>(V(6, 6), 0.8f, 19, 0.6f, 1.0f, 3);
    Walk(state, [&](int x, int y) { return field->Sample(V(static_cast<float>(x), static_cast<float>(y))); });
}
BENCHMARK(BM_FastFBMField);

// A scratch streak's field, a row at a time: every sample (0), or only where it can pass the level at which the
// streak begins to show (1).
void BM_FastFBMFieldRows(benchmark::State& state)
{
    const auto field = std::make_unique<FastFBMField<float>>(V(600, 80), 0.5f, 19, 0.7f, 1.0f, 0);
    const bool above = state.range(0) != 0;
    const int rows = Rows() * 4;
    std::vector<float> xs(kRowLength), ys(kRowLength), level(kRowLength, 0.3f), out(kRowLength);
    for (int x = 0; x < kRowLength; ++x) xs[x] = static_cast<float>(x - kRowLength / 2);
    for (auto _ : state) {
        float sum = 0;
        for (int y = -rows / 2; y < rows - rows / 2; ++y) {
            std::fill(ys.begin(), ys.end(), static_cast<float>(y * 4));
            if (above)
                field->SampleManyAbove(xs.data(), ys.data(), level.data(), kRowLength, out.data());
            else
                field->SampleMany(xs.data(), ys.data(), kRowLength, out.data());
            sum += out[y & (kRowLength - 1)];
        }
        benchmark::DoNotOptimize(sum);
    }
    CountSamples(state, rows * kRowLength);
}
BENCHMARK(BM_FastFBMFieldRows)->Arg(0)->Arg(1);

// A scratch's wobble: a field of cells far larger than the image, sampled along rotated rows, so that long runs of
// pixels share every octave's cell.
void BM_FastFBMFieldWobble(benchmark::State& state)
{
    const auto field = std::make_unique<FastFBMField<float>>(V(47000, 47000), 0.3f, 29, 1.0f, 1.0f, 0);
    const int rows = Rows() * 4;
    const float c = std::cos(0.94f), s = std::sin(0.94f);
    std::vector<float> ps(kRowLength), qs(kRowLength), out(kRowLength);
    for (auto _ : state) {
        float sum = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < kRowLength; ++x) {
                ps[x] = c * static_cast<float>(x) + s * static_cast<float>(y);
                qs[x] = c * static_cast<float>(y) - s * static_cast<float>(x);
            }
            field->SampleMany(ps.data(), qs.data(), kRowLength, out.data());
            sum += out[y & (kRowLength - 1)];
        }
        benchmark::DoNotOptimize(sum);
    }
    CountSamples(state, rows * kRowLength);
}
BENCHMARK(BM_FastFBMFieldWobble);

void BM_ColorGrainField(benchmark::State& state)
{
    // Color Film grain: three channels per sample.
    const auto field = std::make_unique<ColorGrainField<float>>(V(1.5f, 1.5f), 0.3f, 23, 0.5f, 1.0f, 0);
    Walk(state, [&](int x, int y) {
        float c[3];
        field->Sample(V(static_cast<float>(x), static_cast<float>(y)), c);
        return c[0] + c[1] + c[2];
    });
}
BENCHMARK(BM_ColorGrainField);

// The same field a row at a time: one Sample per pixel (0) or across pixels where the processor can (1).
void BM_ColorGrainFieldRows(benchmark::State& state)
{
    const auto field = std::make_unique<ColorGrainField<float>>(V(1.5f, 1.5f), 0.3f, 23, 0.5f, 1.0f, 0);
    const bool before = SetColorGrainVectors(state.range(0) != 0);
    const int rows = Rows();
    std::vector<float> xs(kRowLength), ys(kRowLength), out(3 * kRowLength);
    for (int x = 0; x < kRowLength; ++x) xs[x] = static_cast<float>(x - kRowLength / 2);
    for (auto _ : state) {
        float sum = 0;
        for (int y = -rows / 2; y < rows - rows / 2; ++y) {
            std::fill(ys.begin(), ys.end(), static_cast<float>(y));
            field->SampleMany(xs.data(), ys.data(), kRowLength, out.data());
            sum += out[3 * (y & (kRowLength - 1))];
        }
        benchmark::DoNotOptimize(sum);
    }
    SetColorGrainVectors(before);
    CountSamples(state, rows * kRowLength);
}
BENCHMARK(BM_ColorGrainFieldRows)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
