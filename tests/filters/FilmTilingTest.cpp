// How the final render cuts the work must not show in the picture: a block's steps spread over any number of
// threads give the same samples, and those of the block rendered in one piece with its whole margin. Between blocks
// the margin covers four times the focus step's reach, so a 16-bit sample may move by a level at most.

#include <gtest/gtest.h>

#include <QSettings>
#include <QThreadPool>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "filters/FilmRenderPipeline.h"
#include "framework/GeneralFilter.h"
#include "framework/PreferenceKeys.h"
#include "tests/support/TestHostAdapter.h"

namespace {

using Settings = std::vector<std::pair<const char*, QVariant>>;

// The focus step at full strength (blur with lens falloff, sharpening, halation) with grain and dust.
const Settings& WideFocus()
{
    static const Settings s = {{"CFbo", 100}, {"CFbr", 100.0}, {"CFsa", 100.0}, {"CFsr", 100.0}, {"IRho", 100},
                               {"IRhg", 100.0}, {"CFlb", 40}};
    return s;
}

const Settings& TypicalWithEffects()
{
    static const Settings s = {{"CGst", 60.0}, {"CFbo", 30}, {"CFbr", 5.0}, {"CFsa", 50.0}, {"CFsr", 20.0},
                               {"IRho", 40},   {"IRhg", 20.0}, {"SVva", -40}, {"DSst", 30}, {"DSss", 30}};
    return s;
}

// The colour samples of a seeded 16-bit render of `filterId` on `threads` threads.
std::vector<int> Render(int filterId, const Settings& settings, int w, int h, int threads)
{
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    TestHostAdapter host(w, h, 2);
    host.FillLayer([](int x, int y, int c) { return ((x * 7 + y * 13 + c * 101) % 997) * 32768 / 996; });
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);
    FilmRenderSeed::SetFixed(417);
    auto* general = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, filterId));
    EXPECT_NE(general, nullptr);
    std::vector<int> samples;
    if (!general) return samples;
    for (const auto& kv : settings) general->parameters.SetParameter(KvKeyOfCode(kv.first), kv.second);
    EXPECT_EQ(general->Render(), 0);
    DeleteGeneralFilter(general);
    FilmRenderSeed::ClearFixed();
    pool->setMaxThreadCount(before);
    samples.reserve(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) samples.push_back(host.ResultSample(x, y, c));
    return samples;
}

uint64_t Hash(const std::vector<int>& samples)
{
    uint64_t hash = 1469598103934665603ull;
    for (int v : samples)
        for (int b = 0; b < 2; ++b) {
            hash ^= static_cast<uint64_t>((v >> (8 * b)) & 0xFF);
            hash *= 1099511628211ull;
        }
    return hash;
}

struct Difference {
    long samples = 0;
    int largest = 0;
};

Difference Compare(const std::vector<int>& a, const std::vector<int>& b)
{
    Difference d;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int e = std::abs(a[i] - b[i]);
        d.samples += e != 0;
        d.largest = e > d.largest ? e : d.largest;
    }
    return d;
}

// Within one block the render is that of the block in one piece, whatever the threads. The hashes are those of the
// block rendered as a single square, each step over the square and its whole margin, one sample after another;
// cut into fifteen squares the same renders differed in tens of thousands of samples, by up to six levels.
TEST(FilmTiling, OneBlockIsRenderedAsOnePieceOnAnyNumberOfThreads)
{
    const struct {
        const char* name;
        int filterId;
        uint64_t onePiece;
    } cases[] = {{"black and white", 0, 17464121549191164045ull}, {"colour film", 1, 16080934272745621126ull}};
    for (const auto& c : cases) {
        const std::vector<int> one = Render(c.filterId, WideFocus(), 700, 500, 1);
        EXPECT_EQ(Hash(one), c.onePiece) << c.name;
        for (int threads : {3, 8}) {
            const Difference d = Compare(Render(c.filterId, WideFocus(), 700, 500, threads), one);
            EXPECT_EQ(d.samples, 0) << c.name << ", " << threads << " threads";
        }
    }
}

// Blocks of the smallest size against one block over the whole layer: the margin keeps every sample within a level.
TEST(FilmTiling, BlocksMoveSixteenBitSamplesByALevelAtMost)
{
    const int w = 1700, h = 160;
    for (int filterId : {0, 1}) {
        QSettings().setValue(SPEED_FAVOR_FACTOR_STR, 100);
        const std::vector<int> whole = Render(filterId, TypicalWithEffects(), w, h, 4);
        QSettings().setValue(SPEED_FAVOR_FACTOR_STR, -1);
        const std::vector<int> cut = Render(filterId, TypicalWithEffects(), w, h, 4);
        QSettings().remove(SPEED_FAVOR_FACTOR_STR);
        const Difference d = Compare(cut, whole);
        EXPECT_LE(d.largest, 1) << filterId;
        EXPECT_LT(d.samples, static_cast<long>(whole.size()) / 1000) << filterId;
    }
}

}  // namespace
