#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

// The process-wide table of each parameter key's value type and short English description.
// Written while a filter object is created, read on the GUI thread; it has no lock.
class ParameterTypeRegistry {
public:
    struct myData {
        QMetaType::Type type = QMetaType::UnknownType;
        QString description;
    };

    // Inserts the key, or replaces both fields of its entry.
    void AddParameter(int key, QMetaType::Type type, const QString& description);
    // QMetaType::UnknownType for a key never registered; adds nothing.
    QMetaType::Type GetTypeForKey(int key) const;
    // Empty for a key never registered; adds nothing.
    QString GetDescriptionForKey(int key) const;

    QMap<int, myData> entries;

    static ParameterTypeRegistry single;
};
