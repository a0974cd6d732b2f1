#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

// TIFF and JPEG pixels through libtiff and libjpeg-turbo: RGB at 8 or 16 bits, the ICC profile byte for byte.
namespace ImageFiles {

enum class ImageFormat { Unknown, Tiff, Jpeg };

// The format the path's suffix names, ignoring case: "tif"/"tiff" or "jpg"/"jpeg".
ImageFormat FormatForPath(const QString& path);

// The format the file's first bytes show; Unknown when they show neither (or the file cannot be read).
ImageFormat FormatOfContent(const QString& path);

// A codec failure, by the stage it happened in.
class CodecError : public std::runtime_error {
public:
    enum Kind {
        CannotOpen,         // the file cannot be opened or is not of its format
        UnsupportedFormat,  // not RGB, signed or float samples, a second page, bits per pixel not a multiple of 8
        UnsupportedDepth,   // whole bytes per pixel, but neither 8 nor 16 bits per sample
        NoImage,            // the file holds no image
        Corrupt,            // the pixel data cannot be decoded (truncated, damaged)
        WriteFailed         // a write call failed
    };
    CodecError(Kind kind, const std::string& detail, int bitsPerPixel = 0)
        : std::runtime_error(detail), kind(kind), bitsPerPixel(bitsPerPixel)
    {
    }
    Kind kind;
    int bitsPerPixel;  // for UnsupportedDepth
};

// How one image is stored; what a reader reports and what a writer follows.
struct CodecSettings {
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;
    int height = 0;
    int bitsPerSample = 8;    // 8 or 16
    int samplesPerPixel = 3;  // red, green, blue, then extra samples (TIFF only)
    bool planar = false;      // TIFF: one plane per sample
    QByteArray iccProfile;    // empty: none embedded

    // TIFF
    uint16_t compression = 1;  // libtiff's numbering; 1 none
    uint16_t predictor = 1;
    uint32_t rowsPerStrip = 0;  // 0: the writer chooses
    std::vector<uint16_t> extraSampleKinds;  // one per extra sample (0 unspecified, 1 associated, 2 unassociated)
    bool hasResolution = false;
    float xResolution = 0;
    float yResolution = 0;
    uint16_t resolutionUnit = 2;
    uint16_t orientation = 0;  // 0: no tag

    // JPEG (JFIF density)
    bool hasDensity = false;
    uint8_t densityUnit = 0;
    uint16_t xDensity = 1;
    uint16_t yDensity = 1;

    int BytesPerSample() const { return bitsPerSample / 8; }
    int ExtraSamples() const { return samplesPerPixel - 3; }
};

// Rows pass as `sampleCount` samples per pixel for the whole width, starting at sample `firstSample` of each pixel:
// all samples at once for interleaved storage, one sample at a time for planar TIFF. 16-bit samples are native.
using RowSink = std::function<void(int row, int firstSample, int sampleCount, const unsigned char* samples)>;
using RowSource = std::function<void(int row, int firstSample, int sampleCount, unsigned char* samples)>;

// Reads the first image of a file.
class ImageReader {
public:
    ImageReader();
    ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    // Opens the file and checks that its first image can be read; throws CodecError.
    void Open(const QString& path, ImageFormat format);
    const CodecSettings& Settings() const;
    // Decodes every row into the sink; throws CodecError (Corrupt) or whatever the sink throws.
    void ReadRows(const RowSink& sink);

    struct Impl;  // one per format

private:
    std::unique_ptr<Impl> d;
};

// Writes one image to a new file at the path, checking every codec call; throws CodecError (WriteFailed).
// A failed write may leave a partial file behind, which the caller removes.
void WriteImageFile(const QString& path, const CodecSettings& settings, const RowSource& source);

// Test seam: the next codec write calls fail once `calls` more have succeeded; negative turns it off.
void FailCodecWritesAfter(int calls);

}  // namespace ImageFiles
