#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTranslator>

// The application object of both filter deliverables. At construction it gives the program its identity in the
// settings store, the search paths "AppData" and "UserData", its style sheet and its translations.
//
// The getters keep no state, so they are static: code that runs without this application object (tests, tools)
// asks them the same way. The set-up steps are static too and work on any running QApplication.
class BaseGraphicsApplication : public QApplication {
    Q_OBJECT

public:
    BaseGraphicsApplication(int& argc, char** argv);
    ~BaseGraphicsApplication() override;

    static QString GetProductName();                     // "Silvane 3"
    static QString GetProductFolderName();               // "Silvane 3"
    static QString GetApplicationNameForPreferences();   // "silvane3"
    static QString GetPDFManualFileName();               // "Silvane 3 Manual.pdf"
    static QString GetFactoryDefaultSettingName();       // translated "Neutral"
    static QString GetFactoryDefaultCategory();          // ""
    static QString GetLocalizedFilterName(int filterId); // translated filter name, "Unknown" for other ids
    static int GetNewsbellMessageID();                   // 34
    static QString ProductUrl();
    static QString GetCopyrightText();
    // The machine-wide data folder (factory settings, manual, style sheet, translations live below it).
    static QString GetCommonApplicationDataPath();
    // The user's data folder, made when missing; empty when it cannot be found or made.
    static QString GetUserApplicationDataPath();
    static QString GetTranslationFileBaseName();         // "silvane3"
    static QIcon GetProductIcon();
    // The plug-in bundle's own identifier.
    static QString GetPhotoshopFilterBundleIdentifier();
    static QString GetOrganizationDomain();

    // Register and release the product's compiled resources (icons, logo, about-box picture, credits).
    static void InitProductSpecificResources();
    static void CleanupProductSpecificResources();

    // Only a 32-bit plug-in build detaches from the host's event loop; here it does nothing.
    void DetachQtFromHostEventLoop(bool detach);
    // Counts every native event as handled.
    static bool filter(void* message, long* result);

    // Set-up steps of the constructor after the QApplication part, in order.
    struct SetupResult {
        bool productTranslatorInstalled = false;
        bool qtTranslatorInstalled = false;
    };
    static SetupResult Configure(QApplication& app, QTranslator& translator, QTranslator& qtTranslator);
    static void SetIdentity();
    // "AppData": <common data>/Kelvora/<product folder>; "UserData": <user data>/Kelvora/<product folder>.
    static void SetSearchPaths();
    static QString AppDataFolder();
    static QString UserDataFolder();
    // The whole of "AppData:Styles.txt" as UTF-8, or an empty text when it cannot be opened.
    static QString ReadStyleSheet();
    // Loads both translation files for the default locale and installs each translator whose load succeeded.
    static SetupResult InstallTranslators(QTranslator& translator, QTranslator& qtTranslator);
    // Qt's own plug-in folder alone: an empty list would stop Qt loading its image-format, platform-theme and
    // TLS plug-ins.
    static QStringList RestrictedLibraryPaths();

    QTranslator translator;
    QTranslator qtTranslator;
};
