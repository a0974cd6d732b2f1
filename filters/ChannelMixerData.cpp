/*
 * Converts the channel mixer between its four fields and the text form kept as a parameter.
 */
#include "filters/ChannelMixerData.h"

#include <QStringList>

void ChannelMixerData::SetValueWithText(const QString& text)
{
    // Empty parts are kept so that a doubled space raises the count and the text is rejected.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 4) return;
    red = parts[0].toDouble();
    green = parts[1].toDouble();
    blue = parts[2].toDouble();
    equalize = parts[3] != QLatin1String("0");
}

QString ChannelMixerData::GetValueAsText() const
{
    return QStringLiteral("%1 %2 %3 %4").arg(red, 0, 'g', 6).arg(green, 0, 'g', 6).arg(blue, 0, 'g', 6).arg(equalize ? 1 : 0);
}
