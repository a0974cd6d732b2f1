/*
 * Cuts rectangles into blocks, near-squares or strips, subtracts one from another, and treats a
 * rectangle as a tile repeating in both directions. Blocks run from the bottom left, rightward and
 * then up; the list, the count and the stepwise call share that grid. The square split recurses on
 * its leftover strip, and its result is verified before use, with one piece taking everything if
 * that fails.
 */
#include <algorithm>
#include <cstdint>

#include "foundation/IntRect.h"
#include "foundation/KvMath.h"

std::vector<IntRect> IntRect::DivideIntoBlocks(int s) const
{
    std::vector<IntRect> blocks;
    if (s <= 0 || IsEmpty()) return blocks;
    // Rounds up so that a partial block counts: height 10 with s = 4 gives 13 / 4 = 3 rows.
    const int rows = (bottom - 1 - top + s) / s;
    const int cols = (right - 1 - left + s) / s;
    const int64_t count = static_cast<int64_t>(rows) * cols;
    blocks.reserve(static_cast<size_t>(count));
    IntRect candidate(left, bottom - s, left + s, bottom);
    for (int64_t i = 0; i < count; ++i) {
        IntRect clipped = candidate.Intersection(*this);
        blocks.push_back(clipped);
        // The clipped block carries the position: the next one starts at its right edge or, at the
        // end of a row, sits on its top. Height 10 with s = 4 gives rows [6, 10), [2, 6) and [0,
        // 2).
        if (clipped.right < right)
            candidate = IntRect(clipped.right, clipped.top, clipped.right + s, clipped.bottom);
        else
            candidate = IntRect(left, clipped.top - s, left + s, clipped.top);
    }
    return blocks;
}

int Blocks_in_Area(const IntRect* area, int size)
{
    return ((area->bottom + size - area->top - 1) / size) * ((size + area->right - area->left - 1) / size);
}

void Calculate_Next_Block(const IntRect& area, IntRect& block, int s)
{
    if (block.IsEmpty())
        block = IntRect(area.left, area.bottom - s, area.left + s, area.bottom);
    else if (block.right < area.right)
        block = IntRect(block.right, block.top, block.right + s, block.bottom);
    else
        block = IntRect(area.left, block.top - s, area.left + s, block.top);
    // After the top right block the step lands above the area, so the clip returns zeros. A
    // further call would start again at the bottom left.
    block.Intersect(area);
}

namespace {

// Gives 1 for a square and less the longer the shape.
float Squareness(float a, float b) { return a > b ? b / a : a / b; }

// Grid-and-leftover split; returns false when a piece size comes out as zero, so the caller can fall back.
bool SplitIntoSquares(const IntRect& r, unsigned n, std::vector<IntRect>& out)
{
    if (n == 1) {
        out.push_back(r);
        return true;
    }
    const uint32_t W = static_cast<uint32_t>(r.right - r.left);
    const uint32_t H = static_cast<uint32_t>(r.bottom - r.top);
    uint32_t cols = 1, rows = 1;
    bool rowsPreferred = true;
    // Adds the row or column that leaves squarer cells, or the other one if the first would exceed
    // n. For 100 x 100 and n = 5 the grid grows to 2 rows, then 2 x 2, and stops because either
    // next step needs 6 cells.
    for (;;) {
        const float qRow = Squareness(static_cast<float>(W) / static_cast<float>(cols),
                                      static_cast<float>(H) / static_cast<float>(rows + 1));
        const float qCol = Squareness(static_cast<float>(W) / static_cast<float>(cols + 1),
                                      static_cast<float>(H) / static_cast<float>(rows));
        rowsPreferred = qRow >= qCol;
        const uint64_t growPreferred = rowsPreferred ? uint64_t(cols) * (rows + 1) : uint64_t(cols + 1) * rows;
        const uint64_t growOther = rowsPreferred ? uint64_t(cols + 1) * rows : uint64_t(cols) * (rows + 1);
        if (growPreferred <= n) {
            (rowsPreferred ? rows : cols) += 1;
        } else if (growOther <= n) {
            (rowsPreferred ? cols : rows) += 1;
        } else {
            break;
        }
    }
    const uint32_t C = cols * rows;
    uint32_t pw, ph;
    // A cell gets 1/n of the whole area, which leaves a fair share for the strip: in the example
    // pw = 50 and ph = 10000 / 5 / 50 = 40.
    if (rowsPreferred) {
        pw = W / cols;
        ph = pw == 0 ? 0 : std::min((W * H) / n / pw, H);
    } else {
        ph = H / rows;
        pw = ph == 0 ? 0 : std::min((W * H) / n / ph, W);
    }
    if (pw == 0 || ph == 0) return false;

    // Recursive calls append to the same list, so the stretching below must begin at this call's
    // own pieces.
    const size_t first = out.size();
    IntRect covered(0, 0, 0, 0);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < cols; ++j) {
            // With a negative r.left the unsigned sum wraps, and the cast back to int restores the
            // value.
            const IntRect piece(static_cast<int>(r.left + j * pw), static_cast<int>(r.top + i * ph),
                                std::min(static_cast<int>(r.left + (j + 1) * pw), r.right),
                                std::min(static_cast<int>(r.top + (i + 1) * ph), r.bottom));
            out.push_back(piece);
            covered = covered.Union(piece);
        }
    }
    int maxRight = out[first].right, maxBottom = out[first].bottom;
    for (size_t k = first; k < out.size(); ++k) {
        maxRight = std::max(maxRight, out[k].right);
        maxBottom = std::max(maxBottom, out[k].bottom);
    }
    // Outer pieces absorb the division remainders. If a strip is left over, the side facing it
    // stays put, because the strip starts where the grid ends.
    const bool whole = C == n;
    for (size_t k = first; k < out.size(); ++k) {
        IntRect& p = out[k];
        const bool inRightColumn = p.right == maxRight;
        const bool inBottomRow = p.bottom == maxBottom;
        if ((whole || !rowsPreferred) && inBottomRow) p.bottom = r.bottom;
        if ((whole || rowsPreferred) && inRightColumn) p.right = r.right;
    }
    if (whole) return true;
    const IntRect strip = rowsPreferred ? IntRect(r.left, covered.bottom, r.right, r.bottom)
                                        : IntRect(covered.right, r.top, r.right, r.bottom);
    // In the example the strip is 100 x 20 for one piece, the same area of 2000 as each 50 x 40
    // cell.
    return SplitIntoSquares(strip, n - C, out);
}

// The pieces must lie inside r, be pairwise disjoint and add up to r's area.
bool IsTiling(const IntRect& r, const std::vector<IntRect>& pieces)
{
    uint64_t area = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const IntRect& p = pieces[i];
        if (p.IsEmpty()) continue;
        if (!p.EnclosedBy(r)) return false;
        area += uint64_t(p.Width()) * uint64_t(p.Height());
        for (size_t j = i + 1; j < pieces.size(); ++j)
            if (p.Overlaps(pieces[j])) return false;
    }
    return area == uint64_t(r.Width()) * uint64_t(r.Height());
}

}  // namespace

std::vector<IntRect> IntRect::DivideIntoSquares(unsigned n) const
{
    std::vector<IntRect> pieces;
    if (n == 0) return pieces;
    if (n == 1) return {*this};
    pieces.reserve(n);
    // A split that fails deep in the recursion has already added pieces, so the fallback replaces
    // the whole list.
    if (!IsEmpty() && SplitIntoSquares(*this, n, pieces) && pieces.size() == n && IsTiling(*this, pieces))
        return pieces;
    // Too small to share out: one piece does all of it, the others are empty.
    pieces.assign(n, IntRect(0, 0, 0, 0));
    if (!IsEmpty()) pieces[0] = *this;
    return pieces;
}

std::vector<IntRect> IntRect::DivideIntoHorizontalStrips(unsigned n) const
{
    std::vector<IntRect> strips;
    if (n == 0) return strips;
    strips.reserve(n);
    // Rounds down, and the last strip takes the rest: 10 rows for n = 4 give 2, 2, 2 and 4. If n
    // exceeds the height, the last strip gets every row.
    const unsigned h = static_cast<unsigned>(bottom - top) / n;
    for (unsigned i = 0; i + 1 < n; ++i)
        strips.emplace_back(left, static_cast<int>(top + i * h), right, static_cast<int>(top + (i + 1) * h));
    strips.emplace_back(left, static_cast<int>(top + h * (n - 1)), right, bottom);
    return strips;
}

std::vector<IntRect> IntRect::NotCovered(const IntRect& a, const IntRect& b)
{
    std::vector<IntRect> out;
    const IntRect I = a.Intersection(b);
    if (I.IsEmpty()) {
        if (!a.IsEmpty()) out.push_back(a);
        return out;
    }
    const IntRect parts[4] = {IntRect(a.left, a.top, I.right, I.top), IntRect(I.right, a.top, a.right, I.bottom),
                              IntRect(I.left, I.bottom, a.right, a.bottom), IntRect(a.left, I.top, I.left, a.bottom)};
    for (const IntRect& p : parts)
        if (!p.IsEmpty()) out.push_back(p);
    return out;
}

void IntRect::TightCalculationArea(const IntRect& r, const int& margin)
{
    // Both sides grow before the clip, so separate rectangles can still leave an area: [0, 10) and
    // [15, 30) with margin 4 give [11, 14).
    Expand(margin);
    Intersect(r.Expanded(margin));
}

std::vector<IntRect> IntRect::WrapInTile(const IntRect& r) const
{
    std::vector<IntRect> out;
    if (r.IsEmpty()) return out;
    const int tw = right - left, th = bottom - top;
    const int wl = left + Positive_iMod(r.left - left, tw), wr = left + Positive_iMod(r.right - left, tw);
    const int wt = top + Positive_iMod(r.top - top, th), wb = top + Positive_iMod(r.bottom - top, th);
    std::vector<std::pair<int, int>> xs, ys;
    // Wrapped edges that come out in reverse order mean the range crosses the tile's end and is
    // split: in tile [20, 40), [35, 42) becomes [35, 40) and [20, 22).
    if (r.Width() >= tw) xs = {{left, right}};
    else if (wl < wr) xs = {{wl, wr}};
    else xs = {{wl, right}, {left, wr}};
    if (r.Height() >= th) ys = {{top, bottom}};
    else if (wt < wb) ys = {{wt, wb}};
    else ys = {{wt, bottom}, {top, wb}};
    for (const auto& x : xs)
        for (const auto& y : ys) out.emplace_back(x.first, y.first, x.second, y.second);
    return out;
}

Vector2<double> IntRect::DifferenceInTile(const Vector2<double>& a, const Vector2<double>& b) const
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    const double W = right - left, H = bottom - top;
    const Vector2<double> c[9] = {{dx, dy},         {dx - W, dy - H}, {dx, dy - H},
                                  {dx + W, dy - H}, {dx - W, dy},     {dx + W, dy},
                                  {dx - W, dy + H}, {dx, dy + H},     {dx + W, dy + H}};
    // Starts from the unshifted difference, which wins ties. Shifts go one tile at most, so both
    // points should lie in the tile: at width 20, 39 - 21 = 18 becomes -2.
    Vector2<double> best = c[0];
    double bestLen = best.x * best.x + best.y * best.y;
    for (int i = 1; i < 9; ++i) {
        const double len = c[i].x * c[i].x + c[i].y * c[i].y;
        if (len < bestLen) {
            bestLen = len;
            best = c[i];
        }
    }
    return best;
}

double IntRect::DistanceSquaredInTile(const Vector2<double>& a, const Vector2<double>& b) const
{
    const Vector2<double> d = DifferenceInTile(a, b);
    return d.x * d.x + d.y * d.y;
}

Vector2<double> IntRect::NearestInTile(const Vector2<double>& a, const Vector2<double>& b) const
{
    // Gives the copy of b closest to a, possibly outside the tile: at width 20, a = 39 and b = 21
    // give 39 + 2 = 41.
    return a + DifferenceInTile(b, a);
}

void IntRect::Test()
{
    const IntRect tile(20, 30, 40, 50);
    const IntRect cases[] = {IntRect(), IntRect(22, 31, 39, 44), IntRect(-1, 0, 100, 200),
                             IntRect(-10, 32, 200, 34), IntRect(25, -20, 30, 200), IntRect(35, 44, 42, 55)};
    for (const IntRect& c : cases) (void)tile.WrapInTile(c);
}
