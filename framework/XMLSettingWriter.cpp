#include "framework/XMLSettingWriter.h"

#include <QSaveFile>
#include <QStringList>
#include <QStringEncoder>
#include <QVariantMap>

#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/ParameterTypeRegistry.h"
#include "framework/XMLSettingText.h"

namespace {

const QLatin1String kPlainDeclaration("<?xml version=\"1.0\"?>");
const QLatin1String kFileDeclaration("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");

bool LiveFilterName(QString& name)
{
    if (!pGenFilter || !pGenFilter->filter) return false;
    name = pGenFilter->filter->GetInternalFilterName();
    return true;
}

// The localised texts live in `languages`; the current-locale copies are derived on reading.
bool IsLocalisedKey(int key)
{
    static const int kKeys[] = {KvKey("SEna"), KvKey("SEca"), KvKey("SEde"),
                                KvKey("SEls"), KvKey("SElc"), KvKey("SEld")};
    for (int k : kKeys)
        if (k == key) return true;
    return false;
}

// A high surrogate not followed by a low one, or a low one not after a high one: no encoding holds it, and the
// reader would give back "?" in its place.
bool HasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// True when some text the document would hold cannot be read back as it was written.
bool AnyTextUnwritable(const FilterParameters& map)
{
    const QVariantMap names = map.value(KvKey("SEls")).toMap();
    const QVariantMap categories = map.value(KvKey("SElc")).toMap();
    const QVariantMap descriptions = map.value(KvKey("SEld")).toMap();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        for (const QString& text : {it.key(), it.value().toString(), categories.value(it.key()).toString(),
                                    descriptions.value(it.key()).toString()})
            if (HasLoneSurrogate(text)) return true;
    }
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!IsLocalisedKey(it.key()) && HasLoneSurrogate(XMLSettingText::ValueText(it.value()))) return true;
    return false;
}

// Character data with every carriage return as a character reference: written raw, the reader's line-end
// handling would give it back as a line feed.
void WriteCharactersKeepingReturns(QXmlStreamWriter& writer, const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) writer.writeEntityReference(QStringLiteral("#13"));
        writer.writeCharacters(pieces.at(i));
    }
}

// The document as the string form; false when there is no live filter.
bool DocumentText(const FilterParameters& map, QString& text)
{
    QXmlStreamWriter writer(&text);
    return XMLSettingWriter().WriteSettings(writer, map) && text.startsWith(kPlainDeclaration);
}

}  // namespace

bool XMLSettingWriter::WriteSettings(QXmlStreamWriter& writer, const FilterParameters& map)
{
    QString filterName;
    if (!LiveFilterName(filterName)) return false;
    if (AnyTextUnwritable(map)) return false;

    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();

    writer.writeStartElement(QStringLiteral("setting"));
    writer.writeAttribute(QStringLiteral("set"), BaseGraphicsApplication::GetProductFolderName());
    writer.writeAttribute(QStringLiteral("filter"), filterName);
    writer.writeAttribute(QStringLiteral("kvxml_version"), QString::number(1.0, 'g'));

    const QVariantMap names = map.value(KvKey("SEls")).toMap();
    const QVariantMap categories = map.value(KvKey("SElc")).toMap();
    const QVariantMap descriptions = map.value(KvKey("SEld")).toMap();
    if (names.isEmpty()) {
        writer.writeEmptyElement(QStringLiteral("languages"));
    } else {
        writer.writeStartElement(QStringLiteral("languages"));
        // QVariantMap keeps its locales in code-unit order.
        for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
            writer.writeEmptyElement(QStringLiteral("lang"));
            writer.writeAttribute(QStringLiteral("locale"), it.key());
            writer.writeAttribute(QStringLiteral("name"), it.value().toString());
            writer.writeAttribute(QStringLiteral("category"), categories.value(it.key()).toString());
            writer.writeAttribute(QStringLiteral("desc"), descriptions.value(it.key()).toString());
        }
        writer.writeEndElement();
    }

    bool anyParameter = false;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (IsLocalisedKey(it.key())) continue;
        if (!anyParameter) {
            writer.writeStartElement(QStringLiteral("parameters"));
            anyParameter = true;
        }
        const QString description = ParameterTypeRegistry::single.GetDescriptionForKey(it.key());
        if (!description.isEmpty()) writer.writeComment(description);
        writer.writeStartElement(QStringLiteral("param"));
        writer.writeAttribute(QStringLiteral("keyid"), QString::number(it.key()));
        // Characters, even none, keep an empty value from becoming an empty-element tag.
        WriteCharactersKeepingReturns(writer, XMLSettingText::ValueText(it.value()));
        writer.writeEndElement();
    }
    if (anyParameter)
        writer.writeEndElement();
    else
        writer.writeEmptyElement(QStringLiteral("parameters"));

    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError();
}

bool XMLSettingWriter::WriteSettingsToFile(const QString& path, const FilterParameters& map)
{
    QString text;
    if (!DocumentText(map, text)) return false;
    text.replace(0, kPlainDeclaration.size(), kFileDeclaration);

    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) return false;

    // The old file is replaced only by a complete new one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) return false;  // the temporary file goes with `file`
    return file.commit();
}

bool XMLSettingWriter::WriteSettingsToXMLString(QString& text, const FilterParameters& map)
{
    QString document;
    if (!DocumentText(map, document)) return false;
    text += document;
    return true;
}
