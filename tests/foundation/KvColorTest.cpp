/*
 * Checks a colour value that holds a space and four short components: its text form, clamping,
 * contrast, percent scales, comparison and writing into pixels. Conversion between spaces runs
 * through the static pointer KvColor::fnConvertColor, so each test starts with SetUp installing
 * TestHook and zeroing hookCalls. The expected numbers then follow from the simple arithmetic of
 * TestHook, or from the fixed answers of WideHook where a test swaps it in. Colours are mostly
 * built with Make and checked with ExpectColor. The hook and the counter are shared by the whole
 * process, so these tests must not run side by side in one process.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <QColor>
#include <QString>

#include <gtest/gtest.h>

#include "foundation/KvColor.h"

namespace {
// Only TestHook adds to this, so the count means nothing while WideHook is installed. It is atomic
// because the thread test calls the hook from eight threads at once.
std::atomic<int> hookCalls{0};

// Same space: copy. RGB to Gray: (r + g + b + 1) / 3 in all four. Anything else: left as handed over.
void TestHook(ColorSpace from, const short* src, ColorSpace to, short* dst)
{
    // Counted before the branches, so same-space requests and unsupported pairs count as calls
    // too.
    hookCalls.fetch_add(1);
    if (from == to) {
        std::memcpy(dst, src, 4 * sizeof(short));
    } else if (from == COLOR_SPACE_RGB && to == COLOR_SPACE_GRAY) {
        // The shorts are added as int, so the sum cannot overflow, and the extra 1 rounds to the
        // nearest whole number: 10, 20, 30 gives 61 / 3 = 20.
        const short g = static_cast<short>((src[0] + src[1] + src[2] + 1) / 3);
        for (int i = 0; i < 4; ++i) dst[i] = g;
    }
}

// Answers every conversion with fixed components beyond the 8-bit range.
void WideHook(ColorSpace, const short*, ColorSpace, short* dst)
{
    // Reduced to their low 8 bits these answers read 10, 44, 255 and 3, so a caller that
    // truncates, one that clamps and one that passes shorts through give different results.
    dst[0] = 256 + 10;
    dst[1] = 300;
    dst[2] = -1;
    dst[3] = 515;
}

// Components go in as raw shorts with no range check, which lets the tests build colours such as
// hue 400 or a Gray with leftovers in components 1 to 3.
KvColor Make(ColorSpace space, short c0, short c1, short c2, short c3)
{
    KvColor c;
    c.SetSpace(space);
    c.SetComponent(0, c0);
    c.SetComponent(1, c1);
    c.SetComponent(2, c2);
    c.SetComponent(3, c3);
    return c;
}

// Compares all four components even when the space uses fewer. Equals ignores the unused ones, so
// it could not show whether they were kept or cleared.
void ExpectColor(const KvColor& c, ColorSpace space, short c0, short c1, short c2, short c3)
{
    EXPECT_EQ(c.Space(), space);
    EXPECT_EQ(c.Component(0), c0);
    EXPECT_EQ(c.Component(1), c1);
    EXPECT_EQ(c.Component(2), c2);
    EXPECT_EQ(c.Component(3), c3);
}

// The hook pointer outlives a test, so SetUp sets it again each time. A test may therefore leave
// WideHook installed without affecting the next one in this fixture.
class KvColorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KvColor::fnConvertColor = &TestHook;
        hookCalls = 0;
    }
};
}  // namespace

TEST_F(KvColorTest, DefaultColourAndItsText)
{
    const KvColor c;
    ExpectColor(c, COLOR_SPACE_RGB, 192, 192, 192, 0);
    EXPECT_EQ(c.GetComponentsAsText(), QStringLiteral("RGB: 192 192 192 "));
    // Five characters for the prefix and its space, then three times "192 ": 5 + 12 = 17. The
    // trailing space is part of the format.
    EXPECT_EQ(c.GetComponentsAsText().size(), 17);
    // Only the components the space uses are written, so the 5, 6 and 7 left in a Gray colour do
    // not appear.
    EXPECT_EQ(Make(COLOR_SPACE_GRAY, 128, 5, 6, 7).GetComponentsAsText(), QStringLiteral("Gray: 128 "));
    EXPECT_EQ(Make(COLOR_SPACE_CMYK, 0, 255, 7, 100).GetComponentsAsText(), QStringLiteral("CMYK: 0 255 7 100 "));
    EXPECT_EQ(Make(COLOR_SPACE_HSB, 359, 0, 12, 9).GetComponentsAsText(), QStringLiteral("HSB: 359 0 12 "));
    EXPECT_EQ(Make(COLOR_SPACE_LAB, 1, 2, 3, 9).GetComponentsAsText(), QStringLiteral("Lab: 1 2 3 "));
    EXPECT_EQ(Make(COLOR_SPACE_RGB, -5, 300, 0, 0).GetComponentsAsText(), QStringLiteral("RGB: -5 300 0 "));
}

TEST_F(KvColorTest, TextRoundTripsInAllFiveSpaces)
{
    // The values sit at the ends of the ranges, where a lost zero or a sign error would show, and
    // each space occurs at least once.
    const KvColor colours[] = {
        Make(COLOR_SPACE_RGB, 0, 128, 255, 0),    Make(COLOR_SPACE_RGB, 255, 0, 1, 0),
        Make(COLOR_SPACE_HSB, 359, 255, 0, 0),    Make(COLOR_SPACE_HSB, 0, 17, 200, 0),
        Make(COLOR_SPACE_CMYK, 0, 64, 200, 255),  Make(COLOR_SPACE_CMYK, 255, 255, 255, 0),
        Make(COLOR_SPACE_LAB, 100, 0, 255, 0),    Make(COLOR_SPACE_GRAY, 0, 0, 0, 0),
        Make(COLOR_SPACE_GRAY, 255, 0, 0, 0),
    };
    for (const KvColor& c : colours) {
        const QString text = c.GetComponentsAsText();
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.endsWith(QLatin1Char(' ')));
        // Starts as RGB 192 192 192, so the text has to replace both the space and the components
        // for Equals to hold.
        KvColor back;
        back.SetComponentsFromText(text);
        EXPECT_TRUE(back.Equals(c));
    }
}

TEST_F(KvColorTest, ReaderRules)
{
    struct Case {
        const char* text;
        KvColor start;
        KvColor expected;
    };
    // Its 192s show whether missing numbers become 0 or keep the old value: "RGB: 10 20" must end
    // in 0, not 192.
    const KvColor def;
    // Non-zero in every place, so a component the reader leaves alone can be told from one it
    // clears.
    const KvColor four = Make(COLOR_SPACE_CMYK, 1, 2, 3, 4);
    // Without an exact prefix followed by white space the colour stays as it was. With one, the
    // space changes, and from the first unreadable number on the remaining components of that
    // space become 0. Large numbers wrap: 65537 - 65536 = 1, -32769 + 65536 = 32767 and 70000 -
    // 65536 = 4464.
    const Case cases[] = {
        {"CMYK: 1 2 3 4 ", def, Make(COLOR_SPACE_CMYK, 1, 2, 3, 4)},
        {"RGB: 5 6 7 ", four, Make(COLOR_SPACE_RGB, 5, 6, 7, 4)},  // the fourth component stays
        {"Gray: 77 ", four, Make(COLOR_SPACE_GRAY, 77, 2, 3, 4)},
        {"RGB:10 20 30", def, def},     // prefix run together with the first number
        {"rgb: 10 20 30", def, def},    // case matters
        {"RGB 10 20 30", def, def},     // no colon
        {"Rgb: 10 20 30", def, def},
        {"", def, def},
        {"    ", def, def},
        {"\t\n ", four, four},
        {"RGB: 10 20", def, Make(COLOR_SPACE_RGB, 10, 20, 0, 0)},
        {"RGB: 10 x 30", def, Make(COLOR_SPACE_RGB, 10, 0, 0, 0)},  // the bad item is not skipped
        {"RGB: x 20 30", def, Make(COLOR_SPACE_RGB, 0, 0, 0, 0)},
        {"RGB: ", def, Make(COLOR_SPACE_RGB, 0, 0, 0, 0)},
        {"RGB: 300 -5 7", def, Make(COLOR_SPACE_RGB, 300, -5, 7, 0)},  // no range check
        {"  RGB:   1\t2\n3 trailing text", def, Make(COLOR_SPACE_RGB, 1, 2, 3, 0)},
        {"RGB: +12 7 9", def, Make(COLOR_SPACE_RGB, 12, 7, 9, 0)},
        {"RGB: 0x1F 010 0b101", def, Make(COLOR_SPACE_RGB, 31, 8, 5, 0)},  // automatic base
        {"RGB: 08 0 0", def, Make(COLOR_SPACE_RGB, 8, 0, 0, 0)},           // 0 then 8 is decimal
        {"RGB: 65537 -32769 70000", def, Make(COLOR_SPACE_RGB, 1, 32767, 4464, 0)},  // low 16 bits
        {"HSB: 359 255 0", def, Make(COLOR_SPACE_HSB, 359, 255, 0, 0)},
        {"Lab: 50 128 1", def, Make(COLOR_SPACE_LAB, 50, 128, 1, 0)},
        {"CMYK: 1 2 3", def, Make(COLOR_SPACE_CMYK, 1, 2, 3, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        KvColor c = k.start;
        c.SetComponentsFromText(QString::fromLatin1(k.text));
        ExpectColor(c, k.expected.Space(), k.expected.Component(0), k.expected.Component(1),
                    k.expected.Component(2), k.expected.Component(3));
    }
}

TEST_F(KvColorTest, Sanitize)
{
    struct Case {
        KvColor in;
        KvColor out;
    };
    // Used components are clamped to 0..255, hue to 0..359, and components the space does not use
    // become 0. A space outside the five handled ones, Duotone included, resets the whole colour
    // to the default.
    const Case cases[] = {
        {Make(COLOR_SPACE_HSB, 400, 300, -1, 9), Make(COLOR_SPACE_HSB, 359, 255, 0, 0)},
        {Make(COLOR_SPACE_RGB, 300, -5, 7, 9), Make(COLOR_SPACE_RGB, 255, 0, 7, 0)},
        {Make(COLOR_SPACE_LAB, -1, 256, 100, 3), Make(COLOR_SPACE_LAB, 0, 255, 100, 0)},
        {Make(COLOR_SPACE_CMYK, -1, 256, 5, 300), Make(COLOR_SPACE_CMYK, 0, 255, 5, 255)},
        {Make(COLOR_SPACE_GRAY, 300, 1, 2, 3), Make(COLOR_SPACE_GRAY, 255, 0, 0, 0)},
        {Make(COLOR_SPACE_GRAY, -7, 1, 2, 3), Make(COLOR_SPACE_GRAY, 0, 0, 0, 0)},
        {Make(static_cast<ColorSpace>(5), 1, 2, 3, 4), KvColor()},
        {Make(static_cast<ColorSpace>(-1), 1, 2, 3, 4), KvColor()},
        {Make(COLOR_SPACE_DUOTONE, 1, 2, 3, 4), KvColor()},
    };
    for (const Case& k : cases) {
        KvColor c = k.in;
        c.Sanitize();
        ExpectColor(c, k.out.Space(), k.out.Component(0), k.out.Component(1), k.out.Component(2),
                    k.out.Component(3));
    }
}

TEST_F(KvColorTest, NoticeableContrast)
{
    struct Case {
        short r, g, b;
        short er, eg, eb;
    };
    // The greys probe the borders of the middle band: 103 and 153 are shifted by 100, while 102
    // and 154 are inverted to 153 and 101. Within the band 128 goes up and 140 goes down. The
    // shift is not clamped, hence the -100 in the case with a zero blue.
    const Case cases[] = {
        {128, 128, 128, 228, 228, 228}, {140, 140, 140, 40, 40, 40},    {0, 0, 0, 255, 255, 255},
        {103, 103, 103, 203, 203, 203}, {102, 102, 102, 153, 153, 153}, {153, 153, 153, 53, 53, 53},
        {154, 154, 154, 101, 101, 101},
        // M = 150, m = min(150, max(150, 0)) = 150: middle tone, darker by 100.
        {150, 150, 0, 50, 50, -100},
        // M = 200: not a middle tone.
        {200, 10, 20, 55, 245, 235},
    };
    for (const Case& k : cases) {
        KvColor c = Make(COLOR_SPACE_RGB, k.r, k.g, k.b, 9);
        c.Noticeable_Contrast();
        ExpectColor(c, COLOR_SPACE_RGB, k.er, k.eg, k.eb, 0);
    }
    // Only the low 8 bits of the converted colour count.
    KvColor::fnConvertColor = &WideHook;
    // The input is HSB, so the RGB values come from the hook. 255 is the largest and lies outside
    // the middle band, so each one is inverted: 255 - 10, 255 - 44, 255 - 255.
    KvColor w = Make(COLOR_SPACE_HSB, 1, 2, 3, 4);
    w.Noticeable_Contrast();  // r, g, b = 10, 44, 255
    ExpectColor(w, COLOR_SPACE_RGB, 245, 211, 0, 0);
}

TEST_F(KvColorTest, PercentHelpers)
{
    const KvColor c;
    // The CMYK scale runs backwards, with 0 percent at 255 and 100 percent at 0. NaN counts as 0
    // percent here and in PercentToFramebuffer, which gives 255 on this scale and 0 on that one.
    EXPECT_EQ(c.PercentToCMYK(0), 255);
    EXPECT_EQ(c.PercentToCMYK(100), 0);
    EXPECT_EQ(c.PercentToCMYK(150), 0);
    EXPECT_EQ(c.PercentToCMYK(-0.5), 255);
    EXPECT_EQ(c.PercentToCMYK(50), 128);  // 127.5 + 0.5
    EXPECT_EQ(c.PercentToCMYK(std::numeric_limits<double>::quiet_NaN()), 255);
    EXPECT_EQ(c.CMYKToPercent(255), 0.0);
    EXPECT_EQ(c.CMYKToPercent(0), 100.0);
    EXPECT_EQ(c.CMYKToPercent(300), 0.0);
    EXPECT_EQ(c.CMYKToPercent(-5), 100.0);
    // (255 - 204) / 255 = 51 / 255, exactly one fifth.
    EXPECT_EQ(c.CMYKToPercent(204), 20.0);
    EXPECT_EQ(c.FramebufferToPercent(255), 100.0);
    EXPECT_EQ(c.FramebufferToPercent(51), 20.0);
    EXPECT_EQ(c.FramebufferToPercent(-1), 0.0);
    EXPECT_EQ(c.PercentToFramebuffer(100), 255);
    EXPECT_EQ(c.PercentToFramebuffer(200), 255);
    EXPECT_EQ(c.PercentToFramebuffer(50), 128);
    EXPECT_EQ(c.PercentToFramebuffer(-3), 0);
    EXPECT_EQ(c.PercentToFramebuffer(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST_F(KvColorTest, EqualsComparesOnlyTheSpacesComponents)
{
    EXPECT_TRUE(Make(COLOR_SPACE_RGB, 1, 2, 3, 4).Equals(Make(COLOR_SPACE_RGB, 1, 2, 3, 99)));
    EXPECT_TRUE(Make(COLOR_SPACE_GRAY, 1, 2, 3, 4).Equals(Make(COLOR_SPACE_GRAY, 1, 7, 8, 9)));
    EXPECT_FALSE(Make(COLOR_SPACE_CMYK, 1, 2, 3, 4).Equals(Make(COLOR_SPACE_CMYK, 1, 2, 3, 5)));
    EXPECT_FALSE(Make(COLOR_SPACE_RGB, 1, 2, 3, 0).Equals(Make(COLOR_SPACE_LAB, 1, 2, 3, 0)));
    EXPECT_EQ(Make(COLOR_SPACE_CMYK, 0, 0, 0, 0).Channels(), 4);
    EXPECT_EQ(Make(COLOR_SPACE_GRAY, 0, 0, 0, 0).GetValidComponentCount(), 1);
    // An unspecified space counts as three channels, not zero.
    EXPECT_EQ(Make(COLOR_SPACE_UNSPECIFIED, 0, 0, 0, 0).Channels(), 3);
}

TEST_F(KvColorTest, ConstructionAndSetters)
{
    // The opaque alpha of the QColor is not carried over; the fourth component is 0.
    ExpectColor(KvColor(QColor(10, 20, 30)), COLOR_SPACE_RGB, 10, 20, 30, 0);
    KvColor c = Make(COLOR_SPACE_CMYK, 1, 2, 3, 4);
    // Switches the space from CMYK to RGB and clears the old fourth component, 4.
    c.SetRGB(7, 8, 9);
    ExpectColor(c, COLOR_SPACE_RGB, 7, 8, 9, 0);
    const unsigned short wide[3] = {1000, 32768, 65535};
    c.SetRGB(wide);  // stored unchanged, no rescaling
    ExpectColor(c, COLOR_SPACE_RGB, 1000, static_cast<short>(32768), -1, 0);
    KvColor d;
    // Copy takes the components Gray does not use as well, which Equals would not notice.
    d.Copy(Make(COLOR_SPACE_GRAY, 5, 6, 7, 8));
    ExpectColor(d, COLOR_SPACE_GRAY, 5, 6, 7, 8);
}

TEST_F(KvColorTest, ReadingGoesThroughTheHook)
{
    const KvColor c = Make(COLOR_SPACE_RGB, 10, 20, 30, 0);
    unsigned char r = 0, g = 0, b = 0;
    c.GetRGB(&r, &g, &b);  // the hook is asked even for the colour's own space
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    // The colour has no alpha of its own, so the QColor comes out opaque.
    EXPECT_EQ(c.ToQColor(), QColor(10, 20, 30, 255));
    double d[3];
    c.GetRGB(d);
    EXPECT_EQ(d[1], 20 / 255.0);

    // Convert to its own space copies the low 8 bits without asking the hook.
    hookCalls = 0;
    unsigned char out[4];
    Make(COLOR_SPACE_CMYK, 256 + 1, 2, 3, 4).Convert(COLOR_SPACE_CMYK, out);
    EXPECT_EQ(hookCalls.load(), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    c.Convert(COLOR_SPACE_GRAY, out);
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(out[0], 20);  // (10 + 20 + 30 + 1) / 3
    double outD[4];
    c.Convert(COLOR_SPACE_GRAY, outD);
    // TestHook fills four components with the grey value, so index 3 shows that Convert hands over
    // four results and not just the one Gray needs.
    EXPECT_EQ(outD[3], 20 / 255.0);

    // 8-bit results take the low 8 bits of what the hook answers.
    KvColor::fnConvertColor = &WideHook;
    c.GetRGB(&r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 44);
    EXPECT_EQ(b, 255);
    float f[3];
    c.GetRGB(f);
    // The reduction to 8 bits comes before the scaling: 300 becomes 44 and then 44 / 255, not 300
    // / 255.
    EXPECT_EQ(f[1], 44 / 255.0f);
}

TEST_F(KvColorTest, PixelSetters)
{
    KvColor::fnConvertColor = &WideHook;  // answers 266, 300, -1, 515
    const KvColor c = Make(COLOR_SPACE_RGB, 0, 0, 0, 0);

    Pixel<double> pd(PixelOrganization::RGBA());
    pd[3] = 0.5;
    // The double pixel receives the hook's answers without truncation or scaling. Only three
    // colour samples are written, so the alpha set beforehand survives and the fourth answer, 515,
    // is dropped.
    c.SetPixel(pd);  // components as they are
    EXPECT_EQ(pd[0], 266.0);
    EXPECT_EQ(pd[1], 300.0);
    EXPECT_EQ(pd[2], -1.0);
    EXPECT_EQ(pd[3], 0.5);

    // Alpha stored first: the colours follow it and alpha is kept.
    PixelOrganization alphaFirst = PixelOrganization::RGBA();
    // Moves the alpha sample to index 0 and the colours to 1 to 3.
    alphaFirst.alphaLast = 0;
    Pixel<unsigned char> p8(alphaFirst);
    p8[0] = 77;
    c.SetPixel(p8);
    EXPECT_EQ(p8[0], 77);
    EXPECT_EQ(p8[1], 10);
    EXPECT_EQ(p8[2], 44);
    EXPECT_EQ(p8[3], 255);

    KvColor::fnConvertColor = &TestHook;
    Pixel<unsigned short> p16(PixelOrganization::RGBA());
    p16[3] = 1234;
    Make(COLOR_SPACE_RGB, 255, 128, 1, 0).SetPixel(p16);
    // Full scale for 16-bit samples is 32768, not 65535. Adding 128 before the integer division by
    // 255 leaves 255 at exactly 32768.
    EXPECT_EQ(p16[0], 32768);
    EXPECT_EQ(p16[1], 16448);  // (128 * 32768 + 128) / 255
    EXPECT_EQ(p16[2], 129);    // (32768 + 128) / 255
    EXPECT_EQ(p16[3], 1234);

    Pixel<float> pf(PixelOrganization::RGB());
    Make(COLOR_SPACE_RGB, 51, 255, 0, 0).SetPixelUnit(pf);
    EXPECT_EQ(pf[0], 51 / 255.0f);
    EXPECT_EQ(pf[1], 1.0f);
    EXPECT_EQ(pf[2], 0.0f);

    // The conversion targets the pixel's space.
    Pixel<double> gray(PixelOrganization::Gray());
    gray[1] = 9.0;  // beyond the colour samples: untouched
    // The pixel is Gray, so the hook is asked for Gray and not RGB: (10 + 20 + 30 + 1) / 3 = 20,
    // then divided by 255.
    Make(COLOR_SPACE_RGB, 10, 20, 30, 0).SetPixelUnit(gray);
    EXPECT_EQ(gray[0], 20 / 255.0);
    EXPECT_EQ(gray[1], 9.0);
}

TEST_F(KvColorTest, WithoutHookOnlyTheIdentityConverts)
{
    KvColor::fnConvertColor = nullptr;
    const KvColor c = Make(COLOR_SPACE_RGB, 10, 20, 30, 0);
    unsigned char r = 0, g = 0, b = 0;
    c.GetRGB(&r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(b, 30);
    // Filled with ones so that the 0 expected below proves Convert wrote to the buffer.
    unsigned char out[4] = {1, 1, 1, 1};
    c.Convert(COLOR_SPACE_GRAY, out);
    EXPECT_EQ(out[0], 0);  // the cleared result buffer
    KvColor::fnConvertColor = &TestHook;
}

TEST_F(KvColorTest, TextAndHookFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads still run.
        // wrong can be taken by reference because the threads are joined before it goes out of
        // scope.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < kRounds; ++i) {
                // Stays within 0..255, so 255 - v does too. Thread 1 in round 0 reads "RGB: 31 224
                // 7 ".
                const short v = static_cast<short>((t * 31 + i) % 256);
                KvColor c;
                c.SetComponentsFromText(QStringLiteral("RGB: %1 %2 %3 ").arg(v).arg(255 - v).arg(7));
                Pixel<float> p(PixelOrganization::RGB());
                c.SetPixelUnit(p);
                // Exact comparison works because the expected value comes from the same float
                // division by 255.
                if (p[0] != v / 255.0f || p[1] != (255 - v) / 255.0f || p[2] != 7 / 255.0f) wrong.fetch_add(1);
                if (c.GetComponentsAsText() != QStringLiteral("RGB: %1 %2 7 ").arg(v).arg(255 - v)) wrong.fetch_add(1);
            }
        });
    }
    // Joining first makes both counters final. Destroying a thread that is still joinable would
    // end the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // Only SetPixelUnit asks the hook, once per round: 8 * 2000 = 16000 calls. Reading and writing
    // text adds none.
    EXPECT_EQ(hookCalls.load(), kThreads * kRounds);
}
