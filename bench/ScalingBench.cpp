// Rectangle scaling: halving a 6000 x 4000 8-bit RGB image over the global thread pool (tent and adaptive
// sinc), and the cost of building the weight tables per call for small tiles.
// SILVANE_BENCH_SHORT=1 uses a 600 x 400 image and short runs.

#include <benchmark/benchmark.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/HostMemory.h"
#include "image/Image.h"
#include "image/KvImageUtilsScale.h"

namespace {

using namespace KvImageUtils;

// Tells whether the short run is wanted. An unset variable, an empty one and exactly "0" all count
// as off; other text, even "00", turns it on.
bool ShortMode()
{
    const char* v = std::getenv("SILVANE_BENCH_SHORT");
    return v && std::strcmp(v, "0") != 0 && *v;
}

// Builds the source picture on the first call and hands the same one to every later caller, so the
// benchmarks share it and its construction stays outside their timed loops. ShortMode is read once
// here, so the size cannot change during a run.
const Image<unsigned char>& Source()
{
    static const std::unique_ptr<Image<unsigned char>> src = [] {
        const IntRect b = ShortMode() ? IntRect(0, 0, 600, 400) : IntRect(0, 0, 6000, 4000);
        auto img = std::make_unique<Image<unsigned char>>(PixelOrganization::RGB(), b);
        for (int y = b.top; y < b.bottom; ++y) {
            unsigned char* p = img->RowStart(y);
            for (int x = b.left; x < b.right; ++x, p += 3) {
                // The casts keep the low eight bits, which makes a varied, repeatable pattern. At
                // x = 100, y = 50 the sums 850, 430 and 5000 are stored as 82, 174 and 136.
                p[0] = static_cast<unsigned char>(x * 7 + y * 3);
                p[1] = static_cast<unsigned char>((x ^ y) * 5);
                p[2] = static_cast<unsigned char>(x * y);
            }
        }
        return img;
    }();
    return *src;
}

// Takes the pixels of one iteration, not of the whole run; the counter flag multiplies by the
// iteration count and divides by the elapsed time. At 6000 x 4000 the source value is 24, so
// iterations of 10 ms show 2400 MP/s.
void SetRates(benchmark::State& state, double srcPixels, double dstPixels)
{
    state.counters["src_MP/s"] =
        benchmark::Counter(srcPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dst_MP/s"] =
        benchmark::Counter(dstPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole halved image, one call per square on the global thread pool.
void BM_HalveOnThreadPool(benchmark::State& state)
{
    const Interpolation kind = static_cast<Interpolation>(state.range(0));
    const Image<unsigned char>& src = Source();
    const IntRect dstArea(0, 0, src.Width() / 2, src.Height() / 2);
    Image<unsigned char> dst(PixelOrganization::RGB(), dstArea);
    const unsigned pieces = static_cast<unsigned>(state.range(1));
    // The split is made once, outside the timed loop, and so is the destination image.
    const std::vector<IntRect> tiles = dstArea.DivideIntoSquares(pieces);
    for (auto _ : state) {
        // blockingMap returns only when every tile is done, so one iteration covers the whole
        // image and the captured references outlive the work.
        QtConcurrent::blockingMap(tiles, [&](const IntRect& t) {
            if (t.IsEmpty()) return;
            Image<unsigned char> view(dst, t);
            // Each tile passes the same full source and destination rectangles; only the view
            // differs.
            ScaleImage(view, src, src.Bounds(), dstArea, kind);
        });
        benchmark::DoNotOptimize(dst.buffer.data);
    }
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    SetRates(state, double(src.Width()) * src.Height(), double(dstArea.Width()) * dstArea.Height());
}

// One tile of the halved image with the table built inside the call (as the dispatcher does), against the
// same kernel with a table built once outside the loop, and the table alone.
IntRect SmallTile(int size)
{
    // The tile starts at an eighth of the source size, which is a quarter of the way into the
    // halved image. In a short run that is (75, 50) in a 300 x 200 area, so the largest registered
    // size, 128, ends at (203, 178) and still fits; a size above 150 would not.
    const Image<unsigned char>& src = Source();
    return IntRect(src.Width() / 8, src.Height() / 8, src.Width() / 8 + size, src.Height() / 8 + size);
}

void BM_SmallTileDispatcher(benchmark::State& state)
{
    const Interpolation kind = static_cast<Interpolation>(state.range(0));
    const Image<unsigned char>& src = Source();
    const IntRect dstArea(0, 0, src.Width() / 2, src.Height() / 2);
    Image<unsigned char> tile(PixelOrganization::RGB(), SmallTile(static_cast<int>(state.range(1))));
    for (auto _ : state) {
        ScaleImage(tile, src, src.Bounds(), dstArea, kind);
        benchmark::DoNotOptimize(tile.buffer.data);
    }
    // Halving both sides makes each destination pixel stand for four source pixels: a 16 x 16 tile
    // counts 256 written and 1024 read.
    SetRates(state, 4.0 * tile.Width() * tile.Height(), double(tile.Width()) * tile.Height());
}

void BM_SmallTileTableOnce(benchmark::State& state)
{
    const Interpolation kind = static_cast<Interpolation>(state.range(0));
    const Image<unsigned char>& src = Source();
    const IntRect dstArea(0, 0, src.Width() / 2, src.Height() / 2);
    Image<unsigned char> tile(PixelOrganization::RGB(), SmallTile(static_cast<int>(state.range(1))));
    // The table covers the full areas, not just the tile, and must come from the same kind that
    // selects the kernel below.
    const std::vector<float> table = MakeWeightTable(kind, src.Bounds(), dstArea);
    const bool eight = kind == SCALE_LANCZOS_ADAPTIVE || kind == SCALE_LANCZOS_FIXED;
    for (auto _ : state) {
        if (eight)
            ScaleImage8tap(tile, src, src.Bounds(), dstArea, table);
        else
            ScaleImage4tap(tile, src, src.Bounds(), dstArea, table);
        benchmark::DoNotOptimize(tile.buffer.data);
    }
    SetRates(state, 4.0 * tile.Width() * tile.Height(), double(tile.Width()) * tile.Height());
}

// Uses fixed full-size rectangles even in a short run and never touches Source. Allocating and
// freeing the vector is part of the measured time.
void BM_WeightTable(benchmark::State& state)
{
    const Interpolation kind = static_cast<Interpolation>(state.range(0));
    const IntRect srcArea(0, 0, 6000, 4000);
    const IntRect dstArea(0, 0, 3000, 2000);
    for (auto _ : state) {
        std::vector<float> t = MakeWeightTable(kind, srcArea, dstArea);
        benchmark::DoNotOptimize(t.data());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = ShortMode();
    const double minTime = quick ? 0.02 : 0.5;
    // Asks for four tiles per pool thread, for example 32 with 8 threads, so a thread that
    // finishes early can take another.
    const int pieces = QThreadPool::globalInstance()->maxThreadCount() * 4;
    for (int kind : {SCALE_TENT, SCALE_LANCZOS_ADAPTIVE}) {
        // Wall time is used because the calling thread's CPU time would leave out the work done on
        // the pool's threads.
        benchmark::RegisterBenchmark(kind == SCALE_TENT ? "HalveRGB8/tent" : "HalveRGB8/lanczos", BM_HalveOnThreadPool)
            ->Args({kind, pieces})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime);
        const char* name = kind == SCALE_TENT ? "tent" : "lanczos";
        for (int size : {16, 32, 64, 128}) {
            // The library copies the name, so the temporary string may end with the statement.
            benchmark::RegisterBenchmark((std::string("SmallTile/dispatcher/") + name).c_str(),
                                         BM_SmallTileDispatcher)
                ->Args({kind, size})
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(minTime);
            benchmark::RegisterBenchmark((std::string("SmallTile/table_once/") + name).c_str(), BM_SmallTileTableOnce)
                ->Args({kind, size})
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(minTime);
        }
        benchmark::RegisterBenchmark((std::string("WeightTable/") + name).c_str(), BM_WeightTable)
            ->Arg(kind)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(minTime);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize removes the options it knows from argv; anything left over is reported and ends
    // the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
