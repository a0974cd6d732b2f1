/*
 * Reads values from a bundle's Info.ini and turns its version into a number that can be compared.
 */
#include "installer/platform/BundleInfo.h"

#include <QFileInfo>
#include <QSettings>

namespace BundleInfo {

bool IsBundle(const QString& path)
{
    // isDir() follows links, so a link to a bundle has to be ruled out separately.
    const QFileInfo folder(path);
    const QFileInfo info(path + "/" + InfoFileName);
    return folder.isDir() && !folder.isSymLink() && info.isFile();
}

std::optional<QString> Value(const QString& path, const QString& key)
{
    if (!IsBundle(path)) return std::nullopt;
    QSettings info(path + "/" + InfoFileName, QSettings::IniFormat);
    const QVariant value = info.value("Bundle/" + key);
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

quint32 VersionNumber(const QString& path)
{
    const std::optional<QString> version = Value(path, "CFBundleVersion");
    if (!version) return 0;
    QString digits = *version;
    digits.remove('.');
    bool ok = false;
    const qulonglong n = digits.trimmed().toULongLong(&ok, 10);
    // A number that does not fit 32 bits counts as unreadable: 4294967295 is kept, 4294967296
    // gives 0.
    if (!ok || n > 0xFFFFFFFFull) return 0;
    return quint32(n);
}

}  // namespace BundleInfo
