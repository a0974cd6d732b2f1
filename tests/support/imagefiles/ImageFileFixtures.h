#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Test image files made and read straight through libtiff, libjpeg, exiv2, exempi and lcms2.
namespace TestImageFiles {

// Sample s of pixel (x, y).
using SampleFn = std::function<uint32_t(int x, int y, int s)>;

// A pattern that differs per pixel and sample, within `maxValue`.
uint32_t Pattern(int x, int y, int s, uint32_t maxValue);

struct TiffFixture {
    int width = 5;
    int height = 3;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    bool planar = false;
    uint16_t photometric = 2;   // RGB
    uint16_t sampleFormat = 1;  // unsigned
    uint16_t compression = 1;   // none
    uint16_t predictor = 1;
    bool tiled = false;
    uint32_t rowsPerStrip = 2;
    std::vector<uint16_t> extraSamples;
    QByteArray icc;
    QByteArray xmpPacket;  // written as it is into the XMP tag
    int pages = 1;
    bool laterPagesReduced = false;
    bool resolution = false;
    float xResolution = 300;
    float yResolution = 300;
    uint16_t resolutionUnit = 2;
    uint16_t orientation = 0;
    SampleFn sample;
};
bool WriteTiff(const QString& path, const TiffFixture& fixture);

struct JpegFixture {
    int width = 8;
    int height = 8;
    int components = 3;
    int colorSpace = 2;  // libjpeg's J_COLOR_SPACE of the input: 1 gray, 2 RGB, 4 CMYK
    QByteArray icc;
    bool jfif = true;
    SampleFn sample;
};
bool WriteJpeg(const QString& path, const JpegFixture& fixture);

// A file decoded: interleaved samples as stored (16-bit native), and its layout.
struct DecodedFile {
    bool ok = false;
    int width = 0;
    int height = 0;
    int bitsPerSample = 0;
    int samplesPerPixel = 0;
    bool planar = false;
    uint16_t compression = 0;
    std::vector<uint16_t> extraSamples;
    QByteArray icc;
    int pages = 0;
    std::vector<uint32_t> samples;

    uint32_t At(int x, int y, int s) const { return samples[(size_t(y) * width + x) * samplesPerPixel + s]; }
};
DecodedFile ReadTiff(const QString& path);
DecodedFile ReadJpeg(const QString& path);

// An RGB profile unlike sRGB (wide primaries, gamma 2.2), as bytes.
QByteArray MakeWideRgbProfile();

// Exif (camera, exposure, date, GPS, orientation, resolution) and IPTC (caption, keywords, city) through exiv2.
bool AddExifAndIptc(const QString& path);
// A small JPEG thumbnail in the Exif data (IFD1), through exiv2.
bool AddExifThumbnail(const QString& path);
// An XMP packet with a title, creators, subjects, a rating and a creator tool, through exempi.
bool AddXmp(const QString& path);
// The file's xmp:CreatorTool through exempi; null when there is none.
QString ReadCreatorTool(const QString& path);

bool ExifToolAvailable();
// `exiftool -j -G1 -struct` of the file: "Group:Tag" -> value.
QJsonObject ExifTool(const QString& path);
// The entries of the metadata groups (Exif, GPS, IPTC, XMP, ICC), without the tags that describe the file's layout.
QJsonObject ComparableMetadata(const QJsonObject& tags);

QByteArray FileBytes(const QString& path);
bool WriteBytes(const QString& path, const QByteArray& bytes);

}  // namespace TestImageFiles
