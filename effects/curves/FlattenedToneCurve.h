#pragma once

#include <cstdint>

#include <QString>

// The curve text prefix of each channel (master, red, green, blue).
extern const char* const curve_data_prefix[4];

// A tone curve as a fixed-size plain record: at most 25 points and the four adjuster amounts per channel.
// Its one-line text form per channel is what curve parameters and curve files hold:
//   "<prefix> <count> <midtone> <contrast> <shadow> <highlight> <x0> <y0> <x1> <y1> ..."
// The record has no constructor; start it from `Identity()` (or another defined state) before reading
// text into it, since a text without some of its points keeps the record's earlier values.
struct FlattenedToneCurve {
    enum { Channels = 4, MaxPoints = 25 };

    struct FlattenedToneCurveControlPoint {
        float x;
        float y;
    };

    FlattenedToneCurveControlPoint points[Channels][MaxPoints];
    int32_t count[Channels];
    float midtone[Channels];
    float contrast[Channels];
    float shadow[Channels];
    float highlight[Channels];

    // Every channel the identity curve: the points (0, 0) and (1, 1), amounts 0, the other points zero.
    static FlattenedToneCurve Identity();

    // The channel's text; a count of 0 or below writes no point. An unknown channel gives "".
    QString GetCurveDataAsText(int channel) const;
    // Reads the channel from its text. A text that does not start with the channel's prefix changes
    // nothing; missing or unreadable numbers (also "nan" and "inf") read as 0. Coordinates are clamped to
    // [0, 1] and amounts to [-1, 1], so that every sample of a curve read from text is finite and in [0, 1].
    void SetCurveDataFromText(int channel, const QString& text);

    // The repair that flattening ends with: count at most 25, coordinates in [0, 1], and a channel
    // with fewer than two points becomes (0, 0) and (1, 1), keeping its amounts.
    void Sanitize();
    static void SanitizeCurve(FlattenedToneCurveControlPoint (&points)[MaxPoints], int& count);
};
