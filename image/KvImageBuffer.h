#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/IntRect.h"

// A block of interleaved samples with absolute bounds; rows padded to 4 bytes.
class KvImageBuffer {
public:
    // Owning buffer from host_malloc; throws std::bad_alloc when the hook fails or the size overflows.
    KvImageBuffer(IntRect bounds, int bytesPerSample, int channels);
    // View of `sub` inside `parent`; never owns.
    KvImageBuffer(const KvImageBuffer& parent, const IntRect& sub);
    // Non-owning wrap of memory someone else holds.
    KvImageBuffer(unsigned char* data, int rowBytes, int bytesPerSample, int channels, const IntRect& bounds);
    virtual ~KvImageBuffer();

    KvImageBuffer(const KvImageBuffer&) = delete;
    KvImageBuffer& operator=(const KvImageBuffer&) = delete;

    // While one of these lives, the memory of large owning buffers is kept when they end and handed to the next
    // buffer that needs about as much, instead of going back to the system and being faulted in again: a render
    // makes buffers of the same few sizes block after block. A request that no kept memory fits first lets all
    // of it go, so the memory held at once stays what it would be without keeping. Kept memory goes when the
    // last of these ends.
    class KeepLargeBuffers {
    public:
        KeepLargeBuffers();
        ~KeepLargeBuffers();
        KeepLargeBuffers(const KeepLargeBuffers&) = delete;
        KeepLargeBuffers& operator=(const KeepLargeBuffers&) = delete;
    };

    // Bytes of one row: bytesPerSample * width * channels raised to a multiple of 4.
    // Throws std::bad_alloc when that does not fit in 32 bits.
    static int32_t RowBytesFor(int width, int bytesPerSample, int channels);

    unsigned char* PixelAddress(int x, int y) const
    {
        return data + static_cast<ptrdiff_t>(y - bounds.top) * rowBytes + static_cast<ptrdiff_t>(x - bounds.left) * pixelBytes;
    }

    unsigned char* data = nullptr;
    int32_t rowBytes = 0;
    int32_t pixelBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
    IntRect bounds;
    bool ownsData = false;
    int32_t pixelStep = 0;
    int32_t rowStep = 0;
    int32_t rowPlusPixelStep = 0;

private:
    void SetSteps();
    size_t ownedBytes = 0;
};
