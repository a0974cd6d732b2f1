#include "image/KvImageBuffer.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

#include "image/HostMemory.h"

int32_t KvImageBuffer::RowBytesFor(int width, int bytesPerSample, int channels)
{
    if (width <= 0 || bytesPerSample <= 0 || channels <= 0) return 0;
    size_t bytes = static_cast<size_t>(width);
    if (bytes > SIZE_MAX / static_cast<size_t>(bytesPerSample)) throw std::bad_alloc();
    bytes *= static_cast<size_t>(bytesPerSample);
    if (bytes > SIZE_MAX / static_cast<size_t>(channels)) throw std::bad_alloc();
    bytes *= static_cast<size_t>(channels);
    if (bytes % 4 != 0) bytes += 4 - bytes % 4;
    if (bytes > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    return static_cast<int32_t>(bytes);
}

namespace {

// Large pixel buffers are asked to be backed by huge pages where the system offers them on request: a render's
// work images are filled once per block, and faulting them in 4 KB at a time from every thread costs more than
// the filling itself. Only whole huge pages inside the block are advised; nothing changes if the advice is refused.
void AdviseHugePages(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 4 * kHuge) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace

KvImageBuffer::KvImageBuffer(IntRect b, int bps, int ch)
    : rowBytes(RowBytesFor(b.right - b.left, bps, ch)), pixelBytes(bps * ch), bytesPerSample(bps), channels(ch), bounds(b)
{
    const int height = b.bottom - b.top;
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
    if (rows != 0 && static_cast<size_t>(rowBytes) > SIZE_MAX / rows) throw std::bad_alloc();
    void* block = host_malloc(static_cast<unsigned long>(static_cast<size_t>(rowBytes) * rows));
    if (!block) throw std::bad_alloc();
    AdviseHugePages(block, static_cast<size_t>(rowBytes) * rows);
    data = static_cast<unsigned char*>(block);
    ownsData = true;
    SetSteps();
}

KvImageBuffer::KvImageBuffer(const KvImageBuffer& parent, const IntRect& sub)
    : data(parent.PixelAddress(sub.left, sub.top)),
      rowBytes(parent.rowBytes),
      pixelBytes(parent.bytesPerSample * parent.channels),
      bytesPerSample(parent.bytesPerSample),
      channels(parent.channels),
      bounds(sub)
{
    SetSteps();
}

KvImageBuffer::KvImageBuffer(unsigned char* d, int rb, int bps, int ch, const IntRect& b)
    : data(d), rowBytes(rb), pixelBytes(bps * ch), bytesPerSample(bps), channels(ch), bounds(b)
{
    SetSteps();
}

KvImageBuffer::~KvImageBuffer()
{
    if (ownsData) host_free(data);
}

void KvImageBuffer::SetSteps()
{
    pixelStep = bytesPerSample ? pixelBytes / bytesPerSample : 0;
    rowStep = bytesPerSample ? rowBytes / bytesPerSample : 0;
    rowPlusPixelStep = rowStep + pixelStep;
}
