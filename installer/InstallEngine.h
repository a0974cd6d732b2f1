#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "installer/InstallHost.h"
#include "installer/PayloadModel.h"
#include "installer/platform/FileOperations.h"
#include "installer/platform/InstallRoots.h"
#include "installer/platform/PreferenceStore.h"
#include "installer/platform/PrivilegedRunner.h"

// Puts every component for one host into place. A plain file operation comes first; only in the system
// folders (data root, programs, companion folder, launcher and desktop links) does a failure fall back to the
// privileged runner. An installed item is replaced by copying beside it, moving the old one aside, moving the
// new one in and then removing the old one, so a failure leaves the working install in place.
class InstallEngine {
public:
    InstallEngine(const InstallRoots& roots, FileOperations& operations, PrivilegedRunner& runner,
                  const QString& firstLanguage = QString());
    ~InstallEngine();

    // Shows a progress text (the copy page's informative text).
    std::function<void(const QString&)> showText;
    // An item that did not reach its place (the page asks the user to go on).
    std::function<void(const QString& target)> itemFailed;
    // Called with true when the copy starts and false when it has ended.
    std::function<void(bool)> inProgress;

    // The whole installation for `host`.
    void InstallFiles(const InstallHost& host);

    bool authDenied = false;
    bool fileOpErrorOccurred = false;
    bool installComplete = false;
    bool copyInProgress = false;

    // Component steps.
    void InstallPlugin(const InstallHost& host);
    void InstallHelp(const InstallHost& host);
    void InstallPdfManual();
    void InstallTranslations();
    void InstallSettings();
    void InstallTarnwick();
    void InstallStandAloneApps();
    void InstallPellmoor(const InstallHost& host);
    void InstallStandAloneAppsForLightroom(const InstallHost& host);

    // The copy engine: each item into `destination`, replacing an installed one only when the payload's is not
    // older (bundle version for bundles, modification time otherwise).
    void InstallSourceFiles(const QStringList& items, const QString& destination, bool isBundle);
    bool EnsureDirExists(const QString& folder);

    bool IsFileOkToInstallByBundleVersion(const QString& item, const QString& installed) const;
    bool IsFileOkToInstallByModificationTime(const QString& item, const QString& installed) const;

    // The photo catalogue's preference domain for a host name: "com.adobe.%@%@" with its second and third word.
    static QString CatalogueDomain(const QString& hostName);

    const PayloadModel& Payload() const { return payload; }
    const QStringList& Log() const { return log; }

private:
    bool PlaceItem(const QString& item, const QString& target, bool system);
    void Settle(const QString& path, bool system);
    void LinkProgram(const QString& bundle);
    // A plain step; in a system folder its privileged form when the plain one fails.
    bool Step(bool system, const std::function<bool()>& plain, const PrivilegedCommand& privileged);
    void Note(const QString& line);
    void Show(const QString& text);

    InstallRoots roots;
    FileOperations& operations;
    PrivilegedRunner& runner;
    PayloadModel payload;
    QStringList log;
    // Catalogue preferences written during the run; kept until the engine goes.
    std::vector<std::unique_ptr<PreferenceStore>> hostPreferences;
};
