#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// One preferences domain (a reverse-DNS name) kept as an INI file <folder>/<domain>.ini. Values are written
// to disk by Sync or when the store goes away.
class PreferenceStore {
public:
    PreferenceStore(const QString& folder, const QString& domain);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    QString Domain() const { return domain; }
    QString FilePath() const { return path; }

    bool Contains(const QString& key) const;
    QVariant Value(const QString& key) const;
    void SetValue(const QString& key, const QVariant& value);
    void Remove(const QString& key);
    // False when the file could not be written.
    bool Sync();

private:
    QString domain;
    QString path;
    std::unique_ptr<QSettings> settings;
    bool changed = false;
};
