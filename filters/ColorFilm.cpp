/*
 * Sets up the colour film filter: a table of its parameter codes with types and descriptions, the
 * default values, one render pipeline for each of three sample types, and a factory under index 1.
 * The factory is registered during static initialization. InitializeParameters clears the set,
 * loads the shared defaults, then the two fixed colours and the rest, while RegisterParameterTypes
 * walks the table before the shared types. The three pipelines of a filter share one seed.
 */
#include "filters/ColorFilm.h"

#include <QMetaType>
#include <QVariant>
#include <algorithm>

#include "foundation/KvColor.h"
#include "foundation/KvColorUtil.h"
#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"

namespace {

struct ColorFilmKey {
    // Codes are kept as text and turned into integer keys by KvKeyOfCode when the table is walked.
    const char* code;
    QMetaType::Type type;
    const char* description;
};

// Registration order; the defaults that follow the two fixed colours are set in the same order.
const ColorFilmKey kKeys[] = {
    {"CFwc", QMetaType::QString, "Warming Color"},
    {"CFco", QMetaType::QString, "Cooling Color"},
    {"CFfc", QMetaType::QString, "Filter Color"},
    {"CFfd", QMetaType::Int, "Filter Density"},
    {"CFwa", QMetaType::Int, "Cooling/Warming"},
    {"CFpb", QMetaType::Bool, "Preserve Brightness"},
    {"CFsb", QMetaType::Int, "Master Saturation"},
    {"CSbr", QMetaType::Int, "Red Saturation"},
    {"CSbg", QMetaType::Int, "Green Saturation"},
    {"CSbb", QMetaType::Int, "Blue Saturation"},
    {"CGgc", QMetaType::Int, "Color Variation"},
    {"CGcs", QMetaType::Int, "Color System"},
    {"CFs1", QMetaType::Bool, "Enable Strip 1"},
    {"CFs2", QMetaType::Bool, "Enable Strip 2"},
    {"CFs3", QMetaType::Bool, "Enable Strip 3"},
    {"CFd1", QMetaType::QString, "Dye Color 1"},
    {"CFd2", QMetaType::QString, "Dye Color 2"},
    {"CFd3", QMetaType::QString, "Dye Color 3"},
    {"CFr1", QMetaType::Int, "Red Filter 1"},
    {"CFr2", QMetaType::Int, "Red Filter 2"},
    {"CFr3", QMetaType::Int, "Red Filter 3"},
    {"CFy1", QMetaType::Int, "Yellow Filter 1"},
    {"CFy2", QMetaType::Int, "Yellow Filter 2"},
    {"CFy3", QMetaType::Int, "Yellow Filter 3"},
    {"CFg1", QMetaType::Int, "Green Filter 1"},
    {"CFg2", QMetaType::Int, "Green Filter 2"},
    {"CFg3", QMetaType::Int, "Green Filter 3"},
    {"CFc1", QMetaType::Int, "Cyan Filter 1"},
    {"CFc2", QMetaType::Int, "Cyan Filter 2"},
    {"CFc3", QMetaType::Int, "Cyan Filter 3"},
    {"CFb1", QMetaType::Int, "Blue Filter 1"},
    {"CFb2", QMetaType::Int, "Blue Filter 2"},
    {"CFb3", QMetaType::Int, "Blue Filter 3"},
    {"CFm1", QMetaType::Int, "Magenta Filter 1"},
    {"CFm2", QMetaType::Int, "Magenta Filter 2"},
    {"CFm3", QMetaType::Int, "Magenta Filter 3"},
};

QString RgbText(unsigned char r, unsigned char g, unsigned char b)
{
    // Going through KvColor gives a default the same text form that KvColor writes for a colour.
    KvColor color;
    color.SetRGB(r, g, b);
    return color.GetComponentsAsText();
}

// An HSB colour at full brightness and a quarter saturation as 8-bit RGB, each component truncated.
QString HardCodedColor(double hue)
{
    const double hsb[3] = {hue, 0.25, 1.0};
    double rgb[3];
    KvColorUtil::HSBtoRGB(hsb, rgb);
    unsigned char c[3];
    // Negative components are caught before the cast and large ones held at 1. With hue as a
    // fraction of a turn, 0.097 gives 1, 0.8955 and 0.75, stored as 255, 228 and 191.
    for (int i = 0; i < 3; ++i) c[i] = rgb[i] < 0 ? 0 : static_cast<unsigned char>(std::min(1.0, rgb[i]) * 255.0);
    return RgbText(c[0], c[1], c[2]);
}

}  // namespace

template <typename T>
ColorFilmRenderPipeline<T>::ColorFilmRenderPipeline(ColorFilm* filter, int seed_)
    : FilmRenderPipeline<T>(filter, seed_, BlockBase)
{
    this->template AppendStage<ColorFilmMainRenderStage<T>>();
}

template class ColorFilmRenderPipeline<unsigned char>;
template class ColorFilmRenderPipeline<unsigned short>;
template class ColorFilmRenderPipeline<float>;

// Delegating lets the seed be taken once and then passed to the three pipelines as a plain
// argument.
ColorFilm::ColorFilm() : ColorFilm(FilmRenderSeed::Take()) {}

ColorFilm::ColorFilm(int seed) : pipeline8(this, seed), pipeline16(this, seed), pipelineFloat(this, seed) {}

void ColorFilm::InitializeHardCodedParameters(FilterParameters& p)
{
    // Only these two keys are touched, so the call can restore them without resetting the others.
    p.SetParameter(KvKey("CFwc"), HardCodedColor(0.097));
    p.SetParameter(KvKey("CFco"), HardCodedColor(0.531));
}

void ColorFilm::InitializeParameters(FilterParameters& p)
{
    // Clearing has to come first, as it would otherwise wipe the shared defaults.
    p.Clear();
    SilvaneFilter::InitializeParameters(p);
    InitializeHardCodedParameters(p);
    p.SetParameter(KvKey("CFfc"), RgbText(255, 230, 160));
    p.SetParameter(KvKey("CFfd"), 0);
    p.SetParameter(KvKey("CFwa"), 0);
    p.SetParameter(KvKey("CFpb"), true);
    p.SetParameter(KvKey("CFsb"), 0);
    p.SetParameter(KvKey("CSbr"), 0);
    p.SetParameter(KvKey("CSbg"), 0);
    p.SetParameter(KvKey("CSbb"), 0);
    p.SetParameter(KvKey("CGgc"), 20);
    // The default colour system is itself a key code stored as an integer, not a position in a
    // list.
    p.SetParameter(KvKey("CGcs"), KvKey("CGad"));
    for (const char* k : {"CFs1", "CFs2", "CFs3"}) p.SetParameter(KvKeyOfCode(k), false);
    p.SetParameter(KvKey("CFd1"), RgbText(255, 0, 0));
    p.SetParameter(KvKey("CFd2"), RgbText(0, 255, 0));
    p.SetParameter(KvKey("CFd3"), RgbText(0, 0, 255));
    // Per hue, strips 1 to 3: strip 1 records reds, yellows and magentas, strip 2 yellows, greens and cyans,
    // strip 3 cyans, blues and magentas.
    const struct {
        const char* keys[3];
        int values[3];
    } filters[] = {
        {{"CFr1", "CFr2", "CFr3"}, {100, 0, 0}},   {{"CFy1", "CFy2", "CFy3"}, {100, 100, 0}},
        {{"CFg1", "CFg2", "CFg3"}, {0, 100, 0}},   {{"CFc1", "CFc2", "CFc3"}, {0, 100, 100}},
        {{"CFb1", "CFb2", "CFb3"}, {0, 0, 100}},   {{"CFm1", "CFm2", "CFm3"}, {100, 0, 100}},
    };
    // Keys and values pair up by strip: in the yellow row n = 1 sets CFy2 to 100 and n = 2 sets
    // CFy3 to 0.
    for (const auto& f : filters)
        for (int n = 0; n < 3; ++n) p.SetParameter(KvKeyOfCode(f.keys[n]), f.values[n]);
}

void ColorFilm::RegisterParameterTypes()
{
    ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // A type here must agree with the value InitializeParameters stores under that code, such as
    // Bool for CFpb.
    for (const ColorFilmKey& k : kKeys) registry.AddParameter(KvKeyOfCode(k.code), k.type, QString::fromLatin1(k.description));
    SilvaneFilter::RegisterParameterTypes();
}

void RegisterColorFilmFilter()
{
    // Each creation runs the default constructor and so takes a seed again. Index 0 belongs to the
    // black and white filter.
    RegisterFilterFactory(1, [] { return boost::shared_ptr<Filter>(new ColorFilm()); });
}

namespace {
// Any program that links the filter can create it by its id.
const bool registered = (RegisterColorFilmFilter(), true);
}  // namespace
