/*
 * Holds the slider limits in one constant table and finds a row by its key. AtMostSliderMaximum
 * uses the lookup to cap values from files before they size a blur, so a changed maximum here also
 * changes what BlurSigma can return.
 */
#include "framework/SliderRanges.h"

namespace {

// Both film dialogs give a shared key the same range.
const SliderRange kRanges[] = {
    {KvKey("BW1s"), 0, 100},  {KvKey("BW1p"), 0, 100},    {KvKey("BW2s"), 0, 100},  {KvKey("BW2p"), 0, 100},
    {KvKey("CFfd"), 0, 100},  {KvKey("CFwa"), -100, 100}, {KvKey("CFsb"), -100, 100}, {KvKey("CSbr"), -100, 100},
    {KvKey("CSbg"), -100, 100}, {KvKey("CSbb"), -100, 100},
    {KvKey("CFr1"), -200, 200}, {KvKey("CFy1"), -200, 200}, {KvKey("CFg1"), -200, 200}, {KvKey("CFc1"), -200, 200},
    {KvKey("CFb1"), -200, 200}, {KvKey("CFm1"), -200, 200}, {KvKey("CFr2"), -200, 200}, {KvKey("CFy2"), -200, 200},
    {KvKey("CFg2"), -200, 200}, {KvKey("CFc2"), -200, 200}, {KvKey("CFb2"), -200, 200}, {KvKey("CFm2"), -200, 200},
    {KvKey("CFr3"), -200, 200}, {KvKey("CFy3"), -200, 200}, {KvKey("CFg3"), -200, 200}, {KvKey("CFc3"), -200, 200},
    {KvKey("CFb3"), -200, 200}, {KvKey("CFm3"), -200, 200},
    {KvKey("CFsa"), 0, 100},  {KvKey("CFsr"), 1, 100},    {KvKey("CFst"), 0, 100},  {KvKey("CFbo"), 0, 100},
    {KvKey("CFbr"), 1, 100},  {KvKey("CFlb"), 0, 100},    {KvKey("CGst"), 0, 200},  {KvKey("CGsh"), 0, 100},
    {KvKey("CGmi"), 0, 100},  {KvKey("CGhi"), 0, 100},    {KvKey("CGgo"), 0, 100},  {KvKey("CGgc"), 0, 100},
    {KvKey("BWpu"), 0, 3},    {KvKey("CGsr"), 0.2, 5},    {KvKey("CGsa"), 1, 15},   {KvKey("IRco"), 0, 100},
    {KvKey("IRho"), 0, 100},  {KvKey("IRhg"), 1, 100},    {KvKey("SVva"), -100, 100}, {KvKey("SVvs"), -100, 100},
    {KvKey("SVrn"), -100, 100}, {KvKey("SVvf"), 0, 100},  {KvKey("SVda"), 0, 100},  {KvKey("SVds"), 1, 100},
    {KvKey("DSst"), 0, 100},  {KvKey("DSsi"), 1, 100},    {KvKey("DSss"), 0, 100},  {KvKey("DSsl"), 0, 100},
};

}  // namespace

// The pointer leads into the static table, so it stays valid for the whole run and the caller must
// not free it. A key without a row, such as 'RndS', gives nullptr, and AtMostSliderMaximum then
// returns its value uncapped; with a row, a 'CFbr' of 250 is read as 100.
const SliderRange* SliderRangeOf(int key)
{
    // The first match wins, so a second row for the same key would have no effect.
    for (const SliderRange& r : kRanges)
        if (r.key == key) return &r;
    return nullptr;
}
