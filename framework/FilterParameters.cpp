/*
 * Turns a key back into its four characters, 0x53456E61 into "SEna", and gives each new parameter
 * map its empty text maps.
 */
#include "framework/FilterParameters.h"

QString KvKeyText(int32_t key)
{
    const uint32_t k = static_cast<uint32_t>(key);
    const char text[4] = {static_cast<char>(k >> 24), static_cast<char>((k >> 16) & 0xFF),
                          static_cast<char>((k >> 8) & 0xFF), static_cast<char>(k & 0xFF)};
    // The length is passed because the array has no terminating zero.
    return QString::fromLatin1(text, 4);
}

FilterParametersMap::FilterParametersMap()
{
    SetParameter(KvKey("SEls"), QVariantMap());
    SetParameter(KvKey("SElc"), QVariantMap());
    SetParameter(KvKey("SEld"), QVariantMap());
}
