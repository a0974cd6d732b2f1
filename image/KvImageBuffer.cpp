#include "image/KvImageBuffer.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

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

// Memory of ended large buffers, kept while a KeepLargeBuffers lives.
struct KeptBlock {
    void* block;
    size_t bytes;
};
constexpr size_t kKeptFrom = size_t(16) << 20;
// Requests from this size on that kept memory does not fit let it go, so that what is held at once does not grow.
constexpr size_t kLetsGoFrom = size_t(1) << 20;
constexpr size_t kMostKept = 4;
std::mutex keptMutex;
int keepers = 0;
std::vector<KeptBlock> kept;

void FreeKeptLocked()
{
    for (const KeptBlock& k : kept) host_free(k.block);
    kept.clear();
}

// A kept block of at least `bytes` and at most an eighth more, or null; without one, all kept memory goes first.
void* TakeKept(size_t bytes)
{
    if (bytes < kLetsGoFrom) return nullptr;
    std::lock_guard<std::mutex> lock(keptMutex);
    if (kept.empty()) return nullptr;
    size_t best = kept.size();
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].bytes >= bytes && kept[i].bytes - bytes <= bytes / 8 &&
            (best == kept.size() || kept[i].bytes < kept[best].bytes))
            best = i;
    if (best == kept.size()) {
        FreeKeptLocked();
        return nullptr;
    }
    void* block = kept[best].block;
    kept.erase(kept.begin() + static_cast<ptrdiff_t>(best));
    return block;
}

// Whether the block was kept instead of freed.
bool Keep(void* block, size_t bytes)
{
    if (bytes < kKeptFrom) return false;
    std::lock_guard<std::mutex> lock(keptMutex);
    if (keepers == 0) return false;
    if (kept.size() >= kMostKept) {
        host_free(kept.front().block);
        kept.erase(kept.begin());
    }
    kept.push_back({block, bytes});
    return true;
}

}  // namespace

KvImageBuffer::KeepLargeBuffers::KeepLargeBuffers()
{
    std::lock_guard<std::mutex> lock(keptMutex);
    ++keepers;
}

KvImageBuffer::KeepLargeBuffers::~KeepLargeBuffers()
{
    std::lock_guard<std::mutex> lock(keptMutex);
    if (--keepers == 0) FreeKeptLocked();
}

KvImageBuffer::KvImageBuffer(IntRect b, int bps, int ch)
    : rowBytes(RowBytesFor(b.right - b.left, bps, ch)), pixelBytes(bps * ch), bytesPerSample(bps), channels(ch), bounds(b)
{
    const int height = b.bottom - b.top;
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
    if (rows != 0 && static_cast<size_t>(rowBytes) > SIZE_MAX / rows) throw std::bad_alloc();
    const size_t bytes = static_cast<size_t>(rowBytes) * rows;
    void* block = TakeKept(bytes);
    if (!block) {
        block = host_malloc(static_cast<unsigned long>(bytes));
        if (!block) throw std::bad_alloc();
        AdviseHugePages(block, bytes);
    }
    data = static_cast<unsigned char*>(block);
    ownsData = true;
    ownedBytes = bytes;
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
    if (ownsData && !Keep(data, ownedBytes)) host_free(data);
}

void KvImageBuffer::SetSteps()
{
    pixelStep = bytesPerSample ? pixelBytes / bytesPerSample : 0;
    rowStep = bytesPerSample ? rowBytes / bytesPerSample : 0;
    rowPlusPixelStep = rowStep + pixelStep;
}
