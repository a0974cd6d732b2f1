#pragma once

#include <QString>
#include <QXmlStreamWriter>

#include "framework/FilterParameters.h"

// Turns a parameter map into a setting document: the settings library's ".f1s" files (UTF-16 little-endian
// with a byte-order mark) and the string form the dialog keeps in its preferences. The `filter` attribute names
// the live filter, so every operation needs a live GeneralFilter and writes nothing without one.
class XMLSettingWriter {
public:
    // Writes the whole document into `writer` with automatic formatting and ends it. The declaration is the
    // writer's own (a string writer's has no encoding). False when there is no live filter or the writer failed
    // (a control character in a text); false with nothing written when a text holds a lone surrogate, which no
    // file could give back. A carriage return in a value is written as a character reference, so it reads back.
    bool WriteSettings(QXmlStreamWriter& writer, const FilterParameters& map);

    // Writes the file form through a temporary file that replaces `path` only once it is complete: false when
    // anything fails, and the file that was there stays as it was.
    bool WriteSettingsToFile(const QString& path, const FilterParameters& map);

    // Appends the string form (no byte-order mark, no encoding in the declaration) to `text`.
    bool WriteSettingsToXMLString(QString& text, const FilterParameters& map);
};
