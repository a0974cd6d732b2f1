// Time to the first third-resolution pixmap and to the full-resolution pixmap of the preview renderer for each
// filter, and the image pyramid's build time, on a 6000 x 4000 layer. SILVANE_BENCH_SHORT=1 uses a 600 x 400 layer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVariant>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "framework/GeneralFilter.h"
#include "preview/ImagePyramid.h"
#include "preview/TileRenderer.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// Drives the preview classes as a view would, but without a visible window. Each benchmark starts
// work on a renderer or pyramid, then spins the Qt event loop in WaitFor until a connected signal
// has raised a counter, so the time covers start to notification. Session supplies the filter and
// its host layer for the preview passes, while the pyramid benchmark works on a flat image of the
// same size. The main function must create the application and register the filters before the
// benchmarks run.
bool ShortRun()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    // Only the first character counts: unset, empty or starting with 0 means the full-size layer.
    return v && *v && *v != '0';
}
int LayerWidth() { return ShortRun() ? 600 : 6000; }
int LayerHeight() { return ShortRun() ? 400 : 4000; }

// Spins the event loop until the condition holds.
template <typename F>
void WaitFor(F done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Owns one filter and the host it was created with. The destructor body deletes the filter before
// the members go, so the host is still alive at that point.
struct Session {
    explicit Session(int filterId) : host(LayerWidth(), LayerHeight())
    {
        // The mask wraps the pattern into 0 to 255: at (100, 50), channel 1, 300 + 350 + 50 = 700
        // becomes 188.
        host.FillLayer([](int x, int y, int c) { return (x * 3 + y * 7 + c * 50) & 255; });
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, filterId));
    }
    ~Session()
    {
        if (filter) DeleteGeneralFilter(filter);
    }
    TestHostAdapter host;
    GeneralFilter* filter = nullptr;
};

// Every effect at the typical strengths of bench/RenderBench.cpp, per filter id.
using Settings = std::vector<std::pair<const char*, QVariant>>;
// Any id other than 0 gets the Color Film set. The lists are static, so the returned reference
// stays valid.
const Settings& TypicalSettings(int filterId)
{
    static const Settings blackAndWhite = {
        {"CGst", 60.0}, {"CFbo", 30},   {"CFbr", 5.0},  {"CFsa", 50.0}, {"CFsr", 20.0}, {"IRho", 40},
        {"IRhg", 20.0}, {"SVva", -40},  {"DSst", 30},   {"DSss", 30},   {"BW1s", 40},   {"BW2s", 30}};
    static const Settings colorFilm = {
        {"CGst", 60.0}, {"CGgc", 30},  {"CFbo", 30},  {"CFbr", 5.0},  {"CFsa", 50.0}, {"CFsr", 20.0}, {"SVva", -40},
        {"DSst", 30},   {"DSss", 30},  {"CFs1", true}, {"CFs2", true}, {"CFs3", true}, {"CFfd", 30},   {"CFsb", 20}};
    return filterId == 0 ? blackAndWhite : colorFilm;
}

// state.range(0): filter id; state.range(1): zoom in percent; state.range(2): 0 first pixmap, 1 full resolution;
// state.range(3): 0 defaults, 1 the typical strengths.
void BM_PreviewPass(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    // The filter pointer is null when creation failed; returning here keeps the code below from
    // dereferencing it.
    if (!session.filter) {
        state.SkipWithError("no filter for this id");
        return;
    }
    if (state.range(3) != 0)
        for (const auto& kv : TypicalSettings(static_cast<int>(state.range(0)))) {
            // Reads exactly four characters, so every key in the settings tables must have at
            // least that many.
            const char code[5] = {kv.first[0], kv.first[1], kv.first[2], kv.first[3], 0};
            session.filter->parameters.SetParameter(KvKey(code), kv.second);
        }
    state.SetLabel(session.filter->filter->GetInternalFilterName().toStdString());
    const double zoom = static_cast<double>(state.range(1)) / 100.0;
    const bool full = state.range(2) != 0;
    TileRenderer renderer;
    int lowDone = 0, fullDone = 0;
    QObject::connect(&renderer.LowResTile(), &PreviewTile::processDone, [&] { ++lowDone; });
    QObject::connect(&renderer, &TileRenderer::FullResCompleted, [&] { ++fullDone; });
    const QRectF scene(0, 0, LayerWidth(), LayerHeight());
    const QRectF viewport(0, 0, 1600, 1000);
    for (auto _ : state) {
        // Cleared before each pass; a count left from the previous one would end the wait at once.
        lowDone = fullDone = 0;
        // The view shows the middle of the layer.
        const QRectF exposed(scene.center() - QPointF(800 / zoom, 500 / zoom), QSizeF(1600 / zoom, 1000 / zoom));
        // On the 6000 x 4000 layer, zoom 1 exposes 1600 x 1000 from (2200, 1500). Zoom 0.25
        // exposes 6400 x 4000 from (-200, 0), so the rectangle reaches past the layer on both
        // sides.
        renderer.GeometryChanged(exposed, scene, viewport, zoom);
        renderer.Step1();
        // Step2 follows Step1 without waiting for the low-resolution pixmap, so the
        // full-resolution time includes both steps.
        if (full) {
            renderer.Step2();
            WaitFor([&] { return fullDone > 0; });
        } else {
            WaitFor([&] { return lowDone > 0; });
        }
        // Winding down the pass is kept off the clock, and is done before the next pass resets the
        // counters.
        state.PauseTiming();
        renderer.CancelAndWait();
        state.ResumeTiming();
    }
    renderer.CancelAndWait();
}

void PassArguments(benchmark::internal::Benchmark* b)
{
    // Two values for each of four arguments give 16 runs, in the order BM_PreviewPass reads its
    // ranges.
    for (int id : {0, 1})
        for (int zoom : {25, 100})
            for (int full : {0, 1})
                for (int typical : {0, 1}) b->Args({id, zoom, full, typical});
}
// Wall time, because the benchmark thread may sleep in the event loop while it waits, and CPU time
// would leave that out.
BENCHMARK(BM_PreviewPass)->Apply(PassArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PyramidBuild(benchmark::State& state)
{
    auto source = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(),
                                                           IntRect(0, 0, LayerWidth(), LayerHeight()));
    // Fills whole rows, any padding included; with one-byte samples each sample becomes 90.
    std::memset(source->buffer.data, 90, static_cast<size_t>(source->buffer.rowBytes) * source->Height());
    ImagePyramid pyramid;
    int completed = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completed; });
    for (auto _ : state) {
        completed = 0;
        if (!pyramid.initialize(source).Succeeded()) {
            state.SkipWithError("pyramid failed");
            // SkipWithError does not leave the loop by itself, and waiting for a build that failed
            // to start might never end.
            break;
        }
        WaitFor([&] { return completed > 0; });
        // Clearing is untimed, and makes each round build from an emptied pyramid.
        state.PauseTiming();
        pyramid.clear();
        state.ResumeTiming();
    }
    // Items are source pixels, 24 million per round at full size. The 64-bit iteration count comes
    // first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * source->Width() * source->Height());
}
BENCHMARK(BM_PyramidBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication constructor, which picks the platform plugin; it lets the
    // benchmarks run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
