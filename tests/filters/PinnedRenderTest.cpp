// Whole renders of both filters pinned sample for sample: a hash of every output sample of a seeded render over
// the in-memory host, with the values the per-pixel loops gave when each block was rendered as one square (three
// threads; one at 8 bits as well). A faster render must keep them.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/filters/FilmRenders.h"

namespace {

using FilmRenders::Settings;

uint64_t RenderHash(int filterId, int depth, const Settings& settings, int threads)
{
    return FilmRenders::Hash(FilmRenders::Seeded(filterId, depth, settings, 240, 160, threads));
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
