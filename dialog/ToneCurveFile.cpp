/*
 * Writes the four channels of a flattened curve as XML and reads them back, all or nothing. Read
 * walks the tokens and hands each channel's text to ReadChannel, which can also be used alone for
 * a single text. Both fill a copy and assign it to the caller's curve only on success.
 */
#include "dialog/ToneCurveFile.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ToneCurveFile {

QString Write(const FlattenedToneCurve& curve)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("tone_curve"));
    for (int c = 0; c < FlattenedToneCurve::Channels; ++c) {
        writer.writeStartElement(QStringLiteral("channel"));
        writer.writeAttribute(QStringLiteral("index"), QString::number(c));
        writer.writeCharacters(curve.GetCurveDataAsText(c));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

bool ReadChannel(int channel, const QString& text, FlattenedToneCurve& curve)
{
    // Checked first because the channel indexes the prefixes and the point counts below.
    if (channel < 0 || channel >= FlattenedToneCurve::Channels) return false;
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty() || tokens.front() != QLatin1String(curve_data_prefix[channel])) return false;
    FlattenedToneCurve read = curve;
    read.SetCurveDataFromText(channel, text);
    if (read.count[channel] < 2) return false;
    curve = read;
    return true;
}

bool Read(const QByteArray& document, FlattenedToneCurve& curve)
{
    QXmlStreamReader reader(document);
    FlattenedToneCurve read = FlattenedToneCurve::Identity();
    int count = 0;
    bool channelsValid = true;
    bool seen[FlattenedToneCurve::Channels] = {false, false, false, false};
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Curve files never need a DTD, and entities declared in one can expand without bound.
        if (token == QXmlStreamReader::DTD) return false;
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView name = reader.name();
        if (name == QLatin1String("characteristic_curve") || name == QLatin1String("tone_curve")) {
            ++count;
        } else if (name == QLatin1String("channel")) {
            static const char* const indices[4] = {"0", "1", "2", "3"};
            const QStringView index = reader.attributes().value(QStringLiteral("index"));
            for (int c = 0; c < FlattenedToneCurve::Channels; ++c) {
                if (index != QLatin1String(indices[c])) continue;
                // Steps from the start tag to its text. An empty element gives an end tag with no
                // text, which ReadChannel refuses.
                reader.readNext();
                if (!ReadChannel(c, reader.text().toString(), read)) channelsValid = false;
                seen[c] = true;
                ++count;
            }
        }
    }
    // Five is one root plus four channels. The count alone is not enough: channels 0, 0, 1 and 2
    // also give five, but seen[3] stays false. A fifth channel gives six.
    if (reader.hasError() || count != 5 || !channelsValid) return false;
    for (bool s : seen)
        if (!s) return false;
    curve = read;
    return true;
}

}  // namespace ToneCurveFile
