/*
 * Scales by picking one source pixel for each destination pixel, without blending. Both public
 * functions turn the picking into two tables, source row pointers and sample offsets within a row,
 * and CopyPicked then copies whole pixels through them. They differ in where the position is
 * taken: ScaleImageNearestNeighbor samples at destination pixel centres,
 * ScaleImageNearestNeighborShift rounds the scaled coordinate. The latter also skips scaling when
 * both images have equal bounds and goes through CopyAdaptingLayout.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "image/KvImageUtilsScale.h"
#include "image/KvImageUtilsScaleSupport.h"

namespace KvImageUtils {

using scale_detail::FloorInto;

namespace {

// Copies whole pixels: destination row j, column i takes the source pixel at rows[j] + columns[i].
template <typename T, size_t Bytes>
void CopyPickedFixed(Image<T>& dst, const std::vector<const T*>& rows, const std::vector<ptrdiff_t>& columns,
                     size_t bytes)
{
    // Positions were clamped while the tables were built, so nothing is checked here; rows needs
    // db.Height() entries and columns db.Width(). Offsets count samples of T, whereas the copy
    // length counts bytes.
    const IntRect db = dst.Bounds();
    const int W = db.Width();
    const int P = dst.pixelStep;
    for (int j = 0; j < db.Height(); ++j) {
        T* out = dst.RowStart(db.top + j);
        const T* in = rows[j];
        // Bytes = 0 marks the general case and takes the run-time length; any other value makes
        // the length a constant the compiler can expand inline.
        for (int i = 0; i < W; ++i, out += P) std::memcpy(out, in + columns[i], Bytes ? Bytes : bytes);
    }
}

template <typename T>
void CopyPicked(Image<T>& dst, const std::vector<const T*>& rows, const std::vector<ptrdiff_t>& columns)
{
    // Common pixel sizes get a copy of constant size instead of a call per pixel.
    const size_t bytes = static_cast<size_t>(dst.buffer.pixelBytes);
    switch (bytes) {
    case 1: CopyPickedFixed<T, 1>(dst, rows, columns, bytes); break;
    case 2: CopyPickedFixed<T, 2>(dst, rows, columns, bytes); break;
    case 3: CopyPickedFixed<T, 3>(dst, rows, columns, bytes); break;
    case 4: CopyPickedFixed<T, 4>(dst, rows, columns, bytes); break;
    case 6: CopyPickedFixed<T, 6>(dst, rows, columns, bytes); break;
    case 8: CopyPickedFixed<T, 8>(dst, rows, columns, bytes); break;
    default: CopyPickedFixed<T, 0>(dst, rows, columns, bytes); break;
    }
}

// Equal bounds: a copy that adapts the pixel layout.
template <typename T>
void CopyAdaptingLayout(Image<T>& dst, const Image<T>& src)
{
    const IntRect area = src.Bounds().Intersection(dst.Bounds()).Intersection(src.Bounds());
    if (area.IsEmpty()) return;
    const int W = area.Width();
    const PixelOrganization so = src.Organization();
    const PixelOrganization dor = dst.Organization();
    if (so.Matches(dor)) {
        if (src.hasAlpha && dst.hasAlpha && (src.alphaLast != 0) != (dst.alphaLast != 0)) {
            const int colors = dst.colorChannels;
            // Where alpha comes first the colours start at index 1. From alpha-first to alpha-last
            // with three colours, in[1..3] go to out[0..2] and in[0] goes to out[3].
            const int srcColor = src.alphaLast ? 0 : 1;
            const int dstColor = dst.alphaLast ? 0 : 1;
            const int srcAlpha = src.alphaLast ? src.colorChannels : 0;
            const int dstAlpha = dst.alphaLast ? dst.colorChannels : 0;
            for (int y = area.top; y < area.bottom; ++y) {
                const T* in = src.PixelAt(area.left, y);
                T* out = dst.PixelAt(area.left, y);
                for (int i = 0; i < W; ++i, in += src.pixelStep, out += dst.pixelStep) {
                    for (int c = 0; c < colors; ++c) out[dstColor + c] = in[srcColor + c];
                    out[dstAlpha] = in[srcAlpha];
                }
            }
        } else {
            // No reordering is needed here, so each row moves as one block; the length is counted
            // in samples and scaled to bytes in the call.
            const size_t count = static_cast<size_t>(W) * static_cast<size_t>(dst.channelsUsed);
            for (int y = area.top; y < area.bottom; ++y)
                std::memcpy(dst.PixelAt(area.left, y), src.PixelAt(area.left, y), count * sizeof(T));
        }
        return;
    }
    // Colour spaces or alpha presence differ: copy the colours, keep the destination's alpha.
    if (src.colorChannels != dst.colorChannels)
        throw std::invalid_argument("ScaleImageNearestNeighborShift: colour channel counts differ");
    // The check above lets one colour count serve both pixels. Samples are copied as they are,
    // without a colour space conversion.
    const int colors = dst.colorChannels;
    const int dstAdvance = colors + (dst.hasAlpha ? 1 : 0);
    const int srcAdvance = colors + (src.hasAlpha ? 1 : 0);
    for (int y = area.top; y < area.bottom; ++y) {
        const T* in = src.PixelAt(area.left, y);
        T* out = dst.PixelAt(area.left, y);
        for (int i = 0; i < W; ++i, in += srcAdvance, out += dstAdvance)
            for (int c = 0; c < colors; ++c) out[c] = in[c];
    }
}

}  // namespace

template <typename T>
void ScaleImageNearestNeighbor(Image<T>& dst, const Image<T>& src, const IntRect& srcArea, const IntRect& dstArea)
{
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return;
    scale_detail::RequireScalable(dst, src, dstArea, "ScaleImageNearestNeighbor");
    // Positions are clamped to this rectangle, so no pixel outside srcArea is picked, even where
    // the source extends further.
    const IntRect clip = src.Bounds().Intersection(srcArea);
    if (clip.IsEmpty()) throw std::invalid_argument("ScaleImageNearestNeighbor: source area outside the source");

    const double sx = static_cast<double>(srcArea.Width()) / static_cast<double>(dstArea.Width());
    const double sy = static_cast<double>(srcArea.Height()) / static_cast<double>(dstArea.Height());
    const int W = db.Width();
    const int H = db.Height();

    std::vector<ptrdiff_t> columns(static_cast<size_t>(W));
    // Half a destination pixel is added before scaling. From 4 to 2 columns sx is 2 and the
    // positions 1 and 3 pick pixels 1 and 3; from 2 to 4, positions 0.25, 0.75, 1.25 and 1.75 pick
    // 0, 0, 1 and 1.
    const double xBase = 0.5 * sx + db.left * sx;
    for (int i = 0; i < W; ++i) {
        const float p = static_cast<float>(i * sx + xBase);
        const int c = FloorInto(p, clip.left, clip.right - 1);
        // The offset is added to a RowStart pointer, so it is counted from the source's own left
        // edge and not from the clip's.
        columns[i] = static_cast<ptrdiff_t>(c - src.Bounds().left) * src.pixelStep;
    }
    std::vector<const T*> rows(static_cast<size_t>(H));
    const double yBase = 0.5 * sy + db.top * sy;
    for (int j = 0; j < H; ++j) {
        const float p = static_cast<float>(j * sy + yBase);
        rows[j] = src.RowStart(FloorInto(p, clip.top, clip.bottom - 1));
    }
    CopyPicked(dst, rows, columns);
}

template <typename T>
void ScaleImageNearestNeighborShift(Image<T>& dst, const Image<T>& src, const IntRect& srcArea,
                                    const IntRect& dstArea)
{
    const IntRect db = dst.Bounds();
    if (db.IsEmpty()) return;
    // Tested before RequireScalable, which would reject images whose pixels differ in size; this
    // path handles such a pair itself. srcArea and dstArea have no effect here.
    if (src.Bounds() == db) {
        CopyAdaptingLayout(dst, src);
        return;
    }
    scale_detail::RequireScalable(dst, src, dstArea, "ScaleImageNearestNeighborShift");
    const IntRect sb = src.Bounds();
    const double sx = static_cast<double>(srcArea.Width()) / static_cast<double>(dstArea.Width());
    const double sy = static_cast<double>(srcArea.Height()) / static_cast<double>(dstArea.Height());
    const int W = db.Width();
    const int H = db.Height();

    std::vector<ptrdiff_t> columns(static_cast<size_t>(W));
    for (int i = 0; i < W; ++i) {
        // Rounds the scaled column to the nearest source column: from 4 to 2 columns, 0.5 and 2.5
        // pick 0 and 2, where sampling at pixel centres picks 1 and 3. The limits are the whole
        // source, not srcArea.
        const int c = FloorInto(sx * (db.left + i) + 0.5, sb.left, sb.right - 1);
        columns[i] = static_cast<ptrdiff_t>(c - sb.left) * src.pixelStep;
    }
    std::vector<const T*> rows(static_cast<size_t>(H));
    for (int j = 0; j < H; ++j) rows[j] = src.RowStart(FloorInto(sy * (db.top + j) + 0.5, sb.top, sb.bottom - 1));
    CopyPicked(dst, rows, columns);
}

template void ScaleImageNearestNeighbor<unsigned char>(Image<unsigned char>&, const Image<unsigned char>&,
                                                       const IntRect&, const IntRect&);
template void ScaleImageNearestNeighbor<unsigned short>(Image<unsigned short>&, const Image<unsigned short>&,
                                                        const IntRect&, const IntRect&);
template void ScaleImageNearestNeighborShift<unsigned char>(Image<unsigned char>&, const Image<unsigned char>&,
                                                            const IntRect&, const IntRect&);
template void ScaleImageNearestNeighborShift<unsigned short>(Image<unsigned short>&, const Image<unsigned short>&,
                                                             const IntRect&, const IntRect&);

}  // namespace KvImageUtils
