/*
 * Renders the live filter over a scaled copy of the visible layer and builds the two pixmaps the
 * preview paints, unfiltered and filtered. GetUnprocessedPixmap fills cachedSource, which must
 * exist before a render can run. StartProcessing freezes the parameters and calls advanceStage;
 * the watcher's finished signal calls it again after each stage, until Finish pastes the output
 * over the source. The abort flag and the future's cancellation stop a render together, while
 * geometrySerial and sourceSerial decide whether its result still fits the view. Both pixmaps pass
 * through GetPixmapForDisplay, which converts, colour corrects and scales.
 */
#include "preview/PreviewTile.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/KvColorUtil.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "image/KvImageUtilsPixels.h"
#include "image/KvImageUtilsScale.h"
#include "image/RenderExceptions.h"
#include "render/FinalRendering.h"
#include "render/RenderPipeline.h"

int OnlyOnce::count = 0;

namespace {

IHostAdapter* Host() { return pGenFilter ? pGenFilter->host : nullptr; }

// Without a host a 1 x 1 area stands in, so the size arithmetic still has a nonempty layer to work
// on.
IntRect LayerArea()
{
    IHostAdapter* host = Host();
    return host ? host->GetLayerArea() : IntRect(0, 0, 1, 1);
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, so an edge rounds the same
// way wherever the rectangle lies.
int RoundToInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Colour of a cached source in a space the display path does not take, as 8-bit RGB.
void ToRGB(const Image<unsigned char>& src, Image<unsigned char>& rgb)
{
    // rgb must cover at least the bounds of src, and must have an alpha sample whenever src has
    // one, because that sample is written at index 3.
    const IntRect b = src.Bounds();
    const PixelOrganization o = src.Organization();
    const int colours = o.colorChannels;
    for (int y = b.top; y < b.bottom; ++y) {
        const unsigned char* in = src.PixelAt(b.left, y);
        unsigned char* out = rgb.PixelAt(b.left, y);
        for (int x = b.left; x < b.right; ++x, in += src.pixelStep, out += rgb.pixelStep) {
            const unsigned char* c = in + o.ColorIndex(0);
            unsigned char r, g, bl;
            // The channel count is tested along with the space, so no branch reads past the colour
            // samples. A layout that fails its test falls through to the plain three-sample copy
            // or to gray.
            if (o.space == COLOR_SPACE_CMYK && colours >= 4) {
                // Inks are stored inverted: 255 is no ink.
                const double inks[4] = {1.0 - c[0] / 255.0, 1.0 - c[1] / 255.0, 1.0 - c[2] / 255.0,
                                        1.0 - c[3] / 255.0};
                double v[3];
                KvColorUtil::CMYKtoRGB(inks, v);
                r = static_cast<unsigned char>(RoundToInt(v[0] * 255.0));
                g = static_cast<unsigned char>(RoundToInt(v[1] * 255.0));
                bl = static_cast<unsigned char>(RoundToInt(v[2] * 255.0));
            } else if (o.space == COLOR_SPACE_LAB && colours >= 3) {
                // L is stored as 0..255 for 0..100, and a and b are stored with an offset of 128:
                // a byte of 128 is neutral, 0 is -128 and 255 is 127.
                const float lab[3] = {c[0] * (100.0f / 255.0f), static_cast<float>(c[1]) - 128.0f,
                                      static_cast<float>(c[2]) - 128.0f};
                float v[3];
                KvColorUtil::LabtoRGB(lab, v);
                r = KvImageUtils::SampleToByte(v[0]);
                g = KvImageUtils::SampleToByte(v[1]);
                bl = KvImageUtils::SampleToByte(v[2]);
            } else if (o.space == COLOR_SPACE_HSB && colours >= 3) {
                const float hsb[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
                float v[3];
                KvColorUtil::HSBtoRGB(hsb, v);
                r = KvImageUtils::SampleToByte(v[0]);
                g = KvImageUtils::SampleToByte(v[1]);
                bl = KvImageUtils::SampleToByte(v[2]);
            } else if (colours >= 3) {
                r = c[0];
                g = c[1];
                bl = c[2];
            } else {
                // Gray-like layouts (duotone and the like): the first colour sample.
                r = g = bl = c[0];
            }
            out[0] = r;
            out[1] = g;
            out[2] = bl;
            if (o.hasAlpha) out[3] = in[o.AlphaIndex()];
        }
    }
}

}  // namespace

// ---- Abort, errors, task functor, reducer ----

void PreviewRenderAbortTester::TestThrow() const
{
    // Unwinds a task from any call depth. PreviewProcessTask turns the exception into
    // KV_RESULT_ABORTED, so a stopped render is not reported as a failure.
    if (Test()) throw RenderAbortException();
}

PreviewErrorException::PreviewErrorException(KvResult code) : message(MessageFor(code)) {}

QString PreviewErrorException::MessageFor(KvResult code)
{
    switch (code.code) {
    case KV_RESULT_OUT_OF_MEMORY:
        return QObject::tr("The filter ran out of available memory while rendering the preview image.");
    case KV_RESULT_GENERAL_ERROR:
        return QObject::tr(
            "A general error occurred during previewing.  Restarting the application may fix the problem.");
    // Success and abort have no text for the user, so they end here with a null string.
    default:
        return QString();
    }
}

KvResult PreviewProcessTask::operator()(boost::shared_ptr<RenderStageTask<unsigned char>> task) const
{
    // Every exception ends as a code here. One that left the functor would be stored by
    // QtConcurrent and rethrown on the thread that reads the future. A null task counts as
    // success.
    try {
        if (task) task->Process();
        return KvResult(KV_RESULT_SUCCESS);
    } catch (const std::bad_alloc&) {
        return KvResult(KV_RESULT_OUT_OF_MEMORY);
    } catch (const RenderAbortException&) {
        return KvResult(KV_RESULT_ABORTED);
    } catch (...) {
        return KvResult(KV_RESULT_GENERAL_ERROR);
    }
}

// The same precedence as the final render's.
void PreviewReduceTaskResults(KvResult& total, const KvResult& result) { ReduceTaskResults(total, result); }

// ---- The tile ----

PreviewTile::PreviewTile(double downsample) : downsampleFactor(downsample)
{
    // The watcher delivers these signals through the event loop, so one can arrive after a newer
    // stage has started. Both slots therefore check the state of the future before they act.
    connect(&watcher, &QFutureWatcher<KvResult>::finished, this, &PreviewTile::advanceStage);
    connect(&watcher, &QFutureWatcher<KvResult>::canceled, this, &PreviewTile::OnFutureCanceled);
}

PreviewTile::~PreviewTile()
{
    // Tasks still running would write into images released here.
    if (watcher.isRunning()) {
        // The flag makes running tasks that test it stop early, and cancel() keeps queued ones
        // from starting. Neither waits, so waitForFinished() must come last.
        abortTester.Set(1);
        future.cancel();
        future.waitForFinished();
    }
}

// From a zoom of 2 the render is done at the layer's own size and the factor no longer applies: a
// tile with factor 4 uses 4 at zoom 1 and 1 at zoom 2.
int PreviewTile::EffectiveFactor() const { return zoom >= 2.0 ? 1 : static_cast<int>(downsampleFactor); }

Vector2<int> PreviewTile::CalculatePreviewSize(double zoom, double factor)
{
    const int f = std::max(1, zoom >= 2.0 ? 1 : static_cast<int>(factor));
    const IntRect layer = LayerArea();
    // The integer division cuts to a multiple of f, so that SetTargetPreviewSize can divide by f
    // without a remainder. A layer 1003 wide at zoom 0.5 with factor 4 gives 501.5, rounded to
    // 502, then 125 * 4 = 500. A side that would become 0 is raised to 1.
    const int W = RoundToInt(layer.Width() * zoom) / f * f;
    const int H = RoundToInt(layer.Height() * zoom) / f * f;
    return Vector2<int>(std::max(1, W), std::max(1, H));
}

void PreviewTile::SetTargetPreviewSize(const Vector2<int>& size, double z)
{
    previewRect = IntRect(0, 0, std::max(1, size.x), std::max(1, size.y));
    // Magnified views are rendered at layer size and enlarged only for display. For a layer 1000
    // wide, zoom 3 gives a preview of 3000 and a render of 1000; factor 1 at zoom 0.5 renders at
    // the preview's 500; factor 4 at zoom 1.5 renders 1500 / 4 = 375.
    if (z >= 2.0 || downsampleFactor == 1.0) {
        if (z > 1.0) {
            const IntRect layer = LayerArea();
            renderRect = IntRect(0, 0, std::max(1, layer.Width()), std::max(1, layer.Height()));
        } else {
            renderRect = previewRect;
        }
    } else {
        const int f = std::max(1, static_cast<int>(downsampleFactor));
        renderRect = IntRect(0, 0, std::max(1, size.x / f), std::max(1, size.y / f));
    }
}

void PreviewTile::SetGeometryParameters(const QRectF& layerArea, const QRectF& previewArea, Vector2<int> size,
                                        double z)
{
    // Makes the serial differ from the sourceSerial of a render under way, so Finish drops a
    // result computed for the old view.
    ++geometrySerial;
    visibleLayerArea = layerArea;
    visiblePreviewArea = previewArea;
    previewSize = size;
    zoom = z;
    SetTargetPreviewSize(size, z);
    unprocessedPixmapStale = true;
    processedPixmapStale = true;
    // This only asks the render to stop and does not wait; isRunning() can stay true for a while
    // after the return.
    if (watcher.isRunning()) {
        abortTester.Set(1);
        watcher.cancel();
    }
}

void PreviewTile::AllocateImageIfNecessary(boost::shared_ptr<Image<unsigned char>>& image,
                                           const PixelOrganization& organization, const IntRect& rect)
{
    if (rect.IsEmpty()) {
        image.reset();
        return;
    }
    // Reused only when the layout matches too: a host read fills the image in its own layout, and a buffer of
    // fewer samples per pixel would be overrun.
    if (image && image->Width() == rect.Width() && image->Height() == rect.Height() &&
        image->Organization() == organization) {
        // Only the position changes. The pixels of the earlier use stay in the buffer until the
        // caller overwrites them.
        image->Offset(Vector2<int>(rect.left - image->Bounds().left, rect.top - image->Bounds().top));
        return;
    }
    // Released before the new image is made, so this pointer does not hold the old buffer during
    // the allocation. If that throws, the pointer is left null.
    image.reset();
    image = boost::make_shared<Image<unsigned char>>(organization, rect);
}

QPixmap* PreviewTile::GetUnprocessedPixmap()
{
    if (!unprocessedPixmapStale) return &unprocessedPixmap;
    // A nested call returns null and leaves the pixmap stale, so a later call does the read.
    OnlyOnce guard;
    if (!guard.Outermost()) return nullptr;
    IHostAdapter* host = Host();
    if (!host) throw RenderException();

    const int f = EffectiveFactor();
    // Taken before visiblePreviewArea can be switched to layer coordinates below, because
    // GetPixmapForDisplay expects its region in preview coordinates.
    displayRegion = visiblePreviewArea;
    const IntRect layer = host->GetLayerArea();
    // When the render has the layer's own size, render and layer coordinates are the same, so the
    // visible layer area gives the source rectangle directly. At zoom 2 with a layer 1000 wide,
    // 2000 >= 1000 holds; with factor 4 at zoom 1.5, 1500 >= 4000 does not, and the preview area
    // is divided by 4 instead.
    if (previewRect.Width() >= f * layer.Width() || previewRect.Height() >= f * layer.Height())
        visiblePreviewArea = visibleLayerArea;

    const QRectF& B = visiblePreviewArea;
    // The extra column and row cover what rounding drops at the far edges. With f = 4, x = 8 and
    // width 101, the right edge is 109 / 4 = 27.25, rounded to 27, and the added 1 keeps render
    // column 27, which preview pixel 108 needs. The intersection then trims any excess at the
    // border.
    IntRect sourceRect(RoundToInt(B.x() / f), RoundToInt(B.y() / f), RoundToInt((B.x() + B.width()) / f) + 1,
                       RoundToInt((B.y() + B.height()) / f) + 1);
    sourceRect.Intersect(renderRect);

    AllocateImageIfNecessary(cachedSource, host->GetInputOrganization(), sourceRect);
    // The source is about to change, so a render based on the previous one must no longer match.
    ++geometrySerial;
    if (!cachedSource) {
        // Nothing of the layer is visible.
        unprocessedPixmap = QPixmap();
        unprocessedPixmapStale = false;
        return &unprocessedPixmap;
    }
    // The size passed is that of the whole layer at render scale, while the image's bounds select
    // the visible part of it.
    host->ReadScaledInputPixels(*cachedSource, renderRect.Size(), IHostAdapter::HOST_SCALE_FAST)
        .ThrowIfNotSucceeded();
    GetPixmapForDisplay(cachedSource, unprocessedPixmap, displayRegion);
    unprocessedPixmapStale = false;
    return &unprocessedPixmap;
}

QPixmap* PreviewTile::GetProcessedPixmap() { return processedPixmapStale ? nullptr : &processedPixmap; }

bool PreviewTile::StartProcessing()
{
    const IntRect layerNow = LayerArea();
    // Layer pixels per render pixel, such as 1000 / 250 = 4. The lower limit of 1 keeps the
    // divisions below valid even for an empty layer. SetGeometryParameters must have run first,
    // since renderRect is a divisor here.
    const double sy = std::max(1.0, static_cast<double>(layerNow.Height()) / renderRect.Height());
    const double sx = std::max(1.0, static_cast<double>(layerNow.Width()) / renderRect.Width());

    if (watcher.isRunning()) {
        abortTester.Set(1);
        watcher.cancel();
        return false;
    }
    IHostAdapter* host = Host();
    // A non-null host implies that pGenFilter is set, so it can be dereferenced from here on.
    if (!host || !pGenFilter->filter) throw RenderException();

    const IntRect L = host->GetLayerArea();
    const IntRect S = host->GetSelectionBoundingBox();
    // Tasks read this copy, so edits made in the dialog during the render cannot mix two sets of
    // values within one result.
    parameterSnapshot = pGenFilter->parameters;
    // Lowered only once the running check has passed; doing it earlier would let tasks of an
    // aborted render carry on.
    abortTester.Set(0);

    const IntRect R(RoundToInt(S.left / sx), RoundToInt(S.top / sy), RoundToInt(S.right / sx),
                    RoundToInt(S.bottom / sy));
    renderSelection = R;

    if (host->MaskExists()) {
        // The full-resolution mask is read once and then kept by the tile for later renders.
        if (!layerMask) {
            const IntRect box = host->GetSelectionBoundingBox();
            if (!box.IsEmpty()) {
                auto mask = boost::make_shared<SingleChannelImage<unsigned char>>(box);
                host->ReadMaskPixels(box, mask->buffer).ThrowIfNotSucceeded();
                layerMask = mask;  // kept only once it was read
            }
        }
        // The scaled mask is built again when the selection's size in render pixels changes, as
        // after a zoom. Scaling maps the whole layer onto the whole render rectangle, so the mask
        // lines up with the image pixels.
        if (!(renderMask && renderMask->Width() == R.Width() && renderMask->Height() == R.Height())) {
            renderMask.reset();
            if (layerMask && !R.IsEmpty()) {
                auto scaled = boost::make_shared<SingleChannelImage<unsigned char>>(R);
                KvImageUtils::ScaleImage<unsigned char>(*scaled, *layerMask, L, renderRect, KvImageUtils::SCALE_TENT);
                renderMask = scaled;
            }
        }
    }

    renderParameters.layerArea = L;
    renderParameters.selectionArea = S;
    renderParameters.renderArea = renderRect;
    renderParameters.renderSelectionArea = R;
    renderParameters.input.reset();
    // The masks, the snapshot and the abort tester are handed over as raw pointers to what this
    // tile owns. They may be replaced only while no task runs, and the destructor waits for the
    // same reason.
    renderParameters.mask = renderMask.get();
    renderParameters.fullResolutionMask = layerMask.get();
    renderParameters.parameters = &parameterSnapshot;
    renderParameters.abortTester = &abortTester;
    renderParameters.scale = std::max(sx, sy);
    renderParameters.autoSelecting = host->AutoSelecting();
    renderParameters.preview = true;
    renderParameters.blockIndex = 0;
    renderParameters.blockCount = 1;

    // Copying the list of shared pointers keeps the stages alive until the render has gone through
    // them.
    stages = pGenFilter->filter->Get8BitRenderPipeline().stages;
    finishedWeight = 0;
    currentWeight = 0;
    totalWeight = 0;
    for (const auto& stage : stages) totalWeight += stage->StageProgress(&renderParameters);

    tasks.clear();
    stageCursor = 0;
    running = true;
    errorReported = false;
    // Must be cleared before advanceStage, which would otherwise judge the new render by the
    // future of the previous one.
    stageLaunched = false;
    advanceStage();
    return true;
}

void PreviewTile::advanceStage()
{
    // A late finished() of an earlier stage or render while the current stage still runs.
    if (stageLaunched && !future.isFinished()) return;
    // After a cancellation, an error or Finish, signals still in the queue end here.
    if (!running) return;
    if (stageLaunched && future.isCanceled()) {
        OnFutureCanceled();
        return;
    }
    // This runs as a slot, and Qt does not support exceptions passing through its event delivery,
    // so failures become signals here. That includes those of the first stage, for which
    // StartProcessing still returns true.
    try {
        if (stageCursor < stages.size())
            PrepareStage();
        else
            Finish();
    } catch (const std::bad_alloc&) {
        CancelFromError();
        emit renderingError(PreviewErrorException(KvResult(KV_RESULT_OUT_OF_MEMORY)));
    } catch (const RenderException&) {
        CancelFromError();
        emit renderingError(PreviewErrorException(KvResult(KV_RESULT_GENERAL_ERROR)));
    } catch (...) {
        // Anything else ends the render without a message.
        CancelFromError();
    }
}

void PreviewTile::PrepareStage()
{
    // A missing source is not an error: the render ends and the owner is asked to run the pipeline
    // again.
    if (!cachedSource) {
        watcher.cancel();
        running = false;
        emit forcePipelineRerun();
        return;
    }
    IHostAdapter* host = Host();
    if (!host || !pGenFilter->filter) throw RenderException();
    const boost::shared_ptr<RenderStage<unsigned char>> stage = stages[stageCursor];
    const PixelOrganization organization = cachedSource->Organization();
    const IntRect sourceBounds = cachedSource->Bounds();

    IntRect input(0, 0, 0, 0);
    Vector2<int> renderSize = renderRect.Size();
    stage->InputAreaDesired(sourceBounds, renderSelection, &renderParameters, renderSize, input);
    // A stage may ask for more than was read; only pixels inside the cached source can be
    // supplied.
    input.Intersect(sourceBounds);
    if (!input.IsEmpty()) {
        AllocateImageIfNecessary(stageInput, organization, input);
        // The stage gets a buffer of its own, so cachedSource keeps the unfiltered pixels that
        // Finish lays around the result.
        if (input == sourceBounds) {
            KvImageUtils::CopyRegion(*cachedSource, *stageInput, input);
        } else {
            OnlyOnce guard;
            if (guard.Outermost())
                host->ReadScaledInputPixels(stageInput->buffer, renderRect.Size(), IHostAdapter::HOST_SCALE_FAST)
                    .ThrowIfNotSucceeded();
        }
        renderParameters.input = stageInput;
        // Ties the render to the view its input came from; Finish compares the two serials.
        sourceSerial = geometrySerial;
    } else {
        renderParameters.input.reset();
    }

    IntRect output;
    pGenFilter->filter->OutputAreaDesired(renderSelection, parameterSnapshot, output);
    output.Intersect(sourceBounds);
    // If the area and layout are unchanged, the image and its pixels are kept, so a later stage
    // finds what the earlier one wrote there.
    AllocateImageIfNecessary(renderParameters.output, organization, output);

    tasks = stage->DivideIntoTasks(QThread::idealThreadCount(), &renderParameters);
    // Each task gets its own progress cell, which Progress() looks for on the GUI thread.
    for (auto& task : tasks) task->SetProgress(boost::make_shared<RenderStageTaskProgress>());

    // The reducer gives the same total in any order, so results need not be sorted.
    // SequentialReduce lets one thread at a time call it, so the total needs no lock.
    future = QtConcurrent::mappedReduced<KvResult>(QThreadPool::globalInstance(), tasks, PreviewProcessTask(),
                                                   PreviewReduceTaskResults,
                                                   QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    stageLaunched = true;
    watcher.setFuture(future);

    // A stage's weight counts as finished only when the next one is launched. For the first stage
    // currentWeight is still 0.
    finishedWeight += currentWeight;
    currentWeight = stage->StageProgress(&renderParameters);
    ++stageCursor;
}

void PreviewTile::Finish()
{
    // Cleared first, so that every early return below leaves the tile idle.
    running = false;
    if (stageLaunched) {
        if (watcher.isCanceled() || future.isCanceled()) return;
        if (future.isFinished()) {
            const KvResult total = future.resultCount() > 0 ? future.result() : KvResult(KV_RESULT_SUCCESS);
            if (total.code == KV_RESULT_OUT_OF_MEMORY || total.code == KV_RESULT_GENERAL_ERROR) {
                ReportError(total);
                return;
            }
            // A task stopped by the abort flag although the render was not cancelled: its square is
            // unfinished, so nothing is shown.
            if (total.code == KV_RESULT_ABORTED) return;
        }
    }
    // The view or the source changed during the render. The processed pixmap stays stale, and
    // GetProcessedPixmap keeps returning null.
    if (geometrySerial != sourceSerial) return;
    if (!cachedSource) return;

    AllocateImageIfNecessary(displayImage, cachedSource->Organization(), cachedSource->Bounds());
    const boost::shared_ptr<Image<unsigned char>> output = renderParameters.output;
    // The source goes down first where the output does not cover it. With a source spanning
    // columns 0..100 and an output of 20..60, the columns outside 20..60 show unfiltered pixels.
    // With equal bounds the copy would be overwritten completely, so it is skipped.
    if (!output || output->Bounds() != cachedSource->Bounds())
        KvImageUtils::CopyRegion(*cachedSource, *displayImage, cachedSource->Bounds());
    if (output) KvImageUtils::CopyRegion(*output, *displayImage, output->Bounds());
    GetPixmapForDisplay(displayImage, processedPixmap, displayRegion);
    // Must precede the signal, so that a slot asking for the processed pixmap gets it instead of
    // null.
    processedPixmapStale = false;
    emit processDone();
}

void PreviewTile::ReportError(KvResult code)
{
    // One message per render; StartProcessing clears the flag.
    if (errorReported) return;
    errorReported = true;
    emit renderingError(PreviewErrorException(code));
}

void PreviewTile::OnFutureCanceled()
{
    // Only the cancellation of the stage now under way ends the render; a late one of an earlier render does not.
    if (stageLaunched && !future.isCanceled()) return;
    running = false;
    // With the cursor at the end, no further stage of this render can be prepared.
    stageCursor = stages.size();
}

bool PreviewTile::Cancel()
{
    if (!isRunning()) return true;
    abortTester.Set(1);
    watcher.cancel();
    return false;
}

void PreviewTile::CancelFromError()
{
    watcher.cancel();
    // While tasks are still going, running stays set and the watcher's later signals clear it.
    if (!watcher.isRunning()) running = false;
}

bool PreviewTile::isRunning() const { return running || watcher.isRunning(); }

double PreviewTile::Progress() const
{
    // The slowest task stands for the whole stage. In the second of two stages of weight 1, with
    // tasks at 0.5 and 0.9, the result is (1 + 0.5) / 2 = 0.75. Sinks of another type are passed
    // over.
    double m = 1.0;
    for (const auto& task : tasks) {
        const boost::shared_ptr<ProgressUpdateSink> sink = task->Progress();
        if (auto* cell = dynamic_cast<RenderStageTaskProgress*>(sink.get())) m = std::min(m, cell->Fraction());
    }
    // Covers the time before the first render as well as stages without weight, where the division
    // would fail.
    if (!(totalWeight > 0)) return 0.0;
    return (finishedWeight + m) / totalWeight;
}

void PreviewTile::GetPixmapForDisplay(boost::shared_ptr<Image<unsigned char>>& image, QPixmap& target,
                                      QRectF& region)
{
    if (!image) {
        target = QPixmap();
        return;
    }
    IHostAdapter* host = Host();
    if (!host) throw RenderException();

    // 1. The display takes RGB; gray and every other layout are converted first.
    boost::shared_ptr<Image<unsigned char>> rgb = image;
    const PixelOrganization source = image->Organization();
    if (!(source.space == COLOR_SPACE_RGB && source.colorChannels == 3)) {
        const PixelOrganization o = PixelOrganization::Make(COLOR_SPACE_RGB, 3, source.hasAlpha);
        rgb = boost::make_shared<Image<unsigned char>>(o, image->Bounds());
        ToRGB(*image, *rgb);
    }
    const PixelOrganization organization = rgb->Organization();

    // 2. The part of the preview to build.
    IntRect targetRect(static_cast<int>(region.x()), static_cast<int>(region.y()),
                       static_cast<int>(region.x() + region.width()), static_cast<int>(region.y() + region.height()));
    // The scaled image covers just this part of the preview. The ScaleImage calls still receive
    // the full render and preview rectangles, which fix the scale and alignment.
    targetRect.Intersect(previewRect);
    AllocateImageIfNecessary(scaledDisplayImage, organization, targetRect);
    if (!scaledDisplayImage) {
        target = QPixmap();
        return;
    }
    Image<unsigned char>& scaled = *scaledDisplayImage;
    const int w = scaled.Width();
    const int h = scaled.Height();

    if (organization.hasAlpha) {
        // 3. Scaled first, corrected at preview size into 32-bit words.
        KvImageUtils::ScaleImage<unsigned char>(scaled, *rgb, renderRect, previewRect,
                                                KvImageUtils::SCALE_NEAREST_SHIFT);
        // Four bytes per pixel without row padding, matching the w * 4 stride below; 300 x 200
        // pixels take 240000 bytes. The QImage only wraps this buffer, so the pixmap has to be
        // built before the vector goes out of scope.
        std::vector<unsigned char> words(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
        host->ColorCorrect(&scaled, words.data());
        const QImage wrapped(words.data(), w, h, w * 4, QImage::Format_ARGB32);
        target = QPixmap::fromImage(wrapped);
    } else {
        // 4. Corrected at render size, scaled afterwards.
        AllocateImageIfNecessary(correctedCopy, organization, rgb->Bounds());
        // The correction below changes the pixels in place, and rgb may be cachedSource itself,
        // which later renders still need uncorrected.
        KvImageUtils::CopyRegion(*rgb, *correctedCopy, rgb->Bounds());
        host->ColorCorrect(correctedCopy.get(), nullptr);
        KvImageUtils::ScaleImage<unsigned char>(scaled, *correctedCopy, renderRect, previewRect,
                                                KvImageUtils::SCALE_NEAREST_SHIFT);
        // The row length is passed explicitly because QImage would otherwise assume rows aligned
        // to 4 bytes, which 3-byte pixels need not satisfy.
        const QImage wrapped(scaled.buffer.data, w, h, scaled.buffer.rowBytes, QImage::Format_RGB888);
        target = QPixmap::fromImage(wrapped);
    }
}
