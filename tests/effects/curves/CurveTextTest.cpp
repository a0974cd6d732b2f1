/*
 * Checks the conversions between an editable ToneCurve, the fixed-size FlattenedToneCurve record
 * and one line of text per channel. Flatten and then GetCurveDataAsText lead to the text;
 * SetCurveDataFromText and then Unflatten lead back. A text holds the channel's prefix, the point
 * count, the midtone, contrast, shadow and highlight amounts, and then x y pairs. Reading works on
 * an existing record, and points the text leaves out keep their old values, so the tests start
 * from Identity() and plant marker values where that matters.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <QStringList>

#include "effects/curves/FlattenedToneCurve.h"
#include "effects/curves/ToneCurve.h"

namespace {

// The master channel is entry 0 of the flattened record, so tests that edit a curve through M read
// its text with index 0.
constexpr ToneCurve::enChannel M = ToneCurve::CHANNEL_MASTER;

// Indexed by channel number. After the prefix come the count 2, four zero amounts and the end
// points (0, 0) and (1, 1).
const char* const kDefaults[4] = {"RGBCurve: 2 0 0 0 0 0 0 1 1", "RedCurve: 2 0 0 0 0 0 0 1 1",
                                  "GreenCurve: 2 0 0 0 0 0 0 1 1", "BlueCurve: 2 0 0 0 0 0 0 1 1"};

// Four ways to an identity curve must give the same text: a reset curve, one without points, one
// built from its two end points, and the ready-made record. Channel numbers outside 0 to 3 give an
// empty string.
TEST(CurveText, IdentityCurvesGiveTheDefaultTexts)
{
    ToneCurve reset;
    reset.Reset(ToneCurve::CHANNEL_ALL);
    ToneCurve empty;  // no points at all flattens to the identity as well
    ToneCurve built;
    for (int c = 0; c < 4; ++c) {
        built.AddControlPoint(static_cast<ToneCurve::enChannel>(c), 0.0f, ToneCurveControlPoint{0.0f});
        built.AddControlPoint(static_cast<ToneCurve::enChannel>(c), 1.0f, ToneCurveControlPoint{1.0f});
    }
    const FlattenedToneCurve identity = FlattenedToneCurve::Identity();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(reset.Flatten().GetCurveDataAsText(c), QString::fromLatin1(kDefaults[c]));
        EXPECT_EQ(empty.Flatten().GetCurveDataAsText(c), QString::fromLatin1(kDefaults[c]));
        EXPECT_EQ(built.Flatten().GetCurveDataAsText(c), QString::fromLatin1(kDefaults[c]));
        EXPECT_EQ(identity.GetCurveDataAsText(c), QString::fromLatin1(kDefaults[c]));
    }
    EXPECT_EQ(identity.GetCurveDataAsText(4), QString());
    EXPECT_EQ(identity.GetCurveDataAsText(-1), QString());
}

// The value goes straight into the record, bypassing Flatten, which shows that writing itself does
// not clamp: a shadow of 1e6 appears as 1e+06.
TEST(CurveText, NumbersAreWrittenAsShortestSixDigitG)
{
    struct Case {
        float value;
        const char* text;
    };
    // The values straddle both switches to exponent form: 0.0001 is still written plainly but
    // 0.00001 is not, and 100000 is but 1e6 is not. A seventh significant digit is rounded away,
    // as in 1.23457e+08.
    const Case cases[] = {{0.25f, "0.25"},       {0.0f, "0"},           {-0.5f, "-0.5"},   {0.1f, "0.1"},
                          {1.0f / 3.0f, "0.333333"}, {0.00001f, "1e-05"}, {0.0001f, "0.0001"}, {100000.0f, "100000"},
                          {1e6f, "1e+06"},       {123456789.0f, "1.23457e+08"}, {2.5e-7f, "2.5e-07"}};
    for (const Case& k : cases) {
        FlattenedToneCurve flat = FlattenedToneCurve::Identity();
        flat.shadow[0] = k.value;
        const QStringList tokens = flat.GetCurveDataAsText(0).split(QLatin1Char(' '));
        // Prefix, count, four amounts and two pairs make 1 + 1 + 4 + 4 = 10 tokens, with the
        // shadow amount at index 4.
        ASSERT_EQ(tokens.size(), 10);
        EXPECT_EQ(tokens[4], QString::fromLatin1(k.text)) << k.value;
    }
}

// The round trip is exact only for values that six digits can hold, such as 0.25 or 0.75. One
// third returns as 0.333333, about 3e-7 off, hence the tolerances below.
TEST(CurveText, WriteAndReadBack)
{
    ToneCurve curve;
    curve.Reset(ToneCurve::CHANNEL_ALL);
    curve.midtone[M] = 0.25f;
    curve.contrast[M] = -0.125f;
    // The amounts are plain fields, so the bends derived from them have to be refreshed by hand
    // after a direct assignment.
    curve.UpdateBends(M);
    curve.AddControlPoint(M, 0.5f, ToneCurveControlPoint{0.75f});
    // Added after the point at 0.5 but written before it: points come out in order of x, whatever
    // the order of insertion.
    curve.AddControlPoint(M, 1.0f / 3.0f, ToneCurveControlPoint{0.123456789f});
    const QString text = curve.Flatten().GetCurveDataAsText(0);
    EXPECT_EQ(text, QString::fromLatin1("RGBCurve: 4 0.25 -0.125 0 0 0 0 0.333333 0.123457 0.5 0.75 1 1"));

    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    flat.SetCurveDataFromText(0, text);
    EXPECT_EQ(flat.count[0], 4);
    EXPECT_EQ(flat.midtone[0], 0.25f);
    EXPECT_EQ(flat.contrast[0], -0.125f);
    EXPECT_EQ(flat.points[0][2].x, 0.5f);
    EXPECT_EQ(flat.points[0][2].y, 0.75f);
    EXPECT_NEAR(flat.points[0][1].x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(flat.points[0][1].y, 0.123456789f, 1e-6f);
    // Rounding happens once. Writing the values just read gives the same text again, so repeated
    // saving does not drift.
    EXPECT_EQ(flat.GetCurveDataAsText(0), text);

    ToneCurve back;
    back.Unflatten(flat, ToneCurve::CHANNEL_ALL);
    EXPECT_EQ(back.midtone[M], 0.25f);
    EXPECT_FALSE(back.midtoneBend[M].identity);  // bends follow the amounts read
    EXPECT_NEAR(back.Sample(M, 0.5f), curve.Sample(M, 0.5f), 1e-6f);
}

TEST(CurveText, FlattenKeepsTwentyFiveLowestAndClamps)
{
    ToneCurve curve;
    // Thirty points are added from the highest x down, so keeping the first 25 added would fail.
    // The ones kept are i = 0 to 24, the last at 24/29.
    for (int i = 29; i >= 0; --i) curve.AddControlPoint(M, i / 29.0f, ToneCurveControlPoint{0.5f});
    curve.AddControlPoint(ToneCurve::CHANNEL_RED, 0.0f, ToneCurveControlPoint{-0.25f});
    curve.AddControlPoint(ToneCurve::CHANNEL_RED, 1.2f, ToneCurveControlPoint{1.5f});
    const FlattenedToneCurve flat = curve.Flatten();
    EXPECT_EQ(flat.count[0], 25);
    EXPECT_EQ(flat.points[0][0].x, 0.0f);
    EXPECT_EQ(flat.points[0][24].x, 24 / 29.0f);
    EXPECT_EQ(flat.count[1], 2);
    EXPECT_EQ(flat.points[1][0].y, 0.0f);
    EXPECT_EQ(flat.points[1][1].x, 1.0f);
    EXPECT_EQ(flat.points[1][1].y, 1.0f);
}

// A single point does not define a curve, so (0.4, 0.6) is dropped for the end points (0, 0) and
// (1, 1), while the highlight amount survives.
TEST(CurveText, FlattenOfOnePointGivesTheIdentityKeepingAmounts)
{
    ToneCurve curve;
    curve.AddControlPoint(M, 0.4f, ToneCurveControlPoint{0.6f});
    curve.highlight[M] = 0.5f;
    const FlattenedToneCurve flat = curve.Flatten();
    EXPECT_EQ(flat.GetCurveDataAsText(0), QString::fromLatin1("RGBCurve: 2 0 0 0 0.5 0 0 1 1"));
}

// A malformed number does not reject the text: it reads as 0 and the tokens after it keep their
// places. A bad or absent count likewise becomes 0, while a negative one is stored as it stands.
TEST(CurveText, ReadingTolerance)
{
    struct Case {
        const char* text;
        int count;
        float midtone;
        float x1, y1;  // point 1 after reading
    };
    // The record starts as the identity with point 1 at (1, 1) and point 2 at (0.9, 0.8).
    const Case cases[] = {
        {"RGBCurve: 2 0 0 0 0 0 0 1 1", 2, 0.0f, 1.0f, 1.0f},
        {"RGBCurve:   2 0.5 0 0 0 0 0 0.7 0.6", 2, 0.5f, 0.7f, 0.6f},    // runs of spaces
        {"  RGBCurve: 2 0.5 0 0 0 0 0 0.7 0.6  ", 2, 0.5f, 0.7f, 0.6f},  // leading and trailing
        {"RGBCurve: 2 nan 0 0 0 0 0 inf -inf", 2, 0.0f, 0.0f, 0.0f},      // non-finite reads as 0
        {"RGBCurve: 2 abc 0 0 0 0 0 0.5x 0.6", 2, 0.0f, 0.0f, 0.6f},      // not wholly a number
        {"RGBCurve: 2 1e39 0 0 0 0 0 1 1", 2, 0.0f, 1.0f, 1.0f},          // beyond float
        {"RGBCurve: 2 0.5", 2, 0.5f, 1.0f, 1.0f},                          // header cut short
        {"RGBCurve:", 0, 0.0f, 1.0f, 1.0f},                                // nothing after the prefix
        {"RGBCurve: two 0.5 0 0 0 0 0 1 1", 0, 0.5f, 1.0f, 1.0f},          // non-numeric count
        {"RGBCurve: 2.0 0 0 0 0 0 0 1 1", 0, 0.0f, 1.0f, 1.0f},            // count must be an integer
        {"RGBCurve: -3 0 0 0 0 0 0 1 1", -3, 0.0f, 1.0f, 1.0f},
        {"RGBCurve: 2 0.5\t 0 0 0 0 0 0.7 0.6\n", 2, 0.0f, 0.7f, 0.0f},  // other white space is not a separator
    };
    for (const Case& k : cases) {
        FlattenedToneCurve flat = FlattenedToneCurve::Identity();
        // No text below carries a third pair, so this point must still be there after each
        // reading.
        flat.points[0][2] = {0.9f, 0.8f};
        flat.SetCurveDataFromText(0, QString::fromLatin1(k.text));
        EXPECT_EQ(flat.count[0], k.count) << k.text;
        EXPECT_EQ(flat.midtone[0], k.midtone) << k.text;
        EXPECT_EQ(flat.points[0][1].x, k.x1) << k.text;
        EXPECT_EQ(flat.points[0][1].y, k.y1) << k.text;
        EXPECT_EQ(flat.points[0][2].x, 0.9f) << k.text;
    }
}

// Finite values too large for their range go to the nearest limit, -1 or 1 for amounts and 0 or 1
// for coordinates, unlike those beyond float, which read as 0.
TEST(CurveText, ValuesBeyondTheirRangesAreClampedOnReading)
{
    struct Case {
        const char* text;
        float midtone, contrast;
        float x0, y0;  // point 0 after reading
    };
    // In the fourth text x0 = 2 becomes 1, so point 0 lies right of point 1 at 0.5 and shares its
    // x with the last point. The record may thus be unordered, and sampling after Unflatten must
    // still stay in range.
    const Case cases[] = {
        {"RedCurve: 2 66666666666666666660", 1.0f, 0.0f, 0.0f, 0.0f},  // once a bend that overflowed
        {"RedCurve: 2 0 0 0 0 0 4 1 1", 0.0f, 0.0f, 0.0f, 1.0f},        // once a sample of 4
        {"RedCurve: 2 -1e30 -7 0 0 -0.5 -2 1 1", -1.0f, -1.0f, 0.0f, 0.0f},
        {"RedCurve: 3 0 1.5 0 0 2 0.5 0.5 1e38 1 1", 0.0f, 1.0f, 1.0f, 0.5f},
        {"RedCurve: 2 0 0 1e20 -1e20 0 0 1 1", 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        FlattenedToneCurve flat = FlattenedToneCurve::Identity();
        flat.SetCurveDataFromText(1, QString::fromLatin1(k.text));
        EXPECT_EQ(flat.midtone[1], k.midtone);
        EXPECT_EQ(flat.contrast[1], k.contrast);
        EXPECT_EQ(flat.points[1][0].x, k.x0);
        EXPECT_EQ(flat.points[1][0].y, k.y0);
        for (int i = 0; i < flat.count[1]; ++i) {
            EXPECT_TRUE(flat.points[1][i].x >= 0.0f && flat.points[1][i].x <= 1.0f) << i;
            EXPECT_TRUE(flat.points[1][i].y >= 0.0f && flat.points[1][i].y <= 1.0f) << i;
        }
        // Shadow and highlight are checked only here; the last text sets them to 1e20 and -1e20.
        for (float amount : {flat.midtone[1], flat.contrast[1], flat.shadow[1], flat.highlight[1]})
            EXPECT_TRUE(amount >= -1.0f && amount <= 1.0f) << amount;
        ToneCurve curve;
        curve.Unflatten(flat, ToneCurve::CHANNEL_ALL);
        // Runs two levels past either end, from -2/255 to 257/255, so inputs slightly outside [0,
        // 1] are covered too.
        for (int level = -2; level <= 257; ++level) {
            const float v = curve.Sample(ToneCurve::CHANNEL_RED, level / 255.0f);
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << level << " gives " << v;  // also false for not a number
        }
    }
    // Midtone 1 maps 0.2 to 0.8, whatever larger amount the text held.
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    flat.SetCurveDataFromText(1, QString::fromLatin1("RedCurve: 2 66666666666666666660 0 0 0 0 0 1 1"));
    ToneCurve curve;
    curve.Unflatten(flat, ToneCurve::CHANNEL_ALL);
    EXPECT_NEAR(curve.Sample(ToneCurve::CHANNEL_RED, 0.2f), 0.8f, 1e-5f);
}

TEST(CurveText, TextsThatAreRejected)
{
    // In turn: nothing, only spaces, a prefix in the wrong case, another channel's prefix, no
    // space after the colon, and a leading tab, which is not skipped as leading spaces are.
    const char* rejected[] = {"", "   ", "rgbcurve: 2 0.5 0 0 0 0 0 1 1", "RedCurve: 2 0.5 0 0 0 0 0 1 1",
                              "RGBCurve:2 0.5 0 0 0 0 0 1 1", "\tRGBCurve: 2 0.5 0 0 0 0 0 1 1"};
    for (const char* text : rejected) {
        FlattenedToneCurve flat = FlattenedToneCurve::Identity();
        // Differs from both the identity's 0 and the 0.5 in the texts, so it shows that a rejected
        // text leaves the record alone rather than resetting it.
        flat.midtone[0] = 0.125f;
        flat.SetCurveDataFromText(0, QString::fromLatin1(text));
        EXPECT_EQ(flat.GetCurveDataAsText(0), QString::fromLatin1("RGBCurve: 2 0.125 0 0 0 0 0 1 1")) << text;
    }
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    flat.SetCurveDataFromText(7, QString::fromLatin1("RGBCurve: 3 0 0 0 0 0 0 1 1"));  // no such channel
    // The same text that channel 0 refused above is accepted by the channel its prefix names, and
    // changes that channel only.
    flat.SetCurveDataFromText(1, QString::fromLatin1("RedCurve: 2 0.5 0 0 0 0 0 1 1"));
    EXPECT_EQ(flat.midtone[1], 0.5f);
    EXPECT_EQ(flat.midtone[0], 0.0f);
}

// The count is taken from the text even when fewer pairs follow. Here it says 3 with two pairs, so
// the third point is the record's own (0.9, 0.8).
TEST(CurveText, MissingPointsKeepTheRecordsValues)
{
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    flat.points[0][2] = {0.9f, 0.8f};
    flat.SetCurveDataFromText(0, QString::fromLatin1("RGBCurve: 3 0 0 0 0 0.1 0.2 0.6 0.7"));
    EXPECT_EQ(flat.count[0], 3);
    EXPECT_EQ(flat.points[0][0].x, 0.1f);
    EXPECT_EQ(flat.points[0][1].y, 0.7f);
    EXPECT_EQ(flat.points[0][2].x, 0.9f);
    EXPECT_EQ(flat.points[0][2].y, 0.8f);
    // A lone x without its y does not count as a pair.
    flat.SetCurveDataFromText(0, QString::fromLatin1("RGBCurve: 3 0 0 0 0 0.1 0.2 0.6 0.7 0.3"));
    EXPECT_EQ(flat.points[0][2].x, 0.9f);
}

TEST(CurveText, AtMostTwentyFivePointsAreRead)
{
    // Both the count and the pairs exceed the record's 25 points. The last one read is i = 24, at
    // (0.6, 0.3).
    QString text = QString::fromLatin1("RGBCurve: 40 0 0 0 0");
    for (int i = 0; i < 40; ++i) text += QString::fromLatin1(" %1 %2").arg(i / 40.0).arg(i / 80.0);
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    flat.SetCurveDataFromText(0, text);
    EXPECT_EQ(flat.count[0], 25);
    EXPECT_EQ(flat.points[0][24].x, 24 / 40.0f);
    EXPECT_EQ(flat.points[0][24].y, 24 / 80.0f);
}

TEST(CurveText, UnflattenOrdersAndMergesPoints)
{
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    // The pairs are (1, 1), (0.5, 0.2), (0, 0) and (0.5, 0.9). Control points are keyed by x, so
    // the later y at 0.5 replaces the earlier one and three points remain in ascending order.
    flat.SetCurveDataFromText(0, QString::fromLatin1("RGBCurve: 4 0 0 0 0 1 1 0.5 0.2 0 0 0.5 0.9"));
    ToneCurve curve;
    curve.selectedX[M] = 0.5f;
    curve.Unflatten(flat, M);
    ASSERT_EQ(curve.controlPoints[M].size(), 3u);
    EXPECT_EQ(curve.controlPoints[M].at(0.5f).y, 0.9f);
    EXPECT_EQ(curve.controlPoints[M].begin()->first, 0.0f);
    EXPECT_EQ(curve.selectedX[M], 0.5f);  // left as it was
    EXPECT_TRUE(curve.controlPoints[ToneCurve::CHANNEL_RED].empty());  // only the channel asked for

    // A count of 0 leaves a channel without points, which samples as the identity.
    flat.SetCurveDataFromText(0, QString::fromLatin1("RGBCurve: 0 0 1 0 0"));
    curve.Unflatten(flat, M);
    EXPECT_TRUE(curve.controlPoints[M].empty());
    EXPECT_EQ(curve.contrast[M], 1.0f);
    // The missing points add nothing, but the contrast of 1 still applies, which is why 0.25 gives
    // 0.125 and not 0.25.
    EXPECT_FLOAT_EQ(curve.Sample(M, 0.25f), 0.125f);

    // A record someone filled with too large a count reads no further than its 25 points.
    FlattenedToneCurve wide = FlattenedToneCurve::Identity();
    wide.count[0] = 1000;
    curve.Unflatten(wide, M);
    // An upper bound rather than an exact size, since points with equal x merge.
    EXPECT_LE(curve.controlPoints[M].size(), 25u);
}

// German writes a decimal comma, so a conversion that followed the default locale would misread
// 0.5 or write it as 0,5.
TEST(CurveText, TheProcessLocaleDoesNotMatter)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    flat.SetCurveDataFromText(0, QString::fromLatin1("RGBCurve: 2 0.5 0 0 0 0 0 1 1"));
    const QString text = flat.GetCurveDataAsText(0);
    // The default locale is shared by the whole process, so it is put back before the checks and
    // later tests do not inherit it.
    QLocale::setDefault(before);
    EXPECT_EQ(flat.midtone[0], 0.5f);
    EXPECT_EQ(text, QString::fromLatin1("RGBCurve: 2 0.5 0 0 0 0 0 1 1"));
}

}  // namespace
