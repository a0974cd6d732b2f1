#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QVariantMap>

#include "framework/FilterParameters.h"

// Sets the process's default locale for a scope and puts the old one back.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;
    ~ScopedDefaultLocale() { QLocale::setDefault(saved); }

private:
    QLocale saved;
};

// The bytes of an ASCII text in UTF-16 little-endian after the byte-order mark, built one code unit at a time.
inline QByteArray Utf16LeWithMark(const char* ascii)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const char* c = ascii; *c; ++c) {
        bytes.append(*c);
        bytes.append('\0');
    }
    return bytes;
}

// The localised-text map entry of a setting, e.g. {"en_US": "Soft"}.
inline QVariantMap Texts(std::initializer_list<std::pair<const char*, const char*>> items)
{
    QVariantMap m;
    for (const auto& i : items) m.insert(QString::fromLatin1(i.first), QString::fromUtf8(i.second));
    return m;
}
