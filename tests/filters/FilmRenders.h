#pragma once

// Seeded whole renders of the film filters over the in-memory host, for tests that compare renders sample for
// sample.

#include <QVariant>

#include <cstdint>
#include <utility>
#include <vector>

#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "filters/FilmRenderPipeline.h"
#include "framework/GeneralFilter.h"
#include "tests/support/PoolThreads.h"
#include "tests/support/TestHostAdapter.h"

namespace FilmRenders {

using Settings = std::vector<std::pair<const char*, QVariant>>;

// The colour samples, row by row, of a render of `filterId` with grain seed 417 on a w x h layer of a fixed
// pattern at `depth` bytes per sample, on `threads` threads of the global pool.
inline std::vector<int> Seeded(int filterId, int depth, const Settings& settings, int w, int h, int threads)
{
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    TestHostAdapter host(w, h, depth);
    const int full = depth == 1 ? 255 : 32768;
    host.FillLayer([full](int x, int y, int c) { return ((x * 7 + y * 13 + c * 101) % 997) * full / 996; });
    const TestSupport::PoolThreads pool(threads);
    FilmRenderSeed::SetFixed(417);
    auto* general = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, filterId));
    std::vector<int> samples;
    if (!general) {
        FilmRenderSeed::ClearFixed();
        ADD_FAILURE() << "the filter could not be made";
        return samples;
    }
    for (const auto& kv : settings) general->parameters.SetParameter(KvKeyOfCode(kv.first), kv.second);
    const int code = general->Render();
    DeleteGeneralFilter(general);
    FilmRenderSeed::ClearFixed();
    EXPECT_EQ(code, 0);
    samples.reserve(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) samples.push_back(host.ResultSample(x, y, c));
    return samples;
}

// FNV-1a over the two low bytes of every sample.
inline uint64_t Hash(const std::vector<int>& samples)
{
    uint64_t hash = 1469598103934665603ull;
    for (int v : samples)
        for (int b = 0; b < 2; ++b) {
            hash ^= static_cast<uint64_t>((v >> (8 * b)) & 0xFF);
            hash *= 1099511628211ull;
        }
    return hash;
}

}  // namespace FilmRenders
