/*
 * Converts between the text of setting documents and the typed values of a parameter map. The
 * parsing functions return false on text they refuse and leave the caller's variable as it was, so
 * a default set beforehand survives. TextToInt and VersionOf both build on TextToDouble; ValueText
 * goes the other way, from value to text.
 */
#include "framework/XMLSettingText.h"

#include <QMetaType>
#include <QVariantMap>
#include <climits>
#include <cmath>
#include <cstdint>

namespace XMLSettingText {

bool ParseKeyId(QStringView text, int& key)
{
    if (text.isEmpty()) return false;
    uint64_t v = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
        const unsigned digit = c.unicode() - u'0';
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With v at
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a digit 6 is
        // refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    // Keeps the low 32 bits, so "4294967295" gives -1.
    key = static_cast<int>(static_cast<uint32_t>(v));
    return true;
}

bool TextToDouble(QStringView text, double& value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool TextToInt(QStringView text, int& value)
{
    // Whole numbers first, so that long ones saturate without passing through a double.
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok);
    if (ok) {
        value = whole > INT_MAX ? INT_MAX : whole < INT_MIN ? INT_MIN : static_cast<int>(whole);
        return true;
    }
    double d = 0.0;
    if (!TextToDouble(text, d)) return false;
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. Text such as "1e12" or "-2.7" arrives here; the latter gives -2.
    if (d >= static_cast<double>(INT_MAX))
        value = INT_MAX;
    else if (d <= static_cast<double>(INT_MIN))
        value = INT_MIN;
    else
        value = static_cast<int>(std::trunc(d));
    return true;
}

QXmlStreamReader::TokenType ReadNext(QXmlStreamReader& reader)
{
    if (reader.readNext() == QXmlStreamReader::DTD)
        reader.raiseError(QStringLiteral("A document type declaration is not accepted"));
    // Asked again rather than reusing the result of readNext, because raiseError turns the current
    // token into Invalid.
    return reader.tokenType();
}

double VersionOf(const QXmlStreamReader& reader)
{
    double version = 0.0;
    if (!TextToDouble(reader.attributes().value(QLatin1String("kvxml_version")), version)) return 0.0;
    return version;
}

void TakeLanguage(const QXmlStreamReader& reader, FilterParameters& map)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString locale = attributes.value(QLatin1String("locale")).toString();
    if (locale.isEmpty()) return;
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (name.isEmpty()) return;
    const struct {
        int key;
        QString text;
    } entries[] = {
        {KvKey("SEls"), name},
        {KvKey("SElc"), attributes.value(QLatin1String("category")).toString()},
        {KvKey("SEld"), attributes.value(QLatin1String("desc")).toString()},
    };
    for (const auto& e : entries) {
        // The whole map is taken out, extended and stored back, so other locales keep their texts;
        // a repeated locale overwrites its earlier entry.
        QVariantMap texts = map.value(e.key).toMap();
        texts.insert(locale, e.text);
        map.SetParameter(e.key, texts);
    }
}

QString ValueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
        return QString::number(value.toInt());
    case QMetaType::Double:
    // A float is widened first, so 0.1f is written as 0.100000001490116, while the double 0.1
    // stays "0.1".
    case QMetaType::Float:
        // Qt's 'g' form is locale-independent and pads the exponent to two digits, like the C library's %g.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantMap:
    case QMetaType::UnknownType:
        return QString();
    default:
        return value.toString();
    }
}

}  // namespace XMLSettingText
