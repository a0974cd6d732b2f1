#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "standalone/StandaloneHostAdapter.h"
#include "standalone/StandaloneHostWindow.h"
#include "tests/support/CountingHostMemory.h"

// The adapter with its loading steps and state open to the tests.
class AdapterUnderTest : public StandaloneHostAdapter {
public:
    using StandaloneHostAdapter::byteSource;
    using StandaloneHostAdapter::ErrorLog;
    using StandaloneHostAdapter::files;
    using StandaloneHostAdapter::MakeCurrent;
    using StandaloneHostAdapter::pyramid;
    using StandaloneHostAdapter::sourceBuffer;
};

// A launcher window with the widgets the adapter reports into.
class LauncherUnderTest : public StandaloneHostWindow {
public:
    LauncherUnderTest()
    {
        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        batchLabel = new QLabel(central);
        batchProgress = new QProgressBar(central);
        batchProgress->setRange(0, 1);
        imageLabel = new QLabel(central);
        imageProgress = new QProgressBar(central);
        for (QWidget* w : {static_cast<QWidget*>(batchLabel), static_cast<QWidget*>(batchProgress),
                           static_cast<QWidget*>(imageLabel), static_cast<QWidget*>(imageProgress)})
            layout->addWidget(w);
        setCentralWidget(central);
    }
};

namespace StandaloneTest {

// An owning RGB buffer whose sample c of pixel (x, y) is f(x, y, c).
inline boost::shared_ptr<KvImageBuffer> MakeBuffer(int width, int height, int bytes,
                                                   const std::function<int(int, int, int)>& f, int channels = 3)
{
    auto b = boost::make_shared<KvImageBuffer>(IntRect(0, 0, width, height), bytes, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned char* p = b->PixelAddress(x, y) + c * bytes;
                const int v = f(x, y, c);
                if (bytes == 1) {
                    *p = static_cast<unsigned char>(v);
                } else {
                    const uint16_t s = static_cast<uint16_t>(v);
                    std::memcpy(p, &s, 2);
                }
            }
    return b;
}

inline int Sample(const KvImageBuffer& b, int x, int y, int c)
{
    const unsigned char* p = b.PixelAddress(x, y) + c * b.bytesPerSample;
    if (b.bytesPerSample == 1) return *p;
    uint16_t s;
    std::memcpy(&s, p, 2);
    return s;
}

// Every pixel block of the counting hooks still live minus those live when the scope began.
class LeakCheck {
public:
    LeakCheck() : before(TestMemory::Get().liveBlocks) {}
    size_t Leaked() const { return TestMemory::Get().liveBlocks - before; }

private:
    size_t before;
};

}  // namespace StandaloneTest

#include <QByteArray>
#include <QString>
#include <lcms2.h>
#include <tiffio.h>
#include <vector>

namespace StandaloneTest {

// Writes an RGB TIFF of 8 or 16 bits per sample whose sample c of pixel (x, y) is f(x, y, c) (0..255 or
// 0..65535), optionally with an embedded ICC profile.
inline bool WriteTiff(const QString& path, int width, int height, int bits,
                      const std::function<int(int, int, int)>& f, const QByteArray& icc = QByteArray())
{
    TIFF* tif = TIFFOpen(path.toUtf8().constData(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    if (!icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.constData());
    const int bytes = bits / 8;
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3 * bytes);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = f(x, y, c);
                unsigned char* p = row.data() + (static_cast<size_t>(x) * 3 + c) * bytes;
                if (bytes == 1) {
                    *p = static_cast<unsigned char>(v);
                } else {
                    const uint16_t s = static_cast<uint16_t>(v);
                    std::memcpy(p, &s, 2);
                }
            }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// An RGB TIFF read back: samples as stored (0..255 or 0..65535); empty when it cannot be read.
struct TiffPixels {
    int width = 0, height = 0, bits = 0;
    std::vector<int> samples;  // row by row, 3 per pixel
    int At(int x, int y, int c) const { return samples[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

inline TiffPixels ReadTiff(const QString& path)
{
    TiffPixels out;
    TIFF* tif = TIFFOpen(path.toUtf8().constData(), "r");
    if (!tif) return out;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (spp < 3 || (bits != 8 && bits != 16)) {
        TIFFClose(tif);
        return out;
    }
    std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            return TiffPixels();
        }
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>(x) * spp + c;
                if (bits == 8) {
                    out.samples.push_back(row[i]);
                } else {
                    uint16_t s;
                    std::memcpy(&s, row.data() + 2 * i, 2);
                    out.samples.push_back(s);
                }
            }
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.bits = bits;
    TIFFClose(tif);
    return out;
}

// An lcms2 profile as ICC data; the profile is closed.
inline QByteArray SaveProfile(cmsHPROFILE p)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// A wide-gamut profile with Adobe RGB's primaries, a D65 white and a 2.2 gamma.
inline QByteArray WideGamutProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return SaveProfile(p);
}

}  // namespace StandaloneTest
