/*
 * Finds installer texts by key in tables parsed from embedded resources: the current language's
 * table first, then the plain one, then the fallback or the key itself. Tables are read on first
 * use and cached. One mutex guards the cache and the chosen language; the inner helpers take no
 * lock, so Text holds it for the whole lookup.
 */
#include "installer/Localization.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QMutex>

static void LoadInstallerResources() { Q_INIT_RESOURCE(installer); }

namespace Localization {
namespace {

QMutex mutex;
QString language;
QHash<QString, QHash<QString, QString>> tables;  // file name -> key -> text

// Lines "key = text"; "#" starts a comment line; "\n" in a text is a line break.
QHash<QString, QString> Read(const QString& name)
{
    QHash<QString, QString> table;
    QFile file(":/installer/" + name + ".txt");
    if (!file.open(QIODevice::ReadOnly)) return table;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const int equals = line.indexOf('=');
        if (equals <= 0) continue;
        QString text = line.mid(equals + 1).trimmed();
        // Done after trimming, so "\s" can keep a space at either end of a text.
        text.replace("\\n", "\n").replace("\\s", " ");
        table.insert(line.left(equals).trimmed(), text);
    }
    return table;
}

const QHash<QString, QString>& Table(const QString& name)
{
    auto found = tables.find(name);
    // A missing file is cached as an empty table, so it is not opened again.
    if (found == tables.end()) found = tables.insert(name, Read(name));
    return *found;
}

QString CurrentLanguage()
{
    if (!language.isEmpty()) return language;
    const QStringList ui = QLocale::system().uiLanguages();
    // Only the part before the first hyphen counts: "de-DE" selects the "de" tables.
    return ui.isEmpty() ? QString() : ui.first().section('-', 0, 0).toLower();
}

}  // namespace

QString Text(const QString& key, const QString& table, const QString& fallback)
{
    static const bool loaded = (LoadInstallerResources(), true);
    (void)loaded;
    QMutexLocker lock(&mutex);
    const QString lang = CurrentLanguage();
    if (!lang.isEmpty()) {
        const auto& localised = Table(table + "." + lang);
        if (const auto it = localised.find(key); it != localised.end()) return *it;
    }
    const auto& plain = Table(table);
    if (const auto it = plain.find(key); it != plain.end()) return *it;
    return fallback.isEmpty() ? key : fallback;
}

QString Format(const QString& format, const QString& argument, const QString& second)
{
    QString text = format;
    int at = text.indexOf("%@");
    if (at < 0) return text;
    text.replace(at, 2, argument);
    // The search resumes behind the inserted argument, so a "%@" inside it stays as it is: "%@ to
    // %@" with "A%@" and "B" becomes "A%@ to %@", is searched from 3, matches at 7 and ends as
    // "A%@ to B".
    at = text.indexOf("%@", at + argument.size());
    if (at >= 0) text.replace(at, 2, second);
    return text;
}

QString CompanyName() { return Text("company_name", "installer"); }
QString ProductName() { return Text("product_name", "installer"); }

void SetLanguage(const QString& language_)
{
    QMutexLocker lock(&mutex);
    // Needs no cache reset, because the cached names include the language.
    language = language_;
}

}  // namespace Localization
