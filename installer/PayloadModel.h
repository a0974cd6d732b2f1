#pragma once

#include <QString>
#include <QStringList>

#include "installer/platform/FileOperations.h"
#include "installer/platform/InstallRoots.h"

// The payload folders the installer carries and where each component goes on this machine.
class PayloadModel {
public:
    // `firstLanguage` is the user's first preferred language (empty: the system's).
    explicit PayloadModel(const InstallRoots& roots, const QString& firstLanguage = QString(),
                          FileOperations& operations = FileOperations::System());

    QString PayloadFolder(const QString& name) const;
    QString PlugInDir() const { return PayloadFolder("PlugIn32"); }
    QString PlugIn64Dir() const { return PayloadFolder("PlugIn64"); }
    QString HelpDir() const { return PayloadFolder("Help"); }
    QString ManualDir() const { return Variant("Manual"); }
    QString TranslationDir() const { return PayloadFolder("Translations"); }
    QString SettingsDir() const { return Variant("Settings"); }
    QString TarnwickDir() const { return PayloadFolder("Tarnwick"); }
    QString StandAloneAppsDir() const { return PayloadFolder("Standalone"); }
    QString PellmoorDir() const { return PayloadFolder("Pellmoor32"); }
    QString Pellmoor64Dir() const { return PayloadFolder("Pellmoor64"); }
    QString ScriptDir() const { return PayloadFolder("Scripts"); }
    QString PanelDir() const { return Variant("Panels"); }

    // Full paths of every entry of a payload folder (hidden ones too), by name; empty when it is missing.
    QStringList Entries(const QString& folder) const;

    // <folder>/<company>/<product>
    QString InstallationPathFromHostPlugInPath(const QString& folder) const;
    // <folder>/<company>
    QString PellmoorInstallPath(const QString& folder) const;
    // The machine-wide data folder the filter programs read (settings, manual, translations).
    QString SettingsInstallPath() const;
    QString PdfManualInstallPath() const { return SettingsInstallPath(); }
    QString TranslationsInstallPath() const { return SettingsInstallPath(); }
    QString TarnwickInstallPath() const { return roots.Companion(); }
    QString StandAloneAppsInstallPath() const { return roots.Applications(); }

    // The photo catalogue's external-editor preset for the installed program `appName`, with a new UUID
    // (or `uuid` when given).
    QString LightroomTemplateText(const QString& appName, const QString& uuid = QString()) const;
    // The preset's place: <user data>/Adobe/Lightroom/External Editor Presets/<product>.lrtemplate
    QString LightroomPresetPath() const;

    // Whether the first preferred language is `code`, ignoring case, as a whole ("ja-JP" is not "JA").
    bool IsCurrentLocale(const QString& code) const;

private:
    QString Variant(const QString& name) const;

    InstallRoots roots;
    QString language;
    FileOperations& operations;
};
