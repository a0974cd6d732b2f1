#pragma once

#include <QByteArray>
#include <QString>

#include "effects/curves/FlattenedToneCurve.h"

// Tone-curve files (".f1c"): a `tone_curve` element holding one `channel` element per channel, each with the
// channel's curve text.
namespace ToneCurveFile {

QString Write(const FlattenedToneCurve& curve);

// Reads a whole file into `curve`, which is left alone unless the document is one root and the four channels,
// each a readable curve text of at least two points. Documents with a DTD are refused.
bool Read(const QByteArray& document, FlattenedToneCurve& curve);

// Reads one channel's curve text into `curve`; false (and `curve` untouched) unless the text starts with the
// channel's prefix and holds at least two points.
bool ReadChannel(int channel, const QString& text, FlattenedToneCurve& curve);

}  // namespace ToneCurveFile
