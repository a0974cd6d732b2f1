/*
 * Keeps types and descriptions in one map, which the filters fill by key and the setting reader
 * consults to convert stored text, so a key must be registered before a document that uses it is
 * read.
 */
#include "framework/ParameterTypeRegistry.h"

ParameterTypeRegistry ParameterTypeRegistry::single;

void ParameterTypeRegistry::AddParameter(int key, QMetaType::Type type, const QString& description)
{
    myData& entry = entries[key];
    entry.type = type;
    entry.description = description;
}

QMetaType::Type ParameterTypeRegistry::GetTypeForKey(int key) const
{
    const auto it = entries.constFind(key);
    return it == entries.constEnd() ? QMetaType::UnknownType : it->type;
}

QString ParameterTypeRegistry::GetDescriptionForKey(int key) const
{
    const auto it = entries.constFind(key);
    return it == entries.constEnd() ? QString() : it->description;
}
