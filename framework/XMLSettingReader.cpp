/*
 * Walks setting documents token by token, either to load parameters into a map or to check the
 * owner and fetch the texts to show. The file and string forms only set up a stream reader and
 * pass it to the shared routine. Both routes gather the localised texts per locale and end in
 * FindLocalizedNames, which picks one locale for name, category and description. Values are
 * converted by the types in ParameterTypeRegistry, so those must be registered before parameters
 * are read.
 */
#include "framework/XMLSettingReader.h"

#include <QFile>
#include <QLocale>
#include <QMetaType>
#include <QVariantMap>

#include "framework/BaseGraphicsApplication.h"
#include "framework/ParameterTypeRegistry.h"
#include "framework/XMLSettingText.h"

namespace {

bool IsStart(const QXmlStreamReader& reader, const char* name)
{
    return reader.tokenType() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(name);
}

// The stored text converted by the key's registered type; false leaves the entry as it was.
bool ConvertByRegisteredType(int key, const QString& text, QVariant& value)
{
    switch (ParameterTypeRegistry::single.GetTypeForKey(key)) {
    case QMetaType::Bool:
        // Only the exact text "true" is true; anything else, such as "True" or "1", is stored as
        // false and not skipped.
        value = (text == QLatin1String("true"));
        return true;
    case QMetaType::Int: {
        int v = 0;
        if (!XMLSettingText::TextToInt(text, v)) return false;
        value = v;
        return true;
    }
    case QMetaType::Double: {
        double v = 0.0;
        if (!XMLSettingText::TextToDouble(text, v)) return false;
        value = v;
        return true;
    }
    case QMetaType::QString:
        value = text;
        return true;
    default:
        return false;  // Map-typed and unregistered keys are not read
    }
}

// All three texts come from one locale, which the caller chose from the names alone. A category or
// description missing in that locale becomes an empty text and is not taken from another.
void SetTextsFor(FilterParameters& map, const QString& locale)
{
    map.SetParameter(KvKey("SEna"), map.value(KvKey("SEls")).toMap().value(locale).toString());
    map.SetParameter(KvKey("SEca"), map.value(KvKey("SElc")).toMap().value(locale).toString());
    map.SetParameter(KvKey("SEde"), map.value(KvKey("SEld")).toMap().value(locale).toString());
}

}  // namespace

bool XMLSettingReader::ReadSettings(QXmlStreamReader& reader, FilterParametersMap& map)
{
    // The caller's map takes the values only once the whole document has been read without error.
    FilterParametersMap read = map;
    while (!reader.atEnd() && !reader.hasError()) {
        if (XMLSettingText::ReadNext(reader) != QXmlStreamReader::StartElement) continue;
        if (IsStart(reader, "setting")) {
            if (XMLSettingText::VersionOf(reader) != 1.0) return false;
        } else if (IsStart(reader, "lang")) {
            XMLSettingText::TakeLanguage(reader, read);
        } else if (IsStart(reader, "param")) {
            int key = 0;
            // A bad key id fails the whole document, whereas a value that does not convert only
            // leaves its own key as it was.
            if (!XMLSettingText::ParseKeyId(reader.attributes().value(QLatin1String("keyid")), key)) return false;
            // Only character data right after the start tag is a value; anything else passes the element over.
            if (XMLSettingText::ReadNext(reader) != QXmlStreamReader::Characters) continue;
            QVariant value;
            if (ConvertByRegisteredType(key, reader.text().toString(), value)) read.SetParameter(key, value);
        }
    }
    if (reader.hasError()) return false;
    // Chosen on the copy, so the caller's map receives the values and the texts to show in one
    // assignment.
    const bool named = FindLocalizedNames(read);
    map = read;
    return named;
}

bool XMLSettingReader::ReadSettingsFromFile(const QString& path, FilterParametersMap& map)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The reader keeps a pointer to the file, so the file is declared first and outlives it.
    QXmlStreamReader reader(&file);
    return ReadSettings(reader, map);
}

bool XMLSettingReader::ReadSettingsFromXMLString(const QString& text, FilterParametersMap& map)
{
    // The text is already decoded, so no encoding has to be detected here.
    QXmlStreamReader reader(text);
    return ReadSettings(reader, map);
}

// Shares the token loop of ReadSettings but gathers only language texts, in a map of its own. The
// three outputs are meaningful only when the result is true.
bool XMLSettingReader::ValidateSettings(QXmlStreamReader& reader, const QString& filterName, QString& name,
                                        QString& category, QString& description)
{
    FilterParametersMap texts;
    const QString product = BaseGraphicsApplication::GetProductFolderName();
    // Reads on to the end even once the texts are found, so a document broken further down is
    // still refused.
    while (!reader.atEnd() && !reader.hasError()) {
        if (XMLSettingText::ReadNext(reader) != QXmlStreamReader::StartElement) continue;
        if (IsStart(reader, "setting")) {
            if (XMLSettingText::VersionOf(reader) != 1.0) return false;
            const QXmlStreamAttributes attributes = reader.attributes();
            // Both attributes must match exactly; a setting of another filter in the same product
            // is refused too.
            if (attributes.value(QLatin1String("set")) != product ||
                attributes.value(QLatin1String("filter")) != filterName) {
                name.clear();
                category.clear();
                return false;
            }
        } else if (IsStart(reader, "lang")) {
            XMLSettingText::TakeLanguage(reader, texts);
        }
    }
    name.clear();
    category.clear();
    if (reader.hasError() || !FindLocalizedNames(texts)) return false;
    name = texts.GetParameter<QString>(KvKey("SEna"));
    category = texts.GetParameter<QString>(KvKey("SEca"));
    description = texts.GetParameter<QString>(KvKey("SEde"));
    return true;
}

// When the file cannot be opened, the outputs keep what they held.
bool XMLSettingReader::ValidateSettingInFile(const QString& path, const QString& filterName, QString& name,
                                             QString& category, QString& description)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader reader(&file);
    return ValidateSettings(reader, filterName, name, category, description);
}

bool XMLSettingReader::ValidateSettingInXMLString(const QString& text, const QString& filterName, QString& name,
                                                  QString& category, QString& description)
{
    QXmlStreamReader reader(text);
    return ValidateSettings(reader, filterName, name, category, description);
}

bool XMLSettingReader::FindLocalizedNames(FilterParameters& map)
{
    // Cleared first, so that a map without localised names does not keep the name and category of
    // an earlier setting.
    map.SetParameter(KvKey("SEna"), QString());
    map.SetParameter(KvKey("SEca"), QString());
    const QVariantMap names = map.value(KvKey("SEls")).toMap();
    const QString current = QLocale().name();
    // Only the full locale name matches, not the language alone: under de_AT, a setting with de_DE
    // and en_US shows the en_US texts.
    if (names.contains(current)) {
        SetTextsFor(map, current);
        return true;
    }
    const QString english = QStringLiteral("en_US");
    if (names.contains(english)) {
        SetTextsFor(map, english);
        return true;
    }
    if (names.isEmpty()) return false;
    // The map is sorted by key, so the choice does not depend on the document's order: with fr_FR
    // and de_DE it is de_DE.
    SetTextsFor(map, names.firstKey());
    return true;
}
