#pragma once

#include <QFuture>
#include <boost/shared_ptr.hpp>
#include <vector>

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/KvImageUtilsScale.h"
#include "image/KvResult.h"

// Scaling of one image into another on the global thread pool: the destination is cut into near-square tiles and
// each tile is scaled from the whole source under the mapping of the whole job (source area onto destination
// area), so the tiles join without seams. Instances exist for unsigned char and unsigned short samples.
namespace ImageResize {

// The job of one tile. The areas are those of the whole job; the view's bounds only choose which destination
// pixels this tile computes.
template <typename T>
struct ScaleTileData {
    boost::shared_ptr<Image<T>> destination;  // a view of one tile; it keeps the destination image alive
    boost::shared_ptr<Image<T>> source;
    IntRect sourceArea;
    IntRect destinationArea;
    KvImageUtils::Interpolation interpolation = KvImageUtils::SCALE_TENT;
};

template <typename T>
using ScaleTileJobs = std::vector<boost::shared_ptr<ScaleTileData<T>>>;

// The map functor: 0 when the tile is scaled, -108 on std::bad_alloc, -1 on any other exception.
template <typename T>
class ScaleTile {
public:
    using result_type = KvResult;
    virtual KvResult operator()(const boost::shared_ptr<ScaleTileData<T>>& job) const;
};

// n jobs (n at least 1), one per near-square piece of the destination's bounds, in the tiling's order.
// Throws std::bad_alloc when the jobs cannot be built.
template <typename T>
ScaleTileJobs<T> GetTileDataForScaling(boost::shared_ptr<Image<T>>& destination,
                                       const boost::shared_ptr<Image<T>> source, const IntRect& sourceArea,
                                       const IntRect& destinationArea, KvImageUtils::Interpolation interpolation,
                                       int n);

// The tiles' reducer; the total starts at 0. 1 and -1 make it -1, -108 makes it -108, 0 leaves it: the last
// failing tile decides, and an aborted tile counts as a failure.
void ReduceTaskResults(KvResult& total, const KvResult& result);

// Starts the jobs and returns at once; the future carries the reduced total when it finishes (none when
// cancelled). The caller keeps the jobs alive until then.
template <typename T>
QFuture<KvResult> ScaleImage_Threaded_NonBlocking(ScaleTileJobs<T>& jobs);

// Runs the jobs and returns the reduced total.
template <typename T>
KvResult ScaleImage_Threaded(ScaleTileJobs<T>& jobs);

// The preview's scaled read: tent when the horizontal ratio source / destination is 1 or more, nearest
// neighbour when enlarging; one tile per processor; returns after all tiles are done.
KvResult ScalePreviewImage(boost::shared_ptr<Image<unsigned char>> destination,
                           boost::shared_ptr<Image<unsigned char>> source, const IntRect& sourceArea,
                           const IntRect& destinationArea);

// The interpolation ScalePreviewImage picks for these areas.
KvImageUtils::Interpolation PreviewInterpolation(const IntRect& sourceArea, const IntRect& destinationArea);

}  // namespace ImageResize
