// Writes each fuzz target's seed corpus with the project's own writers: seed_corpus <folder> makes
// <folder>/<target>/ afresh for every target.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <vector>

#include "dialog/ToneCurveFile.h"
#include "effects/curves/ToneCurve.h"
#include "foundation/KvColor.h"
#include "framework/XMLSettingWriter.h"
#include "platform/imagefiles/ImageFileCodec.h"
#include "plugin/ParameterBlock.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The number becomes part of the file name, so a number used twice in one folder overwrites the
// earlier seed. A short write counts as failure.
bool Save(const QString& folder, int n, const QByteArray& bytes)
{
    QFile file(QStringLiteral("%1/seed-%2").arg(folder).arg(n));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Deletes the target's folder with everything in it, including inputs added since the last run,
// and makes it again. An empty string tells the caller that this failed.
QString Fresh(const QString& root, const char* target)
{
    const QString folder = root + QLatin1Char('/') + QLatin1String(target);
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder) ? folder : QString();
}

QVariantMap Texts(std::initializer_list<std::pair<const char*, const char*>> items)
{
    QVariantMap m;
    for (const auto& i : items) m.insert(QString::fromLatin1(i.first), QString::fromUtf8(i.second));
    return m;
}

bool SettingDocuments(const QString& folder)
{
    GeneralFilter& live = fuzz_support::Live();
    // This map starts from the full set of the live filter's parameters, while the second one
    // below holds two entries.
    FilterParametersMap soft = live.parameters;
    soft.SetParameter(KvKey("SEls"), Texts({{"en_US", "Soft"}, {"de_DE", "Weich"}}));
    soft.SetParameter(KvKey("SElc"), Texts({{"en_US", "Portrait"}, {"de_DE", "Porträt"}}));
    // The ampersand and the quotes have to be escaped in XML.
    soft.SetParameter(KvKey("SEld"), Texts({{"en_US", "soft light & \"air\""}}));
    soft.SetParameter(KvKey("CGst"), 25.0);
    soft.SetParameter(KvKey("CErg"), QStringLiteral("RGBCurve: 3 0.25 0 0 0 0 0 0.5 0.6 1 1"));
    FilterParametersMap bare;
    bare.SetParameter(KvKey("CFsr"), 1e300);
    // An XML parser turns a raw carriage return, alone or before a line feed, into a line feed, so
    // both kinds of line end are in the text.
    bare.SetParameter(KvKey("CEre"), QStringLiteral("x\ry\r\nz"));

    // The count runs on across both maps: three seeds each, 0 to 2 for the first and 3 to 5 for
    // the second.
    int n = 0;
    for (const FilterParametersMap& m : {soft, bare}) {
        QString text;
        if (!XMLSettingWriter().WriteSettingsToXMLString(text, m) || !Save(folder, n++, text.toUtf8())) return false;
        // The older layout: names on the root, no format version.
        QString older = text;
        // The searched text must match the writer's output exactly. If it does not, nothing is
        // replaced and this seed is a copy of the one before.
        older.replace(QStringLiteral("kvxml_version=\"1\""), QStringLiteral("name=\"Soft\" category=\"Portrait\""));
        if (!Save(folder, n++, older.toUtf8())) return false;
        const QString path = QStringLiteral("%1/seed-%2").arg(folder).arg(n++);
        if (!XMLSettingWriter().WriteSettingsToFile(path, m)) return false;  // the file form, UTF-16
    }
    return true;
}

// Spreads different changes over the channels, points as well as sliders in both directions, so
// that the flattened channels do not all carry the same data.
FlattenedToneCurve SeedCurve()
{
    ToneCurve curve;
    curve.Reset(ToneCurve::CHANNEL_ALL);
    curve.AddControlPoint(ToneCurve::CHANNEL_MASTER, 0.25f, ToneCurveControlPoint{0.125f});
    curve.AddControlPoint(ToneCurve::CHANNEL_RED, 0.5f, ToneCurveControlPoint{0.75f});
    curve.midtone[ToneCurve::CHANNEL_GREEN] = 0.5f;
    curve.contrast[ToneCurve::CHANNEL_BLUE] = -0.25f;
    curve.shadow[ToneCurve::CHANNEL_MASTER] = 1.0f;
    curve.highlight[ToneCurve::CHANNEL_RED] = -1.0f;
    return curve.Flatten();
}

bool CurveTexts(const QString& folder)
{
    const FlattenedToneCurve flat = SeedCurve();
    // The seed number is the channel number, one file per channel.
    for (int c = 0; c < FlattenedToneCurve::Channels; ++c)
        if (!Save(folder, c, flat.GetCurveDataAsText(c).toUtf8())) return false;
    return true;
}

// One file with changed curves and one with the identity.
bool CurveFiles(const QString& folder)
{
    return Save(folder, 0, ToneCurveFile::Write(SeedCurve()).toUtf8()) &&
           Save(folder, 1, ToneCurveFile::Write(FlattenedToneCurve::Identity()).toUtf8());
}

bool ColorTexts(const QString& folder)
{
    KvColor rgb;
    rgb.SetRGB(12, 200, 255);
    KvColor gray;
    gray.SetSpace(COLOR_SPACE_GRAY);
    gray.SetComponent(0, 128);
    KvColor cmyk;
    cmyk.SetSpace(COLOR_SPACE_CMYK);
    // The components become 0, 60, 120 and 180, so a swap between them would show in the text.
    for (int i = 0; i < 4; ++i) cmyk.SetComponent(i, static_cast<short>(60 * i));
    int n = 0;
    // The last colour is a default one, as it stands before anything is set.
    for (const KvColor& c : {rgb, gray, cmyk, KvColor()})
        if (!Save(folder, n++, c.GetComponentsAsText().toUtf8())) return false;
    return true;
}

// The scripting form has no writer of ours: key, type name and value, joined as a host joins them.
bool ParameterMapTexts(const QString& folder)
{
    const QVariantMap samples[] = {
        {{"red", 33.33}, {"green", 33.33}, {"blue", 33.34}, {"equalize", true}},
        {{"name", QStringLiteral("Soft")}, {"count", 3}},
    };
    int n = 0;
    for (const QVariantMap& m : samples) {
        QStringList items;
        // A QVariantMap runs in key order, not in the order written above. The second sample
        // therefore becomes "count -=- int -=- 3 -=- name -=- QString -=- Soft".
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            items << it.key() << QString::fromLatin1(it.value().typeName()) << it.value().toString();
        if (!Save(folder, n++, items.join(QStringLiteral(" -=- ")).toUtf8())) return false;
    }
    return true;
}

// Small images through the project's own codec writer: TIFF at 8 and 16 bits, interleaved and planar, packed with
// a predictor, with an extra sample, a profile, a resolution and an orientation; JPEG with a density.
bool ImageFileSeeds(const QString& folder)
{
    using ImageFiles::CodecSettings;
    using ImageFiles::ImageFormat;
    // Expects at least three samples: the extra kinds are counted as samples - 3, which gives none
    // for 3 and one for 4.
    auto tiff = [](int bits, bool planar, uint16_t compression, int samples) {
        CodecSettings s;
        s.format = ImageFormat::Tiff;
        s.width = 7;
        s.height = 5;
        s.bitsPerSample = bits;
        s.planar = planar;
        s.compression = compression;
        // Among the files below, just the second has compression 5 and so gets predictor 2.
        s.predictor = compression == 5 ? 2 : 1;
        s.samplesPerPixel = samples;
        s.extraSampleKinds.assign(static_cast<size_t>(samples - 3), 2);
        return s;
    };
    std::vector<CodecSettings> files = {tiff(8, false, 1, 3), tiff(16, true, 5, 3), tiff(8, false, 8, 4),
                                        tiff(16, false, 1, 4)};
    // The first file alone carries the metadata. Its profile is 128 equal bytes, filler and not a
    // real colour profile.
    files[0].iccProfile = QByteArray(128, '\x11');
    files[0].hasResolution = true;
    files[0].xResolution = files[0].yResolution = 300.0f;
    files[0].orientation = 6;
    // Depth and samples per pixel are not set here and keep the defaults of CodecSettings.
    CodecSettings jpeg;
    jpeg.format = ImageFormat::Jpeg;
    jpeg.width = 9;
    jpeg.height = 6;
    jpeg.hasDensity = true;
    jpeg.densityUnit = 1;
    jpeg.xDensity = jpeg.yDensity = 240;
    files.push_back(jpeg);
    int n = 0;
    for (const CodecSettings& s : files) {
        const QString path = QStringLiteral("%1/seed-%2").arg(folder).arg(n++);
        try {
            ImageFiles::WriteImageFile(path, s, [&s](int row, int first, int count, unsigned char* samples) {
                const int bytes = s.BytesPerSample();
                // Fills width * count samples: a row of 7 pixels with 3 one-byte samples is 21
                // bytes. The pattern depends on the row and the first sample, so rows and planes
                // differ, and the cast wraps it at 256.
                for (int i = 0; i < s.width * count * bytes; ++i)
                    samples[i] = static_cast<unsigned char>(row * 31 + first * 7 + i * 13);
            });
        } catch (const ImageFiles::CodecError& e) {
            // n has already moved on, so n - 1 is the number of the file that failed.
            std::fprintf(stderr, "seed image %d: %s\n", n - 1, e.what());
            return false;
        }
    }
    return true;
}

// The live filter's parameters, and a map with localised texts and odd values, as the plug-in writes them.
bool ParameterBlocks(const QString& folder)
{
    FilterParametersMap odd;
    odd.SetParameter(KvKey("SEls"), Texts({{"en_US", "Soft"}, {"ja_JP", "ソフト"}}));
    // Negative zero equals zero in a comparison, but its sign bit is set, so it is a value of its
    // own in a binary block.
    odd.SetParameter(KvKey("CFsr"), -0.0);
    odd.SetParameter(KvKey("CGst"), 1e300);
    // A null string, not merely an empty one.
    odd.SetParameter(KvKey("CEre"), QString());
    odd.SetParameter(KvKey("BWeq"), true);
    int n = 0;
    // Both entries are cast to the base type because a braced list in a range-for needs a single
    // element type.
    for (const FilterParameters& m : {static_cast<const FilterParameters&>(fuzz_support::Live().parameters),
                                      static_cast<const FilterParameters&>(odd)})
        if (!Save(folder, n++, ParameterBlock::Write(m))) return false;
    return true;
}

}  // namespace

// Returns 0 when every corpus was written, 1 when one failed and 2 for wrong arguments. It stops
// at the first failure, so the folders of later targets stay as they were.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Called before any writer runs, so that they all work with the application object, locale and
    // identity already set up.
    fuzz_support::Live();
    const QString root = QString::fromLocal8Bit(argv[1]);
    // The target name doubles as the folder name under the root.
    const struct {
        const char* target;
        bool (*write)(const QString&);
    } corpora[] = {{"setting_document", SettingDocuments},
                   {"curve_text", CurveTexts},
                   {"curve_file", CurveFiles},
                   {"color_text", ColorTexts},
                   {"parameter_map_text", ParameterMapTexts},
                   {"image_file", ImageFileSeeds},
                   {"parameter_block", ParameterBlocks}};
    for (const auto& c : corpora) {
        const QString folder = Fresh(root, c.target);
        // The order of the test matters: without a folder the writer must not run, as its paths
        // would then start at the root of the file system.
        if (folder.isEmpty() || !c.write(folder)) {
            std::fprintf(stderr, "could not write the %s seeds\n", c.target);
            return 1;
        }
    }
    return 0;
}
