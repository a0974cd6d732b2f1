// Megapixels per second of one Black and White square, with the default parameters and with grain, sharpening
// and toning on. SILVANE_BENCH_SHORT=1 renders a small square.
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <cstring>

#include "filters/BlackAndWhite.h"
#include "framework/FilterParameters.h"

namespace {

// Times the first pipeline stage of the filter on images held in memory, called directly rather
// than through a host. The three registered benchmarks share RenderSquare, which takes the
// pipeline that fits its sample type, builds the input, output and parameters once, and then
// processes the same tasks again in each timed round.
bool Short()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    return v && std::strcmp(v, "1") == 0;
}

struct NoAbort : AbortTester {
    bool Test() const override { return false; }
    void TestThrow() const override {}
};

// Overloads picked by the type of the unnamed second argument, whose value is ignored;
// RenderSquare passes T().
RenderPipeline<unsigned char>& PipelineOf(BlackAndWhite& f, unsigned char) { return f.pipeline8; }
RenderPipeline<unsigned short>& PipelineOf(BlackAndWhite& f, unsigned short) { return f.pipeline16; }

template <typename T>
void RenderSquare(benchmark::State& state, bool effects)
{
    const int edge = Short() ? 64 : 1024;
    BlackAndWhite filter;
    FilterParameters p;
    filter.InitializeParameters(p);
    if (effects) {
        p.SetParameter(KvKey("CGst"), 60.0);
        p.SetParameter(KvKey("CGau"), false);
        p.SetParameter(KvKey("CGsa"), 2.0);
        p.SetParameter(KvKey("IRco"), 50);
        p.SetParameter(KvKey("BW1s"), 40);
    }
    const IntRect area{0, 0, edge, edge};
    auto input = boost::make_shared<Image<T>>(PixelOrganization::RGB(), area);
    // At (100, 50), sample 2, the sum is 700 + 150 + 100 = 950; the remainder keeps each sample
    // below full scale.
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            for (int c = 0; c < 3; ++c)
                input->PixelAt(x, y)[c] = static_cast<T>((x * 7 + y * 3 + c * 50) % SampleTraits<T>::FullScale);
    NoAbort never;
    RenderParameters<T> rp;
    rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = area;
    rp.input = input;
    rp.output = boost::make_shared<Image<T>>(PixelOrganization::RGB(), area);
    // Plain pointers to locals declared before rp, so both outlive it and the timed loop.
    rp.parameters = &p;
    rp.abortTester = &never;
    RenderPipeline<T>& pipeline = PipelineOf(filter, T());
    for (auto _ : state) {
        // Dividing into tasks is timed too; the tasks run one after another on this thread.
        for (auto& task : pipeline.stages[0]->DivideIntoTasks(1, &rp)) task->Process();
        benchmark::DoNotOptimize(rp.output->PixelAt(0, 0));
    }
    // Ten rounds at edge 1024 give 1048576 * 10 / 1e6, about 10.5 megapixels, which kIsRate
    // divides by the elapsed time.
    state.counters["Mpixels"] = benchmark::Counter(static_cast<double>(edge) * edge * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
}

void BM_BlackAndWhite8Defaults(benchmark::State& state) { RenderSquare<unsigned char>(state, false); }
void BM_BlackAndWhite8Effects(benchmark::State& state) { RenderSquare<unsigned char>(state, true); }
void BM_BlackAndWhite16Effects(benchmark::State& state) { RenderSquare<unsigned short>(state, true); }
BENCHMARK(BM_BlackAndWhite8Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackAndWhite8Effects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackAndWhite16Effects)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
