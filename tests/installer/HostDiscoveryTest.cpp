/*
 * Checks how installed hosts are recognised: from the bytes of a Paths file, from the host's name,
 * and from folders and saved preferences in a Staging tree. ParsePathsFile is tested alone on byte
 * arrays first; HostsModel then reads the same kind of data from disk and turns it into an ordered
 * list of hosts. What a test stages must be on disk before it builds the model.
 */
#include <gtest/gtest.h>

#include "installer/HostDiscovery.h"
#include "installer/HostsModel.h"
#include "installer/platform/PreferenceStore.h"
#include "tests/installer/InstallerFixtures.h"

using namespace installer_test;

namespace {
// The size is passed because these texts contain zero bytes, at which a QByteArray made from a
// bare pointer would stop.
QByteArray Bytes(const char* text, int size) { return QByteArray(text, size); }
QByteArray Filler(int n) { return QByteArray(n, 'x'); }
}  // namespace

TEST(PathsFile, CasesOfLengthAndContent)
{
    // A file longer than 140 bytes holds its texts from byte 140, a shorter one from byte 0, and
    // exactly 140 bytes are a record that needs a resolver. A text ends at a zero or at the end of
    // the data. A missing second text becomes the first plus "/Plug-Ins" with no slashes merged,
    // so "/" gives "//Plug-Ins". Without a readable first text the host counts as not installed,
    // even where a plug-in path was found.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString app;
        QString plugIns;
        bool installed;
    } cases[] = {
        {"short, two texts", Bytes("/Apps/PS\0/Apps/PS/Plug\0", 23), "/Apps/PS", "/Apps/PS/Plug", true},
        {"short, empty second text", Bytes("/Apps/PS\0", 9), "/Apps/PS", "/Apps/PS/Plug-Ins", true},
        {"short, second text a zero", Bytes("/Apps/PS\0\0", 10), "/Apps/PS", "/Apps/PS/Plug-Ins", true},
        {"short, first text a zero", Bytes("\0/A\0/B\0", 7), "", "/B", false},
        {"short, truncated first text", QByteArray("/Apps/PS"), "/Apps/PS", "/Apps/PS/Plug-Ins", true},
        {"short, truncated second text", Bytes("/A\0/B", 5), "/A", "/B", true},
        {"long, texts from byte 140", Filler(140) + Bytes("/A\0/B\0", 6), "/A", "/B", true},
        {"141 bytes", Filler(140) + "/", "/", "//Plug-Ins", true},
        {"139 bytes read from byte 0", Filler(139), Filler(139), Filler(139) + "/Plug-Ins", true},
        {"exactly 140: an unresolvable record", Filler(140), "", "", false},
        {"empty", QByteArray(), "", "", false},
        {"not UTF-8", Bytes("/Apps/\xff\xfe\0/B\0", 12), "", "/B", false},
    };
    for (const Case& c : cases) {
        const HostDiscovery::PathsFile p = HostDiscovery::ParsePathsFile(c.bytes);
        EXPECT_EQ(p.appPath, c.app) << c.name;
        EXPECT_EQ(p.plugInPath, c.plugIns) << c.name;
        EXPECT_EQ(p.installed, c.installed) << c.name;
    }
}

TEST(PathsFile, RecordFieldsAreBigEndian)
{
    // The length of exactly 140 selects the record form. Bytes 0 and 1 are a signed number, so FF
    // FE reads -2; bytes 2 to 5 read 00 00 01 02, which is 258 here but would be 33619968 in
    // little-endian order. Byte 6 is the length of the name that follows.
    QByteArray record(140, '\0');
    record[0] = char(0xFF);
    record[1] = char(0xFE);  // volume -2
    record[2] = 0;
    record[3] = 0;
    record[4] = 0x01;
    record[5] = 0x02;  // parent folder 258
    record[6] = 2;
    record[7] = 'P';
    record[8] = 'S';
    HostDiscovery::FileSystemRecord seen;
    const auto p = HostDiscovery::ParsePathsFile(record, [&](const HostDiscovery::FileSystemRecord& r) {
        seen = r;
        return QString("/Resolved");
    });
    EXPECT_EQ(seen.volume, -2);
    EXPECT_EQ(seen.parentFolder, 258);
    EXPECT_EQ(seen.name, "PS");
    EXPECT_EQ(p.appPath, "/Resolved");
    EXPECT_EQ(p.plugInPath, "/Resolved/Plug-Ins");
    EXPECT_TRUE(p.installed);
}

TEST(HostModels, PhotoshopVersionsDecideBuildPanelsAndScripts)
{
    Staging s;
    struct Case {
        const char* name;
        bool is64, panels, scripts;
    } cases[] = {
        {"Adobe Photoshop CS3", false, false, true},   {"Adobe Photoshop CS4", false, true, true},
        {"Adobe Photoshop CS5", true, true, true},     {"Adobe Photoshop CS5.1", true, true, true},
        {"Adobe Photoshop CS10", true, true, true},    {"Adobe Photoshop Elements 11", false, false, false},
        {"Adobe Photoshop Elements 5", false, false, false},
    };
    // Builds turn 64-bit at CS5, panels start at CS4 and scripts already apply to CS3. CS10 shows
    // that versions compare as numbers, since "10" sorts before "5" as text. Elements gets none of
    // these, however high its number.
    for (const Case& c : cases) {
        const HostPtr h = HostDiscovery::MakePhotoshopHost(c.name, s.roots);
        EXPECT_EQ(h->is64Bit, c.is64) << c.name;
        EXPECT_EQ(h->shouldInstallPanels, c.panels) << c.name;
        EXPECT_EQ(h->shouldInstallScripts, c.scripts) << c.name;
        EXPECT_FALSE(h->hostIsInstalled) << c.name << ": no Paths file";
    }
    EXPECT_FALSE(HostDiscovery::HostIsGreaterThanVersionCS("Adobe Photoshop", 0));
}

TEST(HostModels, TableFindsInstalledHostsInOrderWithTheSavedCustomHostLast)
{
    Staging s;
    WriteFile(HostDiscovery::PathsFilePath("Adobe Photoshop CS4", s.roots), Bytes("/PS4\0/PS4/P\0", 12));
    WriteFile(HostDiscovery::PathsFilePath("Adobe Photoshop CS6", s.roots), Bytes("/PS6\0", 5));
    WriteFile(HostDiscovery::PathsFilePath("Adobe Photoshop Elements 9", s.roots), QByteArray());
    QDir().mkpath(HostDiscovery::LightroomAppPath("Adobe Lightroom 4", s.roots));
    {
        PreferenceStore preferences(s.roots.UserPreferences(), HostDiscovery::PreferencesDomain);
        preferences.SetValue(HostDiscovery::CustomPath64Key, "/custom64");
    }
    const HostsModel model(s.roots);
    EXPECT_EQ(model.AllHosts().size(), 16 + 5 + 1);
    QStringList names;
    for (const HostPtr& h : model.FoundHosts()) names << h->hostName;
    // CS6 comes before CS4 although its file was written later, so the order is the model's own.
    // Elements 9 has a Paths file too, but an empty one does not count as installed.
    EXPECT_EQ(names, (QStringList{"Adobe Photoshop CS6", "Adobe Photoshop CS4", "Adobe Lightroom 4", "Custom folder"}));
    const HostPtr custom = model.CustomHost();
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->plugInPath, "");
    // Comparing with "" cannot tell empty from null, hence the separate check: an unsaved first
    // path is empty but not null, while an unsaved 64-bit path is null, as the round-trip test
    // below expects.
    EXPECT_FALSE(custom->plugInPath.isNull());
    EXPECT_EQ(custom->plugInPath64, "/custom64");
    EXPECT_EQ(model.FoundHosts()[0]->plugInPath, "/PS6/Plug-Ins");
}

TEST(HostModels, FolderChooserShowsOnlyPlainFolders)
{
    QTemporaryDir dir;
    const QString t = dir.path();
    QDir().mkpath(t + "/folder");
    // The Contents folder inside is what makes this one a package and hides it from the chooser.
    QDir().mkpath(t + "/package/Contents");
    WriteFile(t + "/file", "");
    QFile::link(t + "/folder", t + "/link");
    EXPECT_TRUE(HostDiscovery::ShouldShowFolder(t + "/folder"));
    EXPECT_FALSE(HostDiscovery::ShouldShowFolder(t + "/package"));
    EXPECT_FALSE(HostDiscovery::ShouldShowFolder(t + "/file"));
    EXPECT_FALSE(HostDiscovery::ShouldShowFolder(t + "/link"));
}

TEST(HostModels, InstallerPreferencesRoundTripAndReadingWritesNothing)
{
    Staging s;
    const QString file = s.roots.UserPreferences() + "/" + HostDiscovery::PreferencesDomain + ".ini";
    { const HostsModel model(s.roots); }
    EXPECT_FALSE(QFileInfo::exists(file));
    {
        PreferenceStore preferences(s.roots.UserPreferences(), HostDiscovery::PreferencesDomain);
        preferences.SetValue(HostDiscovery::CustomPathKey, "/a b/Plug-Ins");
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    const HostsModel model(s.roots);
    ASSERT_TRUE(model.CustomHost());
    EXPECT_EQ(model.CustomHost()->plugInPath, "/a b/Plug-Ins");
    EXPECT_TRUE(model.CustomHost()->plugInPath64.isNull());
}
