#include "platform/imagefiles/XmpMetadata.h"

#include <atomic>

#include <QFile>
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

namespace ImageFiles {

const char* const XmpBasicSchema = NS_XAP;

bool EnsureXmpToolkit()
{
    // exempi counts its initialisations; one for the process, never terminated, so that metadata objects made
    // by any ImageIO stay valid while others are destroyed.
    static const bool initialised = xmp_init();
    return initialised;
}

namespace {

XmpPtr AsXmp(void* p) { return static_cast<XmpPtr>(p); }

// Owns an XmpStringPtr for one call.
struct XmpText {
    XmpText() : s(xmp_string_new()) {}
    ~XmpText() { xmp_string_free(s); }
    XmpText(const XmpText&) = delete;
    XmpText& operator=(const XmpText&) = delete;
    XmpStringPtr s;
};

// exempi's copy shares the toolkit's object with the original; a copy of its own goes through the packet text.
void* DeepCopy(void* from)
{
    if (!from) return nullptr;
    XmpText text;
    if (!text.s || !xmp_serialize(AsXmp(from), text.s, XMP_SERIAL_OMITPACKETWRAPPER, 0)) return xmp_new_empty();
    XmpPtr copy = xmp_new(xmp_string_cstr(text.s), xmp_string_len(text.s));
    return copy ? copy : xmp_new_empty();
}

}  // namespace

XmpMetadata::XmpMetadata() : xmp(EnsureXmpToolkit() ? xmp_new_empty() : nullptr) {}

XmpMetadata::~XmpMetadata()
{
    if (xmp) xmp_free(AsXmp(xmp));
}

XmpMetadata::XmpMetadata(const XmpMetadata& other) : xmp(DeepCopy(other.xmp)) {}

XmpMetadata& XmpMetadata::operator=(const XmpMetadata& other)
{
    if (this == &other) return *this;
    void* copy = DeepCopy(other.xmp);
    if (xmp) xmp_free(AsXmp(xmp));
    xmp = copy;
    return *this;
}

void XmpMetadata::RemoveAllProperties()
{
    if (xmp) xmp_free(AsXmp(xmp));
    xmp = EnsureXmpToolkit() ? xmp_new_empty() : nullptr;
}

bool XmpMetadata::SetProperty(const char* schema, const char* name, const QString& value)
{
    if (!xmp) return false;
    return xmp_set_property(AsXmp(xmp), schema, name, value.toUtf8().constData(), 0);
}

QString XmpMetadata::Property(const char* schema, const char* name) const
{
    if (!xmp) return QString();
    XmpText text;
    if (!text.s || !xmp_get_property(AsXmp(xmp), schema, name, text.s, nullptr)) return QString();
    return QString::fromUtf8(xmp_string_cstr(text.s));
}

std::string XmpMetadata::Serialize() const
{
    if (!xmp) return std::string();
    XmpText text;
    if (!text.s || !xmp_serialize(AsXmp(xmp), text.s, XMP_SERIAL_OMITPACKETWRAPPER, 0)) return std::string();
    return std::string(xmp_string_cstr(text.s), xmp_string_len(text.s));
}

bool XmpMetadata::ParsePacket(const std::string& packet)
{
    RemoveAllProperties();
    if (!xmp || packet.empty()) return false;
    XmpPtr parsed = xmp_new(packet.data(), packet.size());
    if (!parsed) return false;
    xmp_free(AsXmp(xmp));
    xmp = parsed;
    return true;
}

void* XmpMetadata::Handle() const { return xmp; }

namespace {
std::atomic<bool> failPuts{false};
}

void FailXmpPuts(bool fail) { failPuts.store(fail); }

XmpFile::XmpFile() : files(EnsureXmpToolkit() ? xmp_files_new() : nullptr) {}

XmpFile::~XmpFile()
{
    if (!files) return;
    xmp_files_free(static_cast<XmpFilePtr>(files));  // closes an open file without options
}

bool XmpFile::Open(const QString& path, unsigned flags)
{
    if (!files) return false;
    return xmp_files_open(static_cast<XmpFilePtr>(files), QFile::encodeName(path).constData(),
                          static_cast<XmpOpenFileOptions>(flags));
}

bool XmpFile::GetXmp(XmpMetadata& into)
{
    if (!files) return false;
    // The packet as the file holds it: the handler's metadata object would also carry the file's Exif and IPTC
    // translated into XMP, which the written file would then gain as XMP it never had.
    XmpText packet;
    XmpPacketInfo info;
    if (!packet.s || !xmp_files_get_xmp_xmpstring(static_cast<XmpFilePtr>(files), packet.s, &info)) {
        into.RemoveAllProperties();
        return false;
    }
    return into.ParsePacket(std::string(xmp_string_cstr(packet.s), xmp_string_len(packet.s)));
}

bool XmpFile::CanPutXmp(const XmpMetadata& meta)
{
    if (!files || !meta.Handle()) return false;
    return xmp_files_can_put_xmp(static_cast<XmpFilePtr>(files), AsXmp(meta.Handle()));
}

bool XmpFile::PutXmp(const XmpMetadata& meta)
{
    if (!files || !meta.Handle() || failPuts.load()) return false;
    return xmp_files_put_xmp(static_cast<XmpFilePtr>(files), AsXmp(meta.Handle()));
}

bool XmpFile::Close()
{
    if (!files) return false;
    return xmp_files_close(static_cast<XmpFilePtr>(files), XMP_CLOSE_NOOPTION);
}

}  // namespace ImageFiles
