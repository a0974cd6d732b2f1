#pragma once

#include <QString>

// The installer's texts, looked up by key in its localisation tables (resources ":/installer/<table>.txt",
// with "<table>.<language>.txt" tried first). A missing text shows its key, or `fallback` when one is given.
namespace Localization {

QString Text(const QString& key, const QString& table = QStringLiteral("Localizable"),
             const QString& fallback = QString());
// A format's "%@" filled with `argument`, then the next "%@" with `second`, when given.
QString Format(const QString& format, const QString& argument, const QString& second = QString());

QString CompanyName();  // "company_name" of the table "installer"
QString ProductName();  // "product_name" of the table "installer"

// The language tried before the plain tables; empty means the system's first preferred language.
void SetLanguage(const QString& language);

}  // namespace Localization
