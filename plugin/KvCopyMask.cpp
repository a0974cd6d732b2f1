/*
 * Builds the plug-in's own copy of the selection as a single-channel mask. CopyWholeMask chooses
 * the source: the layer's opacity, the host's selection, or none. The two request paths borrow a
 * view of host memory, pick the template for the document's sample size, and copy the needed area
 * into a new KvImageBuffer that the caller then owns. Running out of memory inside a builder turns
 * into -108, with the mask deleted and null.
 */
#include "plugin/KvCopyMask.h"

#include <cstring>
#include <memory>
#include <new>

#include "image/KvImageBuffer.h"
#include "image/KvImageUtilsPixels.h"
#include "plugin/KvPhotoshopUtil.h"

namespace PU = KvPhotoshopUtil;

namespace KvCopyMask {

namespace {

// The general template has no body, so a sample type without its own full value cannot link. The
// 16-bit scale ends at 32768, not 65535.
template <typename T>
constexpr T FullValue();
template <>
constexpr unsigned char FullValue<unsigned char>() { return 255; }
template <>
constexpr unsigned short FullValue<unsigned short>() { return 32768; }
template <>
constexpr float FullValue<float>() { return 1.0f; }

// Whether every sample is full; stops at the first that is not.
template <typename T>
bool AllFull(const KvImageBuffer& mask)
{
    for (int y = mask.bounds.top; y < mask.bounds.bottom; ++y) {
        const T* row = reinterpret_cast<const T*>(mask.PixelAddress(mask.bounds.left, y));
        for (int x = 0; x < mask.bounds.Width(); ++x)
            if (!(row[x] == FullValue<T>())) return false;
    }
    return true;
}

// Takes the pointer by reference so that the caller's mask becomes null too and is not deleted a
// second time, for example by the FilterGlobals destructor.
void Discard(KvImageBuffer*& mask)
{
    delete mask;
    mask = nullptr;
}

// A view of a buffer as a single-channel image, sharing its memory.
template <typename T>
SingleChannelImage<T> ViewOf(const KvImageBuffer& buffer)
{
    // Nothing is copied, so the view must not outlive the buffer's data.
    return SingleChannelImage<T>(buffer.data, buffer.rowBytes, buffer.bounds);
}

}  // namespace

// mask must come in null: success overwrites the pointer without freeing it, and a failed
// allocation leaves it as it was for Discard to delete. The same holds for the two builders below.
template <typename T>
int WholeMaskImageFromHostMaskData(KvImageBuffer*& mask, const SingleChannelImage<unsigned char>& selection,
                                   bool& wholeArea)
{
    try {
        IntRect area = selection.Bounds();
        // A selection that spans the full layer is trimmed to its nonzero samples, so the mask
        // spends no memory on unselected margins. A different area is kept as it came.
        if (area == PU::LayerArea()) area = KvImageUtils::NonzeroArea(selection);
        mask = new KvImageBuffer(area, int(sizeof(T)), 1);
        SingleChannelImage<T> target = ViewOf<T>(*mask);
        const IntRect common = area.Intersection(selection.Bounds());
        if (!common.IsEmpty()) KvImageUtils::CopyFromByteImage(selection, target, common);
        wholeArea = AllFull<T>(*mask);
        return 0;
    } catch (const std::bad_alloc&) {
        Discard(mask);
        return -108;
    }
}

template <typename T>
int WholeMaskImageFromConstantArea(KvImageBuffer*& mask, const IntRect& rect, T value)
{
    try {
        mask = new KvImageBuffer(rect, int(sizeof(T)), 1);
        if (!rect.IsEmpty()) {
            T* first = reinterpret_cast<T*>(mask->data);
            for (int x = 0; x < rect.Width(); ++x) first[x] = value;
            // Row 0 is the pattern for the rest. The step is rowBytes, but only the samples are
            // copied: a row of 10 floats takes 40 bytes and padding stays untouched.
            for (int y = 1; y < rect.Height(); ++y)
                std::memcpy(mask->data + size_t(y) * size_t(mask->rowBytes), mask->data, size_t(rect.Width()) * sizeof(T));
        }
        return 0;
    } catch (const std::bad_alloc&) {
        Discard(mask);
        return -108;
    }
}

template <typename T>
int WholeMaskImageFromInputOpacityChannel(KvImageBuffer*& mask, const SingleChannelImage<T>& opacity,
                                          bool& wholeArea, bool& autoSelecting)
{
    const IntRect area = KvImageUtils::NonzeroArea(opacity);
    if (area.IsEmpty()) {
        // A fully transparent layer: nothing to select by, so the whole filter rectangle is affected.
        autoSelecting = false;
        wholeArea = true;
        return WholeMaskImageFromConstantArea<T>(mask, PU::GetFilterRect(), FullValue<T>());
    }
    try {
        mask = new KvImageBuffer(area, int(sizeof(T)), 1);
        const IntRect common = area.Intersection(opacity.Bounds());
        // Source and target share the sample type, so rows are copied as raw bytes, without the
        // conversion that a byte selection needs.
        for (int y = common.top; y < common.bottom; ++y)
            std::memcpy(mask->PixelAddress(common.left, y), opacity.PixelAt(common.left, y),
                        size_t(common.Width()) * sizeof(T));
        wholeArea = AllFull<T>(*mask);
        return 0;
    } catch (const std::bad_alloc&) {
        Discard(mask);
        return -108;
    }
}

int WholeMaskFromExplicitSelection(KvImageBuffer*& mask, bool& wholeArea)
{
    KvImageBuffer* view = nullptr;
    // Nonzero covers a cancel (1) as well as errors; the mask then stays as the caller passed it.
    const int rc = PU::RequestMask(view, PU::GetFilterRect());
    if (rc != 0) return rc;
    std::unique_ptr<KvImageBuffer> owned(view);  // the view object only; the host's data stays the host's
    const SingleChannelImage<unsigned char> selection = ViewOf<unsigned char>(*view);
    // The host's mask has one byte per sample at every depth; the document's depth decides only
    // the type it is converted to. Sizes other than 1, 2 and 4 give -1 and build no mask.
    switch (PU::BytesPerChannel()) {
    case 1: return WholeMaskImageFromHostMaskData<unsigned char>(mask, selection, wholeArea);
    case 2: return WholeMaskImageFromHostMaskData<unsigned short>(mask, selection, wholeArea);
    case 4: return WholeMaskImageFromHostMaskData<float>(mask, selection, wholeArea);
    default: return -1;
    }
}

int WholeMaskFromOpacityChannel(KvImageBuffer*& mask, bool& wholeArea, bool& autoSelecting)
{
    KvImageBuffer* view = nullptr;
    // Asks for the full layer rather than the filter rectangle, since the nonzero opacity itself
    // determines the mask's area.
    const int rc = PU::RequestInputOpacityChannel(view, PU::LayerArea());
    if (rc != 0) return rc;
    std::unique_ptr<KvImageBuffer> owned(view);
    switch (PU::BytesPerChannel()) {
    case 1: return WholeMaskImageFromInputOpacityChannel<unsigned char>(mask, ViewOf<unsigned char>(*view), wholeArea, autoSelecting);
    case 2: return WholeMaskImageFromInputOpacityChannel<unsigned short>(mask, ViewOf<unsigned short>(*view), wholeArea, autoSelecting);
    case 4: return WholeMaskImageFromInputOpacityChannel<float>(mask, ViewOf<float>(*view), wholeArea, autoSelecting);
    default: return -1;
    }
}

int WholeMaskFromImplicitSelection(KvImageBuffer*& mask)
{
    // These constants repeat FullValue for the three types and must stay equal to it.
    switch (PU::BytesPerChannel()) {
    case 1: return WholeMaskImageFromConstantArea<unsigned char>(mask, PU::GetFilterRect(), 255);
    case 2: return WholeMaskImageFromConstantArea<unsigned short>(mask, PU::GetFilterRect(), 32768);
    case 4: return WholeMaskImageFromConstantArea<float>(mask, PU::GetFilterRect(), 1.0f);
    default: return -1;
    }
}

int CopyWholeMask(KvImageBuffer*& mask, bool supportsAutoSelecting, bool& autoSelecting, bool& wholeArea)
{
    PU::ClearImageRequests();
    PU::ClearImageRequests();
    autoSelecting = false;
    int rc = 0;
    // Auto-selecting is tested first, so haveMask is not consulted in that case. The flag is set
    // before the call because WholeMaskFromOpacityChannel turns it off again for a fully
    // transparent layer.
    if (PU::LayerWithoutSelection() && supportsAutoSelecting) {
        autoSelecting = true;
        rc = WholeMaskFromOpacityChannel(mask, wholeArea, autoSelecting);
    } else if (gFilterRecord->haveMask) {
        rc = WholeMaskFromExplicitSelection(mask, wholeArea);
    } else {
        // With a null mask, SelectionBoundingBox falls back to the filter rectangle.
        wholeArea = true;
        mask = nullptr;
    }
    PU::ClearImageRequests();
    return rc;
}

// The template bodies live in this source file, so callers elsewhere rely on these explicit
// instantiations to link.
template int WholeMaskImageFromHostMaskData<unsigned char>(KvImageBuffer*&, const SingleChannelImage<unsigned char>&, bool&);
template int WholeMaskImageFromHostMaskData<unsigned short>(KvImageBuffer*&, const SingleChannelImage<unsigned char>&, bool&);
template int WholeMaskImageFromHostMaskData<float>(KvImageBuffer*&, const SingleChannelImage<unsigned char>&, bool&);
template int WholeMaskImageFromConstantArea<unsigned char>(KvImageBuffer*&, const IntRect&, unsigned char);
template int WholeMaskImageFromConstantArea<unsigned short>(KvImageBuffer*&, const IntRect&, unsigned short);
template int WholeMaskImageFromConstantArea<float>(KvImageBuffer*&, const IntRect&, float);

}  // namespace KvCopyMask
