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

#include "tests/support/imagefiles/ImageFileFixtures.h"

namespace StandaloneTest {

// Writes a plain RGB TIFF of 8 or 16 bits per sample whose sample c of pixel (x, y) is f(x, y, c) (0..255 or
// 0..65535), optionally with an embedded ICC profile.
inline bool WriteTiff(const QString& path, int width, int height, int bits,
                      const std::function<int(int, int, int)>& f, const QByteArray& icc = QByteArray())
{
    TestImageFiles::TiffFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.bitsPerSample = bits;
    fixture.icc = icc;
    fixture.sample = [f](int x, int y, int s) { return static_cast<uint32_t>(f(x, y, s)); };
    return TestImageFiles::WriteTiff(path, fixture);
}

using TestImageFiles::ReadTiff;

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

// A wide-gamut profile unlike sRGB.
inline QByteArray WideGamutProfile() { return TestImageFiles::MakeWideRgbProfile(); }

}  // namespace StandaloneTest
