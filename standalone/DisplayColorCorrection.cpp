/*
 * Converts 8-bit RGB pixels from a file's ICC profile to the display's with lcms2. DisplayProfile
 * supplies the bytes of the profile named in the settings, and Apply takes those bytes with the
 * file's own and converts an image row by row, in place or into packed 32-bit words. An empty
 * profile stands for sRGB throughout. One transform is kept for the last pair of profiles, and a
 * null transform means the pixels pass through unchanged.
 */
#include "standalone/DisplayColorCorrection.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <lcms2.h>
#include <vector>

#include "standalone/StandaloneHostAdapter.h"

namespace DisplayColorCorrection {

namespace {

struct Profile {
    // The handle is null when lcms2 cannot parse the bytes, so callers check it before use.
    explicit Profile(const QByteArray& icc)
        : handle(icc.isEmpty() ? cmsCreate_sRGBProfile()
                               : cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size())))
    {
    }
    ~Profile()
    {
        if (handle) cmsCloseProfile(handle);
    }
    // A copy would close the same handle a second time.
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    cmsHPROFILE handle;
};

// Colorants and white are stored as s15.16 numbers, tone curves often as tables: the two sRGB profiles in common
// use differ from lcms2's own by less than this.
constexpr double kTolerance = 0.002;

// A tag missing from either profile counts as a difference. cmsReadTag returns memory owned by the
// profile, so nothing is freed here.
bool SameXYZ(cmsHPROFILE a, cmsHPROFILE b, cmsTagSignature tag)
{
    const auto* x = static_cast<const cmsCIEXYZ*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsCIEXYZ*>(cmsReadTag(b, tag));
    if (!x || !y) return false;
    return std::fabs(x->X - y->X) < kTolerance && std::fabs(x->Y - y->Y) < kTolerance &&
           std::fabs(x->Z - y->Z) < kTolerance;
}

// Compares the curves at six inputs instead of by their stored form, so a table and a formula can
// match.
bool SameCurve(cmsHPROFILE a, cmsHPROFILE b, cmsTagSignature tag)
{
    const auto* x = static_cast<const cmsToneCurve*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsToneCurve*>(cmsReadTag(b, tag));
    if (!x || !y) return false;
    for (float v : {0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 0.95f})
        if (std::fabs(cmsEvalToneCurveFloat(x, v) - cmsEvalToneCurveFloat(y, v)) > kTolerance) return false;
    return true;
}

// The transform of the last pair of profiles asked for; files and the display change rarely.
struct Cache {
    QMutex lock;
    // Tells a null transform already worked out from a pair not yet looked at, so a pair without a
    // transform isn't tried again on each call.
    bool filled = false;
    QByteArray from, to;
    cmsHTRANSFORM transform = nullptr;  // null: nothing to convert
    ~Cache()
    {
        if (transform) cmsDeleteTransform(transform);
    }
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

cmsHTRANSFORM MakeTransform(const QByteArray& from, const QByteArray& to)
{
    // Two different byte arrays can both describe sRGB, which the second test catches.
    if (from == to || (IsSRGB(from) && IsSRGB(to))) return nullptr;
    Profile source(from), target(to);
    if (!source.handle || !target.handle) return nullptr;
    // TYPE_RGB_8 below needs three-channel RGB on both sides; a grey or CMYK profile leaves the
    // pixels unconverted.
    if (cmsGetColorSpace(source.handle) != cmsSigRgbData || cmsGetColorSpace(target.handle) != cmsSigRgbData)
        return nullptr;
    // No cache: the preview's tiles may convert at the same time.
    return cmsCreateTransform(source.handle, TYPE_RGB_8, target.handle, TYPE_RGB_8, INTENT_PERCEPTUAL,
                              cmsFLAGS_NOCACHE);
}

}  // namespace

QByteArray DisplayProfile()
{
    static QMutex lock;
    static QString cachedPath;
    static QByteArray cachedProfile;
    const QString path = QSettings().value(QLatin1String(StandaloneHostAdapter::DisplayProfileKey)).toString();
    QMutexLocker locked(&lock);
    // The file is read only when the path changes. If it can't be opened the result stays empty,
    // which IsSRGB takes as sRGB.
    if (path != cachedPath) {
        cachedPath = path;
        cachedProfile.clear();
        if (!path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) cachedProfile = file.readAll();
        }
    }
    return cachedProfile;
}

bool IsSRGB(const QByteArray& icc)
{
    if (icc.isEmpty()) return true;
    Profile p(icc), s{QByteArray()};
    if (!p.handle || !s.handle || cmsGetColorSpace(p.handle) != cmsSigRgbData) return false;
    for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
        if (!SameXYZ(p.handle, s.handle, tag)) return false;
    for (cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
        if (!SameCurve(p.handle, s.handle, tag)) return false;
    return true;
}

void Apply(const QByteArray& fileProfile, const QByteArray& displayProfile, Image<unsigned char>& image,
           unsigned char* words)
{
    const PixelOrganization o = image.Organization();
    const IntRect b = image.Bounds();
    if (b.IsEmpty()) return;
    // Images with fewer than three colour channels skip the transform and leave the cache alone.
    const bool colour = o.colorChannels >= 3;

    Cache& cache = TheCache();
    // Held until return, so no other call can delete the transform while this one is using it.
    QMutexLocker locked(&cache.lock);
    if (colour && (!cache.filled || cache.from != fileProfile || cache.to != displayProfile)) {
        if (cache.transform) cmsDeleteTransform(cache.transform);
        cache.transform = MakeTransform(fileProfile, displayProfile);
        cache.from = fileProfile;
        cache.to = displayProfile;
        cache.filled = true;
    }
    cmsHTRANSFORM transform = colour ? cache.transform : nullptr;
    // Without words the result goes back into the image, so with no transform there is nothing to
    // do.
    if (!transform && !words) return;

    const int w = b.Width();
    std::vector<unsigned char> in(static_cast<size_t>(w) * 3), out(static_cast<size_t>(w) * 3);
    size_t word = 0;
    for (int y = b.top; y < b.bottom; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = image.PixelAt(b.left + x, y);
            // Grey pixels repeat channel 0 three times, so the row is always RGB.
            for (int c = 0; c < 3; ++c) in[3 * x + c] = p[o.ColorIndex(colour ? c : 0)];
        }
        if (transform)
            cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(w));
        else
            out = in;
        for (int x = 0; x < w; ++x, ++word) {
            unsigned char* p = image.PixelAt(b.left + x, y);
            if (words) {
                const uint32_t a = o.hasAlpha ? p[o.AlphaIndex()] : 255u;
                // Packs as 0xAARRGGBB: opaque red 255, green 128, blue 0 gives 0xFFFF8000. Words
                // follow each other without row padding, so the buffer needs 4 * width * height
                // bytes.
                const uint32_t v = (a << 24) | (uint32_t(out[3 * x]) << 16) | (uint32_t(out[3 * x + 1]) << 8) |
                                   uint32_t(out[3 * x + 2]);
                std::memcpy(words + 4 * word, &v, sizeof v);
            } else {
                // Reached only with a transform, hence with three colour channels present; alpha
                // keeps its value.
                for (int c = 0; c < 3; ++c) p[o.ColorIndex(c)] = out[3 * x + c];
            }
        }
    }
}

}  // namespace DisplayColorCorrection
