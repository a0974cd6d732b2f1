#pragma once

#include <QByteArray>
#include <lcms2.h>

// ICC profiles through lcms2.
namespace ColorProfiles {

// A profile from its bytes, or lcms2's sRGB when there are none; null when the bytes are no profile.
// The caller closes it with cmsCloseProfile.
cmsHPROFILE Open(const QByteArray& icc);
// Whether the bytes parse as a profile whose colour space is RGB.
bool IsRgbProfile(const QByteArray& icc);
// Whether the bytes parse as a profile whose colour space is not RGB (gray, CMYK, Lab...).
bool IsNonRgbProfile(const QByteArray& icc);
// The header's rendering intent; 0 when there are no bytes or they are no profile.
int RenderingIntent(const QByteArray& icc);

}  // namespace ColorProfiles
