// Whole renders of both filters through GeneralFilter::Render over the in-memory host: a 6000 x 4000 RGB layer
// at 8 and 16 bits, with the defaults, with every effect on at typical strengths, and with the widest margins the dialog
// allows; on one thread and on all of them. Prints megapixels per second and the peak of pixel memory handed out
// through host_malloc. The Color Film steps are also timed one by one on a float work image, to show which
// costs most, on a 1000 x 1000 piece of the layer; so is the Black and White toning. SILVANE_BENCH_SHORT=1 renders a 300 x 200 layer once per case.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "effects/BlurAndSharpen.h"
#include "effects/DustAndScratches.h"
#include "effects/Vignette.h"
#include "filters/BlackAndWhite.h"
#include "filters/BlackAndWhiteRenderPipeline.h"
#include "filters/ColorFilm.h"
#include "filters/ColorFilmCurves.h"
#include "filters/ColorFilmGrain.h"
#include "filters/ColorFilter.h"
#include "filters/FilmStrip.h"
#include "filters/GrainResponse.h"
#include "framework/GeneralFilter.h"
#include "image/HostMemory.h"
#include "tests/support/TestHostAdapter.h"

// Pixel memory with a running total and its peak.
namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
}  // namespace

void* host_malloc(unsigned long size)
{
    void* block = std::malloc(size + 16);
    if (!block) return nullptr;
    *static_cast<unsigned long*>(block) = size;
    const long long now = liveBytes.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long seen = peakBytes.load();
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void host_free(void* p)
{
    if (!p) return;
    void* block = static_cast<char*>(p) - 16;
    liveBytes.fetch_sub(static_cast<long long>(*static_cast<unsigned long*>(block)));
    std::free(block);
}

namespace {

bool ShortMode()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    return v && std::strcmp(v, "0") != 0 && *v;
}

// SILVANE_BENCH_LAYER=WxH sets another layer size (instruction counts under callgrind want a smaller one).
bool LayerFromEnvironment(int& w, int& h)
{
    const char* v = std::getenv("SILVANE_BENCH_LAYER");
    return v && std::sscanf(v, "%dx%d", &w, &h) == 2 && w > 0 && h > 0;
}

int LayerWidth()
{
    int w = 0, h = 0;
    if (LayerFromEnvironment(w, h)) return w;
    return ShortMode() ? 300 : 6000;
}

int LayerHeight()
{
    int w = 0, h = 0;
    if (LayerFromEnvironment(w, h)) return h;
    return ShortMode() ? 200 : 4000;
}

using Settings = std::vector<std::pair<const char*, QVariant>>;

struct Case {
    const char* name;
    Settings settings;
};

const std::vector<Case>& ColorFilmCases()
{
    static const std::vector<Case> cases = {
        {"defaults", {}},
        {"typical",
         {{"CGst", 60.0}, {"CGgc", 30}, {"CFbo", 30}, {"CFbr", 5.0}, {"CFsa", 50.0}, {"CFsr", 20.0}, {"SVva", -40},
          {"DSst", 30}, {"DSss", 30}, {"CFs1", true}, {"CFs2", true}, {"CFs3", true}, {"CFfd", 30}, {"CFsb", 20}}},
        {"widest_margins",
         {{"CFbo", 100}, {"CFbr", 100.0}, {"CFsa", 100.0}, {"CFsr", 100.0}, {"IRho", 100}, {"IRhg", 100.0}}},
    };
    return cases;
}

const std::vector<Case>& BlackAndWhiteCases()
{
    static const std::vector<Case> cases = {
        {"defaults", {}},
        {"typical",
         {{"CGst", 60.0}, {"CFbo", 30}, {"CFbr", 5.0}, {"CFsa", 50.0}, {"CFsr", 20.0}, {"IRho", 40}, {"IRhg", 20.0},
          {"SVva", -40}, {"DSst", 30}, {"DSss", 30}, {"BW1s", 40}, {"BW2s", 30}}},
        {"widest_margins",
         {{"CFbo", 100}, {"CFbr", 100.0}, {"CFsa", 100.0}, {"CFsr", 100.0}, {"IRho", 100}, {"IRhg", 100.0}}},
        // The chain bench/peer/ times in G'MIC: gray by the default mixer, y = x^(1/1.2) through five points,
        // a blur of sigma about 1.6 at this size, grain and a lightening vignette.
        {"gmic_matched",
         {{"CErg", QString::fromLatin1("RGBCurve: 5 0 0 0 0 0 0 0.25 0.31498 0.5 0.561231 0.75 0.786836 1 1")},
          {"CFbo", 100}, {"CFbr", 2.5}, {"CGst", 30.0}, {"SVva", -40}}},
    };
    return cases;
}

// SILVANE_BENCH_INPUT names a raw image of the layer's size, three planes of 16-bit samples 0..65535 in the
// machine's order (what G'MIC writes with "-o name.raw,ushort"); the layer is then filled from it instead of the
// generated pattern.
const std::vector<uint16_t>* InputImage()
{
    static const std::vector<uint16_t> image = [] {
        std::vector<uint16_t> data;
        const char* path = std::getenv("SILVANE_BENCH_INPUT");
        if (!path || !*path) return data;
        const size_t count = static_cast<size_t>(LayerWidth()) * LayerHeight() * 3;
        FILE* f = std::fopen(path, "rb");
        if (!f) return data;
        data.resize(count);
        const size_t got = std::fread(data.data(), sizeof(uint16_t), count, f);
        std::fclose(f);
        if (got != count) data.clear();
        return data;
    }();
    return image.empty() ? nullptr : &image;
}

void BM_Render(benchmark::State& state, int filterId, int depth, const Settings* settings, int threads)
{
    const int w = LayerWidth(), h = LayerHeight();
    TestHostAdapter host(w, h, depth);
    const int full = depth == 1 ? 255 : 32768;
    if (const std::vector<uint16_t>* input = InputImage()) {
        host.FillLayer([input, full, w, h](int x, int y, int c) {
            const long long v = (*input)[(static_cast<size_t>(c) * h + y) * w + x];
            return static_cast<int>((v * full + 32767) / 65535);
        });
    } else {
        if (std::getenv("SILVANE_BENCH_INPUT")) {
            state.SkipWithError("SILVANE_BENCH_INPUT is not a raw image of the layer's size");
            return;
        }
        host.FillLayer([full](int x, int y, int c) { return ((x * 7 + y * 13 + c * 101) % 997) * full / 996; });
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(threads > 0 ? threads : QThread::idealThreadCount());
    peakBytes.store(liveBytes.load());
    for (auto _ : state) {
        IGeneralFilter* made = CreateGeneralFilter(&host, filterId);
        if (!made) {
            state.SkipWithError("the filter could not be made");
            break;
        }
        auto* general = static_cast<GeneralFilter*>(made);
        for (const auto& kv : *settings) general->parameters.SetParameter(KvKeyOfCode(kv.first), kv.second);
        const int code = general->Render();
        DeleteGeneralFilter(made);
        host.ClearLog();
        if (code != 0) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    pool->setMaxThreadCount(before);
    const double pixels = static_cast<double>(w) * h;
    state.counters["Mpixels"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peak_pixel_MB"] = static_cast<double>(peakBytes.load()) / (1024.0 * 1024.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One step of the Color Film square on a float RGB work image, with the typical settings.
enum Step { VignetteStep, VignetteDarken, Strips, Curves, ColorFilterStep, BlurSharpen, Grain, Dust };

struct NeverAbort : AbortTester {
    bool Test() const override { return false; }
    void TestThrow() const override {}
};

// The piece every step benchmark works on.
IntRect StepArea() { return ShortMode() ? IntRect(0, 0, 200, 150) : IntRect(0, 0, 1000, 1000); }

// A fixed pattern of unit samples, one value per pixel position and sample, times `fullScale`.
template <typename T>
void FillPattern(Image<T>& image, float fullScale)
{
    const IntRect r = image.Bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                image.PixelAt(x, y)[c] =
                    static_cast<T>(static_cast<float>((x * 7 + y * 13 + c * 101) % 997) / 996.0f * fullScale);
}

// Rows of `from` into `to`, before each timed pass.
template <typename T>
void CopyRows(const Image<T>& from, Image<T>& to)
{
    const IntRect r = to.Bounds();
    const size_t bytes = sizeof(T) * static_cast<size_t>(r.Width()) * static_cast<size_t>(to.pixelStep);
    for (int y = r.top; y < r.bottom; ++y) std::memcpy(to.RowStart(y), from.RowStart(y), bytes);
}

// Render parameters over a layer of the full renders' size, so that sizes that follow the layer (dust, scratches,
// grain cells, the vignette) are those of the whole renders.
template <typename T>
void OverFullLayer(RenderParameters<T>& rp, FilterParameters& p, AbortTester& abort)
{
    const IntRect layer(0, 0, LayerWidth(), LayerHeight());
    rp.layerArea = rp.renderArea = rp.selectionArea = rp.renderSelectionArea = layer;
    rp.parameters = &p;
    rp.abortTester = &abort;
}

// A filter's initial parameters with the typical settings of its cases on top.
template <typename Filter>
FilterParameters TypicalParameters(const std::vector<Case>& cases)
{
    Filter filter;
    FilterParameters p;
    filter.InitializeParameters(p);
    for (const auto& kv : cases[1].settings) p.SetParameter(KvKeyOfCode(kv.first), kv.second);
    return p;
}

void CountStepPixels(benchmark::State& state, const IntRect& r)
{
    state.counters["Mpixels"] = benchmark::Counter(static_cast<double>(r.Width()) * r.Height() *
                                                       static_cast<double>(state.iterations()) / 1e6,
                                                   benchmark::Counter::kIsRate);
}

void BM_Step(benchmark::State& state, Step step)
{
    const IntRect r = StepArea();
    FilterParameters p = TypicalParameters<ColorFilm>(ColorFilmCases());
    p.SetParameter(KvKey("BWpu"), 1.0);  // so that the curve step runs
    if (step == VignetteDarken) p.SetParameter(KvKey("SVva"), 40);
    Image<float> work(PixelOrganization::RGB(), r);
    Image<float> source(PixelOrganization::RGB(), r);
    FillPattern(source, 1.0f);
    NeverAbort never;
    RenderParameters<unsigned char> rp;
    OverFullLayer(rp, p, never);
    GrainResponse response = GrainResponse::Compute(p, 1.0, rp.layerArea);
    auto output = boost::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), r);
    rp.output = output;
    for (auto _ : state) {
        state.PauseTiming();
        CopyRows(source, work);
        state.ResumeTiming();
        ProgressRange range(nullptr, 0, 1);
        ProgressRange second(nullptr, 0, 1);
        switch (step) {
        case VignetteStep:
        case VignetteDarken: Vignette<unsigned char>(&rp, range, work); break;
        case Strips: ApplyFilmStrips(p, &never, range, work); break;
        case Curves: ApplyColorFilmCurves(p, &never, range, work); break;
        case ColorFilterStep: ApplyColorFilter(p, &never, range, work); break;
        case BlurSharpen: BlurAndSharpen<unsigned char>(&rp, range, second, work, true); break;
        case Grain: ApplyColorGrain(response, 30, 17, &never, range, work); break;
        case Dust: DustAndScratches<unsigned char>(&rp, range, *output); break;
        }
        benchmark::ClobberMemory();
    }
    CountStepPixels(state, r);
}

// The Black and White toning of a 1000 x 1000 gray work image into a 16-bit RGB output, with the typical settings
// (both inks on, their default colours and positions).
void BM_BlackAndWhiteInk(benchmark::State& state)
{
    const IntRect r = StepArea();
    FilterParameters p = TypicalParameters<BlackAndWhite>(BlackAndWhiteCases());
    Image<float> work(PixelOrganization::Gray(), r);
    FillPattern(work, 1.0f);
    auto output = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGB(), r);
    Image<unsigned short> source(PixelOrganization::RGB(), r);
    FillPattern(source, 32768.0f);
    NeverAbort never;
    RenderParameters<unsigned short> rp;
    OverFullLayer(rp, p, never);
    rp.output = output;
    BlackAndWhiteMainRenderStageTask<unsigned short> task(nullptr, &rp);
    for (auto _ : state) {
        state.PauseTiming();
        CopyRows(source, *output);
        state.ResumeTiming();
        ProgressRange range(nullptr, 0, 1);
        task.ApplyInkColor(&rp, range, work, *output);
        benchmark::ClobberMemory();
    }
    CountStepPixels(state, r);
}

// The colour grain's per-pixel work alone (no field) on a float RGB work image, 1, 4 or 8 pixels per operation.
void BM_GrainPixels(benchmark::State& state, int lanes)
{
    const IntRect r = StepArea();
    FilterParameters p = TypicalParameters<ColorFilm>(ColorFilmCases());
    const GrainResponse response = GrainResponse::Compute(p, 1.0, IntRect(0, 0, LayerWidth(), LayerHeight()));
    Image<float> work(PixelOrganization::RGB(), r);
    Image<float> source(PixelOrganization::RGB(), r);
    FillPattern(source, 1.0f);
    // Noise like the field's: spread over [-1.2, 1.2], a different row of it for each of 16 image rows.
    const int width = r.Width();
    std::vector<float> noise(3 * static_cast<size_t>(width) * 16);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919) % 2401) / 1000.0f - 1.2f;
    const int before = color_grain::SetGrainLanes(lanes);
    for (auto _ : state) {
        state.PauseTiming();
        CopyRows(source, work);
        state.ResumeTiming();
        for (int y = r.top; y < r.bottom; ++y)
            color_grain::GrainRow(work.RowStart(y), 3, noise.data() + 3 * static_cast<size_t>(width) * (y & 15),
                                  width, r.left, y, 101, response, 0.12f, 0.24f);
        benchmark::ClobberMemory();
    }
    color_grain::SetGrainLanes(before);
    CountStepPixels(state, r);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    const bool quick = ShortMode();
    const struct {
        int id;
        const char* name;
        const std::vector<Case>* cases;
    } filters[] = {{0, "BlackAndWhite", &BlackAndWhiteCases()}, {1, "ColorFilm", &ColorFilmCases()}};
    for (const auto& f : filters)
        for (int depth : {1, 2})
            for (const Case& c : *f.cases)
                for (int threads : {1, 0}) {
                    const std::string name = std::string("Render/") + f.name + "/" + (depth == 1 ? "8bit" : "16bit") +
                                             "/" + c.name + "/" + (threads == 1 ? "1thread" : "allthreads");
                    auto* b = benchmark::RegisterBenchmark(name.c_str(), BM_Render, f.id, depth, &c.settings, threads);
                    b->UseRealTime()->Unit(benchmark::kMillisecond);
                    if (quick) b->Iterations(1);
                }
    const struct {
        Step step;
        const char* name;
    } steps[] = {{VignetteStep, "vignette"}, {VignetteDarken, "vignette_darken"}, {Strips, "strips"}, {Curves, "curves"}, {ColorFilterStep, "colour_filter"},
                 {BlurSharpen, "blur_and_sharpen"}, {Grain, "grain"}, {Dust, "dust_and_scratches"}};
    for (const auto& s : steps) {
        auto* b = benchmark::RegisterBenchmark((std::string("ColorFilmStep/") + s.name).c_str(), BM_Step, s.step);
        b->Unit(benchmark::kMillisecond);
        if (quick) b->Iterations(1);
    }
    {
        auto* b = benchmark::RegisterBenchmark("BlackAndWhiteStep/ink", BM_BlackAndWhiteInk);
        b->Unit(benchmark::kMillisecond);
        if (quick) b->Iterations(1);
    }
    for (int lanes : {1, 4, 8}) {
        auto* b = benchmark::RegisterBenchmark(("ColorGrainPixels/lanes:" + std::to_string(lanes)).c_str(),
                                               BM_GrainPixels, lanes);
        b->Unit(benchmark::kMillisecond);
        if (quick) b->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
