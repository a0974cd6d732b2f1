/*
 * Checks what an install for a Lightroom host leaves in the user's folders, and the text lookup
 * that names the destinations. The first tests take the preset text straight from PayloadModel and
 * pin its layout, uuid and escaping. The later ones run a whole InstallEngine over a Staging tree
 * and read the files back from disk. Localization keeps its language in shared static state, so
 * the test that switches it also switches it back.
 */
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

#include "installer/InstallEngine.h"
#include "installer/Localization.h"
#include "installer/PayloadModel.h"
#include "tests/installer/InstallerFixtures.h"

using namespace installer_test;

// Passing the uuid in makes the text repeatable, so the whole string can be compared, spacing
// included. The size is a second count: 335 less 8 leaves 327 fixed characters, and with 36 for
// the uuid and 9 for each name that is 381 plus the length of the path.
TEST(CataloguePreset, TextIsTheTemplateLineForLine)
{
    Staging s;
    const PayloadModel payload(s.roots, "en");
    const QString uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const QString path = s.roots.Applications() + "/Silvane 3";
    const QString expected = "s = {   id = \"" + uuid + "\",\n"
                             "        internalName = \"Silvane 3\",\n"
                             "        title = \"Silvane 3\",\n"
                             "        type = \"ExternalEditor\",\n"
                             "        value = {\n"
                             "                  externalEditingFormat = \"TIFF_None_16_AdobeRGB\",\n"
                             "                  externalEditingFormat_dpi = 240,\n"
                             "                  externalEditorFullPath  = \"" + path + "\",\n"
                             "                },\n"
                             "        version = 0,\n"
                             "    }\n";
    EXPECT_EQ(payload.LightroomTemplateText("Silvane 3", uuid), expected);
    // 335 characters before the four fields: 4 placeholders of 2 characters give way to the values.
    EXPECT_EQ(expected.size(), 335 - 8 + uuid.size() + 9 + 9 + path.size());
}

TEST(CataloguePreset, EveryTextHasANewUuidInItsStandardForm)
{
    Staging s;
    const PayloadModel payload(s.roots, "en");
    // The digits must be upper case and stand directly inside the quotes, so a uuid still in
    // braces does not match.
    const QRegularExpression form("id = \"([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\"");
    const auto first = form.match(payload.LightroomTemplateText("a"));
    const auto second = form.match(payload.LightroomTemplateText("a"));
    ASSERT_TRUE(first.hasMatch());
    ASSERT_TRUE(second.hasMatch());
    EXPECT_NE(first.captured(1), second.captured(1));
}

TEST(CataloguePreset, QuotesInAValueCannotEndItsString)
{
    Staging s;
    const PayloadModel payload(s.roots, "en");
    // The value holds one quote and one backslash, and each must come out with a backslash before
    // it. The leading slash ties the match to the path field, and the closing quote, comma and
    // newline show that the string ends only after the c.
    const QString text = payload.LightroomTemplateText("a\"b\\c", "U");
    EXPECT_TRUE(text.contains("/a\\\"b\\\\c\",\n")) << text.toStdString();
}

TEST(CataloguePreset, DomainsFromTheHostName)
{
    for (int v = 2; v <= 6; ++v)
        EXPECT_EQ(InstallEngine::CatalogueDomain(QString("Adobe Lightroom %1").arg(v)),
                  QString("com.adobe.Lightroom%1").arg(v));
    // A name without a version gives an empty domain; QString compares null and empty as equal, so
    // either passes.
    EXPECT_EQ(InstallEngine::CatalogueDomain("Lightroom"), QString());
}

TEST(CataloguePreset, LightroomRunWritesPresetAndSetsAnUnsetEditorOnly)
{
    Staging s;
    MakeBundle(s.payload + "/Standalone/Silvane 3", "3.0.1");
    MakeBundle(s.payload + "/Standalone/Silvane 3 Extra", "3.0.1");
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    const QString presets = s.roots.UserData() + "/Adobe/Lightroom/External Editor Presets";
    // The presets folder has to exist before the run: the engine does not create it, as the next
    // test shows.
    QDir().mkpath(presets);
    InstallHost host;
    host.kind = InstallHost::Kind::Lightroom;
    host.hostName = "Adobe Lightroom 5";
    engine.InstallFiles(host);
    EXPECT_TRUE(engine.installComplete);

    const QString preset = presets + "/Silvane 3.lrtemplate";
    const QString text = QString::fromUtf8(ReadFile(preset));
    // The last program names the preset; the unset preference takes the first.
    EXPECT_TRUE(text.contains("externalEditorFullPath  = \"" + s.roots.Applications() + "/Silvane 3 Extra\""));
    EXPECT_EQ(ModeOf(preset), 0664);
    EXPECT_TRUE(runner.commands.empty()) << "the preset's mode is set without privilege";
    QSettings preferences(s.roots.UserPreferences() + "/com.adobe.Lightroom5.ini", QSettings::IniFormat);
    EXPECT_EQ(preferences.value("externalEditorFullPath").toString(), s.roots.Applications() + "/Silvane 3");

    // A set preference is never changed.
    preferences.setValue("externalEditorFullPath", "/opt/other");
    // QSettings delays its writes, and this object outlives the second run, so the value is put on
    // disk here before another engine looks at it.
    preferences.sync();
    InstallEngine again(s.roots, FileOperations::System(), runner, "en");
    again.InstallFiles(host);
    QSettings reread(s.roots.UserPreferences() + "/com.adobe.Lightroom5.ini", QSettings::IniFormat);
    EXPECT_EQ(reread.value("externalEditorFullPath").toString(), "/opt/other");
}

TEST(CataloguePreset, MissingPresetsFolderWritesNothingAndFailsNothing)
{
    Staging s;
    MakeBundle(s.payload + "/Standalone/Silvane 3", "3.0.1");
    RecordingRunner runner(s.Policy());
    InstallEngine engine(s.roots, FileOperations::System(), runner, "en");
    InstallHost host;
    host.kind = InstallHost::Kind::Lightroom;
    host.hostName = "Adobe Lightroom 3";
    engine.InstallFiles(host);
    EXPECT_TRUE(engine.installComplete);
    EXPECT_FALSE(QFileInfo::exists(s.roots.UserData() + "/Adobe"));
}

TEST(InstallerTexts, TablesGiveTheNamesOfTheDestinationsAndKeysFallBack)
{
    EXPECT_EQ(Localization::CompanyName(), "Kelvora");
    EXPECT_EQ(Localization::ProductName(), "Silvane 3");
    EXPECT_EQ(Localization::Text("no_such_key"), "no_such_key");
    EXPECT_EQ(Localization::Text("no_such_key", "Localizable", "can't find"), "can't find");
    EXPECT_EQ(Localization::Text("installing_file"), "Installing: ");
    EXPECT_EQ(Localization::Format("%@ Installer", "Silvane 3"), "Silvane 3 Installer");
    // Inserted values are not searched again. Replacing the first "%@" twice in turn would put "b"
    // inside the first value and give "ab and %@".
    EXPECT_EQ(Localization::Format("%@ and %@", "a%@", "b"), "a%@ and b");
    Localization::SetLanguage("de");
    EXPECT_EQ(Localization::Text("continue"), "Weiter");
    EXPECT_EQ(Localization::Text("done"), Localization::Text("done", "Localizable"));
    Localization::SetLanguage("en");
    EXPECT_EQ(Localization::Text("continue"), "Continue");
}
