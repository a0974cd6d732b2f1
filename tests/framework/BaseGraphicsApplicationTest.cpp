/*
 * Checks the fixed answers of the application object and the set-up it performs on a running
 * QApplication. Configure reads the environment, the default locale and files on disk, so each
 * set-up test prepares those first, then calls it and inspects the global Qt state it leaves
 * behind. The fixture redirects the folders to temporary ones and undoes the global changes, which
 * would otherwise leak into later tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>

#include "SilvaneConfig.h"
#include "framework/BaseGraphicsApplication.h"
#include "platform/paths/PlatformPaths.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

using App = BaseGraphicsApplication;

// Runs the application object's set-up on the tests' own application, with the data root and the user data
// folder in temporary folders; puts the style sheet, translators and locale back afterwards.
class ApplicationSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(user.isValid());
        // Both variables must be set before Configure runs, because it derives the search paths
        // from them.
        rootVariable.reset(new ScopedEnvironment(PlatformPaths::DataRootVariable, root.path().toUtf8()));
        xdgData.reset(new ScopedEnvironment("XDG_DATA_HOME", (user.path() + "/data").toUtf8()));
        // Configure replaces the plugin search paths for the whole process, so they are saved here
        // for TearDown.
        savedLibraryPaths = QCoreApplication::libraryPaths();
    }
    void TearDown() override
    {
        // The translators are members of the fixture, so they are taken out of the application
        // before they are destroyed with it.
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::removeTranslator(&qtTranslator);
        qApp->setStyleSheet(QString());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCoreApplication::setLibraryPaths(savedLibraryPaths);
    }
    QString ProductFolder() const { return root.path() + "/Kelvora/Silvane 3"; }
    // Creates the parent folders as needed. The file is closed when f goes out of scope, so its
    // content is written before a later Configure reads it. A failed ASSERT leaves only this
    // helper, not the calling test.
    void WriteFile(const QString& path, const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    App::SetupResult Configure() { return App::Configure(*qApp, translator, qtTranslator); }

    // Members are destroyed in reverse order, so the environment objects go before the temporary
    // folders they point to.
    QTemporaryDir root, user;
    std::unique_ptr<ScopedEnvironment> rootVariable, xdgData;
    QStringList savedLibraryPaths;
    QTranslator translator, qtTranslator;
};

TEST(BaseGraphicsApplication, FixedAnswers)
{
    EXPECT_EQ(App::GetProductName(), "Silvane 3");
    EXPECT_EQ(App::GetProductFolderName(), "Silvane 3");
    EXPECT_EQ(App::GetApplicationNameForPreferences(), "silvane3");
    EXPECT_EQ(App::GetPDFManualFileName(), "Silvane 3 Manual.pdf");
    EXPECT_EQ(App::GetFactoryDefaultSettingName(), "Neutral");
    EXPECT_TRUE(App::GetFactoryDefaultCategory().isEmpty());
    EXPECT_EQ(App::GetNewsbellMessageID(), 34);
    EXPECT_EQ(App::GetTranslationFileBaseName(), "silvane3");
    EXPECT_FALSE(App::ProductUrl().isEmpty());
    EXPECT_FALSE(App::GetCopyrightText().isEmpty());
    EXPECT_FALSE(App::GetPhotoshopFilterBundleIdentifier().isEmpty());
    // Starts at 0 so that the check shows filter wrote the result. It must answer with a null
    // first argument.
    long result = 0;
    EXPECT_TRUE(App::filter(nullptr, &result));
    EXPECT_EQ(result, -9874);
}

TEST(BaseGraphicsApplication, LocalizedFilterNames)
{
    // Only 0 and 1 have names; numbers on either side fall back to the unknown text.
    const std::pair<int, const char*> cases[] = {
        {0, "Black and White Film"}, {1, "Color Film"}, {2, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases) EXPECT_EQ(App::GetLocalizedFilterName(c.first), c.second) << c.first;
}

TEST(BaseGraphicsApplication, ProductIconFromTheCompiledResources)
{
    // The icon and the files under ":/" come from resources compiled into the program, so they are
    // checked between the set-up and clean-up calls.
    App::InitProductSpecificResources();
    const QIcon icon = App::GetProductIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 24, 48, 128}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    EXPECT_TRUE(QFile::exists(":/credits.txt"));
    EXPECT_TRUE(QFile::exists(":/product_logo.png"));
    EXPECT_TRUE(QFile::exists(":/About.png"));
    App::CleanupProductSpecificResources();
}

TEST_F(ApplicationSetup, StartsWithNoStyleSheetAndNoTranslations)
{
    // A German locale with no translation files shows that a missing file leaves both flags false
    // and the texts in English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const App::SetupResult r = Configure();
    EXPECT_FALSE(r.productTranslatorInstalled);
    EXPECT_FALSE(r.qtTranslatorInstalled);
    EXPECT_EQ(qApp->styleSheet(), QString());
    EXPECT_EQ(App::GetFactoryDefaultSettingName(), "Neutral");
}

TEST_F(ApplicationSetup, GivesTheProgramItsIdentity)
{
    Configure();
    EXPECT_EQ(QCoreApplication::organizationName(), "Kelvora");
    EXPECT_EQ(QCoreApplication::applicationName(), "silvane3");
    EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
    // A default-constructed QSettings takes its names from the application object, so Configure
    // must run before such settings are opened.
    const QSettings settings;
    EXPECT_EQ(settings.organizationName(), "Kelvora");
    EXPECT_EQ(settings.applicationName(), "silvane3");
}

TEST_F(ApplicationSetup, FindsTheStyleSheetThroughAppData)
{
    // The bytes C3 A9 are one character in UTF-8. Reading the sheet as Latin-1 would turn them
    // into two and fail the comparison.
    const QByteArray sheet = "QDialog { background: #202020; } /* \xC3\xA9 */";
    WriteFile(ProductFolder() + "/Styles.txt", sheet);
    Configure();
    EXPECT_EQ(QDir::searchPaths("AppData"), QStringList{ProductFolder()});
    EXPECT_EQ(QFileInfo("AppData:Styles.txt").absoluteFilePath(), ProductFolder() + "/Styles.txt");
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(sheet));
}

TEST_F(ApplicationSetup, UserDataUnderTheXdgDataFolder)
{
    const QString data = user.path() + "/data";
    // The folder must be absent at first, so that its presence afterwards proves Configure created
    // it.
    ASSERT_FALSE(QFileInfo::exists(data));
    Configure();
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(App::GetUserApplicationDataPath(), data);
    EXPECT_EQ(QDir::searchPaths("UserData"), QStringList{data + "/Kelvora/Silvane 3"});
    EXPECT_EQ(App::GetCommonApplicationDataPath(), root.path());
}

TEST_F(ApplicationSetup, UserDataWithoutAUserFolderStartsAtTheRoot)
{
    // A plain file stands where a parent folder would be needed, so the data folder below it
    // cannot be created, whatever the permissions of the user.
    QFile blocker(user.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnvironment unusable("XDG_DATA_HOME", (user.path() + "/file/data").toUtf8());
    Configure();
    EXPECT_EQ(App::GetUserApplicationDataPath(), QString());
    EXPECT_EQ(QDir::searchPaths("UserData"), QStringList{"/Kelvora/Silvane 3"});
}

TEST_F(ApplicationSetup, InstallsATranslatorWhoseFileLoads)
{
    // Only a file without the territory exists: Qt's look-up shortens "de_DE" at its last underscore.
    QFile qm(QStringLiteral(SILVANE_TEST_TRANSLATION));
    ASSERT_TRUE(qm.open(QIODevice::ReadOnly));
    WriteFile(ProductFolder() + "/Silvane 3_de.qm", qm.readAll());
    // The default locale chooses the translation file, so it has to be set before Configure.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const App::SetupResult r = Configure();
    EXPECT_TRUE(r.productTranslatorInstalled);
    EXPECT_FALSE(r.qtTranslatorInstalled);
    // The setting name is looked up through the translator at each call, so it changes once the
    // translator is installed.
    EXPECT_EQ(App::GetFactoryDefaultSettingName(), "Neutral (de)");
    EXPECT_EQ(App::GetLocalizedFilterName(2), "Unbekannt");
    EXPECT_EQ(App::GetLocalizedFilterName(1), "Color Film");  // untranslated texts stay
}

TEST_F(ApplicationSetup, KeepsOnlyQtsOwnPluginFolder)
{
    Configure();
    const QStringList paths = QCoreApplication::libraryPaths();
    // The list is replaced, not extended: Qt's own plugin folder is the only entry left.
    EXPECT_EQ(paths, QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)});
    EXPECT_FALSE(paths.front().isEmpty());
}

}  // namespace
