#pragma once

#include <memory>
#include <string>

#include <QString>

namespace ImageFiles {

// One XMP metadata object through exempi, copyable by value.
class XmpMetadata {
public:
    XmpMetadata();
    ~XmpMetadata();
    XmpMetadata(const XmpMetadata& other);
    XmpMetadata& operator=(const XmpMetadata& other);

    // Removes every property.
    void RemoveAllProperties();
    bool SetProperty(const char* schema, const char* name, const QString& value);
    // The value, or a null string when the property is not there.
    QString Property(const char* schema, const char* name) const;
    // The packet as RDF text (for inspection).
    std::string Serialize() const;
    // Replaces every property with those of a packet's text; false (and empty) when it does not parse.
    bool ParsePacket(const std::string& packet);

    void* Handle() const;  // exempi's XmpPtr

private:
    void* xmp;
};

// The XMP schema of the basic properties (xmp:CreatorTool).
extern const char* const XmpBasicSchema;

// exempi for the whole process: initialised on first use, never terminated while the process runs.
bool EnsureXmpToolkit();

// Test seam: while set, putting a packet into a file fails as a damaged file would make it.
void FailXmpPuts(bool fail);

// One file opened through exempi's file handler.
class XmpFile {
public:
    XmpFile();
    ~XmpFile();  // closes without options when still open
    XmpFile(const XmpFile&) = delete;
    XmpFile& operator=(const XmpFile&) = delete;

    // Open flags as exempi numbers them (0x01 read, 0x02 for update, 0x20 smart handler, 0x40 packet scanning).
    bool Open(const QString& path, unsigned flags);
    // The file's own XMP packet, without what the handler would import from the file's Exif and IPTC; false
    // when the file has none or it does not parse.
    bool GetXmp(XmpMetadata& into);
    bool CanPutXmp(const XmpMetadata& meta);
    bool PutXmp(const XmpMetadata& meta);
    bool Close();

private:
    void* files;
};

}  // namespace ImageFiles
