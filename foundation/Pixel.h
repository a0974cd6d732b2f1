/*
 * Defines a pixel with its sample layout and the full-scale value of each sample type. Samples are
 * reached through data, which refers either to the pixel's own storage or to memory elsewhere, so
 * the same accessors serve both. Copying always detaches: the new value lives in its own storage.
 */
#pragma once

#include <algorithm>

#include "foundation/PixelOrganization.h"

template <typename T>
struct SampleTraits;
template <>
struct SampleTraits<unsigned char> {
    static constexpr unsigned char FullScale = 255;
};
template <>
struct SampleTraits<unsigned short> {
    // Full scale for 16-bit samples is 32768, not 65535, so an opaque alpha is 32768.
    static constexpr unsigned short FullScale = 32768;
};
template <>
struct SampleTraits<float> {
    static constexpr float FullScale = 1.0f;
};
template <>
struct SampleTraits<double> {
    static constexpr double FullScale = 1.0;
};

// A pixel value: free-standing it holds its own samples; inside an iterator `data` points into the image.
template <typename T>
struct Pixel {
    static constexpr int MaxSamples = 6;

    PixelOrganization organization;
    T storage[MaxSamples] = {};
    T* data = storage;

    Pixel() = default;
    explicit Pixel(const PixelOrganization& o) : organization(o) {}
    // data keeps its default, this object's storage. A memberwise copy would instead point at the
    // source's samples and dangle once the source is gone.
    Pixel(const Pixel& o) : organization(o.organization)
    {
        std::copy(o.data, o.data + std::min<int>(MaxSamples, o.organization.samplesPerPixel), storage);
    }
    Pixel& operator=(const Pixel& o)
    {
        if (this != &o) {
            organization = o.organization;
            std::copy(o.data, o.data + std::min<int>(MaxSamples, o.organization.samplesPerPixel), storage);
            // Assigning to a pixel that points into an image therefore redirects it to its own
            // storage and leaves the image unchanged; write through operator[] to change the
            // image.
            data = storage;
        }
        return *this;
    }

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
    // Valid only if the layout has alpha: for plain RGB the index would be 3, one past the pixel's
    // samples. MakeOpaque checks this first.
    T& Alpha() { return data[organization.alphaLast ? organization.colorChannels : 0]; }
    const T& Alpha() const { return data[organization.alphaLast ? organization.colorChannels : 0]; }
    void MakeOpaque()
    {
        if (organization.hasAlpha) Alpha() = SampleTraits<T>::FullScale;
    }

    // Writes top over bottom into this pixel (8-bit only; defined with the compositing utilities).
    void CompositeFramebuffer(const Pixel& top, const Pixel& bottom);
};

template <>
void Pixel<unsigned char>::CompositeFramebuffer(const Pixel<unsigned char>& top, const Pixel<unsigned char>& bottom);
