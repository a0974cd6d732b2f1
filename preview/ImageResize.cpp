/*
 * Splits one scaling job into tile jobs, runs them on the global thread pool and folds their
 * result codes into one. GetTileDataForScaling prepares the jobs, ScaleTile runs on the pool's
 * threads and turns exceptions into codes, and ReduceTaskResults merges those codes. The two
 * runners differ in whether the caller waits. The tiles share the source, and each writes through
 * its own view of the destination.
 */
#include "preview/ImageResize.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <new>

namespace ImageResize {

namespace {

// A view of `square` inside `image` that keeps the image alive; destroying it frees no pixels.
template <typename T>
boost::shared_ptr<Image<T>> TileView(const boost::shared_ptr<Image<T>>& image, const IntRect& square)
{
    // The deleter holds this copy, so the image outlives the view, which is built from a plain
    // reference and is deleted first.
    boost::shared_ptr<Image<T>> keep = image;
    // An empty piece still gets a view, placed at the image's corner so that it points into its memory.
    const IntRect b = image->Bounds();
    const IntRect piece = square.IsEmpty() ? IntRect(b.left, b.top, b.left, b.top) : square;
    return boost::shared_ptr<Image<T>>(new Image<T>(*image, piece), [keep](Image<T>* p) { delete p; });
}

}  // namespace

template <typename T>
KvResult ScaleTile<T>::operator()(const boost::shared_ptr<ScaleTileData<T>>& job) const
{
    // Exceptions become codes here so that a failing tile reaches the reducer as an ordinary
    // result.
    try {
        // A job that lacks either image is skipped and still counts as a success.
        if (job && job->destination && job->source)
            KvImageUtils::ScaleImage<T>(*job->destination, *job->source, job->sourceArea, job->destinationArea,
                                        job->interpolation);
        return KvResult(KV_RESULT_SUCCESS);
    } catch (const std::bad_alloc&) {
        return KvResult(KV_RESULT_OUT_OF_MEMORY);
    } catch (...) {
        return KvResult(KV_RESULT_GENERAL_ERROR);
    }
}

template <typename T>
ScaleTileJobs<T> GetTileDataForScaling(boost::shared_ptr<Image<T>>& destination,
                                       const boost::shared_ptr<Image<T>> source, const IntRect& sourceArea,
                                       const IntRect& destinationArea, KvImageUtils::Interpolation interpolation,
                                       int n)
{
    // An n of 0 or -3 becomes 1 before the conversion to unsigned, which would turn a negative
    // value into a huge count.
    const unsigned count = n < 1 ? 1u : static_cast<unsigned>(n);
    std::vector<IntRect> squares = destination->Bounds().DivideIntoSquares(count);
    // The jobs are exactly n, also when the tiling gives fewer pieces for a tiny destination.
    squares.resize(count, IntRect());
    ScaleTileJobs<T> jobs;
    jobs.reserve(count);
    // With n = 8 and a tiling of 3 pieces, the last 5 rounds get empty squares, for which TileView
    // makes zero-size views.
    for (const IntRect& square : squares) {
        auto job = boost::shared_ptr<ScaleTileData<T>>(new ScaleTileData<T>());
        job->destination = TileView(destination, square);
        job->source = source;
        job->sourceArea = sourceArea;
        job->destinationArea = destinationArea;
        job->interpolation = interpolation;
        jobs.push_back(job);
    }
    return jobs;
}

void ReduceTaskResults(KvResult& total, const KvResult& result)
{
    // Tiles arrive in the order they finish, so mixed failures depend on timing: -108 followed by
    // -1 ends as -1, the reverse as -108. A success leaves an earlier failure in place.
    switch (result.code) {
    case KV_RESULT_ABORTED:
    case KV_RESULT_GENERAL_ERROR:
        total = KvResult(KV_RESULT_GENERAL_ERROR);
        break;
    case KV_RESULT_OUT_OF_MEMORY:
        total = result;
        break;
    default:
        break;
    }
}

template <typename T>
QFuture<KvResult> ScaleImage_Threaded_NonBlocking(ScaleTileJobs<T>& jobs)
{
    // Unordered reduction takes each tile's result as it comes; sequential reduction lets one
    // thread at a time call the reducer, which can therefore change the total without a lock.
    return QtConcurrent::mappedReduced<KvResult>(QThreadPool::globalInstance(), jobs, ScaleTile<T>(),
                                                 ReduceTaskResults,
                                                 QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
}

template <typename T>
KvResult ScaleImage_Threaded(ScaleTileJobs<T>& jobs)
{
    return QtConcurrent::blockingMappedReduced<KvResult>(
        QThreadPool::globalInstance(), jobs, ScaleTile<T>(), ReduceTaskResults,
        QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
}

KvImageUtils::Interpolation PreviewInterpolation(const IntRect& sourceArea, const IntRect& destinationArea)
{
    // Only the widths count: 1000 onto 500 gives 2.0 and tent, 300 onto 600 gives 0.5 and nearest
    // neighbour.
    const double ratio = static_cast<double>(sourceArea.Width()) / static_cast<double>(destinationArea.Width());
    return ratio >= 1.0 ? KvImageUtils::SCALE_TENT : KvImageUtils::SCALE_NEAREST_NEIGHBOR;
}

KvResult ScalePreviewImage(boost::shared_ptr<Image<unsigned char>> destination,
                           boost::shared_ptr<Image<unsigned char>> source, const IntRect& sourceArea,
                           const IntRect& destinationArea)
{
    // The jobs can be local because the blocking runner returns only after the last tile.
    ScaleTileJobs<unsigned char> jobs =
        GetTileDataForScaling<unsigned char>(destination, source, sourceArea, destinationArea,
                                             PreviewInterpolation(sourceArea, destinationArea),
                                             QThread::idealThreadCount());
    return ScaleImage_Threaded<unsigned char>(jobs);
}

// The template bodies are in this source file, so other files can link only to the sample types
// instantiated below; a further type needs its own line.
#define IMAGE_RESIZE_INSTANCES(T)                                                                           \
    template class ScaleTile<T>;                                                                            \
    template ScaleTileJobs<T> GetTileDataForScaling<T>(boost::shared_ptr<Image<T>>&,                        \
                                                       const boost::shared_ptr<Image<T>>, const IntRect&,   \
                                                       const IntRect&, KvImageUtils::Interpolation, int);   \
    template QFuture<KvResult> ScaleImage_Threaded_NonBlocking<T>(ScaleTileJobs<T>&);                       \
    template KvResult ScaleImage_Threaded<T>(ScaleTileJobs<T>&);

IMAGE_RESIZE_INSTANCES(unsigned char)
IMAGE_RESIZE_INSTANCES(unsigned short)

}  // namespace ImageResize
