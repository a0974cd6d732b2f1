#pragma once

#include <QString>
#include <QXmlStreamReader>

#include "framework/FilterParameters.h"

// Reads setting documents into parameter maps, checks whether a document belongs to this product and a given
// filter, and picks the name, category and description to show in the current locale. Setting files arrive from
// outside: a document with a document type declaration is refused, so no entity of any kind is expanded.
class XMLSettingReader {
public:
    // Takes the document's values (converted by the registered types) and localised texts into `map`, which is
    // not cleared first. A version other than 1, malformed or truncated XML, a document type declaration or a
    // `keyid` that is no number give false with the map as it was. Otherwise the result of FindLocalizedNames
    // (the values are taken even when there is no name).
    bool ReadSettings(QXmlStreamReader& reader, FilterParametersMap& map);
    // False when the file cannot be opened (the map is then untouched); else ReadSettings over it, with the
    // encoding taken from its byte-order mark or declaration.
    bool ReadSettingsFromFile(const QString& path, FilterParametersMap& map);
    bool ReadSettingsFromXMLString(const QString& text, FilterParametersMap& map);

    // True when the document is a version 1 setting of this product for `filterName` with a usable name; the
    // outputs then hold the texts for the current locale. Parameters are not read.
    bool ValidateSettings(QXmlStreamReader& reader, const QString& filterName, QString& name, QString& category,
                          QString& description);
    bool ValidateSettingInFile(const QString& path, const QString& filterName, QString& name, QString& category,
                               QString& description);
    bool ValidateSettingInXMLString(const QString& text, const QString& filterName, QString& name,
                                    QString& category, QString& description);

    // Sets 'SEna', 'SEca' and 'SEde' from the localised maps: the default locale's texts, else en_US's, else
    // those of the locale that sorts first. False only when there is no localised name at all.
    bool FindLocalizedNames(FilterParameters& map);
};
