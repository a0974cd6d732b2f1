#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <cstdint>

// A parameter key from its four characters, the first in the most significant byte: KvKey("SEna") is 0x53456E61.
// Enumerated parameter values use the same encoding.
constexpr int32_t KvKey(const char (&code)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

// The same from the first four characters of a text known only at run time, such as a code in a table.
inline int32_t KvKeyOfCode(const char* code)
{
    const char k[5] = {code[0], code[1], code[2], code[3], 0};
    return KvKey(k);
}

// The four characters of a key, most significant byte first (for messages and diagnostics).
QString KvKeyText(int32_t key);

// Parameter values by key, in ascending key order. Copies share their data until one side writes.
class FilterParameters : public QMap<int, QVariant> {
public:
    FilterParameters() = default;

    // Inserts the key or replaces its value, whatever type the old value had.
    void SetParameter(int key, const QVariant& value) { insert(key, value); }

    // The value converted to T (bool, int, double or QString); the zero value of T when the key is missing or
    // the value does not convert. Never changes the map.
    template <typename T>
    T GetParameter(int key) const
    {
        const const_iterator it = constFind(key);
        if (it == constEnd()) return T();
        const QVariant& v = it.value();
        if (v.metaType() == QMetaType::fromType<T>()) return v.value<T>();
        QVariant converted(v);
        if (converted.convert(QMetaType::fromType<T>())) return converted.value<T>();
        return T();
    }

    // Removes every entry, the localised-text maps included.
    void Clear() { clear(); }
};

// A parameter map handed around whole. A new one holds the three empty localised-text maps 'SEls', 'SElc' and
// 'SEld'; copies take the other map's entries as they are.
class FilterParametersMap : public FilterParameters {
public:
    FilterParametersMap();
    FilterParametersMap(const FilterParametersMap&) = default;
    FilterParametersMap(FilterParametersMap&&) = default;
    FilterParametersMap& operator=(const FilterParametersMap&) = default;
    FilterParametersMap& operator=(FilterParametersMap&&) = default;
    ~FilterParametersMap() = default;
};
