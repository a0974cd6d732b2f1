// Whole renders of both filters pinned sample for sample: a hash of every output sample of a seeded render over
// the in-memory host, with the values the per-pixel loops gave when each block was rendered as one square (three
// threads; one at 8 bits as well). A faster render must keep them.

#include <gtest/gtest.h>

#include <QThreadPool>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "filters/FilmRenderPipeline.h"
#include "framework/GeneralFilter.h"
#include "tests/support/TestHostAdapter.h"

namespace {

using Settings = std::vector<std::pair<const char*, QVariant>>;

// FNV-1a over the result's samples of a render of `filterId` at `depth` with `settings` on `threads` threads.
uint64_t RenderHash(int filterId, int depth, const Settings& settings, int threads)
{
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    const int w = 240, h = 160;
    TestHostAdapter host(w, h, depth);
    const int full = depth == 1 ? 255 : 32768;
    host.FillLayer([full](int x, int y, int c) { return ((x * 7 + y * 13 + c * 101) % 997) * full / 996; });
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);
    FilmRenderSeed::SetFixed(417);
    auto* general = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, filterId));
    EXPECT_NE(general, nullptr);
    if (!general) return 0;
    for (const auto& kv : settings) general->parameters.SetParameter(KvKeyOfCode(kv.first), kv.second);
    const int code = general->Render();
    DeleteGeneralFilter(general);
    FilmRenderSeed::ClearFixed();
    pool->setMaxThreadCount(before);
    EXPECT_EQ(code, 0);
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = host.ResultSample(x, y, c);
                for (int b = 0; b < 2; ++b) {
                    hash ^= static_cast<uint64_t>((v >> (8 * b)) & 0xFF);
                    hash *= 1099511628211ull;
                }
            }
    return hash;
}

struct Case {
    const char* name;
    int filterId;
    Settings settings;
    uint64_t hash8, hash16;
};

TEST(PinnedRender, SeededRendersOfBothFilters)
{
    const Case cases[] = {
        {"black and white, typical",
         0,
         {{"CGst", 60.0}, {"CFbo", 30}, {"CFbr", 5.0}, {"CFsa", 50.0}, {"CFsr", 20.0}, {"IRho", 40}, {"IRhg", 20.0},
          {"SVva", -40}, {"DSst", 30}, {"DSss", 30}, {"BW1s", 40}, {"BW2s", 30}},
         9770262435047493901ull, 10900089872595990494ull},
        {"black and white, colour contrast",
         0,
         {{"IRco", 35}, {"CGst", 30.0}, {"SVva", 40}, {"SVda", 50}},
         807828518664639287ull, 1105059483200775725ull},
        {"colour film, typical",
         1,
         {{"CGst", 60.0}, {"CGgc", 30}, {"CFbo", 30}, {"CFbr", 5.0}, {"CFsa", 50.0}, {"CFsr", 20.0}, {"SVva", -40},
          {"DSst", 30}, {"DSss", 30}, {"CFs1", true}, {"CFs2", true}, {"CFs3", true}, {"CFfd", 30}, {"CFsb", 20}},
         1357716947356416501ull, 13794971517122901254ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderHash(c.filterId, 1, c.settings, 3), c.hash8) << c.name;
        EXPECT_EQ(RenderHash(c.filterId, 2, c.settings, 3), c.hash16) << c.name;
        // At 8 bits the thread count cuts the image differently and changes nothing.
        EXPECT_EQ(RenderHash(c.filterId, 1, c.settings, 1), c.hash8) << c.name << ", one thread";
    }
}

}  // namespace
