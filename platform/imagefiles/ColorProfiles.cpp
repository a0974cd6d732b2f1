/*
 * Answers questions about ICC bytes by opening a profile, reading one header field and closing it
 * again before returning, so no handle outlives a query.
 */
#include "platform/imagefiles/ColorProfiles.h"

namespace ColorProfiles {

cmsHPROFILE Open(const QByteArray& icc)
{
    if (icc.isEmpty()) return cmsCreate_sRGBProfile();
    return cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
}

bool IsRgbProfile(const QByteArray& icc)
{
    // Open would turn empty bytes into sRGB, and a missing profile would count as RGB.
    if (icc.isEmpty()) return false;
    cmsHPROFILE profile = Open(icc);
    if (!profile) return false;
    const bool rgb = cmsGetColorSpace(profile) == cmsSigRgbData;
    cmsCloseProfile(profile);
    return rgb;
}

// Not the opposite of IsRgbProfile: for empty or unparsable bytes both answer false.
bool IsNonRgbProfile(const QByteArray& icc)
{
    if (icc.isEmpty()) return false;
    cmsHPROFILE profile = Open(icc);
    if (!profile) return false;
    const bool other = cmsGetColorSpace(profile) != cmsSigRgbData;
    cmsCloseProfile(profile);
    return other;
}

int RenderingIntent(const QByteArray& icc)
{
    // 0 is also the perceptual intent, so the result alone does not show whether a profile was
    // there.
    if (icc.isEmpty()) return 0;
    cmsHPROFILE profile = Open(icc);
    if (!profile) return 0;
    const int intent = static_cast<int>(cmsGetHeaderRenderingIntent(profile));
    cmsCloseProfile(profile);
    return intent;
}

}  // namespace ColorProfiles
