/*
 * Computes kernel weights as lookup tables over distance and dispatches a scaling call to the
 * kernel for its interpolation kind. ScaleImage sends the nearest-neighbour kinds straight to
 * their kernels; for the others SharedWeightTable fetches a table from a process-wide cache, which
 * calls MakeWeightTable on a miss. The areas influence a table only through AdaptiveKernelWidth,
 * so calls with different rectangles can share one.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "image/KvImageUtilsScale.h"
#include "image/KvImageUtilsScaleSupport.h"

namespace KvImageUtils {

namespace scale_detail {

// The ten-digit pi the tables have always used, so that L(1) keeps its tiny residue.
float TwoLobeWindow(float t)
{
    // The formula divides by t squared, so zero needs its own answer. At t = 0.5 it gives about
    // 0.573.
    if (t == 0) return 1.0f;
    const double pi = 3.141592654;
    const double td = t;
    return static_cast<float>(2 * std::sin(pi * td) * std::sin(0.5 * pi * td) / (td * (pi * (pi * td))));
}

void FillCatmullRomTable(std::vector<float>& table)
{
    const int last = static_cast<int>(table.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const float x = static_cast<float>(i + i) / 9999.0f;
        float v = 0;
        // Both cubics give 0 at x = 1, so the curve has no jump there; x = 0.5 gives 0.1875 -
        // 0.625 + 1 = 0.5625.
        if (x <= 1)
            v = ((1.5f * x) * x) * x - (2.5f * x) * x + 1;
        else if (x <= 2)
            v = ((-0.5f * x) * x) * x + (2.5f * x) * x + (-4.0f) * x + 2;
        table[i] = v;
    }
}

}  // namespace scale_detail

namespace {

using scale_detail::TwoLobeWindow;

void FillTent(std::vector<float>& table, float u, float w)
{
    // From u = 1 up, the tent reaches w to each side and is 1 / w high, which keeps its area at 1.
    // With u = w = 1.8 the peak is about 0.556.
    const float g = u < 1 ? 1.0f : 1.0f / w;
    const int last = static_cast<int>(table.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const float d = static_cast<float>(i + i) / 9999.0f;
        table[i] = (1 - std::min(d, w) / w) * g;
    }
}

// Only the main lobe: t is clamped to 1, so entries beyond the width hold L(1) / G.
void FillWindowedSinc(std::vector<float>& table, float G)
{
    const float inverse = 1.0f / G;
    // Every entry at or beyond the width has t = 1 exactly: the window is evaluated there once.
    const float edge = inverse * TwoLobeWindow(1.0f);
    const int last = static_cast<int>(table.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        // The entries span distances 0 to 4, twice the tent's range. With G = 2, entry 2500 has d
        // near 1 and t near 0.5, so it holds about 0.573 / 2 = 0.287.
        const float d = static_cast<float>(i * 4) / 9999.0f;
        const float t = std::min(d, G) / G;
        table[i] = t == 1.0f ? edge : inverse * TwoLobeWindow(t);
    }
}

}  // namespace

float AdaptiveKernelWidth(const IntRect& srcArea, const IntRect& dstArea, float* uOut)
{
    // Sizes of 0 and 1 count as 1, which avoids a zero divisor. If the larger ratio comes from
    // sizes 201 and 101, it is 200 / 100 = 2 and both u and the width are 1.8; a ratio of 4 gives
    // u = 3.6 and a width of 2.
    const auto less1 = [](int size) { return size - 1 <= 0 ? 1 : size - 1; };
    const float ry = static_cast<float>(less1(srcArea.Height())) / static_cast<float>(less1(dstArea.Height()));
    const float rx = static_cast<float>(less1(srcArea.Width())) / static_cast<float>(less1(dstArea.Width()));
    const float u = 0.9f * std::max(rx, ry);
    if (uOut) *uOut = u;
    return u < 1 ? 1.0f : std::min(u, 2.0f);
}

std::vector<float> MakeWeightTable(Interpolation interpolation, const IntRect& srcArea, const IntRect& dstArea)
{
    switch (interpolation) {
    case SCALE_TENT: {
        std::vector<float> table(kWeightTableSize, 0.0f);
        float u = 0;
        const float w = AdaptiveKernelWidth(srcArea, dstArea, &u);
        FillTent(table, u, w);
        return table;
    }
    case SCALE_CATMULL_ROM: {
        std::vector<float> table(kWeightTableSize, 0.0f);
        scale_detail::FillCatmullRomTable(table);
        return table;
    }
    case SCALE_LANCZOS_ADAPTIVE:
    case SCALE_LANCZOS_FIXED: {
        std::vector<float> table(kWeightTableSize, 0.0f);
        const float G = interpolation == SCALE_LANCZOS_FIXED ? 1.0f : AdaptiveKernelWidth(srcArea, dstArea);
        FillWindowedSinc(table, G);
        return table;
    }
    default:
        return std::vector<float>();
    }
}

namespace {

// A table depends only on its kind and its kernel width, so the dispatcher keeps the ones it built: a windowed
// sinc table costs far more than scaling one of the preview's small tiles.
class WeightTableCache {
public:
    std::shared_ptr<const std::vector<float>> Get(Interpolation interpolation, const IntRect& srcArea,
                                                  const IntRect& dstArea)
    {
        // Kinds that don't depend on the areas keep width 0 and so need one entry each. The width
        // is enough for the tent too: below u = 1 the width is 1, so both of FillTent's heights
        // agree.
        float width = 0;
        if (interpolation == SCALE_TENT || interpolation == SCALE_LANCZOS_ADAPTIVE)
            width = AdaptiveKernelWidth(srcArea, dstArea);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &width, sizeof bits);
        const Key key(static_cast<int>(interpolation), bits);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = tables_.find(key);
            if (found != tables_.end()) return found->second;
        }
        // Built without the lock, so a slow build doesn't hold up other threads. Two threads may
        // build the same table at once; emplace keeps the first, and the other caller uses its own
        // equal copy.
        auto table = std::make_shared<const std::vector<float>>(MakeWeightTable(interpolation, srcArea, dstArea));
        std::lock_guard<std::mutex> lock(mutex_);
        // Clearing the map doesn't free tables still in use, because callers hold their own
        // shared_ptr.
        if (tables_.size() >= kMaxTables) tables_.clear();
        tables_.emplace(key, table);
        return table;
    }

private:
    using Key = std::pair<int, std::uint32_t>;
    static constexpr size_t kMaxTables = 64;
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<const std::vector<float>>> tables_;
};

std::shared_ptr<const std::vector<float>> SharedWeightTable(Interpolation interpolation, const IntRect& srcArea,
                                                            const IntRect& dstArea)
{
    static WeightTableCache cache;
    return cache.Get(interpolation, srcArea, dstArea);
}

}  // namespace

template <typename T>
void ScaleImage(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea,
                Interpolation interpolation)
{
    switch (interpolation) {
    case SCALE_NEAREST_NEIGHBOR:
        ScaleImageNearestNeighbor(dst, src, srcArea, dstArea);
        break;
    case SCALE_NEAREST_SHIFT:
        ScaleImageNearestNeighborShift(dst, src, srcArea, dstArea);
        break;
    case SCALE_TENT:
    case SCALE_CATMULL_ROM:
        // The temporary shared_ptr lives until the call returns, so the table stays valid even if
        // another thread empties the cache meanwhile.
        ScaleImage4tap(dst, src, srcArea, dstArea, *SharedWeightTable(interpolation, srcArea, dstArea));
        break;
    case SCALE_LANCZOS_ADAPTIVE:
    case SCALE_LANCZOS_FIXED:
        ScaleImage8tap(dst, src, srcArea, dstArea, *SharedWeightTable(interpolation, srcArea, dstArea));
        break;
    default:
        break;
    }
}

template void ScaleImage<unsigned char>(Image<unsigned char>&, const Image<unsigned char>&, const IntRect&,
                                        const IntRect&, Interpolation);
template void ScaleImage<unsigned short>(Image<unsigned short>&, const Image<unsigned short>&, const IntRect&,
                                         const IntRect&, Interpolation);

}  // namespace KvImageUtils
