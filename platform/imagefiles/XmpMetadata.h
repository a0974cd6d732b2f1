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

    void* Handle() const;  // exempi's XmpPtr

private:
    void* xmp;
};

// The XMP schema of the basic properties (xmp:CreatorTool).
extern const char* const XmpBasicSchema;

// exempi for the whole process: initialised on first use, never terminated while the process runs.
bool EnsureXmpToolkit();

// One file opened through exempi's file handler.
class XmpFile {
public:
    XmpFile();
    ~XmpFile();  // closes without options when still open
    XmpFile(const XmpFile&) = delete;
    XmpFile& operator=(const XmpFile&) = delete;

    // Open flags as exempi numbers them (0x01 read, 0x02 for update, 0x20 smart handler, 0x40 packet scanning).
    bool Open(const QString& path, unsigned flags);
    bool GetXmp(XmpMetadata& into);
    bool CanPutXmp(const XmpMetadata& meta);
    bool PutXmp(const XmpMetadata& meta);
    bool Close();

private:
    void* files;
};

}  // namespace ImageFiles
