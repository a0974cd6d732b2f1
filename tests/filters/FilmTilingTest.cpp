// How the final render cuts the work must not show in the picture: a block's steps spread over any number of
// threads give the same samples, and those of the block rendered in one piece with its whole margin. Between blocks
// the margin covers four times the focus step's reach, so a 16-bit sample may move by a level at most.

#include <gtest/gtest.h>

#include <QSettings>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/PreferenceKeys.h"
#include "tests/filters/FilmRenders.h"

namespace {

using FilmRenders::Settings;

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

std::vector<int> Render(int filterId, const Settings& settings, int w, int h, int threads)
{
    return FilmRenders::Seeded(filterId, 2, settings, w, h, threads);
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
        EXPECT_EQ(FilmRenders::Hash(one), c.onePiece) << c.name;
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

// Blocks whose inputs reach far past them (each input more than twice its block) let the input's margin go before
// the focus step; the samples are those the renders gave while every block held its whole input to the end.
TEST(FilmTiling, WideInputsAcrossBlocksKeepTheirSamples)
{
    const struct {
        const char* name;
        int filterId;
        uint64_t pinned;
    } cases[] = {{"black and white", 0, 878812667595061320ull}, {"colour film", 1, 4111159046160809036ull}};
    QSettings().setValue(SPEED_FAVOR_FACTOR_STR, -1);
    for (const auto& c : cases) {
        const std::vector<int> samples = FilmRenders::Seeded(c.filterId, 1, WideFocus(), 1600, 1600, 8);
        EXPECT_EQ(FilmRenders::Hash(samples), c.pinned) << c.name;
    }
    QSettings().remove(SPEED_FAVOR_FACTOR_STR);
}

}  // namespace
