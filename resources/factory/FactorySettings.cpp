// Writes the factory settings of both filters into a data root: each setting is the filter's own defaults with a
// few values changed, written by the product's own setting writer, so the files always match the filters.
//   silvane3-factory-settings DATA_ROOT
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/SettingFileNames.h"
#include "framework/XMLSettingWriter.h"
#include "image/HostMemory.h"

// This pair sits directly on the C heap: a block from host_malloc must go back through host_free,
// and a null block is ignored there.
void* host_malloc(unsigned long size) { return std::malloc(size); }
void host_free(void* block) { std::free(block); }

namespace {

// One factory setting. The strings are decoded as UTF-8 by WriteFilter; values holds only the
// parameters that differ from the defaults, keyed by code, and an empty list leaves the defaults
// as they are.
struct Setting {
    const char* category;
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, QVariant>> values;
};

// The type of each literal becomes the type of its QVariant: 40.0 is stored as a double and 40 as
// an int, so a decimal point must not be dropped or added casually. Category and name together
// make the file name, so a pair may occur only once in a list.
const std::vector<Setting> blackAndWhite = {
    {"", "Neutral", "The filter's defaults: an even mix of the three channels, no grain and no effects.", {}},
    {"Classic", "Fine Grain", "A fine-grained 35mm black and white film.", {{"CGst", 40.0}, {"CGgo", 40}}},
    {"Classic", "Push Processed", "Film pushed in the developer: more contrast and a coarse grain.",
     {{"BWpu", 1.5}, {"CGst", 90.0}, {"CGgo", 65}}},
    {"Classic", "Red Filter", "Dark skies and bright skin, as through a red filter.", {{"BWcm", "70 20 10 1"}}},
    {"Classic", "Soft Focus", "A soft glow over the whole picture.", {{"CFbo", 60}, {"CFbr", 10.0}}},
    {"Toned", "Sepia", "A warm brown tone in the shadows and midtones.",
     {{"BW1s", 70}, {"BW1p", 40}, {"BW1c", "RGB: 112 66 20 "}}},
    {"Toned", "Cyanotype", "The blue of an iron print.", {{"BW1s", 85}, {"BW1p", 50}, {"BW1c", "RGB: 20 70 130 "}}},
    {"Infrared", "Infrared Glow", "Dark skies, bright leaves and a glow around highlights.",
     {{"IRco", 80}, {"IRho", 50}, {"IRhg", 30.0}, {"CGst", 50.0}}},
    {"Aged", "Old Print", "A faded, dusty and scratched print with a dark edge.",
     {{"SVva", 45}, {"DSst", 40}, {"DSss", 30}, {"CGst", 60.0}, {"BW1s", 35}, {"BW1c", "RGB: 120 95 60 "},
      {"RndS", 7}}},
};

// Some codes take signed values: Warm and Cool differ only in the sign of CFwa. Names may repeat
// those of the other list, since each filter writes to its own folder.
const std::vector<Setting> colorFilm = {
    {"", "Neutral", "The filter's defaults: the picture as it is, with nothing added.", {}},
    {"Color", "Warm", "A warming filter in front of the lens.", {{"CFwa", 30}, {"CFpb", true}}},
    {"Color", "Cool", "A cooling filter in front of the lens.", {{"CFwa", -30}, {"CFpb", true}}},
    {"Color", "Vivid", "Saturated colours, as on slide film.", {{"CFsb", 35}}},
    {"Grain", "Fine Grain", "A fine-grained 35mm colour film.", {{"CGst", 40.0}}},
    {"Grain", "Grainy", "A fast film with a visible, colourful grain.", {{"CGst", 80.0}, {"CGgc", 60}}},
    {"Aged", "Faded Print", "Faded colours, a light vignette and a little dust.",
     {{"CFsb", -35}, {"SVva", 25}, {"CGst", 40.0}, {"DSst", 20}, {"RndS", 3}}},
};

// Writes one file per entry of settings into the filter's folder below root. A file that fails is
// reported and the loop goes on, so one run names every failing path; the result is true only if
// the folder and all files succeeded.
bool WriteFilter(int filterId, const std::vector<Setting>& settings, const QString& root)
{
    IGeneralFilter* made = CreateGeneralFilter(nullptr, filterId);
    if (!made) return false;
    // The interface pointer is narrowed, without a run-time check, to reach the inner filter; this
    // relies on CreateGeneralFilter handing out GeneralFilter objects. made is kept for the
    // deletion at the end.
    auto* filter = static_cast<GeneralFilter*>(made);
    const QString folder = root + "/Kelvora/" + BaseGraphicsApplication::GetProductFolderName() + "/" +
                           filter->filter->GetInternalFilterName();
    // mkpath also succeeds when the folder already exists, so the program can run again over the
    // same root.
    bool ok = QDir().mkpath(folder);
    const QString locale = QStringLiteral("en_US");
    for (const Setting& s : settings) {
        // A fresh map for each setting keeps the changes of one from leaking into the next.
        FilterParametersMap map;
        filter->filter->InitializeParameters(map);
        // Has to follow InitializeParameters, which would otherwise put the defaults back over
        // these values. For Sepia the map ends up with all defaults except BW1s, BW1p and BW1c.
        for (const auto& [code, value] : s.values) map.SetParameter(KvKeyOfCode(code), value);
        // Name, category and description are each stored twice: here as a map from locale to text,
        // and below under a second key as plain text. Both forms come from the same Setting field
        // and must stay equal.
        map.SetParameter(KvKey("SEls"), QVariantMap{{locale, QString::fromUtf8(s.name)}});
        map.SetParameter(KvKey("SElc"), QVariantMap{{locale, QString::fromUtf8(s.category)}});
        map.SetParameter(KvKey("SEld"), QVariantMap{{locale, QString::fromUtf8(s.description)}});
        map.SetParameter(KvKey("SEna"), QString::fromUtf8(s.name));
        map.SetParameter(KvKey("SEca"), QString::fromUtf8(s.category));
        map.SetParameter(KvKey("SEde"), QString::fromUtf8(s.description));
        const QString path = folder + "/" + SettingFileName(QString::fromUtf8(s.category), QString::fromUtf8(s.name));
        if (!XMLSettingWriter().WriteSettingsToFile(path, map)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    // The one earlier return happens when no filter was made, so each created filter is released
    // here, even after failed writes.
    DeleteGeneralFilter(made);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_ROOT\n", argv[0]);
        return 2;
    }
    // Fixed before any filter is created, so that text formatted through the default locale does
    // not vary with the machine's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Both filters are registered before WriteFilter asks for them by id.
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The ids must match the lists: 0 goes with blackAndWhite, 1 with colorFilm. A failure in the
    // first call skips the second, and the exit code is then 1.
    const bool ok = WriteFilter(0, blackAndWhite, root) && WriteFilter(1, colorFilm, root);
    return ok ? 0 : 1;
}
