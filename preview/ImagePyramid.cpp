#include "preview/ImagePyramid.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <new>

namespace {

// The tiles of one level: half the processors, leaving the rest to the preview's renders.
int LevelTiles() { return std::max(1, QThread::idealThreadCount() / 2); }

}  // namespace

ImagePyramid::ImagePyramid()
{
    clear();
    connect(&watcher, &QFutureWatcher<KvResult>::finished, this, &ImagePyramid::advancePyramid);
}

ImagePyramid::~ImagePyramid()
{
    // Tiles still running write into the levels this object is about to release.
    if (!future.isFinished()) {
        future.cancel();
        future.waitForFinished();
    }
}

int ImagePyramid::LevelCount(const IntRect& bounds)
{
    const int m = std::min(bounds.Width(), bounds.Height());
    if (m <= 0) return 1;
    const float two = 2.0f;
    const int smallest = static_cast<int>(logf(50.0f) / logf(two));
    const float log2m = logf(static_cast<float>(m)) / logf(two);
    const int halvings = static_cast<int>(std::floor(log2m));
    return std::max(0, halvings - smallest) + 1;
}

KvResult ImagePyramid::initialize(boost::shared_ptr<Image<unsigned char>>& source)
{
    // A build still under way would keep writing into levels about to be replaced.
    if (building || watcher.isRunning()) clear();
    try {
        if (!source) {
            clear();
            return KvResult(KV_RESULT_GENERAL_ERROR);
        }
        const int L = LevelCount(source->Bounds());
        levels.resize(static_cast<size_t>(L));
        levels[0] = source;
        const PixelOrganization organization = source->Organization();
        for (int k = 1; k < L; ++k) {
            IntRect rect = levels[static_cast<size_t>(k - 1)]->Bounds();
            rect.ZoomOut(2);
            levels[static_cast<size_t>(k)] = boost::make_shared<Image<unsigned char>>(organization, rect);
        }
        // The result of an earlier build does not speak for this one.
        future = QFuture<KvResult>();
        jobs.clear();
        finishedLevels = 1;
        building = true;
        awaiting = false;
        StartNextLevels();
        return KvResult(KV_RESULT_SUCCESS);
    } catch (const std::bad_alloc&) {
        clear();
        return KvResult(KV_RESULT_OUT_OF_MEMORY);
    } catch (...) {
        clear();
        return KvResult(KV_RESULT_GENERAL_ERROR);
    }
}

bool ImagePyramid::Accept(const QFuture<KvResult>& done)
{
    const KvResult total = done.resultCount() > 0 ? done.result() : KvResult(KV_RESULT_GENERAL_ERROR);
    if (total.code != KV_RESULT_SUCCESS) {
        clear();
        return false;
    }
    ++finishedLevels;
    return true;
}

void ImagePyramid::advancePyramid()
{
    // Only the finished() of the level this build waits for counts; a late one (after clear(), or of an
    // earlier build) is ignored.
    if (!building || !awaiting || !future.isFinished()) return;
    awaiting = false;
    if (future.isCanceled()) {
        // A cancelled level is partly written: it is not counted, and the build stops here.
        building = false;
        jobs.clear();
        return;
    }
    jobs.clear();
    if (!Accept(future)) return;
    StartNextLevels();
}

QFuture<KvResult> ImagePyramid::StartLevel(size_t level)
{
    jobs = ImageResize::GetTileDataForScaling<unsigned char>(levels[level], levels[level - 1],
                                                             levels[level - 1]->Bounds(), levels[level]->Bounds(),
                                                             KvImageUtils::SCALE_TENT, LevelTiles());
    return ImageResize::ScaleImage_Threaded_NonBlocking<unsigned char>(jobs);
}

void ImagePyramid::StartNextLevels()
{
    try {
        while (building) {
            if (finishedLevels >= static_cast<int>(levels.size())) {
                building = false;
                jobs.clear();
                emit PyramidCompleted();
                return;
            }
            const size_t f = static_cast<size_t>(finishedLevels);
            future = StartLevel(f);
            if (!future.isFinished()) {
                awaiting = true;
                watcher.setFuture(future);
                return;
            }
            jobs.clear();
            if (future.isCanceled()) {
                building = false;
                return;
            }
            if (!Accept(future)) return;
        }
    } catch (...) {
        // Out of memory for the jobs of a level: no level is half-served.
        clear();
    }
}

boost::shared_ptr<Image<unsigned char>> ImagePyramid::getImage(IntRect& target)
{
    if (levels.empty() || !levels[0]) return boost::shared_ptr<Image<unsigned char>>();
    const IntRect& base = levels[0]->Bounds();
    const float two = 2.0f;
    const float a = logf(static_cast<float>(std::min(base.Width(), base.Height()))) / logf(two);
    const float b = logf(static_cast<float>(std::min(target.Width(), target.Height()))) / logf(two);
    const double l = std::floor(static_cast<double>(a) - static_cast<double>(b));
    const int usable = std::max(1, std::min(finishedLevels, static_cast<int>(levels.size())));
    int index = 0;
    if (l >= 0) index = static_cast<int>(std::min(l, static_cast<double>(usable - 1)));
    if (!target.EnclosedBy(base)) index = 0;
    return levels[static_cast<size_t>(index)];
}

void ImagePyramid::clear()
{
    while (watcher.isRunning() || !future.isFinished()) {
        watcher.cancel();
        future.cancel();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (watcher.isRunning() || !future.isFinished()) QThread::msleep(1);
    }
    building = false;
    awaiting = false;
    finishedLevels = 0;
    levels.clear();
    jobs.clear();
}
