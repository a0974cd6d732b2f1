/*
 * Reads an older setting document in one forward pass and lays its values over the filter's
 * defaults. The defaults decide which keys are accepted and how each stored text is converted. An
 * unknown key is reported and passed over, whereas a bad key id, a param without text or a failed
 * number conversion ends the read with false. In that case the output keeps the defaults plus
 * whatever was read before the problem.
 */
#include <QLocale>
#include <QMetaType>
#include <QVariantMap>
#include <QXmlStreamReader>

#include "framework/Filter.h"
#include "framework/XMLSettingText.h"

namespace {

bool IsStart(const QXmlStreamReader& reader, const char* name)
{
    return reader.tokenType() == QXmlStreamReader::StartElement && reader.name() == QLatin1String(name);
}

// The older layout keeps the setting's name and category on the root, in no stated language.
void TakeRootNames(const QXmlStreamReader& reader, FilterParameters& map)
{
    // Both texts are filed under the default locale's name, such as "de_DE"; entries for other
    // locales stay. A missing attribute stores an empty text.
    const QString locale = QLocale().name();
    const struct {
        int key;
        const char* attribute;
    } entries[] = {{KvKey("SEls"), "name"}, {KvKey("SElc"), "category"}};
    for (const auto& e : entries) {
        QVariantMap texts = map.value(e.key).toMap();
        texts.insert(locale, reader.attributes().value(QLatin1String(e.attribute)).toString());
        map.SetParameter(e.key, texts);
    }
}

// Skipped keeps the default and lets the read go on; Failed makes UpdateSetting return false.
enum class Taken { Yes, Skipped, Failed };

// The stored text converted by the type of the default the map holds for the key.
Taken ConvertByDefaultType(const QVariant& current, const QString& text, int key, QVariant& value, QString& report)
{
    switch (current.metaType().id()) {
    case QMetaType::Bool:
        // Only an empty text, "0" and "false" in any letter case give false, so "FALSE" is false
        // but "no" is true.
        value = !(text.isEmpty() || text == QLatin1String("0") ||
                  text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
        return Taken::Yes;
    case QMetaType::Int: {
        int v = 0;
        if (!XMLSettingText::TextToInt(text, v)) {
            report += QStringLiteral("could not convert \"%1\" to int for key %2\n").arg(text, QString::number(key));
            return Taken::Failed;
        }
        value = v;
        return Taken::Yes;
    }
    case QMetaType::Double: {
        double v = 0.0;
        if (!XMLSettingText::TextToDouble(text, v)) {
            report += QStringLiteral("could not convert \"%1\" to double for key %2\n").arg(text, QString::number(key));
            return Taken::Failed;
        }
        value = v;
        return Taken::Yes;
    }
    case QMetaType::QString:
        value = text;
        return Taken::Yes;
    // Map-typed defaults such as 'SEls' end here and keep their value.
    default:
        return Taken::Skipped;
    }
}

}  // namespace

bool Filter::UpdateSetting(const QString& settingXml, FilterParametersMap& out, QString& report)
{
    out.Clear();
    FilterParametersMap defaults;
    InitializeParameters(defaults);
    out = defaults;

    QXmlStreamReader reader(settingXml);
    while (!reader.atEnd() && !reader.hasError()) {
        // After an error the continue leads back to the loop condition, which ends the loop; the
        // error is then reported below.
        if (XMLSettingText::ReadNext(reader) != QXmlStreamReader::StartElement) continue;
        if (IsStart(reader, "setting")) {
            if (XMLSettingText::VersionOf(reader) == 0.0) TakeRootNames(reader, out);
        } else if (IsStart(reader, "lang")) {
            XMLSettingText::TakeLanguage(reader, out);
        } else if (IsStart(reader, "param")) {
            const QString keyText = reader.attributes().value(QLatin1String("keyid")).toString();
            int key = 0;
            if (!XMLSettingText::ParseKeyId(keyText, key)) {
                report += QStringLiteral("keyid \"%1\" was not a number\n").arg(keyText);
                return false;
            }
            // This iterator is good only until SetParameter below: out may still share its data
            // with defaults, and the first write detaches it.
            const auto current = out.constFind(key);
            if (current == out.constEnd()) {
                report += QStringLiteral("keyid %1 does not exist in the new settings\n").arg(key);
                continue;
            }
            // The text must follow the start tag directly; an empty element yields its end tag
            // here and stops the read.
            if (XMLSettingText::ReadNext(reader) != QXmlStreamReader::Characters) {
                report += QStringLiteral("There were no characters for keyid \"%1\" \n").arg(keyText);
                return false;
            }
            QVariant value;
            switch (ConvertByDefaultType(current.value(), reader.text().toString(), key, value, report)) {
            case Taken::Yes:
                out.SetParameter(key, value);
                break;
            case Taken::Skipped:
                break;
            case Taken::Failed:
                return false;
            }
        }
    }
    if (reader.hasError()) {
        report += QStringLiteral("Error found while trying to read setting\n");
        return false;
    }
    return true;
}
