/*
 * Puts together the table of hosts the installer can offer, from fixed name lists and from the
 * folders saved by an earlier run. The constructor fills the table, later calls can only append to
 * it, and FoundHosts filters it anew each time. The lists hand out shared pointers, so a change
 * made to a host through one list is seen through the others.
 */
#include "installer/HostsModel.h"

#include "installer/HostDiscovery.h"
#include "installer/Localization.h"
#include "installer/platform/PreferenceStore.h"

HostsModel::HostsModel(const InstallRoots& roots)
{
    HostPtr custom;
    {
        const PreferenceStore preferences(roots.UserPreferences(), HostDiscovery::PreferencesDomain);
        const QVariant path = preferences.Value(HostDiscovery::CustomPathKey);
        const QVariant path64 = preferences.Value(HostDiscovery::CustomPath64Key);
        if (path.isValid()) custom = HostDiscovery::MakeCustomHost(path.toString());
        // Either key alone is enough for a custom host, and both together fill one host. With only
        // the 64-bit key the other folder becomes an empty text that is not null.
        if (path64.isValid()) {
            if (!custom) custom = HostDiscovery::MakeCustomHost(QString(""));
            custom->plugInPath64 = path64.toString();
        }
    }
    for (const QString& name : PhotoshopNames()) hosts << HostDiscovery::MakePhotoshopHost(name, roots);
    for (const QString& name : LightroomNames()) hosts << HostDiscovery::MakeLightroomHost(name, roots);
    if (custom) hosts << custom;
}

// The names are also lookup keys: each becomes part of a "Paths" file name, and its " CS" number
// decides on the 64-bit build. A name therefore cannot be reworded for display alone.
const QStringList& HostsModel::PhotoshopNames()
{
    static const QStringList names = {
        "Adobe Photoshop CS10",        "Adobe Photoshop CS9",         "Adobe Photoshop CS8",
        "Adobe Photoshop CS7",         "Adobe Photoshop CS6",         "Adobe Photoshop CS5.1",
        "Adobe Photoshop CS5",         "Adobe Photoshop CS4",         "Adobe Photoshop CS3",
        "Adobe Photoshop Elements 11", "Adobe Photoshop Elements 10", "Adobe Photoshop Elements 9",
        "Adobe Photoshop Elements 8",  "Adobe Photoshop Elements 7",  "Adobe Photoshop Elements 6",
        "Adobe Photoshop Elements 5"};
    return names;
}

const QStringList& HostsModel::LightroomNames()
{
    static const QStringList names = {"Adobe Lightroom 2", "Adobe Lightroom 3", "Adobe Lightroom 4",
                                      "Adobe Lightroom 5", "Adobe Lightroom 6"};
    return names;
}

QList<HostPtr> HostsModel::FoundHosts() const
{
    QList<HostPtr> found;
    for (const HostPtr& h : hosts)
        if (h->hostIsInstalled) found << h;
    return found;
}

HostPtr HostsModel::CustomHost() const
{
    for (const HostPtr& h : hosts)
        if (h->IsCustom()) return h;
    return nullptr;
}

QString HostsModel::MainLabelText() const { return Localization::Text("select_host"); }
QString HostsModel::StepIndicatorLabelText() const { return Localization::Text("host_selection"); }
QString HostsModel::InformativeText() const { return Localization::Text("select_host_instructions"); }
