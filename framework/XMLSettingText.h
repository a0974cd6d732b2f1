#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QXmlStreamReader>

#include "framework/FilterParameters.h"

// The text forms shared by the setting writer, the setting reader and the reader of older setting documents.
namespace XMLSettingText {

// A `keyid`: decimal digits only (no sign, no spaces), taken modulo 2^32 as a signed key. False for anything else,
// and for a number too large to hold in 64 bits.
bool ParseKeyId(QStringView text, int& key);

// A decimal number (fractions and exponents allowed). Non-finite values ("nan", "inf") are not numbers.
bool TextToDouble(QStringView text, double& value);

// A decimal number truncated toward zero; values outside the 32-bit range saturate at its ends.
bool TextToInt(QStringView text, int& value);

// QXmlStreamReader::readNext, except that a document type declaration stops the read with an error: setting and
// curve documents never need one, and its internal entities could expand a small file without bound.
QXmlStreamReader::TokenType ReadNext(QXmlStreamReader& reader);

// The `kvxml_version` of a `setting` start tag as a number; 0 when absent, empty or not a number.
double VersionOf(const QXmlStreamReader& reader);

// A `lang` start tag: puts its name, category and description under its locale into 'SEls', 'SElc' and 'SEld'.
// An element with an empty locale or an empty name adds nothing.
void TakeLanguage(const QXmlStreamReader& reader, FilterParameters& map);

// The value's text in a setting document: Bool "true"/"false", Int in decimal, Double with at most 15
// significant digits ("1e-05"), String unchanged, Map and invalid values empty.
QString ValueText(const QVariant& value);

}  // namespace XMLSettingText
