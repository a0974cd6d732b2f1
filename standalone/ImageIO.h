#pragma once

#include <exception>

#include <QByteArray>
#include <QString>
#include <boost/shared_ptr.hpp>

#include "image/KvImageBuffer.h"
#include "platform/imagefiles/ImageFileCodec.h"
#include "platform/imagefiles/ImageProperties.h"
#include "platform/imagefiles/XmpMetadata.h"

// Failure to read or write an image file; carries the text shown to the user.
class ImageIOException : public std::exception {
public:
    typedef int ImageIOExceptionType;

    // Types with a translated message (context QObject); any other number gives the general message.
    enum {
        UnsupportedFormat = 0,
        ReadBusy = 1,
        GeneralIO = 2,
        Corrupt = 3,
        NotThreeChannelRGB = 4,
        UnsupportedBitDepth = 5,
        CompressionNotSupported = 6,
        UnableToWrite = 7
    };

    explicit ImageIOException(const QString& message);
    explicit ImageIOException(ImageIOExceptionType type);
    ~ImageIOException() override = default;

    // The message for a type, translated.
    static QString MessageForType(ImageIOExceptionType type);

    const QString& GetMessage() const { return message; }

private:
    QString message;
};

// One TIFF or JPEG file read into a pixel buffer and written back with its colour profile, properties and XMP.
// Buffers hold 3 samples per pixel of 1 byte (0..255) or 2 bytes (0..32768), rows padded to 4 bytes.
class ImageIO {
public:
    ImageIO();
    ~ImageIO();

    ImageIO(const ImageIO&) = delete;
    ImageIO& operator=(const ImageIO&) = delete;

    // Reads pixels, properties, colour profile and XMP; throws ImageIOException or std::bad_alloc.
    void ReadImage(const QString& path);
    // Writes the output buffer in the format the suffix names, replacing the file at the path only once the new
    // file is complete; throws ImageIOException. Releases the output buffer on success.
    void WriteImage(const QString& path);

    // The output buffer, made on first use with the input buffer's bounds and layout (contents not initialised);
    // throws std::bad_alloc.
    boost::shared_ptr<KvImageBuffer>& GetoutputKvImageBuffer();
    // The pixels as read; null before a successful read.
    const boost::shared_ptr<KvImageBuffer>& GetinputKvImageBuffer() const { return inputBuffer; }

    // The name of the file read, without its folder.
    const QString& GetFileName() const { return fileName; }

    // Whether a colour space is known (after a successful read: the embedded profile or sRGB).
    bool HasColorSpace() const { return hasColorSpace; }
    // The embedded ICC profile byte for byte; empty when the file has none and sRGB is assumed.
    const QByteArray& GetColorProfile() const { return colorProfile; }
    // Whether the colours are sRGB because the file embeds no profile.
    bool IsColorSpaceAssumedSRGB() const { return hasColorSpace && colorProfile.isEmpty(); }
    // The rendering intent of the embedded profile's header (ICC numbering: 0 perceptual .. 3 absolute
    // colorimetric); 0 when there is none.
    int GetRenderingIntent() const { return renderingIntent; }

    // The file's XMP packet with the creator tool replaced (only the creator tool when the file has none).
    const ImageFiles::XmpMetadata& GetMetadata() const { return metadata; }
    // The image properties of the source file (resolution, orientation, Exif with GPS, IPTC).
    const ImageFiles::ImageProperties& GetImageProperties() const { return properties; }

    // XMP transfer; false on any problem, which is never reported further.
    bool ReadMetadata(const QString& path, ImageFiles::XmpMetadata& meta);
    bool WriteMetadata(const QString& path, const ImageFiles::XmpMetadata& meta);

private:
    // Opens the file's first image and its properties; throws ImageIOException.
    void CreateImageFromFile(const QString& path, ImageFiles::ImageProperties& props, ImageFiles::ImageReader& reader);
    // Decodes the opened image into a new input buffer; throws ImageIOException or std::bad_alloc.
    void CreateKvImageBufferFromImage(boost::shared_ptr<KvImageBuffer>& buffer, ImageFiles::ImageReader& reader);
    // Writes pixels, properties and XMP into a new file at `target`; throws ImageIOException.
    void WriteFile(const QString& target, ImageFiles::ImageFormat format, bool withXmp);

    boost::shared_ptr<KvImageBuffer> inputBuffer;
    boost::shared_ptr<KvImageBuffer> outputBuffer;
    QString fileName;
    ImageFiles::XmpMetadata metadata;
    ImageFiles::ImageProperties properties;
    bool hasColorSpace = false;
    QByteArray colorProfile;
    int renderingIntent = 0;
    // How the source was stored (compression, planes, resolution, extra samples), so the written file matches.
    ImageFiles::CodecSettings codecSettings;
    // Samples beyond red, green and blue (alpha), kept as read and written back unchanged.
    QByteArray extraSamples;
};
