#pragma once

#include <memory>

#include <QString>

#include "platform/imagefiles/ImageFileCodec.h"

namespace ImageFiles {

// The properties of a file that pass to the file written from it: Exif (GPS included, with the resolution and
// orientation tags) and IPTC, through exiv2. The layout tags of the written file are its own.
class ImageProperties {
public:
    ImageProperties();
    ~ImageProperties();
    ImageProperties(const ImageProperties& other);
    ImageProperties& operator=(const ImageProperties& other);

    // Reads the file's properties; false when the file cannot be read as an image.
    bool Read(const QString& path);
    // Puts the properties into a file just written in `format` in place of the Exif and IPTC it has, keeping its
    // layout tags, its software tag and its XMP packet as they are; throws CodecError (WriteFailed).
    void WriteInto(const QString& path, ImageFormat format) const;

    bool IsEmpty() const;
    void Clear();

private:
    struct Impl;
    std::shared_ptr<const Impl> d;
};

}  // namespace ImageFiles
