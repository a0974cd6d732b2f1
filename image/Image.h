/*
 * Gives typed access to interleaved pixels in a KvImageBuffer and walks over them by row or by
 * column, or over a bare rectangle without pixels. Coordinates are absolute, counted from wherever
 * the bounds lie, and steps are in samples, not bytes. A walk begins with Start, goes on while
 * Iterating holds and moves by the postfix increment; the row walks share RowMajorCursor, which
 * moves a pointer and the coordinates together. An area is used as given, so it must lie inside
 * the image's bounds. Iterators keep a bare pointer to their image, which must outlive them.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/IntRect.h"
#include "image/KvImageBuffer.h"
#include "foundation/Pixel.h"
#include "foundation/PixelOrganization.h"
#include "image/Progress.h"

namespace image_detail {

// Row-major walk over an area of a buffer, one progress report per completed row.
// With `Flagged` the walk keeps an explicit iterating flag (the const iterators' form).
template <typename Sample, bool Flagged>
struct RowMajorCursor {
    IntRect area;
    int x = 0;
    int y = 0;
    Sample* data = nullptr;
    int32_t done = 0;
    int32_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0;
    double end = 0;
    int32_t pixelStep = 0;
    int32_t rowSkip = 0;
    // Decides the end of the walk only when `Flagged`; otherwise y against the area's bottom does.
    bool iterating = false;

    void Start(const KvImageBuffer& buffer, int32_t pStep, int32_t rStep, const IntRect& a, ProgressUpdateSink* s,
               double st, double en)
    {
        if (a.IsEmpty()) {
            // An empty area must end the walk at once. The unflagged form has only coordinates to
            // show that, so y is put at the bottom; the flagged form clears its flag and keeps the
            // area and position of an earlier walk. `data` is left alone in both.
            if (!Flagged) {
                area = a;
                x = a.left;
                y = a.bottom;
            }
            iterating = false;
            return;
        }
        area = a;
        x = a.left;
        y = a.top;
        // The offset is taken from the buffer's corner, not from zero. With bounds starting at
        // (10, 20), a row step of 40 and a pixel step of 4, pixel (12, 21) lies 1 * 40 + 2 * 4 =
        // 48 samples in. The casts make the products pointer-sized, so a large image does not
        // overflow 32 bits.
        data = reinterpret_cast<Sample*>(buffer.data) + static_cast<ptrdiff_t>(y - buffer.bounds.top) * rStep +
               static_cast<ptrdiff_t>(x - buffer.bounds.left) * pStep;
        pixelStep = pStep;
        // What is left of a row once the pointer has passed the area's last pixel. For an area 30
        // pixels wide in rows of 400 samples with a pixel step of 4, that is 400 - 120 = 280.
        rowSkip = rStep - pStep * a.Width();
        done = 0;
        total = a.Height() * a.Width();
        sink = s;
        start = st;
        end = en;
        iterating = true;
    }

    // Call only while Iterating holds. After the last pixel the pointer lies beyond the area and
    // must not be read.
    void Advance()
    {
        ++done;
        data += pixelStep;
        ++x;
        if (x >= area.right) {
            x = area.left;
            ++y;
            data += rowSkip;
            if (Flagged && y >= area.bottom) iterating = false;
            // The count already includes the finished row, so the last report has a ratio of 1.
            // With 4 rows of 10 pixels and a range of 0.5 to 1, the first row reports 0.5 + 10/40
            // * 0.5 = 0.625.
            if (sink)
                sink->Update(start + (static_cast<double>(static_cast<uint32_t>(done)) /
                                      static_cast<double>(static_cast<uint32_t>(total))) *
                                         (end - start));
        }
    }

    bool Iterating() const { return Flagged ? iterating : y < area.bottom; }
    // Also true after the last pixel, since Advance has put x back to the left edge; ask Iterating
    // first.
    bool AtRowStart() const { return x == area.left; }
};

}  // namespace image_detail

// An interleaved image over 8-bit, 16-bit, float (and, for single-channel planes, double) samples.
template <typename T>
class Image {
public:
    using SampleType = T;

    // Lets code take a walk without knowing its order. Start may be called again to reuse an
    // iterator for another area.
    class IteratorInterface {
    public:
        virtual ~IteratorInterface() = default;
        virtual void Start(const IntRect& area, ProgressUpdateSink* sink, double start, double end) = 0;
        virtual void Start(ProgressUpdateSink* sink, double start, double end) = 0;
        virtual void operator++(int) = 0;
        virtual bool Iterating() const = 0;
        virtual bool AtRowStart() const = 0;
    };
    using ConstIteratorInterface = IteratorInterface;

    template <bool Flagged>
    class RowIterator final : public IteratorInterface {
    public:
        // The cast lets one class serve both the const and the non-const alias; GetPixel and Data
        // give writable access in either.
        explicit RowIterator(const Image* img) : image(const_cast<Image*>(img)), pixel(img->Organization()) {}
        void Start(const IntRect& area, ProgressUpdateSink* sink, double start, double end) override
        {
            cursor.Start(image->buffer, image->pixelStep, image->rowStep, area, sink, start, end);
            // On a fresh cursor an empty area leaves the pointer null; the pixel then refers to
            // its own storage instead, so it has somewhere valid to point.
            pixel.data = cursor.data ? cursor.data : pixel.storage;
        }
        void Start(ProgressUpdateSink* sink, double start, double end) override
        {
            Start(image->buffer.bounds, sink, start, end);
        }
        void operator++(int) override
        {
            cursor.Advance();
            // One Pixel is re-pointed at each step, so a reference from GetPixel follows the walk.
            // Copy the samples out to keep them past an increment.
            pixel.data = cursor.data;
        }
        bool Iterating() const override { return cursor.Iterating(); }
        bool AtRowStart() const override { return cursor.AtRowStart(); }

        int X() const { return cursor.x; }
        int Y() const { return cursor.y; }
        Pixel<T>& GetPixel() { return pixel; }
        const Pixel<T>& GetPixel() const { return pixel; }
        T* Data() const { return cursor.data; }

    private:
        Image* image;
        image_detail::RowMajorCursor<T, Flagged> cursor;
        Pixel<T> pixel;
    };
    using LeftToRightTopToBottomIterator = RowIterator<false>;
    using LeftToRightTopToBottomConstIterator = RowIterator<true>;

    // Column order: down each column, then to the next one; progress once per column.
    class TopToBottomLeftToRightIterator final : public IteratorInterface {
    public:
        explicit TopToBottomLeftToRightIterator(Image* img) : image(img), pixel(img->Organization()) {}
        void Start(const IntRect& a, ProgressUpdateSink* s, double st, double en) override
        {
            area = a;
            if (a.IsEmpty()) {
                // Iterating compares x with the right edge, so this ends an empty walk before it
                // begins.
                x = a.right;
                y = a.top;
                return;
            }
            x = a.left;
            y = a.top;
            pixel.data = image->PixelAt(x, y);
            step = image->rowStep;
            // Added after the last pixel of a column: back up by the area's height, then one pixel
            // to the right. With a row step of 400, a pixel step of 4 and a height of 50 it is 4 -
            // 20000 = -19996.
            skip = image->pixelStep - image->rowStep * a.Height();
            done = 0;
            total = a.Width() * a.Height();
            sink = s;
            start = st;
            end = en;
        }
        void Start(ProgressUpdateSink* s, double st, double en) override { Start(image->buffer.bounds, s, st, en); }
        void operator++(int) override
        {
            ++done;
            pixel.data += step;
            ++y;
            if (y >= area.bottom) {
                y = area.top;
                ++x;
                pixel.data += skip;
                // Each column adds the same share: over an area 4 pixels wide and a range of 0 to
                // 1, the reports are 0.25, 0.5, 0.75 and 1.
                if (sink)
                    sink->Update(start + (static_cast<double>(static_cast<uint32_t>(done)) /
                                          static_cast<double>(static_cast<uint32_t>(total))) *
                                             (end - start));
            }
        }
        bool Iterating() const override { return x < area.right; }
        // In this order a "row" is a column, so this is true at the top of each one.
        bool AtRowStart() const override { return y == area.top; }
        int X() const { return x; }
        int Y() const { return y; }
        Pixel<T>& GetPixel() { return pixel; }

    private:
        Image* image;
        IntRect area;
        int x = 0, y = 0;
        Pixel<T> pixel;
        int32_t done = 0, total = 0;
        ProgressUpdateSink* sink = nullptr;
        double start = 0, end = 0;
        int32_t step = 0, skip = 0;
    };

    // Owning image; throws std::bad_alloc when the memory hook fails.
    Image(const PixelOrganization& o, const IntRect& bounds)
        : space(o.space),
          colorChannels(o.colorChannels),
          hasAlpha(o.hasAlpha),
          alphaKind(o.alphaKind),
          alphaLast(o.alphaLast),
          channelsUsed(o.colorChannels + (o.hasAlpha ? 1 : 0)),
          buffer(bounds, sizeof(T), o.samplesPerPixel)
    {
        SetSteps();
    }

    // View of `sub` (inside the parent's bounds); writes go to the parent, which must outlive the view.
    Image(Image& parent, const IntRect& sub)
        : space(parent.space),
          colorChannels(parent.colorChannels),
          hasAlpha(parent.hasAlpha),
          alphaKind(parent.alphaKind),
          alphaLast(parent.alphaLast),
          channelsUsed(parent.channelsUsed),
          buffer(parent.buffer, sub)
    {
        // The view's buffer keeps the parent's row bytes, so its row step also passes the pixels
        // outside `sub`. Its bounds are a copy in the parent's coordinates: a later Offset on the
        // parent does not move them.
        SetSteps();
    }

    // Wrap of pixel memory held elsewhere (a host's buffer).
    Image(const PixelOrganization& o, unsigned char* data, int rowBytes, const IntRect& bounds)
        : space(o.space),
          colorChannels(o.colorChannels),
          hasAlpha(o.hasAlpha),
          alphaKind(o.alphaKind),
          alphaLast(o.alphaLast),
          channelsUsed(o.colorChannels + (o.hasAlpha ? 1 : 0)),
          buffer(data, rowBytes, sizeof(T), o.samplesPerPixel, bounds)
    {
        // `data` must be the address of the pixel at the bounds' left top corner. The memory is
        // not freed here and must outlive the image.
        SetSteps();
    }

    // The buffer cannot be copied either: two owners would give back the same block twice.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    PixelOrganization Organization() const
    {
        // The sample count comes from the buffer, the rest from the fields, so an image built from
        // the result has the same pixel layout.
        return PixelOrganization{space, colorChannels, hasAlpha, alphaKind, alphaLast, buffer.channels};
    }
    const IntRect& Bounds() const { return buffer.bounds; }
    int Width() const { return buffer.bounds.Width(); }
    int Height() const { return buffer.bounds.Height(); }
    int SamplesPerPixel() const { return buffer.channels; }

    // Coordinates must lie inside the bounds. Only the distance from their corner counts, so after
    // Offset the same pixel is found at its shifted coordinates.
    T* PixelAt(int x, int y)
    {
        return reinterpret_cast<T*>(buffer.data) + static_cast<ptrdiff_t>(y - buffer.bounds.top) * rowStep +
               static_cast<ptrdiff_t>(x - buffer.bounds.left) * pixelStep;
    }
    const T* PixelAt(int x, int y) const { return const_cast<Image*>(this)->PixelAt(x, y); }
    T* RowStart(int y) { return PixelAt(buffer.bounds.left, y); }
    const T* RowStart(int y) const { return PixelAt(buffer.bounds.left, y); }

    // Moves the pixels to new coordinates; nothing is reallocated.
    void Offset(const Vector2<int>& v) { buffer.bounds.Offset(v); }

    ColorSpace space;
    int32_t colorChannels;
    bool hasAlpha;
    int32_t alphaKind;
    int32_t alphaLast;
    // Colour channels plus alpha. It is worked out apart from the samples per pixel, so step
    // through pixels with `pixelStep`, not with this.
    int32_t channelsUsed;
    KvImageBuffer buffer;
    int32_t pixelStep = 0;
    // Can exceed width times `pixelStep`, because rows are padded and views keep the parent's
    // rows. An owned 8-bit image 3 pixels wide with 3 channels has 9 bytes of samples but a row
    // step of 12.
    int32_t rowStep = 0;
    int32_t rowPlusPixelStep = 0;

private:
    void SetSteps()
    {
        pixelStep = buffer.pixelBytes / static_cast<int32_t>(sizeof(T));
        // Whole-number division: the row bytes of wrapped memory must be a multiple of the sample
        // size, or each row would start at the wrong sample.
        rowStep = buffer.rowBytes / static_cast<int32_t>(sizeof(T));
        rowPlusPixelStep = rowStep + pixelStep;
    }
};

// One-channel plane (masks and the like); `outsideValue` is what sampling outside the bounds gives.
template <typename T>
class SingleChannelImage : public Image<T> {
public:
    template <bool Flagged>
    class SampleIterator final : public Image<T>::IteratorInterface {
    public:
        explicit SampleIterator(const SingleChannelImage* img) : image(const_cast<SingleChannelImage*>(img)) {}
        void Start(const IntRect& area, ProgressUpdateSink* sink, double start, double end) override
        {
            // One channel means one sample per pixel, so the step is fixed at 1 and no Pixel has
            // to be kept in line with the cursor.
            cursor.Start(image->buffer, 1, image->rowStep, area, sink, start, end);
        }
        void Start(ProgressUpdateSink* sink, double start, double end) override
        {
            Start(image->buffer.bounds, sink, start, end);
        }
        void operator++(int) override { cursor.Advance(); }
        bool Iterating() const override { return cursor.Iterating(); }
        bool AtRowStart() const override { return cursor.AtRowStart(); }
        int X() const { return cursor.x; }
        int Y() const { return cursor.y; }
        T* Data() const { return cursor.data; }
        // Valid only while Iterating holds; before the first Start the pointer is null.
        T& operator*() const { return *cursor.data; }

    private:
        SingleChannelImage* image;
        image_detail::RowMajorCursor<T, Flagged> cursor;
    };
    using LeftToRightTopToBottomIterator = SampleIterator<false>;
    using LeftToRightTopToBottomConstIterator = SampleIterator<true>;

    explicit SingleChannelImage(const IntRect& bounds, T outside = T(0))
        : Image<T>(PixelOrganization::SingleChannel(), bounds), outsideValue(outside)
    {
    }
    // The view takes the outside value as it is now; a later change in the parent does not reach
    // it.
    SingleChannelImage(SingleChannelImage& parent, const IntRect& sub)
        : Image<T>(parent, sub), outsideValue(parent.outsideValue)
    {
    }
    SingleChannelImage(unsigned char* data, int rowBytes, const IntRect& bounds, T outside = T(0))
        : Image<T>(PixelOrganization::SingleChannel(), data, rowBytes, bounds), outsideValue(outside)
    {
    }

    // Goes straight to memory and does not consult `outsideValue`; a caller that may leave the
    // bounds has to test for that and use the value itself.
    T& At(int x, int y) { return *this->PixelAt(x, y); }
    const T& At(int x, int y) const { return *this->PixelAt(x, y); }

    T outsideValue;
};

// Walk of a bare rectangle, no image: only x and y.
class RectIteratorInterface {
public:
    virtual ~RectIteratorInterface() = default;
    virtual void Start(const IntRect& area, ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

class RectIteratorLeftToRightTopToBottom final : public RectIteratorInterface {
public:
    void Start(const IntRect& area, ProgressUpdateSink* sink, double start, double end) override
    {
        // Stands in for the buffer the cursor expects. Its null pointer and the zero steps keep
        // the pointer arithmetic at zero, and as a non-owning wrap it frees nothing. It is never
        // changed, so all instances can share it.
        static const KvImageBuffer none(nullptr, 0, 1, 1, IntRect());
        cursor.Start(none, 0, 0, area, sink, start, end);
        cursor.data = nullptr;
    }
    void operator++(int) override { cursor.Advance(); }
    bool Iterating() const override { return cursor.Iterating(); }
    bool AtRowStart() const override { return cursor.AtRowStart(); }
    int X() const { return cursor.x; }
    int Y() const { return cursor.y; }

private:
    // Being the flagged form, it leaves X and Y where they were when Start is given an empty area.
    image_detail::RowMajorCursor<unsigned char, true> cursor;
};
