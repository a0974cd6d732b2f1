#pragma once

#include <QByteArray>

#include "image/Image.h"

// The preview's colour matching from a file's ICC profile to the display's, through lcms2. An empty profile
// stands for sRGB.
namespace DisplayColorCorrection {

// The display's profile: the ICC file named by the standalone adapter's "Display Profile" setting; empty (sRGB)
// when the setting is unset or the file cannot be read.
QByteArray DisplayProfile();

// Whether the profile describes sRGB (an empty one does): its primaries, white and tone curves match.
bool IsSRGB(const QByteArray& profile);

// Converts the colour samples of an RGB image from `fileProfile` to `displayProfile`. With `words`, the image is
// left alone and its width x height pixels are written there instead as 32-bit ARGB words in native byte order
// (QImage::Format_ARGB32), rows from the top. Two profiles that describe the same colours change nothing (the
// words are still written); a profile lcms2 cannot read leaves the colours as they are.
void Apply(const QByteArray& fileProfile, const QByteArray& displayProfile, Image<unsigned char>& image,
           unsigned char* words);

}  // namespace DisplayColorCorrection
