/*
 * Converts the tone curve record to and from its one-line text per channel and repairs a record
 * whose counts or coordinates are out of range. Writer and reader share one token order: prefix,
 * count, four amounts, then x y pairs from token 6. Reading caps the count and clamps the numbers
 * but accepts fewer than two points; Sanitize replaces such a channel's points with the identity.
 */
#include "effects/curves/FlattenedToneCurve.h"

#include <charconv>
#include <cmath>

#include <QStringList>

const char* const curve_data_prefix[4] = {"RGBCurve:", "RedCurve:", "GreenCurve:", "BlueCurve:"};

namespace {

bool ValidChannel(int channel) { return channel >= 0 && channel < FlattenedToneCurve::Channels; }

// printf's "%g": six significant digits, C locale whatever the process locale is.
QString Number(float value)
{
    char text[64];
    // to_chars writes no terminating zero, so the length comes from r.ptr.
    const auto r = std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::general, 6);
    return QString::fromLatin1(text, static_cast<int>(r.ptr - text));
}

// Only spaces separate tokens; any other white space belongs to the token, which then is no number
// (the readers below would otherwise trim it).
bool HasWhiteSpace(const QString& token)
{
    for (const QChar ch : token)
        if (ch.isSpace()) return true;
    return false;
}

float ReadFloat(const QStringList& tokens, int index)
{
    if (index >= tokens.size() || HasWhiteSpace(tokens[index])) return 0.0f;
    bool ok = false;
    const float v = tokens[index].toFloat(&ok);
    // toFloat accepts "nan" and "inf" as numbers, so the finite test is what turns them into 0.
    return ok && std::isfinite(v) ? v : 0.0f;
}

int ReadInt(const QStringList& tokens, int index)
{
    if (index >= tokens.size() || HasWhiteSpace(tokens[index])) return 0;
    bool ok = false;
    const int v = tokens[index].toInt(&ok, 10);
    return ok ? v : 0;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The adjusters' range; beyond it a bend's constants overflow and every sample becomes not a number.
float ClampAmount(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

FlattenedToneCurve FlattenedToneCurve::Identity()
{
    FlattenedToneCurve flat{};
    for (int c = 0; c < Channels; ++c) {
        // The braces above zeroed the record, so point 0 is already (0, 0) and just the second
        // point needs values.
        flat.count[c] = 2;
        flat.points[c][1] = {1.0f, 1.0f};
    }
    return flat;
}

QString FlattenedToneCurve::GetCurveDataAsText(int channel) const
{
    if (!ValidChannel(channel)) return QString();
    QString text = QString::fromLatin1(curve_data_prefix[channel]);
    text += QLatin1Char(' ') + QString::number(count[channel]);
    text += QLatin1Char(' ') + Number(midtone[channel]);
    text += QLatin1Char(' ') + Number(contrast[channel]);
    text += QLatin1Char(' ') + Number(shadow[channel]);
    text += QLatin1Char(' ') + Number(highlight[channel]);
    const int n = count[channel] < MaxPoints ? count[channel] : MaxPoints;
    for (int i = 0; i < n; ++i) {
        text += QLatin1Char(' ') + Number(points[channel][i].x);
        text += QLatin1Char(' ') + Number(points[channel][i].y);
    }
    return text;
}

void FlattenedToneCurve::SetCurveDataFromText(int channel, const QString& text)
{
    if (!ValidChannel(channel)) return;
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // This test comes before the first write, so a rejected text leaves the record as it was.
    if (tokens.isEmpty() || tokens[0] != QLatin1String(curve_data_prefix[channel])) return;

    int n = ReadInt(tokens, 1);
    midtone[channel] = ClampAmount(ReadFloat(tokens, 2));
    contrast[channel] = ClampAmount(ReadFloat(tokens, 3));
    shadow[channel] = ClampAmount(ReadFloat(tokens, 4));
    highlight[channel] = ClampAmount(ReadFloat(tokens, 5));
    // The cap keeps the loop inside the array. A negative count is stored as read and gives no
    // passes.
    if (n > MaxPoints) n = MaxPoints;
    count[channel] = n;
    for (int i = 0; i < n; ++i) {
        // Point 2, for example, takes tokens 10 and 11. A pair cut off after its x is skipped
        // whole.
        const int xi = 6 + 2 * i;
        if (xi + 1 < tokens.size())
            points[channel][i] = {Clamp01(ReadFloat(tokens, xi)), Clamp01(ReadFloat(tokens, xi + 1))};
    }
}

void FlattenedToneCurve::Sanitize()
{
    for (int c = 0; c < Channels; ++c) SanitizeCurve(points[c], count[c]);
}

void FlattenedToneCurve::SanitizeCurve(FlattenedToneCurveControlPoint (&pts)[MaxPoints], int& n)
{
    if (n > MaxPoints) n = MaxPoints;
    for (int i = 0; i < n; ++i) {
        pts[i].x = Clamp01(pts[i].x);
        pts[i].y = Clamp01(pts[i].y);
    }
    // A lone point is overwritten here as well, and a negative count becomes 2.
    if (n < 2) {
        n = 2;
        pts[0] = {0.0f, 0.0f};
        pts[1] = {1.0f, 1.0f};
    }
}
