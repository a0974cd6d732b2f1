/*
 * Wraps one QSettings INI file and remembers in a flag whether a value was set or removed. Reads
 * see such changes at once, before they reach the disk. The destructor also calls Sync, but its
 * result is lost there, so a caller who must know of a failure calls Sync first.
 */
#include "installer/platform/PreferenceStore.h"

#include <QDir>
#include <QFileInfo>

PreferenceStore::PreferenceStore(const QString& folder, const QString& domain_)
    : domain(domain_), path(QDir::cleanPath(folder + "/" + domain_ + ".ini"))
{
    settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

PreferenceStore::~PreferenceStore() { Sync(); }

bool PreferenceStore::Contains(const QString& key) const { return settings->contains(key); }
QVariant PreferenceStore::Value(const QString& key) const { return settings->value(key); }
void PreferenceStore::SetValue(const QString& key, const QVariant& value)
{
    settings->setValue(key, value);
    changed = true;
}

void PreferenceStore::Remove(const QString& key)
{
    settings->remove(key);
    changed = true;
}

bool PreferenceStore::Sync()
{
    // A store that was only read leaves the disk alone.
    if (!changed) return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    settings->sync();
    // The flag stays set, so later calls, the destructor's included, sync again.
    return settings->status() == QSettings::NoError;
}
