/*
 * Registers and fills the parameters shared by the film filters, updates older settings, and
 * derives grain size, blur sigma and tone curve from the parameters. One key table drives both
 * registration and defaults, so types and values stay paired by position. The size functions have
 * two forms: one asks the live filter's host for the document rectangle and passes it to the
 * other, which works from its arguments alone. Blur sizing reuses the grain computation, but with
 * values capped at the sliders' ends.
 */
#include "framework/SilvaneFilter.h"

#include <QDir>
#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>

#include "effects/curves/FlattenedToneCurve.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "framework/IHostAdapter.h"
#include "framework/SliderRanges.h"
#include "framework/ParameterTypeRegistry.h"

namespace {

// One row of the shared table. The type decides how XMLSettingReader converts stored text, and the
// description must be Latin-1 because registration converts it with fromLatin1.
struct SharedKey {
    int key;
    QMetaType::Type type;
    const char* description;
};

// Registration order is also the order the defaults are set in.
const SharedKey kSharedKeys[] = {
    {KvKey("BWpu"), QMetaType::Double, "Push Processing"},
    {KvKey("CFbo"), QMetaType::Int, "Blur Opacity"},
    {KvKey("CFbr"), QMetaType::Double, "Blur Radius"},
    {KvKey("CFlb"), QMetaType::Int, "Blur Lens"},
    {KvKey("CFsa"), QMetaType::Double, "Sharpen Amount"},
    {KvKey("CFsr"), QMetaType::Double, "Sharpen Radius"},
    {KvKey("CFst"), QMetaType::Double, "Sharpen Threshold"},
    {KvKey("CFsl"), QMetaType::Bool, "Sharpen Brightness Only"},
    {KvKey("IRho"), QMetaType::Int, "Halation Opacity"},
    {KvKey("IRhg"), QMetaType::Double, "Halation Spread"},
    {KvKey("CGst"), QMetaType::Double, "Grain Strength"},
    {KvKey("CGsh"), QMetaType::Double, "Shadow"},
    {KvKey("CGmi"), QMetaType::Double, "Midtone"},
    {KvKey("CGhi"), QMetaType::Double, "Highlight"},
    {KvKey("CGgo"), QMetaType::Int, "Roughness"},
    {KvKey("CGau"), QMetaType::Bool, "Automatic Grain Size"},
    {KvKey("CGff"), QMetaType::Int, "Film Format"},
    {KvKey("CGsr"), QMetaType::Double, "Relative Grain Size"},
    {KvKey("CGsa"), QMetaType::Double, "Absolute Grain Size"},
    {KvKey("CErg"), QMetaType::QString, "RGB"},
    {KvKey("CEre"), QMetaType::QString, "Red"},
    {KvKey("CEgr"), QMetaType::QString, "Green"},
    {KvKey("CEbl"), QMetaType::QString, "Blue"},
    {KvKey("SVva"), QMetaType::Int, "Vignette Amount"},
    {KvKey("SVvs"), QMetaType::Int, "Vignette Size"},
    {KvKey("SVrn"), QMetaType::Int, "Vignette Squareness"},
    {KvKey("SVvf"), QMetaType::Int, "Vignette Feather"},
    {KvKey("SVda"), QMetaType::Int, "Vignette Distortion Amount"},
    {KvKey("SVds"), QMetaType::Int, "Vignette Distortion Size"},
    {KvKey("DSst"), QMetaType::Int, "Dust Amount"},
    {KvKey("DSsi"), QMetaType::Int, "Dust Size"},
    {KvKey("DSss"), QMetaType::Int, "Scratch Amount"},
    {KvKey("DSsl"), QMetaType::Int, "Scratch Length"},
    {KvKey("RndS"), QMetaType::Int, "Random Seed"},
};

// The index is the curve channel. InitializeParameters stores the texts of channels 0 to 3 under
// these keys in the same order, so reordering one side alone would swap channels.
const int kCurveKeys[4] = {KvKey("CErg"), KvKey("CEre"), KvKey("CEgr"), KvKey("CEbl")};

// Falls back to a default rectangle when there is no live filter or it has no host, so the sizes
// can be asked for without either.
IntRect LiveDocumentArea()
{
    return (pGenFilter && pGenFilter->host) ? pGenFilter->host->GetDocumentArea() : IntRect();
}

// Step 4 of the grain size: the push factor is the float one step below 0.4.
// `bounded` takes each value at most at its slider's end, as for sizing the blur.
float PushedSize(const FilterParameters& p, float base, double scale, bool bounded)
{
    float push;
    // The literal 0.4f would round to 0x3ECCCCCD, so the lower neighbour is set by its bits;
    // memcpy does this without breaking the aliasing rules.
    const uint32_t bits = 0x3ECCCCCCu;
    static_assert(sizeof push == sizeof bits, "float is 32 bits");
    std::memcpy(&push, &bits, sizeof push);
    const int BWpu = KvKey("BWpu");
    const double pushed = bounded ? AtMostSliderMaximum<double>(p, BWpu) : p.GetParameter<double>(BWpu);
    // A push of 3 is one full unit and enlarges the grain by about 1.4: a base of 1.5 gives 2.1 at
    // scale 1 and 1.05 at scale 2.
    const float pushStops = static_cast<float>(pushed / 3.0);
    return (pushStops * push + 1.0f) * base / static_cast<float>(scale);
}

// Gives the grain size before any limit to one pixel; GrainSize and BlurSigma each apply that
// limit in their own way. Only BlurSigma passes `bounded`, so the grain itself follows a file's
// value even beyond the slider.
float GrainSizeAtScale(const FilterParameters& p, double scale, const IntRect& document, bool bounded = false)
{
    const auto value = [&p, bounded](int key) {
        return bounded ? AtMostSliderMaximum<double>(p, key) : p.GetParameter<double>(key);
    };
    float base;
    if (p.GetParameter<bool>(KvKey("CGau"))) {
        // The shorter side is matched to the film's short side, so portrait and landscape
        // documents get the same grain.
        const int m = std::min(document.right - document.left, document.bottom - document.top);
        const int format = p.GetParameter<int>(KvKey("CGff"));
        // Other codes only come from files or scripting; they take the 135 film's short side.
        const double mm = format == FilmFormat::F120 ? 56.0 : (format == FilmFormat::F4x5 ? 101.6 : 24.0);
        // For the 135 format and a relative size of 1, a short side of 3000 pixels gives 3000 / 24
        // / 125 * 2.5 = 2.5 pixels.
        base = static_cast<float>(m / mm / 125.0 * (value(KvKey("CGsr")) * 2.5));
        // Small documents stop at 1.5: a short side of 1000 pixels would give only about 0.83. The
        // negated test also sends a value that is not a number to 1.5.
        if (!(base > 1.5f)) base = 1.5f;
    } else {
        // The absolute size is already in pixels and depends on neither the document nor the film
        // format; the 1.5 floor does not apply to it.
        base = static_cast<float>(value(KvKey("CGsa")));
    }
    return PushedSize(p, base, scale, bounded);
}

}  // namespace

// Must run before settings are read, because XMLSettingReader skips a parameter whose key has no
// registered type.
void SilvaneFilter::RegisterParameterTypes()
{
    for (const SharedKey& k : kSharedKeys)
        ParameterTypeRegistry::single.AddParameter(k.key, k.type,
                                                   QString::fromLatin1(k.description));
    RegisterFrameworkParameterTypes();
}

void SilvaneFilter::InitializeParameters(FilterParameters& p)
{
    Filter::InitializeParameters(p);
    p.SetParameter(KvKey("NLnl"), false);
    p.SetParameter(KvKey("Intn"), 100);

    ToneCurve curve;
    try {
        // Two end points, (0, 0) and (1, 1), give each of the four channels a straight line that
        // leaves tones unchanged.
        for (int c = 0; c < 4; ++c) {
            const auto channel = static_cast<ToneCurve::enChannel>(c);
            curve.AddControlPoint(channel, 0.0f, ToneCurveControlPoint{0.0f});
            curve.AddControlPoint(channel, 1.0f, ToneCurveControlPoint{1.0f});
        }
    } catch (const std::bad_alloc&) {
        // The texts come from whatever the curve holds.
    }
    const FlattenedToneCurve flat = curve.Flatten();

    // Matched to kSharedKeys by position; the assertion below checks the count, not the order. The
    // literals also fix the stored type, so a Double key needs 0.0 where an Int key takes 0.
    const QVariant defaults[] = {
        0.0, 0, 5.0, 0, 0.0, 25.0, 0.0, true, 0, 20.0, 0.0, 25.0, 35.0, 10.0, 50, true, FilmFormat::F135, 1.0, 1.5,
        flat.GetCurveDataAsText(0), flat.GetCurveDataAsText(1), flat.GetCurveDataAsText(2), flat.GetCurveDataAsText(3),
        0, -5, 35, 20, 0, 8, 0, 33, 0, 59, 0,
    };
    static_assert(sizeof defaults / sizeof defaults[0] == sizeof kSharedKeys / sizeof kSharedKeys[0],
                  "one default per shared key");
    for (size_t i = 0; i < sizeof kSharedKeys / sizeof kSharedKeys[0]; ++i)
        p.SetParameter(kSharedKeys[i].key, defaults[i]);
}

QString SilvaneFilter::GetPreviousUserSettingPath()
{
    QString t = BaseGraphicsApplication::GetUserApplicationDataPath() + "\\Kelvora\\Silvane 2\\" +
                GetInternalFilterName() + "\\";
    // Converts the separators of the data path as well. The result ends in a slash, so a file name
    // can be appended directly.
    t.replace('\\', '/');
    return t;
}

bool SilvaneFilter::UpdateSetting(const QString& settingXml, FilterParametersMap& out, QString& report)
{
    const bool read = Filter::UpdateSetting(settingXml, out, report);
    // Older files stored the enumerations as indices; the translation runs whatever the reading gave.
    const int CGff = KvKey("CGff");
    // The test keeps a key the document did not set from being added with a default.
    if (out.contains(CGff)) {
        const int v = out.GetParameter<int>(CGff);
        int code = FilmFormat::F135;
        // Accepts the old index and the present code alike, so translating twice changes nothing.
        // Index 0 and unknown values keep the 135 format.
        if (v == 1 || v == FilmFormat::F120)
            code = FilmFormat::F120;
        else if (v == 2 || v == FilmFormat::F4x5)
            code = FilmFormat::F4x5;
        out.SetParameter(CGff, code);
    }
    const int CGcs = KvKey("CGcs");
    if (out.contains(CGcs)) {
        // A stored subtractive code stays subtractive; only the index 1 is translated to it.
        const int v = out.GetParameter<int>(CGcs);
        const int subtractive = KvKey("CGsu");
        out.SetParameter(CGcs, (v == 1 || v == subtractive) ? subtractive : KvKey("CGad"));
    }
    return read;
}

float SilvaneFilter::GrainSize(const FilterParameters& p, double scale, float& strengthFactor)
{
    return GrainSize(p, scale, strengthFactor, LiveDocumentArea());
}

// A cell cannot be drawn smaller than one pixel, so the shortfall goes into the strength: a size
// of 0.5 returns 1 with strengthFactor 0.5, while 2.5 returns 2.5 with strengthFactor 1.
float SilvaneFilter::GrainSize(const FilterParameters& p, double scale, float& strengthFactor,
                               const IntRect& document)
{
    const float size = GrainSizeAtScale(p, scale, document);
    strengthFactor = size < 1 ? size : 1.0f;
    return size > 1 ? size : 1.0f;
}

float SilvaneFilter::BlurSigma(const FilterParameters& p) { return BlurSigma(p, LiveDocumentArea()); }

float SilvaneFilter::BlurSigma(const FilterParameters& p, const IntRect& document)
{
    // Each value at most its slider's end: only the dialog's own values size the blur and the margins.
    const double a = 0.01 * AtMostSliderMaximum<int>(p, KvKey("CFbo"));
    // This sum only decides whether there is a blur at all; its size is not used further. Push
    // processing alone therefore turns the blur on, even at opacity 0.
    const float s = static_cast<float>(a) + static_cast<float>(p.GetParameter<double>(KvKey("BWpu")) / 3.0) * 0.6f;
    // Written as a negation so that a value that is not a number also gives no blur.
    if (!(s > 0)) return 0;
    const double r = 0.01 * AtMostSliderMaximum<double>(p, KvKey("CFbr"));
    // Bends the radius so that low settings change slowly: r = 0 gives 0, r = 0.5 gives 0.2 and r
    // = 1 gives 1. The slider's cap keeps r at most 1, and so the divisor at least a third.
    const double c = 0.44444444444444453 / ((1 - r) + 0.33333333333333337) - 0.33333333333333337;
    const float e = c < 0 ? 0.0f : static_cast<float>(std::min(1.0, c)) * 0.05f;
    // The full sigma is at most 5% of the mean of width and height: 250 pixels for a 6000 x 4000
    // document.
    const float full = static_cast<float>(
        static_cast<float>((document.right - document.left) + (document.bottom - document.top)) * 0.5f * e);
    // The least blur follows the grain cell, counted as at least one pixel, so it is never below
    // 0.4.
    const float g = 0.4f * std::max(1.0f, GrainSizeAtScale(p, 1.0, document, true));
    // Opacity blends from g to the full sigma. With full = 50, g = 1.33 and opacity 50 the result
    // is about 25.7.
    return static_cast<float>(a) * (full - g) + g;
}

ToneCurve SilvaneFilter::GetToneCurve(const FilterParameters& p)
{
    // Starts from the identity, then hands each channel its stored text, the reverse of how
    // InitializeParameters flattens the default curve into texts.
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    for (int c = 0; c < 4; ++c) flat.SetCurveDataFromText(c, p.GetParameter<QString>(kCurveKeys[c]));
    ToneCurve curve;
    curve.Unflatten(flat, ToneCurve::CHANNEL_ALL);
    return curve;
}
