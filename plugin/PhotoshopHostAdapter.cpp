/*
 * Lets the filters work on the host's document: pixels, mask, colours, host memory and scaled
 * previews. A pixel transfer fills in the current record, advances the host, copies the overlap
 * between the host's buffer and the caller's, then clears the requests and advances again. Colour
 * conversion, display correction and host memory can be asked for on worker threads, because
 * RunOnMainThread carries them to the thread that constructed the adapter and waits. Document area
 * and new-layer mode are answered from cached copies for the same reason. Scaled reads into an
 * Image prefer a finished pyramid level and otherwise read from the host at a reduced rate.
 */
#include "plugin/PhotoshopHostAdapter.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "framework/BaseGraphicsApplication.h"
#include "image/KvImageUtilsPixels.h"
#include "image/RenderExceptions.h"
#include "plugin/FilterGlobals.h"
#include "plugin/HostSuites.h"
#include "plugin/KvPhotoshopUtil.h"
#include "preview/ImageResize.h"

using namespace pluginapi;
namespace PU = KvPhotoshopUtil;

// From the address handed out to the host's buffer behind it: callers free by address, the host by
// buffer ID. It is touched only inside the two _Internal memory methods.
QMap<void*, AllocateMemoryParameters> PhotoshopHostAdapter::MemoryBlocksMap;

namespace {

// Atomic because worker threads read both through the static getters and RunOnMainThread.
std::atomic<QThread*> s_mainThread{nullptr};
std::atomic<IHostAdapter*> s_adapter{nullptr};

// Copies the overlap of two buffers of the same pixel layout, at most the smaller pixel size per pixel.
void CopyOverlap(const KvImageBuffer& from, KvImageBuffer& to)
{
    if (!from.data || !to.data) return;
    const IntRect overlap = from.bounds.Intersection(to.bounds);
    if (overlap.IsEmpty()) return;
    // The smaller size keeps each copy inside both pixels when the channel counts differ; surplus
    // channels of the target keep their contents.
    const size_t pixel = size_t(std::min(from.pixelBytes, to.pixelBytes));
    for (int y = overlap.top; y < overlap.bottom; ++y)
        for (int x = overlap.left; x < overlap.right; ++x) std::memcpy(to.PixelAddress(x, y), from.PixelAddress(x, y), pixel);
}

// Sets the first sample of each pixel. Only the first row is filled sample by sample; the others
// are copies of it, so any further channels repeat the first row too. T must have the buffer's
// sample size.
template <typename T>
void FillBuffer(KvImageBuffer& buffer, T value)
{
    const int width = buffer.bounds.Width(), height = buffer.bounds.Height();
    if (width <= 0 || height <= 0 || !buffer.data) return;
    T* first = reinterpret_cast<T*>(buffer.data);
    for (int x = 0; x < width; ++x) first[size_t(x) * size_t(buffer.pixelStep)] = value;
    const size_t rowLength = size_t(width) * size_t(buffer.pixelBytes);
    for (int y = 1; y < height; ++y) std::memcpy(buffer.data + size_t(y) * size_t(buffer.rowBytes), buffer.data, rowLength);
}

// A shared pointer that does not own: the core's scaling takes images by shared pointer.
template <typename T>
boost::shared_ptr<Image<T>> Unowned(Image<T>* image)
{
    // The deleter does nothing, so the image has to outlive every copy of this pointer.
    return boost::shared_ptr<Image<T>>(image, [](Image<T>*) {});
}

// Asks the dynamic loader which module contains this very function, which gives the plug-in's own
// folder rather than that of the host's executable. Empty when the loader cannot tell.
QString ModuleFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace

PhotoshopHostAdapter::PhotoshopHostAdapter()
{
    imagePyramid.clear();
    // Whichever thread constructs the adapter becomes the one all host calls are sent to, so this
    // has to be the thread the host called on.
    s_mainThread = QThread::currentThread();
    s_adapter = static_cast<IHostAdapter*>(this);
    SetDocumentName();
    RefreshCachedValues();
}

PhotoshopHostAdapter::~PhotoshopHostAdapter()
{
    // The pyramid goes first, while the thread is still registered: a worker finishing its last
    // job can then still hand a call over.
    DestroyImagePyramid();
    s_adapter = nullptr;
    s_mainThread = nullptr;
}

IHostAdapter* PhotoshopHostAdapter::RegisteredAdapter() { return s_adapter.load(); }
QThread* PhotoshopHostAdapter::MainThread() { return s_mainThread.load(); }

// Copies values that workers ask for out of the record and the globals. Without a record the area
// keeps its former value, whereas without globals the flag becomes false. A later change in either
// shows only after another call.
void PhotoshopHostAdapter::RefreshCachedValues()
{
    if (gFilterRecord) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        cachedDocumentArea = PU::DocumentArea();
    }
    cachedApplyingInNewLayer = gFilterGlobals && gFilterGlobals->applyingInNewLayer;
}

// Runs the operation on the host's thread and returns when it is done, so arguments and results
// may live on the caller's stack. The host's thread must be processing events meanwhile, or the
// caller waits on.
template <typename Operation>
void PhotoshopHostAdapter::RunOnMainThread(Operation operation)
{
    QThread* main = s_mainThread.load();
    // A blocking queued call to one's own thread would never return, so the operation runs
    // directly there, and also when no adapter thread is registered.
    if (!main || QThread::currentThread() == main) {
        operation();
        return;
    }
    // A pool thread that waits for the host's thread gives its place in the pool back meanwhile: the host's
    // thread may itself be waiting for pool work (Qt scales images on the pool while painting), and with every
    // pool thread waiting here neither side would move.
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool pooled = pool->contains(QThread::currentThread());
    // Only a pool thread holds a place; releasing one for another thread would upset the pool's
    // count.
    if (pooled) pool->releaseThread();
    // The hand-over orders both sides' memory in C++ terms too (Qt's own waiting is opaque to race checkers).
    std::atomic<int> handOver{1};
    handOver.store(1, std::memory_order_release);
    // Capturing by reference works because this call blocks until the lambda has finished.
    QMetaObject::invokeMethod(
        this,
        [&operation, &handOver] {
            (void)handOver.load(std::memory_order_acquire);
            operation();
            handOver.store(2, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    (void)handOver.load(std::memory_order_acquire);
    // Balances releaseThread above; without it the pool would go on running one thread too many.
    if (pooled) pool->reserveThread();
}

// ---- Folders and identity -----------------------------------------------------------------------------

QString PhotoshopHostAdapter::GetGeneralFilterDir() { return ModuleFolder(); }

QString PhotoshopHostAdapter::GetSupportFilesDir()
{
    const QString folder = ModuleFolder();
    return folder.isEmpty() ? folder : QDir(folder).filePath(QStringLiteral("SharedSupport"));
}

QString PhotoshopHostAdapter::GetHostBundleIdentifier() { return BaseGraphicsApplication::GetPhotoshopFilterBundleIdentifier(); }

// ---- Geometry -------------------------------------------------------------------------------------------

int PhotoshopHostAdapter::GetBytesPerChannel() { return PU::BytesPerChannel(); }

IntRect PhotoshopHostAdapter::GetDocumentArea()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    return cachedDocumentArea;
}

QString PhotoshopHostAdapter::GetDocumentName() { return documentName; }
IntRect PhotoshopHostAdapter::GetLayerArea() { return PU::LayerArea(); }
IntRect PhotoshopHostAdapter::GetSelectionBoundingBox() { return PU::SelectionBoundingBox(); }
bool PhotoshopHostAdapter::MaskExists() { return gFilterGlobals && gFilterGlobals->wholeMask; }
PixelOrganization PhotoshopHostAdapter::GetInputOrganization() { return PU::InputOrganization(); }
void* PhotoshopHostAdapter::GetHostWindowID() { return PU::GetHostWindowID(); }
QWidget* PhotoshopHostAdapter::GetHostWindow() { return hostWindow; }

// Fetches the title from the host as a handle with UTF-16 text. The name stays empty when a suite
// or callback is absent, the property fails or the length is out of range.
void PhotoshopHostAdapter::SetDocumentName()
{
    QString name;
    FilterRecord* r = gFilterRecord;
    if (r && s_PSHandleSuite && r->handleProcs && r->propertyProcs && r->propertyProcs->getPropertyProc) {
        Handle handle = nullptr;
        if (r->propertyProcs->getPropertyProc(kHostSignatureEditor, kPropertyDocumentName, 0, nullptr, &handle) == 0 &&
            handle) {
            const int units = s_PSHandleSuite->getSize(handle) / 2;
            // The size includes the terminator, so 2 units are one character and 256 units are
            // 255; the terminator is dropped below.
            if (units >= 2 && units <= 256) {
                if (const void* text = s_PSHandleSuite->lock(handle, 0)) {
                    name = QString::fromUtf16(static_cast<const char16_t*>(text), units - 1);
                    s_PSHandleSuite->unlock(handle);
                }
            }
            // Done whether or not the text could be used, since the handle is the caller's to give
            // back once the property call has succeeded.
            s_PSHandleSuite->dispose(handle);
        }
    }
    documentName = name;
}

// ---- Pixels ---------------------------------------------------------------------------------------------

KvResult PhotoshopHostAdapter::ReadHostInput(KvImageBuffer& buffer, const IntRect& rect, int rate, bool toBytes)
{
    FilterRecord* r = gFilterRecord;
    // Starts from empty requests, so that no rectangle of an earlier transfer is served along with
    // this one.
    PU::ClearImageRequests();
    r->inLoPlane = 0;
    r->inHiPlane = int16(PU::InputChannels() - 1);
    // The rate is 16.16 fixed point: 3 becomes 196608. With a rate above 1, rect is counted in
    // reduced pixels, not in document pixels.
    r->inputRate = Fixed(rate) << 16;
    PU::SetInRect(rect);
    int rc = PU::SafeAdvanceState();
    if (rc != 0) return PU::MapRequestResult(rc);
    const int depth = PU::BytesPerChannel();
    if (toBytes && depth != 1 && depth != 2) {
        PU::ClearImageRequests();
        return -1;
    }
    // A view of the host's memory, to be used before the next advance. Without data its bounds are
    // empty, so nothing is copied below.
    KvImageBuffer host(static_cast<unsigned char*>(r->inData), r->inRowBytes, depth, PU::InputChannels(),
                       r->inData ? PU::GetInRect() : IntRect());
    // Wide samples are narrowed one by one; in the other cases the bytes can be copied as they
    // are.
    if (toBytes && depth == 2) {
        const IntRect overlap = host.bounds.Intersection(buffer.bounds);
        const int samples = std::min(host.channels, buffer.channels);
        for (int y = overlap.top; y < overlap.bottom; ++y)
            for (int x = overlap.left; x < overlap.right; ++x) {
                const auto* from = reinterpret_cast<const unsigned short*>(host.PixelAddress(x, y));
                unsigned char* to = buffer.PixelAddress(x, y);
                for (int c = 0; c < samples; ++c) to[c] = KvImageUtils::SampleToByte(from[c]);
            }
    } else {
        CopyOverlap(host, buffer);
    }
    PU::ClearImageRequests();
    rc = PU::SafeAdvanceState();
    return PU::MapRequestResult(rc);
}

KvResult PhotoshopHostAdapter::ReadInputPixelsAdvanceState(KvImageBuffer& buffer, int rate)
{
    return ReadHostInput(buffer, buffer.bounds, rate, false);
}

KvResult PhotoshopHostAdapter::ReadInputPixelsAdvanceState(Image<unsigned char>& image, int rate)
{
    return ReadHostInput(image.buffer, image.Bounds(), rate, true);
}

// Here the first advance makes the host supply an output buffer for the rectangle, and the second,
// after the copy, lets it take the pixels over. An error from the first ends the transfer before
// anything is written.
KvResult PhotoshopHostAdapter::WriteOutputPixelsAdvanceState(const KvImageBuffer& buffer)
{
    FilterRecord* r = gFilterRecord;
    PU::ClearImageRequests();
    r->outLoPlane = 0;
    r->outHiPlane = int16(PU::OutputChannels() - 1);
    PU::SetOutRect(buffer.bounds);
    int rc = PU::SafeAdvanceState();
    if (rc != 0) return PU::MapRequestResult(rc);
    KvImageBuffer host(static_cast<unsigned char*>(r->outData), r->outRowBytes, PU::BytesPerChannel(),
                       PU::OutputChannels(), r->outData ? PU::GetOutRect() : IntRect());
    CopyOverlap(buffer, host);
    PU::ClearImageRequests();
    rc = PU::SafeAdvanceState();
    return PU::MapRequestResult(rc);
}

KvResult PhotoshopHostAdapter::ReadInputPixels(KvImageBuffer& buffer) { return ReadInputPixelsAdvanceState(buffer, 1); }
KvResult PhotoshopHostAdapter::WriteOutputPixels(const KvImageBuffer& buffer) { return WriteOutputPixelsAdvanceState(buffer); }

// Gives the selection as 8-bit or 16-bit samples. Returns 0 when the buffer has been filled and
// -1, before writing to it, when the sample sizes do not fit.
KvResult PhotoshopHostAdapter::ReadMaskPixels(const IntRect& area, KvImageBuffer& buffer)
{
    const KvImageBuffer* mask = gFilterGlobals ? gFilterGlobals->wholeMask : nullptr;
    if (!mask) {
        // Without a mask everything counts as selected: 255 in 8 bits, 0x8000 in 16 bits, where
        // the host's range ends at 32768. The entire buffer is filled, whatever the area.
        if (buffer.bytesPerSample == 1) return FillBuffer<unsigned char>(buffer, 255), 0;
        if (buffer.bytesPerSample == 2) return FillBuffer<unsigned short>(buffer, 0x8000), 0;
        return -1;
    }
    const int depth = PU::BytesPerChannel();
    const bool convert = buffer.bytesPerSample == 1 && depth == 2;
    if (buffer.bytesPerSample != 1 && buffer.bytesPerSample != 2) return -1;
    // Samples are narrowed but never widened, so a 16-bit buffer needs a 16-bit document.
    if (buffer.bytesPerSample == 2 && depth != 2) return -1;
    if (buffer.bytesPerSample == 1 && depth != 1 && depth != 2) return -1;
    // Outside the whole mask nothing is selected: the mask's bounds are the selected part's bounding box.
    const IntRect asked = area.Intersection(buffer.bounds);
    // Zeroes come first and the mask is laid over them. For asked columns 0 to 100 and a mask from
    // 20 to 60, columns 0 to 19 and 60 to 99 remain 0. Pixels of the buffer outside the area are
    // not touched.
    for (int y = asked.top; y < asked.bottom; ++y)
        std::memset(buffer.PixelAddress(asked.left, y), 0, size_t(asked.Width()) * size_t(buffer.pixelBytes));
    const IntRect common = asked.Intersection(mask->bounds);
    for (int y = common.top; y < common.bottom; ++y) {
        if (convert) {
            const auto* from = reinterpret_cast<const unsigned short*>(mask->PixelAddress(common.left, y));
            unsigned char* to = buffer.PixelAddress(common.left, y);
            for (int x = 0; x < common.Width(); ++x)
                to[size_t(x) * size_t(buffer.pixelStep)] = KvImageUtils::SampleToByte(from[size_t(x) * size_t(mask->pixelStep)]);
        } else {
            std::memcpy(buffer.PixelAddress(common.left, y), mask->PixelAddress(common.left, y),
                        size_t(common.Width()) * size_t(buffer.pixelBytes));
        }
    }
    return 0;
}

// ---- Abort and progress -------------------------------------------------------------------------------

bool PhotoshopHostAdapter::CheckAbort() { return gFilterRecord->abortProc() != 0; }

void PhotoshopHostAdapter::UpdateProgress(double fraction)
{
    // The host counts in thousandths, so 0.25 is reported as 250 of 1000.
    gFilterRecord->progressProc(int32(1000.0 * fraction), 1000);
}

// ---- Colours ----------------------------------------------------------------------------------------------

void PhotoshopHostAdapter::ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    // The parameters are passed by pointer to this local, which outlives the call because
    // RunOnMainThread waits. Both arrays need room for four components.
    ColorConversionParameters conversion{from, in, to, out};
    RunOnMainThread([this, &conversion] { _InternalConvertColor(&conversion); });
}

void PhotoshopHostAdapter::_InternalConvertColor(void* parameters)
{
    auto* c = static_cast<ColorConversionParameters*>(parameters);
    // Outside a selector call there is no host to ask, so the four components go through
    // unconverted.
    if (!gFilterRecord) {
        std::copy(c->source, c->source + 4, c->result);
        return;
    }
    PU::Convert_Color(short(PU::PixelOrgSpaceToColorServicesSpace(c->sourceSpace)), c->source,
                      short(PU::PixelOrgSpaceToColorServicesSpace(c->resultSpace)), c->result);
}

// Shows the host's colour picker, starting from the given colour. Returns 0 with space and
// components replaced, 1 when the picker gave no colour, and -1 when the choice could not be
// converted; the last two leave both arguments as they were.
int PhotoshopHostAdapter::PickColor(ColorSpace& space, short* components)
{
    ColorServicesInfo info;
    std::memset(&info, 0, sizeof info);
    info.infoSize = int32(sizeof(ColorServicesInfo));
    info.selector = kColorServicesChooseColor;
    info.sourceSpace = int16(PU::PixelOrgSpaceToColorServicesSpace(space));
    info.resultSpace = kColorSpaceChosenByUser;
    for (int i = 0; i < 4; ++i) info.colorComponents[i] = components[i];
    info.selectorParameter.pickerPrompt = nullptr;

    // Remembered before the host's picker opens, so that the plug-in's own dialog becomes the
    // active window again afterwards, chosen or not.
    QWidget* modal = QApplication::activeModalWidget();
    const int rc = PU::SafeColorServices(&info);
    if (modal) modal->activateWindow();
    if (rc != 0) return 1;
    const int chosen = info.resultSpace;
    // A choice in one of these four spaces is turned into RGB by a second call, which reuses the
    // record: the chosen space becomes the source and the components are already in place. Other
    // spaces are returned as chosen.
    if (chosen == kColorSpaceHSB || chosen == kColorSpaceLab || chosen == kColorSpaceHSL || chosen == kColorSpaceXYZ) {
        info.selector = kColorServicesConvertColor;
        info.sourceSpace = int16(chosen);
        info.resultSpace = kColorSpaceRGB;
        info.selectorParameter.value = 0;
        if (PU::SafeColorServices(&info) != 0) return -1;
    }
    space = PU::ColorServicesSpaceToPixelOrgSpace(info.resultSpace);
    for (int i = 0; i < 4; ++i) components[i] = info.colorComponents[i];
    return 0;
}

void PhotoshopHostAdapter::GetForegroundColor(ColorSpace& space, short* components)
{
    unsigned char r, g, b;
    PU::GetForegroundColor(&r, &g, &b);
    space = COLOR_SPACE_RGB;
    components[0] = r;
    components[1] = g;
    components[2] = b;
}

void PhotoshopHostAdapter::GetBackgroundColor(ColorSpace& space, short* components)
{
    unsigned char r, g, b;
    PU::GetBackgroundColor(&r, &g, &b);
    space = COLOR_SPACE_RGB;
    components[0] = r;
    components[1] = g;
    components[2] = b;
}

void PhotoshopHostAdapter::ColorCorrect(Image<unsigned char>* image, unsigned char* display)
{
    RunOnMainThread([this, image, display] { _InternalColorCorrect(image, display); });
}

// Has the host draw the image into a bitmap as it would on screen, then copies the colours to
// display, or back into the image when display is null. If the host cannot draw, neither is
// changed.
void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage* image, UInt8* display)
{
    if (!image || !gFilterRecord || !gFilterRecord->displayPixels) return;
    const int w = image->Width(), h = image->Height();
    if (w <= 0 || h <= 0) return;
    // The bitmap is kept between calls and made anew only for another size. Its rectangle has
    // inclusive edges: a width of 200 is stored as right = 199, hence the + 1.
    if (displayBitmap.empty() || displayBitmapRect.right - displayBitmapRect.left + 1 != w ||
        displayBitmapRect.bottom - displayBitmapRect.top + 1 != h) {
        // Swapping with an empty vector frees the old memory before the new block is allocated, so
        // the two never exist together.
        std::vector<unsigned char>().swap(displayBitmap);
        displayBitmap.assign(size_t(w) * size_t(h) * 4, 0);
        displayBitmapRect = VRect{0, 0, h - 1, w - 1};
    }
    DisplayBitmap bitmap{displayBitmap.data(), w, h, w * 4};
    // The rectangles given to the host have exclusive edges, unlike displayBitmapRect.
    DisplayContext context{&bitmap, VRect{0, 0, h, w}};

    const PixelOrganization o = image->Organization();
    PixelMap map;
    std::memset(&map, 0, sizeof map);
    map.version = 0;
    map.bounds = VRect{0, 0, h, w};
    switch (o.space) {
    case COLOR_SPACE_CMYK: map.imageMode = kModeCMYK8; break;
    case COLOR_SPACE_LAB: map.imageMode = kModeLab8; break;
    case COLOR_SPACE_GRAY: map.imageMode = kModeGray8; break;
    case COLOR_SPACE_DUOTONE: map.imageMode = kModeDuotone8; break;
    default: map.imageMode = kModeRGB8; break;
    }
    // These three describe interleaved samples: the next pixel is samplesPerPixel bytes on, the
    // next channel one byte. With four samples, channel 2 of pixel 5 lies at byte 22 of its row.
    map.rowBytes = image->buffer.rowBytes;
    map.colBytes = o.samplesPerPixel;
    map.planeBytes = 1;
    map.baseAddr = image->buffer.data;
    map.masks = nullptr;
    const VRect source{0, 0, h, w};
    if (gFilterRecord->displayPixels(&map, &source, 0, 0, &context) != 0 || !bitmap.pixels) return;

    const IntRect& b = image->Bounds();
    for (int i = 0; i < h; ++i) {
        // For a height of 3, image row 0 comes from bitmap row 2.
        const unsigned char* row = bitmap.pixels + size_t(h - 1 - i) * size_t(bitmap.rowBytes);  // rows run bottom-up
        const unsigned char* pixels = image->RowStart(b.top + i);
        for (int j = 0; j < w; ++j) {
            const unsigned char* argb = row + size_t(j) * 4;
            const unsigned char* own = pixels + size_t(j) * size_t(o.samplesPerPixel);
            if (display) {
                unsigned char* out = display + (size_t(i) * size_t(w) + size_t(j)) * 4;
                // The colour bytes are stored in reverse order here, bitmap byte 3 first and byte
                // 1 last.
                out[0] = argb[3];
                out[1] = argb[2];
                out[2] = argb[1];
                // Alpha comes from the image itself, where it follows the colour channels; images
                // without alpha become opaque.
                out[3] = o.hasAlpha ? own[o.colorChannels] : 255;
            } else {
                unsigned char* out = image->RowStart(b.top + i) + size_t(j) * size_t(o.samplesPerPixel);
                out[0] = argb[1];
                out[1] = argb[2];
                out[2] = argb[3];
            }
        }
    }
}

bool PhotoshopHostAdapter::OutputOnNewLayerAvailable() { return PU::OutputOnNewLayerAvailable(); }

// ---- Host memory --------------------------------------------------------------------------------------

void* PhotoshopHostAdapter::AllocateMemoryBlock(uint32_t size)
{
    // The host's allocator takes a signed 32-bit size.
    if (size == 0 || size > uint32_t(INT32_MAX)) return nullptr;
    // The data pointer stays null if the host has no memory to give, and null is what the caller
    // then gets.
    AllocateMemoryParameters parameters;
    parameters.size = int32_t(size);
    RunOnMainThread([this, &parameters] { _InternalAllocMemory(&parameters); });
    return parameters.data;
}

void PhotoshopHostAdapter::FreeMemoryBlock(void* block)
{
    if (!block) return;
    AllocateMemoryParameters parameters;
    parameters.data = block;
    RunOnMainThread([this, &parameters] { _InternalFreeMemory(&parameters); });
}

// Allocates and locks in one go, because callers need an address that stays put. The buffer
// remains locked until _InternalFreeMemory.
void PhotoshopHostAdapter::_InternalAllocMemory(void* p)
{
    auto* parameters = static_cast<AllocateMemoryParameters*>(p);
    parameters->data = nullptr;
    if (!gFilterRecord || !gFilterRecord->bufferProcs) return;
    const BufferProcs* procs = gFilterRecord->bufferProcs;
    BufferID buffer = nullptr;
    if (procs->allocateProc(parameters->size, &buffer) != 0 || !buffer) return;
    parameters->bufferID = buffer;
    void* data = procs->lockProc(buffer, 0);
    if (!data) {
        // A buffer that cannot be locked is of no use; give it back rather than leave it with the host.
        procs->freeProc(buffer);
        parameters->bufferID = nullptr;
        return;
    }
    parameters->data = data;
    // Entered only after the lock has succeeded, so every address in the map belongs to a locked
    // buffer.
    MemoryBlocksMap.insert(data, *parameters);
}

void PhotoshopHostAdapter::_InternalFreeMemory(void* p)
{
    auto* parameters = static_cast<AllocateMemoryParameters*>(p);
    // An address that did not come from AllocateMemoryBlock, or was freed before, is ignored.
    auto found = MemoryBlocksMap.find(parameters->data);
    if (found == MemoryBlocksMap.end()) return;
    // Copied out first, as removing the entry makes the iterator invalid.
    const BufferID buffer = found->bufferID;
    MemoryBlocksMap.remove(parameters->data);
    if (!gFilterRecord || !gFilterRecord->bufferProcs) return;
    // Undoes the allocation in reverse order, unlock and then free.
    gFilterRecord->bufferProcs->unlockProc(buffer);
    gFilterRecord->bufferProcs->freeProc(buffer);
}

// ---- Modes and files ----------------------------------------------------------------------------------

bool PhotoshopHostAdapter::AutoSelecting() { return gFilterGlobals && gFilterGlobals->autoSelecting; }
// Reads the cached flag rather than the globals, so it can be asked from any thread.
bool PhotoshopHostAdapter::ApplyingInNewLayer() { return cachedApplyingInNewLayer.load(); }
bool PhotoshopHostAdapter::Scripted() { return scripted; }
// A run handles a single document: the file calls give fixed answers, and moving reports success
// without doing anything.
bool PhotoshopHostAdapter::MultipleFiles() { return false; }
int PhotoshopHostAdapter::NumberOfFiles() { return 1; }
int PhotoshopHostAdapter::GetCurrentFile() { return 0; }
bool PhotoshopHostAdapter::MoveToNextFile(bool) { return true; }
bool PhotoshopHostAdapter::MoveToPreviousFile() { return true; }
void PhotoshopHostAdapter::TakeSnapshot(const FilterParametersMap&) {}
bool PhotoshopHostAdapter::isStandAlone() { return false; }

// ---- Scaled reads and the image pyramid -----------------------------------------------------------------

int PhotoshopHostAdapter::CalculateUpscaledRectangle(IntRect& readRegion, IntRect& sampledDocument,
                                                      const IntRect& destination, const Vector2<int>& size)
{
    // Picks a whole-number rate for the host and the part to read at that rate. For a 4000 x 3000
    // document shown at 1000 x 750, s is 4, f is floor(3.5) = 3, and t is 4/3. Destination columns
    // 0 to 100 then become 0 to 134 in the reduced document, and 0 to 138 with the margin.
    const IntRect d = GetDocumentArea();
    const double s = std::min(double(d.Width()) / double(size.x), double(d.Height()) / double(size.y));
    // Taking off a half leaves some shrinking to our own filter instead of the host's coarser
    // sampling: 2.4 gives 1 and 2.5 gives 2. Enlarged views would give 0 or less, so 1 is the
    // minimum.
    int f = int(std::floor(s - 0.5));
    if (f < 1) f = 1;
    sampledDocument = d;
    sampledDocument.ZoomOutSafe(f);
    const double t = s / f;
    IntRect r(int(std::ceil(destination.left * t)), int(std::ceil(destination.top * t)),
              int(std::ceil(destination.right * t)), int(std::ceil(destination.bottom * t)));
    r.Intersect(sampledDocument);
    // The margin supplies the neighbours the scaling filter needs at the edges of the region; the
    // second intersection cuts it off where the document ends.
    r.Expand(4);
    r.Intersect(sampledDocument);
    readRegion = r;
    return f;
}

// Fills the destination, a part of the image as it would look at the given size. The source is a
// pyramid level if there is one, else a read from the host; a failed read is returned before
// anything is scaled.
KvResult PhotoshopHostAdapter::ReadScaledInputPixels(Image<unsigned char>& destination, const Vector2<int>& size,
                                                     Interpolation)
{
    if (destination.Bounds().IsEmpty()) return 0;
    const IntRect whole(0, 0, size.x, size.y);
    boost::shared_ptr<Image<unsigned char>> source;
    IntRect sourceArea;
    // Levels can be used while later ones are still being built. When getImage yields nothing, the
    // host is asked below.
    if (imagePyramid.finishedLevels > 0) {
        IntRect target = whole;
        source = imagePyramid.getImage(target);
        if (source) sourceArea = source->Bounds();
    }
    if (!source) {
        IntRect region, sampled;
        const int f = CalculateUpscaledRectangle(region, sampled, destination.Bounds(), size);
        source.reset(new Image<unsigned char>(PU::InputOrganization(), region));
        const KvResult rc = ReadInputPixelsAdvanceState(*source, f);
        if (rc != 0) return rc;
        // The scaler needs the area that corresponds to the whole target, not just the region
        // read, or the part would be stretched over the wrong place.
        sourceArea = sampled;
    }
    ImageResize::ScalePreviewImage(Unowned(&destination), source, sourceArea, whole);
    return 0;
}

namespace {

// Presents both buffers as images of sample type T and scales between them in tiles, with up to
// one job per processor core asked for. T must match the sample size of both buffers.
template <typename T>
void ScaleBuffer(KvImageBuffer& to, KvImageBuffer& from, const PixelOrganization& organization,
                 const IntRect& sourceArea, const IntRect& destinationArea)
{
    boost::shared_ptr<Image<T>> destination(new Image<T>(organization, to.data, to.rowBytes, to.bounds));
    boost::shared_ptr<Image<T>> source(new Image<T>(organization, from.data, from.rowBytes, from.bounds));
    auto jobs = ImageResize::GetTileDataForScaling<T>(destination, source, sourceArea, destinationArea,
                                                      KvImageUtils::SCALE_TENT, QThread::idealThreadCount());
    ImageResize::ScaleImage_Threaded<T>(jobs);
}

}  // namespace

// The same for raw buffers, at the document's own depth and without the pyramid. Channel count and
// sample size are checked first, and a mismatch gives -1 with the destination untouched.
KvResult PhotoshopHostAdapter::ReadScaledInputPixels(KvImageBuffer& destination, const Vector2<int>& size,
                                                     Interpolation)
{
    const IntRect whole(0, 0, size.x, size.y);
    const int depth = GetBytesPerChannel();
    const PixelOrganization organization = GetInputOrganization();
    if (destination.channels != organization.samplesPerPixel) return -1;
    // 8-bit destinations of 16-bit documents are scaled at the document's depth and converted; no other mix.
    const bool toBytes = destination.bytesPerSample == 1 && depth == 2;
    if (destination.bytesPerSample != depth && !toBytes) return -1;
    // At the layer's own size and depth nothing has to be scaled or converted, so the host's
    // pixels go straight into the destination.
    if (whole == GetLayerArea() && !toBytes) return ReadInputPixelsAdvanceState(destination, 1);
    if (depth != 1 && depth != 2) return 0;

    IntRect region, sampled;
    // Can only be true here for a conversion to bytes, since the case without one has returned
    // above. The sampled area then stays unset and is not used.
    const bool fullSize = whole == GetLayerArea();
    const int f = fullSize ? 1 : CalculateUpscaledRectangle(region, sampled, destination.bounds, size);
    if (fullSize) region = destination.bounds;
    KvImageBuffer temporary(region, depth, organization.samplesPerPixel);
    const KvResult rc = ReadInputPixelsAdvanceState(temporary, f);
    if (rc != 0) return rc;
    if (depth == 1) {
        ScaleBuffer<unsigned char>(destination, temporary, organization, sampled, whole);
    } else if (!toBytes) {
        ScaleBuffer<unsigned short>(destination, temporary, organization, sampled, whole);
    } else {
        // Scaling is done on 16-bit samples and narrowing comes last, so the rounding to bytes
        // happens once. At full size the pixels just read are narrowed directly.
        std::unique_ptr<KvImageBuffer> scaled;
        if (!fullSize) {
            scaled.reset(new KvImageBuffer(destination.bounds, 2, organization.samplesPerPixel));
            ScaleBuffer<unsigned short>(*scaled, temporary, organization, sampled, whole);
        }
        const KvImageBuffer& wide = fullSize ? temporary : *scaled;
        for (int y = destination.bounds.top; y < destination.bounds.bottom; ++y) {
            const auto* from = reinterpret_cast<const unsigned short*>(wide.PixelAddress(destination.bounds.left, y));
            unsigned char* to = destination.PixelAddress(destination.bounds.left, y);
            const size_t samples = size_t(destination.bounds.Width()) * size_t(organization.samplesPerPixel);
            for (size_t i = 0; i < samples; ++i) to[i] = KvImageUtils::SampleToByte(from[i]);
        }
    }
    return 0;
}

// Reads the layer at full size as the pyramid's first level and lets initialize derive the rest. A
// failed read is turned into an exception, so it ends in the same handler as a lack of memory.
void PhotoshopHostAdapter::BuildImagePyramid()
{
    try {
        boost::shared_ptr<Image<unsigned char>> level0(new Image<unsigned char>(PU::InputOrganization(), PU::LayerArea()));
        KvResult(ReadInputPixelsAdvanceState(*level0, 1)).ThrowIfNotSucceeded();
        imagePyramid.initialize(level0);
    } catch (...) {
        // Without a pyramid the scaled reads keep going to the host.
    }
}

void PhotoshopHostAdapter::DestroyImagePyramid()
{
    // Cancelling only asks the work to stop. Events are processed while waiting, so that a worker
    // blocked in RunOnMainThread is still served and can come to its end; a plain wait could hang
    // both threads.
    while (imagePyramid.watcher.isRunning()) {
        imagePyramid.watcher.cancel();
        QCoreApplication::processEvents();
    }
    imagePyramid.clear();
}

// Ties the pyramid's life to the dialog's: a dialog starts the build, null ends it. The dialog
// must have a slot ForceReloadOfImages(), which is looked up by name at run time.
void PhotoshopHostAdapter::SetFilterDialog(const QObject* dialog)
{
    if (!dialog) {
        // The dialog has gone: nothing is left to reload, and the pyramid's memory goes back to the host.
        disconnect(&imagePyramid, &ImagePyramid::PyramidCompleted, nullptr, nullptr);
        DestroyImagePyramid();
        return;
    }
    // Connected before the build starts, so that its completion cannot be missed.
    connect(&imagePyramid, SIGNAL(PyramidCompleted()), dialog, SLOT(ForceReloadOfImages()));
    BuildImagePyramid();
}
