// The standalone adapter's pixels, mask, colours, scaled reads and fixed answers.
#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/KvColorUtil.h"
#include "framework/BaseGraphicsApplication.h"
#include "image/KvImageUtilsPixels.h"
#include "preview/ImageResize.h"
#include "standalone/DisplayColorCorrection.h"
#include "standalone/ImageIO.h"
#include "standalone/StandaloneHostAdapter.h"
#include "standalone/StandaloneHostWindow.h"

namespace {

// Describes the pixels as RGB with three colour channels; only a count of exactly 4 sets the last
// argument.
PixelOrganization OrganizationFor(int channels) { return PixelOrganization::Make(COLOR_SPACE_RGB, 3, channels == 4); }

// Copies the pixels that lie inside both buffers, row by row at the same coordinates. The two must have the same
// pixel size.
void CopyOverlap(const KvImageBuffer& from, KvImageBuffer& to)
{
    // If `from` spans columns 0 to 100 and `to` spans 50 to 150, columns 50 to 99 are copied: 50
    // pixels, or 300 bytes a row at 6 bytes a pixel. Whatever lies outside the overlap keeps its
    // old content in `to`.
    const IntRect r = from.bounds.Intersection(to.bounds);
    if (r.IsEmpty()) return;
    const size_t bytes = static_cast<size_t>(r.Width()) * static_cast<size_t>(to.pixelBytes);
    for (int y = r.top; y < r.bottom; ++y) std::memcpy(to.PixelAddress(r.left, y), from.PixelAddress(r.left, y), bytes);
}

// The view shares the buffer's memory and does not keep it alive, so the buffer must outlive the
// view. T has to match the buffer's bytes per sample; the callers check that first.
template <typename T>
boost::shared_ptr<Image<T>> ViewOf(const KvImageBuffer& buffer, const PixelOrganization& organization)
{
    return boost::make_shared<Image<T>>(organization, buffer.data, buffer.rowBytes, buffer.bounds);
}

// Scales the whole of `source` onto the target rectangle, of which `destination` receives its part.
template <typename T>
void ScaleWhole(boost::shared_ptr<Image<T>> destination, const boost::shared_ptr<Image<T>>& source,
                const IntRect& target, KvImageUtils::Interpolation interpolation)
{
    ImageResize::ScaleTileJobs<T> jobs = ImageResize::GetTileDataForScaling<T>(
        destination, source, source->Bounds(), target, interpolation, QThread::idealThreadCount());
    // Callers use the destination straight after this call, so it must not return before every
    // tile is finished.
    ImageResize::ScaleImage_Threaded<T>(jobs);
}

}  // namespace

const char* const StandaloneHostAdapter::DisplayProfileKey = "Display Profile";

QString StandaloneHostAdapter::StandaloneBundleIdentifier() { return QStringLiteral("com.kelvora.silvane3"); }

// ---- Fixed answers ----

QString StandaloneHostAdapter::GetGeneralFilterDir() { return QCoreApplication::applicationDirPath(); }

QString StandaloneHostAdapter::GetSupportFilesDir() { return BaseGraphicsApplication::AppDataFolder(); }

QString StandaloneHostAdapter::GetHostBundleIdentifier() { return StandaloneBundleIdentifier(); }

bool StandaloneHostAdapter::MaskExists() { return false; }
bool StandaloneHostAdapter::OutputOnNewLayerAvailable() { return false; }
bool StandaloneHostAdapter::AutoSelecting() { return false; }
bool StandaloneHostAdapter::ApplyingInNewLayer() { return false; }
bool StandaloneHostAdapter::Scripted() { return false; }
bool StandaloneHostAdapter::isStandAlone() { return true; }

// Pixel memory comes from the program's own hooks, never from the adapter.
void* StandaloneHostAdapter::AllocateMemoryBlock(uint32_t) { return nullptr; }
// AllocateMemoryBlock hands out nothing, so there is nothing to release.
void StandaloneHostAdapter::FreeMemoryBlock(void*) {}

// Writes three components only; a fourth element, if the caller has one, is left as it was.
void StandaloneHostAdapter::GetForegroundColor(ColorSpace& space, short* components)
{
    space = COLOR_SPACE_RGB;
    components[0] = components[1] = components[2] = 170;
}

void StandaloneHostAdapter::GetBackgroundColor(ColorSpace& space, short* components)
{
    space = COLOR_SPACE_RGB;
    components[0] = components[1] = components[2] = 85;
}

QWidget* StandaloneHostAdapter::GetHostWindow() { return hostWindow; }

void* StandaloneHostAdapter::GetHostWindowID()
{
    // winId() creates the native window if the widget has none yet, so this call can have a side
    // effect and belongs on the GUI thread.
    if (!hostWindow) return nullptr;
    return reinterpret_cast<void*>(hostWindow->winId());
}

// ---- The current image ----

int StandaloneHostAdapter::GetBytesPerChannel() { return Current().bytesPerSample; }

IntRect StandaloneHostAdapter::GetDocumentArea() { return Current().area; }

IntRect StandaloneHostAdapter::GetLayerArea() { return Current().area; }

// With no selection and a single layer, document, layer and selection all cover the same
// rectangle, the bounds of the loaded file.
IntRect StandaloneHostAdapter::GetSelectionBoundingBox() { return Current().area; }

QString StandaloneHostAdapter::GetDocumentName() { return Current().documentName; }

// Before the first load the published channel count is 0, which yields the three-channel
// description.
PixelOrganization StandaloneHostAdapter::GetInputOrganization() { return OrganizationFor(Current().channels); }

// ---- Pixels ----

KvResult StandaloneHostAdapter::ReadInputPixels(KvImageBuffer& buffer)
{
    if (!sourceBuffer) return KvResult(KV_RESULT_GENERAL_ERROR);
    // A buffer of another layout would be written past its rows.
    if (buffer.pixelBytes != sourceBuffer->pixelBytes) return KvResult(KV_RESULT_GENERAL_ERROR);
    // Parts of the buffer that reach beyond the image are not filled, so the caller sees its own
    // earlier content there.
    CopyOverlap(*sourceBuffer, buffer);
    return KvResult(KV_RESULT_SUCCESS);
}

// Collects the result block by block in the file's output buffer; nothing reaches the disk until
// SaveCurrentImage. Blocks may come in any order, and where they overlap the later one wins.
KvResult StandaloneHostAdapter::WriteOutputPixels(const KvImageBuffer& buffer)
{
    if (!currentImage || !sourceBuffer) return KvResult(KV_RESULT_GENERAL_ERROR);
    boost::shared_ptr<KvImageBuffer> output;
    try {
        output = currentImage->GetoutputKvImageBuffer();
    } catch (...) {
        // Any exception while getting the output buffer is reported as lack of memory.
        return KvResult(KV_RESULT_OUT_OF_MEMORY);
    }
    if (!output) return KvResult(KV_RESULT_OUT_OF_MEMORY);
    // A new output buffer holds whatever the heap held: it starts as the input, so that a pixel no block
    // writes is saved as it was read.
    if (primedOutput.lock() != output) {
        if (output->pixelBytes != sourceBuffer->pixelBytes) return KvResult(KV_RESULT_GENERAL_ERROR);
        CopyOverlap(*sourceBuffer, *output);
        primedOutput = output;
    }
    if (buffer.pixelBytes != output->pixelBytes) return KvResult(KV_RESULT_GENERAL_ERROR);
    CopyOverlap(buffer, *output);
    return KvResult(KV_RESULT_SUCCESS);
}

// Answers as if everything were selected: each sample within the mask's own bounds gets the full
// value, 255 at 8 bits and 32768 at 16 bits. The requested area plays no part.
KvResult StandaloneHostAdapter::ReadMaskPixels(const IntRect&, KvImageBuffer& mask)
{
    const IntRect& b = mask.bounds;
    // The depth is checked before the bounds, so an unsupported depth fails even for an empty
    // mask.
    if (mask.bytesPerSample != 1 && mask.bytesPerSample != 2) return KvResult(KV_RESULT_GENERAL_ERROR);
    if (b.IsEmpty()) return KvResult(KV_RESULT_SUCCESS);
    const size_t samples = static_cast<size_t>(b.Width()) * static_cast<size_t>(mask.channels);
    for (int y = b.top; y < b.bottom; ++y) {
        unsigned char* row = mask.PixelAddress(b.left, y);
        if (mask.bytesPerSample == 1) {
            std::memset(row, 255, samples);
        } else {
            const uint16_t full = 32768;
            // Copying the bytes avoids any demand on the alignment of the row.
            for (size_t i = 0; i < samples; ++i) std::memcpy(row + 2 * i, &full, sizeof full);
        }
    }
    return KvResult(KV_RESULT_SUCCESS);
}

// Fills the image with its part of the document scaled to scaledSize. The source is a pyramid
// level when one is finished and fits the target, otherwise the full 8-bit copy. Either is mapped
// whole onto the target, so the position of a pixel does not depend on which was used.
KvResult StandaloneHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& scaledSize,
                                                      Interpolation hint)
{
    if (image.Bounds().IsEmpty()) return KvResult(KV_RESULT_SUCCESS);
    IntRect target(0, 0, scaledSize.x, scaledSize.y);
    try {
        boost::shared_ptr<Image<unsigned char>> source;
        if (pyramid.finishedLevels > 0) source = pyramid.getImage(target);
        if (!source) {
            // A 16-bit file loaded outside the dialog has no 8-bit copy yet.
            if (!byteSource) GetSourceByteImageUnscaled(byteSource);
            source = byteSource;
        }
        if (!source || source->SamplesPerPixel() != image.SamplesPerPixel()) return KvResult(KV_RESULT_GENERAL_ERROR);
        // The view lies over the caller's own pixels, so scaling writes straight into `image`.
        boost::shared_ptr<Image<unsigned char>> view = ViewOf<unsigned char>(image.buffer, image.Organization());
        if (hint == HOST_SCALE_FAST)
            ImageResize::ScalePreviewImage(view, source, source->Bounds(), target);
        else if (hint == HOST_SCALE_QUALITY)
            ScaleWhole<unsigned char>(view, source, target, KvImageUtils::SCALE_LANCZOS_ADAPTIVE);
    } catch (const std::bad_alloc&) {
        return KvResult(KV_RESULT_OUT_OF_MEMORY);
    }
    return KvResult(KV_RESULT_SUCCESS);
}

// Scales from the file's own pixels and never from the pyramid, so 16-bit data keeps its depth up
// to the last step. The hint is ignored: the tent filter is used in each case.
KvResult StandaloneHostAdapter::ReadScaledInputPixels(KvImageBuffer& buffer, const Vector2<int>& scaledSize,
                                                      Interpolation)
{
    if (!sourceBuffer) return KvResult(KV_RESULT_GENERAL_ERROR);
    if (buffer.channels != sourceBuffer->channels) return KvResult(KV_RESULT_GENERAL_ERROR);
    if (buffer.bounds.IsEmpty()) return KvResult(KV_RESULT_SUCCESS);
    const IntRect target(0, 0, scaledSize.x, scaledSize.y);
    const PixelOrganization organization = OrganizationFor(sourceBuffer->channels);
    try {
        const int depth = sourceBuffer->bytesPerSample;
        // Accepted pairs of file and buffer depth are 8 to 8, 16 to 16 and 16 to 8 bits. An 8-bit
        // file is not widened to a 16-bit buffer and ends in the error branch.
        if (depth == 1 && buffer.bytesPerSample == 1) {
            ScaleWhole<unsigned char>(ViewOf<unsigned char>(buffer, organization),
                                      ViewOf<unsigned char>(*sourceBuffer, organization), target,
                                      KvImageUtils::SCALE_TENT);
        } else if (depth == 2 && buffer.bytesPerSample == 2) {
            ScaleWhole<unsigned short>(ViewOf<unsigned short>(buffer, organization),
                                       ViewOf<unsigned short>(*sourceBuffer, organization), target,
                                       KvImageUtils::SCALE_TENT);
        } else if (depth == 2 && buffer.bytesPerSample == 1) {
            // The preview's pipelines are 8-bit: scale at the file's depth, then bring the samples down to bytes.
            auto scaled = boost::make_shared<Image<unsigned short>>(organization, buffer.bounds);
            ScaleWhole<unsigned short>(scaled, ViewOf<unsigned short>(*sourceBuffer, organization), target,
                                       KvImageUtils::SCALE_TENT);
            boost::shared_ptr<Image<unsigned char>> view = ViewOf<unsigned char>(buffer, organization);
            KvImageUtils::CopyRegionToByte<unsigned short>(*scaled, *view);
        } else {
            return KvResult(KV_RESULT_GENERAL_ERROR);
        }
    } catch (const std::bad_alloc&) {
        return KvResult(KV_RESULT_OUT_OF_MEMORY);
    }
    return KvResult(KV_RESULT_SUCCESS);
}

void StandaloneHostAdapter::GetSourceByteImageUnscaled(boost::shared_ptr<Image<unsigned char>>& result)
{
    // Without a current image `result` keeps what it held, which may be null.
    if (sourceBuffer) ByteImageOf(sourceBuffer, result);
}

// `source` must not be null. Depths 1 and 2 differ in ownership: the first result shares the
// file's memory, so a change to one shows in the other, while the second is independent of the
// source.
void StandaloneHostAdapter::ByteImageOf(const boost::shared_ptr<KvImageBuffer>& source,
                                        boost::shared_ptr<Image<unsigned char>>& result)
{
    const PixelOrganization organization = OrganizationFor(source->channels);
    if (source->bytesPerSample == 1) {
        // A view of the file's pixels that keeps them alive as long as the view (the pyramid's level 0 and the
        // preview hold it beyond the next load).
        const boost::shared_ptr<KvImageBuffer> held = source;
        // The deleter carries `held`, so the pixel buffer lives at least until the last owner of
        // the view lets go.
        result.reset(new Image<unsigned char>(organization, source->data, source->rowBytes, source->bounds),
                     [held](Image<unsigned char>* image) { delete image; });
    } else if (source->bytesPerSample == 2) {
        auto copy = boost::make_shared<Image<unsigned char>>(organization, source->bounds);
        const Image<unsigned short> view(organization, source->data, source->rowBytes, source->bounds);
        KvImageUtils::CopyRegionToByte<unsigned short>(view, *copy);
        // Assigned only after the conversion, so running out of memory above leaves `result`
        // unchanged.
        result = copy;
    }
}

void StandaloneHostAdapter::SwapBytes0and2(QImage& image)
{
    // The loop steps 4 bytes a pixel, so images of another depth are left alone. Applying the swap
    // twice restores the original.
    if (image.depth() != 32) return;
    for (int y = 0; y < image.height(); ++y) {
        // The non-const scanLine() detaches a shared QImage, so other copies of the image keep
        // their byte order.
        unsigned char* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) std::swap(p[0], p[2]);
    }
}

// ---- Colours ----

void StandaloneHostAdapter::ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    if (from == to) {
        // Four values are copied whatever the colour space, so both arrays need room for four.
        std::copy(in, in + 4, out);
    } else if (from == COLOR_SPACE_RGB && to == COLOR_SPACE_GRAY) {
        // Adding 1 before dividing rounds the mean to the nearest integer: 10, 20 and 32 give 63 /
        // 3 = 21, where plain division would give 20.
        const short v = static_cast<short>((in[0] + in[1] + in[2] + 1) / 3);
        std::fill(out, out + 4, v);
    } else if (from == COLOR_SPACE_CMYK && to == COLOR_SPACE_RGB) {
        // The core keeps CMYK as 255 for no ink.
        double inks[4];
        // Inverts to an ink fraction: 255 becomes 0.0, 51 becomes 0.8 and 0 becomes 1.0.
        for (int i = 0; i < 4; ++i) inks[i] = (255 - in[i]) / 255.0;
        double rgb[3];
        KvColorUtil::CMYKtoRGB(inks, rgb);
        // The cast truncates, so a component of 0.5 gives 127.5 and is stored as 127.
        for (int i = 0; i < 3; ++i) out[i] = static_cast<short>(255 * rgb[i]);
        out[3] = 255;
    }
}

// Returns 0 when a colour was chosen and 1 when the dialog was cancelled; on cancel `space` and
// `components` stay as they were. Blocks until the dialog closes.
int StandaloneHostAdapter::PickColor(ColorSpace& space, short* components)
{
    // QColor turns invalid when a level is outside 0 to 255, so 300 becomes 255 and -5 becomes 0
    // before the dialog opens.
    auto level = [](short v) { return std::clamp<int>(v, 0, 255); };
    const QColor initial(level(components[0]), level(components[1]), level(components[2]));
    const QColor chosen = QColorDialog::getColor(initial, QApplication::activeWindow());
    if (!chosen.isValid()) return 1;
    space = COLOR_SPACE_RGB;
    components[0] = static_cast<short>(chosen.red());
    components[1] = static_cast<short>(chosen.green());
    components[2] = static_cast<short>(chosen.blue());
    return 0;
}

void StandaloneHostAdapter::ColorCorrect(Image<unsigned char>* image, unsigned char* display)
{
    if (!image) return;
    // Uses the profile of the file loaded last. It is not among the values published under the
    // lock, so this call belongs on the GUI thread.
    DisplayColorCorrection::Apply(profile, DisplayColorCorrection::DisplayProfile(), *image, display);
}
