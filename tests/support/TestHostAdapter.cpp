/*
 * Plays the host for filter tests, serving a layer, a selection mask, colours, memory blocks and a
 * batch of files from memory. Output goes to a separate result plane, so the input stays intact.
 * Host calls lock the mutex and pass through Enter, which logs and counts them; pixel calls also
 * return a failure injected there. Tests prepare the layer and `answers`, run the code under test,
 * then read the log, result and snapshots. The mutex is not recursive: Enter, Coverage and Scaled
 * expect it to be held already, and the abort and colour hooks run after its release.
 */
#include "tests/support/TestHostAdapter.h"

#include <QThread>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Indexed by the numeric value of HostOp, so the names must stand in the order of its enumerators;
// too few names would leave null pointers at the end.
const char* const kOpNames[HostOpCount] = {
    "GetGeneralFilterDir", "GetSupportFilesDir", "GetBytesPerChannel", "GetDocumentArea", "GetDocumentName",
    "GetLayerArea", "GetSelectionBoundingBox", "MaskExists", "ReadMaskPixels", "ReadInputPixels",
    "ReadScaledInputPixels(buffer)", "ReadScaledInputPixels(image)", "WriteOutputPixels", "CheckAbort",
    "UpdateProgress", "GetInputOrganization", "GetHostWindowID", "GetHostWindow", "ConvertColor", "PickColor",
    "GetForegroundColor", "GetBackgroundColor", "OutputOnNewLayerAvailable", "AllocateMemoryBlock",
    "FreeMemoryBlock", "AutoSelecting", "ApplyingInNewLayer", "ColorCorrect", "Scripted", "MultipleFiles",
    "NumberOfFiles", "GetCurrentFile", "MoveToNextFile", "MoveToPreviousFile", "TakeSnapshot", "isStandAlone",
    "GetHostBundleIdentifier", "SetFilterDialog", "BuildImagePyramid", "DestroyImagePyramid",
};

// The sample conversions used wherever the two depths meet.
int To8(int v16) { return (v16 * 255 + 16384) >> 15; }
// Full scale at 16 bits is 32768, not 65535: 255 becomes 32768, and 128 becomes 16448, which To8
// turns back into 128.
int To16(int v8) { return (v8 * 32768 + 128) / 255; }

int Convert(int v, int fromBytes, int toBytes)
{
    // Equal depths pass the value through without rounding. Otherwise one side is 1 byte and the
    // other 2, so the target alone gives the direction.
    if (fromBytes == toBytes) return v;
    return toBytes == 1 ? To8(v) : To16(v);
}

int LoadSample(const unsigned char* p, int bytes)
{
    if (bytes == 1) return *p;
    uint16_t v;
    // A sample's address need not be aligned for uint16_t, so the bytes are copied instead of read
    // through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Does not clamp: a value outside the sample's range would lose its upper bits, so the range is
// the caller's to keep.
void StoreSample(unsigned char* p, int bytes, int v)
{
    if (bytes == 1) {
        *p = static_cast<unsigned char>(v);
        return;
    }
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(p, &s, sizeof s);
}

// The layer pixel whose centre is nearest to the centre of pixel i of a grid of `scaled` pixels over `size`.
int NearestSource(int i, int size, int scaled)
{
    // The centre of pixel i is (2i + 1) / 2, scaled by size / scaled; 64 bits keep the product
    // from overflowing an int. Shrinking 10 pixels to 4 picks 1, 3, 6 and 8, and stretching 2 to 4
    // picks 0, 0, 1 and 1.
    const int64_t v = (2 * int64_t(i) + 1) * size / (2 * int64_t(scaled));
    // Only matters when i lies at or beyond `scaled`; inside the grid the quotient is already
    // below `size`.
    return static_cast<int>(std::min<int64_t>(size - 1, v));
}

// Whether a buffer's memory covers its bounds at its row length (guards the copies below).
bool Addressable(const KvImageBuffer& b)
{
    // With no pixels to copy, even null data will do.
    if (b.bounds.IsEmpty()) return true;
    // A buffer 10 pixels wide with 3 bytes per pixel needs rows of at least 30 bytes; longer,
    // padded rows are fine.
    return b.data != nullptr && b.rowBytes >= b.bounds.Width() * b.pixelBytes;
}

}  // namespace

const char* HostOpName(HostOp op)
{
    const int i = static_cast<int>(op);
    return i >= 0 && i < HostOpCount ? kOpNames[i] : "?";
}

TestHostAdapter::TestHostAdapter(int w, int h, int bytesPerChannel, const PixelOrganization& organization)
    : width(w), height(h), depth(bytesPerChannel), samples(organization.samplesPerPixel)
{
    // Checked before the planes are sized, since a negative width or height cast to size_t would
    // ask for a huge allocation.
    if (w < 0 || h < 0 || (bytesPerChannel != 1 && bytesPerChannel != 2) || samples < 1)
        throw std::invalid_argument("TestHostAdapter: unsupported layer");
    layer.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(samples) *
                     static_cast<size_t>(depth),
                 0);
    // Both planes have the same size and layout, so Offset serves either one.
    result = layer;
    answers.bytesPerChannel = bytesPerChannel;
    answers.documentArea = IntRect(0, 0, w, h);
    answers.selection = IntRect(0, 0, w, h);
    answers.organization = organization;
}

TestHostAdapter::~TestHostAdapter()
{
    // Frees the blocks that the code under test never gave back; LiveMemoryBlocks reports them
    // until then.
    for (void* block : liveBlocks) std::free(block);
}

size_t TestHostAdapter::Offset(int x, int y, int c) const
{
    // Samples are interleaved and rows have no padding. With width 10, 3 samples and depth 2,
    // sample 1 of pixel (4, 2) starts at byte ((2 * 10 + 4) * 3 + 1) * 2 = 146.
    return ((static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                static_cast<size_t>(samples) +
            static_cast<size_t>(c)) *
           static_cast<size_t>(depth);
}

int TestHostAdapter::Read(const std::vector<unsigned char>& plane, int x, int y, int c) const
{
    // Offset checks nothing itself: an x just past the row would quietly give a sample of the next
    // row.
    if (x < 0 || y < 0 || x >= width || y >= height || c < 0 || c >= samples)
        throw std::out_of_range("TestHostAdapter: sample outside the layer");
    return LoadSample(plane.data() + Offset(x, y, c), depth);
}

void TestHostAdapter::Write(std::vector<unsigned char>& plane, int x, int y, int c, int value)
{
    if (x < 0 || y < 0 || x >= width || y >= height || c < 0 || c >= samples)
        throw std::out_of_range("TestHostAdapter: sample outside the layer");
    // Two-byte samples may go up to 65535, above the 32768 that the depth conversions treat as
    // full scale.
    StoreSample(plane.data() + Offset(x, y, c), depth, std::clamp(value, 0, depth == 2 ? 65535 : 255));
}

int TestHostAdapter::LayerSample(int x, int y, int c) const
{
    std::lock_guard<std::mutex> locked(mutex);
    return Read(layer, x, y, c);
}

void TestHostAdapter::SetLayerSample(int x, int y, int c, int value)
{
    std::lock_guard<std::mutex> locked(mutex);
    // Changes the input only; unlike FillLayer, it leaves the result plane as it was.
    Write(layer, x, y, c, value);
}

void TestHostAdapter::FillLayer(const std::function<int(int, int, int)>& f)
{
    std::lock_guard<std::mutex> locked(mutex);
    // `f` runs with the mutex held, so it must not call a method of this adapter that locks, such
    // as LayerSample, or the thread deadlocks.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) Write(layer, x, y, c, f(x, y, c));
    // The result starts equal to the input, so pixels that are never written read back as the
    // original layer.
    result = layer;
}

int TestHostAdapter::ResultSample(int x, int y, int c) const
{
    std::lock_guard<std::mutex> locked(mutex);
    return Read(result, x, y, c);
}

void TestHostAdapter::SetSelection(const IntRect& box, const std::function<int(int, int)>& coverage)
{
    std::lock_guard<std::mutex> locked(mutex);
    maskBox = box;
    // Coverage is stored row by row relative to the box. An empty box stores nothing yet still
    // counts as a mask, so Coverage answers 0 everywhere.
    mask.assign(box.IsEmpty() ? 0 : static_cast<size_t>(box.Width()) * static_cast<size_t>(box.Height()), 0);
    // `coverage` gets layer coordinates, not box ones, and answers on the scale of the layer's
    // depth. It too runs under the mutex and must not call back into locking methods.
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            mask[static_cast<size_t>(y - box.top) * static_cast<size_t>(box.Width()) +
                 static_cast<size_t>(x - box.left)] = std::clamp(coverage(x, y), 0, FullScale());
    answers.selection = box;
    answers.maskExists = true;
}

void TestHostAdapter::ClearSelection()
{
    std::lock_guard<std::mutex> locked(mutex);
    maskBox = IntRect();
    mask.clear();
    // Without a selection the bounding box is the whole layer, not an empty rectangle.
    answers.selection = IntRect(0, 0, width, height);
    answers.maskExists = false;
}

int TestHostAdapter::Coverage(int x, int y) const
{
    // No mask means everything is selected, whereas with a mask all pixels outside its box are
    // unselected. The caller holds the mutex.
    if (!answers.maskExists) return FullScale();
    if (x < maskBox.left || x >= maskBox.right || y < maskBox.top || y >= maskBox.bottom) return 0;
    return mask[static_cast<size_t>(y - maskBox.top) * static_cast<size_t>(maskBox.Width()) +
                static_cast<size_t>(x - maskBox.left)];
}

void TestHostAdapter::InjectResult(HostOp op, KvResult code, int afterSuccessfulCalls)
{
    std::lock_guard<std::mutex> locked(mutex);
    // Replaces an earlier injection for the same operation. The calls counted are those since the
    // last ClearLog, not since this one: if an operation has already run three times, a limit of 2
    // makes its very next call fail.
    injections[op] = Injection{code, afterSuccessfulCalls};
}

void TestHostAdapter::ClearInjectedResults()
{
    std::lock_guard<std::mutex> locked(mutex);
    injections.clear();
}

KvResult TestHostAdapter::Enter(HostOp op, const IntRect& area, double value)
{
    // Logged before the injection is looked up, so failing calls appear in the log and the counts
    // as well.
    log.push_back(HostCall{op, area, value, QThread::currentThread()});
    const int n = ++callCounts[static_cast<size_t>(op)];
    const auto it = injections.find(op);
    // With `after` at 2, calls 1 and 2 go through, and call 3 and all later ones return the code
    // until the injection is cleared or the counts are reset.
    if (it != injections.end() && n > it->second.after) return it->second.code;
    return KvResult(KV_RESULT_SUCCESS);
}

std::vector<HostCall> TestHostAdapter::Calls() const
{
    std::lock_guard<std::mutex> locked(mutex);
    // Returns a copy, so a test can walk through it while other threads go on logging.
    return log;
}

int TestHostAdapter::CountOf(HostOp op) const
{
    std::lock_guard<std::mutex> locked(mutex);
    return callCounts[static_cast<size_t>(op)];
}

std::vector<IntRect> TestHostAdapter::AreasOf(HostOp op) const
{
    std::lock_guard<std::mutex> locked(mutex);
    std::vector<IntRect> areas;
    // These are the areas as requested, before clipping to the layer, in call order and including
    // calls that failed.
    for (const HostCall& c : log)
        if (c.op == op) areas.push_back(c.area);
    return areas;
}

std::vector<double> TestHostAdapter::ProgressValues() const
{
    std::lock_guard<std::mutex> locked(mutex);
    std::vector<double> values;
    for (const HostCall& c : log)
        if (c.op == HostOp::UpdateProgress) values.push_back(c.value);
    return values;
}

void TestHostAdapter::ClearLog()
{
    std::lock_guard<std::mutex> locked(mutex);
    log.clear();
    // Injections stay in place but count their successful calls from zero again.
    callCounts.fill(0);
    // Restarts the abort countdown of CheckAbort too.
    polls = 0;
}

int TestHostAdapter::LiveMemoryBlocks() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return static_cast<int>(liveBlocks.size());
}

int TestHostAdapter::CurrentFileIndex() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return currentFile;
}

std::map<int, FilterParametersMap> TestHostAdapter::Snapshots() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return snapshots;
}

const QObject* TestHostAdapter::FilterDialog() const
{
    std::lock_guard<std::mutex> locked(mutex);
    return dialog;
}

// Folders and identity.

QString TestHostAdapter::GetGeneralFilterDir()
{
    std::lock_guard<std::mutex> locked(mutex);
    // The returned code is dropped, as this method has no way to report a failure; injecting a
    // result for such a getter has no effect beyond the log.
    Enter(HostOp::GetGeneralFilterDir);
    return answers.generalFilterDir;
}

QString TestHostAdapter::GetSupportFilesDir()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetSupportFilesDir);
    return answers.supportFilesDir;
}

QString TestHostAdapter::GetHostBundleIdentifier()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetHostBundleIdentifier);
    return answers.hostBundleIdentifier;
}

// Geometry and format.

int TestHostAdapter::GetBytesPerChannel()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetBytesPerChannel);
    // Taken from `answers`, while the planes keep the depth given to the constructor; changing the
    // answer does not convert any pixels.
    return answers.bytesPerChannel;
}

IntRect TestHostAdapter::GetDocumentArea()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetDocumentArea);
    return answers.documentArea;
}

QString TestHostAdapter::GetDocumentName()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetDocumentName);
    return answers.documentName;
}

IntRect TestHostAdapter::GetLayerArea()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetLayerArea);
    // Built from the real plane size, so it cannot be altered through `answers` as the document
    // area can.
    return IntRect(0, 0, width, height);
}

IntRect TestHostAdapter::GetSelectionBoundingBox()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetSelectionBoundingBox);
    return answers.selection;
}

bool TestHostAdapter::MaskExists()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::MaskExists);
    return answers.maskExists;
}

PixelOrganization TestHostAdapter::GetInputOrganization()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetInputOrganization);
    return answers.organization;
}

// Pixels.

KvResult TestHostAdapter::ReadMaskPixels(const IntRect& area, KvImageBuffer& buffer)
{
    std::lock_guard<std::mutex> locked(mutex);
    const KvResult injected = Enter(HostOp::ReadMaskPixels, area);
    // An injected failure returns before the buffer is touched.
    if (!injected.Succeeded()) return injected;
    if ((buffer.bytesPerSample != 1 && buffer.bytesPerSample != 2) || buffer.channels != 1 || !Addressable(buffer))
        return KvResult(KV_RESULT_GENERAL_ERROR);
    // Not clipped to the layer, because Coverage has an answer for any position. Buffer pixels
    // outside `area` keep their content.
    const IntRect r = area.Intersection(buffer.bounds);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            StoreSample(buffer.PixelAddress(x, y), buffer.bytesPerSample,
                        Convert(Coverage(x, y), depth, buffer.bytesPerSample));
    return KvResult(KV_RESULT_SUCCESS);
}

KvResult TestHostAdapter::ReadInputPixels(KvImageBuffer& buffer)
{
    std::unique_lock<std::mutex> locked(mutex);
    const KvResult injected = Enter(HostOp::ReadInputPixels, buffer.bounds);
    if (!injected.Succeeded()) return injected;
    // The copy is raw bytes, so depth and channel count must match the layer exactly; only the
    // scaled and mask reads convert.
    if (buffer.bytesPerSample != depth || buffer.channels != samples || !Addressable(buffer))
        return KvResult(KV_RESULT_GENERAL_ERROR);
    // The copy itself runs unlocked, as a host's would: the layer does not change during a render and only the
    // render's thread writes the result, while its workers may ask the getters in the meantime.
    locked.unlock();
    // Buffer pixels beyond the layer's edge are left as they were, so a caller asking for a margin
    // must fill it itself.
    const IntRect r = buffer.bounds.Intersection(IntRect(0, 0, width, height));
    const size_t rowBytes = static_cast<size_t>(r.Width()) * static_cast<size_t>(samples * depth);
    // Copied row by row, since the buffer's rows may be padded while the layer's are not.
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(buffer.PixelAddress(r.left, y), layer.data() + Offset(r.left, y, 0), rowBytes);
    return KvResult(KV_RESULT_SUCCESS);
}

KvResult TestHostAdapter::WriteOutputPixels(const KvImageBuffer& buffer)
{
    std::unique_lock<std::mutex> locked(mutex);
    const KvResult injected = Enter(HostOp::WriteOutputPixels, buffer.bounds);
    if (!injected.Succeeded()) return injected;
    if (buffer.bytesPerSample != depth || buffer.channels != samples || !Addressable(buffer))
        return KvResult(KV_RESULT_GENERAL_ERROR);
    // The copy itself runs unlocked, as a host's would: the layer does not change during a render and only the
    // render's thread writes the result, while its workers may ask the getters in the meantime.
    locked.unlock();
    // Parts of the buffer outside the layer are dropped, which keeps the copy within the result
    // plane.
    const IntRect r = buffer.bounds.Intersection(IntRect(0, 0, width, height));
    const size_t rowBytes = static_cast<size_t>(r.Width()) * static_cast<size_t>(samples * depth);
    // Goes to `result` and never to `layer`, so later blocks of the same render still read
    // unmodified input.
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(result.data() + Offset(r.left, y, 0), buffer.PixelAddress(r.left, y), rowBytes);
    return KvResult(KV_RESULT_SUCCESS);
}

// Nearest sample of the layer for each pixel of the scaled grid; equal sizes copy the layer.
KvResult TestHostAdapter::Scaled(KvImageBuffer& buffer, const Vector2<int>& scaledSize)
{
    // Tested first, so an empty buffer succeeds whatever its format or the scaled size.
    if (buffer.bounds.IsEmpty()) return KvResult(KV_RESULT_SUCCESS);
    // Zero sizes are refused here because NearestSource divides by the scaled size and needs at
    // least one source pixel.
    if ((buffer.bytesPerSample != 1 && buffer.bytesPerSample != 2) || buffer.channels != samples ||
        !Addressable(buffer) || scaledSize.x <= 0 || scaledSize.y <= 0 || width == 0 || height == 0)
        return KvResult(KV_RESULT_GENERAL_ERROR);
    // Buffer bounds are in coordinates of the scaled grid, so a caller may fetch just a part of
    // the scaled picture.
    const IntRect r = buffer.bounds.Intersection(IntRect(0, 0, scaledSize.x, scaledSize.y));
    for (int y = r.top; y < r.bottom; ++y) {
        // Depends on the row alone, so it is worked out once per row.
        const int sy = NearestSource(y, height, scaledSize.y);
        for (int x = r.left; x < r.right; ++x) {
            const int sx = NearestSource(x, width, scaledSize.x);
            unsigned char* p = buffer.PixelAddress(x, y);
            for (int c = 0; c < samples; ++c)
                StoreSample(p + c * buffer.bytesPerSample, buffer.bytesPerSample,
                            Convert(Read(layer, sx, sy, c), depth, buffer.bytesPerSample));
        }
    }
    return KvResult(KV_RESULT_SUCCESS);
}

// The interpolation kind is ignored: the samples are always the nearest ones, which keeps expected
// values easy to compute in a test.
KvResult TestHostAdapter::ReadScaledInputPixels(KvImageBuffer& buffer, const Vector2<int>& scaledSize,
                                                Interpolation)
{
    std::lock_guard<std::mutex> locked(mutex);
    const KvResult injected = Enter(HostOp::ReadScaledInputPixelsBuffer, buffer.bounds);
    if (!injected.Succeeded()) return injected;
    return Scaled(buffer, scaledSize);
}

KvResult TestHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& scaledSize,
                                                Interpolation)
{
    std::lock_guard<std::mutex> locked(mutex);
    const KvResult injected = Enter(HostOp::ReadScaledInputPixelsImage, image.Bounds());
    if (!injected.Succeeded()) return injected;
    // Works on the image's own buffer, so the pixels land directly in `image`. The separate HostOp
    // lets a test count or fail this overload alone.
    return Scaled(image.buffer, scaledSize);
}

// Abort and progress.

bool TestHostAdapter::CheckAbort()
{
    // Copied under the lock and called after it, so the hook may itself use locking methods such
    // as CountOf or InjectResult.
    std::function<bool(int)> when;
    int poll;
    bool answer;
    {
        std::lock_guard<std::mutex> locked(mutex);
        Enter(HostOp::CheckAbort);
        poll = ++polls;
        when = answers.abortWhen;
        // With abortAfterPolls at 3, polls 1 to 3 answer false and poll 4 onwards true; a negative
        // value never aborts.
        answer = answers.abortAfterPolls >= 0 && poll > answers.abortAfterPolls;
    }
    // A hook, when set, decides alone and the poll limit is ignored. It gets the poll number,
    // starting at 1.
    return when ? when(poll) : answer;
}

void TestHostAdapter::UpdateProgress(double fraction)
{
    std::lock_guard<std::mutex> locked(mutex);
    // The fraction is kept in the log entry's value, from which ProgressValues collects it.
    Enter(HostOp::UpdateProgress, IntRect(), fraction);
}

// Window.

void* TestHostAdapter::GetHostWindowID()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetHostWindowID);
    return answers.hostWindowID;
}

QWidget* TestHostAdapter::GetHostWindow()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetHostWindow);
    return answers.hostWindow;
}

// Colours.

void TestHostAdapter::ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    std::function<void(ColorSpace, const short*, ColorSpace, short*)> convert;
    {
        std::lock_guard<std::mutex> locked(mutex);
        Enter(HostOp::ConvertColor);
        convert = answers.convertColor;
    }
    // The hook replaces the built-in conversion entirely and receives the pointers unchecked, null
    // ones included.
    if (convert) {
        convert(from, in, to, out);
        return;
    }
    if (!in || !out) return;
    if (from == to) {
        // Copies four components whatever the colour space, so both arrays must hold at least four
        // shorts.
        std::copy(in, in + 4, out);
    } else if (from == COLOR_SPACE_RGB && to == COLOR_SPACE_GRAY) {
        // Adding 1 before dividing rounds non-negative sums to the nearest value: 10, 11, 11 gives
        // 33 / 3 = 11, and 10, 10, 11 gives 32 / 3 = 10.
        const short gray = static_cast<short>((in[0] + in[1] + in[2] + 1) / 3);
        std::fill(out, out + 4, gray);
    }
    // Any other pair leaves out as it was.
}

int TestHostAdapter::PickColor(ColorSpace& space, short* components)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::PickColor);
    // Zero is the result that delivers a colour. With any other result, or without a components
    // array, the space is left alone too.
    if (answers.pickResult == 0 && components) {
        space = answers.pickedSpace;
        std::copy(answers.pickedColor.begin(), answers.pickedColor.end(), components);
    }
    return answers.pickResult;
}

void TestHostAdapter::GetForegroundColor(ColorSpace& space, short* components)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetForegroundColor);
    // Set even when no components array is given, unlike in PickColor.
    space = answers.foregroundSpace;
    if (components) std::copy(answers.foreground.begin(), answers.foreground.end(), components);
}

void TestHostAdapter::GetBackgroundColor(ColorSpace& space, short* components)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetBackgroundColor);
    space = answers.backgroundSpace;
    if (components) std::copy(answers.background.begin(), answers.background.end(), components);
}

// Display correction: the identity. With `display`, native ARGB32 words, rows from the top.
void TestHostAdapter::ColorCorrect(Image<unsigned char>* image, unsigned char* display)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::ColorCorrect, image ? image->Bounds() : IntRect());
    // As the correction is the identity, there is nothing to do to the image itself when no
    // display memory is given.
    if (!image || !display) return;
    const PixelOrganization o = image->Organization();
    const IntRect b = image->Bounds();
    // Counts pixels from 0 whatever the image's origin, so the display rows follow each other
    // without padding and need 4 * width * height bytes.
    size_t i = 0;
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x, ++i) {
            const unsigned char* p = image->PixelAt(x, y);
            const uint32_t r = p[o.ColorIndex(0)];
            // With fewer than three colour channels the first one fills red, green and blue, which
            // shows as grey.
            const uint32_t g = o.colorChannels >= 3 ? p[o.ColorIndex(1)] : r;
            const uint32_t bl = o.colorChannels >= 3 ? p[o.ColorIndex(2)] : r;
            const uint32_t a = o.hasAlpha ? p[o.AlphaIndex()] : 255u;
            // Alpha 255, red 16, green 32 and blue 48 make 0xFF102030; an image without alpha is
            // shown as opaque.
            const uint32_t word = (a << 24) | (r << 16) | (g << 8) | bl;
            std::memcpy(display + 4 * i, &word, sizeof word);
        }
}

// Memory.

void* TestHostAdapter::AllocateMemoryBlock(uint32_t size)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::AllocateMemoryBlock, IntRect(), size);
    // Turning heapMemory off lets a test see how the caller copes with a failed allocation; a size
    // of zero gives null as well.
    if (!answers.heapMemory || size == 0) return nullptr;
    void* block = std::malloc(size);
    if (block) liveBlocks.insert(block);
    return block;
}

void TestHostAdapter::FreeMemoryBlock(void* block)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::FreeMemoryBlock);
    // Only blocks handed out here and still live are freed; a null, foreign or already freed
    // pointer is logged and otherwise ignored.
    if (liveBlocks.erase(block)) std::free(block);
}

// Modes.

bool TestHostAdapter::OutputOnNewLayerAvailable()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::OutputOnNewLayerAvailable);
    return answers.outputOnNewLayerAvailable;
}

bool TestHostAdapter::AutoSelecting()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::AutoSelecting);
    return answers.autoSelecting;
}

bool TestHostAdapter::ApplyingInNewLayer()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::ApplyingInNewLayer);
    return answers.applyingInNewLayer;
}

bool TestHostAdapter::Scripted()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::Scripted);
    return answers.scripted;
}

bool TestHostAdapter::isStandAlone()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::isStandAlone);
    return answers.standAlone;
}

// Batch of files.

bool TestHostAdapter::MultipleFiles()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::MultipleFiles);
    // Follows from the number of files, so the two answers cannot disagree.
    return answers.numberOfFiles > 1;
}

int TestHostAdapter::NumberOfFiles()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::NumberOfFiles);
    return answers.numberOfFiles;
}

int TestHostAdapter::GetCurrentFile()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::GetCurrentFile);
    return currentFile;
}

bool TestHostAdapter::MoveToNextFile(bool interactive)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::MoveToNextFile, IntRect(), interactive ? 1 : 0);
    // At the last file the index stays put.
    if (currentFile + 1 >= answers.numberOfFiles) return false;
    ++currentFile;
    // The index has moved even when the file cannot be loaded, so the next call goes past it. With
    // 3 files and file 1 unloadable, the calls return false (now at 1), true (at 2) and false
    // (still at 2).
    return answers.unloadableFiles.count(currentFile) == 0;
}

bool TestHostAdapter::MoveToPreviousFile()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::MoveToPreviousFile);
    // Going back is logged but refused, and the current file does not change.
    return false;
}

void TestHostAdapter::TakeSnapshot(const FilterParametersMap& parameters)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::TakeSnapshot);
    // One snapshot per file index; a second one for the same file replaces the first.
    snapshots[currentFile] = parameters;
}

// Dialog and pyramid.

void TestHostAdapter::SetFilterDialog(const QObject* d)
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::SetFilterDialog);
    // Only the pointer is kept, without ownership, so it must not be followed once the dialog is
    // gone.
    dialog = d;
}

void TestHostAdapter::BuildImagePyramid()
{
    std::lock_guard<std::mutex> locked(mutex);
    // Nothing is built, since scaled reads sample the layer directly; the log entry lets a test
    // check the call's place among the others.
    Enter(HostOp::BuildImagePyramid);
}

void TestHostAdapter::DestroyImagePyramid()
{
    std::lock_guard<std::mutex> locked(mutex);
    Enter(HostOp::DestroyImagePyramid);
}
