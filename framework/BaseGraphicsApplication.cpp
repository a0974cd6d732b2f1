/*
 * Sets up a Qt application and supplies the product's names, folders, texts and icon. Construction
 * passes through Configure, which sets the identity, registers the search paths, applies the style
 * sheet, installs the translators and finally narrows the plugin paths. The remaining methods are
 * small fixed answers, several of which the setup itself uses to build paths and names.
 */
#include "framework/BaseGraphicsApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QSize>

#include "platform/paths/PlatformPaths.h"

namespace {
const char* const kOrganization = "Kelvora";
}

BaseGraphicsApplication::BaseGraphicsApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Runs after the QApplication base exists, as the style sheet and translators need a live
    // application.
    Configure(*this, translator, qtTranslator);
}

BaseGraphicsApplication::~BaseGraphicsApplication() = default;

// The order matters: the style sheet is opened through the "AppData:" prefix, which SetSearchPaths
// must register first. The application does not take ownership of the translators, so both must
// outlive their use.
BaseGraphicsApplication::SetupResult BaseGraphicsApplication::Configure(QApplication& app, QTranslator& product,
                                                                        QTranslator& qt)
{
    SetIdentity();
    SetSearchPaths();
    app.setStyleSheet(ReadStyleSheet());
    const SetupResult result = InstallTranslators(product, qt);
    // This replaces Qt's whole list rather than adding to it, so later plugin lookups no longer
    // search the application's own folder.
    QCoreApplication::setLibraryPaths(RestrictedLibraryPaths());
    return result;
}

// QSettings and QStandardPaths derive their default locations from these names; changing one makes
// previously stored preferences appear to be missing.
void BaseGraphicsApplication::SetIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
    QCoreApplication::setOrganizationDomain(GetOrganizationDomain());
    QCoreApplication::setApplicationName(GetApplicationNameForPreferences());
}

// Machine-wide folder holding the style sheet and the translation files; UserDataFolder builds the
// same subpath under the user's root.
QString BaseGraphicsApplication::AppDataFolder()
{
    return GetCommonApplicationDataPath() + "/Kelvora/" + GetProductFolderName();
}

QString BaseGraphicsApplication::UserDataFolder()
{
    return GetUserApplicationDataPath() + "/Kelvora/" + GetProductFolderName();
}

void BaseGraphicsApplication::SetSearchPaths()
{
    // After this, Qt file classes resolve a name such as "AppData:Styles.txt" inside the folder.
    // Setting a prefix again replaces its earlier folders.
    QDir::setSearchPaths(QStringLiteral("AppData"), QStringList{AppDataFolder()});
    QDir::setSearchPaths(QStringLiteral("UserData"), QStringList{UserDataFolder()});
}

QString BaseGraphicsApplication::ReadStyleSheet()
{
    QFile file(QStringLiteral("AppData:Styles.txt"));
    // A missing or unreadable file is not an error: the empty string leaves the application
    // without a custom style sheet.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    return QString::fromUtf8(file.readAll());
}

BaseGraphicsApplication::SetupResult BaseGraphicsApplication::InstallTranslators(QTranslator& product,
                                                                                 QTranslator& qt)
{
    // The literal product name, not GetTranslationFileBaseName(). Each load gets the file name alone, so Qt
    // tries the ".qm" suffix and names shortened at their last underscore.
    const QString locale = QLocale().name();
    const QString folder = AppDataFolder();
    SetupResult result;
    // For locale de_DE the name ends in "_de_DE", and the shortened "_de" serves if there is no
    // regional file. The flag reflects the installation, so a file that loads but cannot be
    // installed is not reported as success.
    if (product.load(folder + "/" + "Silvane 3" + "_" + locale))
        result.productTranslatorInstalled = QCoreApplication::installTranslator(&product);
    // Qt searches the most recently installed translator first, so for a text found in both, this
    // one takes precedence over the product's.
    if (qt.load(folder + "/qt_" + locale)) result.qtTranslatorInstalled = QCoreApplication::installTranslator(&qt);
    return result;
}

QStringList BaseGraphicsApplication::RestrictedLibraryPaths()
{
    // Asks Qt for its configured plugin directory, so the path follows the Qt installation instead
    // of being fixed here.
    return QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
}

QString BaseGraphicsApplication::GetProductName() { return QStringLiteral("Silvane 3"); }
QString BaseGraphicsApplication::GetProductFolderName() { return QStringLiteral("Silvane 3"); }
QString BaseGraphicsApplication::GetApplicationNameForPreferences() { return QStringLiteral("silvane3"); }
QString BaseGraphicsApplication::GetPDFManualFileName() { return QStringLiteral("Silvane 3 Manual.pdf"); }

QString BaseGraphicsApplication::GetFactoryDefaultSettingName()
{
    // Looked up on each call: before the translators are installed this yields the English text.
    // Code that compares or stores the name must allow for it changing with the language.
    return QCoreApplication::translate("BaseGraphicsApplication", "Neutral");
}

QString BaseGraphicsApplication::GetFactoryDefaultCategory() { return QString(""); }

QString BaseGraphicsApplication::GetLocalizedFilterName(int filterId)
{
    switch (filterId) {
    case 0:
        // The context "QObject" is part of the lookup key, so it must match the translation file
        // just as the text does; changing either falls back to English.
        return QCoreApplication::translate("QObject", "Black and White Film");
    case 1:
        return QCoreApplication::translate("QObject", "Color Film");
    default:
        return QCoreApplication::translate("QObject", "Unknown");
    }
}

int BaseGraphicsApplication::GetNewsbellMessageID() { return 34; }

QString BaseGraphicsApplication::ProductUrl()
{
    // Passing the address through translate lets a translation supply a localized page.
    return QCoreApplication::translate("BaseGraphicsApplication", "https://www.kelvora.com/silvane3");
}

QString BaseGraphicsApplication::GetCopyrightText()
{
    return QCoreApplication::translate("QObject",
                                       "Copyright \u00A9 Kelvora. All rights reserved. Silvane and Kelvora are "
                                       "trademarks of Kelvora.");
}

QString BaseGraphicsApplication::GetCommonApplicationDataPath() { return PlatformPaths::MachineDataRoot(); }

QString BaseGraphicsApplication::GetUserApplicationDataPath() { return PlatformPaths::UserDataFolder(); }

QString BaseGraphicsApplication::GetTranslationFileBaseName() { return QStringLiteral("silvane3"); }

QIcon BaseGraphicsApplication::GetProductIcon()
{
    // The largest image comes first and the smaller ones are added, letting Qt choose the best fit
    // for each use. The empty QSize makes Qt take the size from the image itself.
    QIcon icon(QStringLiteral(":/icons/silvane_128.png"));
    for (const char* file : {":/icons/silvane_48.png", ":/icons/silvane_24.png", ":/icons/silvane_16.png"})
        icon.addFile(QString::fromLatin1(file), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QString BaseGraphicsApplication::GetPhotoshopFilterBundleIdentifier()
{
    return QStringLiteral("com.kelvora.silvane3.plugin");
}

QString BaseGraphicsApplication::GetOrganizationDomain() { return QStringLiteral("kelvora.com"); }

// The macro's argument must equal the base name of the .qrc file. Explicit initialization is
// needed when resources sit in a static library, where the linker may drop their automatic
// registration.
void BaseGraphicsApplication::InitProductSpecificResources() { Q_INIT_RESOURCE(silvane3); }

// Counterpart of InitProductSpecificResources: once unregistered, ":/" paths from this resource no
// longer open.
void BaseGraphicsApplication::CleanupProductSpecificResources() { Q_CLEANUP_RESOURCE(silvane3); }

void BaseGraphicsApplication::DetachQtFromHostEventLoop(bool) {}

// Answers true for every message without examining it, and writes the result only if the caller
// passed somewhere to put it.
bool BaseGraphicsApplication::filter(void*, long* result)
{
    if (result) *result = -9874;
    return true;
}
