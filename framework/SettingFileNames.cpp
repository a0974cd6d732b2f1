/*
 * Turns a setting's category and name into one portable file name, and tests by resolved paths
 * whether a file lies under a folder.
 */
#include "framework/SettingFileNames.h"

#include <QDir>
#include <QFileInfo>

QString SettingFileName(const QString& category, const QString& name)
{
    QString file = category.isEmpty() ? name + ".f1s" : category + "__" + name + ".f1s";
    static const struct {
        QChar c;
        const char* escape;
    } kEscapes[] = {{'\\', "-1-"}, {':', "-2-"}, {'<', "-3-"}, {'>', "-4-"}, {'/', "-5-"},
                    {'|', "-6-"},  {'"', "-7-"}, {'*', "-8-"}, {'?', "-9-"}, {'\'', "-10-"}};
    // The escapes hold only digits and hyphens, so a later pass cannot alter an earlier one: "a:b"
    // becomes "a-2-b.f1s".
    for (const auto& e : kEscapes) file.replace(e.c, QLatin1String(e.escape));
    return file;
}

bool PathLiesInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) return false;
    auto resolved = [](const QString& p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        // A path that does not exist has no canonical form, so its absolute one is used.
        return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    };
    const QString root = resolved(folder);
    const QString target = resolved(path);
    // The added slash keeps "/data/settings" from counting as inside "/data/set".
    return target.startsWith(root + "/") && target.size() > root.size() + 1;
}
